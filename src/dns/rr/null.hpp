// NULL record data (type 10, RFC 1035 section 3.3.10): opaque bytes.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/pretty.hpp"
#include "dns/err.hpp"
#include "dns/rr/type.hpp"
#include "dns/wire/name.hpp"

namespace dns::null {

struct t {
  std::string data;  // the whole record data
};

// The len bytes at off; Partial when they run past the bytes.  Never throws.
[[nodiscard]] result<std::pair<t, int>> decode(name::offset_map& m, std::string_view bytes, int off, int len);
// Writes at most the first 65535 bytes (the largest record data); the rest is dropped.
int encode(const t& v, name::name_offset_map& m, std::string& buf, int off);
// Byte-wise, unsigned, a proper prefix first.
int compare(const t& a, const t& b);
inline bool operator==(const t& a, const t& b) { return compare(a, b) == 0; }
// "NULL " and a hex dump of the data.
void pp(base::pretty::out& o, const t& v);

// Zone text: the data in plain hex.
struct desc {
  using value = t;
  static constexpr int number = 10;
  static constexpr std::string_view mnemonic = "NULL";
  static constexpr bool compress_names = false;
  static constexpr bool lower_names = false;
  static result<t> read(wire::reader& r) { return t{std::string(r.rest())}; }
  static void write(wire::writer& w, const t& v);
  static int compare(const t& a, const t& b) { return null::compare(a, b); }
  static void text(base::pretty::out& o, const t& v, const rr::text_ctx& c);
  static t canonical(const t& v) { return v; }
};
static_assert(rr::description<desc>);

}  // namespace dns::null
