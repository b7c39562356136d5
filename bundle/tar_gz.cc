#include "bundle/tar_gz.h"

#include <zlib.h>

#include <cstring>
#include <stdexcept>

namespace qv::bundle {
namespace {

constexpr size_t kBlock = 512;

// value in octal, zero-padded, NUL-terminated, in a field of width bytes
// (the members are far below what 11 octal digits hold).
void Octal(char* field, size_t width, uint64_t value) {
  field[width - 1] = '\0';
  for (size_t k = width - 1; k-- > 0; value >>= 3) field[k] = static_cast<char>('0' + (value & 7));
}

}  // namespace

void TarGz::Add(std::string_view name, std::string_view data) {
  if (name.empty() || name.size() > kMaxMemberName || name.front() == '/' || name.find('\0') != std::string_view::npos ||
      name == ".." || name.starts_with("../") || name.find("/../") != std::string_view::npos || name.ends_with("/..")) {
    throw std::invalid_argument("bad member name");
  }
  char header[kBlock] = {};
  std::memcpy(header, name.data(), name.size());
  Octal(header + 100, 8, 0600);
  Octal(header + 108, 8, 0);
  Octal(header + 116, 8, 0);
  Octal(header + 124, 12, data.size());
  Octal(header + 136, 12, static_cast<uint64_t>(mtime_ < 0 ? 0 : mtime_));
  header[156] = '0';
  std::memcpy(header + 257, "ustar", 6);
  std::memcpy(header + 263, "00", 2);
  std::memcpy(header + 265, "root", 4);
  std::memcpy(header + 297, "root", 4);
  // The checksum is taken with its own field as spaces.
  std::memset(header + 148, ' ', 8);
  unsigned sum = 0;
  for (unsigned char byte : header) sum += byte;
  Octal(header + 148, 7, sum);
  header[155] = ' ';
  tar_.append(header, kBlock);
  tar_.append(data);
  tar_.append((kBlock - data.size() % kBlock) % kBlock, '\0');
}

std::string TarGz::Finish() const {
  // Two zero blocks end the tar.
  std::string tar = tar_ + std::string(2 * kBlock, '\0');
  z_stream stream{};
  // 15 + 16: a gzip header and trailer around deflate's stream.
  if (deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("zlib: deflateInit2 failed");
  }
  std::string out(deflateBound(&stream, tar.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(tar.data());
  stream.avail_in = static_cast<uInt>(tar.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  int status = deflate(&stream, Z_FINISH);
  size_t written = stream.total_out;
  deflateEnd(&stream);
  if (status != Z_STREAM_END) throw std::runtime_error("zlib: deflate failed");
  out.resize(written);
  return out;
}

}  // namespace qv::bundle
