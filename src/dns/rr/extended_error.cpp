/*
 * Converts Extended DNS Error payloads between wire bytes and t, and orders and prints them. Wire
 * numbers enter through of_int and leave through to_int, which encode and compare both use, so a
 * code is written and ordered by its number. The table of texts sets which numbers count as named.
 */
#include "dns/rr/extended_error.hpp"

#include <array>

#include "base/bytes.hpp"
#include "dns/core.hpp"

namespace dns::extended_error {

namespace {

// Indexed by the value of info, so the order must match the enum. The assertion below checks only
// the count: two swapped entries would still compile.
constexpr std::array<std::string_view, 25> texts{
    "other",
    "unsupported DNSKEY algorithm",
    "unsupported DS digest",
    "stale answer",
    "forged answer",
    "DNSSEC indeterminate",
    "DNSSEC bogus",
    "signature expired",
    "signature not yet valid",
    "DNSKEY missing",
    "RRSIGs missing",
    "no zone key bit set",
    "NSEC missing",
    "cached error",
    "not ready",
    "blocked",
    "censored",
    "filtered",
    "prohibited",
    "stale NXDOMAIN answer",
    "not authoritative",
    "not supported",
    "no reachable authority",
    "network error",
    "invalid data",
};
static_assert(static_cast<std::size_t>(info::Invalid_data) + 1 == texts.size());

void pp_code(base::pretty::out& o, const info_code& c) {
  if (const auto* i = std::get_if<info>(&c))
    base::pretty::text(o, texts[static_cast<std::size_t>(*i)]);
  else
    base::pretty::print(o, "unknown ({})", std::get<Unknown>(c).n);
}

}  // namespace

int to_int(const info_code& c) {
  if (const auto* i = std::get_if<info>(&c)) return static_cast<int>(*i);
  return std::get<Unknown>(c).n;
}

info_code of_int(int n) {
  // The range check comes before the cast, so pp_code can index texts without one: 24 gives
  // Invalid_data, 25 gives Unknown{25}.
  if (n >= 0 && n < static_cast<int>(texts.size())) return static_cast<info>(n);
  return Unknown{n};
}

void pp(base::pretty::out& o, const t& v) {
  pp_code(o, v.code);
  if (v.extra_text) {
    o.push_back(' ');
    base::pretty::text(o, *v.extra_text);
  }
}

int compare(const t& a, const t& b) {
  // Unknown{3} and info::Stale_answer therefore compare equal here, though the variants differ.
  int c = compare_int(to_int(a.code), to_int(b.code));
  if (c != 0) return c;
  if (!a.extra_text || !b.extra_text) return compare_int(a.extra_text.has_value(), b.extra_text.has_value());
  // std::string compares as unsigned bytes (char_traits<char>::compare).
  int r = a.extra_text->compare(*b.extra_text);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

std::string encode(const t& v) {
  std::string r(2, '\0');
  // Unknown{65551} is written as 15 and reads back as Blocked.
  base::bytes::set_u16(r, 0, static_cast<std::uint16_t>(to_int(v.code) & 0xffff));
  if (v.extra_text) r += *v.extra_text;
  return r;
}

t decode(std::string_view payload) {
  auto code = of_int(base::bytes::get_u16(payload, 0));
  // A present but empty extra text encodes to the same two bytes as an absent one, so it comes
  // back absent.
  if (payload.size() > 2) return {code, std::string(payload.substr(2))};
  return {code, std::nullopt};
}

}  // namespace dns::extended_error
