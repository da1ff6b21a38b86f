#include "dns/wire/name.hpp"

#include <algorithm>
#include <bit>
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

// ASCII letters of eight bytes lower-cased at once; every other byte kept.
std::uint64_t lower8(std::uint64_t x) {
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  const std::uint64_t low7 = x & (0x7f * ones);
  const std::uint64_t ge_a = low7 + (0x80 - 'A') * ones;  // top bit set where the low 7 bits are >= 'A'
  const std::uint64_t gt_z = low7 + (0x7f - 'Z') * ones;  // … and where they are > 'Z'
  const std::uint64_t upper = ge_a & ~gt_z & ~x & (0x80 * ones);
  return x | (upper >> 2);
}

std::uint64_t load8(const unsigned char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::big) w = std::byteswap(w);
  return w;  // p[0] in the low byte
}

void store8(unsigned char* p, std::uint64_t w) {
  if constexpr (std::endian::native == std::endian::big) w = std::byteswap(w);
  std::memcpy(p, &w, 8);
}

// The hash of a suffix: its first label's n bytes (length byte included)
// folded, eight at a time, into the hash of the rest.  Reads up to 7 bytes
// past the label.
std::uint64_t fold_label(const unsigned char* p, int n, std::uint64_t h) {
  for (;; p += 8, n -= 8) {
    std::uint64_t w = load8(p);
    if (n < 8) w &= (std::uint64_t{1} << (8 * n)) - 1;
    h = (h ^ w) * 0x9e3779b97f4a7c15ull;
    h ^= h >> 32;
    if (n <= 8) return h;
  }
}

// The table's hash of a suffix: every bit of the state spread over the low
// bits that pick a slot.
std::uint32_t finish(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return static_cast<std::uint32_t>(h);
}

}  // namespace

void name_offset_map::prepared::set(std::string_view wire) {
  // Locals, not members, in the loops: byte stores may alias any member.
  const int n = static_cast<int>(wire.size()) - 1;
  // Zeros past the key, so that eight-byte reads see defined bytes; length
  // bytes are below 'A', so lower-casing whole words leaves them.
  std::memset(raw + (n & ~7), 0, 16);
  std::memset(lower + (n & ~7), 0, 16);
  std::memcpy(raw, wire.data(), wire.size());
  for (int i = 0; i < n; i += 8) store8(lower + i, lower8(load8(raw + i)));
  int nl = 0;
  for (int p = 0; p < n && nl < 128; p += 1 + lower[p]) starts[nl++] = static_cast<std::uint8_t>(p);
  // Each suffix's hash folds its first label into the hash of the rest.
  std::uint64_t h = 0x243f6a8885a308d3ull;
  for (int i = nl - 1, e = n; i >= 0; e = starts[i--]) {
    h = fold_label(lower + starts[i], e - starts[i], h);
    hash[i] = finish(h);
  }
  len = n;
  labels = nl;
}

const name_offset_map::prepared& name_offset_map::prepare(std::string_view wire) {
  if (static_cast<int>(wire.size()) - 1 != last_.len || std::memcmp(last_.raw, wire.data(), wire.size()) != 0)
    last_.set(wire);
  return last_;
}

inline std::size_t name_offset_map::find_slot(std::string_view key, std::uint32_t h) const {
  if (nslots_ == 0) return absent;
  const std::size_t mask = nslots_ - 1;
  for (std::size_t i = h & mask;; i = (i + 1) & mask) {
    const slot& s = slots_[i];
    if (s.key_len == 0) return absent;
    if (s.hash == h && s.key_len == key.size() && std::memcmp(keys_.data() + s.key_off, key.data(), key.size()) == 0)
      return i;
  }
}

void name_offset_map::grow() {
  // Room for the names of a typical message before any regrowth.
  if (nslots_ == 0) keys_.reserve(512);
  const std::size_t n = nslots_ == 0 ? 32 : nslots_ * 2;
  std::unique_ptr<slot[]> old = std::exchange(slots_, std::make_unique<slot[]>(n));  // all empty
  const std::size_t old_n = std::exchange(nslots_, n);
  const std::size_t mask = n - 1;
  for (std::size_t k = 0; k < old_n; ++k) {
    const slot& s = old[k];
    if (s.key_len == 0) continue;
    std::size_t i = s.hash & mask;
    while (slots_[i].key_len != 0) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

void name_offset_map::add(std::uint32_t key_off, std::uint16_t key_len, std::uint32_t h, int off) {
  if ((count_ + 1) * 2 > nslots_) grow();
  const std::size_t mask = nslots_ - 1;
  std::size_t i = h & mask;
  while (slots_[i].key_len != 0) i = (i + 1) & mask;
  slots_[i] = slot{h, key_off, key_len, static_cast<std::uint16_t>(off)};
  ++count_;
  if (logging_) log_.push_back({h, key_off, key_len, -1});
}

void name_offset_map::put(std::uint32_t key_off, std::uint16_t key_len, std::uint32_t h, int off) {
  const std::size_t i = find_slot({keys_.data() + key_off, key_len}, h);
  if (i == absent) return add(key_off, key_len, h, off);
  if (logging_) log_.push_back({h, slots_[i].key_off, slots_[i].key_len, slots_[i].msg_off});
  slots_[i].msg_off = static_cast<std::uint16_t>(off);
}

void name_offset_map::erase_slot(std::size_t i) {
  // Backward-shift deletion keeps every probe sequence unbroken.
  const std::size_t mask = nslots_ - 1;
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
    const change c = log_.back();
    log_.pop_back();
    const std::size_t i = find_slot({keys_.data() + c.key_off, c.key_len}, c.hash);
    if (i == absent) continue;
    if (c.old_off < 0)
      erase_slot(i);
    else
      slots_[i].msg_off = static_cast<std::uint16_t>(c.old_off);
  }
}

std::optional<int> name_offset_map::find(const t& n) const {
  if (n.wire_size() <= 1) return std::nullopt;
  prepared s;
  s.set(n.wire());
  const std::size_t i = find_slot(s.key(0), s.hash[0]);
  if (i == absent) return std::nullopt;
  return slots_[i].msg_off;
}

int encode(const t& n, name_offset_map& map, std::string& buf, int off, bool compress) {
  const std::string_view w = n.wire();
  if (w.size() <= 1) {
    base::bytes::set_u8(buf, off, 0);
    return off + 1;
  }
  const name_offset_map::prepared& s = map.prepare(w);
  // The longest suffix already written, tried from the whole name down.
  int hit = s.labels;
  int target = 0;
  if (compress)
    for (int i = 0; i < s.labels; ++i)
      if (const std::size_t k = map.find_slot(s.key(i), s.hash[i]); k != name_offset_map::absent) {
        hit = i;
        target = map.slots_[k].msg_off;
        break;
      }
  // The labels before it, as they are (case kept); then the pointer or the zero byte.
  const int head = hit < s.labels ? s.starts[hit] : s.len;
  const int tail = hit < s.labels ? 2 : 1;
  if (off >= 0 && static_cast<std::size_t>(off) + static_cast<std::size_t>(head + tail) <= buf.size()) {
    std::memcpy(buf.data() + off, w.data(), static_cast<std::size_t>(head));
  } else {
    // Label by label, so that what fits before the end stays written.
    for (int i = 0; i < hit; ++i) {
      base::bytes::set_u8(buf, off + s.starts[i], static_cast<std::uint8_t>(w[s.starts[i]]));
      base::bytes::blit(buf, off + s.starts[i] + 1, w.substr(s.starts[i] + 1u, static_cast<std::size_t>(s.end(i) - s.starts[i] - 1)));
    }
  }
  // Every label written below the reach of a pointer becomes a target; the
  // key is copied into the arena once and each suffix's key is a part of it.
  if (hit > 0 && off < pointer_reach) {
    const auto key_off = static_cast<std::uint32_t>(map.keys_.size());
    map.keys_.append(s.key(0));
    for (int i = 0; i < hit && off + s.starts[i] < pointer_reach; ++i) {
      const auto key_len = static_cast<std::uint16_t>(s.len - s.starts[i]);
      if (compress)
        map.add(key_off + s.starts[i], key_len, s.hash[i], off + s.starts[i]);
      else
        map.put(key_off + s.starts[i], key_len, s.hash[i], off + s.starts[i]);
    }
  }
  if (hit < s.labels) {
    base::bytes::set_u16(buf, off + head, static_cast<std::uint16_t>(0xC000 | target));
    return off + head + 2;
  }
  base::bytes::set_u8(buf, off + head, 0);
  return off + head + 1;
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
