// The tool's key converter (dns_cli::parse_namekey) on arbitrary text, as the
// KEY argument arrives from a command line.  The secret is in no error and in
// no printed key: the key's text (what follows the algorithm) never changes
// an error, nor does any part after the key name that could be a secret
// (valid base64, as when key and algorithm are swapped); an accepted key's
// text prints the same up to its key tag whatever its bytes.  An accepted
// key's zone is its name or a parent of it, and passes the host-name check.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/dns_cli/convert.hpp"
#include "base/base64.hpp"
#include "fuzz_support.hpp"

namespace {

using fuzz_support::check;

// The text's parts: the key name, then each piece between colons after it.
struct parts {
  std::string_view name;
  std::vector<std::string_view> pieces;
};

parts split(std::string_view text) {
  parts p;
  const auto colon = text.find(':');
  p.name = text.substr(0, colon);
  if (colon == std::string_view::npos) return p;
  std::string_view rest = text.substr(colon + 1);
  for (;;) {
    const auto c = rest.find(':');
    p.pieces.push_back(rest.substr(0, c));
    if (c == std::string_view::npos) break;
    rest = rest.substr(c + 1);
  }
  return p;
}

std::string join(const parts& p, std::size_t replaced, std::string_view with) {
  std::string s(p.name);
  for (std::size_t i = 0; i < p.pieces.size(); ++i) s += ":" + std::string(i == replaced ? with : p.pieces[i]);
  return s;
}

// Another text of the same length that is valid base64 when piece is.
std::string other_base64(std::string_view piece) {
  auto bytes = base::base64::decode(piece);
  check(bytes.has_value());
  for (char& b : *bytes) b = static_cast<char>(b ^ 0x5a);
  return base::base64::encode(*bytes);
}

// Another text of the same length without a colon.
std::string other_text(std::string_view piece) { return std::string(piece.size(), piece.starts_with('A') ? 'B' : 'A'); }

std::string printed_up_to_tag(const dns_cli::key_triple& k) {
  const std::string s = base::pretty::to_string(dns_cli::namekey_c.print, k);
  return s.substr(0, s.rfind(" key_tag "));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto r = dns_cli::parse_namekey(text);
  const parts p = split(text);

  // What replacing piece i gives must not differ from r, unless an
  // algorithm's name was replaced by another text or the other way round.
  auto is_algorithm = [](std::string_view a) { return dns::dnskey::of_string(std::string(a) + ":").has_value(); };
  auto same_outcome = [&](std::size_t i, const std::string& with) {
    if (i == 0 && p.pieces.size() == 2 && is_algorithm(p.pieces[0]) != is_algorithm(with)) return;
    const auto r2 = dns_cli::parse_namekey(join(p, i, with));
    check(r.has_value() == r2.has_value());
    if (!r) check(r.error().text == r2.error().text);
    else check(printed_up_to_tag(*r) == printed_up_to_tag(*r2));
  };
  // The key's text: the piece after the algorithm, when there is one.
  if (p.pieces.size() >= 2 && !p.pieces.back().empty()) same_outcome(p.pieces.size() - 1, other_text(p.pieces.back()));
  for (std::size_t i = 0; i < p.pieces.size(); ++i)
    if (!p.pieces[i].empty() && base::base64::decode(p.pieces[i])) same_outcome(i, other_base64(p.pieces[i]));

  if (r) {
    check(p.pieces.size() == 2 && r->key.key == p.pieces[1]);
    check(base::domain_name::host(r->zone).has_value());
    dns::name::t n = r->key_name;
    while (!(n == r->zone) && !n.is_root()) n = n.parent();
    check(n == r->zone);
  }
  return 0;
}
