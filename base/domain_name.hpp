// Domain names: sequences of labels, compared ignoring ASCII case.
//
// Labels are raw bytes; only of_string and host check them.  Names are stored
// rightmost label first, so that the parent (drop the leftmost label) and
// prepending a label, the two steps of the wire codec, are cheap.
#pragma once

#include <compare>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/msg.hpp"
#include "base/pretty.hpp"

namespace base::domain_name {

class t {
 public:
  t() = default;  // the root

  // From labels given leftmost first, without any check.
  static t of_labels(std::vector<std::string> leftmost_first);
  // From labels given rightmost first, without any check.
  static t of_rev_labels(std::vector<std::string> rightmost_first) {
    t n;
    n.rev_ = std::move(rightmost_first);
    return n;
  }

  bool is_root() const { return rev_.empty(); }
  std::size_t count_labels() const { return rev_.size(); }
  // Label i counted from the left (0 is the leftmost).  Precondition: i < count_labels().
  const std::string& label(std::size_t i) const { return rev_[rev_.size() - 1 - i]; }
  // Labels rightmost first.
  const std::vector<std::string>& rev_labels() const { return rev_; }
  std::vector<std::string> labels() const;  // leftmost first

  // The name without its leftmost label; the root's parent is the root.
  t parent() const;
  // label + "." + this name.
  t prepend_label(std::string label) const;
  // Bytes of the uncompressed wire form, the final zero byte included (root: 1).
  std::size_t wire_size() const;

  // Case-insensitive, in the domain-name order.
  friend bool operator==(const t& a, const t& b);
  friend std::strong_ordering operator<=>(const t& a, const t& b);

 private:
  std::vector<std::string> rev_;
};

// Domain-name order: label by label from the rightmost, each pair compared
// byte-wise after ASCII lower-casing; a name that runs out of labels first is
// smaller.  Returns -1, 0 or 1.
int compare(const t& a, const t& b);
inline bool equal(const t& a, const t& b) { return compare(a, b) == 0; }
int compare_label(std::string_view a, std::string_view b);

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

}  // namespace base::domain_name
