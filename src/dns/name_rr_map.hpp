// The records of a message section or a zone: owner name -> record map, in
// the domain-name order (names that differ only in letter case are one key).
//
// The map is keyed by each owner's sort key (its labels rightmost first,
// lower-cased: base::domain_name::sort_key), so every comparison of a look-up
// is one memcmp; the key lives in the node beside the name, inline for the
// common sizes.  Section decoders add one record at a time; `add` on an
// rvalue map merges into the held record set in place, so building a
// section of n records costs O(n log n).
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include "base/pretty.hpp"
#include "dns/rr_map.hpp"

namespace dns::name_rr_map {

// A name with its sort key.  It converts from and to a name, so m.find(name)
// and name functions on m.begin()->first work.  The key ignores letter case,
// so the name beside it may change case in place (see add).
class keyed_name {
 public:
  keyed_name(const name::t& n);  // NOLINT: implicit by design
  keyed_name(name::t&& n);       // NOLINT: implicit by design
  keyed_name(const keyed_name& o);
  keyed_name(keyed_name&& o) noexcept = default;
  keyed_name& operator=(const keyed_name&) = delete;
  operator const name::t&() const { return name_; }  // NOLINT: implicit by design
  const name::t& name() const { return name_; }
  std::string_view key() const { return {heap_ ? heap_.get() : inl_, len_}; }
  // The same name in another letter case: the key stays.
  void rename(const name::t& n) const { name_ = n; }

 private:
  void set_key();
  static constexpr std::size_t inline_key = 56;
  mutable name::t name_;
  std::uint16_t len_ = 0;
  char inl_[inline_key];
  std::unique_ptr<char[]> heap_;
};
inline void pp(base::pretty::out& o, const keyed_name& k) { base::domain_name::pp(o, k.name()); }

// Sort keys of one zone share a long prefix (the zone's labels), so the
// comparison runs eight bytes a step, inline.
struct by_key {
  bool operator()(const keyed_name& a, const keyed_name& b) const {
    std::string_view x = a.key(), y = b.key();
    const std::size_t n = std::min(x.size(), y.size());
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      std::uint64_t p, q;
      std::memcpy(&p, x.data() + i, 8);
      std::memcpy(&q, y.data() + i, 8);
      if (p != q) return __builtin_bswap64(p) < __builtin_bswap64(q);
    }
    for (; i < n; ++i)
      if (x[i] != y[i]) return static_cast<unsigned char>(x[i]) < static_cast<unsigned char>(y[i]);
    return x.size() < y.size();
  }
};

// A std::map of its own type, so that its printer is found for "{}".
struct t : std::map<keyed_name, rr_map::t, by_key> {
  using map::map;
};

inline t empty() { return {}; }
t singleton(const name::t& n, rr_map::b x);
// Merges x into the record set held for (n, key): a set gains the records and
// keeps its TTL; a single value stays.  The entry takes n's letter case.
t add(const name::t& n, rr_map::b x, t m);
// The same in place.
void add_to(t& m, const name::t& n, rr_map::b&& x);
// The value held for n and the key of x, as a binding; none when absent.
const rr_map::b* find(const t& m, const name::t& n, const rr_map::k& key);
template <rr_map::kind K>
const rr_map::value_t<K>* find(const t& m, const name::t& n, const rr_map::key<K>& key) {
  auto it = m.find(keyed_name(n));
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
