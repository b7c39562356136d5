/*
 * Turns the recipe identifiers into one streaming literal database and allocates the scratch space
 * that goes with it. MakeScanner drives the order: identifiers are checked and compiled first,
 * because the scratch is sized from the finished database. A recipe's index is its pattern id, so
 * a match leads straight back to its recipe. A failing step throws InternalError, and the scanner
 * pointer, which already owns what was made, releases it.
 */
#include "inspect/scanner.h"

#include <string>
#include <vector>

namespace qv::inspect {
namespace {

// Vectorscan's compile error as this program's build defect.
InternalError CompileError(hs_error_t status, hs_compile_error_t* error) {
  // With no error object there is no message to quote, so the status is reported instead.
  if (error == nullptr) return VectorscanError("hs_compile_lit_multi", status);
  // The text is copied out first, since the message goes away with the error object.
  InternalError internal{std::string("recipe identifiers: ") + error->message};
  hs_free_compile_error(error);
  return internal;
}

std::string_view StatusName(hs_error_t status) {
  switch (status) {
    case HS_INVALID: return "HS_INVALID";
    case HS_NOMEM: return "HS_NOMEM";
    case HS_SCAN_TERMINATED: return "HS_SCAN_TERMINATED";
    case HS_COMPILER_ERROR: return "HS_COMPILER_ERROR";
    case HS_DB_VERSION_ERROR: return "HS_DB_VERSION_ERROR";
    case HS_DB_PLATFORM_ERROR: return "HS_DB_PLATFORM_ERROR";
    case HS_DB_MODE_ERROR: return "HS_DB_MODE_ERROR";
    case HS_BAD_ALIGN: return "HS_BAD_ALIGN";
    case HS_BAD_ALLOC: return "HS_BAD_ALLOC";
    case HS_SCRATCH_IN_USE: return "HS_SCRATCH_IN_USE";
    case HS_ARCH_ERROR: return "HS_ARCH_ERROR";
    case HS_INSUFFICIENT_SPACE: return "HS_INSUFFICIENT_SPACE";
    case HS_UNKNOWN_ERROR: return "HS_UNKNOWN_ERROR";
  }
  // Left empty for a status not listed, so that VectorscanError prints its number.
  return {};
}

// The caller owns the returned database.
hs_database_t* CompileIdentifiers(const RecipeList& recipes) {
  std::vector<const char*> texts;
  std::vector<size_t> lengths;
  std::vector<unsigned> ids;
  for (size_t r = 0; r < recipes.size(); ++r) {
    const std::string& identifier = recipes[r].Identifier;
    if (!IsScannableIdentifier(identifier)) {
      throw InternalError{"recipe identifier cannot match a log line: \"" + identifier + "\""};
    }
    texts.push_back(identifier.data());
    // An explicit length lets an identifier hold a NUL byte.
    lengths.push_back(identifier.size());
    ids.push_back(static_cast<unsigned>(r));
  }
  // No flags: matching is case-sensitive, and repeated occurrences are reported, which counting
  // lines depends on.
  std::vector<unsigned> flags(texts.size(), 0);
  hs_database_t* database = nullptr;
  hs_compile_error_t* error = nullptr;
  // Measured on client logs: the plain literal matcher outruns the wide one the
  // AVX2 and AVX-512 feature sets select for a dozen literals (about 7 against
  // 5 GB/s), and it runs on every x86-64 host.
  hs_platform_info_t platform{};
  if (hs_error_t status = hs_populate_platform(&platform); status != HS_SUCCESS) {
    throw VectorscanError("hs_populate_platform", status);
  }
  // Cleared after the call above, which fills in the host's own features.
  platform.cpu_features = 0;
  // Stream mode lets an identifier split across two chunks still match.
  hs_error_t status = hs_compile_lit_multi(texts.data(), flags.data(), ids.data(), lengths.data(),
                                           static_cast<unsigned>(texts.size()), HS_MODE_STREAM,
                                           &platform, &database, &error);
  if (status != HS_SUCCESS) throw CompileError(status, error);
  return database;
}

}  // namespace

bool IsScannableIdentifier(std::string_view identifier) {
  // The empty test must come first, as back() needs a character. Only the last byte is checked for
  // a carriage return: "a\rb" passes, "ab\r" does not.
  return !identifier.empty() && identifier.find('\n') == std::string_view::npos &&
         identifier.back() != '\r';
}

// HS_NOMEM from hs_alloc_scratch reads "log scan: hs_alloc_scratch: HS_NOMEM"; an unlisted -99
// ends in "status -99".
InternalError VectorscanError(std::string_view call, hs_error_t status) {
  std::string_view name = StatusName(status);
  return InternalError{"log scan: " + std::string(call) + ": " +
                       (name.empty() ? "status " + std::to_string(status) : std::string(name))};
}

// Scratch and database may still be null, after an empty catalogue or a failed step; Vectorscan's
// free functions accept that.
void ScannerDeleter::operator()(Scanner* scanner) const {
  hs_free_scratch(scanner->scratch);
  hs_free_database(scanner->database);
  delete scanner;
}

ScannerPtr MakeScanner(const RecipeList& recipes) {
  // Only a pointer to recipes is kept, so the list must outlive the scanner and keep its order.
  ScannerPtr scanner(new Scanner{&recipes, nullptr, nullptr, std::make_unique<char[]>(kChunkSize)});
  // Vectorscan refuses to compile zero patterns, so both handles stay null here.
  if (recipes.empty()) return scanner;
  scanner->database = CompileIdentifiers(recipes);
  if (hs_error_t status = hs_alloc_scratch(scanner->database, &scanner->scratch); status != HS_SUCCESS) {
    throw VectorscanError("hs_alloc_scratch", status);
  }
  return scanner;
}

}  // namespace qv::inspect
