/*
 * Carries one byte stream through Vectorscan chunk by chunk, while the tally in the caller's space
 * turns matches into counts per literal. The constructor begins the tally's stream, each feed
 * opens and leaves one window, and finishing ends it and hands out the counts. A set without a
 * stream database takes the same path with no stream open.
 */
#include "scan/stream_scan.h"

#include <exception>

namespace qv::scan {

void DropStream(hs_stream_t* stream) { hs_close_stream(stream, nullptr, nullptr, nullptr); }

StreamScan::StreamScan(const LiteralSet& set, ScanSpace& space, LineNumbers numbers, const EveryLine* every)
    : space_(&space) {
  space.tally().BeginStream(numbers, every);
  if (set.stream_database() == nullptr) return;
  hs_stream_t* stream = nullptr;
  if (hs_error_t status = hs_open_stream(set.stream_database(), 0, &stream); status != HS_SUCCESS) {
    throw VectorscanError("hs_open_stream", status);
  }
  stream_.reset(stream);
}

void StreamScan::Feed(std::string_view chunk) {
  if (chunk.empty()) return;
  LineTally& tally = space_->tally();
  tally.EnterWindow(chunk, false);
  if (stream_) {
    hs_error_t status = hs_scan_stream(stream_.get(), chunk.data(), static_cast<unsigned>(chunk.size()), 0,
                                       space_->scratch(), LineTally::OnMatch, &tally);
    // Comes before the status check, so that a failure held by the tally is thrown as itself, not
    // as a VectorscanError.
    tally.RethrowFailure();
    if (status != HS_SUCCESS) throw VectorscanError("hs_scan_stream", status);
  }
  tally.LeaveWindow();
}

std::span<LiteralCount> StreamScan::Finish() {
  LineTally& tally = space_->tally();
  // Opened before the close, since hs_close_stream can still report matches.
  tally.EnterWindow({}, true);
  if (stream_) {
    // Handed over even if the call fails: Vectorscan frees it on some failures.
    hs_error_t status = hs_close_stream(stream_.release(), space_->scratch(), LineTally::OnMatch, &tally);
    tally.RethrowFailure();
    if (status != HS_SUCCESS) throw VectorscanError("hs_close_stream", status);
  }
  tally.EndStream();
  return tally.counts();
}

}  // namespace qv::scan
