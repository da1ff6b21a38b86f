// The record map: every record set of one owner name, keyed by record type.
//
// One table (DNS_RR_MAP_KEYS) names each record type key in key order with
// its type number, its text, the shape of its value and its record type; the
// key enumeration, the refused numbers of I, of_int, of_string, ppk and the
// codec dispatch all derive from it.  Adding a record type is one module pair
// under rr/ and one row here (plus its codec and zone-file rows in
// rr_map.cpp, which fail to compile until they exist).
//
// Values: a TTL with an ordered set of records for set-valued keys, a TTL
// with one record for Cname, Ptr, Nsec and Nsec3, and the SOA alone for Soa.
// A binding (b) is a std::variant over the typed bindings, so visitors over
// it must handle every key.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/domain_name.hpp"
#include "base/flat_set.hpp"
#include "base/ip.hpp"
#include "base/pretty.hpp"
#include "dns/class.hpp"
#include "dns/err.hpp"
#include "dns/wire/name.hpp"
#include "dns/wire/writer.hpp"
#include "dns/rr/a.hpp"
#include "dns/rr/aaaa.hpp"
#include "dns/rr/caa.hpp"
#include "dns/rr/cname.hpp"
#include "dns/rr/dnskey.hpp"
#include "dns/rr/ds.hpp"
#include "dns/rr/https.hpp"
#include "dns/rr/loc.hpp"
#include "dns/rr/mx.hpp"
#include "dns/rr/ns.hpp"
#include "dns/rr/nsec.hpp"
#include "dns/rr/nsec3.hpp"
#include "dns/rr/null.hpp"
#include "dns/rr/ptr.hpp"
#include "dns/rr/rrsig.hpp"
#include "dns/rr/soa.hpp"
#include "dns/rr/srv.hpp"
#include "dns/rr/sshfp.hpp"
#include "dns/rr/svcb.hpp"
#include "dns/rr/tlsa.hpp"
#include "dns/rr/txt.hpp"

namespace dns {

// The largest record-data length the record decoder accepts.
inline constexpr int max_rdata_length = 64641;

namespace rr_map {

namespace detail {
// Orders records by their type's compare (found by argument-dependent lookup).
struct by_compare {
  template <typename T>
  bool operator()(const T& a, const T& b) const {
    return compare(a, b) < 0;
  }
};
}  // namespace detail

using Ns_set = base::flat_set<base::domain_name::t, detail::by_compare>;
using Ipv4_set = base::flat_set<base::ip::v4>;
using Ipv6_set = base::flat_set<base::ip::v6>;
using Mx_set = base::flat_set<mx::t, detail::by_compare>;
using Txt_set = base::flat_set<std::string>;  // byte-wise, a proper prefix first
using Srv_set = base::flat_set<srv::t, detail::by_compare>;
using Svcb_set = base::flat_set<svcb::t, detail::by_compare>;
using Https_set = base::flat_set<https::t, detail::by_compare>;
using Dnskey_set = base::flat_set<dnskey::t, detail::by_compare>;
using Caa_set = base::flat_set<caa::t, detail::by_compare>;
using Tlsa_set = base::flat_set<tlsa::t, detail::by_compare>;
using Sshfp_set = base::flat_set<sshfp::t, detail::by_compare>;
using Ds_set = base::flat_set<ds::t, detail::by_compare>;
using Rrsig_set = base::flat_set<rrsig::t, detail::by_compare>;
using Loc_set = base::flat_set<loc::t, detail::by_compare>;
using Null_set = base::flat_set<null::t, detail::by_compare>;

// A TTL with a set of records, and a TTL with one record.
template <typename S>
struct ttl_set {
  std::int32_t ttl;
  S rrs;
  friend bool operator==(const ttl_set&, const ttl_set&) = default;
};
template <typename R>
struct ttl_rr {
  std::int32_t ttl;
  R rr;
};

// X(key, description, value type).  The description (dns::rr::description)
// gives the type number, the mnemonic and everything else of the type.
#define DNS_RR_MAP_KEYS(X)                                \
  X(Soa, soa::desc, soa::t)                               \
  X(Ns, ns::desc, ttl_set<Ns_set>)                        \
  X(Mx, mx::desc, ttl_set<Mx_set>)                        \
  X(Cname, cname::desc, ttl_rr<base::domain_name::t>)     \
  X(A, a::desc, ttl_set<Ipv4_set>)                        \
  X(Aaaa, aaaa::desc, ttl_set<Ipv6_set>)                  \
  X(Ptr, ptr::desc, ttl_rr<base::domain_name::t>)         \
  X(Srv, srv::desc, ttl_set<Srv_set>)                     \
  X(Svcb, svcb::desc, ttl_set<Svcb_set>)                  \
  X(Https, https::desc, ttl_set<Https_set>)               \
  X(Dnskey, dnskey::desc, ttl_set<Dnskey_set>)            \
  X(Caa, caa::desc, ttl_set<Caa_set>)                     \
  X(Tlsa, tlsa::desc, ttl_set<Tlsa_set>)                  \
  X(Sshfp, sshfp::desc, ttl_set<Sshfp_set>)               \
  X(Txt, txt::desc, ttl_set<Txt_set>)                     \
  X(Ds, ds::desc, ttl_set<Ds_set>)                        \
  X(Rrsig, rrsig::desc, ttl_set<Rrsig_set>)               \
  X(Nsec, nsec::desc, ttl_rr<nsec::t>)                    \
  X(Nsec3, nsec3::desc, ttl_rr<nsec3::t>)                 \
  X(Loc, loc::desc, ttl_set<Loc_set>)                     \
  X(Null, null::desc, ttl_set<Null_set>)

// Record type keys in key order; Unknown keys sort after all others.
enum class kind : std::uint8_t {
#define DNS_X(K, D, V) K,
  DNS_RR_MAP_KEYS(DNS_X)
#undef DNS_X
  Unknown
};

inline constexpr std::size_t kind_count = static_cast<std::size_t>(kind::Unknown) + 1;

// A type number without a key of its own (0 to 65535, not a meta type).
namespace I {
class t {
 public:
  constexpr int to_int() const { return n_; }
  friend constexpr auto operator<=>(const t&, const t&) = default;

 private:
  friend result<t> of_int(int n, int off);
  std::uint16_t n_ = 0;
};
// "reserved and supported RTYPE not Unknown" / "RTYPE exceeds 16 bit".
[[nodiscard]] result<t> of_int(int n, int off = 0);
inline int to_int(t n) { return n.to_int(); }
inline int compare(t a, t b) { return a < b ? -1 : (b < a ? 1 : 0); }
}  // namespace I

// The value type of each key.
template <kind K>
struct traits;
#define DNS_X(K, D, V)                                     \
  template <>                                              \
  struct traits<kind::K> {                                 \
    using value = V;                                       \
    static constexpr int number = D::number;               \
    static constexpr std::string_view name = D::mnemonic;  \
  };
DNS_RR_MAP_KEYS(DNS_X)
#undef DNS_X
template <>
struct traits<kind::Unknown> {
  using value = ttl_set<Txt_set>;  // raw record data
};

template <kind K>
using value_t = typename traits<K>::value;

template <kind K>
inline constexpr bool is_single = K == kind::Cname || K == kind::Ptr || K == kind::Nsec || K == kind::Nsec3;
template <kind K>
inline constexpr bool is_set = K != kind::Soa && !is_single<K>;

// Typed keys: key<K> fixes the value type.  Unknown keys carry their number.
template <kind K>
struct key {
  static constexpr kind kd = K;
};
template <>
struct key<kind::Unknown> {
  static constexpr kind kd = kind::Unknown;
  I::t num;
};

#define DNS_X(K, D, V) inline constexpr key<kind::K> K{};
DNS_RR_MAP_KEYS(DNS_X)
#undef DNS_X
inline key<kind::Unknown> Unknown(I::t n) { return {n}; }

// A key without its value type.
struct k {
  kind kd = kind::Soa;
  I::t num{};  // Unknown only

  constexpr k() = default;
  template <kind K>
  constexpr k(key<K> x) : kd(K) {  // NOLINT: implicit by design
    if constexpr (K == kind::Unknown) num = x.num;
  }
  friend constexpr auto operator<=>(const k&, const k&) = default;
};

int to_int(const k& x);  // the type number
// Keys by number (refusing the meta types); "RTYPE exceeds 16 bit" outside 0..65535.
[[nodiscard]] result<k> of_int(int n, int off = 0);
// Keys by name ("A", "TYPE99", "TYPE0x1f", ...).
[[nodiscard]] std::expected<k, Msg> of_string(std::string_view s);
void ppk(base::pretty::out& o, const k& x);  // "A", "NS", ..., "TYPE{}"
int compare(const k& x, const k& y);
int comparek(const k& x, const k& y);

// A record's type as met on the wire, meta types included.
struct Any {
  friend bool operator==(const Any&, const Any&) = default;
};
struct Tsig {
  friend bool operator==(const Tsig&, const Tsig&) = default;
};
struct Edns {
  friend bool operator==(const Edns&, const Edns&) = default;
};
struct Ixfr {
  friend bool operator==(const Ixfr&, const Ixfr&) = default;
};
struct Axfr {
  friend bool operator==(const Axfr&, const Axfr&) = default;
};
struct K {
  k key;
  friend bool operator==(const K&, const K&) = default;
};
using rr = std::variant<Any, Tsig, Edns, Ixfr, Axfr, K>;
void pp_rr(base::pretty::out& o, const rr& x);  // "ANY", "TSIG", "EDNS", "IXFR", "AXFR" or ppk
int rr_to_int(const rr& x);

// A key together with a value of its type.
template <kind K>
struct binding {
  static constexpr kind kd = K;
  value_t<K> value;
};
template <>
struct binding<kind::Unknown> {
  static constexpr kind kd = kind::Unknown;
  I::t num;
  value_t<kind::Unknown> value;
};

namespace detail {
template <std::size_t... Is>
auto binding_variant(std::index_sequence<Is...>) -> std::variant<binding<static_cast<kind>(Is)>...>;
}
using b = decltype(detail::binding_variant(std::make_index_sequence<kind_count>{}));
static_assert(std::variant_size_v<b> == kind_count);

template <kind K>
b make_b(const key<K>& x, value_t<K> v) {
  if constexpr (K == kind::Unknown)
    return binding<kind::Unknown>{x.num, std::move(v)};
  else
    return binding<K>{std::move(v)};
}
k key_of(const b& x);

// Calls f(key<K>, value) with the binding's typed key and value.
template <typename F>
decltype(auto) visit_b(const b& x, F&& f) {
  return std::visit(
      [&](const auto& bd) -> decltype(auto) {
        constexpr kind K = std::decay_t<decltype(bd)>::kd;
        if constexpr (K == kind::Unknown)
          return f(key<kind::Unknown>{bd.num}, bd.value);
        else
          return f(key<K>{}, bd.value);
      },
      x);
}

// Equality of two values of one key, ignoring TTLs.
bool equal_rr(const b& x, const b& y);  // false when the keys differ
bool equalb(const b& x, const b& y);

// The typed map.  Bindings are held in key order, one per key.
class t {
 public:
  t() = default;
  // The map of one binding.
  explicit t(b x) { bs_.push_back(std::move(x)); }
  // Usually one binding, held inline.
  using bindings_t = base::small_vec<b, 1>;
  const bindings_t& bindings() const { return bs_; }

 private:
  friend t add(t m, b x);
  friend void merge_in(t& m, b&& x);
  friend t remove(t m, const k& x);
  friend std::optional<b> extract(t& m, const k& x);
  friend const b* find_b(const t& m, const k& x);
  friend t of_bindings(std::vector<b> bs);
  bindings_t bs_;
};

inline t empty() { return {}; }
inline bool is_empty(const t& m) { return m.bindings().empty(); }
inline std::size_t cardinal(const t& m) { return m.bindings().size(); }
const b* find_b(const t& m, const k& x);
inline bool mem(const t& m, const k& x) { return find_b(m, x) != nullptr; }
// Replaces the binding of the same key.  Takes the map by value: pass an
// rvalue to add without copying.
t add(t m, b x);
t remove(t m, const k& x);
// Removes the binding of x from m and returns it (for merging in place).
std::optional<b> extract(t& m, const k& x);
// Bindings with distinct keys, in any order.
t of_bindings(std::vector<b> bs);
inline t singleton(b x) { return add(t{}, std::move(x)); }
// None when the key is already bound.
std::optional<t> add_unless_bound(t m, b x);

template <kind K>
const value_t<K>* find(const t& m, const key<K>& x) {
  const b* p = find_b(m, k(x));
  return p ? &std::get<binding<K>>(*p).value : nullptr;
}
// The value; std::out_of_range when the key is absent.
template <kind K>
const value_t<K>& get(const t& m, const key<K>& x) {
  if (auto p = find(m, x)) return *p;
  throw std::out_of_range("rr_map::get: key not bound");
}
template <kind K>
t add(t m, const key<K>& x, value_t<K> v) {
  return add(std::move(m), make_b(x, std::move(v)));
}
template <kind K>
t singleton(const key<K>& x, value_t<K> v) {
  return add(t{}, x, std::move(v));
}
// f: optional current value -> optional new value; none removes the key.
template <kind K, typename F>
t update(t m, const key<K>& x, F&& f) {
  std::optional<value_t<K>> cur;
  if (auto p = find(m, x)) cur = *p;
  std::optional<value_t<K>> nv = f(std::move(cur));
  if (!nv) return remove(std::move(m), k(x));
  return add(std::move(m), x, std::move(*nv));
}

inline const b* min_binding(const t& m) { return m.bindings().empty() ? nullptr : &m.bindings().front(); }
inline const b* max_binding(const t& m) { return m.bindings().empty() ? nullptr : &m.bindings().back(); }
inline const b* any_binding(const t& m) { return min_binding(m); }

template <typename F>
void iter(const t& m, F&& f) {
  for (const auto& x : m.bindings()) f(x);
}
template <typename A, typename F>
A fold(const t& m, A acc, F&& f) {
  for (const auto& x : m.bindings()) acc = f(x, std::move(acc));
  return acc;
}
template <typename P>
bool for_all(const t& m, P&& p) {
  for (const auto& x : m.bindings())
    if (!p(x)) return false;
  return true;
}
template <typename P>
bool exists(const t& m, P&& p) {
  for (const auto& x : m.bindings())
    if (p(x)) return true;
  return false;
}
template <typename P>
t filter(const t& m, P&& p) {
  std::vector<b> r;
  for (const auto& x : m.bindings())
    if (p(x)) r.push_back(x);
  return of_bindings(std::move(r));
}
// f: binding -> binding of the same key.
template <typename F>
t map(const t& m, F&& f) {
  std::vector<b> r;
  for (const auto& x : m.bindings()) r.push_back(f(x));
  return of_bindings(std::move(r));
}
// Same keys, values equal by eq (binding, binding -> bool).
template <typename Eq>
bool equal(const t& a, const t& c, Eq&& eq) {
  if (a.bindings().size() != c.bindings().size()) return false;
  for (std::size_t i = 0; i < a.bindings().size(); ++i)
    if (key_of(a.bindings()[i]) != key_of(c.bindings()[i]) || !eq(a.bindings()[i], c.bindings()[i])) return false;
  return true;
}
// f: (k, const b* from a or null, const b* from c or null) -> optional b of that key.
template <typename F>
t merge(const t& a, const t& c, F&& f) {
  std::vector<b> r;
  const auto& x = a.bindings();
  const auto& y = c.bindings();
  std::size_t i = 0, j = 0;
  while (i < x.size() || j < y.size()) {
    std::optional<b> nb;
    if (j == y.size() || (i < x.size() && key_of(x[i]) < key_of(y[j]))) {
      nb = f(key_of(x[i]), &x[i], nullptr);
      ++i;
    } else if (i == x.size() || key_of(y[j]) < key_of(x[i])) {
      nb = f(key_of(y[j]), nullptr, &y[j]);
      ++j;
    } else {
      nb = f(key_of(x[i]), &x[i], &y[j]);
      ++i;
      ++j;
    }
    if (nb) r.push_back(std::move(*nb));
  }
  return of_bindings(std::move(r));
}
// f: (binding of a, binding of c, same key) -> optional binding.
template <typename F>
t union_(const t& a, const t& c, F&& f) {
  return merge(a, c, [&](const k&, const b* x, const b* y) -> std::optional<b> {
    if (x && y) return f(*x, *y);
    return x ? *x : *y;
  });
}

// Wire codec.  encode_ntc writes owner, type and class; returns the offset after the class.
int encode_ntc(const name::t& owner, const rr& type, int cls, name::name_offset_map& m, std::string& buf,
               int off, bool compress = true);
// Writes every record of the binding through the writer (class, TTL and
// RDLENGTH framed by it); returns the number of records written.  A record
// that does not fit throws out_of_range with the writer mid-record: roll
// back to a mark taken before.  An SOA's TTL is its minimum, written as
// 2147483647 when the minimum has the high bit set (RFC 2181 section 8).
int encode(const name::t& owner, const b& x, wire::writer& w, class_::t cls = class_::t::IN);
// The same for x, one of the bindings of m (or a part of one): each RRSIG
// record takes the TTL with which m's set of the type it covers is written
// (RFC 4034 section 3), the RRSIG set's TTL when m holds no such set, and
// never more than its own original TTL (RFC 4035 section 5.3.3).
int encode(const name::t& owner, const t& m, const b& x, wire::writer& w, class_::t cls = class_::t::IN);
// Writes every record of the binding; returns (offset after the last record, records written).
std::pair<int, int> encode(const name::t& owner, const b& x, name::name_offset_map& m, std::string& buf, int off,
                           class_::t cls = class_::t::IN);
// Reads TTL, RDLENGTH and the record data at off (the TTL field) for key x;
// returns the binding and the offset after the record data.
[[nodiscard]] result<std::pair<b, int>> decode(name::offset_map& m, std::string_view bytes, int off, const k& x);

// Record set operations.
std::int32_t ttl(const b& x);                   // the SOA's minimum for Soa
b with_ttl(b x, std::int32_t ttl);              // an SOA unchanged
b union_rr(b left, b right);                    // same key; right's TTL and single values win
std::optional<b> unionee(b left, b right);      // always union_rr
std::optional<b> combine_opt(b fresh, std::optional<b> existing);
// m's binding of x's key becomes combine_opt(x, it), in place.
void merge_in(t& m, b&& x);
std::optional<b> remove_rr(const b& v, const b& r);  // same key
std::pair<std::optional<t>, std::optional<t>> diff(const t& old_map, const t& new_map);
std::pair<b, std::optional<b>> split(const b& x);  // precondition: a set-valued binding is not empty
Ns_set names(const b& x);
// The smallest TTL of the map's bindings; none for the empty map.
std::optional<std::int32_t> minimum_ttl(const t& m);

// Zone-file text: one line per record, tab-separated; names relative to
// origin; the TTL column left out when it equals default_ttl.
std::string text(const name::t& owner, const b& x, const std::optional<name::t>& origin = std::nullopt,
                 std::optional<std::int32_t> default_ttl = std::nullopt);
inline std::string text_b(const name::t& owner, const b& x, const std::optional<name::t>& origin = std::nullopt,
                          std::optional<std::int32_t> default_ttl = std::nullopt) {
  return text(owner, x, origin, default_ttl);
}
void pp_b(base::pretty::out& o, const b& x);  // text with the root as owner

// DNSSEC canonical forms (RFC 4034 section 6) and the signing input.
// Each record of the binding as (offset of its RDATA, record bytes): owner
// uncompressed, type, class, the given TTL, RDLENGTH and the RDATA written
// without compression; in descending set order.
std::vector<std::pair<int, std::string>> encode_dnssec(std::int32_t ttl, const name::t& owner, const b& x,
                                                       class_::t cls = class_::t::IN);
// The names that DNSSEC lower-cases, lower-cased; other values unchanged.
b canonical(const b& x);
// The canonical order of two records' RDATA: -1, 0 or 1.
int canonical_order(std::string_view rr1, int rdata_off1, std::string_view rr2, int rdata_off2);
// The owner name signed for and the octets an RRSIG signature covers (RFC
// 4034 section 3.1.8.1) for the record set x at owner.
[[nodiscard]] std::expected<std::pair<name::t, std::string>, Msg> prep_for_sig(const name::t& owner,
                                                                              const rrsig::t& sig, const b& x);
// The name lower-cased in uncompressed wire form, final zero byte included.
std::string canonical_encoded_name(const name::t& n);

}  // namespace rr_map
}  // namespace dns
