// The tool's key converter (dns_cli::parse_namekey) on arbitrary text, as the
// KEY argument arrives from a command line.  Whatever stands in any field,
// an error is one of a closed set of texts that quote nothing of the
// argument but an algorithm's name in another spelling, and the field count
// it reports is the real one.  The secret's text changes neither an error
// nor, up to the key tag, the printed key.  An accepted key has three
// fields, a base64 secret kept as given, and a zone that is its name or a
// parent of it and passes the host-name check.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/dns_cli/convert.hpp"
#include "base/base64.hpp"
#include "fuzz_support.hpp"

namespace {

using fuzz_support::check;

// The pieces between colons.
std::vector<std::string_view> split(std::string_view text) {
  std::vector<std::string_view> p;
  for (;;) {
    const auto c = text.find(':');
    p.push_back(text.substr(0, c));
    if (c == std::string_view::npos) return p;
    text = text.substr(c + 1);
  }
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// The HMAC algorithm's key-form name that text spells some other way
// ("hmac-sha256", "Sha1"), or empty.
std::string_view spelled(std::string_view text) {
  if (text.size() > 5 && ascii_iequal(text.substr(0, 5), "hmac-")) text.remove_prefix(5);
  for (std::string_view n : {"MD5", "SHA1", "SHA224", "SHA256", "SHA384", "SHA512"})
    if (ascii_iequal(text, n)) return n;
  return {};
}

constexpr std::string_view accepted = "accepted: SHA1, SHA224, SHA256, SHA384, SHA512)";

// Whether error is one the converter may give for these pieces.
bool allowed_error(const std::string& error, const std::vector<std::string_view>& pieces) {
  if (pieces.size() != 3)
    return error == "invalid key: expected 3 fields NAME:ALG:SECRET separated by ':', found " +
                        std::to_string(pieces.size());
  if (error == "invalid domain name" || error == "invalid host name" ||
      error == "invalid key: the secret (SECRET in NAME:ALG:SECRET) is not valid base64")
    return true;
  const std::string unknown = "DNSKEY algorithm not implemented ";
  if (error == unknown + "(hidden) (" + std::string(accepted)) return spelled(pieces[1]).empty();
  const std::string_view n = spelled(pieces[1]);
  if (n.empty()) return false;
  const std::string hint = n == "MD5" ? "HMAC-MD5 is not supported; " : "write " + std::string(n) + "; ";
  return error == unknown + std::string(pieces[1]) + " (" + hint + std::string(accepted);
}

// Another secret of the same length that is valid base64 exactly when s is.
std::string other_secret(std::string_view s) {
  if (auto bytes = base::base64::decode(s)) {
    for (char& b : *bytes) b = static_cast<char>(b ^ 0x5a);
    return base::base64::encode(*bytes);
  }
  return std::string(s.size(), '!');
}

std::string printed_up_to_tag(const dns_cli::key_triple& k) {
  const std::string s = base::pretty::to_string(dns_cli::namekey_c.print, k);
  return s.substr(0, s.rfind(" key_tag "));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto r = dns_cli::parse_namekey(text);
  const auto pieces = split(text);
  if (!r) check(allowed_error(r.error().text, pieces));

  if (pieces.size() == 3) {
    // The same text with another secret: the same outcome.
    const std::string other = std::string(text.substr(0, text.size() - pieces[2].size())) + other_secret(pieces[2]);
    const auto r2 = dns_cli::parse_namekey(other);
    check(r.has_value() == r2.has_value());
    if (!r) check(r.error().text == r2.error().text);
    else check(printed_up_to_tag(*r) == printed_up_to_tag(*r2));
  }

  if (r) {
    check(pieces.size() == 3 && r->key.key == pieces[2] && base::base64::decode(pieces[2]).has_value());
    check(base::domain_name::host(r->zone).has_value());
    dns::name::t n = r->key_name;
    while (!(n == r->zone) && !n.is_root()) n = n.parent();
    check(n == r->zone);
  }
  return 0;
}
