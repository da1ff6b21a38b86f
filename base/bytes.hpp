// Bounded big-endian reads and writes on byte strings.
//
// Byte strings are std::string (owning) and std::string_view (borrowed)
// throughout the code base; bytes are read as unsigned.  Offsets are ints: DNS
// messages never exceed 65535 bytes.  Every access is checked against the
// buffer's size; an access past either end throws base::bytes::out_of_range
// and touches nothing.  That exception is caught only where running out of
// bytes has a meaning (a record decoder's caller reports "partial", the
// message encoder grows its buffer or truncates).
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace base::bytes {

class out_of_range final : public std::exception {
 public:
  const char* what() const noexcept override { return "byte access out of range"; }
};

// Throws out_of_range unless [off, off + n) lies within a buffer of `size` bytes.
inline void check(std::size_t size, int off, int n) {
  if (off < 0 || n < 0 || static_cast<std::size_t>(off) > size ||
      static_cast<std::size_t>(n) > size - static_cast<std::size_t>(off))
    throw out_of_range{};
}

inline std::uint8_t get_u8(std::string_view b, int off) {
  check(b.size(), off, 1);
  return static_cast<std::uint8_t>(b[static_cast<std::size_t>(off)]);
}

inline std::uint16_t get_u16(std::string_view b, int off) {
  check(b.size(), off, 2);
  auto p = reinterpret_cast<const unsigned char*>(b.data()) + off;
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

inline std::uint32_t get_u32(std::string_view b, int off) {
  check(b.size(), off, 4);
  auto p = reinterpret_cast<const unsigned char*>(b.data()) + off;
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

inline std::uint64_t get_u64(std::string_view b, int off) {
  check(b.size(), off, 8);
  return (std::uint64_t{get_u32(b, off)} << 32) | get_u32(b, off + 4);
}

// The n bytes at off, as a view into b.
inline std::string_view sub(std::string_view b, int off, int n) {
  check(b.size(), off, n);
  return b.substr(static_cast<std::size_t>(off), static_cast<std::size_t>(n));
}

inline void set_u8(std::string& b, int off, std::uint8_t v) {
  check(b.size(), off, 1);
  b[static_cast<std::size_t>(off)] = static_cast<char>(v);
}

inline void set_u16(std::string& b, int off, std::uint16_t v) {
  check(b.size(), off, 2);
  b[static_cast<std::size_t>(off)] = static_cast<char>(v >> 8);
  b[static_cast<std::size_t>(off) + 1] = static_cast<char>(v & 0xff);
}

inline void set_u32(std::string& b, int off, std::uint32_t v) {
  check(b.size(), off, 4);
  for (int i = 0; i < 4; ++i)
    b[static_cast<std::size_t>(off + i)] = static_cast<char>((v >> (24 - 8 * i)) & 0xff);
}

inline void set_u64(std::string& b, int off, std::uint64_t v) {
  check(b.size(), off, 8);
  set_u32(b, off, static_cast<std::uint32_t>(v >> 32));
  set_u32(b, off + 4, static_cast<std::uint32_t>(v));
}

// Copies src into b at off; returns the offset after it.
inline int blit(std::string& b, int off, std::string_view src) {
  check(b.size(), off, static_cast<int>(src.size()));
  b.replace(static_cast<std::size_t>(off), src.size(), src);
  return off + static_cast<int>(src.size());
}

}  // namespace base::bytes
