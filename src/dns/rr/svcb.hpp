// SVCB record data (RFC 9460): a priority, a target host name and a list of
// service parameters.  HTTPS records (dns/rr/https.hpp) have the same data
// and reuse everything here; only the word their printer begins with differs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/ip.hpp"
#include "base/pretty.hpp"
#include "dns/err.hpp"
#include "dns/rr/type.hpp"
#include "dns/wire/name.hpp"

namespace dns::svcb {

// Service parameters, one alternative per key with a form of its own.
struct Mandatory {  // key 0
  std::vector<std::uint16_t> keys;
};
struct Alpn {  // key 1; each identifier at most 255 bytes
  std::vector<std::string> ids;
};
struct No_default_alpn {};  // key 2
struct Port {               // key 3
  std::uint16_t port = 0;
};
struct Ipv4_hint {  // key 4
  std::vector<base::ip::v4> addrs;
};
struct Ipv6_hint {  // key 6
  std::vector<base::ip::v6> addrs;
};
// Any other key (5 "ech" included) with its raw value.  A value built with
// one of the keys above is written with that key.
struct Key {
  std::uint16_t key = 0;
  std::string value;
};
using svc_param = std::variant<Mandatory, Alpn, No_default_alpn, Port, Ipv4_hint, Ipv6_hint, Key>;

struct t {
  std::uint16_t svc_priority = 0;
  name::t target_name;  // a host name (the root passes)
  std::vector<svc_param> svc_params;
};

// The key number of a parameter: 0, 1, 2, 3, 4, 6, or the number in Key.
int priority(const svc_param& p);

// The key lists of all Mandatory parameters, the one met last first; and all
// other parameters stably sorted by key number after reversing them, so that
// parameters with equal numbers come out in the reverse of their order.
std::pair<std::vector<std::vector<std::uint16_t>>, std::vector<svc_param>> separate_mandatory(
    const std::vector<svc_param>& ps);

// A key's name in a mandatory list: "alpn", "no-default-alpn", "port",
// "ipv4hint", "ech", "ipv6hint" for 1 to 6, "key{}" for any other (key0).
std::string key_name(std::uint16_t key);

// Reads the priority, the target (checked as a host name, Malformed at the
// offset after it with "invalid hostname {}: {}") and the parameters up to
// off + len.  Never throws: data that runs past the record, or a parameter
// list whose lengths do not divide into whole elements, is Partial; a key
// not above the one before it is Malformed "svc param keys not in strictly
// increasing order" at the key; a port value that is not 2 bytes is
// Malformed "bad port length {}", a no-default-alpn value that is not empty
// Malformed "bad no-default-alpn length {}", both at the value's length
// field.  Key 5 ("ech") and every key above 6 become Key.  The offset
// returned is off + len.
[[nodiscard]] result<std::pair<t, int>> decode(name::offset_map& m, std::string_view bytes, int off, int len);

// The priority, the target uncompressed (its suffixes still become targets),
// the key list of the last Mandatory parameter, then the other parameters in
// the order of separate_mandatory.  An identifier longer than 255 bytes is
// written as its first 255 behind a matching length; a value longer than
// 65535 bytes has no wire form and is base::bytes::out_of_range, like a full
// buffer.
int encode(const t& v, name::name_offset_map& m, std::string& buf, int off);

// svc_priority, target_name in the domain-name order, then the parameter
// lists position by position (then by length).  Parameters are equal when
// they have the same alternative and equal payloads; the lists of Mandatory,
// Alpn, Ipv4_hint and Ipv6_hint are equal when they hold the same elements
// the same number of times, in any order.
int compare(const t& a, const t& b);
inline bool operator==(const t& a, const t& b) { return compare(a, b) == 0; }

// "SVCB svc_priority 1 target_name  svc_params ( alpn=h2,h3  port=443)":
// each parameter's text begins with a space, one more space between them;
// identifiers and raw values unescaped.
void pp(base::pretty::out& o, const t& v);
// The same text with `word` in place of "SVCB".
void pp_as(base::pretty::out& o, std::string_view word, const t& v);

// target_name lower-cased.
t canonical(const t& v);

// The record data as decode reads it and encode writes it, and its zone-file
// columns: "priority<TAB>target<TAB>params", the parameters separated by one
// space as "alpn=h2,h3", "port=443", "mandatory=alpn,port" (key0 left out),
// "no-default-alpn", "key{}=value", identifiers and values unescaped.
[[nodiscard]] result<t> read_rdata(wire::reader& r);
void write_rdata(wire::writer& w, const t& v);
void rdata_text(base::pretty::out& o, const t& v, const rr::text_ctx& c);

// What SVCB and HTTPS share: the data, its codec and text.  The target is
// never compressed, and keeps its letters in the canonical form: types
// defined after RFC 3597 get no lower-casing (RFC 3597 section 7, RFC 9460),
// so a signature over an upper-case target validates at a resolver.
template <typename V, int Number>
struct shared_desc {
  using value = V;
  static constexpr int number = Number;
  static constexpr bool compress_names = false;
  static constexpr bool lower_names = false;
  static result<V> read(wire::reader& r) {
    if constexpr (std::is_same_v<V, t>) {
      return read_rdata(r);
    } else {
      auto v = read_rdata(r);
      if (!v) return std::unexpected(std::move(v.error()));
      return V{std::move(*v)};
    }
  }
  static void write(wire::writer& w, const V& v) { write_rdata(w, v); }
  static int compare(const V& a, const V& b) { return svcb::compare(a, b); }
  static void text(base::pretty::out& o, const V& v, const rr::text_ctx& c) { rdata_text(o, v, c); }
  static V canonical(const V& v) {
    if constexpr (std::is_same_v<V, t>)
      return svcb::canonical(v);
    else
      return V{svcb::canonical(v)};
  }
};

struct desc : shared_desc<t, 64> {
  static constexpr std::string_view mnemonic = "SVCB";
};
static_assert(rr::description<desc>);

}  // namespace dns::svcb
