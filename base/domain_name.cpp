/*
 * Stores domain names as length-prefixed wire bytes and implements their copying, parsing,
 * printing, ordering and hashing on that form. Text enters through of_string, which checks the
 * limits, and ends up in of_wire_unchecked, which trusts its caller and goes through assign to
 * pick inline or heap storage. Equality, hashing and suffix tests can run over whole wire forms
 * because length bytes up to 63 are unaffected by lower-casing. Ordering needs labels from the
 * right, so it first records where each one starts.
 */
#include "base/domain_name.hpp"

#include <algorithm>

namespace base::domain_name {

namespace {

bool is_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

bool is_host_label(std::string_view l) {
  if (l.empty() || l.front() == '-' || l.back() == '-') return false;
  return std::all_of(l.begin(), l.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return is_letter(c) || is_digit(c) || c == '-';
  });
}

// Offsets of the label starts (length bytes) of a wire form, leftmost first.
// A name of at most 255 bytes has at most 127 labels.
struct label_starts {
  // One byte per offset is enough: in a name of at most 255 bytes, no label can start beyond
  // offset 255.
  std::uint8_t off[128];
  std::size_t n = 0;
  explicit label_starts(const t& name) {
    std::string_view w = name.wire();
    std::size_t p = 0;
    while (n < 128 && p < w.size() && w[p] != 0) {
      off[n++] = static_cast<std::uint8_t>(p);
      p += 1 + static_cast<unsigned char>(w[p]);
    }
  }
};

std::string_view label_at(std::string_view w, std::size_t p) {
  return w.substr(p + 1, static_cast<unsigned char>(w[p]));
}

}  // namespace

t::t(const t& o) : size_(o.size_), nlabels_(o.nlabels_) {
  if (o.heap_) {
    heap_ = std::make_unique_for_overwrite<char[]>(size_);
    std::memcpy(heap_.get(), o.heap_.get(), size_);
  } else {
    std::memcpy(inl_, o.inl_, inline_capacity);
  }
}

// The source is reset to the root because its heap block is gone: with the old size kept, wire()
// would read past its inline buffer.
t::t(t&& o) noexcept : size_(o.size_), nlabels_(o.nlabels_), heap_(std::move(o.heap_)) {
  if (!heap_) std::memcpy(inl_, o.inl_, inline_capacity);
  o.size_ = 1;
  o.nlabels_ = 0;
  o.inl_[0] = 0;
}

t& t::operator=(const t& o) {
  if (this != &o) {
    if (o.heap_) {
      // Going through assign lets an existing heap block be reused, whereas an inline source
      // releases it and copies the fixed-size buffer.
      assign(o.wire());
    } else {
      heap_.reset();
      std::memcpy(inl_, o.inl_, inline_capacity);
      size_ = o.size_;
    }
    nlabels_ = o.nlabels_;
  }
  return *this;
}

t& t::operator=(t&& o) noexcept {
  if (this != &o) {
    size_ = o.size_;
    nlabels_ = o.nlabels_;
    heap_ = std::move(o.heap_);
    if (!heap_) std::memcpy(inl_, o.inl_, inline_capacity);
    o.size_ = 1;
    o.nlabels_ = 0;
    o.inl_[0] = 0;
  }
  return *this;
}

// The view must not point into this object's own heap block, since that block may be freed before
// the bytes are copied. The block's true capacity is not stored; size_ serves as a lower bound for
// it. After a 100-byte block is reused for a 60-byte name, an 80-byte name therefore allocates
// afresh. The label count is left to the caller.
void t::assign(std::string_view wire) {
  if (wire.size() <= inline_capacity) {
    heap_.reset();
    std::memcpy(inl_, wire.data(), wire.size());
  } else {
    // A name that outgrows the inline room keeps a block it can reuse.
    if (!heap_ || size_ < wire.size()) heap_ = std::make_unique_for_overwrite<char[]>(wire.size());
    std::memcpy(heap_.get(), wire.data(), wire.size());
  }
  size_ = static_cast<std::uint16_t>(wire.size());
}

t t::of_wire_unchecked(std::string_view wire, std::size_t labels) {
  t n;
  n.assign(wire);
  n.nlabels_ = static_cast<std::uint16_t>(labels);
  return n;
}

// The labels "a" and "bc" become the bytes 1 'a' 2 'b' 'c' 0. A label's size must fit its single
// length byte, or the walks over the wire form lose their place.
t t::of_labels(const std::vector<std::string>& leftmost_first) {
  std::string w;
  for (const auto& l : leftmost_first) {
    w.push_back(static_cast<char>(l.size()));
    w += l;
  }
  w.push_back('\0');
  return of_wire_unchecked(w, leftmost_first.size());
}

// Hops from length byte to length byte, so the cost grows with i. The view borrows this name's
// storage and is invalid once the name is changed or destroyed.
std::string_view t::label(std::size_t i) const {
  std::string_view w = wire();
  std::size_t p = 0;
  for (; i > 0; --i) p += 1 + static_cast<unsigned char>(w[p]);
  return label_at(w, p);
}

std::vector<std::string> t::labels() const {
  std::vector<std::string> r;
  r.reserve(nlabels_);
  for (std::size_t i = 0; i < nlabels_; ++i) r.emplace_back(label(i));
  return r;
}

t t::parent() const {
  if (is_root()) return *this;
  std::string_view w = wire();
  return of_wire_unchecked(w.substr(1 + static_cast<unsigned char>(w[0])), nlabels_ - 1u);
}

// The label is neither checked nor split at dots, and the resulting length is not checked either;
// the caller keeps both within the limits.
t t::prepend_label(std::string_view l) const {
  std::string w;
  w.reserve(1 + l.size() + size_);
  w.push_back(static_cast<char>(l.size()));
  w += l;
  w += wire();
  return of_wire_unchecked(w, nlabels_ + 1u);
}

bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto x = static_cast<unsigned char>(a[i]);
    auto y = static_cast<unsigned char>(b[i]);
    if (x != y && lower(x) != lower(y)) return false;
  }
  return true;
}

int compare_label(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    auto x = static_cast<unsigned char>(a[i]);
    auto y = static_cast<unsigned char>(b[i]);
    if (x == y) continue;
    x = lower(x);
    y = lower(y);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool equal(const t& a, const t& b) { return iequal(a.wire(), b.wire()); }

// Labels are compared in pairs from the right. For "b.example" against "a.b.example", both shared
// labels match, the first name runs out, and the result is -1. The equality test up front spares
// equal names the two label scans.
int compare(const t& a, const t& b) {
  if (equal(a, b)) return 0;
  label_starts x(a), y(b);
  std::string_view wa = a.wire(), wb = b.wire();
  std::size_t i = x.n, j = y.n;
  while (i > 0 && j > 0) {
    --i;
    --j;
    if (int c = compare_label(label_at(wa, x.off[i]), label_at(wb, y.off[j])); c != 0) return c;
  }
  return i == 0 && j == 0 ? 0 : (i == 0 ? -1 : 1);
}

bool operator==(const t& a, const t& b) { return equal(a, b); }

std::strong_ordering operator<=>(const t& a, const t& b) { return compare(a, b) <=> 0; }

// The zero after each label sorts below every byte written inside one, so a label that is a prefix
// of another comes first. Escaping keeps that true for raw bytes 0 and 1: they become 1 1 and 1 2,
// still in order and below any byte from 2 up. "a.Example" yields "example", 0, "a", 0. No
// terminator follows for the root, whose key is empty.
std::size_t sort_key(const t& n, unsigned char* buf) {
  label_starts ls(n);
  std::string_view w = n.wire();
  std::size_t k = 0;
  for (std::size_t i = ls.n; i > 0; --i) {
    for (char ch : label_at(w, ls.off[i - 1])) {
      auto c = lower(static_cast<unsigned char>(ch));
      if (c <= 1) {
        buf[k++] = 1;
        buf[k++] = static_cast<unsigned char>(c + 1);
      } else {
        buf[k++] = c;
      }
    }
    buf[k++] = 0;
  }
  return k;
}

void sort_key(const t& n, std::string& out) {
  unsigned char buf[max_sort_key];
  std::size_t k = sort_key(n, buf);
  out.append(reinterpret_cast<const char*>(buf), k);
}

std::size_t hash(const t& n) {
  // FNV-1a over the lower-cased bytes.
  std::uint64_t h = 1469598103934665603ull;
  for (char ch : n.wire()) {
    h ^= lower(static_cast<unsigned char>(ch));
    h *= 1099511628211ull;
  }
  return static_cast<std::size_t>(h);
}

std::expected<t, Msg> of_string(std::string_view s) {
  auto err = [] { return std::unexpected(Msg{"invalid domain name"}); };
  if (s.empty() || s == ".") return t{};
  // Only one dot goes: "a.." still ends in an empty label and is refused below.
  if (s.back() == '.') s.remove_suffix(1);
  char w[256];
  std::size_t size = 0;
  std::size_t labels = 0;
  while (true) {
    auto dot = s.find('.');
    std::string_view l = dot == std::string_view::npos ? s : s.substr(0, dot);
    if (l.empty() || l.size() > 63) return err();
    // Counts the length byte, the label and the final zero still to come. After three 63-byte
    // labels size is 192, so a fourth may have at most 61 bytes. This bound also keeps the writes
    // inside w.
    if (size + 1 + l.size() + 1 > 255) return err();
    w[size++] = static_cast<char>(l.size());
    std::memcpy(w + size, l.data(), l.size());
    size += l.size();
    ++labels;
    if (dot == std::string_view::npos) break;
    s.remove_prefix(dot + 1);
  }
  w[size++] = 0;
  return t::of_wire_unchecked({w, size}, labels);
}

std::string to_string(const t& n) {
  std::string s;
  std::string_view w = n.wire();
  s.reserve(w.size());
  std::size_t p = 0;
  while (p < w.size() && w[p] != 0) {
    if (p != 0) s += '.';
    s += label_at(w, p);
    p += 1 + static_cast<unsigned char>(w[p]);
  }
  return s;
}

void pp(pretty::out& o, const t& n) { pretty::text(o, to_string(n)); }

std::string lowercase(std::string_view s) {
  std::string r(s);
  for (auto& c : r) c = static_cast<char>(lower(static_cast<unsigned char>(c)));
  return r;
}

t canonical(const t& n) {
  // Length bytes are at most 63, below 'A': lower-casing the whole wire form
  // touches only label bytes.
  char w[256];
  std::string_view src = n.wire();
  for (std::size_t i = 0; i < src.size(); ++i) w[i] = static_cast<char>(lower(static_cast<unsigned char>(src[i])));
  return t::of_wire_unchecked({w, src.size()}, n.count_labels());
}

// Skips the extra leftmost labels, so the comparison starts on a label boundary. "badexample.com"
// is thus not under "example.com": both have two labels, nothing is skipped, and the wire forms
// differ.
bool is_subdomain(const t& sub, const t& domain) {
  if (domain.count_labels() > sub.count_labels()) return false;
  std::string_view w = sub.wire();
  std::size_t p = 0;
  for (std::size_t i = domain.count_labels(); i < sub.count_labels(); ++i) p += 1 + static_cast<unsigned char>(w[p]);
  return iequal(w.substr(p), domain.wire());
}

bool is_host(const t& n) {
  if (n.is_root()) return true;
  std::string_view w = n.wire();
  std::string_view top;
  std::size_t p = 0;
  while (w[p] != 0) {
    top = label_at(w, p);
    if (!is_host_label(top)) return false;
    p += 1 + top.size();
  }
  return std::any_of(top.begin(), top.end(), [](char c) { return is_letter(static_cast<unsigned char>(c)); });
}

std::expected<t, Msg> host(const t& n) {
  if (!is_host(n)) return std::unexpected(Msg{"invalid host name"});
  return n;
}

}  // namespace base::domain_name
