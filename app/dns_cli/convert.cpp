#include "app/dns_cli/convert.hpp"

#include <algorithm>
#include <array>
#include <variant>
#include <vector>

namespace dns_cli {

namespace {

constexpr std::array<std::string_view, 3> operation_labels{"_update", "_transfer", "_notify"};

bool is_operation_label(std::string_view l) {
  return std::any_of(operation_labels.begin(), operation_labels.end(),
                     [&](std::string_view op) { return base::domain_name::iequal(l, op); });
}

bool is_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Replaces in text every occurrence of `secret` that stands as a word of its
// own (as parser errors quote it), and every occurrence at all of a piece long
// enough to be key material rather than a short word of the error's wording.
void hide_word(std::string& text, std::string_view secret) {
  static constexpr std::string_view hidden = "(hidden)";
  static constexpr std::size_t always_hidden = 8;
  std::size_t pos = 0;
  while ((pos = text.find(secret, pos)) != std::string::npos) {
    std::size_t end = pos + secret.size();
    bool starts = pos == 0 || !is_alnum(text[pos - 1]);
    bool ends = end == text.size() || !is_alnum(text[end]);
    if ((starts && ends) || secret.size() >= always_hidden) {
      text.replace(pos, secret.size(), hidden);
      pos += hidden.size();
    } else {
      pos += 1;
    }
  }
}

// The key parser may quote the piece it failed on; any piece after the key
// name may be the secret (an algorithm and key given in the wrong order, a
// stray colon), so none of them is let through.
base::Msg without_key_text(base::Msg err, std::string_view text) {
  auto colon = text.find(':');
  if (colon == std::string_view::npos) return err;
  std::string_view rest = text.substr(colon + 1);
  // The whole rest first, then its pieces, longest first, so that a longer
  // piece is never left half-replaced by a shorter one.
  std::vector<std::string_view> pieces{rest};
  for (std::size_t start = 0;;) {
    auto c = rest.find(':', start);
    pieces.push_back(rest.substr(start, c == std::string_view::npos ? std::string_view::npos : c - start));
    if (c == std::string_view::npos) break;
    start = c + 1;
  }
  std::stable_sort(pieces.begin(), pieces.end(),
                   [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
  for (auto p : pieces)
    if (!p.empty()) hide_word(err.text, p);
  return err;
}

}  // namespace

void pp(base::pretty::out& o, const key_triple& k) {
  base::pretty::print(o, "key name {} zone {} dnskey {}", k.key_name, k.zone, k.key);
}

std::expected<base::domain_name::t, base::Msg> zone_of_key_name(const base::domain_name::t& key_name) {
  const std::size_t n = key_name.count_labels();
  std::size_t drop = 0;
  for (std::size_t i = n; i > 0; --i) {
    if (is_operation_label(key_name.label(i - 1))) {
      drop = i;
      break;
    }
  }
  base::domain_name::t zone = key_name;
  for (std::size_t i = 0; i < drop; ++i) zone = zone.parent();
  return base::domain_name::host(zone);
}

std::expected<key_triple, base::Msg> parse_namekey(std::string_view text) {
  auto nk = dns::dnskey::name_key_of_string(text);
  if (!nk) return std::unexpected(without_key_text(nk.error(), text));
  auto zone = zone_of_key_name(nk->first);
  if (!zone) return std::unexpected(zone.error());
  return key_triple{std::move(nk->first), std::move(*zone), std::move(nk->second)};
}

std::expected<base::ip::t, base::Msg> parse_ip(std::string_view text) { return base::ip::of_string(text); }

std::expected<base::domain_name::t, base::Msg> parse_name(std::string_view text) {
  auto n = base::domain_name::of_string(text);
  if (!n) return n;
  return base::domain_name::host(*n);
}

std::expected<base::domain_name::t, base::Msg> parse_domain_name(std::string_view text) {
  return base::domain_name::of_string(text);
}

void pp_ip(base::pretty::out& o, const base::ip::t& a) { base::pretty::text(o, base::ip::to_string(a)); }

}  // namespace dns_cli
