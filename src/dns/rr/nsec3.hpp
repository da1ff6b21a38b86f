// NSEC3 record data (RFC 5155 section 3): hashed denial of existence.  The
// hash algorithm is always SHA-1 (1) and is not stored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "base/pretty.hpp"
#include "dns/err.hpp"
#include "dns/rr/bit_map.hpp"
#include "dns/rr/text.hpp"
#include "dns/rr/type.hpp"
#include "dns/wire/name.hpp"
#include "dns/wire/reader.hpp"
#include "dns/wire/writer.hpp"

namespace dns::nsec3 {

// The flags byte taken whole: 1 is opt-out, any other non-zero byte is
// Unknown (so 3 is Unknown 3, not opt-out).  A zero byte is no flag.
struct Opt_out {
  friend bool operator==(const Opt_out&, const Opt_out&) = default;
};
struct Unknown {
  int value;
  friend bool operator==(const Unknown&, const Unknown&) = default;
};
using flags = std::variant<Opt_out, Unknown>;

struct t {
  std::optional<nsec3::flags> flags;
  std::uint16_t iterations = 0;
  std::string salt;               // raw, at most 255 bytes
  std::string next_owner_hashed;  // raw hash bytes, at most 255
  bit_map::t types;
};

// 0: none; 1: Opt_out; any other v: Unknown v, logging the warning
// "NSEC3 record with unknown flag %02X" on the "dns" source each time.
std::optional<flags> flags_of_int(int v);
// None 0, Opt_out 1, Unknown its value.
int flags_to_int(const std::optional<flags>& f);
// None first, then Unknown by value, then Opt_out.
int compare_flags(const std::optional<flags>& a, const std::optional<flags>& b);

// Not_implemented "NSEC3 hash only SHA-1 supported" at off for a hash
// algorithm other than 1 (nothing further is read).
[[nodiscard]] result<std::pair<t, int>> decode_exn(name::offset_map& m, std::string_view bytes, int off,
                                                   int len);
// The map is not used.  Salt and hash longer than 255 bytes have no wire
// form: only their first 255 bytes are written, behind a matching length.
int encode(const t& v, name::name_offset_map& m, std::string& buf, int off);

// flags, iterations, salt, next_owner_hashed (byte-wise), types.
int compare(const t& a, const t& b);
inline bool operator==(const t& a, const t& b) { return compare(a, b) == 0; }

// "NSEC3 opt-out 12 iterations, salt: <dump>, next owner <dump> types 1 46"
void pp(base::pretty::out& o, const t& v);

struct desc {
  using value = t;
  static constexpr int number = 50;
  static constexpr std::string_view mnemonic = "NSEC3";
  static constexpr bool compress_names = false;
  static constexpr bool lower_names = false;  // no names
  static result<t> read(wire::reader& r);
  static void write(wire::writer& w, const t& v);
  static int compare(const t& a, const t& b) { return nsec3::compare(a, b); }
  // "1\t1\t12\tAABBCCDD\t<hash in hex>\tA RRSIG": the algorithm, flags,
  // iterations, salt ("-" when empty), hash and types.
  static void text(base::pretty::out& o, const t& v, const rr::text_ctx& ctx);
  // The data unchanged: it holds no names.
  static t canonical(const t& v) { return v; }
};
static_assert(rr::description<desc>);

}  // namespace dns::nsec3
