// The bounded reader a record-data decoder gets: the message up to the end of
// the one record's data, a position inside it, and the message's offset map.
//
// Every read is checked against the record's end; a read past it throws
// base::bytes::out_of_range, which the record frame decoder (and only it)
// turns into Partial.  Names are read through the offset map, so pointers
// reach earlier names of the message; the frame decoder takes the names of a
// failed record back out of the map.  So a type decoder neither cuts views,
// checks bounds nor catches anything: it reads its fields in order.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/bytes.hpp"
#include "dns/err.hpp"
#include "dns/wire/name.hpp"

namespace dns::wire {

class reader {
 public:
  // Reads [off, end) of msg; names may point anywhere before end.
  reader(name::offset_map& m, std::string_view msg, int off, int end)
      : m_(m), msg_(msg.substr(0, static_cast<std::size_t>(end))), pos_(off), start_(off) {}

  int pos() const { return pos_; }
  int start() const { return start_; }
  int end() const { return static_cast<int>(msg_.size()); }
  int remaining() const { return end() - pos_; }
  bool at_end() const { return pos_ >= end(); }
  name::offset_map& offsets() { return m_; }
  std::string_view message() const { return msg_; }

  std::uint8_t u8() { return take<std::uint8_t>(1); }
  std::uint16_t u16() { return take<std::uint16_t>(2); }
  std::uint32_t u32() { return take<std::uint32_t>(4); }
  std::uint64_t u48() { return take<std::uint64_t>(6); }
  std::uint64_t u64() { return take<std::uint64_t>(8); }
  // The next n bytes, as a view into the message.
  std::string_view bytes(int n) {
    need(n);
    std::string_view v = msg_.substr(static_cast<std::size_t>(pos_), static_cast<std::size_t>(n));
    pos_ += n;
    return v;
  }
  // Everything up to the record's end.
  std::string_view rest() { return bytes(remaining()); }
  // A name, pointers followed; Partial when it runs past the record's end.
  [[nodiscard]] result<name::t> name() {
    auto r = name::decode(m_, msg_, pos_);
    if (!r) return std::unexpected(std::move(r.error()));
    pos_ = r->second;
    return std::move(r->first);
  }
  // A name that must pass the host check, which reports where it began.
  [[nodiscard]] result<name::t> host() {
    const int at = pos_;
    auto r = name();
    if (!r) return r;
    if (auto e = name::check_host(at, *r)) return std::unexpected(std::move(*e));
    return r;
  }

 private:
  void need(int n) const {
    if (n < 0 || n > remaining()) throw base::bytes::out_of_range{};
  }
  template <typename T>
  T take(int n) {
    need(n);
    auto p = reinterpret_cast<const unsigned char*>(msg_.data()) + pos_;
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    pos_ += n;
    return static_cast<T>(v);
  }

  name::offset_map& m_;
  std::string_view msg_;
  int pos_;
  int start_;
};

}  // namespace dns::wire
