/*
 * Tests the code that reads and writes runs of resource records inside a DNS message: one name,
 * type and class, one answer record, counted sections gathered into a map, the additional section
 * with its OPT and TSIG records, and the encoder for such a map. Test messages are a fixed header
 * and question with records appended, so the expected offsets follow by addition. An offset map
 * goes through the reads, because names may be pointers to earlier names. The counted readers put
 * records into an accumulator that the caller supplies, and return where they stopped and whether
 * the full count was read.
 */
#include "dns/packet/section.hpp"

#include <gtest/gtest.h>

#include "support/hex.hpp"

namespace {

namespace p = dns::packet;
namespace rm = dns::rr_map;
namespace nm = dns::name_rr_map;
namespace dn = base::domain_name;
using test_support::to_hex;

// value() throws when the parser refuses the literal, so a mistyped name fails at once and not as
// a puzzling mismatch later.
dn::t name(std::string_view s) { return dn::of_string(s).value(); }
base::ip::v4 ip4(std::string_view s) { return base::ip::v4::of_string(s).value(); }
std::string err_text(const dns::decode_err& e) { return base::pretty::to_string(dns::pp_err, e); }

// A response header and the question example.com A (29 bytes); records follow.
const std::string head = "0102 8000 0001 0000 0000 0000 076578616d706c6503636f6d00 0001 0001"_hex;

TEST(PacketSection, NameTypeClass) {
  struct row {
    const char* type;
    rm::rr want;
  };
  // The types for transactions and queries have alternatives of their own, while 0001 becomes a
  // record map key inside K. Numbers without a named key, here 0 and 65002 (0xfdea), are kept as
  // Unknown and not refused.
  const row rows[] = {
      {"0029", rm::Edns{}}, {"00fa", rm::Tsig{}}, {"00fb", rm::Ixfr{}},      {"00fc", rm::Axfr{}},
      {"00ff", rm::Any{}},  {"0001", rm::K{rm::A}}, {"0000", rm::K{rm::Unknown(rm::I::of_int(0).value())}},
      {"fdea", rm::K{rm::Unknown(rm::I::of_int(65002).value())}},
  };
  for (const auto& r : rows) {
    dns::name::offset_map m;
    // c00c is a compression pointer to offset 12, where head holds example.com. Class 00fe must
    // come back as the plain number 254; judging the class is left to the record readers.
    const std::string b = head + "c00c"_hex + test_support::hex(r.type) + "00fe"_hex;
    auto d = p::decode_ntc(m, b, 29);
    ASSERT_TRUE(d.has_value()) << r.type;
    EXPECT_EQ(d->first.type, r.want) << r.type;
    EXPECT_EQ(d->first.cls, 254);
    // Pointer, type and class take two bytes each: 29 + 6 = 35.
    EXPECT_EQ(d->second, 35);
  }
  dns::name::offset_map m;
  // Five of the six bytes are there; the class has lost its second one.
  auto d = p::decode_ntc(m, head + "c00c 0001 00"_hex, 29);
  ASSERT_FALSE(d.has_value());
  EXPECT_EQ(d.error(), dns::decode_err(dns::Partial{}));
}

// An answer or authority record: class, then type, then the record data; errors at the TTL.
TEST(PacketSection, RecordRefusals) {
  struct row {
    const char* rr;
    dns::decode_err err;
  };
  // The offsets are 35, the start of the TTL: 29 plus six bytes of pointer, type and class. The
  // second row has both a wrong class and a type that cannot stand here, and the class error wins,
  // which fixes the order of the checks. 8000003c must be printed unsigned, as 2147483708. The
  // last row announces four bytes of address and holds two.
  const row rows[] = {
      {"c00c 0001 0003 0000003c 0004 c0000201", dns::Not_implemented{35, "rr class not IN 0x3"}},
      {"c00c 0029 0003 0000003c 0000", dns::Not_implemented{35, "rr class not IN 0x3"}},
      {"c00c 0029 0001 00000000 0000", dns::Not_implemented{35, "unexpected RR typ EDNS"}},
      {"c00c 00fa 0001 00000000 0000", dns::Not_implemented{35, "unexpected RR typ TSIG"}},
      {"c00c 00fb 0001 00000000 0000", dns::Not_implemented{35, "unexpected RR typ IXFR"}},
      {"c00c 00fc 0001 00000000 0000", dns::Not_implemented{35, "unexpected RR typ AXFR"}},
      {"c00c 00ff 0001 00000000 0000", dns::Not_implemented{35, "unexpected RR typ ANY"}},
      // The record map's errors pass through.
      {"c00c 0001 0001 8000003c 0004 c0000201", dns::Malformed{35, "bad TTL (high bit set) 2147483708"}},
      {"c00c 0001 0001 0000003c 0004 c000", dns::Partial{}},
  };
  for (const auto& r : rows) {
    dns::name::offset_map m;
    auto d = p::decode_rr(m, head + test_support::hex(r.rr), 29);
    ASSERT_FALSE(d.has_value()) << r.rr;
    EXPECT_EQ(d.error(), r.err) << r.rr << ": " << err_text(d.error());
  }
  // A failed record takes its names back out of the offset map.
  dns::name::offset_map m;
  // Reading the question's name first leaves the map filled, so the size check below can tell an
  // exact undo from a full clear.
  ASSERT_TRUE(p::decode_ntc(m, head, 12).has_value());
  const auto before = m.size();
  // The owner is the label www and a pointer, and it is read before class 3 is refused. If its
  // entry stayed, a later pointer could resolve to a name from a record that was dropped.
  EXPECT_FALSE(p::decode_rr(m, head + "03 777777 c00c 0001 0003 0000003c 0004 c0000201"_hex, 29).has_value());
  EXPECT_EQ(m.size(), before);
}

// dnspython: h.example A 192.0.2.2, A 192.0.2.1, TXT "x" (records at 27, 43, 59; 73 bytes).
const std::string three =
    "0102820000010003000000000168076578616d706c650000010001c00c000100010000003c0004c0000202c00c00010001"
    "0000003c0004c0000201c00c001000010000003c00020178"_hex;

TEST(PacketSection, CountedReads) {
  dns::name::offset_map m;
  nm::t acc;
  // 27 is the first byte after the question: 12 of header, 11 of name, 4 of type and class. The
  // accumulator is filled in place.
  auto r = p::decode_n_partial(m, three, 27, acc, 3);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->full);
  // 27 + 16 + 16 + 14 = 73; the two A records take 16 bytes each, the TXT record 14.
  EXPECT_EQ(r->end, 73);
  ASSERT_EQ(acc.size(), 1u);
  const auto* a = nm::find(acc, name("h.example"), rm::A);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->rrs, (rm::Ipv4_set{ip4("192.0.2.1"), ip4("192.0.2.2")}));  // two records, one set
  EXPECT_NE(nm::find(acc, name("h.example"), rm::Txt), nullptr);

  // The data ends inside the third record: the two before it.
  for (std::size_t cut : {59u, 65u, 72u}) {
    // The cuts fall right before the third record (59), between its class and TTL (65), and one
    // byte short of its end (72). A new map and accumulator for each cut keep an earlier round
    // from hiding a missed record.
    dns::name::offset_map m2;
    nm::t part;
    auto c = p::decode_n_partial(m2, three.substr(0, cut), 27, part, 3);
    // Running out of data counts as success with full unset, so the records already read remain
    // usable.
    ASSERT_TRUE(c.has_value()) << cut;
    EXPECT_FALSE(c->full);
    // The start of the unfinished record, not the place where the data ran out: 59 for the cut at
    // 72 too.
    EXPECT_EQ(c->end, 59);
    EXPECT_TRUE(nm::equal(part, nm::singleton(name("h.example"), rm::make_b(rm::A, {60, a->rrs}))));
  }
  // Other errors are returned.
  std::string bad = three;
  // The record starts at 59 and its pointer and type take four bytes, so the class is at 63 and
  // 64, and 64 is its low byte.
  bad[59 + 5] = 3;  // class CHAOS
  dns::name::offset_map m3;
  nm::t x;
  auto e = p::decode_n_partial(m3, bad, 27, x, 3);
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error(), dns::decode_err(dns::Not_implemented{65, "rr class not IN 0x3"}));

  // Count 0 reads nothing.
  nm::t none;
  // The end equals the start, so a following section can be read from the returned offset without
  // a special case for an empty one.
  auto z = p::decode_n_partial(m, three, 27, none, 0);
  ASSERT_TRUE(z.has_value());
  EXPECT_TRUE(z->full);
  EXPECT_EQ(z->end, 27);
  EXPECT_TRUE(none.empty());
}

// dnspython: the 29 bytes of head (ARCOUNT patched), then the records; the
// TSIG record is key.example, hmac-sha256, signed 1700000000, fudge 300,
// MAC 32 times 0xab, original id 0x0102.
const std::string opt = "00 0029 04d0 00000000 0000"_hex;
// The class is a parameter because the refusal test needs a wrong one. The record takes 84 bytes:
// 13 of key name, 10 of type, class, TTL and RDLENGTH, and 61 (003d) of data. No name in it is a
// pointer, so it can stand at any offset.
const std::string tsig_in_class(std::string_view cls) {
  return "036b6579076578616d706c6500 00fa"_hex + test_support::hex(cls) +
         "00000000003d0b686d61632d7368613235360000006553f100012c0020"
         "abababababababababababababababababababababababababababababababab010200000000"_hex;
}
const std::string tsig = tsig_in_class("00ff");
const std::string ns_a = "026e73c00c000100010000003c0004c0000235"_hex;  // ns.example.com A 192.0.2.53

// Byte 11 is the low half of ARCOUNT and the high half stays 0, so this works for counts up to
// 255.
std::string with_ar(const std::string& records, int arcount) {
  std::string b = head + records;
  b[11] = static_cast<char>(arcount);
  return b;
}

TEST(PacketSection, AdditionalSection) {
  // ns A, OPT, TSIG: 143 bytes from dnspython, records at 29, 48, 59.
  const std::string b = with_ar(ns_a + opt + tsig, 3);
  // Ties the joined pieces to the bytes of an independent encoder before any offset in them is
  // relied on.
  ASSERT_EQ(to_hex(b),
            to_hex("010280000001000000000003076578616d706c6503636f6d0000010001026e73c00c000100010000003c0004c00002"
                   "3500002904d0000000000000036b6579076578616d706c650000fa00ff00000000003d0b686d61632d736861323536"
                   "0000006553f100012c0020abababababababababababababababababababababababababababababababab010200000000"_hex));
  dns::name::offset_map m;
  ASSERT_TRUE(p::decode_ntc(m, b, 12).has_value());
  p::additional acc;
  auto r = p::decode_n_additional(m, b, 29, acc, 3);
  ASSERT_TRUE(r.has_value()) << err_text(r.error());
  EXPECT_TRUE(r->full);
  // 29 + 19 (A) + 11 (OPT) + 84 (TSIG) = 143.
  EXPECT_EQ(r->end, 143);
  // The map holds the address record alone; OPT and TSIG go to fields of their own.
  EXPECT_TRUE(nm::equal(acc.map, nm::singleton(name("ns.example.com"), rm::make_b(rm::A, {60, {ip4("192.0.2.53")}}))));
  ASSERT_TRUE(acc.edns.has_value());
  // OPT uses the class field for the payload size: 04d0 is 1232. The version sits in the TTL
  // field.
  EXPECT_EQ(acc.edns->payload_size, 1232);
  EXPECT_EQ(acc.edns->version, 0);
  ASSERT_TRUE(acc.tsig.has_value());
  EXPECT_EQ(dn::to_string(acc.tsig->key_name), "key.example");
  // The MAC is computed over the message without the TSIG record, so whoever verifies it needs to
  // know where that record begins.
  EXPECT_EQ(acc.tsig->off, 59);
  EXPECT_EQ(acc.tsig->tsig.algorithm, dns::tsig::algorithm::SHA256);
  EXPECT_EQ(acc.tsig->tsig.mac, std::string(32, '\xab'));
  EXPECT_EQ(acc.tsig->tsig.original_id, 0x0102);

  // The data ends inside the TSIG record: what stood before it.
  for (std::size_t cut : {59u, 62u, 80u, 142u}) {
    // The cuts leave none of the record (59), part of the key label (62), everything up to the TTL
    // (80), and all but the last byte (142).
    dns::name::offset_map m2;
    p::additional part;
    auto c = p::decode_n_additional(m2, b.substr(0, cut), 29, part, 3);
    ASSERT_TRUE(c.has_value()) << cut;
    EXPECT_FALSE(c->full);
    EXPECT_EQ(c->end, 59);
    EXPECT_EQ(part.map.size(), 1u);
    EXPECT_TRUE(part.edns.has_value());
    EXPECT_FALSE(part.tsig.has_value());
  }
  // ... inside the OPT record.
  for (std::size_t cut : {50u, 55u, 58u}) {
    // With OPT at 48, the cuts fall inside its type (50), its TTL (55) and its RDLENGTH (58).
    dns::name::offset_map m2;
    p::additional part;
    auto c = p::decode_n_additional(m2, b.substr(0, cut), 29, part, 3);
    ASSERT_TRUE(c.has_value()) << cut;
    EXPECT_FALSE(c->full);
    EXPECT_EQ(c->end, 48);
    EXPECT_FALSE(part.edns.has_value());
  }
}

TEST(PacketSection, AdditionalTsigAloneAndNothing) {
  const std::string b = with_ar(tsig, 1);
  dns::name::offset_map m;
  p::additional acc;
  auto r = p::decode_n_additional(m, b, 29, acc, 1);
  ASSERT_TRUE(r.has_value()) << err_text(r.error());
  EXPECT_EQ(r->end, 113);
  ASSERT_TRUE(acc.tsig.has_value());
  EXPECT_EQ(acc.tsig->off, 29);
  EXPECT_TRUE(acc.map.empty());
  EXPECT_FALSE(acc.edns.has_value());

  p::additional none;
  // The header says 1 and a record follows, yet nothing is read: the count argument decides.
  auto z = p::decode_n_additional(m, b, 29, none, 0);
  ASSERT_TRUE(z.has_value());
  EXPECT_TRUE(z->full);
  EXPECT_EQ(z->end, 29);
  EXPECT_TRUE(none.map.empty() && !none.edns && !none.tsig);
}

TEST(PacketSection, AdditionalRefusals) {
  struct row {
    const char* what;
    std::string records;
    int arcount;
    dns::decode_err err;
  };
  // Offsets here name the start of the refused record, not its TTL as in the answer section: the
  // second OPT is at 29 + 11 = 40, AXFR after the A record at 29 + 19 = 48. The third row has a
  // single TSIG but a count of 2, so "last" is judged by the count and the refusal comes before
  // the missing record is noticed. In the CHAOS row, bytes 7 and 8 of the A record are its class.
  const row rows[] = {
      {"two OPT", opt + opt, 2, dns::Malformed{40, "decode additional, unexpected rr EDNS"}},
      {"TSIG then OPT", tsig + opt, 2, dns::Malformed{29, "decode additional, unexpected rr TSIG"}},
      {"TSIG not last by count", tsig, 2, dns::Malformed{29, "decode additional, unexpected rr TSIG"}},
      {"TSIG class IN", tsig_in_class("0001"), 1, dns::Malformed{29, "tsig class must be ANY 0x1"}},
      {"A class CHAOS", ns_a.substr(0, 7) + "0003"_hex + ns_a.substr(9), 1,
       dns::Malformed{29, "additional class must be IN 0x3"}},
      {"ANY", "00 00ff 0001 00000000 0000"_hex, 1, dns::Malformed{29, "decode additional, unexpected rr ANY"}},
      {"AXFR after A", ns_a + "00 00fc 0001 00000000 0000"_hex, 2,
       dns::Malformed{48, "decode additional, unexpected rr AXFR"}},
      {"IXFR", "00 00fb 0001 00000000 0000"_hex, 1, dns::Malformed{29, "decode additional, unexpected rr IXFR"}},
      // The OPT and TSIG decoders' own errors pass through.
      {"OPT owner not root", "c00c 0029 04d0 00000000 0000"_hex, 1, dns::Malformed{29, "bad edns (must be 0)"}},
      {"OPT version 1", "00 0029 04d0 0001 0000 0000"_hex, 1, dns::Bad_edns_version{1}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string b = with_ar(r.records, r.arcount);
    dns::name::offset_map m;
    p::additional acc;
    auto d = p::decode_n_additional(m, b, 29, acc, r.arcount);
    ASSERT_FALSE(d.has_value());
    EXPECT_EQ(d.error(), r.err) << err_text(d.error());
  }
}

// dnspython: a.example NS ns.b.example, a.example A, B.example A, from offset 12.
TEST(PacketSection, EncodeData) {
  dns::wire::writer w;
  // Twelve bytes take the header's place, so the first name lands at 12 and pointers to it read
  // c00c.
  w.zeros(12);
  EXPECT_EQ(p::encode_data(nm::empty(), w), 0);
  EXPECT_EQ(w.pos(), 12);

  // Added out of order on purpose: the output is sorted by name, and for a.example the NS record
  // comes before the A.
  nm::t m;
  nm::add_to(m, name("B.example"), rm::make_b(rm::A, {30, {ip4("192.0.2.2")}}));
  nm::add_to(m, name("a.example"), rm::make_b(rm::A, {60, {ip4("192.0.2.1")}}));
  nm::add_to(m, name("a.example"), rm::make_b(rm::Ns, {60, {name("ns.b.example")}}));
  // The result counts records written, the number a section count in the header needs.
  EXPECT_EQ(p::encode_data(m, w), 3);
  // The NS data starts at 33, so its b label is at 36 (0x24). The owner B.example is then written
  // as c024, which shows that suffixes are matched without regard to case and that names inside
  // record data can be targets.
  EXPECT_EQ(to_hex(w.bytes().substr(12)),
            to_hex("0161076578616d706c6500000200010000003c0007026e730162c00ec00c000100010000003c0004c0000201c024000100"
                   "010000001e0004c0000202"_hex));
}

}  // namespace
