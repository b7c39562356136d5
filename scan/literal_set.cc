#include "scan/literal_set.h"

#include <string>

namespace qv::scan {
namespace {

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
  return {};
}

// Vectorscan's compile error as this program's build defect.
InternalError CompileError(std::string_view what, hs_error_t status, hs_compile_error_t* error) {
  if (error == nullptr) return VectorscanError("hs_compile_lit_multi", status);
  CHandle<hs_compile_error_t, hs_free_compile_error> owned(error);
  return InternalError(std::string(what) + ": " + owned->message);
}

// How common a byte is in client log text, roughly, as a weight: English
// letter frequencies, with the spaces, digits and separators of time stamps,
// paths and addresses among the commonest. Only the order matters.
int Commonness(unsigned char c) {
  if (c >= 0x80) return 6;  // UTF-8: one character's bytes together are rare
  if (c == ' ') return 9;
  if (std::string_view("etaoinsr").find(static_cast<char>(c)) != std::string_view::npos) return 8;
  if (std::string_view("hldcu0123456789.:/-_").find(static_cast<char>(c)) != std::string_view::npos) return 7;
  if (std::string_view("mpfgwyb=,\"[]()").find(static_cast<char>(c)) != std::string_view::npos) return 6;
  if (std::string_view("vkABCDEFGHIJKLMNOPQRSTUVWXYZ\t").find(static_cast<char>(c)) != std::string_view::npos) return 5;
  if (std::string_view("xjqz").find(static_cast<char>(c)) != std::string_view::npos) return 3;
  return 4;
}

// How common the three bytes before end are together.
int EndCommonness(std::string_view literal, size_t end) {
  return Commonness(literal[end - 3]) + Commonness(literal[end - 2]) + Commonness(literal[end - 1]);
}

}  // namespace

size_t MatchedLength(std::string_view literal) {
  size_t best = literal.size();
  if (best <= kShortestMatched) return best;
  int rarest = EndCommonness(literal, best);
  for (size_t end = literal.size() - 1; end >= kShortestMatched; --end) {
    if (int commonness = EndCommonness(literal, end); commonness < rarest) {
      best = end;
      rarest = commonness;
    }
  }
  return best;
}

bool IsScannableLiteral(std::string_view literal) {
  return !literal.empty() && literal.find('\n') == std::string_view::npos && literal.back() != '\r';
}

InternalError VectorscanError(std::string_view call, hs_error_t status) {
  std::string_view name = StatusName(status);
  return InternalError("log scan: " + std::string(call) + ": " +
                       (name.empty() ? "status " + std::to_string(status) : std::string(name)));
}

LiteralSet::LiteralSet(std::string_view what, const std::vector<std::string_view>& literals)
    : size_(literals.size()) {
  if (literals.empty()) return;
  std::vector<const char*> texts;
  std::vector<size_t> lengths;
  std::vector<unsigned> ids;
  for (size_t k = 0; k < literals.size(); ++k) {
    size_t matched = MatchedLength(literals[k]);
    texts.push_back(literals[k].data());
    lengths.push_back(matched);
    ids.push_back(static_cast<unsigned>(k));
    rests_.emplace_back(literals[k].substr(matched));
  }
  std::vector<unsigned> flags(texts.size(), 0);
  // Measured on client logs (bench/unknown.sh): with the catalogue's dozen
  // texts alone every matcher runs at about 9 GB/s; with the error forms
  // beside them the plain one falls to 6, where the one AVX2 selects runs at
  // 11. AVX-512's runs no faster and may slow the processor's clock.
  hs_platform_info_t platform{};
  if (hs_error_t status = hs_populate_platform(&platform); status != HS_SUCCESS) {
    throw VectorscanError("hs_populate_platform", status);
  }
  platform.cpu_features &= HS_CPU_FEATURES_AVX2;
  auto compile = [&](unsigned mode) {
    hs_database_t* database = nullptr;
    hs_compile_error_t* error = nullptr;
    hs_error_t status = hs_compile_lit_multi(texts.data(), flags.data(), ids.data(), lengths.data(),
                                             static_cast<unsigned>(texts.size()), mode, &platform, &database, &error);
    if (status != HS_SUCCESS) throw CompileError(what, status, error);
    return CHandle<hs_database_t, hs_free_database>(database);
  };
  stream_database_ = compile(HS_MODE_STREAM);
  block_database_ = compile(HS_MODE_BLOCK);
}

ScanSpace::ScanSpace(const LiteralSet& set) : buffer_(std::make_unique<char[]>(kChunkSize)) {
  tally_.Size(set.size(), set.rests());
  // One scratch serves both databases once allocated for each.
  for (const hs_database_t* database : {set.stream_database(), set.block_database()}) {
    if (database == nullptr) continue;
    hs_scratch_t* scratch = scratch_.release();
    hs_error_t status = hs_alloc_scratch(database, &scratch);
    scratch_.reset(scratch);
    if (status != HS_SUCCESS) throw VectorscanError("hs_alloc_scratch", status);
  }
}

}  // namespace qv::scan
