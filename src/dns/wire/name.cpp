#include "dns/wire/name.hpp"

#include <algorithm>
#include <cstring>

#include "base/bytes.hpp"

namespace dns::name {

namespace {
constexpr int max_name_size = 255;
constexpr int pointer_reach = 0x4000;
constexpr int header_size = 12;
// A name has at most 127 labels; a longer chain of pointers is refused.
constexpr int max_hops = 128;

std::uint8_t byte_at(std::string_view b, int p) { return static_cast<std::uint8_t>(b[static_cast<std::size_t>(p)]); }

}  // namespace

// Copies the rest of a name into a buffer by following the message bytes.
// A hop lands either on what the offset map recorded (a name decoded before:
// its bytes were checked then) or, for a target the map does not hold, on
// bytes after the header and before the pointer; reads in such bytes stay
// before that pointer, so every unchecked hop goes backwards.
class offset_map::walker {
 public:
  enum class r { ok, bad, too_long };
  walker(const offset_map& m, std::string_view b, char* out, int size) : m_(m), b_(b), out_(out), size_(size) {}

  // Follows the pointer at q to target, then copies labels to the end.
  r follow(int q, int target) {
    if (!jump(q, target)) return r::bad;
    return copy();
  }
  // Copies the name recorded at entry e.
  r from(const entry& e) {
    pos_ = e.data;
    checked_ = true;
    return copy();
  }
  int size() const { return size_; }
  int labels() const { return labels_; }
  int data() const { return data_; }

 private:
  bool jump(int q, int target) {
    if (++hops_ > max_hops) return false;
    if (checked_) {
      if (const entry* e = m_.lookup(q)) {
        pos_ = e->data;
        return true;
      }
    }
    if (const entry* e = m_.lookup(target)) {
      pos_ = e->data;
      checked_ = true;
      return true;
    }
    if (target < header_size || target >= q || target >= limit_) return false;
    limit_ = q;
    pos_ = target;
    checked_ = false;
    return true;
  }

  r copy() {
    const int len = static_cast<int>(b_.size());
    while (true) {
      const int end = checked_ ? len : std::min(len, limit_);
      if (pos_ >= end) return r::bad;
      std::uint8_t c = byte_at(b_, pos_);
      if (c >= 0xC0) {
        if (pos_ + 1 >= end) return r::bad;
        if (!jump(pos_, ((c - 0xC0) << 8) | byte_at(b_, pos_ + 1))) return r::bad;
        continue;
      }
      if (data_ < 0) data_ = pos_;
      if (c == 0) {
        if (size_ + 1 > max_name_size) return r::too_long;
        if (out_) out_[size_] = 0;
        ++size_;
        return r::ok;
      }
      // A run of labels up to the next pointer or zero byte, copied at once.
      const int run = pos_;
      int n = 0;
      while (c != 0 && c < 0x40) {
        if (c > end - pos_ - 1) return r::bad;
        if (size_ + n + 1 + c + 1 > max_name_size) return r::too_long;
        n += 1 + c;
        ++labels_;
        pos_ += 1 + c;
        if (pos_ >= end) return r::bad;
        c = byte_at(b_, pos_);
      }
      if (c >= 0x40 && c < 0xC0) return r::bad;
      if (out_) std::memcpy(out_ + size_, b_.data() + run, static_cast<std::size_t>(n));
      size_ += n;
    }
  }

  const offset_map& m_;
  std::string_view b_;
  char* out_;
  int size_;
  int labels_ = 0;
  int pos_ = 0;
  int data_ = -1;
  int limit_ = 0x10000;
  int hops_ = 0;
  bool checked_ = false;
};

const offset_map::entry* offset_map::lookup(int off) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), off,
                             [](const entry& e, int o) { return e.off < o; });
  return it != entries_.end() && it->off == off ? &*it : nullptr;
}

void offset_map::insert(entry e) {
  // Decoding moves forward through a message, so entries nearly always append.
  if (entries_.empty() || entries_.back().off < e.off) {
    entries_.push_back(e);
    return;
  }
  auto it = std::lower_bound(entries_.begin(), entries_.end(), e.off,
                             [](const entry& x, int o) { return x.off < o; });
  if (it != entries_.end() && it->off == e.off)
    *it = e;
  else
    entries_.insert(it, e);
}

void offset_map::truncate_from(int off) {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), off,
                             [](const entry& e, int o) { return e.off < o; });
  entries_.erase(it, entries_.end());
}

std::optional<std::pair<t, int>> offset_map::find(int off) const {
  const entry* e = lookup(off);
  if (!e) return std::nullopt;
  char wire[max_name_size + 1];
  walker w(*this, msg_, wire, 0);
  if (w.from(*e) != walker::r::ok) return std::nullopt;
  return std::pair{t::of_wire_unchecked({wire, static_cast<std::size_t>(w.size())}, static_cast<std::size_t>(w.labels())),
                   int{e->size}};
}

result<std::pair<t, int>> decode(offset_map& map, std::string_view bytes, int off) {
  using entry = offset_map::entry;
  using walker = offset_map::walker;
  const int len = static_cast<int>(bytes.size());
  if (bytes.size() > map.msg_.size()) map.msg_ = bytes;

  // The labels read here, copied into the name while they fit; the size
  // check comes once the end is known, so that a name cut short is Partial
  // wherever it is cut.
  char wire[max_name_size + 1];
  std::uint16_t starts[128];
  int nstarts = 0;
  int size = 0;  // bytes of the labels read
  int p = off;
  if (p < 0) return partial();
  while (true) {
    if (p >= len) return partial();
    std::uint8_t b = byte_at(bytes, p);
    if (b == 0 || b >= 0xC0) break;
    if (b >= 0x40) return malformed(p, fmt::format("label tag 0x{:x}", b));
    if (b > len - p - 1) return partial();
    if (size + 1 + b < max_name_size) starts[nstarts++] = static_cast<std::uint16_t>(p);
    size += 1 + b;
    p += 1 + b;
  }
  const bool fits = size < max_name_size;
  // The labels read here lie contiguous in the message: one copy.
  if (fits) std::memcpy(wire, bytes.data() + off, static_cast<std::size_t>(size));

  // Resolve the end: a zero byte is the root, a pointer the name it names.
  int total;
  int after;
  int labels = nstarts;
  int data = p;  // where the bytes of the rest begin
  if (byte_at(bytes, p) == 0) {
    if (!fits) return malformed(p, "name too long");
    wire[size] = 0;
    total = size + 1;
    after = p + 1;
  } else {
    if (p + 1 >= len) return partial();
    const int target = ((byte_at(bytes, p) - 0xC0) << 8) | byte_at(bytes, p + 1);
    after = p + 2;
    walker w(map, bytes, fits ? wire : nullptr, fits ? size : 0);
    auto r = w.follow(p, target);
    if (r == walker::r::bad) return malformed(p, fmt::format("bad label offset: {}", target));
    if (r == walker::r::too_long || !fits) return malformed(p, "name too long");
    total = w.size();
    labels += w.labels();
    data = w.data();
  }

  // Success: record every label start and the end, in offset order.
  entry ends[129];
  int at = 0;
  for (int i = 0; i < nstarts; ++i) {
    const int q = starts[i];
    ends[i] = entry{static_cast<std::uint16_t>(q), static_cast<std::uint16_t>(total - at), static_cast<std::uint16_t>(q)};
    at += byte_at(bytes, q) + 1;
  }
  ends[nstarts] = entry{static_cast<std::uint16_t>(p), static_cast<std::uint16_t>(total - size),
                        static_cast<std::uint16_t>(data)};
  // A message holds at most 65535 bytes; names beyond (in a longer buffer)
  // are not recorded as targets.
  if (after <= 0x10000)
    for (int i = 0; i <= nstarts; ++i) map.insert(ends[i]);
  return std::pair{t::of_wire_unchecked({wire, static_cast<std::size_t>(total)}, static_cast<std::size_t>(labels)),
                   after};
}

// ---- encoding ----------------------------------------------------------------

namespace {
std::uint32_t mix(std::uint32_t h, unsigned char c) { return (h ^ c) * 16777619u; }
}  // namespace

std::size_t name_offset_map::find_slot(std::string_view key, std::uint32_t h) const {
  if (slots_.empty()) return 0;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = h & mask;; i = (i + 1) & mask) {
    const slot& s = slots_[i];
    if (s.key_len == 0) return slots_.size();
    if (s.hash == h && s.key_len == key.size() && std::memcmp(keys_.data() + s.key_off, key.data(), key.size()) == 0)
      return i;
  }
}

void name_offset_map::grow() {
  std::vector<slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 64 : old.size() * 2, slot{});
  const std::size_t mask = slots_.size() - 1;
  for (const slot& s : old) {
    if (s.key_len == 0) continue;
    std::size_t i = s.hash & mask;
    while (slots_[i].key_len != 0) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

void name_offset_map::put(std::uint32_t key_off, std::uint16_t key_len, std::uint32_t h, int off) {
  std::string_view key(keys_.data() + key_off, key_len);
  std::size_t i = find_slot(key, h);
  if (i != slots_.size() && !slots_.empty()) {
    log_.push_back({slots_[i].key_off, slots_[i].key_len, slots_[i].msg_off});
    slots_[i].msg_off = static_cast<std::uint16_t>(off);
    return;
  }
  if ((count_ + 1) * 2 > slots_.size()) grow();
  const std::size_t mask = slots_.size() - 1;
  i = h & mask;
  while (slots_[i].key_len != 0) i = (i + 1) & mask;
  slots_[i] = slot{h, key_off, key_len, static_cast<std::uint16_t>(off)};
  ++count_;
  log_.push_back({key_off, key_len, -1});
}

void name_offset_map::erase_slot(std::size_t i) {
  // Backward-shift deletion keeps every probe sequence unbroken.
  const std::size_t mask = slots_.size() - 1;
  std::size_t hole = i;
  for (std::size_t j = (i + 1) & mask; slots_[j].key_len != 0; j = (j + 1) & mask) {
    std::size_t home = slots_[j].hash & mask;
    // Move j into the hole unless its home lies cyclically in (hole, j].
    bool stays = hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
    if (!stays) {
      slots_[hole] = slots_[j];
      hole = j;
    }
  }
  slots_[hole] = slot{};
  --count_;
}

void name_offset_map::rollback(std::size_t mark) {
  while (log_.size() > mark) {
    change c = log_.back();
    log_.pop_back();
    std::string_view key(keys_.data() + c.key_off, c.key_len);
    std::uint32_t h = 2166136261u;
    for (char ch : key) h = mix(h, static_cast<unsigned char>(ch));
    std::size_t i = find_slot(key, h);
    if (i == slots_.size()) continue;
    if (c.old_off < 0)
      erase_slot(i);
    else
      slots_[i].msg_off = static_cast<std::uint16_t>(c.old_off);
  }
}

std::optional<int> name_offset_map::find(const t& n) const {
  std::string key = base::domain_name::lowercase(n.wire().substr(0, n.wire_size() - 1));
  if (key.empty()) return std::nullopt;
  std::uint32_t h = 2166136261u;
  for (char ch : key) h = mix(h, static_cast<unsigned char>(ch));
  std::size_t i = find_slot(key, h);
  if (i == slots_.size()) return std::nullopt;
  return slots_[i].msg_off;
}

int encode(const t& n, name_offset_map& map, std::string& buf, int off, bool compress) {
  // The lower-cased wire form without its zero byte is the key of the whole
  // name; each suffix's key is a suffix of it.
  std::string_view w = n.wire();
  const int klen = static_cast<int>(w.size()) - 1;
  char lower[256];
  for (int i = 0; i < klen; ++i)
    lower[i] = static_cast<char>(base::domain_name::lower(static_cast<unsigned char>(w[static_cast<std::size_t>(i)])));
  // Label starts, and the hash of each suffix's key (FNV-1a, left to right).
  std::uint8_t starts[128];
  int nl = 0;
  for (int p = 0; p < klen && nl < 128; p += 1 + static_cast<unsigned char>(w[static_cast<std::size_t>(p)]))
    starts[nl++] = static_cast<std::uint8_t>(p);
  std::uint32_t key_off = 0;
  bool stored = false;  // the key is copied into the arena once, when first needed
  for (int i = 0; i < nl; ++i) {
    std::string_view key(lower + starts[i], static_cast<std::size_t>(klen - starts[i]));
    std::uint32_t h = 2166136261u;
    for (char ch : key) h = mix(h, static_cast<unsigned char>(ch));
    if (compress) {
      std::size_t s = map.find_slot(key, h);
      if (s != map.slots_.size() && !map.slots_.empty()) {
        base::bytes::set_u16(buf, off, static_cast<std::uint16_t>(0xC000 | map.slots_[s].msg_off));
        return off + 2;
      }
    }
    std::string_view label = w.substr(starts[i], 1 + static_cast<std::size_t>(static_cast<unsigned char>(w[starts[i]])));
    base::bytes::set_u8(buf, off, static_cast<std::uint8_t>(label[0]));
    base::bytes::blit(buf, off + 1, label.substr(1));
    if (off < pointer_reach) {
      if (!stored) {
        key_off = static_cast<std::uint32_t>(map.keys_.size()) - starts[i];
        map.keys_.append(key);
        stored = true;
      }
      map.put(key_off + starts[i], static_cast<std::uint16_t>(key.size()), h, off);
    }
    off += static_cast<int>(label.size());
  }
  base::bytes::set_u8(buf, off, 0);
  return off + 1;
}

result<t> host(int off, const t& n) {
  if (auto e = check_host(off, n)) return std::unexpected(std::move(*e));
  return n;
}

std::optional<decode_err> check_host(int off, const t& n) {
  if (base::domain_name::is_host(n)) return std::nullopt;
  return Malformed{off, fmt::format("invalid hostname {}: invalid host name", n)};
}

}  // namespace dns::name
