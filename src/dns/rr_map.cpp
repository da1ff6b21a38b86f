#include "dns/rr_map.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

#include "base/base64.hpp"
#include "base/bytes.hpp"
#include "base/hex.hpp"
#include "base/int_text.hpp"
#include "dns/core.hpp"
#include "dns/rr_map_codec.hpp"

namespace dns::rr_map {

namespace {

struct row {
  int number;
  std::string_view name;
};

constexpr std::array<row, kind_count - 1> rows{{
#define DNS_X(K, N, S, V) {N, S},
    DNS_RR_MAP_KEYS(DNS_X)
#undef DNS_X
}};

// Meta types: OPT, TSIG, IXFR, AXFR, ANY.
constexpr std::array<int, 5> meta_numbers{41, 250, 251, 252, 255};

const row& row_of(kind kd) { return rows[static_cast<std::size_t>(kd)]; }

// Adds from's records to into's; into's copy of an equal record stays.
template <typename S>
void insert_all(S& into, S&& from) {
  into.merge(std::move(from));
}

}  // namespace

// ---- keys ------------------------------------------------------------------

result<I::t> I::of_int(int n, int off) {
  if (n < 0 || n > 65535) return malformed(off, "RTYPE exceeds 16 bit");
  bool refused = std::any_of(rows.begin(), rows.end(), [&](const row& r) { return r.number == n; }) ||
                 std::find(meta_numbers.begin(), meta_numbers.end(), n) != meta_numbers.end();
  if (refused) return malformed(off, "reserved and supported RTYPE not Unknown");
  t x;
  x.n_ = static_cast<std::uint16_t>(n);
  return x;
}

int to_int(const k& x) { return x.kd == kind::Unknown ? x.num.to_int() : row_of(x.kd).number; }

result<k> of_int(int n, int off) {
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].number == n) {
      k x;
      x.kd = static_cast<kind>(i);
      return x;
    }
  auto u = I::of_int(n, off);
  if (!u) return std::unexpected(u.error());
  return k(Unknown(*u));
}

std::expected<k, Msg> of_string(std::string_view s) {
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].name == s) {
      k x;
      x.kd = static_cast<kind>(i);
      return x;
    }
  if (s.size() > 4 && s.substr(0, 4) == "TYPE") {
    auto n = base::parse_int(s.substr(4));
    if (!n) return std::unexpected(Msg{"Bad RR type " + std::string(s) + ": couldn't decode number"});
    // Out of int range is out of 16 bits as well.
    int v = (*n < -1 || *n > 65536) ? -1 : static_cast<int>(*n);
    auto r = of_int(v);
    if (!r) return std::unexpected(Msg{std::get<Malformed>(r.error()).text});
    return *r;
  }
  return std::unexpected(Msg{"Bad RR type: couldn't decode " + std::string(s)});
}

void ppk(base::pretty::out& o, const k& x) {
  if (x.kd == kind::Unknown)
    base::pretty::print(o, "TYPE{}", x.num.to_int());
  else
    base::pretty::text(o, row_of(x.kd).name);
}

int comparek(const k& x, const k& y) { return x < y ? -1 : (y < x ? 1 : 0); }
int compare(const k& x, const k& y) { return comparek(x, y); }

void pp_rr(base::pretty::out& o, const rr& x) {
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, Any>) base::pretty::text(o, "ANY");
        else if constexpr (std::is_same_v<V, Tsig>) base::pretty::text(o, "TSIG");
        else if constexpr (std::is_same_v<V, Edns>) base::pretty::text(o, "EDNS");
        else if constexpr (std::is_same_v<V, Ixfr>) base::pretty::text(o, "IXFR");
        else if constexpr (std::is_same_v<V, Axfr>) base::pretty::text(o, "AXFR");
        else ppk(o, v.key);
      },
      x);
}

int rr_to_int(const rr& x) {
  return std::visit(
      [](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, Any>) return 255;
        else if constexpr (std::is_same_v<V, Tsig>) return 250;
        else if constexpr (std::is_same_v<V, Edns>) return 41;
        else if constexpr (std::is_same_v<V, Ixfr>) return 251;
        else if constexpr (std::is_same_v<V, Axfr>) return 252;
        else return to_int(v.key);
      },
      x);
}

// ---- bindings and the map ------------------------------------------------------

k key_of(const b& x) {
  return visit_b(x, [](const auto& key, const auto&) { return k(key); });
}

namespace {

template <typename S>
bool same_set(const S& a, const S& c) {
  return a.size() == c.size() && std::equal(a.begin(), a.end(), c.begin(), [](const auto& x, const auto& y) {
           return !typename S::key_compare{}(x, y) && !typename S::key_compare{}(y, x);
         });
}

}  // namespace

bool equal_rr(const b& x, const b& y) {
  if (x.index() != y.index()) return false;
  return std::visit(
      [&](const auto& bx) {
        using B = std::decay_t<decltype(bx)>;
        constexpr kind K = B::kd;
        const auto& by = std::get<B>(y);
        if constexpr (K == kind::Unknown) {
          if (bx.num != by.num) return false;
        }
        if constexpr (K == kind::Soa)
          return soa::compare(bx.value, by.value) == 0;
        else if constexpr (is_single<K>)
          return compare(bx.value.rr, by.value.rr) == 0;
        else
          return same_set(bx.value.rrs, by.value.rrs);
      },
      x);
}

bool equalb(const b& x, const b& y) { return key_of(x) == key_of(y) && equal_rr(x, y); }

namespace {
template <typename V>
auto lower_bound_k(V& bs, const k& x) {
  return std::lower_bound(bs.begin(), bs.end(), x, [](const b& e, const k& key) { return key_of(e) < key; });
}
}  // namespace

const b* find_b(const t& m, const k& x) {
  auto it = lower_bound_k(m.bs_, x);
  return it != m.bs_.end() && key_of(*it) == x ? &*it : nullptr;
}

t add(t m, b x) {
  k key = key_of(x);
  auto it = lower_bound_k(m.bs_, key);
  if (it != m.bs_.end() && key_of(*it) == key)
    *it = std::move(x);
  else
    m.bs_.insert(it, std::move(x));
  return m;
}

std::optional<t> add_unless_bound(t m, b x) {
  if (mem(m, key_of(x))) return std::nullopt;
  return add(std::move(m), std::move(x));
}

t remove(t m, const k& x) {
  auto it = lower_bound_k(m.bs_, x);
  if (it != m.bs_.end() && key_of(*it) == x) m.bs_.erase(it);
  return m;
}

std::optional<b> extract(t& m, const k& x) {
  auto it = lower_bound_k(m.bs_, x);
  if (it == m.bs_.end() || key_of(*it) != x) return std::nullopt;
  b r = std::move(*it);
  m.bs_.erase(it);
  return r;
}

t of_bindings(std::vector<b> bs) {
  std::stable_sort(bs.begin(), bs.end(), [](const b& x, const b& y) { return key_of(x) < key_of(y); });
  t m;
  m.bs_.reserve(bs.size());
  for (auto& x : bs) m.bs_.push_back(std::move(x));
  return m;
}

// ---- record set operations -------------------------------------------------------

std::int32_t ttl(const b& x) {
  return visit_b(x, [](const auto& key, const auto& v) -> std::int32_t {
    constexpr kind K = std::decay_t<decltype(key)>::kd;
    if constexpr (K == kind::Soa)
      return static_cast<std::int32_t>(v.minimum);
    else
      return v.ttl;
  });
}


b with_ttl(b x, std::int32_t new_ttl) {
  std::visit(
      [&](auto& bd) {
        if constexpr (std::decay_t<decltype(bd)>::kd != kind::Soa) bd.value.ttl = new_ttl;
      },
      x);
  return x;
}

b union_rr(b left, b right) {
  if (left.index() != right.index()) return right;
  std::visit(
      [&](auto& r) {
        using B = std::decay_t<decltype(r)>;
        if constexpr (is_set<B::kd>) insert_all(r.value.rrs, std::move(std::get<B>(left).value.rrs));
      },
      right);
  return right;
}

std::optional<b> unionee(b left, b right) { return union_rr(std::move(left), std::move(right)); }

std::optional<b> combine_opt(b fresh, std::optional<b> existing) {
  if (!existing) return fresh;
  return union_rr(std::move(fresh), std::move(*existing));
}

std::optional<b> remove_rr(const b& v, const b& r) {
  if (v.index() != r.index()) return v;
  return std::visit(
      [&](const auto& bv) -> std::optional<b> {
        using B = std::decay_t<decltype(bv)>;
        if constexpr (!is_set<B::kd>) {
          return std::nullopt;
        } else {
          const auto& rs = std::get<B>(r).value.rrs;
          B out = bv;
          out.value.rrs.erase_if([&](const auto& e) { return rs.contains(e); });
          if (out.value.rrs.empty()) return std::nullopt;
          return b(std::move(out));
        }
      },
      v);
}

std::pair<std::optional<t>, std::optional<t>> diff(const t& old_map, const t& new_map) {
  std::vector<b> removed, added;
  merge(old_map, new_map, [&](const k& key, const b* o, const b* n) -> std::optional<b> {
    if (key.kd == kind::Soa) return std::nullopt;
    if (o && !n) removed.push_back(*o);
    if (n && !o) added.push_back(*n);
    if (o && n) {
      if (auto x = remove_rr(*o, *n)) removed.push_back(std::move(*x));
      if (auto x = remove_rr(*n, *o)) added.push_back(std::move(*x));
    }
    return std::nullopt;
  });
  auto wrap = [](std::vector<b> v) -> std::optional<t> {
    if (v.empty()) return std::nullopt;
    return of_bindings(std::move(v));
  };
  return {wrap(std::move(removed)), wrap(std::move(added))};
}

std::pair<b, std::optional<b>> split(const b& x) {
  return std::visit(
      [&](const auto& bd) -> std::pair<b, std::optional<b>> {
        using B = std::decay_t<decltype(bd)>;
        if constexpr (!is_set<B::kd>) {
          return {x, std::nullopt};
        } else {
          if (bd.value.rrs.empty()) throw std::out_of_range("rr_map::split: empty record set");
          B first = bd;
          B rest = bd;
          first.value.rrs.clear();
          first.value.rrs.insert(*bd.value.rrs.begin());
          rest.value.rrs.erase(rest.value.rrs.begin());
          if (rest.value.rrs.empty()) return {b(std::move(first)), std::nullopt};
          return {b(std::move(first)), b(std::move(rest))};
        }
      },
      x);
}

Ns_set names(const b& x) {
  Ns_set r;
  std::visit(
      [&](const auto& bd) {
        constexpr kind K = std::decay_t<decltype(bd)>::kd;
        if constexpr (K == kind::Ns) {
          r = bd.value.rrs;
        } else if constexpr (K == kind::Mx) {
          for (const auto& m : bd.value.rrs) r.insert(m.mail_exchange);
        } else if constexpr (K == kind::Srv) {
          for (const auto& s : bd.value.rrs) r.insert(s.target);
        } else if constexpr (K == kind::Cname) {
          if (base::domain_name::is_host(bd.value.rr)) r.insert(bd.value.rr);
        }
      },
      x);
  return r;
}

std::optional<std::int32_t> minimum_ttl(const t& m) {
  std::optional<std::int32_t> r;
  for (const auto& x : m.bindings()) {
    auto v = ttl(x);
    if (!r || v < *r) r = v;
  }
  return r;
}


// ---- wire codec ------------------------------------------------------------------------

using detail::codec;
using detail::each_rr;
using detail::elem_t;

int encode_ntc(const name::t& owner, const rr& type, int cls, name::name_offset_map& m, std::string& buf, int off,
               bool compress) {
  off = name::encode(owner, m, buf, off, compress);
  base::bytes::set_u16(buf, off, static_cast<std::uint16_t>(rr_to_int(type)));
  base::bytes::set_u16(buf, off + 2, static_cast<std::uint16_t>(cls & 0xffff));
  return off + 4;
}

std::pair<int, int> encode(const name::t& owner, const b& x, name::name_offset_map& m, std::string& buf, int off,
                           class_::t cls) {
  const int cls_n = class_::to_int(cls);
  const rr type = K{key_of(x)};
  const std::int32_t t32 = ttl(x);
  int count = 0;
  std::visit(
      [&](const auto& bd) {
        constexpr kind Kd = std::decay_t<decltype(bd)>::kd;
        each_rr<Kd>(bd.value, [&](const auto& r) {
          int p = encode_ntc(owner, type, cls_n, m, buf, off);
          int e = codec<Kd>::encode(r, m, buf, p + 6);
          // Record data that RDLENGTH cannot frame does not fit any message.
          if (e - (p + 6) > 0xffff) throw base::bytes::out_of_range{};
          base::bytes::set_u32(buf, p, static_cast<std::uint32_t>(t32));
          base::bytes::set_u16(buf, p + 4, static_cast<std::uint16_t>(e - (p + 6)));
          off = e;
          ++count;
        });
      },
      x);
  return {off, count};
}

namespace {

template <kind Kd>
result<std::pair<b, int>> decode_as(name::offset_map& m, std::string_view cut, int s, int len, std::int32_t ttl32,
                                   const k& x) {
  auto r = [&]() -> result<std::pair<elem_t<Kd>, int>> {
    try {
      return codec<Kd>::decode(m, cut, s, len);
    } catch (const base::bytes::out_of_range&) {
      return partial();
    }
  }();
  if (!r) return std::unexpected(r.error());
  if (r->second - s != len) return leftover(r->second, "rdata");
  auto& v = r->first;
  if constexpr (Kd == kind::Soa) {
    return std::pair{b(binding<Kd>{std::move(v)}), s + len};
  } else if constexpr (is_single<Kd>) {
    return std::pair{b(binding<Kd>{{ttl32, std::move(v)}}), s + len};
  } else {
    value_t<Kd> val{ttl32, {}};
    val.rrs.insert(std::move(v));
    if constexpr (Kd == kind::Unknown)
      return std::pair{b(binding<Kd>{x.num, std::move(val)}), s + len};
    else
      return std::pair{b(binding<Kd>{std::move(val)}), s + len};
  }
}

template <std::size_t... Is>
result<std::pair<b, int>> decode_dispatch(std::index_sequence<Is...>, name::offset_map& m, std::string_view cut,
                                          int s, int len, std::int32_t ttl32, const k& x) {
  using fn = result<std::pair<b, int>> (*)(name::offset_map&, std::string_view, int, int, std::int32_t, const k&);
  static constexpr fn table[] = {&decode_as<static_cast<kind>(Is)>...};
  return table[static_cast<std::size_t>(x.kd)](m, cut, s, len, ttl32, x);
}

}  // namespace

result<std::pair<b, int>> decode(name::offset_map& m, std::string_view bytes, int off, const k& x) {
  const int total = static_cast<int>(bytes.size());
  if (off < 0 || off > total || total - off < 6) return partial();
  const std::uint32_t ttl32 = base::bytes::get_u32(bytes, off);
  const int len = base::bytes::get_u16(bytes, off + 4);
  const int s = off + 6;
  if (ttl32 & 0x80000000u) return malformed(off, fmt::format("bad TTL (high bit set) {}", ttl32));
  if (total - s < len) return partial();
  if (len > max_rdata_length) return malformed(off + 4, fmt::format("length {} exceeds maximum rdata size", len));
  // The decoder sees the message only up to the end of this record; names
  // in it still reach earlier ones through the offset map.
  std::string_view cut = bytes.substr(0, static_cast<std::size_t>(s + len));
  const bool fresh = m.empty() || m.last_offset() < s;
  auto r = decode_dispatch(std::make_index_sequence<kind_count>{}, m, cut, s, len,
                           static_cast<std::int32_t>(ttl32), x);
  // A failed record leaves the map as it was.
  if (!r && fresh) m.truncate_from(s);
  return r;
}


// ---- zone-file text ----------------------------------------------------------------------

namespace {

// A name relative to the origin: "@" for the origin itself, the labels left
// of it for a subdomain, the absolute name with a final dot otherwise.
std::string name_text(const std::optional<name::t>& origin, const name::t& n) {
  if (origin && base::domain_name::is_subdomain(n, *origin)) {
    if (n.count_labels() == origin->count_labels()) return "@";
    std::string r;
    for (std::size_t i = 0; i + origin->count_labels() < n.count_labels(); ++i) {
      if (i) r += '.';
      r += n.label(i);
    }
    return r;
  }
  if (n.is_root()) return ".";
  return base::domain_name::to_string(n) + ".";
}

// One space after every 56 characters of a longer text, none at the end.
std::string ws_after_56(const std::string& s) {
  if (s.size() < 57) return s;
  std::string r;
  r.reserve(s.size() + s.size() / 56);
  for (std::size_t i = 0; i < s.size(); i += 56) {
    if (i) r += ' ';
    r.append(s, i, 56);
  }
  return r;
}

std::string hex(std::string_view bytes) {
  static constexpr char d[] = "0123456789ABCDEF";
  std::string r;
  r.reserve(bytes.size() * 2);
  for (char c : bytes) {
    auto u = static_cast<unsigned char>(c);
    r += d[u >> 4];
    r += d[u & 15];
  }
  return ws_after_56(r);
}

std::string b64(std::string_view bytes) { return ws_after_56(base::base64::encode(bytes)); }

// RRSIG times: YYYYMMDDHHMMSS in UTC.
std::string pp_ts(const base::ptime::t& x) {
  std::string r;
  for (char c : base::ptime::to_rfc3339(x).substr(0, 19))
    if (c >= '0' && c <= '9') r += c;
  return r;
}

std::string type_name(int n) {
  auto x = of_int(n);
  if (!x) return fmt::format("TYPE{}", n);
  return base::pretty::to_string(ppk, *x);
}

std::string type_list(const bit_map::t& types) {
  std::string r;
  for (int n : types) {
    if (!r.empty()) r += ' ';
    r += type_name(n);
  }
  return r;
}

std::string svc_params_text(const std::vector<svcb::svc_param>& ps) {
  std::vector<std::string> parts;
  for (const auto& p : ps) {
    parts.push_back(std::visit(
        [](const auto& v) -> std::string {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, svcb::Mandatory>) {
            // Unlike the record printer, the zone text leaves key 0 out.
            std::vector<std::string> ks;
            for (auto key : v.keys)
              if (key != 0) ks.push_back(svcb::key_name(key));
            return "mandatory=" + fmt::format("{}", fmt::join(ks, ","));
          } else if constexpr (std::is_same_v<V, svcb::Alpn>) {
            return "alpn=" + fmt::format("{}", fmt::join(v.ids, ","));
          } else if constexpr (std::is_same_v<V, svcb::No_default_alpn>) {
            return "no-default-alpn";
          } else if constexpr (std::is_same_v<V, svcb::Port>) {
            return fmt::format("port={}", v.port);
          } else if constexpr (std::is_same_v<V, svcb::Ipv4_hint>) {
            return fmt::format("ipv4hint={}", fmt::join(v.addrs, ","));
          } else if constexpr (std::is_same_v<V, svcb::Ipv6_hint>) {
            return fmt::format("ipv6hint={}", fmt::join(v.addrs, ","));
          } else {
            return fmt::format("key{}=", v.key) + v.value;
          }
        },
        p));
  }
  return fmt::format("{}", fmt::join(parts, " "));
}

// The record-data columns of one record, after the type column.
template <kind K, typename O>
std::string rdata_text(const O& origin, const elem_t<K>& r) {
  auto nm = [&](const name::t& n) { return name_text(origin, n); };
  if constexpr (K == kind::Soa)
    return fmt::format("{}\t{}\t{}\t{}\t{}\t{}\t{}", nm(r.nameserver), nm(r.hostmaster),
                       static_cast<std::uint32_t>(r.serial), static_cast<std::uint32_t>(r.refresh),
                       static_cast<std::uint32_t>(r.retry), static_cast<std::uint32_t>(r.expiry),
                       static_cast<std::uint32_t>(r.minimum));
  else if constexpr (K == kind::Ns || K == kind::Cname || K == kind::Ptr)
    return nm(r);
  else if constexpr (K == kind::Mx)
    return fmt::format("{}\t{}", r.preference, nm(r.mail_exchange));
  else if constexpr (K == kind::A || K == kind::Aaaa)
    return base::ip::to_string(r);
  else if constexpr (K == kind::Srv)
    return fmt::format("{}\t{}\t{}\t{}", r.priority, r.weight, r.port, nm(r.target));
  else if constexpr (K == kind::Svcb || K == kind::Https)
    return fmt::format("{}\t{}\t{}", r.svc_priority, nm(r.target_name), svc_params_text(r.svc_params));
  else if constexpr (K == kind::Dnskey)
    return fmt::format("{}\t3\t{}\t{}", dnskey::encode_flags(r.flags), dnskey::algorithm_to_int(r.algorithm),
                       b64(r.key));
  else if constexpr (K == kind::Caa)
    return fmt::format("{}\t{}\t\"{}\"", r.critical ? 128 : 0, r.tag, fmt::join(r.value, ";"));
  else if constexpr (K == kind::Tlsa)
    return fmt::format("{}\t{}\t{}\t{}", tlsa::cert_usage_to_int(r.cert_usage), tlsa::selector_to_int(r.selector),
                       tlsa::matching_type_to_int(r.matching_type), hex(r.data));
  else if constexpr (K == kind::Sshfp)
    return fmt::format("{}\t{}\t{}", sshfp::algorithm_to_int(r.algorithm), sshfp::typ_to_int(r.typ),
                       hex(r.fingerprint));
  else if constexpr (K == kind::Txt)
    return "\"" + r + "\"";
  else if constexpr (K == kind::Ds)
    return fmt::format("{}\t{}\t{}\t{}", r.key_tag, dnskey::algorithm_to_int(r.algorithm),
                       ds::digest_type_to_int(r.digest_type), hex(r.digest));
  else if constexpr (K == kind::Rrsig)
    return fmt::format("{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}", type_name(r.type_covered),
                       dnskey::algorithm_to_int(r.algorithm), r.label_count,
                       static_cast<std::uint32_t>(r.original_ttl), pp_ts(r.signature_expiration),
                       pp_ts(r.signature_inception), r.key_tag, nm(r.signer_name), b64(r.signature));
  else if constexpr (K == kind::Nsec)
    return fmt::format("{}\t({})", nm(r.next_domain), type_list(r.types));
  else if constexpr (K == kind::Nsec3)
    return fmt::format("1\t{}\t{}\t{}\t{}\t{}", nsec3::flags_to_int(r.flags), r.iterations,
                       r.salt.empty() ? std::string("-") : hex(r.salt), hex(r.next_owner_hashed),
                       type_list(r.types));
  else if constexpr (K == kind::Loc)
    return loc::to_string(r);
  else if constexpr (K == kind::Null) {
    base::pretty::out o;
    base::hex::pp_plain(o, r.data);
    return fmt::to_string(o);
  } else {
    static_assert(K == kind::Unknown);
    return fmt::format("\\# {} {}", r.size(), hex(r));
  }
}

}  // namespace

std::string text(const name::t& owner, const b& x, const std::optional<name::t>& origin,
                 std::optional<std::int32_t> default_ttl) {
  const std::int32_t t32 = ttl(x);
  const std::string ttl_col =
      default_ttl && *default_ttl == t32 ? std::string() : fmt::format("{}\t", static_cast<std::uint32_t>(t32));
  const std::string owner_text = name_text(origin, owner);
  std::string type_text = base::pretty::to_string(ppk, key_of(x));
  // DNSKEY carries a tab on both sides of its TTL column.
  std::string prefix = owner_text + "\t" + ttl_col + (key_of(x).kd == kind::Dnskey ? "\t" : "") + type_text + "\t";
  std::vector<std::string> lines;
  std::visit(
      [&](const auto& bd) {
        constexpr kind Kd = std::decay_t<decltype(bd)>::kd;
        each_rr<Kd>(bd.value, [&](const auto& r) { lines.push_back(prefix + rdata_text<Kd>(origin, r)); });
      },
      x);
  // Records of a set are written greatest first.
  std::string out;
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (!out.empty()) out += '\n';
    out += *it;
  }
  return out;
}

void pp_b(base::pretty::out& o, const b& x) { base::pretty::text(o, text(name::t{}, x)); }

}  // namespace dns::rr_map
