// The first four bytes of a message: id, the QR bit, opcode, the six header
// flags and the low four bits of the rcode.
//
// A header value holds the id and the flag set only; the query indicator,
// the opcode and the rcode follow from a message's data and travel beside
// it as a decoded header.  The four section counts (bytes 4 to 11) belong to
// the section codecs.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/flat_set.hpp"
#include "base/pretty.hpp"
#include "dns/err.hpp"
#include "dns/opcode.hpp"
#include "dns/rcode.hpp"
#include "dns/wire/writer.hpp"

namespace dns::packet {

// Header flags.  Bit 0x0040 (the reserved Z bit) has no flag: it is ignored
// when read and never written.
enum class flag { Authoritative, Truncation, Recursion_desired, Recursion_available, Authentic_data, Checking_disabled };

// All six, in declaration order (the header decoder walks it).
inline constexpr std::array<flag, 6> all_flags{flag::Authoritative,      flag::Truncation,
                                               flag::Recursion_desired,  flag::Recursion_available,
                                               flag::Authentic_data,     flag::Checking_disabled};

// Bit number counted from the most significant bit of the flags word:
// Authoritative 5, Truncation 6, Recursion_desired 7, Recursion_available 8,
// Authentic_data 10, Checking_disabled 11.
int bit(flag f);
// The bit's value in the flags word: 1 << (15 - bit(f)).
int number(flag f);
// Authoritative is the greatest, Checking_disabled the smallest: -1, 0 or 1.
int compare(flag a, flag b);
void pp(base::pretty::out& o, flag f);        // "authoritative", ..., "checking disabled"
void pp_short(base::pretty::out& o, flag f);  // "AA", "TC", "RD", "RA", "AD", "CD"

struct flag_order {
  bool operator()(flag a, flag b) const { return compare(a, b) < 0; }
};
// The flag set, ascending (Checking_disabled first, Authoritative last).
using flags = base::flat_set<flag, flag_order, all_flags.size()>;

// A copy of s with f added.
flags add(flags s, flag f);
// The ascending element sequences compared element by element; a proper
// prefix is the smaller.
int compare(const flags& a, const flags& b);
// The long names in ascending order separated by ", "; nothing when empty.
void pp_flags(base::pretty::out& o, const flags& s);

namespace header {

inline constexpr int length = 12;

struct t {
  std::uint16_t id = 0;
  packet::flags flags;
  friend bool operator==(const t&, const t&) = default;
};

// A header with the values that follow from a message's data.
struct decoded {
  header::t header;
  bool query;  // QR clear
  opcode::t opcode;
  rcode::t rcode;  // the header's four bits
  friend bool operator==(const decoded&, const decoded&) = default;
};

// The first 12 bytes of a message: Partial when there are fewer;
// Not_implemented at 2 for an opcode number without an opcode, at 3 for an
// rcode number without an rcode (the opcode is checked first).
[[nodiscard]] result<decoded> decode(std::string_view bytes);
// Writes bytes 0 to 3 of buf (at least 4 bytes); the rest is left alone.
// The rcode's bits above the lowest four are dropped: they travel in OPT.
void encode(std::string& buf, const decoded& h);
// The same into bytes 0 to 3 of the writer's buffer, already written.
void encode(wire::writer& w, const decoded& h);

// The flags among the word's bits; other bits are not looked at.
flags decode_flags(int word);
// The sum of the flags' bit values.
int encode_flags(const flags& s);

// By id, then by flag set.
int compare(const t& a, const t& b);
int compare_id(const t& a, const t& b);

// "{:04X} (query|response) operation {} rcode {} flags: {}", the flags by
// pp_flags.
void pp(base::pretty::out& o, const decoded& h);

}  // namespace header
}  // namespace dns::packet
