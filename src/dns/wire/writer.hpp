// The record writer: one message buffer, its compression map and the
// framing of records.
//
// Writes go at pos(); one that would pass the limit throws
// base::bytes::out_of_range and writes nothing of that piece.  A record is
// start_record (owner, type, class, TTL and room for RDLENGTH) … commit
// (RDLENGTH written once, checked to fit 16 bits, the record counted); a
// mark taken before a record and rollback(mark) take the position, the
// record count and the compression entries back, so a message encoder
// truncates by rolling back to the last whole record.
//
// Name rules come from the record type being written: whether its names may
// be compressed, and whether the canonical mode lower-cases them.  The
// canonical mode (the DNSSEC forms, the TSIG variables) never compresses.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/bytes.hpp"
#include "dns/wire/name.hpp"

namespace dns::wire {

struct writer_options {
  int limit = 65535;       // the buffer never grows past this many bytes
  int reserve = 512;       // the size an owned buffer starts with (at most the limit)
  bool compress = true;    // names of compressible types are compressed
  bool canonical = false;  // no compression; names lower-cased where the type says so
};

class writer {
 public:
  using options = writer_options;

  // Owns its buffer (growing up to the limit) and its compression map.
  explicit writer(options o);
  writer() : writer(options{}) {}
  // Writes into a caller's buffer at off, up to its size, with the caller's map.
  writer(std::string& buf, name::name_offset_map& m, int off, options o = {});
  writer(const writer&) = delete;
  writer& operator=(const writer&) = delete;

  int pos() const { return pos_; }
  int limit() const { return limit_; }
  bool canonical() const { return canonical_; }
  name::name_offset_map& names() { return *map_; }
  // The bytes written so far.
  std::string_view bytes() const { return {buf_->data(), static_cast<std::size_t>(pos_)}; }
  // The owned buffer cut at pos(), moved out.
  std::string take();

  void u8(std::uint8_t v) { put<1>(v); }
  void u16(std::uint16_t v) { put<2>(v); }
  void u32(std::uint32_t v) { put<4>(v); }
  void u48(std::uint64_t v) { put<6>(v); }
  void u64(std::uint64_t v) { put<8>(v); }
  void bytes(std::string_view s);
  void zeros(int n);
  // Overwrites two bytes written before (header counts).
  void patch_u16(int off, std::uint16_t v) { base::bytes::set_u16(*buf_, off, v); }

  // Sets how the names of the record data about to be written are treated.
  void name_rules(bool compressible, bool lower_in_canonical) {
    compress_names_ = compressible && compress_ && !canonical_;
    lower_names_ = lower_in_canonical && canonical_;
  }
  // A name under the current rules.
  void name(const name::t& n);
  // A name written in full, never lower-cased (owner names in the canonical
  // mode are handled by the caller).
  void name_uncompressed(const name::t& n);

  struct mark {
    int pos;
    int records;
    std::size_t names;
  };
  mark here() const { return {pos_, records_, map_->mark()}; }
  void rollback(const mark& m);
  int records() const { return records_; }

  // Owner (compressed unless told otherwise or canonical), type, class and
  // TTL, and room for RDLENGTH; returns where the record data begins.
  int start_record(const name::t& owner, int type, int cls, std::uint32_t ttl, bool compress_owner = true);
  // Writes RDLENGTH for the record whose data began at rdata; throws
  // out_of_range when the data does not fit 16 bits.
  void commit(int rdata);

 private:
  // Makes room for n bytes at pos(): grows an owned buffer, throws past the limit.
  void room(int n) {
    if (n > end_ - pos_ || n < 0) make_room(n);
  }
  void make_room(int n);
  // Grows an owned buffer towards n bytes at pos(), up to the limit; never throws.
  void grow_for(int n) {
    if (n > end_ - pos_ && owned_) grow_to(n);
  }
  void grow_to(int n);
  void resize(std::size_t n);
  // The low N bytes of v, big-endian.
  template <int N>
  void put(std::uint64_t v) {
    room(N);
    char* p = buf_->data() + pos_;
    if constexpr (N == 2 || N == 4 || N == 8) {
      using U = std::conditional_t<N == 2, std::uint16_t, std::conditional_t<N == 4, std::uint32_t, std::uint64_t>>;
      U x = static_cast<U>(v);
      if constexpr (std::endian::native == std::endian::little) x = std::byteswap(x);
      std::memcpy(p, &x, N);
    } else {
      for (int i = N - 1; i >= 0; --i) {
        p[i] = static_cast<char>(v & 0xff);
        v >>= 8;
      }
    }
    pos_ += N;
  }

  std::string own_buf_;
  name::name_offset_map own_map_;
  std::string* buf_;
  name::name_offset_map* map_;
  int pos_ = 0;
  int end_ = 0;  // the buffer's size: bytes up to here are writable without growing
  int limit_;
  int records_ = 0;
  bool owned_;
  bool compress_;
  bool canonical_;
  bool compress_names_;
  bool lower_names_ = false;
};

// Runs write(w) on a writer over a caller's buffer and map, as the encoders
// named encode(value, map, buf, off) do; returns the offset after it.
template <typename F>
int write_into(std::string& buf, name::name_offset_map& m, int off, F&& write, writer_options o = {}) {
  writer w(buf, m, off, o);
  write(w);
  return w.pos();
}

}  // namespace dns::wire
