// CAA record data (type 257, RFC 8659).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/pretty.hpp"
#include "dns/err.hpp"
#include "dns/rr/type.hpp"
#include "dns/wire/name.hpp"

namespace dns::caa {

struct t {
  bool critical;
  std::string tag;                 // 1 to 15 bytes when decoded
  std::vector<std::string> value;  // the value field split at every ';'
};

// critical is the issuer-critical bit 0x80 of the flags byte; the reserved
// bits are ignored.  Not_implemented (off + 1, "caa tag 0x{:x}") unless the tag
// length is 1 to 15; a tag running past the record throws
// base::bytes::out_of_range.
[[nodiscard]] result<std::pair<t, int>> decode_exn(name::offset_map& m, std::string_view bytes, int off, int len);
// Flags 0x80 or 0, the tag length, the tag, the value parts joined with ';'.
// The tag is written as given: the caller keeps it to 1 to 15 bytes.
int encode(const t& v, name::name_offset_map& m, std::string& buf, int off);
// critical (false first), tag byte-wise, then the value parts in turn (a list
// that is a prefix of the other first).
int compare(const t& a, const t& b);
inline bool operator==(const t& a, const t& b) { return compare(a, b) == 0; }
// "CAA critical {} tag {} value {}", the value parts separated by "; ".
void pp(base::pretty::out& o, const t& v);

// Zone text: "flags<TAB>tag<TAB>\"value\"", flags 128 or 0, the value parts
// joined with ';' between double quotes, unescaped.
struct desc {
  using value = t;
  static constexpr int number = 257;
  static constexpr std::string_view mnemonic = "CAA";
  static constexpr bool compress_names = false;
  static constexpr bool lower_names = false;
  static result<t> read(wire::reader& r);
  static void write(wire::writer& w, const t& v);
  static int compare(const t& a, const t& b) { return caa::compare(a, b); }
  static void text(base::pretty::out& o, const t& v, const rr::text_ctx& c);
  static t canonical(const t& v) { return v; }
};
static_assert(rr::description<desc>);

}  // namespace dns::caa
