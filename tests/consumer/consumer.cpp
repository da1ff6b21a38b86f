// A program that uses the library as its users do: only the public header.
// It decodes a received answer, looks up the MX set of the question's name
// and prints it, then shows how a message cut short is refused.  CTest
// compares what it prints.
#include "dns/dns.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <variant>

namespace {

std::string of_hex(std::string_view s) {
  auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  std::string out;
  for (std::size_t i = 0; i + 1 < s.size(); i += 2) out.push_back(static_cast<char>(digit(s[i]) * 16 + digit(s[i + 1])));
  return out;
}

// An authoritative answer to "Example.ORG. MX" (id 0x1234) with two
// exchanges, as dnspython writes it.
constexpr std::string_view answer_hex =
    "123485000001000200000000074578616d706c65034f524700000f0001c00c000f000100000e100009000a044d61696cc00cc00c000f"
    "000100000e1000160014066261636b7570076578616d706c65036e657400";

}  // namespace

int main() {
  dns::start();

  const std::string wire = of_hex(answer_hex);
  auto m = dns::packet::decode(wire);
  if (!m) {
    fmt::print("decode failed: {}\n", base::pretty::with(dns::packet::pp_err, m.error()));
    return 1;
  }
  const auto* ans = std::get_if<dns::packet::Answer>(&m->data);
  if (!ans) {
    fmt::print("not an answer: {}\n", *m);
    return 1;
  }
  const auto& owner = m->question.name;
  const auto* mx = dns::name_rr_map::find(ans->answer.answer, owner, dns::rr_map::Mx);
  if (!mx) {
    fmt::print("no MX set for {}\n", owner);
    return 1;
  }
  fmt::print("id {:04x} rcode {}\n", m->header.id, dns::packet::rcode_data(m->data));
  fmt::print("{} MX ttl {} records {}\n", owner, mx->ttl, mx->rrs.size());
  for (const auto& r : mx->rrs) fmt::print("  {} {}\n", r.preference, r.mail_exchange);

  // The same message without its last byte.
  auto cut = dns::packet::decode(std::string_view(wire).substr(0, wire.size() - 1));
  if (cut) {
    fmt::print("truncated message accepted\n");
    return 1;
  }
  fmt::print("cut short: {}\n", base::pretty::with(dns::packet::pp_err, cut.error()));
  return 0;
}
