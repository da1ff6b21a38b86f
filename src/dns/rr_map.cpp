/*
 * Keeps the record sets of one owner name sorted by type key and converts them to and from wire
 * bytes and zone-file text. A table expanded from the key list ties a kind to its number and
 * mnemonic, and lookups by number or name rely on its order matching the enumeration. Map lookups
 * and updates share one binary search, so whatever writes the bindings must keep them sorted by
 * key. Operations on a binding visit the variant and choose at compile time between the SOA,
 * single-record and set shapes. Encoding settles the TTL first and then frames each record through
 * the wire writer; decoding checks the fixed fields before it hands the data to the type's reader.
 */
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

// The number and mnemonic of one key; the key itself is not stored, since it is the row's position
// in the table.
struct row {
  int number;
  std::string_view name;
};

// Expanded from the same list as the kind enumeration, so the row at index i describes
// static_cast<kind>(i). Unknown comes last in the enumeration and has no row, hence kind_count -
// 1.
constexpr std::array<row, kind_count - 1> rows{{
#define DNS_X(K, D, V) {D::number, D::mnemonic},
    DNS_RR_MAP_KEYS(DNS_X)
#undef DNS_X
}};

// Meta types: OPT, TSIG, IXFR, AXFR, ANY.
constexpr std::array<int, 5> meta_numbers{41, 250, 251, 252, 255};

// Precondition: kd is not Unknown, whose value is one past the last row. Callers test for Unknown
// first.
const row& row_of(kind kd) { return rows[static_cast<std::size_t>(kd)]; }

// Adds from's records to into's; into's copy of an equal record stays.
template <typename S>
void insert_all(S& into, S&& from) {
  into.merge(std::move(from));
}

}  // namespace

// ---- keys ------------------------------------------------------------------

result<I::t> I::of_int(int n, int off) {
  // The range is checked before the cast to 16 bits below; otherwise 65552 would be cut down to
  // 16.
  if (n < 0 || n > 65535) return malformed(off, "RTYPE exceeds 16 bit");
  // A number with a key of its own is refused so that one type has one key: if 16 could also be
  // Unknown, a TXT set might sit in a map twice and the two would not compare equal.
  bool refused = std::any_of(rows.begin(), rows.end(), [&](const row& r) { return r.number == n; }) ||
                 std::find(meta_numbers.begin(), meta_numbers.end(), n) != meta_numbers.end();
  if (refused) return malformed(off, "reserved and supported RTYPE not Unknown");
  t x;
  x.n_ = static_cast<std::uint16_t>(n);
  return x;
}

int to_int(const k& x) { return x.kd == kind::Unknown ? x.num.to_int() : row_of(x.kd).number; }

// Tries the table first and leaves the rest to I::of_int, which refuses meta types and numbers
// beyond 16 bits. So 16 gives the Txt key, 99 an Unknown key holding 99, and 250 an error.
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

// Mnemonics match exactly, case included. The TYPE form goes through of_int, so "TYPE16" gives the
// same key as "TXT" and "TYPE250" is an error. A bare "TYPE" has no digits to parse and falls
// through to the last error.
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
    // std::get relies on of_int failing with Malformed alone; another kind of error there would
    // make this line throw.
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

// Uses the defaulted ordering of k: first the kind, then the number, so Unknown keys come last and
// are ordered among themselves by number.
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

// The five fixed numbers are those of meta_numbers. As of_int refuses them, a key obtained from it
// does not collide with a meta type here.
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

// Two records count as equal when neither sorts before the other, so the set's own order decides
// and no operator== is needed. Both sets are sorted, so a pairwise walk is enough; the size test
// must come first because the walk is bounded by a alone.
template <typename S>
bool same_set(const S& a, const S& c) {
  return a.size() == c.size() && std::equal(a.begin(), a.end(), c.begin(), [](const auto& x, const auto& y) {
           return !typename S::key_compare{}(x, y) && !typename S::key_compare{}(y, x);
         });
}

}  // namespace

bool equal_rr(const b& x, const b& y) {
  // Equal indexes make the std::get below valid. They do not prove equal keys for Unknown, where
  // all numbers share one alternative, so the number is compared separately.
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
  // The first binding whose key is not less than x, which is also where x would be inserted. It is
  // correct only while the bindings are sorted by key. V may be const or not, so readers and
  // writers share it.
  return std::lower_bound(bs.begin(), bs.end(), x, [](const b& e, const k& key) { return key_of(e) < key; });
}
}  // namespace

const b* find_b(const t& m, const k& x) {
  auto it = lower_bound_k(m.bs_, x);
  // The result points into m's own storage: it is valid only while m lives and is not modified.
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
  // The test has to come before the moves, since add takes over both m and x.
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
  // The binding is moved out before the erase, which destroys the element and shifts later ones.
  b r = std::move(*it);
  m.bs_.erase(it);
  return r;
}

t of_bindings(std::vector<b> bs) {
  // Sorting establishes the key order that lower_bound_k depends on. Keys are not checked for
  // duplicates; the caller guarantees they are distinct.
  std::stable_sort(bs.begin(), bs.end(), [](const b& x, const b& y) { return key_of(x) < key_of(y); });
  t m;
  m.bs_.reserve(bs.size());
  for (auto& x : bs) m.bs_.push_back(std::move(x));
  return m;
}

// ---- record set operations -------------------------------------------------------

std::int32_t ttl(const b& x) {
  // The SOA's minimum is converted to a signed value, so one with the high bit set comes out
  // negative; wire_ttl and text convert it back to unsigned.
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

// Merges left into right, so right's TTL and right's copy of an equal record remain: TTL 300 {a,
// b} with TTL 600 {b, c} gives TTL 600 {a, b, c}. For an SOA or a single-record key left is
// dropped.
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

// The existing binding is passed as right, so its TTL and single value win over those of the fresh
// one.
std::optional<b> combine_opt(b fresh, std::optional<b> existing) {
  if (!existing) return fresh;
  return union_rr(std::move(fresh), std::move(*existing));
}

void merge_in(t& m, b&& x) {
  // The key is copied out before x is moved from. Once the keys match, both bindings hold the same
  // alternative, so std::get<B>(x) below cannot throw.
  const k key = key_of(x);
  auto it = lower_bound_k(m.bs_, key);
  if (it == m.bs_.end() || key_of(*it) != key) {
    m.bs_.insert(it, std::move(x));
    return;
  }
  // The held value keeps its TTL and its single value; a set gains the records.
  std::visit(
      [&](auto& held) {
        using B = std::decay_t<decltype(held)>;
        if constexpr (is_set<B::kd>) insert_all(held.value.rrs, std::move(std::get<B>(x).value.rrs));
      },
      *it);
}

// Takes r's records out of v and keeps v's TTL. None means nothing is left, so a binding with an
// empty set is not returned for a non-empty v. With different alternatives v comes back unchanged.
std::optional<b> remove_rr(const b& v, const b& r) {
  if (v.index() != r.index()) return v;
  return std::visit(
      [&](const auto& bv) -> std::optional<b> {
        using B = std::decay_t<decltype(bv)>;
        // A value that is not a set goes as a whole; r's value is not looked at.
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

// Uses merge only to walk both maps in key order: the callback returns none for each key, so the
// merged map is empty and is dropped. For a set {1, 2} that becomes {2, 3}, removed gets {1} with
// the old TTL and added gets {3} with the new one.
std::pair<std::optional<t>, std::optional<t>> diff(const t& old_map, const t& new_map) {
  std::vector<b> removed, added;
  merge(old_map, new_map, [&](const k& key, const b* o, const b* n) -> std::optional<b> {
    // The SOA is left out of both results, even when it is present in only one map.
    if (key.kd == kind::Soa) return std::nullopt;
    if (o && !n) removed.push_back(*o);
    if (n && !o) added.push_back(*n);
    if (o && n) {
      if (auto x = remove_rr(*o, *n)) removed.push_back(std::move(*x));
      if (auto x = remove_rr(*n, *o)) added.push_back(std::move(*x));
    }
    return std::nullopt;
  });
  // A side without changes is reported as none, not as an empty map. The bindings were collected
  // in key order with one per key, as of_bindings requires.
  auto wrap = [](std::vector<b> v) -> std::optional<t> {
    if (v.empty()) return std::nullopt;
    return of_bindings(std::move(v));
  };
  return {wrap(std::move(removed)), wrap(std::move(added))};
}

// Separates the lowest record of a set from the others. There is no second part when the set has
// one record or the value is not a set.
std::pair<b, std::optional<b>> split(const b& x) {
  return std::visit(
      [&](const auto& bd) -> std::pair<b, std::optional<b>> {
        using B = std::decay_t<decltype(bd)>;
        if constexpr (!is_set<B::kd>) {
          return {x, std::nullopt};
        } else {
          if (bd.value.rrs.empty()) throw std::out_of_range("rr_map::split: empty record set");
          // Both parts start as full copies so that they keep the TTL and, for Unknown, the type
          // number; only then are the records divided.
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
          // A CNAME target may be any domain name, so it is added only if it passes as a host
          // name. The other three kinds are inserted without this test.
          if (base::domain_name::is_host(bd.value.rr)) r.insert(bd.value.rr);
        }
      },
      x);
  return r;
}

std::optional<std::int32_t> minimum_ttl(const t& m) {
  std::optional<std::int32_t> r;
  for (const auto& x : m.bindings()) {
    // An SOA takes part with its minimum, because ttl returns that for it.
    auto v = ttl(x);
    if (!r || v < *r) r = v;
  }
  return r;
}


// ---- wire codec ------------------------------------------------------------------------

using detail::desc_t;
using detail::each_rr;
using detail::elem_t;

int encode_ntc(const name::t& owner, const rr& type, int cls, name::name_offset_map& m, std::string& buf, int off,
               bool compress) {
  off = name::encode(owner, m, buf, off, compress);
  base::bytes::set_u16(buf, off, static_cast<std::uint16_t>(rr_to_int(type)));
  // Only the low 16 bits of cls are written.
  base::bytes::set_u16(buf, off + 2, static_cast<std::uint16_t>(cls & 0xffff));
  return off + 4;
}

namespace {

// The TTL field of x's records.  An SOA's is its minimum, which may have
// the high bit set where a TTL may not (RFC 2181 section 8: at most
// 2147483647; decode refuses more), so it is written as at most 2147483647.
std::uint32_t wire_ttl(const b& x) {
  // Undoes the signed form that ttl returns: a minimum of 4294967295 arrives as -1, becomes
  // 4294967295 again here, and is then capped to 2147483647 as an SOA.
  const auto t32 = static_cast<std::uint32_t>(ttl(x));
  if (std::holds_alternative<binding<kind::Soa>>(x)) return std::min<std::uint32_t>(t32, 0x7fffffffu);
  return t32;
}

// Writes each record of v with the TTL ttl_of(record).
template <kind Kd, typename Ttl>
int write_records(const name::t& owner, const value_t<Kd>& v, wire::writer& w, int type, int cls_n, Ttl&& ttl_of) {
  using D = desc_t<Kd>;
  int count = 0;
  each_rr<Kd>(v, [&](const auto& r) {
    // The order matters: start_record opens the record and yields the position that commit needs,
    // the type's name rules are set before its data is written, and commit comes last because the
    // data length is known only then.
    const int rdata = w.start_record(owner, type, cls_n, ttl_of(r));
    w.name_rules(D::compress_names, D::lower_names);
    D::write(w, r);
    w.commit(rdata);
    ++count;
  });
  return count;
}

}  // namespace

int encode(const name::t& owner, const b& x, wire::writer& w, class_::t cls) {
  const int cls_n = class_::to_int(cls);
  const int type = to_int(key_of(x));
  const std::uint32_t t32 = wire_ttl(x);
  return std::visit(
      [&](const auto& bd) {
        constexpr kind Kd = std::decay_t<decltype(bd)>::kd;
        return write_records<Kd>(owner, bd.value, w, type, cls_n, [&](const auto&) { return t32; });
      },
      x);
}

int encode(const name::t& owner, const t& m, const b& x, wire::writer& w, class_::t cls) {
  const auto* sigs = std::get_if<binding<kind::Rrsig>>(&x);
  // Only RRSIG sets need the rest of the map; any other binding takes the plain path with one TTL
  // for all its records.
  if (!sigs) return encode(owner, x, w, cls);
  // The fallback for a signature whose covered set is not in m. If m's set has TTL 600 and the
  // original TTL is 300, 300 is written; without such a set, an own TTL of 900 and an original of
  // 3600 give 900.
  const std::uint32_t own = wire_ttl(x);
  return write_records<kind::Rrsig>(
      owner, sigs->value, w, rrsig::desc::number, class_::to_int(cls), [&](const rrsig::t& r) {
        // A covered number without a key of its own is an Unknown key; a
        // meta type none.
        const auto covered = of_int(r.type_covered);
        const b* set = covered ? find_b(m, *covered) : nullptr;
        // Never above the original TTL, where a validator caps it (RFC 4035
        // section 5.3.3); compared unsigned, as the field is on the wire.
        return std::min(set ? wire_ttl(*set) : own, static_cast<std::uint32_t>(r.original_ttl));
      });
}

std::pair<int, int> encode(const name::t& owner, const b& x, name::name_offset_map& m, std::string& buf, int off,
                           class_::t cls) {
  wire::writer w(buf, m, off);
  int n = encode(owner, x, w, cls);
  return {w.pos(), n};
}

namespace {

// Decodes one record of a kind known at compile time and wraps it in a binding. The caller has
// already checked that s + len lies within bytes.
template <kind Kd>
result<b> decode_as(name::offset_map& m, std::string_view bytes, int s, int len, std::int32_t ttl32, const k& x) {
  using D = desc_t<Kd>;
  wire::reader r(m, bytes, s, s + len);
  // The try sits in a lambda so that a read past the record's end turns into a Partial result
  // rather than an exception leaving decode.
  auto v = [&]() -> result<elem_t<Kd>> {
    try {
      return D::read(r);
    } catch (const base::bytes::out_of_range&) {
      return partial();
    }
  }();
  if (!v) return std::unexpected(std::move(v.error()));
  // The type's reader must use up the whole RDLENGTH; bytes left over are an error even if the
  // value itself was read well.
  if (r.pos() != s + len) return leftover(r.pos(), "rdata");
  if constexpr (Kd == kind::Soa) {
    // The SOA value has no place for the record's TTL, so ttl32 is dropped and the minimum acts as
    // the TTL from here on.
    return b(std::in_place_type<binding<Kd>>, binding<Kd>{std::move(*v)});
  } else if constexpr (is_single<Kd>) {
    return b(std::in_place_type<binding<Kd>>, binding<Kd>{{ttl32, std::move(*v)}});
  } else {
    b out(std::in_place_type<binding<Kd>>);
    auto& bd = std::get<binding<Kd>>(out);
    // The alternative alone does not tell which Unknown type this is, so the number is copied from
    // the key.
    if constexpr (Kd == kind::Unknown) bd.num = x.num;
    bd.value.ttl = ttl32;
    bd.value.rrs.insert(std::move(*v));
    return out;
  }
}

// Builds one decoder per kind, Unknown included, in enumeration order, so the kind's value indexes
// the table directly and a key without a codec fails to compile.
template <std::size_t... Is>
result<b> decode_dispatch(std::index_sequence<Is...>, name::offset_map& m, std::string_view bytes, int s, int len,
                          std::int32_t ttl32, const k& x) {
  using fn = result<b> (*)(name::offset_map&, std::string_view, int, int, std::int32_t, const k&);
  static constexpr fn table[] = {&decode_as<static_cast<kind>(Is)>...};
  return table[static_cast<std::size_t>(x.kd)](m, bytes, s, len, ttl32, x);
}

}  // namespace

result<std::pair<b, int>> decode(name::offset_map& m, std::string_view bytes, int off, const k& x) {
  const int total = static_cast<int>(bytes.size());
  // Six bytes are the 4-byte TTL and the 2-byte RDLENGTH. Subtracting from total instead of adding
  // to off keeps a large off from overflowing.
  if (off < 0 || off > total || total - off < 6) return partial();
  const std::uint32_t ttl32 = base::bytes::get_u32(bytes, off);
  const int len = base::bytes::get_u16(bytes, off + 4);
  const int s = off + 6;
  if (ttl32 & 0x80000000u) return malformed(off, fmt::format("bad TTL (high bit set) {}", ttl32));
  // Truncation is tested before the size limit, so a length of 65000 is Partial while bytes are
  // missing and Malformed once they are all there.
  if (total - s < len) return partial();
  if (len > max_rdata_length) return malformed(off + 4, fmt::format("length {} exceeds maximum rdata size", len));
  // The reader ends at this record's end; names in it still reach earlier
  // ones through the offset map.
  const bool fresh = m.empty() || m.last_offset() < s;
  auto r = decode_dispatch(std::make_index_sequence<kind_count>{}, m, bytes, s, len, static_cast<std::int32_t>(ttl32),
                           x);
  // A failed record leaves the map as it was.
  if (!r) {
    // Cutting the map at s removes only what this record added, which holds just when no earlier
    // entry lay at or past s. That is why fresh has to be computed before the decoder runs.
    if (fresh) m.truncate_from(s);
    return std::unexpected(std::move(r.error()));
  }
  return std::pair{std::move(*r), s + len};
}


// ---- zone-file text ----------------------------------------------------------------------

std::string detail::type_name(int n) {
  // Serves the record text code through text_ctx and has to name any number: 16 gives "TXT", while
  // 250, which of_int refuses, still gives "TYPE250".
  auto x = of_int(n);
  if (!x) return fmt::format("TYPE{}", n);
  return base::pretty::to_string(ppk, *x);
}

// The columns before the data are the same for all records of a binding, so they are built once
// and copied to the front of each line.
std::string text(const name::t& owner, const b& x, const std::optional<name::t>& origin,
                 std::optional<std::int32_t> default_ttl) {
  const std::int32_t t32 = ttl(x);
  const dns::rr::text_ctx ctx{origin, &detail::type_name};
  base::pretty::out prefix;
  base::pretty::text(prefix, dns::rr::name_text(ctx, owner));
  base::pretty::text(prefix, "\t");
  // Printed as unsigned so that an SOA minimum above 2147483647 does not show as a negative
  // number.
  if (!default_ttl || *default_ttl != t32) base::pretty::print(prefix, "{}\t", static_cast<std::uint32_t>(t32));
  // DNSKEY carries a tab on both sides of its TTL column.
  if (key_of(x).kd == kind::Dnskey) base::pretty::text(prefix, "\t");
  ppk(prefix, key_of(x));
  base::pretty::text(prefix, "\t");
  // Records of a set are written greatest first.
  std::vector<std::string> lines;
  std::visit(
      [&](const auto& bd) {
        constexpr kind Kd = std::decay_t<decltype(bd)>::kd;
        each_rr<Kd>(bd.value, [&](const auto& r) {
          base::pretty::out o;
          o.append(prefix.begin(), prefix.end());
          desc_t<Kd>::text(o, r, ctx);
          lines.push_back(fmt::to_string(o));
        });
      },
      x);
  std::string out;
  // Newlines go between lines only: the text does not end in one, and an empty set gives an empty
  // string.
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (!out.empty()) out += '\n';
    out += *it;
  }
  return out;
}

void pp_b(base::pretty::out& o, const b& x) { base::pretty::text(o, text(name::t{}, x)); }

}  // namespace dns::rr_map
