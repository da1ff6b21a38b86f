/*
 * Exercises the DNS message decoder by feeding it whole wire images and comparing the printed
 * text, the decoded structure or the exact error. Small helpers build the input by joining a
 * header with chosen flags and counts, a fixed question and ready-made records, so a case is
 * mostly one concatenation. Large tables cover accepted and refused messages, and the remaining
 * tests look at the rules that cross sections: extended rcodes carried by OPT, truncation, and
 * bytes left over at the end. One test also encodes its result again and expects the original
 * bytes back.
 */
#include "dns/packet/decode.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "dns/packet/encode.hpp"
#include "support/hex.hpp"
#include "support/log_capture.hpp"

namespace {

namespace p = dns::packet;
namespace rm = dns::rr_map;
namespace nm = dns::name_rr_map;
namespace up = dns::packet::update;
using dns::opcode::t;
using test_support::log_capture;

dns::name::t name(std::string_view s) { return base::domain_name::of_string(s).value(); }

// example. 300 A 192.0.2.1 as a map.
nm::t one_a() {
  // Built through the map interface and not by decoding a_rr, so comparing it with decoded bytes
  // sets the decoder against an independent value. It must stay in step with a_rr: same owner, TTL
  // 300 (012c) and address.
  nm::t m;
  nm::add_to(m, name("example"), rm::make_b(rm::A, {300, {base::ip::v4::of_string("192.0.2.1").value()}}));
  return m;
}

std::string print(const p::t& m) { return fmt::format("{}", m); }
// Table entries compare this text literally, so a change of wording in the error printer shows up
// as failures in these tests.
std::string print(const p::err& e) { return base::pretty::to_string(p::pp_err, e); }

// The printed message, or "error: " and the printed error.
std::string outcome(const std::string& b) {
  // The prefix keeps a refusal from matching a text meant for a decoded message, so one string is
  // enough to check both whether decoding succeeded and what came out.
  auto r = p::decode(b);
  return r ? print(*r) : "error: " + print(r.error());
}

// A header with id abcd, the flags word and the four counts.
std::string header(int word, int qd, int an, int ns, int ar) {
  // The flags word follows the DNS header layout: 0x8000 marks a response, the opcode sits in the
  // four bits from 0x0800 up, 0x0400 is authoritative, 0x0200 is TC and the low four bits are the
  // rcode. So 0xa801 is a response, opcode 5 (Update), rcode 1 (FormErr).
  std::string h = "abcd"_hex;
  // Five 16-bit values in network order, high byte first: 0x8203 becomes 82 03. With the two bytes
  // of the id that makes the 12 bytes of a DNS header.
  for (int v : {word, qd, an, ns, ar}) {
    h.push_back(static_cast<char>(v >> 8));
    h.push_back(static_cast<char>(v & 0xff));
  }
  // The counts are written as given and not compared with what the caller appends, which lets a
  // case announce records that are cut short or absent.
  return h;
}

// Questions for example. (13 bytes: the sections begin at 25).
const std::string q_a = "076578616d706c65000001 0001"_hex;
// The questions differ only in their type: 1 for A, 6 for SOA, 0xfc for AXFR, 0xfb for IXFR. Each
// puts its name at offset 12, right behind the header, and the records below refer to it as c00c,
// a compression pointer to 12. Those records therefore make sense only after a header and one of
// these questions.
const std::string q_soa = "076578616d706c65000006 0001"_hex;
const std::string q_axfr = "076578616d706c650000fc 0001"_hex;
const std::string q_ixfr = "076578616d706c650000fb 0001"_hex;
// example. 300 A 192.0.2.1 (16 bytes).
const std::string a_rr = "c00c 0001 0001 0000012c 0004 c0000201"_hex;
// example. SOA ns1.example. admin.example. 2024010101 7200 900 1209600 300 (46 bytes).
const std::string soa_rr =
    "c00c 0006 0001 00000e10 0022 036e7331c00c 0561646d696ec00c 78a3f175 00001c20 00000384 00127500 0000012c"_hex;
// An OPT record (payload 4096) whose extended rcode is 1 (11 bytes).
const std::string opt_ext1 = "00 0029 1000 01 00 0000 0000"_hex;

// Messages built by dnspython, one of each kind, and how they print.
TEST(PacketDecode, DnspythonMessagesOfEveryKind) {
  struct tc {
    const char* what;
    std::string wire;
    // In the NXDOMAIN case the SOA has TTL 3600 (0e10) on the wire but is printed with 300, the
    // value of the SOA's own last field.
    std::string printed;
  } cases[] = {
      {"query with EDNS, DO and payload 1232",
       "12340100000100000000000103777777076578616d706c65000001000100002904d0000080000000"_hex,
       "header 1234 (query) operation Query rcode no error flags: recursion desired question www.example A? data "
       "query additional  EDNS EDNS rcode 0 version 0 dnssec_ok true payload_size 1232 extensions  TSIG no"},
      {"answer with a CNAME chain, authority, additional and EDNS",
       "12348580000100040001000203777777076578616d706c650000010001c00c000500010000012c000603776562c010c0290005000100"
       "00012c000704686f7374c010c03b000100010000003c0004c0000202c03b000100010000003c0004c0000201c0100002000100000e10"
       "0006036e7331c010c06e001c000100000e10001020010db80000000000000000000000530000292000000000000000"_hex,
       "header 1234 (response) operation Query rcode no error flags: recursion available, recursion desired, "
       "authoritative question www.example A? data answer host.example.\t60\tA\t192.0.2.2\nhost.example.\t60\tA\t"
       "192.0.2.1\nweb.example.\t300\tCNAME\thost.example.\nwww.example.\t300\tCNAME\tweb.example. authority "
       "example.\t3600\tNS\tns1.example. additional ns1.example.\t3600\tAAAA\t2001:db8::53 EDNS EDNS rcode 0 version "
       "0 dnssec_ok false payload_size 8192 extensions  TSIG no"},
      {"notify with the SOA",
       "010224000001000100000000076578616d706c650000060001c00c0006000100000e100022036e7331c00c0561646d696ec00c78a3f1"
       "7500001c2000000384001275000000012c"_hex,
       "header 0102 (query) operation Notify rcode no error flags: authoritative question example SOA? data notify "
       "SOA ns1.example admin.example 2024010101 7200 900 1209600 300 additional  EDNS no TSIG no"},
      {"notify ack", "0102a4000001000000000000076578616d706c650000060001"_hex,
       "header 0102 (response) operation Notify rcode no error flags: authoritative question example SOA? data "
       "notify ack additional  EDNS no TSIG no"},
      {"update ack", "4242a8000001000000000000076578616d706c650000060001"_hex,
       "header 4242 (response) operation Update rcode no error flags:  question example SOA? data update ack "
       "additional  EDNS no TSIG no"},
      {"AXFR request", "0a0a01000001000000000000076578616d706c650000fc0001"_hex,
       "header 0A0A (query) operation Query rcode no error flags: recursion desired question example AXFR? data axfr "
       "request additional  EDNS no TSIG no"},
      {"AXFR reply in one message",
       "0a0a84000001000400000000076578616d706c650000fc0001c00c0006000100000e100022036e7331c00c0561646d696ec00c78a3f1"
       "7500001c2000000384001275000000012cc00c0002000100000e100002c025c0250001000100000e100004c0000235c00c0006000100"
       "000e100018c025c02b78a3f17500001c2000000384001275000000012c"_hex,
       "header 0A0A (response) operation Query rcode no error flags: authoritative question example AXFR? data AXFR "
       "soa SOA ns1.example admin.example 2024010101 7200 900 1209600 300 data example.\t3600\tNS\tns1.example.\n"
       "ns1.example.\t3600\tA\t192.0.2.53 additional  EDNS no TSIG no"},
      {"IXFR request with the requester's SOA",
       "0b0b00000001000000010000076578616d706c650000fb0001c00c0006000100000e100022036e7331c00c0561646d696ec00c000000"
       "0100001c2000000384001275000000012c"_hex,
       "header 0B0B (query) operation Query rcode no error flags:  question example IXFR? data ixfr request SOA "
       "ns1.example admin.example 1 7200 900 1209600 300 additional  EDNS no TSIG no"},
      {"IXFR reply with two difference sequences (1 to 2 to 3)",
       "0b0b84000001000900000000076578616d706c650000fb0001c00c0006000100000e100022036e7331c00c0561646d696ec00c000000"
       "0300001c2000000384001275000000012cc00c0006000100000e100018c025c02b0000000100001c2000000384001275000000012c03"
       "6f6c64c00c0001000100000e100004c0000209c00c0006000100000e100018c025c02b0000000200001c200000038400127500000001"
       "2c036e6577c00c0001000100000e100004c000020ac00c0006000100000e100018c025c02b0000000200001c20000003840012750000"
       "00012cc00c0006000100000e100018c025c02b0000000300001c2000000384001275000000012cc0a30010000100000e100003026869"
       "c00c0006000100000e100018c025c02b0000000300001c2000000384001275000000012c"_hex,
       "header 0B0B (response) operation Query rcode no error flags: authoritative question example IXFR? data IXFR "
       "SOA ns1.example admin.example 3 7200 900 1209600 300 difference oldsoa SOA ns1.example admin.example 1 7200 "
       "900 1209600 300 delete old.example.\t3600\tA\t192.0.2.9 add new.example.\t3600\tA\t192.0.2.10\nnew.example."
       "\t3600\tTXT\t\"hi\" additional  EDNS no TSIG no"},
      {"NXDOMAIN with the SOA in authority",
       "0d0d81030001000000010000046e6f7065076578616d706c650000010001c0110006000100000e100022036e7331c0110561646d696e"
       "c01178a3f17500001c2000000384001275000000012c"_hex,
       "header 0D0D (response) operation Query rcode no such domain flags: recursion desired question nope.example "
       "A? data rcode no such domain op Query q answer  authority example.\t300\tSOA\tns1.example.\tadmin.example.\t"
       "2024010101\t7200\t900\t1209600\t300 additional  EDNS no TSIG no"},
      // BADCOOKIE (23): 7 in the header, 1 in the OPT record.
      {"BADCOOKIE through the extended rcode",
       "0c0c81070001000000000001076578616d706c6500000100010000292000010000000000"_hex,
       "header 0C0C (response) operation Query rcode bad cookie flags: recursion desired question example A? data "
       "rcode bad cookie op Query q no data additional  EDNS EDNS rcode 1 version 0 dnssec_ok false payload_size "
       "8192 extensions  TSIG no"},
      // BADVERS (16): 0 in the header, 1 in the OPT record.
      {"BADVERS through the extended rcode",
       "0c0c81000001000000000001076578616d706c6500000100010000292000010000000000"_hex,
       "header 0C0C (response) operation Query rcode bad version or signature flags: recursion desired question "
       "example A? data rcode bad version or signature op Query q no data additional  EDNS EDNS rcode 1 version 0 "
       "dnssec_ok false payload_size 8192 extensions  TSIG no"},
  };
  for (const auto& c : cases) {
    // Names the table row in a failure message; the check below is an EXPECT, so the other rows
    // still run.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(outcome(c.wire), c.printed);
  }
}

// dnspython: prerequisites "host.example A exists" and "new.example not in
// use", updates "delete host.example A" and "add host.example 60 A 192.0.2.7".
TEST(PacketDecode, DnspythonUpdate) {
  auto r = p::decode(
      "424228000001000200020000076578616d706c65000006000104686f7374c00c000100ff000000000000036e6577c00c00ff00fe0000"
      "00000000c019000100ff000000000000c019000100010000003c0004c0000207"_hex);
  // ASSERT leaves the test on failure, so the r-> accesses below are reached only with a decoded
  // message. The error is printed only on that failing path, where there is one.
  ASSERT_TRUE(r) << print(r.error());
  EXPECT_EQ(r->header.id, 0x4242);
  // The flags word is 2800: opcode 5 and no flag bit set.
  EXPECT_TRUE(r->header.flags.empty());
  EXPECT_EQ(r->question, p::question::create(name("example"), rm::Soa));
  ASSERT_TRUE(std::holds_alternative<p::Update>(r->data));
  // An update reuses the header's counts: 0001 0002 0002 0000 stands for one zone, two
  // prerequisites, two updates and nothing additional.
  up::t want;
  // Meaning depends on the section. Type A with class 00ff (ANY) and no data is "exists" among the
  // prerequisites, but the same fields among the updates are the Remove below. Class 00fe (NONE)
  // with type 00ff is what gives Not_name_inuse.
  up::add_to_list(want.prereqs, name("host.example"), up::Exists{rm::A});
  up::add_to_list(want.prereqs, name("new.example"), up::Not_name_inuse{});
  up::add_to_list(want.updates, name("host.example"), up::Remove{rm::A});
  up::add_to_list(want.updates, name("host.example"),
                  up::Add{rm::make_b(rm::A, {60, {base::ip::v4::of_string("192.0.2.7").value()}})});
  EXPECT_TRUE(up::equal(std::get<p::Update>(r->data).update, want));
  EXPECT_FALSE(r->edns);
  EXPECT_FALSE(r->tsig);
}

// dnspython, signed with hmac-sha256 by key._update.example: the TSIG record
// begins at 58, where the unsigned message ends.
TEST(PacketDecode, TsigRecordAndItsOffset) {
  auto r = p::decode(
      "515128000001000000020001076578616d706c65000006000104686f7374c00c000100ff000000000000c019000100010000003c0004"
      "c0000207036b6579075f757064617465c00c00fa00ff00000000003d0b686d61632d7368613235360000006b2fafb0012c002064c5e2"
      "f9a036b85655b7559539296257f3a6cf9b43c45d3be6838a4c3c20b919515100000000"_hex);
  ASSERT_TRUE(r) << print(r.error());
  ASSERT_TRUE(std::holds_alternative<p::Update>(r->data));
  ASSERT_TRUE(r->tsig);
  EXPECT_EQ(r->tsig->key_name, name("key._update.example"));
  // Counted through the message: 12 bytes of header, 13 of question, 17 for the delete item (7 of
  // owner, 10 of fields) and 16 for the add item make 58.
  EXPECT_EQ(r->tsig->off, 58);
  EXPECT_EQ(r->tsig->tsig.mac.size(), 32u);
  EXPECT_EQ(r->tsig->tsig.original_id, 0x5151);
  // ARCOUNT is 1, yet the list is empty: the TSIG record is delivered in its own field and not
  // among the additional records.
  EXPECT_TRUE(r->additional.empty());
}

// Each rule of a kind of message, with the error it gives.  Counts that a
// kind refuses are refused before any record is read: the records are not
// there.
TEST(PacketDecode, Refusals) {
  // Some rows pin down which check comes first. A request with both ServFail and TC reports the
  // rcode, not the truncation. Other rows separate similar inputs: opcode 3 has no name and is
  // reported by number, while IQuery is recognised and reported as unsupported, both at offset 2.
  struct tc {
    const char* what;
    // Bit 0x8000 in the flags word selects between the rules for requests and for replies, so the
    // same question with the same counts can meet different errors. TC does not help a zone
    // transfer: the AXFR reply that announces two records and holds one is still "partial".
    std::string wire;
    // Where the text says "at N", N is a byte offset into the message: 2 for the opcode, 3 for the
    // rcode, 4 for the question count, 8 for the authority count. A record of the wrong kind is
    // reported at its end: the A record in the IXFR request begins at 25, takes 16 bytes and gives
    // 41. The second OPT record is reported at its start, 25 + 11 = 36.
    std::string printed;
  } cases[] = {
      {"11 bytes", std::string(11, '\0'), "partial"},
      {"12 zero bytes", std::string(12, '\0'), "malformed at 4: question count not one"},
      {"two questions", header(0x0000, 2, 0, 0, 0) + q_a + q_a, "malformed at 4: question count not one"},
      {"opcode 3", header(0x1800, 1, 0, 0, 0) + q_a, "not implemented at 2: opcode 0x3"},
      {"rcode 11", header(0x000b, 1, 0, 0, 0) + q_a, "not implemented at 3: rcode 0x000B"},
      {"question cut", header(0x0000, 1, 0, 0, 0) + q_a.substr(0, 11), "partial"},
      {"request with ServFail", header(0x0002, 1, 0, 0, 0) + q_a, "query with rcode server failure (must be noerr)"},
      {"request with ServFail and TC", header(0x0202, 1, 0, 0, 0) + q_a,
       "query with rcode server failure (must be noerr)"},
      {"request with TC", header(0x0200, 1, 0, 0, 0) + q_a, "truncated request"},
      {"query with an answer", header(0x0100, 1, 1, 0, 0) + q_a, "query answer count is 1"},
      {"query with an authority record", header(0x0100, 1, 0, 1, 0) + q_a, "query authority count is 1"},
      {"AXFR request with an authority record", header(0x0000, 1, 0, 1, 0) + q_axfr, "query authority count is 1"},
      {"IXFR request without authority", header(0x0000, 1, 0, 0, 0) + q_ixfr, "query authority count is 0"},
      {"IXFR request with two authority records", header(0x0000, 1, 0, 2, 0) + q_ixfr, "query authority count is 2"},
      // The SOA is owned by other.example: 8 bytes of owner, 10 of fields, 34 of data after offset 25.
      {"IXFR request with the SOA of another name",
       header(0x0000, 1, 0, 1, 0) + q_ixfr + "056f74686572c00c"_hex + soa_rr.substr(2),
       "malformed at 77: ixfr request without soa"},
      {"IXFR request with an A record", header(0x0000, 1, 0, 1, 0) + q_ixfr + a_rr,
       "malformed at 41: ixfr request without soa"},
      {"IXFR request whose SOA is cut", header(0x0000, 1, 0, 1, 0) + q_ixfr + soa_rr.substr(0, 40), "partial"},
      {"notify with two answers", header(0x2400, 1, 2, 0, 0) + q_soa, "notify answer count is 2"},
      {"notify with an authority record", header(0x2400, 1, 1, 1, 0) + q_soa, "notify authority count is 1"},
      {"IQuery request", header(0x0800, 1, 0, 0, 0) + q_a, "not implemented at 2: unsupported opcode IQuery"},
      {"Status reply without error", header(0x9000, 1, 0, 0, 0) + q_a,
       "not implemented at 2: unsupported opcode Status"},
      {"AXFR reply with an authority record", header(0x8400, 1, 2, 1, 0) + q_axfr,
       "malformed at 8: AXFR with aucount 1 > 0"},
      {"IXFR reply with an authority record", header(0x8400, 1, 1, 1, 0) + q_ixfr,
       "malformed at 8: IXFR with aucount 1 > 0"},
      {"notify ack with an answer", header(0xa400, 1, 1, 0, 0) + q_soa, "notify ack answer count is 1"},
      {"notify ack with an authority record", header(0xa400, 1, 0, 1, 0) + q_soa, "notify ack authority count is 1"},
      {"update ack with an answer", header(0xa800, 1, 1, 0, 0) + q_soa + a_rr, "update ack answer count is 1"},
      {"update ack with an authority record", header(0xa800, 1, 0, 1, 0) + q_soa, "update ack authority count is 1"},
      {"answer cut without TC", header(0x8000, 1, 2, 0, 0) + q_a + a_rr, "partial"},
      {"answer whose authority is cut without TC", header(0x8000, 1, 1, 1, 0) + q_a + a_rr + soa_rr.substr(0, 20),
       "partial"},
      {"error answer cut without TC", header(0x8003, 1, 0, 1, 0) + q_a + soa_rr.substr(0, 20), "partial"},
      {"AXFR reply cut with TC", header(0x8600, 1, 2, 0, 0) + q_axfr + soa_rr, "partial"},
      {"update whose item is cut", header(0x2800, 1, 0, 1, 0) + q_soa + "c00c 0001 00ff 0000"_hex, "partial"},
      {"request raised by OPT", header(0x0000, 1, 0, 0, 1) + q_a + opt_ext1,
       "edns tried to change rcode from noerror to bad version or signature"},
      // 9 + 16 = 25, no rcode; reported where the additional section begins.
      {"NotAuth raised by OPT", header(0x8009, 1, 0, 0, 1) + q_a + opt_ext1, "not implemented at 25: rcode 0x0019"},
      {"NotAuth with an answer raised by OPT", header(0x8009, 1, 1, 0, 1) + q_a + a_rr + opt_ext1,
       "not implemented at 41: rcode 0x0019"},
      {"two OPT records", header(0x8000, 1, 0, 0, 2) + q_a + "0000291000000000000000"_hex + "0000291000000000000000"_hex,
       "malformed at 36: decode additional, unexpected rr EDNS"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The table holds the bare error text; the prefix added here also makes a row fail if its
    // message is decoded after all.
    EXPECT_EQ(outcome(c.wire), "error: " + c.printed);
  }
}

// Being lenient here is specific to notify: a record that is not the SOA of the question's name
// leaves soa empty and the message is still accepted. The IXFR request in the refusals gets the
// same SOA of other.example and is refused for it.
TEST(PacketDecode, NotifyTakesTheSoaOfTheQuestionsNameOnly) {
  struct tc {
    const char* what;
    std::string wire;
    bool soa;
  } cases[] = {
      {"no answer", header(0x2400, 1, 0, 0, 0) + q_soa, false},
      {"an A record", header(0x2400, 1, 1, 0, 0) + q_soa + a_rr, false},
      {"the SOA of another name", header(0x2400, 1, 1, 0, 0) + q_soa + "056f74686572c00c"_hex + soa_rr.substr(2),
       false},
      {"the SOA", header(0x2400, 1, 1, 0, 0) + q_soa + soa_rr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = p::decode(c.wire);
    ASSERT_TRUE(r) << print(r.error());
    ASSERT_TRUE(std::holds_alternative<p::Notify>(r->data));
    // A reference into r, which lives until the end of this pass through the loop.
    const auto& soa = std::get<p::Notify>(r->data).soa;
    // Stops the test on a mismatch, so the check of the serial below runs exactly for the rows
    // that expect an SOA.
    ASSERT_EQ(soa.has_value(), c.soa);
    if (soa) {
      EXPECT_EQ(soa->serial, 2024010101);
    }
  }
}

// An error rcode lifts the rules of the operation. A Status reply without error is refused at
// offset 2, and an update ack with an answer is refused for its count, but with Refused or FormErr
// in the header both decode to an Rcode_error that remembers the opcode.
TEST(PacketDecode, ErrorAnswersOfAnyOpcode) {
  // Status with Refused.
  auto r = p::decode(header(0x9005, 1, 0, 0, 0) + q_a);
  ASSERT_TRUE(r) << print(r.error());
  EXPECT_TRUE(p::equal_data(r->data, p::Rcode_error{dns::rcode::t::Refused, t::Status, std::nullopt}));

  // FormErr raised to BadKey (1 + 16) by the OPT record; the answer stays.
  r = p::decode(header(0xa801, 1, 1, 0, 1) + q_a + a_rr + opt_ext1);
  ASSERT_TRUE(r) << print(r.error());
  ASSERT_TRUE(std::holds_alternative<p::Rcode_error>(r->data));
  const auto& e = std::get<p::Rcode_error>(r->data);
  // The OPT record supplies the upper bits: 1 * 16 + 1 = 17, which is BadKey and no longer the
  // header's FormErr.
  EXPECT_EQ(e.rcode, dns::rcode::t::BadKey);
  EXPECT_EQ(e.opcode, t::Update);
  // The answer is optional; it has to be present before it is dereferenced below.
  ASSERT_TRUE(e.answer);
  EXPECT_TRUE(nm::equal(e.answer->answer, one_a()));
  EXPECT_TRUE(e.answer->authority.empty());
  ASSERT_TRUE(r->edns);
  EXPECT_EQ(r->edns->extended_rcode, 1);
  // The header line prints the combined code and not the 1 found in the header's own bits. Opcode
  // 5 and rcode 1 use up the rest of 0xa801, so the list of flags is empty.
  EXPECT_EQ(fmt::format("{}", base::pretty::with(p::pp_header, *r)),
            "ABCD (response) operation Update rcode bad TSIG key flags: ");
}

// BIND's answer to a query with EDNS version 1: NoError in the header,
// extended rcode 1 in the OPT record (payload 4096).
TEST(PacketDecode, BindBadversAnswer) {
  // The macro is joined to the file name as adjacent string literals, so it must itself expand to
  // a string literal. Binary mode keeps the bytes as they are on platforms that translate line
  // ends.
  std::ifstream f(KIVRANE_CORPUS_DIR "/bind-systemtest-34a3a57c8ae4.pkt", std::ios::binary);
  ASSERT_TRUE(f) << "corpus file missing";
  // The empty braces are the end-of-stream iterator, so the whole file is read, zero bytes
  // included.
  const std::string b{std::istreambuf_iterator<char>(f), {}};
  // 28 is the least such a message can take: 12 bytes of header, 5 for a question about the root
  // name and 11 for an OPT record without options.
  ASSERT_EQ(b.size(), 28u);
  auto r = p::decode(b);
  ASSERT_TRUE(r) << print(r.error());
  EXPECT_TRUE(p::equal_data(r->data, p::Rcode_error{dns::rcode::t::BadVersOrSig, t::Query, std::nullopt}));
  // The data holds the full code, 1 * 16 + 0 = 16. Encoding below has to split it again into 0 for
  // the header and 1 for the OPT record, or the bytes would differ.
  EXPECT_EQ(dns::rcode::to_int(p::rcode_data(r->data)), 16);
  EXPECT_EQ(r->header.id, 0x3132);
  ASSERT_TRUE(r->edns);
  EXPECT_EQ(r->edns->extended_rcode, 1);
  EXPECT_EQ(r->edns->payload_size, 4096);
  // Encoded again it is the same answer, byte for byte.
  EXPECT_EQ(p::encode(p::proto::Tcp, *r).bytes, b);
}

// A reply whose header says NoError while its OPT record's upper bits make
// the code an error is that error answer, whatever its operation and
// question: its sections are read as an error answer's.
TEST(PacketDecode, OptRecordMakesAReplyAnErrorAnswer) {
  // Rows in this table have rcode 0 in the header and 1 in the OPT record, so they share the code
  // 16 and differ in operation and records. A bare t is dns::opcode::t here because of the using
  // declaration at the top; the message type has to be written p::t.
  const auto bad_vers = [](t op, std::optional<p::answer::t> a = std::nullopt) {
    return p::Rcode_error{dns::rcode::t::BadVersOrSig, op, std::move(a)};
  };
  // Expected for the row with soa_rr twice: two equal SOA records on the wire are one entry in the
  // map. No TTL is passed here, although soa_rr carries 3600.
  nm::t soa_map;
  nm::add_to(soa_map, name("example"),
             rm::make_b(rm::Soa, dns::soa::t{name("ns1.example"), name("admin.example"), 2024010101, 7200, 900,
                                             1209600, 300}));
  // The OPT record that decides the outcome comes after the sections it affects. The AXFR row with
  // an authority record shows what this means: going by the header alone it would be refused for
  // its authority count, as the same message without OPT is further down.
  struct tc {
    const char* what;
    std::string wire;
    // An error answer without records has no answer at all (std::nullopt), which is distinct from
    // an answer with one section filled and the other empty.
    p::data data;
  } cases[] = {
      {"answer without records", header(0x8000, 1, 0, 0, 1) + q_a + opt_ext1, bad_vers(t::Query)},
      {"answer with a record", header(0x8000, 1, 1, 0, 1) + q_a + a_rr + opt_ext1,
       bad_vers(t::Query, p::answer::t{one_a(), {}})},
      // An AXFR or IXFR reply without its SOA records would be refused.
      {"AXFR question", header(0x8000, 1, 0, 0, 1) + q_axfr + opt_ext1, bad_vers(t::Query)},
      {"IXFR question", header(0x8000, 1, 0, 0, 1) + q_ixfr + opt_ext1, bad_vers(t::Query)},
      {"AXFR question with an authority record", header(0x8000, 1, 0, 1, 1) + q_axfr + a_rr + opt_ext1,
       bad_vers(t::Query, p::answer::t{{}, one_a()})},
      {"AXFR reply, SOA and SOA", header(0x8000, 1, 2, 0, 1) + q_axfr + soa_rr + soa_rr + opt_ext1,
       bad_vers(t::Query, p::answer::t{soa_map, {}})},
      {"notify ack", header(0xa000, 1, 0, 0, 1) + q_soa + opt_ext1, bad_vers(t::Notify)},
      {"update ack with an answer", header(0xa800, 1, 1, 0, 1) + q_soa + a_rr + opt_ext1,
       bad_vers(t::Update, p::answer::t{one_a(), {}})},
      {"Status reply", header(0x9000, 1, 0, 0, 1) + q_a + opt_ext1, bad_vers(t::Status)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = p::decode(c.wire);
    ASSERT_TRUE(r) << print(r.error());
    EXPECT_TRUE(p::equal_data(r->data, c.data)) << print(*r);
    // Checked before the dereference; the OPT record stays available in edns even though its upper
    // bits are already merged into the rcode.
    ASSERT_TRUE(r->edns);
    EXPECT_EQ(r->edns->extended_rcode, 1);
  }
  // Without the OPT record the same kinds keep their own rules.
  EXPECT_EQ(outcome(header(0x8000, 1, 0, 1, 0) + q_axfr + a_rr), "error: malformed at 8: AXFR with aucount 1 > 0");
  EXPECT_EQ(outcome(header(0x9000, 1, 0, 0, 0) + q_a), "error: not implemented at 2: unsupported opcode Status");
  // An OPT record with extended rcode 0 leaves a refused reply refused.
  EXPECT_EQ(outcome(header(0x8000, 1, 0, 1, 1) + q_axfr + a_rr + "0000291000000000000000"_hex),
            "error: malformed at 8: AXFR with aucount 1 > 0");
}

// With TC, a section cut short keeps what was read and the additional
// section is not looked at; an additional section cut short keeps its
// records when TC allows it.
TEST(PacketDecode, Truncation) {
  {
    // Created before decoding so that it catches what this call logs. Each block has its own,
    // which keeps the lines of one case out of the next.
    log_capture logs;
    // Two answers of which one is there; ARCOUNT 1 is ignored.
    auto r = p::decode(header(0x8200, 1, 2, 0, 1) + q_a + a_rr);
    ASSERT_TRUE(r) << print(r.error());
    ASSERT_TRUE(std::holds_alternative<p::Answer>(r->data));
    EXPECT_TRUE(nm::equal(std::get<p::Answer>(r->data).answer.answer, one_a()));
    EXPECT_TRUE(r->additional.empty());
    EXPECT_FALSE(r->edns);
    EXPECT_FALSE(r->tsig);
    EXPECT_TRUE(r->header.flags.contains(p::flag::Truncation));
    // The message ends where the second answer should begin. That cut logs nothing; the warning
    // expected further down belongs to a cut in the additional section.
    EXPECT_TRUE(logs.lines.empty());
  }
  {
    log_capture logs;
    // An error answer with TC whose authority is cut: kept as read (nothing).
    auto r = p::decode(header(0x8203, 1, 0, 1, 0) + q_a + soa_rr.substr(0, 20));
    ASSERT_TRUE(r) << print(r.error());
    // The cut leaves 20 of the SOA's 46 bytes. No part of that record is delivered, and with
    // nothing else read the answer is absent, not present and empty.
    EXPECT_TRUE(p::equal_data(r->data, p::Rcode_error{dns::rcode::t::NXDomain, t::Query, std::nullopt}));
  }
  {
    log_capture logs;
    // The answer whole, then an A record and an OPT record cut after 5 bytes.
    auto r = p::decode(header(0x8200, 1, 1, 0, 2) + q_a + a_rr + a_rr + opt_ext1.substr(0, 5));
    ASSERT_TRUE(r) << print(r.error());
    // Only whole records survive: the A record is kept, while the OPT record, with 5 of its 11
    // bytes, is dropped and so leaves edns unset.
    EXPECT_TRUE(nm::equal(r->additional, one_a()));
    EXPECT_FALSE(r->edns);
    // Decoding succeeds and still logs one warning; the text tells whether the cut was tolerated.
    EXPECT_EQ(logs.lines, std::vector<std::string>{"dns WARNING truncated packet (allowed? true)"});
  }
  {
    // 0xaa00 is the update ack 0xa800 with the TC bit added. The record keeps its owner and fixed
    // fields, 12 bytes, but none of the 4 bytes of address.
    log_capture logs;
    // An update ack has no truncation to allow.
    auto r = p::decode(header(0xaa00, 1, 0, 0, 1) + q_soa + a_rr.substr(0, 12));
    ASSERT_FALSE(r);
    EXPECT_EQ(print(r.error()), "partial");
    EXPECT_EQ(logs.lines, std::vector<std::string>{"dns WARNING truncated packet (allowed? false)"});
  }
  {
    // Same bytes as the tolerated case above except for the flags word, 0x8000 in place of 0x8200,
    // so TC alone makes the difference.
    log_capture logs;
    // Without TC the same cut additional section is Partial.
    auto r = p::decode(header(0x8000, 1, 1, 0, 2) + q_a + a_rr + a_rr + opt_ext1.substr(0, 5));
    ASSERT_FALSE(r);
    EXPECT_EQ(print(r.error()), "partial");
    EXPECT_EQ(logs.lines, std::vector<std::string>{"dns WARNING truncated packet (allowed? false)"});
  }
}

TEST(PacketDecode, BytesAfterTheLastRecordAreIgnored) {
  // The extended rcode of this OPT record is 0, so the message remains a plain answer. The
  // variable shares its name with the namespace base, but base::log below still finds the
  // namespace, because lookup of a name before :: ignores variables.
  const std::string base = header(0x8000, 1, 1, 0, 1) + q_a + a_rr + "0000291000000000000000"_hex;
  auto plain = p::decode(base);
  ASSERT_TRUE(plain) << print(plain.error());
  struct tc {
    std::string extra;
    // The dump groups bytes in pairs and puts a second space after the eighth byte, which the
    // ten-byte row is long enough to show.
    std::string logged;
  } cases[] = {
      {"010203"_hex, "dns DEBUG (ignoring) received 3 extra bytes 0102 03 at the end of additional"},
      {"0102030405060708090a"_hex,
       "dns DEBUG (ignoring) received 10 extra bytes 0102 0304 0506 0708  090a at the end of additional"},
  };
  for (const auto& c : cases) {
    log_capture logs;
    auto r = p::decode(base + c.extra);
    ASSERT_TRUE(r) << print(r.error());
    // The extra bytes must leave no trace in the message: it equals the one decoded without them,
    // both by comparison and in print.
    EXPECT_TRUE(p::equal(*r, *plain));
    EXPECT_EQ(print(*r), print(*plain));
    EXPECT_EQ(logs.lines, std::vector<std::string>{c.logged});
  }
  // Nothing is logged at warning level.
  log_capture warnings(base::log::level::warning);
  // These three bytes do produce a log line, but at debug level, so a capture that starts at
  // warning stays empty.
  ASSERT_TRUE(p::decode(base + "010203"_hex));
  EXPECT_TRUE(warnings.lines.empty());
}

// Calls the combining step directly, without a message around it. The result is extended * 16 +
// header: NXDomain stays 3 with no OPT or with upper bits 0, NoError with 1 becomes 16, and
// YXRRSet (7) with 1 becomes 23.
TEST(PacketDecode, ExtendedRcode) {
  // The two values differ only in the first field, the extended rcode, so a different result can
  // come from nothing else.
  const dns::edns::t e0{0, 0, false, 512, {}};
  const dns::edns::t e1{1, 0, false, 512, {}};
  struct tc {
    dns::rcode::t header;
    std::optional<dns::edns::t> edns;
    std::string want;
  } cases[] = {
      {dns::rcode::t::NXDomain, std::nullopt, "no such domain"},
      {dns::rcode::t::NXDomain, e0, "no such domain"},
      {dns::rcode::t::NoError, e1, "bad version or signature"},
      {dns::rcode::t::YXRRSet, e1, "bad cookie"},
  };
  for (const auto& c : cases) {
    auto r = p::ext_rcode(c.header, c.edns, 30);
    // A refusal would be printed as its error text and fail the comparison, since each row expects
    // the name of a code.
    EXPECT_EQ(r ? fmt::format("{}", *r) : print(r.error()), c.want);
  }
}

}  // namespace
