// Domain names: sequences of labels, compared ignoring ASCII case.
//
// A name is held as its uncompressed wire form in one buffer: each label as a
// length byte and its bytes, then the zero byte of the root.  Names of up to
// inline_capacity bytes (nearly all) live inside the object; longer ones take
// one heap block.  Labels are raw bytes; only of_string and the host check
// look at their characters.
//
// Order and equality ignore ASCII case.  The order is the DNSSEC name order:
// label by label from the rightmost, each pair compared byte-wise after
// lower-casing; a name that runs out of labels first is smaller.  sort_key
// turns a name into bytes whose memcmp order is that order, for maps that
// compare many times.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/msg.hpp"
#include "base/pretty.hpp"

namespace base::domain_name {

class t {
 public:
  static constexpr std::size_t inline_capacity = 52;

  t() noexcept = default;  // the root
  t(const t& o);
  t(t&& o) noexcept;
  t& operator=(const t& o);
  t& operator=(t&& o) noexcept;
  ~t() = default;

  // From labels given leftmost first.  Labels must be 1 to 255 bytes; the
  // name's length is not checked.
  static t of_labels(const std::vector<std::string>& leftmost_first);
  // From an uncompressed wire form (length-prefixed labels, then the zero
  // byte) that the caller has checked: every length byte 1 to 63 and in
  // range, at most 255 bytes in all.
  static t of_wire_unchecked(std::string_view wire, std::size_t labels);

  bool is_root() const { return size_ == 1; }
  std::size_t count_labels() const { return nlabels_; }
  // Label i counted from the left (0 is the leftmost).  Precondition: i < count_labels().
  std::string_view label(std::size_t i) const;
  std::vector<std::string> labels() const;  // leftmost first

  // The name without its leftmost label; the root's parent is the root.
  t parent() const;
  // label + "." + this name.
  t prepend_label(std::string_view label) const;
  // Bytes of the uncompressed wire form, the final zero byte included (root: 1).
  std::size_t wire_size() const { return size_; }
  // The uncompressed wire form, the final zero byte included.
  std::string_view wire() const { return {data(), size_}; }

  // Case-insensitive, in the domain-name order.
  friend bool operator==(const t& a, const t& b);
  friend std::strong_ordering operator<=>(const t& a, const t& b);

 private:
  const char* data() const { return heap_ ? heap_.get() : inl_; }
  char* data() { return heap_ ? heap_.get() : inl_; }
  void assign(std::string_view wire);

  std::uint16_t size_ = 1;
  std::uint16_t nlabels_ = 0;
  // Always fully initialised, so that an inline name is copied as one fixed
  // block (a few vector moves) rather than by its length.
  char inl_[inline_capacity] = {};
  std::unique_ptr<char[]> heap_;
};

// Domain-name order: -1, 0 or 1.
int compare(const t& a, const t& b);
bool equal(const t& a, const t& b);
int compare_label(std::string_view a, std::string_view b);
// True when the two names have the same bytes, letter case included.
inline bool same_bytes(const t& a, const t& b) { return a.wire() == b.wire(); }

// Appends to out the bytes whose memcmp order is the name order: the labels
// rightmost first, each lower-cased and followed by a zero byte, with the
// bytes 0 and 1 inside a label escaped as 1 1 and 1 2.
void sort_key(const t& n, std::string& out);
// Writes the sort key into buf (room for 2 * 255 bytes) and returns its size.
std::size_t sort_key(const t& n, unsigned char* buf);
inline constexpr std::size_t max_sort_key = 2 * 255;

// A hash of the lower-cased wire form: equal names hash alike.
std::size_t hash(const t& n);

// "." and "" are the root; a single trailing dot is dropped; labels of 1 to 63
// bytes; at most 255 bytes in wire form.  Error: "invalid domain name".
[[nodiscard]] std::expected<t, Msg> of_string(std::string_view s);
std::string to_string(const t& n);  // labels joined by ".", no trailing dot
void pp(pretty::out& o, const t& n);

t canonical(const t& n);  // ASCII letters lower-cased
bool is_subdomain(const t& sub, const t& domain);  // domain is a suffix of sub (or equal)

// Every label of letters, digits and '-', no label beginning or ending with
// '-', the rightmost label holding a letter; the root passes.
bool is_host(const t& n);
// n itself when it is a host name, else "invalid host name".
[[nodiscard]] std::expected<t, Msg> host(const t& n);

std::string lowercase(std::string_view s);
constexpr unsigned char lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }
// Byte strings equal after ASCII lower-casing.
bool iequal(std::string_view a, std::string_view b);

}  // namespace base::domain_name
