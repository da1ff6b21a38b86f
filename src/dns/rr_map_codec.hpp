// Internal to the record map: the record type of each key and the
// description that codes, orders, prints and canonicalises it.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "dns/rr/type.hpp"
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

// Types without a key of their own: the record data verbatim.
struct unknown_desc {
  using value = std::string;
  static constexpr int number = -1;
  static constexpr std::string_view mnemonic = "TYPE";
  static constexpr bool compress_names = false;
  static constexpr bool lower_names = false;
  static result<std::string> read(wire::reader& r) { return std::string(r.rest()); }
  static void write(wire::writer& w, const std::string& v) { w.bytes(v); }
  static int compare(const std::string& a, const std::string& b) {
    int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  // RFC 3597's generic form.
  static void text(base::pretty::out& o, const std::string& v, const dns::rr::text_ctx&) {
    base::pretty::print(o, "\\# {} {}", v.size(), dns::rr::hex(v));
  }
  static std::string canonical(const std::string& v) { return v; }
};

template <kind K>
struct desc_of;
#define DNS_X(K, D, V)             \
  template <>                      \
  struct desc_of<kind::K> {        \
    using type = D;                \
  };
DNS_RR_MAP_KEYS(DNS_X)
#undef DNS_X
template <>
struct desc_of<kind::Unknown> {
  using type = unknown_desc;
};
template <kind K>
using desc_t = typename desc_of<K>::type;

// Every row names a complete description whose records are the key's.
#define DNS_X(K, D, V)                                                                  \
  static_assert(dns::rr::description<D>, #D " lacks a piece of a record type description"); \
  static_assert(std::is_same_v<elem_t<kind::K>, D::value>, #D " does not describe the records of " #K);
DNS_RR_MAP_KEYS(DNS_X)
#undef DNS_X
static_assert(dns::rr::description<unknown_desc>);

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

// The zone-file name of a type number.
std::string type_name(int n);

}  // namespace dns::rr_map::detail
