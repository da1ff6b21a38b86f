// Text parsers on arbitrary input: the key forms name:alg:key and alg:key,
// record type names, domain names and base64.  A key form is refused with
// exactly one of its texts, which quote at most the algorithm's text and
// never the key's: "invalid domain name", "invalid DNSKEY string: expected 2
// parts separated by ':', found {}" or "DNSKEY algorithm not implemented {}".
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/base64.hpp"
#include "base/domain_name.hpp"
#include "dns/rr/dnskey.hpp"
#include "dns/rr_map.hpp"
#include "fuzz_support.hpp"

namespace {

using fuzz_support::check;

// The error alg:key may give: the part count, or the algorithm's text.
void check_key_error(std::string_view text, const std::string& error) {
  const auto parts = std::count(text.begin(), text.end(), ':') + 1;
  if (parts != 2) {
    check(error == fmt::format("invalid DNSKEY string: expected 2 parts separated by ':', found {}", parts));
    return;
  }
  check(error == fmt::format("DNSKEY algorithm not implemented {}", text.substr(0, text.find(':'))));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto k = dns::dnskey::name_key_of_string(text)) {
    check(dns::dnskey::name_key_to_string(k->first, k->second).ends_with(":" + k->second.key));
    // The printer shows flags, algorithm and key tag: another key text of
    // the same length prints the same up to the key tag.
    dns::dnskey::t other = k->second;
    other.key.assign(other.key.size(), other.key.starts_with('A') ? 'B' : 'A');
    auto upto_tag = [](const dns::dnskey::t& x) {
      const std::string s = base::pretty::to_string(x);
      return s.substr(0, s.rfind(" key_tag "));
    };
    check(upto_tag(k->second) == upto_tag(other));
  } else {
    const auto colon = text.find(':');
    const std::string_view rest = colon == std::string_view::npos ? std::string_view{} : text.substr(colon + 1);
    if (!base::domain_name::of_string(text.substr(0, colon))) check(k.error().text == "invalid domain name");
    else check_key_error(rest, k.error().text);
  }
  if (auto k = dns::dnskey::of_string(text)) {
    check(k->key == text.substr(text.find(':') + 1));
    auto again = dns::dnskey::of_string(dns::dnskey::to_string(*k));
    check(again && again->key == k->key &&
          dns::dnskey::algorithm_to_int(again->algorithm) == dns::dnskey::algorithm_to_int(k->algorithm));
  } else {
    check_key_error(text, k.error().text);
  }
  if (auto k = dns::rr_map::of_string(text)) (void)base::pretty::to_string(dns::rr_map::ppk, *k);
  if (auto n = base::domain_name::of_string(text)) {
    check(n->wire_size() <= 255);
    auto again = base::domain_name::of_string(base::domain_name::to_string(*n));
    check(n->is_root() || (again && *again == *n));
  }
  if (auto b = base::base64::decode(text)) {
    check(base::base64::encode(*b).size() == text.size());
  } else {
    check(b.error().text == "invalid base64");
  }
  return 0;
}
