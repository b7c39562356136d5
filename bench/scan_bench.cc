// Throughput of the chunked log scan on log text held in memory, copied into
// the chunk buffer as read() would: by chunk size, with lines numbered or not,
// on inputs that match on every line or hold one endless line, which must stay
// linear, and with the catalogue grown to 100 literals, so a cliff in the matcher shows.
// Beside them, the cost of grouping one unknown error line into its kind.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "check/recipes.h"
#include "check/scanner.h"
#include "kinds/kinds.h"
#include "scan/stream_scan.h"

namespace qv::check {
namespace {

constexpr size_t kInputBytes = 32 << 20;

std::string Repeat(const std::vector<std::string>& lines, size_t bytes) {
  std::string text;
  for (size_t k = 0; text.size() < bytes; ++k) text += lines[k % lines.size()];
  return text;
}

// Client lines, a known problem on one line in 20,000.
const std::string& ClientLog() {
  static const std::string text = [] {
    std::vector<std::string> lines = {
        "2024-01-01 10:00:00.123 [INFO] [uploader.go:212] upload chunk 17/400 of /data/share/财务报表/年度汇总.xlsx "
        "(2185076 bytes) to https://depot-cn-hangzhou.vlt.example.com/vault-735bbe12/chunks/df77a62c done in 263ms\n",
        "2024-01-01 10:00:00.130 [DEBUG] [scanner.go:88] scanned /data/share/合同扫描件/会议纪要.txt: size=899202993 "
        "mtime=1704119590 changed=false\n",
        "2024-01-01 10:00:00.170 [WARN] [retry.go:57] Post \"https://depot-cn-hangzhou.vlt.example.com/vault-828f9fa9\": "
        "context deadline exceeded (Client.Timeout exceeded while awaiting headers), retry 1 of 5 in 21s\n",
        "2024-01-01 10:00:00.201 [DEBUG] [mqtt.go:301] heartbeat sent to mqtt-cn-hangzhou.vlt.example.com:1883 seq=1\n",
    };
    std::vector<std::string> block(20000, "");
    for (size_t k = 0; k < block.size(); ++k) block[k] = lines[k % lines.size()];
    block.back() = "2024-01-01 10:00:01.000 [ERROR] [transport.go:94] dial tcp 10.0.0.3:443: i/o timeout\n";
    return Repeat(block, kInputBytes);
  }();
  return text;
}

const std::string& EveryLineMatches() {
  static const std::string text = Repeat({"i/o timeout\n"}, kInputBytes);
  return text;
}

const std::string& OneEndlessLine() {
  static const std::string text = Repeat({"i/o timeout "}, kInputBytes);
  return text;
}

// The catalogue's identifiers.
const scan::LiteralSet& Catalogue() {
  static const RecipeList recipes = LoadRecipeArray();
  static const Scanner scanner = MakeScanner(recipes);
  return scanner.identifiers;
}

// The catalogue's identifiers and synthetic ones after them, 100 in all: error
// texts of the same shape, words a client log holds put together in ways it
// never writes, so that they cost the matcher what a grown catalogue would and
// match no more lines than today's.
const scan::LiteralSet& GrownCatalogue() {
  static const scan::LiteralSet set = [] {
    constexpr size_t kLiterals = 100;
    const char* const subjects[] = {"upload", "chunk", "vault", "depot", "snapshot", "volume", "agent", "token"};
    const char* const failures[] = {"refused by peer", "quota exceeded", "checksum mismatch", "lease expired",
                                    "handshake aborted", "stale handle", "not permitted", "index corrupt",
                                    "version skew", "lock contended"};
    std::vector<std::string> texts;
    for (size_t k = 0; texts.size() + Catalogue().size() < kLiterals; ++k) {
      texts.push_back(std::string(subjects[k % 8]) + " " + failures[(k / 8 + k) % 10] + " (E" + std::to_string(4100 + k) + ")");
    }
    const RecipeList recipes = LoadRecipeArray();
    std::vector<std::string_view> literals;
    for (const Recipe& recipe : recipes) literals.push_back(recipe.Identifier);
    literals.insert(literals.end(), texts.begin(), texts.end());
    return scan::LiteralSet("grown catalogue", literals);
  }();
  return set;
}

void Scan(benchmark::State& state, const std::string& input, scan::LineNumbers numbers,
          const scan::LiteralSet& (*catalogue)()) {
  const scan::LiteralSet& set = catalogue();
  scan::ScanSpace space(set);
  size_t chunk = static_cast<size_t>(state.range(0));
  std::vector<char> buffer(chunk);
  for (auto _ : state) {
    scan::StreamScan scan(set, space, numbers);
    for (size_t at = 0; at < input.size(); at += chunk) {
      size_t n = std::min(chunk, input.size() - at);
      std::memcpy(buffer.data(), input.data() + at, n);
      scan.Feed({buffer.data(), n});
    }
    benchmark::DoNotOptimize(scan.Finish());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
  state.counters["literals"] = static_cast<double>(set.size());
}

constexpr scan::LineNumbers kSkip = scan::LineNumbers::kSkip;
constexpr scan::LineNumbers kCount = scan::LineNumbers::kCount;

BENCHMARK_CAPTURE(Scan, client_log, ClientLog(), kSkip, Catalogue)->RangeMultiplier(4)->Range(16 << 10, 1 << 20);
BENCHMARK_CAPTURE(Scan, client_log_numbered, ClientLog(), kCount, Catalogue)->Arg(64 << 10);
BENCHMARK_CAPTURE(Scan, every_line_matches, EveryLineMatches(), kSkip, Catalogue)->Arg(64 << 10);
BENCHMARK_CAPTURE(Scan, one_endless_line, OneEndlessLine(), kSkip, Catalogue)->Arg(64 << 10);
BENCHMARK_CAPTURE(Scan, client_log_100_literals, ClientLog(), kSkip, GrownCatalogue)->Arg(64 << 10);
BENCHMARK_CAPTURE(Scan, client_log_100_literals_numbered, ClientLog(), kCount, GrownCatalogue)->Arg(64 << 10);

// Unknown error lines of about 150 bytes, of 50 kinds in the client's shape,
// each line's variable parts (time, address, port, id, count, duration) its own.
std::vector<std::string> ErrorLines(size_t kinds) {
  const char* const operations[] = {"PutObject", "UploadPart", "ReportJobState", "DescribeBackupPlans", "GetVaultInfo"};
  const char* const causes[] = {"connection reset by peer", "tls: handshake failure", "no route to host",
                                "InvalidAccessKeyId: the access key does not exist", "unexpected EOF",
                                "certificate has expired or is not yet valid", "quota exceeded for vault",
                                "context canceled", "server misbehaving", "broken pipe"};
  std::vector<std::string> lines;
  for (size_t k = 0; k < 10000; ++k) {
    size_t kind = k % kinds;
    char text[512];
    std::snprintf(text, sizeof text,
                  "2024-01-01 10:%02zu:%02zu.%03zu [ERROR] [uploader.go:%zu] %s failed: Post "
                  "\"https://depot-cn-hangzhou.vlt.example.com/vault-%08zx/chunks/%zu\": %s after %zums",
                  k / 60 % 60, k % 60, k % 1000, 100 + kind, operations[kind % 5], k * 2654435761u % 0xffffffff,
                  k % 400, causes[kind / 5 % 10], 10 + k % 990);
    lines.emplace_back(text);
  }
  return lines;
}

// One line grouped, its kind mostly known already: the cost each unknown
// error line adds to the scan of its file.
void KindsAdd(benchmark::State& state) {
  const std::vector<std::string> lines = ErrorLines(static_cast<size_t>(state.range(0)));
  kinds::FileKinds file(false);
  size_t k = 0, bytes = 0;
  for (auto _ : state) {
    const std::string& line = lines[k++ % lines.size()];
    bytes += line.size();
    file.Add(line, static_cast<int64_t>(k));
  }
  benchmark::DoNotOptimize(file.lines());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["bytes_per_line"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}

// Every line a kind of its own, past the cap: the least seen kind is put out
// for each new one.
void KindsAddDistinct(benchmark::State& state) {
  kinds::FileKinds file(false);
  uint64_t k = 0;
  std::string line;
  for (auto _ : state) {
    line = "2024-01-01 10:00:00.000 [ERROR] ";
    const uint64_t n = k++;
    for (char word : {'k', 'l', 'm', 'n'}) {
      line += ' ';
      line += word;
      for (uint64_t m = n; m > 0; m /= 26) line += static_cast<char>('a' + m % 26);
    }
    file.Add(line, static_cast<int64_t>(k));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

BENCHMARK(KindsAdd)->Arg(50)->Arg(1);
BENCHMARK(KindsAddDistinct)->Iterations(1000000);

}  // namespace
}  // namespace qv::check

BENCHMARK_MAIN();
