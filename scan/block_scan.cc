#include "scan/block_scan.h"

#include <climits>
#include <cstring>
#include <exception>

namespace qv::scan {
namespace {

struct Block {
  std::string_view bytes;
  std::span<LiteralCount> counts;
  std::span<uint64_t> last_lines;
  bool numbering = false;
  const EveryLine* every = nullptr;
  // The line of the last match: [line_start, line_end), line_end at its line feed or the end.
  bool located = false;
  size_t line_start = 0;
  size_t line_end = 0;
  // Line feeds before counted_to, counted only as far as a first line needs.
  size_t counted_to = 0;
  int64_t line_feeds = 0;
  std::exception_ptr failure;  // thrown while matching, rethrown once Vectorscan returns
};

// Makes the line holding byte `last` the current one. Matches mostly arrive in
// order of their end, so the search starts past the current line when it can.
void Locate(Block& block, size_t last) {
  if (block.located && block.line_start <= last && last < block.line_end) return;
  const char* data = block.bytes.data();
  // Past the current line, its line feed at line_end bounds the search back.
  size_t from = block.located && last >= block.line_end ? block.line_end : 0;
  const void* before = memrchr(data + from, '\n', last - from);
  block.line_start = before == nullptr ? 0 : static_cast<size_t>(static_cast<const char*>(before) - data) + 1;
  const void* after = std::memchr(data + last, '\n', block.bytes.size() - last);
  block.line_end = after == nullptr ? block.bytes.size() : static_cast<size_t>(static_cast<const char*>(after) - data);
  block.located = true;
}

int64_t NumberLine(Block& block) {
  if (block.line_start < block.counted_to) {  // a match out of order: count again from the start
    block.counted_to = 0;
    block.line_feeds = 0;
  }
  block.line_feeds += CountLineFeedsIn(block.bytes.substr(block.counted_to, block.line_start - block.counted_to));
  block.counted_to = block.line_start;
  return block.line_feeds + 1;
}

void TallyMatch(Block& block, unsigned id, unsigned long long to) {
  Locate(block, static_cast<size_t>(to - 1));
  uint64_t& last_line = block.last_lines[id];
  if (last_line == block.line_start) return;
  last_line = block.line_start;
  LiteralCount& count = block.counts[id];
  bool first = count.lines++ == 0;
  bool every = WantsEveryLine(block.every, id);
  if (!first && !every) return;
  std::string_view line = block.bytes.substr(block.line_start, block.line_end - block.line_start);
  std::string content = FinishContent(std::string(line.substr(0, kMaxContent)), line.size());
  if (every) block.every->take(id, content);
  if (!first) return;
  count.first_line = std::move(content);
  if (block.numbering) count.first_line_number = NumberLine(block);
}

}  // namespace

std::span<LiteralCount> ScanBlock(const LiteralSet& set, ScanSpace& space, std::string_view bytes,
                                  LineNumbers numbers, const EveryLine* every) {
  space.Reset();
  if (set.block_database() == nullptr || bytes.empty()) return space.counts();
  if (bytes.size() > UINT_MAX) throw InternalError("log scan: a block of " + std::to_string(bytes.size()) + " bytes");
  Block block;
  block.bytes = bytes;
  block.counts = space.counts();
  block.last_lines = space.last_lines();
  block.numbering = numbers == LineNumbers::kCount;
  block.every = every;
  hs_error_t status = hs_scan(set.block_database(), bytes.data(), static_cast<unsigned>(bytes.size()), 0,
                              space.scratch(), TallyOrStop<Block, TallyMatch>, &block);
  if (block.failure) std::rethrow_exception(block.failure);
  if (status != HS_SUCCESS) throw VectorscanError("hs_scan", status);
  return space.counts();
}

}  // namespace qv::scan
