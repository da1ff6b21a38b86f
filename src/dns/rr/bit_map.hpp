// Sets of record type numbers and their type-bitmap wire form (RFC 4034
// section 4.1.2), as carried by NSEC and NSEC3 records.
//
// The set is a std::set<int>: the ordered-set operations are its own, and it
// iterates in ascending order, the order of the wire form and of printing.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/pretty.hpp"
#include "dns/err.hpp"

namespace dns::bit_map {

using t = std::set<int>;

// Positions of the set bits of b, ascending; position 0 is 0x80, 7 is 0x01.
std::vector<int> byte_to_bits(std::uint8_t b);
// The byte with the given bit positions set (0x80 >> k); positions outside
// 0 to 7 set nothing.
std::uint8_t bits_to_byte(const std::vector<int>& positions);

// The set held by the `len` bytes of windows at off.  Malformed "block number
// not increasing" at a window number not above the previous one, and
// "bitmap length %d exceeds 32" at a length byte over 32.  Throws
// base::bytes::out_of_range when a window runs past off + len or past the
// bytes, and for a window of length 0.
[[nodiscard]] result<t> decode_exn(std::string_view bytes, int off, int len);

// Writes the windows of s at off and returns the offset after them (nothing
// for the empty set).  Numbers outside 0 to 65535 have no wire form and are
// not written.  Throws base::bytes::out_of_range at the buffer's end.
int encode(std::string& buf, int off, const t& s);

// Element by element in ascending order; a proper prefix is the smaller.
int compare(const t& a, const t& b);

// The numbers in ascending order, in decimal, separated by single spaces.
void pp(base::pretty::out& o, const t& s);

}  // namespace dns::bit_map
