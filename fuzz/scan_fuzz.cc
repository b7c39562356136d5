// The chunked log scan on any bytes, cut into chunks at any points: its
// findings (first line, count, recipe) always equal those of plain
// line-by-line matching. The first input bytes choose the catalogue, the cuts
// and whether a line is stretched past the longest content kept.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "inspect/grep_file.h"
#include "inspect/recipes.h"
#include "inspect/scan_reference.h"
#include "inspect/scan_stream.h"

namespace {

using qv::inspect::FileDiagnosis;
using qv::inspect::Recipe;
using qv::inspect::RecipeList;

Recipe Named(std::string identifier) {
  Recipe recipe;
  recipe.Identifier = std::move(identifier);
  return recipe;
}

// Short identifiers that overlap each other, so that random bytes hit them,
// across chunk cuts and line ends, far more often than the real catalogue.
const RecipeList& Overlapping() {
  static const RecipeList recipes = {Named("ab"),   Named("ba"),      Named("aab"),
                                     Named("b\rb"), Named("a a"),     Named("\xe6\x97\xa0"),
                                     Named("b"),    Named("abababa")};
  return recipes;
}

const RecipeList& Catalogue() {
  static const RecipeList recipes = [] {
    qv::inspect::InitRecipeArray();
    return qv::inspect::RecipeArray;
  }();
  return recipes;
}

const qv::inspect::Scanner& ScannerFor(bool real) {
  static const qv::inspect::ScannerPtr overlapping = qv::inspect::MakeScanner(Overlapping());
  static const qv::inspect::ScannerPtr catalogue = qv::inspect::MakeScanner(Catalogue());
  return real ? *catalogue : *overlapping;
}

void Require(bool condition) {
  if (!condition) std::abort();
}

void RequireSame(const FileDiagnosis& got, const FileDiagnosis& want) {
  Require(got.diagInfo.size() == want.diagInfo.size());
  for (size_t k = 0; k < got.diagInfo.size(); ++k) {
    Require(got.diagInfo[k].recipe.Identifier == want.diagInfo[k].recipe.Identifier);
    Require(got.diagInfo[k].count == want.diagInfo[k].count);
    Require(got.diagInfo[k].content == want.diagInfo[k].content);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  bool real = data[0] & 1;
  // Each chunk's size is drawn from one of the classes the input allows.
  constexpr size_t kLongest[] = {1, 16, 4096, 2 * qv::inspect::kMaxContent};
  unsigned classes = (data[0] >> 1) & 15;
  if (classes == 0) classes = 15;
  uint32_t state = data[1] | 1u;
  std::string bytes(reinterpret_cast<const char*>(data + 4), size - 4);
  // A line longer than the content a finding keeps, made of bytes no
  // identifier holds, placed where the input says.
  if (data[2] < 16) {
    size_t at = data[3] % (bytes.size() + 1);
    bytes.insert(at, qv::inspect::kMaxContent - 8 + data[2], 'z');
    // Single bytes over so long a line would slow the fuzzer to a crawl.
    classes &= ~1u;
    if (classes == 0) classes = 2;
  }

  const qv::inspect::Scanner& scanner = ScannerFor(real);
  qv::inspect::StreamScan scan = qv::inspect::StartScan(scanner);
  std::string_view rest = bytes;
  while (!rest.empty()) {
    size_t longest;
    do {
      state = state * 1103515245u + 12345u;
      longest = kLongest[(state >> 4) % 4];
    } while ((classes & (1u << ((state >> 4) % 4))) == 0);
    state = state * 1103515245u + 12345u;
    size_t chunk = 1 + (state >> 8) % longest;
    qv::inspect::FeedChunk(scan, rest.substr(0, chunk));
    rest.remove_prefix(std::min(chunk, rest.size()));
  }
  FileDiagnosis got = qv::inspect::FinishScan(scan);
  RequireSame(got, qv::inspect::ScanLinesReference(real ? Catalogue() : Overlapping(), bytes));
  return 0;
}
