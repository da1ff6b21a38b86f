#include "app/dns_cli/convert.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>

#include "base/base64.hpp"

namespace dns_cli {

namespace {

constexpr std::array<std::string_view, 3> operation_labels{"_update", "_transfer", "_notify"};

bool is_operation_label(std::string_view l) {
  return std::any_of(operation_labels.begin(), operation_labels.end(),
                     [&](std::string_view op) { return base::domain_name::iequal(l, op); });
}

// The key's algorithms that have a TSIG algorithm, as the key text names them.
const std::string& tsig_algorithm_names() {
  static const std::string names = [] {
    const std::array<dns::dnskey::algorithm, 5> algs{dns::dnskey::SHA1{}, dns::dnskey::SHA224{}, dns::dnskey::SHA256{},
                                                     dns::dnskey::SHA384{}, dns::dnskey::SHA512{}};
    std::string s;
    for (const auto& a : algs) s += (s.empty() ? "" : ", ") + dns::dnskey::algorithm_to_string(a);
    return s;
  }();
  return names;
}

// The key parser's errors are fixed texts but for the unknown algorithm,
// which quotes the algorithm's text.  That text is shown unless it could be
// the secret (key and algorithm swapped): valid base64 is "(hidden)".  The
// error then names the accepted algorithms.
base::Msg key_error(base::Msg err) {
  static constexpr std::string_view unknown = "DNSKEY algorithm not implemented ";
  if (!err.text.starts_with(unknown)) return err;
  std::string_view alg = std::string_view(err.text).substr(unknown.size());
  const bool could_be_secret = !alg.empty() && base::base64::decode(alg).has_value();
  return base::Msg{fmt::format("{}{} (accepted: {})", unknown, could_be_secret ? "(hidden)" : alg,
                               tsig_algorithm_names())};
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
  if (!nk) return std::unexpected(key_error(nk.error()));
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
