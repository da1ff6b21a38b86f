// Domain names in their wire form, with the compression state of one message.
//
// Decoding threads an offset_map through every name of a message: it maps the
// offset of each label start, terminating zero byte and pointer decoded so far
// to the name (suffix) found there.  A compression pointer resolves only
// through that map, so it can reach only earlier, completely decoded names:
// loops are impossible and no hop count is needed, and a decoder handed a
// prefix of the message still resolves pointers to any earlier name.
//
// Encoding threads a name_offset_map: each name suffix written below offset
// 16384 (the reach of a 14-bit pointer), matched ignoring ASCII case.
//
// Both maps are updated in place; a failed name decode leaves its map as it was.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/domain_name.hpp"
#include "dns/err.hpp"

namespace dns::name {

using t = base::domain_name::t;

class offset_map {
 public:
  // The name (suffix) recorded at off with its expanded size.
  std::optional<std::pair<t, int>> find(int off) const;
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  // The highest offset recorded (precondition: not empty).
  int last_offset() const { return entries_.back().off; }
  // Forgets every entry at off or later: undoes the names of a record whose
  // decoding failed, when they were the last ones recorded.
  void truncate_from(int off);

 private:
  friend result<std::pair<t, int>> decode(offset_map&, std::string_view, int);

  enum class kind : std::uint8_t { root, label, pointer };
  struct entry {
    int off;
    kind k;
    std::uint16_t size;  // expanded size of the name starting here
    int next;            // label: offset of the rest; pointer: its target
    std::string label;   // label kind only
  };
  const entry* lookup(int off) const;
  void insert(entry e);
  void collect(const entry* e, std::vector<std::string>& rev) const;

  std::vector<entry> entries_;  // sorted by offset
};

// Ok (name, offset after the name), or Partial, or Malformed with "label tag
// 0x%x", "bad label offset: N" or "name too long".  Never throws.
[[nodiscard]] result<std::pair<t, int>> decode(offset_map& map, std::string_view bytes, int off);

class name_offset_map {
 public:
  std::optional<int> find(const t& n) const;
  std::size_t size() const { return m_.size(); }

 private:
  friend int encode(const t&, name_offset_map&, std::string&, int, bool);
  struct hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  // Keyed by the lower-cased uncompressed wire form of the name, without the
  // final zero byte.
  std::unordered_map<std::string, int, hash, std::equal_to<>> m_;
};

// Writes n at off into buf and returns the offset after it; throws
// base::bytes::out_of_range at the buffer's end (what was written stays).
int encode(const t& n, name_offset_map& map, std::string& buf, int off, bool compress = true);

// n when it is a host name, else Malformed (off, "invalid hostname %a: %s").
[[nodiscard]] result<t> host(int off, const t& n);

}  // namespace dns::name
