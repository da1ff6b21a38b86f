/*
 * Tests the check that a received packet answers a given request. On success the caller gets the
 * reply's data, otherwise a mismatch value that says which test failed and carries the differing
 * parts. The tests run in a fixed order: the request is a request, the reply is not one, then ids,
 * operations and questions. Log output is captured as well, because a name that differs only in
 * letter case is accepted but reported. The operation test is also checked on its own.
 */
#include "dns/packet/reply.hpp"

#include <gtest/gtest.h>

#include "support/log_capture.hpp"

namespace {

namespace p = dns::packet;
namespace rm = dns::rr_map;
using dns::opcode::t;
using test_support::log_capture;

dns::name::t name(std::string_view s) { return base::domain_name::of_string(s).value(); }

p::question::t soa_q(std::string_view zone) { return p::question::create(name(zone), rm::k(rm::Soa)); }

// The question defaults to SOA of zone.test whatever the data is, so two messages differ only in
// what a case sets explicitly. The matcher compares questions with each other, not with the data.
p::t msg(std::uint16_t id, p::data d, p::question::t q = soa_q("zone.test"), p::flags f = {}) {
  return p::create(p::header::t{id, f}, std::move(q), std::move(d));
}

p::answer::t one_a() {
  p::answer::t a;
  dns::name_rr_map::add_to(a.answer, name("zone.test"), rm::make_b(rm::A, {60, {base::ip::v4::of_int32(0x0a000001)}}));
  return a;
}

// Turns either outcome into text, so a table row can state its expectation as one string and a
// failed assertion shows the reason.
std::string why(const std::expected<p::reply, p::mismatch>& r) {
  return r ? "matched" : base::pretty::to_string(p::pp_mismatch, r.error());
}

TEST(ReplyMatch, FirstFailingTestDecides) {
  struct tc {
    const char* what;
    p::t request;
    p::t reply;
    std::string text;
  } cases[] = {
      {"a reply as the request", msg(1, p::Update_ack{}), msg(1, p::Update_ack{}), "expected request"},
      {"a reply as the request, whatever the second holds", msg(1, p::Answer{}), msg(2, p::Query{}),
       "expected request"},
      {"request data in the reply", msg(1, p::Update{}), msg(1, p::Query{}),
       "expected a reply, got a request query"},
      {"request data in the reply comes before the id", msg(1, p::Update{}), msg(2, p::Axfr_request{}),
       "expected a reply, got a request axfr request"},
      {"ids", msg(0x002A, p::Update{}), msg(0x002B, p::Update_ack{}), "id mismatch, expected 002A got 002B"},
      {"ids before operation", msg(0xBEEF, p::Update{}), msg(0x00ff, p::Answer{}),
       "id mismatch, expected BEEF got 00FF"},
      {"update answered by an answer", msg(7, p::Update{}), msg(7, p::Answer{one_a()}),
       "operation mismatch, request update " +
           base::pretty::to_string(p::update::pp, p::update::t{}) + " reply " +
           base::pretty::to_string(p::answer::pp, one_a())},
      {"query answered by a notify ack", msg(7, p::Query{}), msg(7, p::Notify_ack{}),
       "operation mismatch, request query reply notify ack"},
      {"query answered by an error of opcode update", msg(7, p::Query{}),
       msg(7, p::Rcode_error{dns::rcode::t::Refused, t::Update, std::nullopt}),
       "operation mismatch, request query reply rcode refused op Update q no data"},
      {"operation before question", msg(7, p::Notify{}), msg(7, p::Update_ack{}, soa_q("other.test")),
       "operation mismatch, request notify no reply update ack"},
      {"same name, other type", msg(9, p::Query{}),
       msg(9, p::Answer{}, p::question::create(name("zone.test"), rm::k(rm::A))),
       "question mismatch, expected zone.test SOA? got zone.test A?"},
      {"other name", msg(9, p::Update{}), msg(9, p::Update_ack{}, soa_q("zone.example")),
       "question mismatch, expected zone.test SOA? got zone.example SOA?"},
      {"axfr question", msg(9, p::Axfr_request{}, p::question::t{name("zone.test"), rm::Axfr{}}),
       msg(9, p::Answer{}, p::question::t{name("zone.test"), rm::Ixfr{}}),
       "question mismatch, expected zone.test AXFR? got zone.test IXFR?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(why(p::reply_matches_request(c.request, c.reply)), c.text);
  }
}

TEST(ReplyMatch, MismatchCarriesBothSides) {
  auto r = p::reply_matches_request(msg(0x002A, p::Update{}), msg(0x002B, p::Update_ack{}));
  ASSERT_FALSE(r);
  // std::get throws if another alternative is held, so this line also checks the kind of mismatch.
  // Keep request and reply in their places: swapping them would still compile, as both have the
  // same type.
  const auto& ids = std::get<p::Id_mismatch>(r.error());
  EXPECT_EQ(ids.request, 0x002A);
  EXPECT_EQ(ids.reply, 0x002B);

  auto q = p::reply_matches_request(msg(1, p::Query{}), msg(1, p::Answer{}, soa_q("b.test")));
  ASSERT_FALSE(q);
  const auto& qs = std::get<p::Question_mismatch>(q.error());
  EXPECT_EQ(qs.request, soa_q("zone.test"));
  EXPECT_EQ(qs.reply, soa_q("b.test"));

  auto n = p::reply_matches_request(msg(1, p::Query{}), msg(1, p::Notify{}));
  ASSERT_FALSE(n);
  // Here the mismatch carries the data of the second packet, so a caller can see which request
  // arrived in place of a reply.
  EXPECT_TRUE(std::holds_alternative<p::Notify>(std::get<p::Not_a_reply>(n.error()).data));
}

TEST(ReplyMatch, MatchReturnsTheReplyData) {
  // Must be declared before the calls it observes. Names in this test agree in case, so no
  // captured line is expected at the end.
  log_capture log;
  // An update refused by the server: the caller gets the error data.
  auto refused = p::reply_matches_request(
      msg(5, p::Update{}), msg(5, p::Rcode_error{dns::rcode::t::Refused, t::Update, std::nullopt}));
  // A refusal by the server is still a match: matching says that the packet belongs to the
  // request, not that the request succeeded. Callers have to look for Rcode_error in the returned
  // data themselves.
  ASSERT_TRUE(refused) << why(refused);
  const auto& e = std::get<p::Rcode_error>(*refused);
  EXPECT_EQ(e.rcode, dns::rcode::t::Refused);
  EXPECT_EQ(e.opcode, t::Update);

  // Header flags are not compared.
  auto ack = p::reply_matches_request(
      msg(5, p::Update{}, soa_q("zone.test"), p::add({}, p::flag::Recursion_desired)),
      msg(5, p::Update_ack{}, soa_q("zone.test"), p::add(p::add({}, p::flag::Authoritative), p::flag::Truncation)));
  ASSERT_TRUE(ack) << why(ack);
  EXPECT_TRUE(std::holds_alternative<p::Update_ack>(*ack));

  auto answer = p::reply_matches_request(msg(6, p::Query{}), msg(6, p::Answer{one_a()}));
  ASSERT_TRUE(answer) << why(answer);
  // The answer must come back with its records intact, not just as the right alternative.
  EXPECT_TRUE(p::answer::equal(std::get<p::Answer>(*answer).answer, one_a()));

  struct {
    p::data request;
    p::data reply;
  } kinds[] = {
      {p::Notify{}, p::Notify_ack{}},
      {p::Axfr_request{}, p::Axfr_partial_reply{p::axfr::Mid{}, {}}},
      {p::Query{}, p::Rcode_error{dns::rcode::t::NXDomain, t::Query, std::nullopt}},
      {p::Notify{}, p::Rcode_error{dns::rcode::t::NotImp, t::Notify, std::nullopt}},
  };
  for (const auto& k : kinds) {
    auto r = p::reply_matches_request(msg(3, k.request), msg(3, k.reply));
    EXPECT_TRUE(r) << why(r);
  }
  EXPECT_TRUE(log.lines.empty());
}

TEST(ReplyMatch, NameDifferingInCaseOnlyMatchesWithAWarning) {
  // The level is set to warning so that the captured lines are limited to what this test counts.
  log_capture log(base::log::level::warning);
  auto r = p::reply_matches_request(msg(1, p::Update{}, soa_q("Zone.TEST")), msg(1, p::Update_ack{}, soa_q("zone.test")));
  ASSERT_TRUE(r) << why(r);
  EXPECT_TRUE(std::holds_alternative<p::Update_ack>(*r));
  // Exactly one line is expected, so a second warning for the same packet would fail. In the text
  // the request's spelling comes first and the reply's second.
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "dns WARNING question is not case sensitive equal Zone.TEST = zone.test");
}

TEST(ReplyMatch, OpcodeMatch) {
  struct {
    p::data a;
    p::data b;
    bool same;
  } cases[] = {
      {p::Query{}, p::Answer{}, true},
      {p::Axfr_request{}, p::Axfr_reply{{dns::soa::create(name("ns.zone.test"), {}).value(), {}}}, true},
      {p::Notify{}, p::Notify_ack{}, true},
      {p::Update{}, p::Update_ack{}, true},
      {p::Update{}, p::Rcode_error{dns::rcode::t::ServFail, t::Update, std::nullopt}, true},
      {p::Query{}, p::Rcode_error{dns::rcode::t::ServFail, t::Update, std::nullopt}, false},
      {p::Update{}, p::Answer{}, false},
      {p::Notify{}, p::Update_ack{}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(base::pretty::to_string(p::pp_data, c.a) + " / " + base::pretty::to_string(p::pp_data, c.b));
    EXPECT_EQ(p::opcode_match(c.a, c.b), c.same);
    // The swapped call checks symmetry, so a caller may pass request and reply in either order
    // here, unlike in reply_matches_request.
    EXPECT_EQ(p::opcode_match(c.b, c.a), c.same);
  }
}

}  // namespace
