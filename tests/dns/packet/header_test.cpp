/*
 * Tests the first four header bytes, which hold the id, query bit, opcode, flags and rcode, and
 * the flag sets kept in them. The flag tests fix masks, names and ordering first, since the
 * encoding and printing tests build on them. Encoding is checked against known bytes and then
 * decoded again, while refusals are checked by error value and offset. The set holding every flag
 * serves as the shared extreme case.
 */
#include "dns/packet/header.hpp"

#include <gtest/gtest.h>

#include "support/hex.hpp"

namespace {

namespace p = dns::packet;
namespace hd = dns::packet::header;
using dns::opcode::t;
using f = dns::packet::flag;
using test_support::to_hex;

std::string pp_flags(const p::flags& s) { return base::pretty::to_string(p::pp_flags, s); }

// Starts from an empty set and keeps the result of each add, because add returns the new set.
p::flags all() {
  p::flags s;
  for (f x : p::all_flags) s = p::add(s, x);
  return s;
}

TEST(PacketHeader, FlagsBitsNamesAndOrder) {
  struct row {
    f flag;
    int bit, number;
    const char *long_name, *short_name;
  };
  // Bits count from the most significant end of the 16-bit word, so number is 1 << (15 - bit): bit
  // 5 gives 1 << 10 = 0x0400. Bit 9, mask 0x0040, is absent because it is the reserved bit.
  const row rows[] = {
      {f::Authoritative, 5, 0x0400, "authoritative", "AA"},
      {f::Truncation, 6, 0x0200, "truncation", "TC"},
      {f::Recursion_desired, 7, 0x0100, "recursion desired", "RD"},
      {f::Recursion_available, 8, 0x0080, "recursion available", "RA"},
      {f::Authentic_data, 10, 0x0020, "authentic data", "AD"},
      {f::Checking_disabled, 11, 0x0010, "checking disabled", "CD"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.long_name);
    EXPECT_EQ(p::bit(r.flag), r.bit);
    EXPECT_EQ(p::number(r.flag), r.number);
    EXPECT_EQ(fmt::format("{}", r.flag), r.long_name);
    EXPECT_EQ(base::pretty::to_string(p::pp_short, r.flag), r.short_name);
  }
  // The order follows the mask, not the bit index: Authoritative has bit 5 and mask 0x0400, so it
  // ranks above Truncation with bit 6 and mask 0x0200.
  EXPECT_EQ(p::compare(f::Authoritative, f::Truncation), 1);
  EXPECT_EQ(p::compare(f::Checking_disabled, f::Authentic_data), -1);
  EXPECT_EQ(p::compare(f::Recursion_desired, f::Recursion_desired), 0);

  // Ascending: Checking_disabled first, Authoritative last.
  EXPECT_EQ(pp_flags(all()),
            "checking disabled, authentic data, recursion available, recursion desired, truncation, authoritative");
  EXPECT_EQ(pp_flags({}), "");
  EXPECT_EQ(all().size(), 6u);
  EXPECT_TRUE(all().contains(f::Truncation));
  EXPECT_FALSE(p::flags{f::Authoritative}.contains(f::Truncation));
}

// Sets compare element by element in ascending flag order, and headers compare by id and then by
// flag set. compare_id leaves the flags out.
TEST(PacketHeader, FlagSetOrder) {
  const p::flags cd{f::Checking_disabled}, cd_ad{f::Checking_disabled, f::Authentic_data}, aa{f::Authoritative};
  EXPECT_EQ(p::compare(p::flags{}, cd), -1);  // a proper prefix is smaller
  EXPECT_EQ(p::compare(cd, cd_ad), -1);
  EXPECT_EQ(p::compare(cd_ad, cd), 1);
  // First elements CD < AA decide.
  EXPECT_EQ(p::compare(cd_ad, aa), -1);
  EXPECT_EQ(p::compare(aa, p::flags{f::Authoritative}), 0);

  EXPECT_EQ(hd::compare(hd::t{1, aa}, hd::t{2, {}}), -1);  // id first
  EXPECT_EQ(hd::compare(hd::t{2, aa}, hd::t{2, cd}), 1);
  EXPECT_EQ(hd::compare_id(hd::t{2, aa}, hd::t{2, cd}), 0);
}

// Bytes from dnspython.
TEST(PacketHeader, EncodesAndDecodesTheFirstFourBytes) {
  struct row {
    const char* wire;
    hd::decoded h;
  };
  // The second 16-bit word is a sum of fields. In the first row 0x8000 marks a response, opcode 5
  // shifted left by 11 gives 0x2800, and the two flags add 0x0400 and 0x0100, which makes 0xad00
  // with rcode 0. A query leaves the top bit clear, as in 0x27b3.
  const row rows[] = {
      {"1234ad00", {{0x1234, {f::Authoritative, f::Recursion_desired}}, false, t::Update, dns::rcode::t::NoError}},
      {"beef27b3", {{0xbeef, all()}, true, t::Notify, dns::rcode::t::NXDomain}},
      {"00019019", {{1, {f::Checking_disabled}}, false, t::Status, dns::rcode::t::NotAuth}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.wire);
    // The ff bytes show that encode overwrites the old contents instead of merging bits into them,
    // and the counts after them show that it stops after four bytes. Decode then needs the full 12
    // bytes.
    std::string buf = "ffffffff 0001 0002 0003 0004"_hex;
    hd::encode(buf, r.h);
    EXPECT_EQ(to_hex(buf), to_hex(test_support::hex(r.wire) + "0001 0002 0003 0004"_hex));
    auto d = hd::decode(buf);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(*d, r.h);

    dns::wire::writer w;
    // The writer overload patches bytes already present, so the header space is reserved before
    // the call.
    w.zeros(12);
    hd::encode(w, r.h);
    EXPECT_EQ(to_hex(w.bytes().substr(0, 4)), to_hex(test_support::hex(r.wire)));
  }
  // The rcode's bits above the lowest four are not written.
  std::string buf(12, '\0');
  // BadKey is 17, or 0x11. Only the low nibble 1 fits here, which gives 0x8001 with the response
  // bit.
  hd::encode(buf, {{7, {}}, false, t::Query, dns::rcode::t::BadKey});
  EXPECT_EQ(to_hex(buf.substr(0, 4)), "00 07 80 01");
}

TEST(PacketHeader, DecodeRefusals) {
  struct row {
    std::string bytes;
    dns::decode_err err;
  };
  // Anything shorter than the 12-byte header is Partial, even though the decoded fields lie in the
  // first four bytes. The offset names the byte at fault: 2 for the opcode, 3 for the rcode. For
  // example, 0x1800 >> 11 is opcode 3.
  const row rows[] = {
      {std::string(11, '\0'), dns::Partial{}},
      {"0000 1800"_hex + std::string(8, '\0'), dns::Not_implemented{2, "opcode 0x3"}},
      {"0000 7800"_hex + std::string(8, '\0'), dns::Not_implemented{2, "opcode 0xF"}},
      {"0000 000b"_hex + std::string(8, '\0'), dns::Not_implemented{3, "rcode 0x000B"}},
      // Opcode before rcode.
      {"0000 180b"_hex + std::string(8, '\0'), dns::Not_implemented{2, "opcode 0x3"}},
  };
  for (const auto& r : rows) {
    auto d = hd::decode(r.bytes);
    ASSERT_FALSE(d.has_value()) << to_hex(r.bytes);
    EXPECT_EQ(d.error(), r.err) << to_hex(r.bytes);
  }
}

TEST(PacketHeader, ReservedBitIgnoredAndNeverWritten) {
  auto d = hd::decode("abcd 8040 0000 0000 0000 0000"_hex);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(*d, (hd::decoded{{0xabcd, {}}, false, t::Query, dns::rcode::t::NoError}));
  auto e = hd::decode("abcd 07f0 0000 0000 0000 0000"_hex);  // every flag and Z
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->header.flags, all());
  EXPECT_TRUE(e->query);
  // Four bytes are enough room for encode, unlike decode. The input word 0x07f0 comes back as
  // 0x07b0, that is, without 0x0040.
  std::string buf(4, '\0');
  hd::encode(buf, *e);
  EXPECT_EQ(to_hex(buf), "ab cd 07 b0");
}

TEST(PacketHeader, Prints) {
  EXPECT_EQ(fmt::format("{}", hd::decoded{{0x1234, {f::Authoritative, f::Recursion_desired}}, false, t::Update,
                                          dns::rcode::t::NoError}),
            "1234 (response) operation Update rcode no error flags: recursion desired, authoritative");
  // The id is padded to four uppercase hex digits, and an empty flag set leaves the blank after
  // "flags:" in place.
  EXPECT_EQ(fmt::format("{}", hd::decoded{{0xa, {}}, true, t::Query, dns::rcode::t::NXDomain}),
            "000A (query) operation Query rcode no such domain flags: ");
}

}  // namespace
