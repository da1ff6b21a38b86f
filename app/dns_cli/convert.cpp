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

// The HMAC algorithm a text names in another spelling ("sha256",
// "hmac-sha256", "HMAC-MD5"): the key form's own name for it ("SHA256",
// "MD5"), or empty when the text is no algorithm's name.
std::string_view algorithm_spelled(std::string_view text) {
  static constexpr std::array<std::string_view, 6> names{"MD5", "SHA1", "SHA224", "SHA256", "SHA384", "SHA512"};
  static constexpr std::string_view hmac = "hmac-";
  if (text.size() > hmac.size() && base::domain_name::iequal(text.substr(0, hmac.size()), hmac))
    text.remove_prefix(hmac.size());
  for (std::string_view n : names)
    if (base::domain_name::iequal(text, n)) return n;
  return {};
}

// The key parser's errors are fixed texts but for the unknown algorithm,
// which quotes the algorithm's text.  That text is kept only when it names
// an algorithm in another spelling, with how to write it; any other text may
// be the secret, or a piece of it, and is "(hidden)".
base::Msg key_error(base::Msg err) {
  static constexpr std::string_view unknown = "DNSKEY algorithm not implemented ";
  if (!err.text.starts_with(unknown)) return err;
  const std::string_view alg = std::string_view(err.text).substr(unknown.size());
  const std::string_view spelled = algorithm_spelled(alg);
  std::string hint;
  if (spelled == "MD5") hint = "HMAC-MD5 is not supported; ";
  else if (!spelled.empty()) hint = fmt::format("write {}; ", spelled);
  return base::Msg{fmt::format("{}{} ({}accepted: {})", unknown,
                               spelled.empty() ? "(hidden)" : alg, hint, tsig_algorithm_names())};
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
  // Every error is a fixed text but for an algorithm's name: nothing of the
  // argument, which holds the secret, is ever quoted.
  const auto fields = std::count(text.begin(), text.end(), ':') + 1;
  if (fields != 3)
    return std::unexpected(base::Msg{
        fmt::format("invalid key: expected 3 fields NAME:ALG:SECRET separated by ':', found {}", fields)});
  auto nk = dns::dnskey::name_key_of_string(text);
  if (!nk) return std::unexpected(key_error(nk.error()));
  // Checked here, so that a key that cannot sign ends the run before it
  // logs anything (the decoded bytes are not kept).
  if (!base::base64::valid(nk->second.key))
    return std::unexpected(base::Msg{"invalid key: the secret (SECRET in NAME:ALG:SECRET) is not valid base64"});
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
