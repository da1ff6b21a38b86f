// A record data (RFC 1035 section 3.4.1): an IPv4 address.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/ip.hpp"
#include "base/pretty.hpp"
#include "dns/err.hpp"
#include "dns/rr/type.hpp"
#include "dns/wire/name.hpp"

namespace dns::a {

// Equality and order are the address's own (numeric).
using t = base::ip::v4;

struct desc {
  using value = t;
  static constexpr int number = 1;
  static constexpr std::string_view mnemonic = "A";
  static constexpr bool compress_names = false;
  static constexpr bool lower_names = false;
  // The 4 address bytes.
  static result<t> read(wire::reader& r);
  static void write(wire::writer& w, const t& v);
  static int compare(const t& a, const t& b);
  // The dotted-quad address.
  static void text(base::pretty::out& o, const t& v, const rr::text_ctx& ctx);
  // The address itself: no names.
  static t canonical(const t& v);
};
static_assert(rr::description<desc>);

// The 4 address bytes; the map is not used.
[[nodiscard]] result<std::pair<t, int>> decode_exn(name::offset_map& m, std::string_view bytes, int off,
                                                   int len);
int encode(const t& v, name::name_offset_map& m, std::string& buf, int off);

// Ascending as unsigned 32-bit numbers.
int compare(const t& a, const t& b);
// "A 192.0.2.1"
void pp(base::pretty::out& o, const t& v);

}  // namespace dns::a
