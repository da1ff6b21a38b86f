// The records of a message section or a zone: owner name -> record map, in
// the domain-name order (names that differ only in letter case are one key).
//
// Section decoders add one record at a time; `add` on an rvalue map moves the
// existing record set and merges into it, so building a section of n records
// costs O(n log n).
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "base/pretty.hpp"
#include "dns/rr_map.hpp"

namespace dns::name_rr_map {

namespace detail {
struct name_less {
  bool operator()(const name::t& a, const name::t& b) const { return base::domain_name::compare(a, b) < 0; }
};
}  // namespace detail

// A std::map of its own type, so that its printer is found for "{}".
struct t : std::map<name::t, rr_map::t, detail::name_less> {
  using map::map;
};

inline t empty() { return {}; }
t singleton(const name::t& n, rr_map::b x);
// Merges x into the record set held for (n, key): a set gains the records and
// keeps its TTL; a single value stays.  The entry takes n's letter case.
t add(const name::t& n, rr_map::b x, t m);
// The value held for n and the key of x, as a binding; none when absent.
const rr_map::b* find(const t& m, const name::t& n, const rr_map::k& key);
template <rr_map::kind K>
const rr_map::value_t<K>* find(const t& m, const name::t& n, const rr_map::key<K>& key) {
  auto it = m.find(n);
  return it == m.end() ? nullptr : rr_map::find(it->second, key);
}
// Drops from m every key that sub holds for the same name, whole.
t remove_sub(t m, const t& sub);
// Names of both; for a name in both, keys merged with unionee (b's TTL and single values win).
t union_(const t& a, const t& b);
// Same names and keys, values equal ignoring TTLs.
bool equal(const t& a, const t& b);
void pp(base::pretty::out& o, const t& m);
// The smallest TTL of all record sets; none for the empty map.
std::optional<std::int32_t> minimum_ttl(const t& m);

}  // namespace dns::name_rr_map
