/*
 * Converts domain names between label lists and wire form, with one compression map per message
 * and direction. The decoder walks labels up to a zero byte or a pointer, checks the total size,
 * and only then records its entries; each entry links to the next, so a later pointer rebuilds its
 * suffix from the map without rereading bytes. The encoder tries the longest suffix first and ends
 * the name with a pointer at the first hit. Names must pass through the same map in message order,
 * since a pointer resolves only to what is already recorded.
 */
#include "dns/name.hpp"

#include <algorithm>

#include "base/bytes.hpp"

namespace dns::name {

namespace {
// Counts every length byte and the final zero byte, after pointers are expanded.
constexpr int max_name_size = 255;
constexpr int pointer_reach = 0x4000;

// Each label follows its length byte, which keeps the labels "ab", "c" apart from "a", "bc". It
// also makes the tail of a key, cut at a label, the key of that shorter name; encode relies on
// this to look up suffixes.
std::string wire_key(const t& n) {
  std::string k;
  k.reserve(n.wire_size());
  for (std::size_t i = 0; i < n.count_labels(); ++i) {
    const auto& l = n.label(i);
    k.push_back(static_cast<char>(l.size()));
    k += base::domain_name::lowercase(l);
  }
  return k;
}
}  // namespace

// Matches exact offsets only, so a pointer into the middle of a label finds nothing and is
// rejected by decode.
const offset_map::entry* offset_map::lookup(int off) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), off,
                             [](const entry& e, int o) { return e.off < o; });
  return it != entries_.end() && it->off == off ? &*it : nullptr;
}

void offset_map::insert(entry e) {
  // Decoding moves forward through a message, so entries nearly always append.
  if (entries_.empty() || entries_.back().off < e.off) {
    entries_.push_back(std::move(e));
    return;
  }
  auto it = std::lower_bound(entries_.begin(), entries_.end(), e.off,
                             [](const entry& x, int o) { return x.off < o; });
  if (it != entries_.end() && it->off == e.off)
    *it = std::move(e);
  else
    entries_.insert(it, std::move(e));
}

// off must lie between two names: label entries link forward, so a cut inside a name would leave
// its first labels linked to a dropped entry, and collect would return a shortened name.
void offset_map::truncate_from(int off) {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), off,
                             [](const entry& e, int o) { return e.off < o; });
  entries_.erase(it, entries_.end());
}

void offset_map::collect(const entry* e, std::vector<std::string>& rev) const {
  // Labels leftmost first into `left`, then appended reversed.
  std::vector<const std::string*> left;
  while (e && e->k != kind::root) {
    if (e->k == kind::label) left.push_back(&e->label);
    e = lookup(e->next);
  }
  for (auto it = left.rbegin(); it != left.rend(); ++it) rev.push_back(**it);
}

std::optional<std::pair<t, int>> offset_map::find(int off) const {
  const entry* e = lookup(off);
  if (!e) return std::nullopt;
  std::vector<std::string> rev;
  collect(e, rev);
  return std::pair{t::of_rev_labels(std::move(rev)), int{e->size}};
}

result<std::pair<t, int>> decode(offset_map& map, std::string_view bytes, int off) {
  using entry = offset_map::entry;
  using kind = offset_map::kind;
  const int len = static_cast<int>(bytes.size());
  auto byte = [&](int p) { return static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(p)]); };

  struct label_at {
    int off;
    std::string_view text;
  };
  std::vector<label_at> read;
  int p = off;
  if (p < 0) return partial();
  // Bytes of the labels read here; the size check comes once the end of the
  // name is known, so that a name cut short is Partial wherever it is cut.
  int size_read = 0;
  while (true) {
    if (p >= len) return partial();
    std::uint8_t b = byte(p);
    if (b == 0 || b >= 0xC0) break;
    // Lengths end at 0x3F and pointers begin at 0xC0; the tags between are neither.
    if (b >= 0x40) return malformed(p, fmt::format("label tag 0x{:x}", b));
    // The label's bytes must all follow its length byte: with len 10, p 6 and b 4 only 3 bytes
    // remain, so the name is Partial.
    if (b > len - p - 1) return partial();
    read.push_back({p, bytes.substr(static_cast<std::size_t>(p + 1), b)});
    size_read += b + 1;
    p += 1 + b;
  }

  // Resolve the end: a zero byte is the root, a pointer what the map holds.
  std::vector<std::string> rev;
  int size;
  int after;
  entry end{p, kind::root, 1, -1, {}};
  const entry* rest = nullptr;  // what a pointer points to
  if (byte(p) == 0) {
    size = 1;
    after = p + 1;
  } else {
    if (p + 1 >= len) return partial();
    // The low six bits of the first byte are the high part of the offset: C1 05 gives (1 << 8) | 5
    // = 261.
    int target = ((byte(p) - 0xC0) << 8) | byte(p + 1);
    rest = map.lookup(target);
    if (!rest) return malformed(p, fmt::format("bad label offset: {}", target));
    size = rest->size;
    // The pointer entry takes over its target's size, so a later pointer to this pointer also gets
    // the full expanded size.
    end = entry{p, kind::pointer, static_cast<std::uint16_t>(size), target, {}};
    after = p + 2;
  }
  if (size + size_read > max_name_size) return malformed(p, "name too long");
  // rest points into the map's vector, so the labels are copied out before the inserts below can
  // move the entries.
  if (rest) map.collect(rest, rev);

  // Success: record the end and every label start, innermost first.
  map.insert(std::move(end));
  int next = p;
  for (auto it = read.rbegin(); it != read.rend(); ++it) {
    size += static_cast<int>(it->text.size()) + 1;
    map.insert(entry{it->off, kind::label, static_cast<std::uint16_t>(size), next, std::string(it->text)});
    rev.emplace_back(it->text);
    next = it->off;
  }
  return std::pair{t::of_rev_labels(std::move(rev)), after};
}

std::optional<int> name_offset_map::find(const t& n) const {
  auto it = m_.find(wire_key(n));
  if (it == m_.end()) return std::nullopt;
  return it->second;
}

int encode(const t& n, name_offset_map& map, std::string& buf, int off, bool compress) {
  const std::string key = wire_key(n);
  std::string_view rest = key;
  std::size_t i = 0;
  while (!rest.empty()) {
    // Without compress no pointer is written, but the suffixes are still recorded for later names
    // to point to.
    if (compress) {
      if (auto it = map.m_.find(rest); it != map.m_.end()) {
        // Stored offsets are below 0x4000, so the OR leaves them intact: offset 12 becomes C0 0C.
        base::bytes::set_u16(buf, off, static_cast<std::uint16_t>(0xC000 | it->second));
        return off + 2;
      }
    }
    const auto& l = n.label(i++);
    base::bytes::set_u8(buf, off, static_cast<std::uint8_t>(l.size()));
    base::bytes::blit(buf, off + 1, l);
    // A suffix starting further on is left out, because its offset would run into the pointer's
    // two tag bits.
    if (off < pointer_reach) map.m_.insert_or_assign(std::string(rest), off);
    off += 1 + static_cast<int>(l.size());
    rest.remove_prefix(1 + l.size());
  }
  // Reached when no suffix was found in the map; the root name has an empty key and comes straight
  // here.
  base::bytes::set_u8(buf, off, 0);
  return off + 1;
}

result<t> host(int off, const t& n) {
  auto h = base::domain_name::host(n);
  if (!h) return malformed(off, fmt::format("invalid hostname {}: {}", n, h.error().text));
  return n;
}

}  // namespace dns::name
