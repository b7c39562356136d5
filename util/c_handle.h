// The one way to own a C library's handle: std::unique_ptr with the library's
// own release function, e.g. CHandle<DIR, closedir>.
#pragma once

#include <memory>

namespace qv {

template <auto Free>
struct FreeWith {
  template <typename T>
  void operator()(T* handle) const noexcept {
    Free(handle);
  }
};

template <typename T, auto Free>
using CHandle = std::unique_ptr<T, FreeWith<Free>>;

}  // namespace qv
