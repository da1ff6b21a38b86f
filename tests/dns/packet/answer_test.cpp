#include "dns/packet/answer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/bytes.hpp"
#include "dns/core.hpp"

#include "support/hex.hpp"
#include "support/log_capture.hpp"

namespace {

namespace p = dns::packet;
namespace an = dns::packet::answer;
namespace hd = dns::packet::header;
namespace q = dns::packet::question;
namespace rm = dns::rr_map;
namespace nm = dns::name_rr_map;
namespace dn = base::domain_name;
using test_support::to_hex;

dn::t name(std::string_view s) { return dn::of_string(s).value(); }
base::ip::v4 ip4(std::string_view s) { return base::ip::v4::of_string(s).value(); }
rm::b A(std::int32_t ttl, std::string_view ip) { return rm::make_b(rm::A, {ttl, {ip4(ip)}}); }
rm::b Cname(std::int32_t ttl, std::string_view target) { return rm::make_b(rm::Cname, {ttl, name(target)}); }

// Reads the header and question, then the two sections.
dns::result<an::decoded> decode(const std::string& b) {
  auto h = hd::decode(b);
  if (!h) return std::unexpected(h.error());
  dns::name::offset_map m;
  // The question starts at byte 12, right after the fixed-size header.
  auto qd = q::decode(m, b, 12);
  if (!qd) return std::unexpected(qd.error());
  // The sections begin where the question ended. They need the map it filled: the owner c00c in
  // the sample records is a pointer to the question's name at offset 12.
  return an::decode(h->header, b, m, qd->end);
}

// dnspython, with TC: question h.example A; answer h.example A 192.0.2.2,
// A 192.0.2.1, TXT "x" (records at 27, 43, 59; 73 bytes).
const std::string three =
    "0102820000010003000000000168076578616d706c650000010001c00c000100010000003c0004c0000202c00c00010001"
    "0000003c0004c0000201c00c001000010000003c00020178"_hex;
// dnspython, with TC: answer h.example A 192.0.2.1; authority example NS
// ns2.example, NS ns1.example (records at 27, 43, 61; 79 bytes).
const std::string auth =
    "0102820000010001000200000168076578616d706c650000010001c00c000100010000003c0004c0000201c00e0002000100"
    "00003c0006036e7332c00ec00e000200010000003c0006036e7331c00e"_hex;

std::string without_tc(std::string b) {
  // TC is bit 0x02 of the third byte: 82 becomes 80, which keeps the response bit.
  b[2] = static_cast<char>(b[2] & ~0x02);
  return b;
}

TEST(PacketAnswer, DecodesBothSections) {
  auto d = decode(auth);
  ASSERT_TRUE(d.has_value());
  EXPECT_TRUE(d->complete);
  EXPECT_TRUE(d->truncation_allowed);
  EXPECT_EQ(d->end, 79);
  EXPECT_TRUE(nm::equal(d->data.answer, nm::singleton(name("h.example"), A(60, "192.0.2.1"))));
  // The message lists ns2 before ns1; a set compares without regard to that order.
  EXPECT_TRUE(nm::equal(d->data.authority, nm::singleton(name("example"), rm::make_b(rm::Ns, {60, {name("ns1.example"), name("ns2.example")}}))));

  auto e = decode(without_tc(auth));
  ASSERT_TRUE(e.has_value());
  EXPECT_TRUE(e->complete);
  EXPECT_FALSE(e->truncation_allowed);
  EXPECT_TRUE(an::equal(e->data, d->data));

  // Other errors are returned, also with TC.
  std::string bad = auth;
  // The record starts at 61 with two bytes of owner pointer and two of type, so its class is at 65
  // and 66, and 61 + 5 is the low byte. The error's offset, 67, is just past the class.
  bad[61 + 5] = 3;  // the second NS record's class: CHAOS
  auto f = decode(bad);
  ASSERT_FALSE(f.has_value());
  EXPECT_EQ(f.error(), dns::decode_err(dns::Not_implemented{67, "rr class not IN 0x3"}));
}

TEST(PacketAnswer, CutShortSectionsNeedTruncation) {
  // ANCOUNT 3, data for two answer records.
  auto d = decode(three.substr(0, 65));
  ASSERT_TRUE(d.has_value());
  EXPECT_FALSE(d->complete);
  EXPECT_TRUE(d->truncation_allowed);
  EXPECT_EQ(d->end, 27);  // where the answer section began
  const auto* a = nm::find(d->data.answer, name("h.example"), rm::A);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->rrs, (rm::Ipv4_set{ip4("192.0.2.1"), ip4("192.0.2.2")}));
  // Of the 14 bytes of the TXT record at 59 only 6 are left, so it is dropped while the two whole
  // records before it are kept.
  EXPECT_EQ(nm::find(d->data.answer, name("h.example"), rm::Txt), nullptr);
  EXPECT_TRUE(d->data.authority.empty());

  // The authority section cut short: the answer section whole.
  auto e = decode(auth.substr(0, 70));
  ASSERT_TRUE(e.has_value());
  EXPECT_FALSE(e->complete);
  // End goes back to 43, the start of the section that was cut, although the whole NS record found
  // there is kept in the data.
  EXPECT_EQ(e->end, 43);
  EXPECT_TRUE(nm::equal(e->data.answer, nm::singleton(name("h.example"), A(60, "192.0.2.1"))));
  EXPECT_TRUE(nm::equal(e->data.authority, nm::singleton(name("example"), rm::make_b(rm::Ns, {60, {name("ns2.example")}}))));

  // The same two cuts with TC cleared: now the missing bytes are an error, and the records read
  // before them are not handed out.
  for (const auto& b : {without_tc(three.substr(0, 65)), without_tc(auth.substr(0, 70))}) {
    auto f = decode(b);
    ASSERT_FALSE(f.has_value());
    EXPECT_EQ(f.error(), dns::decode_err(dns::Partial{}));
  }
}

TEST(PacketAnswer, EmptyEqualPrint) {
  EXPECT_TRUE(an::is_empty(an::empty()));
  an::t x{nm::singleton(name("h.example"), A(60, "192.0.2.1")), {}};
  an::t y{nm::singleton(name("H.example"), A(5, "192.0.2.1")), {}};
  an::t z{{}, nm::singleton(name("h.example"), A(60, "192.0.2.1"))};
  EXPECT_FALSE(an::is_empty(x));
  EXPECT_FALSE(an::is_empty(z));
  EXPECT_TRUE(an::equal(x, y));  // TTLs and letter case ignored
  EXPECT_FALSE(an::equal(x, z));
  EXPECT_EQ(fmt::format("{}", x), "answer h.example.\t60\tA\t192.0.2.1 authority ");
  // Both section words are printed even when there is nothing after them, hence the two spaces and
  // the one at the end.
  EXPECT_EQ(fmt::format("{}", an::empty()), "answer  authority ");
}

// The whole message as the message encoder would frame it.
std::string encode(const q::t& qu, const an::t& a, an::counts* c = nullptr) {
  dns::wire::writer w;
  // Holds the place of the 12 header bytes, so that offsets used by compressed names are counted
  // from the start of the message.
  w.zeros(12);
  // Sets the question count, at offset 4, to one; the counts of the two sections are left to the
  // section encoder.
  w.patch_u16(4, 1);
  q::encode(w, qu);
  auto n = an::encode(w, qu, a);
  if (c) *c = n;
  // Goes into the bytes kept free at the front, after everything else has been written.
  hd::encode(w, {{0x0102, {p::flag::Authoritative}}, false, dns::opcode::t::Query, dns::rcode::t::NoError});
  return w.take();
}

TEST(PacketAnswer, EncodeFollowsCnames) {
  an::t a;
  nm::add_to(a.answer, name("www.example.com"), Cname(300, "web.example.com"));
  nm::add_to(a.answer, name("web.example.com"), A(60, "192.0.2.1"));
  // The answer section starts at the question's name and goes on at the target of each CNAME, here
  // from www to web. No CNAME leads to this name.
  nm::add_to(a.answer, name("other.example.com"), A(60, "192.0.2.9"));  // not reachable: not written
  nm::add_to(a.authority, name("example.com"), rm::make_b(rm::Ns, {3600, {name("ns1.example.com")}}));
  an::counts c{};
  // Must exist before the call to encode to catch the line it logs.
  test_support::log_capture logs;
  const std::string b = encode({name("www.example.com"), rm::K{rm::A}}, a, &c);
  // dnspython
  EXPECT_EQ(to_hex(b), to_hex("01028400000100020001000003777777076578616d706c6503636f6d0000010001c00c000500010000012c00"
                              "0603776562c010c02d000100010000003c0004c0000201c0100002000100000e100006036e7331c010"_hex));
  EXPECT_EQ(c.answer, 2);
  EXPECT_EQ(c.authority, 1);
  ASSERT_EQ(logs.lines.size(), 1u);
  // The log shows the whole answer map in name order, with the set that is not written as well.
  EXPECT_EQ(logs.lines[0],
            "dns DEBUG trying to encode the answer, following question www.example.com A? "
            "other.example.com.\t60\tA\t192.0.2.9\nweb.example.com.\t60\tA\t192.0.2.1\n"
            "www.example.com.\t300\tCNAME\tweb.example.com.");

  // Every set of a name is written, whatever the question's type; a name
  // absent from the map ends the section at once.
  an::t b2;
  nm::add_to(b2.answer, name("h.example"), A(60, "192.0.2.1"));
  nm::add_to(b2.answer, name("h.example"), rm::make_b(rm::Txt, {60, {"x"}}));
  // Header 12, question 15 (a name of 11 bytes, type and class), A record 16 and TXT record 14,
  // both with the owner as a 2-byte pointer.
  EXPECT_EQ(encode({name("H.EXAMPLE"), rm::K{rm::Mx}}, b2, &c).size(), 12u + 15 + 16 + 14);
  EXPECT_EQ(c.answer, 2);
  // Header and question alone: the name takes 16 bytes, type and class 4.
  EXPECT_EQ(encode({name("absent.example"), rm::Any{}}, b2, &c).size(), 12u + 20);
  EXPECT_EQ(c.answer, 0);
}

TEST(PacketAnswer, EncodeStopsAtCnameLoops) {
  an::t a;
  nm::add_to(a.answer, name("a.example"), Cname(60, "b.example"));
  nm::add_to(a.answer, name("b.example"), Cname(60, "A.EXAMPLE"));
  an::counts c{};
  const std::string b = encode({name("a.example"), rm::K{rm::A}}, a, &c);
  // The walk goes from a.example to b.example and stops when the target leads back to a name
  // already written, although its letter case differs. That target is still compressed to a
  // pointer at the question's name, c00c.
  EXPECT_EQ(c.answer, 2);
  // dnspython (its target a.example in lower case)
  EXPECT_EQ(to_hex(b), to_hex("0102840000010002000000000161076578616d706c650000010001c00c000500010000003c00040162c00ec0"
                              "27000500010000003c0002c00c"_hex));
  // A CNAME to itself.
  an::t s;
  nm::add_to(s.answer, name("a.example"), Cname(60, "a.example"));
  encode({name("a.example"), rm::K{rm::A}}, s, &c);
  // The shortest loop: the record is written once, and its target is not followed again.
  EXPECT_EQ(c.answer, 1);
}

// dnspython, question a.short-dname.example A: short-dname.example 60 TXT
// and its RRSIG (TTL 60), the DNAME short.example (600) and its RRSIG (600),
// a.short-dname.example CNAME a.short.example, a.short.example A 10.0.0.1,
// other.example A 10.0.0.9.  The RRSIGs of short-dname.example decode into
// one set with the TTL of the first, 60.
const std::string dname_in =
    "01028400000100070000000001610b73686f72742d646e616d65076578616d706c650000010001c00e001000010000003c0009086b"
    "657074206f7574c00e002e00010000003c0024001008020000003c65937d256569220004d2076578616d706c65007369676e617475"
    "7265c00e0027000100000258000f0573686f7274076578616d706c6500c00e002e0001000002580024002708020000025865937d25"
    "6569220004d2076578616d706c65007369676e6174757265c00c000500010000012c000a01610573686f7274c01ac0c30001000100"
    "00012c00040a000001056f74686572c01a000100010000012c00040a000009"_hex;
// dnspython, the same question: the DNAME, its RRSIG, the CNAME, the A.
const std::string dname_out =
    "01028400000100040000000001610b73686f72742d646e616d65076578616d706c650000010001c00e0027000100000258000f0573"
    "686f7274076578616d706c6500c00e002e0001000002580024002708020000025865937d256569220004d2076578616d706c650073"
    "69676e6174757265c00c000500010000012c000a01610573686f7274c01ac07e000100010000012c00040a000001"_hex;

TEST(PacketAnswer, EncodeKeepsTheDnameBeforeTheCnameItSynthesises) {
  auto d = decode(dname_in);
  ASSERT_TRUE(d.has_value());
  const auto* sigs = nm::find(d->data.answer, name("short-dname.example"), rm::Rrsig);
  ASSERT_NE(sigs, nullptr);
  EXPECT_EQ(sigs->ttl, 60);
  an::counts c{};
  const std::string b = encode({name("a.short-dname.example"), rm::K{rm::A}}, d->data, &c);
  // The TXT set and its RRSIG, and other.example, stay out; the RRSIG over
  // the DNAME comes back with the DNAME's TTL.  One pointer differs: the
  // CNAME target's "example" points to the signer name (written in full,
  // its offsets recorded), where dnspython points to the question's.
  std::string want = dname_out;
  ASSERT_EQ(want[want.size() - 17], '\x1a');
  want[want.size() - 17] = '\x60';
  EXPECT_EQ(to_hex(b), to_hex(want));
  EXPECT_EQ(c.answer, 4);
  auto again = decode(b);
  ASSERT_TRUE(again.has_value());
  EXPECT_NE(nm::find(again->data.answer, name("short-dname.example"), rm::Unknown(rm::I::of_int(39).value())), nullptr);
}

// The owner and type of each answer record of a message with one question.
std::vector<std::string> answer_records(const std::string& b) {
  std::vector<std::string> out;
  dns::name::offset_map m;
  auto qn = dns::name::decode(m, b, 12);
  if (!qn) return {"question does not decode"};
  int off = qn->second + 4;
  for (int i = 0; i < base::bytes::get_u16(b, 6); ++i) {
    auto n = dns::name::decode(m, b, off);
    if (!n) return {"record does not decode"};
    const int p = n->second;
    std::string type = fmt::format("{}", base::bytes::get_u16(b, p));
    if (type == "46") type += "/" + std::to_string(base::bytes::get_u16(b, p + 10));  // RRSIG and the type it covers
    out.push_back(fmt::format("{} {}", n->first, type));
    off = p + 10 + base::bytes::get_u16(b, p + 8);
  }
  return out;
}

TEST(PacketAnswer, EncodeWritesEachDnameAboveTheChainOnce) {
  const auto dname_k = rm::Unknown(rm::I::of_int(39).value());
  auto dname = [&](std::string_view target) {
    return rm::make_b(dname_k, {60, {std::string(name(target).wire())}});
  };
  auto sig = [](int covered) {
    return dns::rrsig::t{covered, dns::dnskey::RSASHA256{}, 2, 60, dns::of_int64(1704164645).value(),
                         dns::of_int64(1701388800).value(), 1234, name("example"), "sig"};
  };
  auto sigs = [&](std::vector<int> covered) {
    rm::Rrsig_set s;
    for (int c : covered) s.insert(sig(c));
    return rm::make_b(rm::Rrsig, {60, std::move(s)});
  };
  struct tc {
    std::string what;
    std::string question;
    std::vector<std::pair<std::string, rm::b>> answer;
    std::vector<std::string> written;
  } cases[] = {
      {"a DNAME above each name of the chain",
       "x.a.example",
       {{"a.example", dname("b.example")},
        {"x.a.example", Cname(60, "x.b.example")},
        {"b.example", dname("c.example")},
        {"x.b.example", Cname(60, "x.c.example")},
        {"x.c.example", A(60, "192.0.2.1")}},
       {"a.example 39", "x.a.example 5", "b.example 39", "x.b.example 5", "x.c.example 1"}},
      {"the DNAME alone, without a CNAME",
       "x.a.example",
       {{"a.example", dname("b.example")}, {"a.example", sigs({39})}},
       {"a.example 39", "a.example 46/39"}},
      {"the topmost DNAME first; other sets of its owner and names not above stay out",
       "x.y.a.example",
       {{"a.example", dname("b.example")},
        {"a.example", A(60, "192.0.2.7")},
        {"a.example", sigs({1, 39})},
        {"y.a.example", dname("z.example")},
        {"xa.example", dname("q.example")},
        {"z.a.example", dname("q.example")},
        {"x.y.a.example", Cname(60, "x.z.example")}},
       {"a.example 39", "a.example 46/39", "y.a.example 39", "x.y.a.example 5"}},
      {"a DNAME at the question's name is one of its sets",
       "a.example",
       {{"a.example", dname("b.example")}, {"a.example", A(60, "192.0.2.7")}, {"a.example", sigs({1, 39})}},
       {"a.example 1", "a.example 46/1", "a.example 46/39", "a.example 39"}},
      {"a CNAME to a DNAME's owner writes its other sets, the DNAME once",
       "x.a.example",
       {{"a.example", dname("b.example")},
        {"a.example", A(60, "192.0.2.7")},
        {"a.example", sigs({1, 39})},
        {"x.a.example", Cname(60, "A.example")}},
       {"a.example 39", "a.example 46/39", "x.a.example 5", "a.example 1", "a.example 46/1"}},
  };
  for (const auto& c : cases) {
    an::t a;
    for (const auto& [owner, x] : c.answer) nm::add_to(a.answer, name(owner), rm::b(x));
    an::counts n{};
    const std::string b = encode({name(c.question), rm::K{rm::A}}, a, &n);
    EXPECT_EQ(answer_records(b), c.written) << c.what;
    EXPECT_EQ(n.answer, static_cast<int>(c.written.size())) << c.what;
  }
}


}  // namespace
