/*
 * Reads and writes the two record sections that follow the question. Decoding runs answer first,
 * then authority, through one offset map, so authority names can point back into the answer.
 * Encoding keeps the same order and fills in each header count once its section is written, since
 * the number of records is known only then.
 */
#include "dns/packet/answer.hpp"

#include <algorithm>
#include <unordered_set>

#include "base/bytes.hpp"
#include "base/log.hpp"
#include "dns/class.hpp"
#include "dns/core.hpp"
#include "dns/packet/section.hpp"

namespace dns::packet::answer {

bool is_empty(const t& a) { return a.answer.empty() && a.authority.empty(); }

bool equal(const t& a, const t& b) {
  return name_rr_map::equal(a.answer, b.answer) && name_rr_map::equal(a.authority, b.authority);
}

void pp(base::pretty::out& o, const t& a) { base::pretty::print(o, "answer {} authority {}", a.answer, a.authority); }

result<decoded> decode(const header::t& h, std::string_view bytes, name::offset_map& m, int off) {
  const bool truncated = h.flags.contains(flag::Truncation);
  if (bytes.size() < static_cast<std::size_t>(header::length)) return partial();
  const int ancount = base::bytes::get_u16(bytes, 6);
  const int nscount = base::bytes::get_u16(bytes, 8);
  t data;
  auto an = decode_n_partial(m, bytes, off, data.answer, ancount);
  // A malformed record fails the decode even when the header has TC; the flag excuses only a
  // section that is cut short.
  if (!an) return std::unexpected(std::move(an.error()));
  if (!an->full) {
    if (!truncated) return partial();
    // With TC, an ANCOUNT of 3 and two whole records, the two are kept and end stays at off, not
    // after the second record.
    return decoded{std::move(data), off, false, true};
  }
  auto ns = decode_n_partial(m, bytes, an->end, data.authority, nscount);
  if (!ns) return std::unexpected(std::move(ns.error()));
  if (!ns->full) {
    if (!truncated) return partial();
    return decoded{std::move(data), an->end, false, true};
  }
  return decoded{std::move(data), ns->end, true, truncated};
}

int encode_answer(wire::writer& w, const question::t& q, const name_rr_map::t& answer) {
  int count = 0;
  // The names written so far: a CNAME back to one of them ends the section.
  // Entries stand for names ignoring case, so an entry's address is the name.
  // Chains are short: the first names are searched in place, later ones hashed.
  using entry = const name_rr_map::keyed_name*;
  constexpr int in_place = 8;
  entry first[in_place];
  int nfirst = 0;
  std::unordered_set<entry> later;
  const auto insert = [&](entry e) {
    if (std::find(first, first + nfirst, e) != first + nfirst) return false;
    if (nfirst < in_place) {
      first[nfirst++] = e;
      return true;
    }
    return later.insert(e).second;
  };
  // Points at the question's name, then into values held by answer, which stays unchanged here, so
  // the pointer remains valid across rounds.
  const name::t* current = &q.name;
  for (;;) {
    auto it = answer.find(*current);
    if (it == answer.end()) break;
    // With a CNAME to b and b CNAME to a, the third look-up finds the entry of a again and stops
    // after two records.
    if (!insert(&it->first)) break;
    // Stays null unless this name has a CNAME, which ends the chain after its sets are written.
    current = nullptr;
    for (const auto& x : it->second.bindings()) {
      count += rr_map::encode(it->first.name(), x, w, class_::t::IN);
      if (const auto* c = std::get_if<rr_map::binding<rr_map::kind::Cname>>(&x)) current = &c->value.rr;
    }
    if (!current) break;
  }
  return count;
}

counts encode(wire::writer& w, const question::t& q, const t& a) {
  base::log::debug(log_src(), "trying to encode the answer, following question {} {}", q, a.answer);
  const int an = encode_answer(w, q, a.answer);
  w.patch_u16(6, static_cast<std::uint16_t>(an));
  const int ns = encode_data(a.authority, w);
  w.patch_u16(8, static_cast<std::uint16_t>(ns));
  return {an, ns};
}

}  // namespace dns::packet::answer
