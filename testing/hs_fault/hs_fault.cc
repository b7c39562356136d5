// Stand-ins for Vectorscan's calls, linked only into qv_hs_fault, a test build
// of qv: QV_HS_FAULT=CALL:STATUS makes CALL return STATUS (a number) and
// QV_HS_FAULT=CALL:bad_alloc makes it run out of memory; every other call is
// passed to Vectorscan, whose shared library these definitions take precedence over.
#include <dlfcn.h>
#include <hs/hs.h>

#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

namespace {

// The status call must fail with, or HS_SUCCESS.
hs_error_t Fault(std::string_view call) {
  const char* setting = std::getenv("QV_HS_FAULT");
  if (setting == nullptr) return HS_SUCCESS;
  std::string_view fault = setting;
  size_t colon = fault.find(':');
  if (colon == std::string_view::npos || fault.substr(0, colon) != call) return HS_SUCCESS;
  std::string status(fault.substr(colon + 1));
  if (status == "bad_alloc") throw std::bad_alloc();
  return static_cast<hs_error_t>(std::stoi(status));
}

// Vectorscan's own definition of call.
template <typename Fn>
Fn Real(Fn, const char* call) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, call));
}

}  // namespace

extern "C" {

hs_error_t HS_CDECL hs_populate_platform(hs_platform_info_t* platform) {
  if (hs_error_t status = Fault("hs_populate_platform")) return status;
  return Real(&hs_populate_platform, "hs_populate_platform")(platform);
}

hs_error_t HS_CDECL hs_alloc_scratch(const hs_database_t* db, hs_scratch_t** scratch) {
  if (hs_error_t status = Fault("hs_alloc_scratch")) return status;
  return Real(&hs_alloc_scratch, "hs_alloc_scratch")(db, scratch);
}

hs_error_t HS_CDECL hs_open_stream(const hs_database_t* db, unsigned flags, hs_stream_t** stream) {
  if (hs_error_t status = Fault("hs_open_stream")) return status;
  return Real(&hs_open_stream, "hs_open_stream")(db, flags, stream);
}

hs_error_t HS_CDECL hs_scan_stream(hs_stream_t* id, const char* data, unsigned length, unsigned flags,
                                   hs_scratch_t* scratch, match_event_handler on_event, void* context) {
  if (hs_error_t status = Fault("hs_scan_stream")) return status;
  return Real(&hs_scan_stream, "hs_scan_stream")(id, data, length, flags, scratch, on_event, context);
}

hs_error_t HS_CDECL hs_scan(const hs_database_t* db, const char* data, unsigned length, unsigned flags,
                            hs_scratch_t* scratch, match_event_handler on_event, void* context) {
  if (hs_error_t status = Fault("hs_scan")) return status;
  return Real(&hs_scan, "hs_scan")(db, data, length, flags, scratch, on_event, context);
}

// Only the call that ends a scan can fail; the stream is freed all the same,
// as Vectorscan does when matching fails there.
hs_error_t HS_CDECL hs_close_stream(hs_stream_t* id, hs_scratch_t* scratch, match_event_handler on_event,
                                    void* context) {
  auto real = Real(&hs_close_stream, "hs_close_stream");
  if (on_event != nullptr) {
    if (hs_error_t status = Fault("hs_close_stream")) {
      real(id, nullptr, nullptr, nullptr);
      return status;
    }
  }
  return real(id, scratch, on_event, context);
}

}  // extern "C"
