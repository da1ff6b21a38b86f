// TXT record data (type 16, RFC 1035 section 3.3.14).
//
// The value is the concatenation of all character-strings of the record; where
// one string ended and the next began is not kept.  The bytes are kept as
// they are.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/pretty.hpp"
#include "dns/err.hpp"
#include "dns/rr/type.hpp"
#include "dns/wire/name.hpp"

namespace dns::txt {

using t = std::string;

// Reads character-strings until exactly len bytes are used; one that runs past
// the record throws base::bytes::out_of_range.
[[nodiscard]] result<std::pair<t, int>> decode_exn(name::offset_map& m, std::string_view bytes, int off, int len);
// Pieces of 255 bytes from the start and a last piece of 1 to 255; the empty
// text writes nothing.
int encode(const t& v, name::name_offset_map& m, std::string& buf, int off);
// Byte-wise, unsigned, a proper prefix first.
int compare(const t& a, const t& b);
// "TXT {}", the text unchanged.
void pp(base::pretty::out& o, const t& v);

// Zone text: the bytes between double quotes, unescaped.
struct desc {
  using value = t;
  static constexpr int number = 16;
  static constexpr std::string_view mnemonic = "TXT";
  static constexpr bool compress_names = false;
  static constexpr bool lower_names = false;
  static result<t> read(wire::reader& r);
  static void write(wire::writer& w, const t& v);
  static int compare(const t& a, const t& b) { return txt::compare(a, b); }
  static void text(base::pretty::out& o, const t& v, const rr::text_ctx& c);
  static t canonical(const t& v) { return v; }
};
static_assert(rr::description<desc>);

}  // namespace dns::txt
