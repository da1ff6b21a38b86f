#include "dns/packet/answer.hpp"

#include <unordered_set>
#include <vector>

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
  if (!an) return std::unexpected(std::move(an.error()));
  if (!an->full) {
    if (!truncated) return partial();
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

namespace {

// DNAME (RFC 6672) has no key of its own: its sets are Unknown 39.
constexpr int dname_type = 39;
const rr_map::k& dname_key() {
  static const rr_map::k k = rr_map::Unknown(rr_map::I::of_int(dname_type).value());
  return k;
}

// The RRSIGs of v over the DNAME (over_dname) or over other types.
rr_map::b sigs_over_dname(const rr_map::value_t<rr_map::kind::Rrsig>& v, bool over_dname) {
  auto r = v;
  r.rrs.erase_if([&](const rrsig::t& s) { return (s.type_covered == dname_type) != over_dname; });
  return rr_map::make_b(rr_map::Rrsig, std::move(r));
}

using entry = name_rr_map::t::const_iterator;

// The answer section as it is written.  Entries stand for names ignoring
// case, so an entry's address is the name.
class chain_writer {
 public:
  chain_writer(wire::writer& w, const name_rr_map::t& answer) : w_(w), answer_(answer) {
    for (auto it = answer.begin(); it != answer.end(); ++it)
      if (rr_map::mem(it->second, dname_key())) dname_owners_.push_back(it);
  }

  // Writes the name n of the chain: first each DNAME set above it that has
  // not been written (the topmost first, as map order puts ancestors before
  // their descendants), then all its record sets.  Returns the CNAME target,
  // or none when the chain ends here: n is absent or already written, or
  // holds no CNAME.
  const name::t* write(const name::t& n) {
    for (entry d : dname_owners_)
      if (n.count_labels() > d->first.name().count_labels() && base::domain_name::is_subdomain(n, d->first.name()))
        write_dname(d);
    auto it = answer_.find(n);
    if (it == answer_.end() || !written_.insert(&it->first).second) return nullptr;
    const name::t& owner = it->first.name();
    const rr_map::t& rm = it->second;
    const bool dname_done = dnames_.contains(&it->first);
    const name::t* next = nullptr;
    for (const auto& x : rm.bindings()) {
      if (dname_done && rr_map::key_of(x) == dname_key()) continue;
      if (const auto* sigs = std::get_if<rr_map::binding<rr_map::kind::Rrsig>>(&x); sigs && dname_done) {
        count_ += rr_map::encode(owner, rm, sigs_over_dname(sigs->value, false), w_, class_::t::IN);
        continue;
      }
      count_ += rr_map::encode(owner, rm, x, w_, class_::t::IN);
      if (const auto* c = std::get_if<rr_map::binding<rr_map::kind::Cname>>(&x)) next = &c->value.rr;
    }
    return next;
  }

  int count() const { return count_; }

 private:
  // The DNAME set of d and the RRSIGs over it, once, and not when d was
  // written whole.
  void write_dname(entry d) {
    if (written_.contains(&d->first) || !dnames_.insert(&d->first).second) return;
    const name::t& owner = d->first.name();
    const rr_map::t& rm = d->second;
    count_ += rr_map::encode(owner, rm, *rr_map::find_b(rm, dname_key()), w_, class_::t::IN);
    if (const auto* sigs = rr_map::find(rm, rr_map::Rrsig))
      count_ += rr_map::encode(owner, rm, sigs_over_dname(*sigs, true), w_, class_::t::IN);
  }

  wire::writer& w_;
  const name_rr_map::t& answer_;
  std::vector<entry> dname_owners_;  // in map order
  std::unordered_set<const name_rr_map::keyed_name*> written_;  // names written whole
  std::unordered_set<const name_rr_map::keyed_name*> dnames_;   // owners whose DNAME set was written
  int count_ = 0;
};

}  // namespace

int encode_answer(wire::writer& w, const question::t& q, const name_rr_map::t& answer) {
  chain_writer c(w, answer);
  for (const name::t* current = &q.name; current;) current = c.write(*current);
  return c.count();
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
