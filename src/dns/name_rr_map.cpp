/*
 * Builds, merges and compares maps from owner name to record set. A keyed_name computes its sort
 * key once, at construction, and the ordering, look-ups and equality here use those bytes, so the
 * spelling of a name can change without moving its node. add_to does the merging in place, and add
 * wraps it for a map passed by value.
 */
#include "dns/name_rr_map.hpp"

namespace dns::name_rr_map {

void keyed_name::set_key() {
  unsigned char buf[base::domain_name::max_sort_key];
  const std::size_t n = base::domain_name::sort_key(name_, buf);
  // The key goes to the heap only above 56 bytes; key() tells the two cases apart by whether heap_
  // is set.
  if (n > inline_key) {
    heap_ = std::make_unique_for_overwrite<char[]>(n);
    std::memcpy(heap_.get(), buf, n);
  } else {
    std::memcpy(inl_, buf, n);
  }
  len_ = static_cast<std::uint16_t>(n);
}

keyed_name::keyed_name(const name::t& n) : name_(n) { set_key(); }
keyed_name::keyed_name(name::t&& n) : name_(std::move(n)) { set_key(); }
keyed_name::keyed_name(const keyed_name& o) : name_(o.name_), len_(o.len_) {
  if (o.heap_) {
    heap_ = std::make_unique_for_overwrite<char[]>(len_);
    std::memcpy(heap_.get(), o.heap_.get(), len_);
  } else {
    // Only the first len_ bytes of inl_ were ever written, so no more than those are copied.
    std::memcpy(inl_, o.inl_, len_);
  }
}

t singleton(const name::t& n, rr_map::b x) {
  t m;
  m.emplace(keyed_name(n), rr_map::singleton(std::move(x)));
  return m;
}

void add_to(t& m, const name::t& n, rr_map::b&& x) {
  keyed_name k(n);
  // Zones and sections often come in name order: a name past the last one
  // needs no search.
  auto it = m.end();
  if (!m.empty() && !by_key{}(std::prev(it)->first, k)) it = m.lower_bound(k);
  // it is now the first entry not below k; if k sorts before it, the name is absent and it serves
  // as the insertion hint.
  if (it == m.end() || by_key{}(k, it->first)) {
    m.emplace_hint(it, std::piecewise_construct, std::forward_as_tuple(std::move(k)),
                   std::forward_as_tuple(std::move(x)));
    return;
  }
  // Held in another letter case: the entry takes the case of n.
  if (!base::domain_name::same_bytes(it->first.name(), n)) it->first.rename(n);
  rr_map::merge_in(it->second, std::move(x));
}

t add(const name::t& n, rr_map::b x, t m) {
  add_to(m, n, std::move(x));
  return m;
}

const rr_map::b* find(const t& m, const name::t& n, const rr_map::k& key) {
  auto it = m.find(n);
  return it == m.end() ? nullptr : rr_map::find_b(it->second, key);
}

t remove_sub(t m, const t& sub) {
  for (const auto& [n, keys] : sub) {
    auto it = m.find(n);
    if (it == m.end()) continue;
    // Only the keys of sub matter: its values and TTLs are not compared.
    for (const auto& x : keys.bindings()) it->second = rr_map::remove(std::move(it->second), rr_map::key_of(x));
    // An owner left without records is dropped, as equal would otherwise count it as a name.
    if (rr_map::is_empty(it->second)) m.erase(it);
  }
  return m;
}

t union_(const t& a, const t& b) {
  // Starting from a copy of a means a name in both keeps a's letter case.
  t r = a;
  for (const auto& [n, rb] : b) {
    auto it = r.find(n);
    if (it == r.end()) {
      r.emplace(n, rb);
      continue;
    }
    it->second = rr_map::union_(it->second, rb,
                                [](const rr_map::b& x, const rr_map::b& y) { return rr_map::unionee(x, y); });
  }
  return r;
}

bool equal(const t& a, const t& b) {
  // Besides being quick, this keeps j from running past the end of b. Both maps share one order,
  // so the first differing key settles the answer.
  if (a.size() != b.size()) return false;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
    if (i->first.key() != j->first.key()) return false;
    if (!rr_map::equal(i->second, j->second, rr_map::equal_rr)) return false;
  }
  return true;
}

void pp(base::pretty::out& o, const t& m) {
  bool first = true;
  for (const auto& [n, rm] : m)
    for (const auto& x : rm.bindings()) {
      if (!first) o.push_back('\n');
      first = false;
      base::pretty::text(o, rr_map::text(n, x));
    }
}

std::optional<std::int32_t> minimum_ttl(const t& m) {
  std::optional<std::int32_t> r;
  for (const auto& [n, rm] : m)
    if (auto v = rr_map::minimum_ttl(rm); v && (!r || *v < *r)) r = v;
  return r;
}

}  // namespace dns::name_rr_map
