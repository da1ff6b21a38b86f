// MX record data (RFC 1035 section 3.3.9): a mail exchange and its preference.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/pretty.hpp"
#include "dns/err.hpp"
#include "dns/rr/type.hpp"
#include "dns/wire/name.hpp"

namespace dns::mx {

struct t {
  std::uint16_t preference = 0;
  name::t mail_exchange;  // a host name
};

struct desc {
  using value = t;
  static constexpr int number = 15;
  static constexpr std::string_view mnemonic = "MX";
  static constexpr bool compress_names = true;
  static constexpr bool lower_names = true;
  // The preference, then the exchange, which must pass the host check.
  static result<t> read(wire::reader& r);
  static void write(wire::writer& w, const t& v);
  static int compare(const t& a, const t& b);
  // The preference and the exchange relative to the origin, tab-separated.
  static void text(base::pretty::out& o, const t& v, const rr::text_ctx& ctx);
  static t canonical(const t& v);
};
static_assert(rr::description<desc>);

// The preference, then the exchange name, which must pass the host check
// (Malformed "invalid hostname {}: {}" at off + 2).
[[nodiscard]] result<std::pair<t, int>> decode_exn(name::offset_map& m, std::string_view bytes, int off,
                                                   int len);
// The preference, then the exchange with the given compression flag.
int encode(const t& v, name::name_offset_map& m, std::string& buf, int off, bool compress = true);

// preference, then mail_exchange in the domain-name order.
int compare(const t& a, const t& b);
inline bool operator==(const t& a, const t& b) { return compare(a, b) == 0; }

// "MX 10 mail.zone.test"
void pp(base::pretty::out& o, const t& v);

// The exchange lower-cased.
t canonical(const t& v);

}  // namespace dns::mx
