#include "inspect/scanner.h"

#include <string>
#include <vector>

#include "util/fatal.h"

namespace qv::inspect {
namespace {

// Vectorscan's compile error as this program's build defect.
InternalError CompileError(hs_compile_error_t* error) {
  InternalError internal{std::string("recipe identifiers: ") + error->message};
  hs_free_compile_error(error);
  return internal;
}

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
    lengths.push_back(identifier.size());
    ids.push_back(static_cast<unsigned>(r));
  }
  std::vector<unsigned> flags(texts.size(), 0);
  hs_database_t* database = nullptr;
  hs_compile_error_t* error = nullptr;
  // Measured on client logs: the plain literal matcher outruns the wide one the
  // AVX2 and AVX-512 feature sets select for a dozen literals (about 7 against
  // 5 GB/s), and it runs on every x86-64 host.
  hs_platform_info_t platform{};
  if (hs_populate_platform(&platform) != HS_SUCCESS) throw std::bad_alloc();
  platform.cpu_features = 0;
  if (hs_compile_lit_multi(texts.data(), flags.data(), ids.data(), lengths.data(),
                           static_cast<unsigned>(texts.size()), HS_MODE_STREAM, &platform,
                           &database, &error) != HS_SUCCESS) {
    throw CompileError(error);
  }
  return database;
}

}  // namespace

bool IsScannableIdentifier(std::string_view identifier) {
  return !identifier.empty() && identifier.find('\n') == std::string_view::npos &&
         identifier.back() != '\r';
}

void ScannerDeleter::operator()(Scanner* scanner) const {
  hs_free_scratch(scanner->scratch);
  hs_free_database(scanner->database);
  delete scanner;
}

ScannerPtr MakeScanner(const RecipeList& recipes) {
  ScannerPtr scanner(new Scanner{&recipes, nullptr, nullptr, std::make_unique<char[]>(kChunkSize)});
  if (recipes.empty()) return scanner;
  scanner->database = CompileIdentifiers(recipes);
  if (hs_alloc_scratch(scanner->database, &scanner->scratch) != HS_SUCCESS) throw std::bad_alloc();
  return scanner;
}

}  // namespace qv::inspect
