// Domain names in their wire form, with the compression state of one message.
//
// Decoding threads an offset_map through every name of a message: the offset
// of each label start, terminating zero byte and pointer decoded so far, with
// the expanded size of the name (suffix) found there.  It holds offsets only;
// a pointer's name is copied from the message bytes.  A pointer resolves
// through that map, so it reaches earlier, completely decoded names; a target
// the map does not hold is read from the message itself when it lies after
// the header and before the pointer (every further pointer before the last),
// as RFC 1035 lets a pointer name any prior occurrence of a name — record data
// kept as raw bytes holds names the map never saw.  Either way every hop goes
// backwards, so loops are impossible.
//
// Encoding threads a name_offset_map: each name suffix written below offset
// 16384 (the reach of a 14-bit pointer), matched ignoring ASCII case.  It is
// an open-addressing table over one arena of lower-cased suffixes, and from
// its first mark on it keeps a log of its changes so that a writer can roll
// back to that mark.
//
// Both maps are updated in place; a failed name decode leaves its map as it was.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/domain_name.hpp"
#include "dns/err.hpp"

namespace dns::name {

using t = base::domain_name::t;

class offset_map {
 public:
  // The name (suffix) recorded at off with its expanded size, read from the
  // message this map was last used on.
  std::optional<std::pair<t, int>> find(int off) const;
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  // The highest offset recorded (precondition: not empty).
  int last_offset() const { return entries_.back().off; }
  // Forgets every entry at off or later: undoes the names of a record whose
  // decoding failed, when they were the last ones recorded.
  void truncate_from(int off);
  void clear() { entries_.clear(); msg_ = {}; }

 private:
  friend result<std::pair<t, int>> decode(offset_map&, std::string_view, int);
  struct entry {
    std::uint16_t off;
    std::uint16_t size;  // expanded size of the name starting here
    std::uint16_t data;  // where its bytes begin: off, or for a pointer the first label or zero byte it leads to
  };
  class walker;
  const entry* lookup(int off) const;
  void insert(entry e);

  std::vector<entry> entries_;  // sorted by offset
  std::string_view msg_;        // the longest view of the message seen
};

// Ok (name, offset after the name), or Partial, or Malformed with "label tag
// 0x{:x}", "bad label offset: N" or "name too long".  Never throws.
[[nodiscard]] result<std::pair<t, int>> decode(offset_map& map, std::string_view bytes, int off);

class name_offset_map {
 public:
  std::optional<int> find(const t& n) const;
  std::size_t size() const { return count_; }
  // A point to roll back to, and the rollback: entries added since are
  // dropped, entries moved since get their old offset back.  Changes are
  // logged from the first mark on: none before it can be rolled back.
  std::size_t mark() {
    logging_ = true;
    return log_.size();
  }
  void rollback(std::size_t mark);

 private:
  friend int encode(const t&, name_offset_map&, std::string&, int, bool);
  static constexpr std::size_t absent = static_cast<std::size_t>(-1);
  struct slot {  // all zero: empty
    std::uint32_t hash;
    std::uint32_t key_off;  // into keys_
    std::uint16_t key_len;  // 0: empty slot (a key is never empty)
    std::uint16_t msg_off;
  };
  struct change {
    std::uint32_t hash;
    std::uint32_t key_off;
    std::uint16_t key_len;
    std::int32_t old_off;  // -1: the entry was new
  };
  // A name as the table sees it: the key (the wire form without its zero
  // byte, lower-cased), its label starts and the hash of each suffix's key.
  struct prepared {
    int len = -1;  // the key's length; -1 before the first name
    int labels = 0;
    unsigned char raw[256 + 16];    // the wire form as given, zeros after it
    unsigned char lower[256 + 16];  // lower-cased, zeros after it
    std::uint8_t starts[128];
    std::uint32_t hash[128];
    void set(std::string_view wire);
    int end(int i) const { return i + 1 < labels ? starts[i + 1] : len; }
    std::string_view key(int i) const {
      return {reinterpret_cast<const char*>(lower) + starts[i], static_cast<std::size_t>(len - starts[i])};
    }
  };
  // The name prepared, reusing the last one when it is the same bytes:
  // records in a row often share their owner.
  const prepared& prepare(std::string_view wire);
  std::size_t find_slot(std::string_view key, std::uint32_t h) const;  // absent when not there
  // Sets key's offset: replaces an entry (put) or adds one known not to be there (add).
  void put(std::uint32_t key_off, std::uint16_t key_len, std::uint32_t h, int off);
  void add(std::uint32_t key_off, std::uint16_t key_len, std::uint32_t h, int off);
  void erase_slot(std::size_t i);
  void grow();

  std::unique_ptr<slot[]> slots_;
  std::size_t nslots_ = 0;  // a power of two, or 0
  std::string keys_;  // lower-cased suffixes, without the final zero byte
  std::size_t count_ = 0;
  std::vector<change> log_;
  bool logging_ = false;
  prepared last_;
};

// Writes n at off into buf and returns the offset after it; throws
// base::bytes::out_of_range at the buffer's end (what was written stays).
int encode(const t& n, name_offset_map& map, std::string& buf, int off, bool compress = true);

// n when it is a host name, else Malformed (off, "invalid hostname {}: {}").
[[nodiscard]] result<t> host(int off, const t& n);
// The same check without building a value.
[[nodiscard]] std::optional<decode_err> check_host(int off, const t& n);

}  // namespace dns::name
