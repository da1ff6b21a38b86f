/*
 * Checks NSEC record data, a next name followed by a type bitmap, through decoding, encoding,
 * ordering and two text forms. One vector with two bitmap windows serves the round trip, the
 * truncation test and the zone text. The name part depends on state passed in by the caller:
 * decoding resolves pointers through an offset_map filled by earlier names, and encoding records
 * the written name in a name_offset_map. Errors come back as values through decode_rdata, while a
 * direct call to decode_exn can also throw when the bitmap runs past the record.
 */
#include "dns/rr/nsec.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "base/bytes.hpp"
#include "support/hex.hpp"
#include "support/rdata.hpp"

namespace {

namespace dn = base::domain_name;
using test_support::decode_rdata;
using test_support::encode_rdata;
using test_support::to_hex;

// For literals known to be valid, since value() requires that parsing succeeded.
dns::name::t name(std::string_view s) { return dn::of_string(s).value(); }

// dnspython: NSEC "host.example. A MX RRSIG NSEC TYPE1234".
const std::string vector_wire =
    "04 68 6f 73 74 07 65 78 61 6d 70 6c 65 00"
    "00 06 40 01 00 00 00 03"
    "04 1b 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 20"_hex;
// Type 1234 is 4 * 256 + 210, so it needs window 04, and bit 210 is byte 26, bit 2: 27 bitmap
// bytes ending in 20. Types 46 and 47 share byte 5 of window 0 as 02 + 01 = 03.
const dns::nsec::t vector_rec{name("host.example"), {1, 15, 46, 47, 1234}};

TEST(Nsec, PeerVector) {
  auto d = decode_rdata(dns::nsec::decode_exn, vector_wire);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(dn::to_string(d->first.next_domain), "host.example");
  EXPECT_EQ(d->first.types, vector_rec.types);
  EXPECT_EQ(to_hex(encode_rdata([&](auto& m, auto& buf, int off) {
              return dns::nsec::encode(vector_rec, m, buf, off);
            })),
            to_hex(vector_wire));
  EXPECT_EQ(base::pretty::to_string(vector_rec), "NSEC host.example: 1 15 46 47 1234");
}

TEST(Nsec, NameAloneHasNoTypes) {
  // A default record has the root as its next name, which is a single zero byte on the wire and
  // prints as nothing.
  dns::nsec::t root{};
  auto d = decode_rdata(dns::nsec::decode_exn, "00"_hex);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->first, root);
  EXPECT_TRUE(d->first.types.empty());
  EXPECT_EQ(to_hex(encode_rdata([&](auto& m, auto& buf, int off) { return dns::nsec::encode(root, m, buf, off); })),
            "00");
  EXPECT_EQ(base::pretty::to_string(root), "NSEC : ");
}

TEST(Nsec, TruncatedAnywhereButAtAWindowEndIsPartial) {
  // Cut after the name or after the first window, the rest is a shorter valid record.
  for (int cut = 0; cut < static_cast<int>(vector_wire.size()); ++cut) {
    auto d = decode_rdata(dns::nsec::decode_exn, vector_wire.substr(0, static_cast<std::size_t>(cut)));
    // The name takes 5 + 8 + 1 = 14 bytes and the first window 2 + 6 more, which gives 22.
    if (cut == 14 || cut == 22) {
      ASSERT_TRUE(d.has_value()) << cut;
      // A cut at a window boundary cannot be detected: type 1234 just disappears from the result.
      EXPECT_EQ(d->first.types, (cut == 14 ? dns::bit_map::t{} : dns::bit_map::t{1, 15, 46, 47})) << cut;
    } else {
      ASSERT_FALSE(d.has_value()) << cut;
      EXPECT_EQ(d.error(), dns::decode_err(dns::Partial{})) << cut;
    }
  }
}

TEST(Nsec, Errors) {
  // Offsets are those of the byte at fault in the whole message. With a one-byte name at 10, the
  // first window is at 11 to 13, so a lower window number after it is reported at 14 and an
  // oversized length at 12. The pointer to 5 goes backwards but fails because no name was decoded
  // there.
  struct tc {
    std::string_view what;
    std::string wire;
    dns::decode_err err;
  } cases[] = {
      {"bad label tag", "41 00"_hex, dns::Malformed{10, "label tag 0x41"}},
      {"pointer without target", "c0 05"_hex, dns::Malformed{10, "bad label offset: 5"}},
      {"windows not increasing", "00 02 01 40 01 01 40"_hex, dns::Malformed{14, "block number not increasing"}},
      {"window too long", "00 00 21"_hex + std::string(33, '\x01'), dns::Malformed{12, "bitmap length 33 exceeds 32"}},
      {"empty window", "00 00 00"_hex, dns::Partial{}},
  };
  for (const auto& c : cases) {
    // Record data at offset 10 of the message.
    std::string msg = std::string(10, '\0') + c.wire;
    auto d = decode_rdata(dns::nsec::decode_exn, msg, 10);
    ASSERT_FALSE(d.has_value()) << c.what;
    EXPECT_EQ(d.error(), c.err) << c.what;
  }
}

TEST(Nsec, NextNameFollowsPointersAndStaysInTheRecord) {
  // "example" at 0, then the record "04 host <pointer to 0>" "00 01 40".
  std::string msg = "07 65 78 61 6d 70 6c 65 00"_hex + "04 68 6f 73 74 c0 00 00 01 40"_hex;
  dns::name::offset_map m;
  // Decoding the first name fills the map with its offset; the pointer to 0 inside the record
  // relies on that entry.
  ASSERT_TRUE(dns::name::decode(m, msg, 0));
  auto d = dns::nsec::decode_exn(m, msg, 9, 10);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(dn::to_string(d->first.next_domain), "host.example");
  EXPECT_EQ(d->first.types, dns::bit_map::t{1});
  // The second result is the end position in the message, 9 + 10, and not the number of bytes
  // read.
  EXPECT_EQ(d->second, 19);
  // Handed the whole message but a shorter length, the decoder reads neither
  // the rest of the name nor the bitmap behind the record's end.
  dns::name::offset_map m2;
  // Five bytes hold the label "host" without the rest of the name, and the name decoder returns
  // this as an error value.
  EXPECT_EQ(dns::nsec::decode_exn(m2, vector_wire, 0, 5).error(), dns::decode_err(dns::Partial{}));
  // Sixteen bytes hold the 14-byte name and a window header that asks for six more, so here the
  // overrun is thrown.
  EXPECT_THROW((void)dns::nsec::decode_exn(m2, vector_wire, 0, 16), base::bytes::out_of_range);
}

TEST(Nsec, EncodesTheNameInFullAndRecordsIt) {
  std::string buf(100, '\0');
  dns::name::name_offset_map m;
  int e = dns::name::encode(name("host.example"), m, buf, 0);
  // The same name is already in the map at offset 0, yet it is written again label by label, with
  // its own letter case, instead of as a pointer.
  int end = dns::nsec::encode(dns::nsec::t{name("HOST.example"), {2}}, m, buf, e);
  EXPECT_EQ(to_hex(buf.substr(static_cast<std::size_t>(e), static_cast<std::size_t>(end - e))),
            "04 48 4f 53 54 07 65 78 61 6d 70 6c 65 00 00 01 20");
  // The lookup ignores case, and the entry now gives the later position, e = 14, instead of 0.
  EXPECT_EQ(m.find(name("host.example")), e);
}

TEST(Nsec, OrderAndCanonicalForm) {
  using dns::nsec::t;
  // In the first case the types alone would give the opposite order, so the name must be compared
  // before them.
  struct tc {
    t a, b;
    int want;
  } cases[] = {
      {{name("a.example"), {99}}, {name("B.example"), {1}}, -1},  // the name first, ignoring case
      {{name("z.a"), {}}, {name("a.b"), {}}, -1},                 // rightmost label first
      {{name("x.example"), {1, 2}}, {name("X.EXAMPLE"), {1, 3}}, -1},
      {{name("x.example"), {1, 2}}, {name("X.EXAMPLE"), {1, 2}}, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dns::nsec::compare(c.a, c.b), c.want);
    EXPECT_EQ(dns::nsec::compare(c.b, c.a), -c.want);
    EXPECT_EQ(c.a == c.b, c.want == 0);
  }
  t c = dns::nsec::canonical(t{name("Host.EXAMPLE"), {1, 47}});
  // Canonical form leaves the letter case of the next name alone. The labels are compared directly
  // because record equality ignores case and would not notice a change.
  EXPECT_EQ(c.next_domain.labels(), (std::vector<std::string>{"Host", "EXAMPLE"}));
  EXPECT_EQ(c.types, (dns::bit_map::t{1, 47}));
}

TEST(Nsec, ZoneText) {
  const auto type_name = [](int n) {
    switch (n) {
      case 1: return std::string("A");
      case 46: return std::string("RRSIG");
      case 47: return std::string("NSEC");
      default: return "TYPE" + std::to_string(n);
    }
  };
  // A name below the origin loses that suffix, the origin itself becomes "@" whatever its case,
  // and any other name is written in full with a final dot. The parentheses stay even without
  // types.
  struct tc {
    std::optional<dns::name::t> origin;
    dns::nsec::t rec;
    std::string_view text;
  } cases[] = {
      {std::nullopt, vector_rec, "host.example.\t(A TYPE15 RRSIG NSEC TYPE1234)"},
      {name("example"), vector_rec, "host\t(A TYPE15 RRSIG NSEC TYPE1234)"},
      {name("Example"), {name("example"), {47}}, "@\t(NSEC)"},
      {name("other"), {name("example"), {}}, "example.\t()"},
      {std::nullopt, {}, ".\t()"},
  };
  for (const auto& c : cases) {
    base::pretty::out o;
    dns::nsec::desc::text(o, c.rec, dns::rr::text_ctx{c.origin, type_name});
    EXPECT_EQ(fmt::to_string(o), c.text);
  }
}

}  // namespace
