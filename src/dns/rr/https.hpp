// HTTPS record data (RFC 9460): the SVCB data, codec and zone text under a
// type of its own, so that the two record types stay apart; it prints as
// "HTTPS ...".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/pretty.hpp"
#include "dns/err.hpp"
#include "dns/wire/name.hpp"
#include "dns/rr/svcb.hpp"

namespace dns::https {

using svc_param = svcb::svc_param;
using svcb::Alpn;
using svcb::Ipv4_hint;
using svcb::Ipv6_hint;
using svcb::Key;
using svcb::Mandatory;
using svcb::No_default_alpn;
using svcb::Port;

// The fields of svcb::t; an HTTPS value is accepted wherever SVCB data is.
struct t : svcb::t {};

inline int priority(const svc_param& p) { return svcb::priority(p); }
inline std::pair<std::vector<std::vector<std::uint16_t>>, std::vector<svc_param>> separate_mandatory(
    const std::vector<svc_param>& ps) {
  return svcb::separate_mandatory(ps);
}
inline std::string key_name(std::uint16_t key) { return svcb::key_name(key); }

// Type 65 over the SVCB code.
struct desc : svcb::shared_desc<t, 65> {
  static constexpr std::string_view mnemonic = "HTTPS";
};
static_assert(rr::description<desc>);

// As svcb::decode.
[[nodiscard]] result<std::pair<t, int>> decode(name::offset_map& m, std::string_view bytes, int off, int len);
// As svcb::encode.
inline int encode(const t& v, name::name_offset_map& m, std::string& buf, int off) {
  return rr::encode_with<desc>(v, m, buf, off);
}

inline int compare(const t& a, const t& b) { return svcb::compare(a, b); }
inline bool operator==(const t& a, const t& b) { return compare(a, b) == 0; }

// "HTTPS svc_priority 1 target_name  svc_params ( alpn=h3)"
void pp(base::pretty::out& o, const t& v);

// target_name lower-cased.
inline t canonical(const t& v) { return desc::canonical(v); }

}  // namespace dns::https
