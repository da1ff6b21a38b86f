// Sets of record type numbers and their type-bitmap wire form (RFC 4034
// section 4.1.2), as carried by NSEC and NSEC3 records.
//
// The set is a sorted run of 16-bit type numbers kept inside the value up to
// a few elements (an NSEC record seldom lists more), so that a decoded
// bitmap usually costs no heap block.  It iterates in ascending order, the
// order of the wire form and of printing.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/flat_set.hpp"
#include "base/pretty.hpp"
#include "dns/err.hpp"
#include "dns/rr/text.hpp"
#include "dns/wire/reader.hpp"
#include "dns/wire/writer.hpp"

namespace dns::bit_map {

// An ordered set of type numbers 0 to 65535.
class t {
 public:
  using value_type = std::uint16_t;
  using iterator = const std::uint16_t*;
  using const_iterator = const std::uint16_t*;

  t() = default;
  // The numbers in any order; repeats and numbers outside 0 to 65535 are
  // not held.
  t(std::initializer_list<int> xs) {
    v_.reserve(xs.size());
    for (int x : xs) insert(x);
  }

  const_iterator begin() const { return v_.begin(); }
  const_iterator end() const { return v_.end(); }
  std::size_t size() const { return v_.size(); }
  bool empty() const { return v_.empty(); }
  void clear() { v_.clear(); }
  void reserve(std::size_t n) { v_.reserve(n); }

  // Adds n; false (nothing added) when it is held already or is no type
  // number.  A number above all others is appended.
  std::pair<const_iterator, bool> insert(int n) {
    if (n < 0 || n > 65535) return {end(), false};
    const auto x = static_cast<std::uint16_t>(n);
    if (v_.empty() || v_.back() < x) {
      v_.push_back(x);
      return {end() - 1, true};
    }
    const_iterator at = lower_bound(n);
    if (*at == x) return {at, false};
    return {v_.insert(at, x), true};
  }
  // Adds n, which is above every number held (the decoder's order).
  void push_back(std::uint16_t n) { v_.push_back(n); }

  const_iterator lower_bound(int n) const {
    if (n < 0) return begin();
    return std::lower_bound(begin(), end(), n, [](std::uint16_t a, int b) { return a < b; });
  }
  const_iterator find(int n) const {
    const_iterator at = lower_bound(n);
    return at != end() && *at == n ? at : end();
  }
  std::size_t count(int n) const { return find(n) != end() ? 1 : 0; }
  bool contains(int n) const { return find(n) != end(); }

  friend bool operator==(const t& a, const t& b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

 private:
  base::small_vec<std::uint16_t, 8> v_;
};

// Positions of the set bits of b, ascending; position 0 is 0x80, 7 is 0x01.
std::vector<int> byte_to_bits(std::uint8_t b);
// The byte with the given bit positions set (0x80 >> k); positions outside
// 0 to 7 set nothing.
std::uint8_t bits_to_byte(const std::vector<int>& positions);

// The set held by the `len` bytes of windows at off.  Malformed "block number
// not increasing" at a window number not above the previous one, and
// "bitmap length {} exceeds 32" at a length byte over 32.  Throws
// base::bytes::out_of_range when a window runs past off + len or past the
// bytes, and for a window of length 0.
[[nodiscard]] result<t> decode_exn(std::string_view bytes, int off, int len);
// The same for the next len bytes of the reader (errors at message offsets).
[[nodiscard]] result<t> read(wire::reader& r, int len);

// Writes the windows of s at off and returns the offset after them (nothing
// for the empty set).  Throws base::bytes::out_of_range at the buffer's end.
int encode(std::string& buf, int off, const t& s);
// The same through the writer.
void write(wire::writer& w, const t& s);

// Element by element in ascending order; a proper prefix is the smaller.
int compare(const t& a, const t& b);

// The numbers in ascending order, in decimal, separated by single spaces.
void pp(base::pretty::out& o, const t& s);

// The zone-file text: the type names (ctx.type_name) in ascending order,
// separated by single spaces.
void text(base::pretty::out& o, const t& s, const rr::text_ctx& ctx);

}  // namespace dns::bit_map
