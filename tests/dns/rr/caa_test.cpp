#include "dns/rr/caa.hpp"

#include <gtest/gtest.h>

#include "base/bytes.hpp"
#include "support/hex.hpp"
#include "support/rdata.hpp"

namespace {

using test_support::decode_rdata;
using test_support::encode_rdata;
using test_support::to_hex;

auto decode(std::string_view bytes, int off = 0, int len = -1) { return decode_rdata(dns::caa::decode_exn, bytes, off, len); }

std::string encode(const dns::caa::t& v, std::size_t room = 70000) {
  return encode_rdata([&](auto& m, std::string& buf, int off) { return dns::caa::encode(v, m, buf, off); }, room);
}

TEST(Caa, PeerVectorsRoundTrip) {
  // Wire forms written by dnspython from the zone-file texts in the comments.
  struct tc {
    std::string wire;
    dns::caa::t value;
  } cases[] = {
      // 0 issue "ca.example; account=1": the second part keeps its leading space.
      {"00 05 69 73 73 75 65 63 61 2e 65 78 61 6d 70 6c 65 3b 20 61 63 63 6f 75 6e 74 3d 31"_hex,
       {false, "issue", {"ca.example", " account=1"}}},
      // 128 tbs "Unknown"
      {"80 03 74 62 73 55 6e 6b 6e 6f 77 6e"_hex, {true, "tbs", {"Unknown"}}},
      // 0 issue ";": two empty parts
      {"00 05 69 73 73 75 65 3b"_hex, {false, "issue", {"", ""}}},
      // 0 issue "": one empty part
      {"00 05 69 73 73 75 65"_hex, {false, "issue", {""}}},
  };
  for (const auto& c : cases) {
    auto r = decode(c.wire);
    ASSERT_TRUE(r.has_value()) << to_hex(c.wire);
    EXPECT_EQ(r->first.critical, c.value.critical) << to_hex(c.wire);
    EXPECT_EQ(r->first.tag, c.value.tag) << to_hex(c.wire);
    EXPECT_EQ(r->first.value, c.value.value) << to_hex(c.wire);
    EXPECT_EQ(to_hex(encode(r->first)), to_hex(c.wire));
  }
}

TEST(Caa, CriticalIsBitEightyWhateverTheReservedBits) {
  struct tc {
    std::uint8_t flags;
    bool critical;
  } cases[] = {{0x80, true}, {0x81, true}, {0xff, true}, {0xc0, true}, {0x00, false}, {0x01, false}, {0x7f, false}};
  for (const auto& c : cases) {
    std::string wire = std::string(1, static_cast<char>(c.flags)) + "05 69 73 73 75 65 61"_hex;
    auto r = decode(wire);
    ASSERT_TRUE(r.has_value()) << int{c.flags};
    EXPECT_EQ(r->first.critical, c.critical) << int{c.flags};
    // Only the critical bit is written back.
    EXPECT_EQ(static_cast<std::uint8_t>(encode(r->first)[0]), c.critical ? 0x80 : 0x00) << int{c.flags};
  }
}

TEST(Caa, BadTagLengthIsNotImplementedAtTheLengthByte) {
  // Ten bytes of message before the record data.
  const std::string head(10, 'x');
  struct tc {
    std::string rdata;
    std::string text;
  } cases[] = {
      {"00 00 61"_hex, "caa tag 0x0"},
      {"00 10 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61"_hex, "caa tag 0x10"},
      {"80 ff"_hex, "caa tag 0xff"},
  };
  for (const auto& c : cases) {
    auto r = decode(head + c.rdata, 10);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error(), dns::decode_err(dns::Not_implemented{11, c.text}));
  }
  // The longest tag is accepted.
  auto r = decode("00 0f 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 76"_hex);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->first.tag, std::string(15, 'a'));
  EXPECT_EQ(r->first.value, std::vector<std::string>{"v"});
}

TEST(Caa, ShortRecordIsPartial) {
  for (std::string wire : {""_hex, "00"_hex, "00 05"_hex, "00 05 69 73 73 75"_hex}) {
    auto r = decode(wire);
    ASSERT_FALSE(r.has_value()) << to_hex(wire);
    EXPECT_EQ(r.error(), dns::decode_err(dns::Partial{})) << to_hex(wire);
  }
}

TEST(Caa, NeverReadsPastTheRecordLength) {
  // The bytes run on after a record of 4 whose tag length announces 5: the tag
  // must not be taken from the bytes of what follows.
  const std::string bytes = "00 05 69 73 73 75 65 61 62"_hex;
  dns::name::offset_map m;
  EXPECT_THROW((void)dns::caa::decode_exn(m, bytes, 0, 4), base::bytes::out_of_range);
  // Exactly the tag: the value is one empty part, the end is the record's end.
  auto r = dns::caa::decode_exn(m, bytes, 0, 7);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->first.value, std::vector<std::string>{""});
  EXPECT_EQ(r->second, 7);
  // A record of one byte: the tag length is not taken from what follows.
  EXPECT_THROW((void)dns::caa::decode_exn(m, "00 00 61"_hex, 0, 1), base::bytes::out_of_range);
  // A record length that the bytes do not hold.
  EXPECT_THROW((void)dns::caa::decode_exn(m, bytes, 0, 10), base::bytes::out_of_range);
}

TEST(Caa, EncodeStaysWithinTheBuffer) {
  dns::caa::t v{true, "issue", {"a", "b"}};
  EXPECT_EQ(to_hex(encode(v)), to_hex("80 05 69 73 73 75 65 61 3b 62"_hex));
  // An empty value list writes nothing after the tag.
  EXPECT_EQ(to_hex(encode({false, "iodef", {}})), to_hex("00 05 69 6f 64 65 66"_hex));
  for (std::size_t room = 0; room < 10; ++room) {
    std::string buf(room, '\0');
    dns::name::name_offset_map m;
    EXPECT_THROW(dns::caa::encode(v, m, buf, 0), base::bytes::out_of_range) << room;
    EXPECT_EQ(buf.size(), room);
  }
}

TEST(Caa, CompareIsATotalOrder) {
  // Ascending.
  const dns::caa::t order[] = {
      {false, "issue", {}},
      {false, "issue", {""}},
      {false, "issue", {"", ""}},
      {false, "issue", {"a"}},
      {false, "issue", {"a", ""}},
      {false, "issue", {"a", "b"}},
      {false, "issue", {"b"}},
      {false, "issue", {"\x80"}},
      {false, "issuewild", {}},
      {true, "iodef", {"a"}},
      {true, "issue", {"a"}},
  };
  const int n = static_cast<int>(std::size(order));
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      EXPECT_EQ(dns::caa::compare(order[i], order[j]), (i > j) - (i < j)) << i << " vs " << j;
}

TEST(Caa, Printer) {
  dns::caa::t v{false, "issue", {"ca.example", " account=1"}};
  EXPECT_EQ(fmt::format("{}", v), "CAA critical false tag issue value ca.example;  account=1");
  EXPECT_EQ(fmt::format("{}", dns::caa::t{true, "tbs", {""}}), "CAA critical true tag tbs value ");
}

}  // namespace
