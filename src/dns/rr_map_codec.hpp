// Internal to the record map: the record type of each key and its codec row.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/bytes.hpp"
#include "dns/rr_map.hpp"

namespace dns::rr_map::detail {

// The record type of a key's records.
template <typename V>
struct elem_of {
  using type = V;  // the SOA alone
};
template <typename S>
struct elem_of<ttl_set<S>> {
  using type = typename S::value_type;
};
template <typename R>
struct elem_of<ttl_rr<R>> {
  using type = R;
};
template <kind K>
using elem_t = typename elem_of<value_t<K>>::type;

// The record-data codec of each key: decode(m, bytes, off, len) may throw
// base::bytes::out_of_range; encode(record, m, buf, off) returns the end.
template <kind K>
struct codec;

#define DNS_CODEC(K, MOD, DEC)                                                                     \
  template <>                                                                                   \
  struct codec<kind::K> {                                                                       \
    static result<std::pair<elem_t<kind::K>, int>> decode(name::offset_map& m, std::string_view b, \
                                                          int off, int len) {                   \
      return MOD::DEC(m, b, off, len);                                                          \
    }                                                                                           \
    static int encode(const elem_t<kind::K>& v, name::name_offset_map& m, std::string& buf, int off) { \
      return MOD::encode(v, m, buf, off);                                                       \
    }                                                                                           \
  };
DNS_CODEC(Soa, soa, decode_exn)
DNS_CODEC(Ns, ns, decode)
DNS_CODEC(Mx, mx, decode_exn)
DNS_CODEC(Cname, cname, decode)
DNS_CODEC(A, a, decode_exn)
DNS_CODEC(Aaaa, aaaa, decode_exn)
DNS_CODEC(Ptr, ptr, decode)
DNS_CODEC(Srv, srv, decode_exn)
DNS_CODEC(Svcb, svcb, decode)
DNS_CODEC(Https, https, decode)
DNS_CODEC(Dnskey, dnskey, decode_exn)
DNS_CODEC(Caa, caa, decode_exn)
DNS_CODEC(Tlsa, tlsa, decode_exn)
DNS_CODEC(Sshfp, sshfp, decode_exn)
DNS_CODEC(Txt, txt, decode_exn)
DNS_CODEC(Ds, ds, decode_exn)
DNS_CODEC(Rrsig, rrsig, decode_exn)
DNS_CODEC(Nsec, nsec, decode_exn)
DNS_CODEC(Nsec3, nsec3, decode_exn)
DNS_CODEC(Loc, loc, decode_exn)
DNS_CODEC(Null, null, decode)
#undef DNS_CODEC

// Unknown types: the record data verbatim.
template <>
struct codec<kind::Unknown> {
  static result<std::pair<std::string, int>> decode(name::offset_map&, std::string_view b, int off, int len) {
    return std::pair{std::string(base::bytes::sub(b, off, len)), off + len};
  }
  static int encode(const std::string& v, name::name_offset_map&, std::string& buf, int off) {
    return base::bytes::blit(buf, off, v);
  }
};

// Calls f on every record of a value, in ascending set order.
template <kind K, typename F>
void each_rr(const value_t<K>& v, F&& f) {
  if constexpr (K == kind::Soa)
    f(v);
  else if constexpr (is_single<K>)
    f(v.rr);
  else
    for (const auto& r : v.rrs) f(r);
}


}  // namespace dns::rr_map::detail
