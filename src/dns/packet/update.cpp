/*
 * Reads, writes, compares and prints the body of an update message: a run of prerequisites
 * followed by a run of changes, each grouped by owner name. No tag on the wire names the kind of
 * an item; the pair of class and type selects the alternative on decode, and the encoders write
 * the same pairs back. Decoding needs the question and the header counts, and passes one offset
 * map and the running offset from the first run to the second. Encoding writes both runs and then
 * fills their counts into the header.
 */
#include "dns/packet/update.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <type_traits>
#include <utility>

#include "base/bytes.hpp"
#include "dns/class.hpp"
#include "dns/packet/section.hpp"
#include "dns/rr/soa.hpp"

namespace dns::packet::update {

namespace {

// Raw numbers for encode_bare, which takes type and class as integers.
constexpr int type_any = 255;
constexpr int class_none = 254;
constexpr int class_any = 255;

// An item read at some offset, in the shape decode_n expects.
template <typename Item>
struct item_at {
  name::t owner;
  // decode_n reaches the members as owner, b and end, so these names have to match those of rr_at.
  Item b;
  int end;  // offset after the record
};

// Items of one name keep their order of arrival and duplicates are kept, which matters because
// equal_map compares them position by position.
template <typename Item>
void append(by_name<Item>& m, const name::t& n, Item&& x) {
  auto it = m.find(n);
  if (it == m.end()) it = m.emplace(name_rr_map::keyed_name(n), std::vector<Item>{}).first;
  it->second.push_back(std::move(x));
}

std::string type_text(const rr_map::rr& x) { return base::pretty::to_string(rr_map::pp_rr, x); }

// The fixed TTL and RDLENGTH fields at here must be readable.
bool fixed_fields_fit(std::string_view bytes, int here) { return bytes.size() - static_cast<std::size_t>(here) >= 6; }

// Reads one prerequisite. TTL zero is required before the class is looked at, so the rule covers
// all five forms.
result<item_at<prereq>> decode_prereq(name::offset_map& m, std::string_view bytes, int off) {
  auto h = decode_ntc(m, bytes, off);
  if (!h) return std::unexpected(std::move(h.error()));
  auto& [x, here] = *h;
  // Four bytes of TTL and two of RDLENGTH. This guards the direct reads at here and here + 4
  // below.
  if (!fixed_fields_fit(bytes, here)) return partial();
  const std::uint32_t ttl = base::bytes::get_u32(bytes, here);
  if (ttl != 0) return malformed(here, fmt::format("prereq TTL not zero {}", ttl));
  auto cls = class_::of_int(x.cls, here);
  if (!cls) return std::unexpected(std::move(cls.error()));
  // k is null for ANY and also for AXFR, IXFR, OPT and TSIG. Those last four have any false as
  // well, so they match no form below and end as malformed.
  const auto* k = std::get_if<rr_map::K>(&x.type);
  const bool any = std::holds_alternative<rr_map::Any>(x.type);
  if (*cls == class_::t::IN && k) {
    // The record decoder starts again at the TTL field, so it gets here and not an offset past the
    // fixed fields.
    auto d = rr_map::decode(m, bytes, here, k->key);
    if (!d) return std::unexpected(std::move(d.error()));
    return item_at<prereq>{std::move(x.name), Exists_data{std::move(d->first)}, d->second};
  }
  std::optional<prereq> bare;
  // Class ANY asks that something exists and class NONE that it does not; type ANY widens the
  // question from one record type to the whole name. Class 255 with type 6 becomes Exists for SOA,
  // and class 254 with type 255 becomes Not_name_inuse.
  if (*cls == class_::t::ANY_CLASS && any) bare = Name_inuse{};
  else if (*cls == class_::t::ANY_CLASS && k) bare = Exists{k->key};
  else if (*cls == class_::t::NONE && any) bare = Not_name_inuse{};
  else if (*cls == class_::t::NONE && k) bare = Not_exists{k->key};
  if (!bare) return malformed(here, fmt::format("prereq bad class 0x{:x} or typ {}", x.cls, type_text(x.type)));
  const int rdlen = base::bytes::get_u16(bytes, here + 4);
  // These four forms have no place for record data, so a length other than zero is refused rather
  // than skipped. The error points at the RDLENGTH field, four bytes after the TTL.
  if (rdlen != 0) return malformed(here + 4, fmt::format("prereq rdlength must be zero {}", rdlen));
  return item_at<prereq>{std::move(x.name), std::move(*bare), here + 6};
}

// Reads one change. Unlike a prerequisite, an added record carries a real TTL, so the zero test is
// made only in the branches that remove something.
result<item_at<update>> decode_update(name::offset_map& m, std::string_view bytes, int off) {
  auto h = decode_ntc(m, bytes, off);
  if (!h) return std::unexpected(std::move(h.error()));
  auto& [x, here] = *h;
  if (!fixed_fields_fit(bytes, here)) return partial();
  auto cls = class_::of_int(x.cls, here);
  if (!cls) return std::unexpected(std::move(cls.error()));
  const auto* k = std::get_if<rr_map::K>(&x.type);
  const bool any = std::holds_alternative<rr_map::Any>(x.type);
  // Yields the error, or nothing when the TTL is zero. It reads at here without a check of its own
  // and depends on fixed_fields_fit having passed.
  const auto zero_ttl = [&]() -> std::optional<decode_err> {
    const std::uint32_t ttl = base::bytes::get_u32(bytes, here);
    if (ttl == 0) return std::nullopt;
    return Malformed{here, fmt::format("update ttl must be zero {}", ttl)};
  };
  if (*cls == class_::t::IN && k) {
    auto d = rr_map::decode(m, bytes, here, k->key);
    if (!d) return std::unexpected(std::move(d.error()));
    return item_at<update>{std::move(x.name), Add{std::move(d->first)}, d->second};
  }
  // Removing a single record needs its data to identify it, so the whole record is decoded, in
  // contrast to the class ANY forms below.
  if (*cls == class_::t::NONE && k) {
    if (auto e = zero_ttl()) return std::unexpected(std::move(*e));
    auto d = rr_map::decode(m, bytes, here, k->key);
    if (!d) return std::unexpected(std::move(d.error()));
    return item_at<update>{std::move(x.name), Remove_single{std::move(d->first)}, d->second};
  }
  if (*cls == class_::t::ANY_CLASS && (any || k)) {
    if (auto e = zero_ttl()) return std::unexpected(std::move(*e));
    const int rdlen = base::bytes::get_u16(bytes, here + 4);
    if (rdlen != 0) return malformed(here + 4, fmt::format("update rdlength must be zero {}", rdlen));
    // A null k means type ANY here, since the condition above admits only a record type or ANY.
    update u = k ? update{Remove{k->key}} : update{Remove_all{}};
    return item_at<update>{std::move(x.name), std::move(u), here + 6};
  }
  // Also reached when the class is known but does not go with the type: class NONE with type ANY
  // is reported as bad update class 0xfe.
  return malformed(here, fmt::format("bad update class 0x{:x}", x.cls));
}

// An item without records: owner, type and class, then TTL 0 and RDLENGTH 0,
// all through the writer, so a cut item throws like any other record.
void encode_bare(wire::writer& w, const name::t& owner, int type, int cls) {
  // Committing with no data written in between is what makes RDLENGTH zero.
  const int rdata = w.start_record(owner, type, cls, 0);
  w.commit(rdata);
}

// The records of a set with TTL 0 (RFC 2136 sections 2.4.2 and 2.5.4 require
// it, and decode refuses anything else).  An SOA's TTL is its minimum field,
// which the record map writes as the TTL, so the SOA is framed here.
int encode_ttl0(wire::writer& w, const name::t& owner, const rr_map::b& x, class_::t cls) {
  if (const auto* s = std::get_if<rr_map::binding<rr_map::kind::Soa>>(&x)) {
    const int rdata = w.start_record(owner, soa::desc::number, class_::to_int(cls), 0);
    // Set after the owner is written and before the data, so that these rules govern the two names
    // inside the SOA.
    w.name_rules(soa::desc::compress_names, soa::desc::lower_names);
    soa::desc::write(w, s->value);
    w.commit(rdata);
    // An SOA binding holds one value, so it is always one record.
    return 1;
  }
  return rr_map::encode(owner, rr_map::with_ttl(x, 0), w, cls);
}

// Writes the class and type pairs that decode_prereq recognises and returns the number of records
// written. An Exists_data set of three records counts as 3 and decodes as three separate items, so
// a round trip can change the grouping.
int encode_prereq(wire::writer& w, const name::t& owner, const prereq& x) {
  return std::visit(
      [&](const auto& p) -> int {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, Name_inuse>)
          encode_bare(w, owner, type_any, class_any);
        else if constexpr (std::is_same_v<P, Not_name_inuse>)
          encode_bare(w, owner, type_any, class_none);
        else if constexpr (std::is_same_v<P, Exists>)
          encode_bare(w, owner, rr_map::to_int(p.key), class_any);
        else if constexpr (std::is_same_v<P, Not_exists>)
          encode_bare(w, owner, rr_map::to_int(p.key), class_none);
        else
          return encode_ttl0(w, owner, p.b, class_::t::IN);
        // Reached by the four forms without data, each of which is a single record.
        return 1;
      },
      x);
}

// Only an added set keeps its own TTL; the three removing forms go out with TTL zero, as
// decode_update demands.
int encode_update(wire::writer& w, const name::t& owner, const update& x) {
  return std::visit(
      [&](const auto& u) -> int {
        using U = std::decay_t<decltype(u)>;
        // The same class and type pair as Name_inuse. Only the section a record stands in tells
        // the two apart, so the two runs must not be mixed.
        if constexpr (std::is_same_v<U, Remove_all>)
          encode_bare(w, owner, type_any, class_any);
        else if constexpr (std::is_same_v<U, Remove>)
          encode_bare(w, owner, rr_map::to_int(u.key), class_any);
        else if constexpr (std::is_same_v<U, Remove_single>)
          return encode_ttl0(w, owner, u.b, class_::t::NONE);
        else
          return rr_map::encode(owner, u.b, w, class_::t::IN);
        return 1;
      },
      x);
}

// Adds up records, not items, because the header counts are in records and one item can hold a
// whole set.
template <typename Item, typename Write>
int encode_map(wire::writer& w, const by_name<Item>& m, Write&& write) {
  int count = 0;
  for (const auto& [n, items] : m)
    for (const auto& x : items) count += write(w, n.name(), x);
  return count;
}

template <typename Item, typename Eq>
bool equal_map(const by_name<Item>& a, const by_name<Item>& b, Eq&& eq) {
  if (a.size() != b.size()) return false;
  // Walks both maps in step, which needs them to iterate in the same name order. The size test
  // above keeps j from running past its end.
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
    if (!base::domain_name::equal(i->first.name(), j->first.name())) return false;
    if (i->second.size() != j->second.size()) return false;
    // Position counts: the same two items in the opposite order make the maps unequal.
    for (std::size_t n = 0; n < i->second.size(); ++n)
      if (!eq(i->second[n], j->second[n])) return false;
  }
  return true;
}

// Prints in the form "name:item, item; name:item".
template <typename Item, typename Pp>
void pp_map(base::pretty::out& o, const by_name<Item>& m, Pp&& pp_item) {
  base::pretty::list(o, m, "; ", [&](base::pretty::out& o2, const auto& e) {
    base::domain_name::pp(o2, e.first.name());
    base::pretty::text(o2, ":");
    base::pretty::list(o2, e.second, ", ", pp_item);
  });
}

}  // namespace

bool equal_prereq(const prereq& a, const prereq& b) {
  if (a.index() != b.index()) return false;
  return std::visit(
      [&](const auto& x) {
        using P = std::decay_t<decltype(x)>;
        // Cannot throw, because the equal indexes tested above mean b holds the same alternative.
        const auto& y = std::get<P>(b);
        if constexpr (std::is_same_v<P, Exists> || std::is_same_v<P, Not_exists>)
          return rr_map::comparek(x.key, y.key) == 0;
        else if constexpr (std::is_same_v<P, Exists_data>)
          return rr_map::equalb(x.b, y.b);
        else
          return true;
      },
      a);
}

// Works like equal_prereq: the alternative is compared first, then the key or the record set it
// carries, and Remove_all has nothing further to compare.
bool equal_update(const update& a, const update& b) {
  if (a.index() != b.index()) return false;
  return std::visit(
      [&](const auto& x) {
        using U = std::decay_t<decltype(x)>;
        const auto& y = std::get<U>(b);
        if constexpr (std::is_same_v<U, Remove>)
          return rr_map::comparek(x.key, y.key) == 0;
        else if constexpr (std::is_same_v<U, Remove_single> || std::is_same_v<U, Add>)
          return rr_map::equalb(x.b, y.b);
        else
          return true;
      },
      a);
}

bool equal(const t& a, const t& b) {
  return equal_map(a.prereqs, b.prereqs, equal_prereq) && equal_map(a.updates, b.updates, equal_update);
}

void pp_prereq(base::pretty::out& o, const prereq& x) {
  std::visit(
      [&](const auto& p) {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, Name_inuse>)
          base::pretty::text(o, "name inuse?");
        else if constexpr (std::is_same_v<P, Not_name_inuse>)
          base::pretty::text(o, "name not inuse?");
        else if constexpr (std::is_same_v<P, Exists>)
          base::pretty::print(o, "exists? {}", base::pretty::with(rr_map::ppk, p.key));
        else if constexpr (std::is_same_v<P, Exists_data>)
          base::pretty::print(o, "exists data? {}", base::pretty::with(rr_map::pp_b, p.b));
        else
          base::pretty::print(o, "doesn't exists? {}", base::pretty::with(rr_map::ppk, p.key));
      },
      x);
}

void pp_update(base::pretty::out& o, const update& x) {
  std::visit(
      [&](const auto& u) {
        using U = std::decay_t<decltype(u)>;
        if constexpr (std::is_same_v<U, Remove_all>)
          base::pretty::text(o, "remove all!");
        else if constexpr (std::is_same_v<U, Remove>)
          base::pretty::print(o, "remove! {}", base::pretty::with(rr_map::ppk, u.key));
        else if constexpr (std::is_same_v<U, Remove_single>)
          base::pretty::print(o, "remove single! {}", base::pretty::with(rr_map::pp_b, u.b));
        else
          base::pretty::print(o, "add! {}", base::pretty::with(rr_map::pp_b, u.b));
      },
      x);
}

void pp(base::pretty::out& o, const t& v) {
  pp_map(o, v.prereqs, pp_prereq);
  base::pretty::text(o, " ");
  pp_map(o, v.updates, pp_update);
}

void add_to_list(by_name<prereq>& m, const name::t& n, prereq&& x) { append(m, n, std::move(x)); }
void add_to_list(by_name<update>& m, const name::t& n, update&& x) { append(m, n, std::move(x)); }

result<decoded> decode(const question::t& q, std::string_view bytes, name::offset_map& m, int off) {
  const auto* k = std::get_if<rr_map::K>(&q.type);
  // k is null for ANY, AXFR and IXFR questions, which are refused like any other type that is not
  // SOA. The error carries off, where the prerequisites would begin.
  if (!k || k->key != rr_map::k(rr_map::Soa))
    return malformed(off, fmt::format("update question not SOA {}", type_text(question::to_rr(q.type))));
  // The counts live in the header, which the caller has read.
  if (bytes.size() < 12) return partial();
  // Offsets 6 and 8 are the header fields that count answer and authority records in an ordinary
  // message.
  const int prcount = base::bytes::get_u16(bytes, 6);
  const int upcount = base::bytes::get_u16(bytes, 8);
  t v;
  // Adapters to the argument order decode_n uses: owner, item, then the map to add to.
  auto add_prereq = [](name::t&& n, prereq&& x, by_name<prereq>& acc) { add_to_list(acc, n, std::move(x)); };
  auto add_update = [](name::t&& n, update&& x, by_name<update>& acc) { add_to_list(acc, n, std::move(x)); };
  // A record cut short is an error here, not a shortened result as in decode_n_partial, so a
  // caller never gets part of an update.
  auto p = decode_n(add_prereq, decode_prereq, m, bytes, off, v.prereqs, prcount);
  if (!p) return std::unexpected(std::move(p.error()));
  // Starts where the prerequisites ended and shares m, so names here can point back to names in
  // earlier parts of the message.
  auto u = decode_n(add_update, decode_update, m, bytes, *p, v.updates, upcount);
  if (!u) return std::unexpected(std::move(u.error()));
  return decoded{std::move(v), *u};
}

// Needs the header to be in the writer already, since the counts are known only after each run is
// written and are patched in afterwards. One Name_inuse and one added set of two records put 1 at
// offset 6 and 2 at offset 8.
void encode(wire::writer& w, const t& v) {
  const int prcount = encode_map(w, v.prereqs, encode_prereq);
  w.patch_u16(6, static_cast<std::uint16_t>(prcount));
  const int upcount = encode_map(w, v.updates, encode_update);
  w.patch_u16(8, static_cast<std::uint16_t>(upcount));
}

}  // namespace dns::packet::update
