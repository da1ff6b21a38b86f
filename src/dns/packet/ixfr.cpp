/*
 * Reads, writes, compares and prints an IXFR answer. decode reads the first SOA, lets the record
 * count and the second record choose the form, and leaves the last record for one check shared by
 * all longer forms. read_sequences fills the two maps of a Difference, however many sequences
 * arrive, while encode writes a single sequence. The offset moves past each record before its
 * content is checked, so errors point behind the record.
 */
#include "dns/packet/ixfr.hpp"

#include <optional>
#include <utility>

#include "dns/packet/section.hpp"
#include "dns/rr_map.hpp"

namespace dns::packet::ixfr {

namespace {

// The pointer goes into b and is valid no longer than b is; null means another record type.
const soa::t* as_soa(const rr_map::b& b) {
  const auto* p = std::get_if<rr_map::binding<rr_map::kind::Soa>>(&b);
  return p ? &p->value : nullptr;
}

void add_rr(name::t&& owner, rr_map::b&& b, name_rr_map::t& acc) { name_rr_map::add_to(acc, owner, std::move(b)); }

result<rr_at> read_rr(name::offset_map& m, std::string_view bytes, int off) { return decode_rr(m, bytes, off); }

constexpr std::string_view not_same_name = "IXFR SOA RRs do not use the same name";
constexpr std::string_view not_equal = "IXFR SOA RRs are not equal";

// Reads the difference sequences from budget records at off, the first
// sequence opened by old (owned by old_owner, read before off).  Returns the
// offset after the last record read.
result<int> read_sequences(const name::t& zone, const soa::t& current, name::t old_owner, soa::t old,
                           Difference& d, name::offset_map& m, std::string_view bytes, int off, int budget) {
  // Reads records into into until an SOA record (kept in soa_rr) or the
  // end of the record budget.
  auto read_until_soa = [&](name_rr_map::t& into, std::optional<rr_at>& soa_rr) -> std::optional<decode_err> {
    // A spent budget ends the loop with soa_rr still empty, which tells the caller that no further
    // SOA came.
    while (budget > 0) {
      auto r = decode_rr(m, bytes, off);
      if (!r) return std::move(r.error());
      --budget;
      off = r->end;
      if (as_soa(r->b)) {
        soa_rr = std::move(*r);
        return std::nullopt;
      }
      name_rr_map::add_to(into, r->owner, std::move(r->b));
    }
    return std::nullopt;
  };
  for (;;) {
    // A sequence opens with an older version of this zone.
    if (!base::domain_name::equal(old_owner, zone)) return malformed(off, std::string(not_same_name));
    if (!soa::newer(old, current)) return malformed(off, std::string(not_equal));
    // Deletions, up to the SOA of the version they lead to.
    std::optional<rr_at> new_soa;
    if (auto e = read_until_soa(d.deleted, new_soa)) return std::unexpected(std::move(*e));
    // The budget ran out, so the one record left is the closing SOA, which decode reads itself.
    if (!new_soa) return off;
    if (!base::domain_name::equal(new_soa->owner, old_owner)) return malformed(off, std::string(not_same_name));
    const soa::t& next = *as_soa(new_soa->b);
    if (!soa::newer(old, next)) return malformed(off, std::string(not_equal));
    // Additions, up to the SOA that opens the next sequence.
    std::optional<rr_at> next_old;
    if (auto e = read_until_soa(d.added, next_old)) return std::unexpected(std::move(*e));
    // For SOA, old SOA, one deletion, SOA, one addition, SOA the budget is 6 - 3 = 3: the
    // deletion, the inner SOA and the addition use it up, and reading ends here.
    if (!next_old) return off;
    // next_old ends with this iteration, so its owner and SOA are taken over first. d.old_soa
    // keeps the SOA of the first sequence.
    old_owner = std::move(next_old->owner);
    old = *as_soa(next_old->b);
  }
}

}  // namespace

bool equal(const t& a, const t& b) {
  // The index test has to come first, because std::get below throws when the alternatives differ.
  if (soa::compare(a.soa, b.soa) != 0 || a.content.index() != b.content.index()) return false;
  if (const auto* f = std::get_if<Full>(&a.content)) return name_rr_map::equal(f->data, std::get<Full>(b.content).data);
  if (const auto* d = std::get_if<Difference>(&a.content)) {
    const auto& e = std::get<Difference>(b.content);
    return soa::compare(d->old_soa, e.old_soa) == 0 && name_rr_map::equal(d->deleted, e.deleted) &&
           name_rr_map::equal(d->added, e.added);
  }
  return true;
}

void pp(base::pretty::out& o, const t& v) {
  std::visit(
      [&](const auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, Empty>)
          base::pretty::print(o, "IXFR {} empty", v.soa);
        else if constexpr (std::is_same_v<C, Full>)
          base::pretty::print(o, "IXFR {} full {}", v.soa, c.data);
        else
          base::pretty::print(o, "IXFR {} difference oldsoa {} delete {} add {}", v.soa, c.old_soa, c.deleted,
                              c.added);
      },
      v.content);
}

result<decoded> decode(bool truncated, std::string_view bytes, name::offset_map& m, int off, int ancount) {
  if (truncated) return dns::partial();
  // 6 is the offset of ANCOUNT in the message.
  if (ancount < 1) return malformed(6, fmt::format("IXFR needs at least one RRs in answer {}", ancount));
  auto first = decode_rr(m, bytes, off);
  if (!first) return std::unexpected(std::move(first.error()));
  off = first->end;
  const soa::t* cur = as_soa(first->b);
  if (!cur) return malformed(off, "IXFR first RR not a SOA");
  // zone and current refer into first, so first must not be moved from before the final checks are
  // done.
  const name::t& zone = first->owner;
  const soa::t& current = *cur;
  if (ancount == 1) return decoded{t{current, Empty{}}, off};

  // Two records that are both SOAs stay a Full with no data; the second is then read as the
  // closing one.
  content c = Full{};
  if (ancount >= 3) {
    auto second = decode_rr(m, bytes, off);
    if (!second) return std::unexpected(std::move(second.error()));
    off = second->end;
    if (const soa::t* old = as_soa(second->b)) {
      Difference d{*old, {}, {}};
      // The first, second and last records are outside the budget, hence ancount - 3. Moving the
      // owner leaves old valid, since it points into second->b.
      auto end = read_sequences(zone, current, std::move(second->owner), *old, d, m, bytes, off, ancount - 3);
      if (!end) return std::unexpected(std::move(end.error()));
      off = *end;
      c = std::move(d);
    } else {
      name_rr_map::t data = name_rr_map::singleton(second->owner, std::move(second->b));
      // With five records the singleton holds the second, decode_n reads 5 - 3 = 2 more, and the
      // fifth is left as the closing SOA.
      auto end = decode_n(add_rr, read_rr, m, bytes, off, data, ancount - 3);
      if (!end) return std::unexpected(std::move(end.error()));
      off = *end;
      c = Full{std::move(data)};
    }
  }

  auto last = decode_rr(m, bytes, off);
  if (!last) return std::unexpected(std::move(last.error()));
  off = last->end;
  const soa::t* closing = as_soa(last->b);
  if (!closing) return malformed(off, "IXFR last RR not a SOA");
  if (!base::domain_name::equal(last->owner, zone)) return malformed(off, std::string(not_same_name));
  if (soa::compare(current, *closing) != 0) return malformed(off, std::string(not_equal));
  return decoded{t{current, std::move(c)}, off};
}

void encode(wire::writer& w, const name::t& zone, const t& v) {
  const rr_map::b s = rr_map::make_b(rr_map::Soa, v.soa);
  int n = rr_map::encode(zone, s, w);
  std::visit(
      [&](const auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, Full>) {
          n += encode_data(c.data, w);
          n += rr_map::encode(zone, s, w);
        } else if constexpr (std::is_same_v<C, Difference>) {
          // The old SOA opens the sequence, the current one divides deletions from additions, and
          // once more closes the section. With one record in each map n reaches 6.
          n += rr_map::encode(zone, rr_map::make_b(rr_map::Soa, c.old_soa), w);
          n += encode_data(c.deleted, w);
          n += rr_map::encode(zone, s, w);
          n += encode_data(c.added, w);
          n += rr_map::encode(zone, s, w);
        }
      },
      v.content);
  // The count is known only after all records are written, so bytes 6 and 7 must already be in the
  // buffer to be patched.
  w.patch_u16(6, static_cast<std::uint16_t>(n));
}

}  // namespace dns::packet::ixfr
