/*
 * Tests what is computed from a whole packet: opcode, rcode and query bit from the data
 * alternative, the minimum TTL, the replacement of an rcode, equality and printing. Data values
 * are built directly, and full packets only where header, question, EDNS or TSIG matter. No bytes
 * are encoded or decoded here. Two builders supply SOA records and answers with chosen TTLs.
 */
#include "dns/packet/packet.hpp"

#include <gtest/gtest.h>

namespace {

namespace p = dns::packet;
namespace rm = dns::rr_map;
using dns::opcode::t;

dns::name::t name(std::string_view s) { return base::domain_name::of_string(s).value(); }

// Only the serial is given; the remaining numbers come from create's defaults, so two calls with
// one serial compare equal.
dns::soa::t soa(std::int32_t serial) { return dns::soa::create(name("ns.zone.test"), {.serial = serial}).value(); }

// Puts one record in each section with its own TTL, so a test can tell which section supplied the
// minimum.
p::answer::t answer_with_ttls(std::int32_t an, std::int32_t ns) {
  p::answer::t a;
  dns::name_rr_map::add_to(a.answer, name("www.zone.test"), rm::make_b(rm::A, {an, {base::ip::v4::of_int32(1)}}));
  dns::name_rr_map::add_to(a.authority, name("zone.test"), rm::make_b(rm::Ns, {ns, {name("ns.zone.test")}}));
  return a;
}

// Requests and replies of one operation share an opcode, and transfers count as Query. Rcode_error
// is the exception to deriving both codes from the kind: it stores its own opcode and rcode,
// because an error can reply to any operation.
TEST(Packet, DerivedOpcodeRcodeAndQueryBit) {
  struct tc {
    p::data d;
    dns::opcode::t op;
    dns::rcode::t rc;
    bool request;
  } cases[] = {
      {p::Query{}, t::Query, dns::rcode::t::NoError, true},
      {p::Axfr_request{}, t::Query, dns::rcode::t::NoError, true},
      {p::Ixfr_request{soa(1)}, t::Query, dns::rcode::t::NoError, true},
      {p::Notify{}, t::Notify, dns::rcode::t::NoError, true},
      {p::Update{}, t::Update, dns::rcode::t::NoError, true},
      {p::Answer{}, t::Query, dns::rcode::t::NoError, false},
      {p::Notify_ack{}, t::Notify, dns::rcode::t::NoError, false},
      {p::Update_ack{}, t::Update, dns::rcode::t::NoError, false},
      {p::Axfr_reply{{soa(1), {}}}, t::Query, dns::rcode::t::NoError, false},
      {p::Axfr_partial_reply{dns::packet::axfr::Mid{}, {}}, t::Query, dns::rcode::t::NoError, false},
      {p::Rcode_error{dns::rcode::t::Refused, t::Update, std::nullopt}, t::Update, dns::rcode::t::Refused, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(base::pretty::to_string(p::pp_data, c.d));
    EXPECT_EQ(p::opcode_data(c.d), c.op);
    EXPECT_EQ(p::rcode_data(c.d), c.rc);
    EXPECT_EQ(p::is_request(c.d), c.request);
  }
}

// The minimum runs over both sections: 300 and 60 give 60 from the authority, 30 and 60 give 30
// from the answer. Data without an answer gives 0, and so do a notify and a zone transfer although
// they carry an SOA.
TEST(Packet, MinimumTtl) {
  EXPECT_EQ(p::minimum_ttl(p::Answer{answer_with_ttls(300, 60)}), 60);
  EXPECT_EQ(p::minimum_ttl(p::Rcode_error{dns::rcode::t::NXDomain, t::Query, answer_with_ttls(30, 60)}), 30);
  EXPECT_EQ(p::minimum_ttl(p::Rcode_error{dns::rcode::t::NXDomain, t::Query, std::nullopt}), 0);
  EXPECT_EQ(p::minimum_ttl(p::Notify{soa(1)}), 0);
  EXPECT_EQ(p::minimum_ttl(p::Axfr_reply{{soa(1), {}}}), 0);
}

// An rcode may be replaced only inside an error, and only by another error code; NoError on a
// non-error is accepted since it changes nothing. The result is an expected value, so a refusal
// arrives as a packet error.
TEST(Packet, WithRcode) {
  auto r = p::with_rcode(p::Answer{}, dns::rcode::t::BadVersOrSig);
  ASSERT_FALSE(r);
  EXPECT_EQ(base::pretty::to_string(p::pp_err, r.error()), "edns tried to change rcode from noerror to bad version or signature");
  auto e = p::with_rcode(p::Rcode_error{dns::rcode::t::ServFail, t::Update, answer_with_ttls(1, 1)}, dns::rcode::t::BadKey);
  ASSERT_TRUE(e);
  const auto& x = std::get<p::Rcode_error>(*e);
  EXPECT_EQ(x.rcode, dns::rcode::t::BadKey);
  // Only the rcode may change: the opcode and the optional answer have to survive the replacement.
  EXPECT_EQ(x.opcode, t::Update);
  ASSERT_TRUE(x.answer);
  EXPECT_TRUE(p::answer::equal(*x.answer, answer_with_ttls(1, 1)));
  auto n = p::with_rcode(p::Rcode_error{dns::rcode::t::ServFail, t::Query, std::nullopt}, dns::rcode::t::NoError);
  ASSERT_FALSE(n);
  EXPECT_TRUE(std::holds_alternative<p::Rcode_error_cant_noerror>(n.error()));
  EXPECT_TRUE(p::with_rcode(p::Query{}, dns::rcode::t::NoError));
}

TEST(Packet, Equality) {
  EXPECT_FALSE(p::equal_data(p::Notify{soa(1)}, p::Notify{}));
  EXPECT_TRUE(p::equal_data(p::Notify{soa(1)}, p::Notify{soa(1)}));
  EXPECT_FALSE(p::equal_data(p::Query{}, p::Answer{}));
  // An error without an answer differs from one with an empty answer, so code must not treat
  // nullopt and empty() as interchangeable.
  EXPECT_FALSE(p::equal_data(p::Rcode_error{dns::rcode::t::Refused, t::Query, std::nullopt},
                             p::Rcode_error{dns::rcode::t::Refused, t::Query, p::answer::empty()}));

  const auto q = p::question::create(name("zone.test"), rm::Soa);
  const p::header::t h{0x1234, {}};
  auto sig = dns::tsig::tsig(dns::tsig::algorithm::SHA256, base::ptime::t{}).value();
  // The key name is compared without regard to case, while the last field counts: 40 against 41
  // makes the packets unequal.
  auto m = p::create(h, q, p::Update{}, {.tsig = p::tsig_rr{name("Key.Zone.test"), sig, 40}});
  auto same_lower = p::create(h, q, p::Update{}, {.tsig = p::tsig_rr{name("key.zone.test"), sig, 40}});
  auto other_off = p::create(h, q, p::Update{}, {.tsig = p::tsig_rr{name("key.zone.test"), sig, 41}});
  EXPECT_TRUE(p::equal(m, same_lower));
  EXPECT_FALSE(p::equal(m, other_off));
  // with_edns returns a changed copy, so m still has no EDNS and can be compared with the result.
  // Presence counts, and so does the payload size; two separately created defaults are equal,
  // which shows a comparison by value.
  auto with_edns = p::with_edns(m, dns::edns::create());
  EXPECT_FALSE(p::equal(m, with_edns));
  EXPECT_FALSE(p::equal(with_edns, p::with_edns(m, dns::edns::create({.payload_size = 4096}))));
  EXPECT_TRUE(p::equal(with_edns, p::with_edns(m, dns::edns::create())));
}

TEST(Packet, Printers) {
  const auto q = p::question::create(name("zone.test"), rm::Soa);
  auto m = p::create({0xBEEF, {}}, q, p::Update_ack{});
  // Empty parts print as nothing but keep their separators, hence the double blanks after "flags:"
  // and "additional". Absent EDNS and TSIG print as "no".
  EXPECT_EQ(base::pretty::to_string(m),
            "header BEEF (response) operation Update rcode no error flags:  question zone.test SOA? data update ack "
            "additional  EDNS no TSIG no");
  EXPECT_EQ(base::pretty::to_string(p::pp_data, p::data(p::Rcode_error{dns::rcode::t::Refused, t::Update, std::nullopt})),
            "rcode refused op Update q no data");
  EXPECT_EQ(base::pretty::to_string(p::pp_data, p::data(p::Notify{})), "notify no");
  EXPECT_EQ(base::pretty::to_string(p::pp_data, p::data(p::Axfr_partial_reply{p::axfr::Mid{}, {}})),
            "AXFR (partial middle) ");
}

}  // namespace
