// A program that uses the library as its users do: only the public headers.
// It decodes a received answer, looks up the MX set of the question's name
// and prints it, shows how a message cut short is refused, then signs a
// query with a TSIG key and verifies it with that key and with another.
// CTest compares what it prints, built in the tree and built against an
// installed copy.
#include "dns/dns.hpp"
#include "tsig/dns_tsig.hpp"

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
  dns_tsig::start();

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

  // The question again, as a query signed at a fixed time.
  auto key = dns::dnskey::name_key_of_string("consumer._update.example.org:SHA256:c2VjcmV0c2VjcmV0c2VjcmV0");
  auto other = dns::dnskey::name_key_of_string("consumer._update.example.org:SHA256:b3RoZXJvdGhlcm90aGVy");
  const auto now = base::ptime::of_date_time(2024, 5, 1, 12, 0, 0);
  if (!key || !other || !now) {
    fmt::print("key or time refused\n");
    return 1;
  }
  const auto query =
      dns::packet::create(dns::packet::header::t{0x4321, {}}, dns::packet::question::create(owner, dns::rr_map::Mx),
                          dns::packet::Query{});
  auto sent = dns_tsig::encode_and_sign(query, *now, key->second, key->first);
  if (!sent) {
    fmt::print("signing failed: {}\n", base::pretty::with(dns_tsig::pp_s, sent.error()));
    return 1;
  }
  auto good = dns_tsig::decode_and_verify(*now, key->second, key->first, sent->bytes);
  if (!good) {
    fmt::print("verification failed: {}\n", base::pretty::with(dns_tsig::pp_e, good.error()));
    return 1;
  }
  fmt::print("signed query of {} bytes, MAC of {}, verified: {}\n", sent->bytes.size(), sent->mac.size(),
             good->message.question);
  auto bad = dns_tsig::decode_and_verify(*now, other->second, other->first, sent->bytes);
  if (bad) {
    fmt::print("verified with another secret\n");
    return 1;
  }
  fmt::print("another secret: {}\n", base::pretty::with(dns_tsig::pp_e, bad.error()));
  return 0;
}
