// Command-line converters: text to value, with an error text on failure and a
// printer for the value.
//
// Each converter is a pair of plain functions; validator() turns one into a
// CLI11 check whose error is the converter's own text, never the argument.
// None of them sets a metavariable: the arguments that use them do.
#pragma once

#include <CLI/CLI.hpp>

#include <expected>
#include <string>
#include <string_view>

#include "base/domain_name.hpp"
#include "base/ip.hpp"
#include "base/msg.hpp"
#include "base/pretty.hpp"
#include "dns/rr/dnskey.hpp"

namespace dns_cli {

template <typename T>
struct converter {
  using value_type = T;
  std::expected<T, base::Msg> (*parse)(std::string_view text);
  void (*print)(base::pretty::out& o, const T& v);
};

// A TSIG key from the command line: its name, the zone its name points at,
// and the key (algorithm and the secret's base64 text, verbatim).
struct key_triple {
  base::domain_name::t key_name;
  base::domain_name::t zone;
  dns::dnskey::t key;
};

// "key name {} zone {} dnskey {}" with the key as dns::dnskey::pp prints it
// (flags, algorithm, key tag): never the key material.
void pp(base::pretty::out& o, const key_triple& k);

// The zone a key name points at: everything right of the rightmost operation
// label ("_update", "_transfer", "_notify", any letter case), or the whole
// name when it has none.  The zone must be a host name, else "invalid host name".
[[nodiscard]] std::expected<base::domain_name::t, base::Msg> zone_of_key_name(const base::domain_name::t& key_name);

// "NAME:ALG:SECRET", read as dns::dnskey::name_key_of_string reads it, the
// secret also checked as base64 (not kept decoded).  No error quotes the
// argument, which holds the secret:
//   "invalid key: expected 3 fields NAME:ALG:SECRET separated by ':', found {}"
//   "invalid domain name" (NAME)
//   "DNSKEY algorithm not implemented {} ({}accepted: SHA1, SHA224, SHA256,
//   SHA384, SHA512)", the algorithm's text shown only when it names an HMAC
//   algorithm in another spelling, with how to write it ("hmac-sha256 (write
//   SHA256; accepted: …"), else "(hidden)"
//   "invalid key: the secret (SECRET in NAME:ALG:SECRET) is not valid base64"
//   "invalid host name" (the zone)
[[nodiscard]] std::expected<key_triple, base::Msg> parse_namekey(std::string_view text);
// Either address family.
[[nodiscard]] std::expected<base::ip::t, base::Msg> parse_ip(std::string_view text);
// A domain name that passes the host-name check.
[[nodiscard]] std::expected<base::domain_name::t, base::Msg> parse_name(std::string_view text);
// Any domain name.
[[nodiscard]] std::expected<base::domain_name::t, base::Msg> parse_domain_name(std::string_view text);

void pp_ip(base::pretty::out& o, const base::ip::t& a);

inline constexpr converter<key_triple> namekey_c{parse_namekey, pp};
inline constexpr converter<base::ip::t> ip_c{parse_ip, pp_ip};
inline constexpr converter<base::domain_name::t> name_c{parse_name, base::domain_name::pp};
inline constexpr converter<base::domain_name::t> domain_name_c{parse_domain_name, base::domain_name::pp};

// A CLI11 check that accepts exactly the texts c parses; its message is the
// converter's error text alone.
template <typename T>
CLI::Validator validator(const converter<T>& c) {
  auto parse = c.parse;
  return CLI::Validator(
      [parse](std::string& s) -> std::string {
        auto r = parse(s);
        return r ? std::string{} : r.error().text;
      },
      "");
}

}  // namespace dns_cli
