#include "base/domain_name.hpp"

#include <algorithm>

namespace base::domain_name {

namespace {

constexpr unsigned char lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
bool is_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

bool is_host_label(std::string_view l) {
  if (l.empty() || l.front() == '-' || l.back() == '-') return false;
  return std::all_of(l.begin(), l.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return is_letter(c) || is_digit(c) || c == '-';
  });
}

}  // namespace

t t::of_labels(std::vector<std::string> leftmost_first) {
  std::reverse(leftmost_first.begin(), leftmost_first.end());
  return of_rev_labels(std::move(leftmost_first));
}

std::vector<std::string> t::labels() const { return {rev_.rbegin(), rev_.rend()}; }

t t::parent() const {
  t p = *this;
  if (!p.rev_.empty()) p.rev_.pop_back();
  return p;
}

t t::prepend_label(std::string l) const {
  t n;
  n.rev_.reserve(rev_.size() + 1);
  n.rev_ = rev_;
  n.rev_.push_back(std::move(l));
  return n;
}

std::size_t t::wire_size() const {
  std::size_t s = 1;
  for (const auto& l : rev_) s += l.size() + 1;
  return s;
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

int compare(const t& a, const t& b) {
  const auto& x = a.rev_labels();
  const auto& y = b.rev_labels();
  std::size_t n = std::min(x.size(), y.size());
  for (std::size_t i = 0; i < n; ++i)
    if (int c = compare_label(x[i], y[i]); c != 0) return c;
  return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
}

bool operator==(const t& a, const t& b) {
  return a.rev_.size() == b.rev_.size() && compare(a, b) == 0;
}

std::strong_ordering operator<=>(const t& a, const t& b) { return compare(a, b) <=> 0; }

std::expected<t, Msg> of_string(std::string_view s) {
  auto err = [] { return std::unexpected(Msg{"invalid domain name"}); };
  if (s.empty() || s == ".") return t{};
  if (s.back() == '.') s.remove_suffix(1);
  std::vector<std::string> rev;
  std::size_t wire = 1;
  while (true) {
    auto dot = s.rfind('.');
    std::string_view l = dot == std::string_view::npos ? s : s.substr(dot + 1);
    if (l.empty() || l.size() > 63) return err();
    wire += l.size() + 1;
    if (wire > 255) return err();
    rev.emplace_back(l);
    if (dot == std::string_view::npos) break;
    s = s.substr(0, dot);
  }
  return t::of_rev_labels(std::move(rev));
}

std::string to_string(const t& n) {
  std::string s;
  const auto& r = n.rev_labels();
  for (auto it = r.rbegin(); it != r.rend(); ++it) {
    if (it != r.rbegin()) s += '.';
    s += *it;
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
  std::vector<std::string> rev;
  rev.reserve(n.count_labels());
  for (const auto& l : n.rev_labels()) rev.push_back(lowercase(l));
  return t::of_rev_labels(std::move(rev));
}

bool is_subdomain(const t& sub, const t& domain) {
  const auto& s = sub.rev_labels();
  const auto& d = domain.rev_labels();
  if (d.size() > s.size()) return false;
  for (std::size_t i = 0; i < d.size(); ++i)
    if (compare_label(s[i], d[i]) != 0) return false;
  return true;
}

bool is_host(const t& n) {
  if (n.is_root()) return true;
  for (const auto& l : n.rev_labels())
    if (!is_host_label(l)) return false;
  const auto& top = n.rev_labels().front();
  return std::any_of(top.begin(), top.end(), [](char c) { return is_letter(static_cast<unsigned char>(c)); });
}

std::expected<t, Msg> host(const t& n) {
  if (!is_host(n)) return std::unexpected(Msg{"invalid host name"});
  return n;
}

}  // namespace base::domain_name
