// A clean file's scan allocates nothing in a space already made, but Vectorscan's
// state for a streamed file: counted by a replaced operator new, hence a program of its own.
#include <hs/hs.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "scan/fd_scan.h"
#include "scan/testing/log_literals.h"
#include "util/unique_fd.h"

namespace {

std::atomic<size_t> news{0};
std::atomic<size_t> vectorscan_allocations{0};

void* CountedMalloc(size_t size) {
  ++vectorscan_allocations;
  return std::malloc(size);
}

}  // namespace

// The whole family of the plain forms, so that what one of them makes another
// frees, where a sanitizer's runtime brings its own.
void* operator new(std::size_t size) {
  ++news;
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  ++news;
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& nothrow) noexcept { return operator new(size, nothrow); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace qv::scan {
namespace {

// A descriptor reading text from its start, as an open log file does.
UniqueFd Holding(const std::string& text) {
  UniqueFd fd(memfd_create("log", MFD_CLOEXEC));
  EXPECT_TRUE(fd);
  EXPECT_EQ(write(fd.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
  lseek(fd.get(), 0, SEEK_SET);
  return fd;
}

TEST(ScanAllocations, ACleanFileAllocatesNothingButAStreamState) {
  hs_set_allocator(CountedMalloc, std::free);
  const LiteralSet set("catalogue", testing::LogLiterals());
  ScanSpace space(set);
  const std::vector<bool> chosen(set.size(), true);
  const EveryLine every{chosen, [](size_t, std::string_view) {}};
  std::string lines;
  while (lines.size() < 5 * kChunkSize) {
    lines += "2024-01-01 10:00:00 INFO upload part " + std::to_string(lines.size()) + "\n";
  }
  const std::string endless(kChunkSize + kMaxContent, 'x');  // open across reads, longer than kept
  const struct {
    std::string title, text;
    bool streamed;
  } files[] = {
      {"empty", "", false},
      {"a few lines", lines.substr(0, 300), false},
      {"lines over several reads", lines, true},
      {"a last line over reads and kept bytes, no line feed", lines + endless, true},
  };
  // Found, every line of every literal over reads: the space grows whatever it
  // keeps, and a clean file after it must not.
  std::string found;
  for (std::string_view literal : testing::LogLiterals()) found += endless + std::string(literal) + "\n";

  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& file : files) {
      for (LineNumbers numbers : {LineNumbers::kSkip, LineNumbers::kCount}) {
        for (const EveryLine* wanted : {static_cast<const EveryLine*>(nullptr), &every}) {
          SCOPED_TRACE(file.title + (numbers == LineNumbers::kCount ? ", numbered" : "") +
                       (wanted ? ", every line" : "") + (pass > 0 ? ", after findings" : ""));
          UniqueFd fd = Holding(file.text);
          const size_t news_before = news, vectorscan_before = vectorscan_allocations;
          FdScan scanned = ScanFd(set, space, fd.get(), numbers, file.text.size(), wanted);
          const size_t made = news - news_before, vectorscan_made = vectorscan_allocations - vectorscan_before;
          EXPECT_EQ(made, 0u);
          EXPECT_EQ(vectorscan_made, file.streamed ? 1u : 0u) << "its stream state alone";
          for (const LiteralCount& count : scanned.counts) EXPECT_EQ(count.lines, 0);
        }
      }
    }
    UniqueFd fd = Holding(found);
    FdScan scanned = ScanFd(set, space, fd.get(), LineNumbers::kCount, found.size(), &every);
    for (const LiteralCount& count : scanned.counts) ASSERT_EQ(count.lines, 1);
  }
  hs_set_allocator(nullptr, nullptr);
}

}  // namespace
}  // namespace qv::scan
