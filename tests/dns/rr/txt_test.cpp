/*
 * Checks that TXT record data decodes into one joined text and encodes back as strings of up to
 * 255 bytes. The borders between strings are lost on the way in, so re-encoding may give other
 * bytes than the peer sent. The rest holds the decoder to the record's length and the encoder to
 * its buffer, where going outside either throws.
 */
#include "dns/rr/txt.hpp"

#include <gtest/gtest.h>

#include "base/bytes.hpp"
#include "base/pretty.hpp"
#include "support/hex.hpp"
#include "support/rdata.hpp"

namespace {

using test_support::decode_rdata;
using test_support::encode_rdata;
using test_support::to_hex;

auto decode(std::string_view bytes, int off = 0, int len = -1) { return decode_rdata(dns::txt::decode_exn, bytes, off, len); }

// The default room exceeds the largest RDLENGTH, so the buffer does not limit these tests.
std::string encode(const dns::txt::t& v, std::size_t room = 70000) {
  return encode_rdata([&](auto& m, std::string& buf, int off) { return dns::txt::encode(v, m, buf, off); }, room);
}

TEST(Txt, PeerVectorsDecodeToOneText) {
  // Wire forms written by dnspython; the text re-encodes as one string.
  struct tc {
    std::string_view zone_text;
    std::string wire;
    std::string text;
    std::string reencoded;
  } cases[] = {
      {R"("ab" "cd")", "02 61 62 02 63 64"_hex, "abcd", "04 61 62 63 64"_hex},
      {R"("hello" "" "world")", "05 68 65 6c 6c 6f 00 05 77 6f 72 6c 64"_hex, "helloworld",
       "0a 68 65 6c 6c 6f 77 6f 72 6c 64"_hex},
      {R"("")", "00"_hex, "", ""},
      {"(no strings)", "", "", ""},
  };
  for (const auto& c : cases) {
    auto r = decode(c.wire);
    ASSERT_TRUE(r.has_value()) << c.zone_text;
    EXPECT_EQ(r->first, c.text) << c.zone_text;
    // Two strings "ab" and "cd" come back as one of four bytes. An empty text comes back as no
    // bytes at all, even where the wire had a single empty string.
    EXPECT_EQ(to_hex(encode(r->first)), to_hex(c.reencoded)) << c.zone_text;
  }
  // At an offset inside a message, ending where the record ends.
  auto r = decode("ff ff 02 61 62"_hex, 2);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->first, "ab");
  EXPECT_EQ(r->second, 5);
}

TEST(Txt, EncodeCutsPiecesOf255) {
  struct tc {
    std::size_t size;
    std::vector<std::size_t> pieces;
  } cases[] = {{1, {1}}, {255, {255}}, {256, {255, 1}}, {510, {255, 255}}, {511, {255, 255, 1}}};
  for (const auto& c : cases) {
    std::string text;
    // The pattern repeats after 251 bytes, not 255, so a piece copied from the wrong place in the
    // text would not match.
    for (std::size_t i = 0; i < c.size; ++i) text.push_back(static_cast<char>(i % 251));
    std::string wire = encode(text);
    // Walk the pieces: each a length byte then that many bytes of the text.
    std::size_t pos = 0, at = 0;
    for (std::size_t piece : c.pieces) {
      ASSERT_LT(pos, wire.size()) << c.size;
      EXPECT_EQ(static_cast<unsigned char>(wire[pos]), piece) << c.size;
      EXPECT_EQ(wire.substr(pos + 1, piece), text.substr(at, piece)) << c.size;
      pos += 1 + piece;
      at += piece;
    }
    // Nothing may follow the last piece: 255 bytes make one piece without an empty one behind it,
    // and 256 make 255 + 1.
    EXPECT_EQ(pos, wire.size()) << c.size;
    auto r = decode(wire);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->first, text);
  }
}

TEST(Txt, StringRunningPastTheRecordIsPartial) {
  for (std::string wire : {"01"_hex, "03 61 62"_hex, "02 61 62 05 63"_hex, "02 61 62 01"_hex}) {
    auto r = decode(wire);
    ASSERT_FALSE(r.has_value()) << to_hex(wire);
    EXPECT_EQ(r.error(), dns::decode_err(dns::Partial{})) << to_hex(wire);
  }
}

TEST(Txt, NeverReadsPastTheRecordLength) {
  // Bytes that run on after the record: a string crossing the record's end
  // must not be completed from what follows, nor the loop run past the end.
  const std::string bytes = "02 61 62 03 63 64 65"_hex;
  dns::name::offset_map m;
  // Lengths 1 and 2 cut the first string, 4 to 6 the second, although the buffer holds the missing
  // bytes. Length 3 ends between the strings and decodes.
  for (int len : {1, 2, 4, 5, 6}) EXPECT_THROW((void)dns::txt::decode_exn(m, bytes, 0, len), base::bytes::out_of_range) << len;
  auto r = dns::txt::decode_exn(m, bytes, 0, 3);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->first, "ab");
  EXPECT_EQ(r->second, 3);
  // One more than the seven bytes there are; the negative length below is refused in the same way.
  EXPECT_THROW((void)dns::txt::decode_exn(m, bytes, 0, 8), base::bytes::out_of_range);
  EXPECT_THROW((void)dns::txt::decode_exn(m, bytes, 0, -1), base::bytes::out_of_range);
}

TEST(Txt, EncodeStaysWithinTheBuffer) {
  // "abc" needs four bytes, its length and three letters, so rooms 0 to 3 are all too small.
  for (std::size_t room = 0; room < 4; ++room) {
    std::string buf(room, '\0');
    dns::name::name_offset_map m;
    EXPECT_THROW(dns::txt::encode("abc", m, buf, 0), base::bytes::out_of_range) << room;
  }
}

TEST(Txt, CompareAndPrinter) {
  EXPECT_LT(dns::txt::compare("ab", "abc"), 0);
  // Bytes compare as unsigned; with signed char 0x80 would sort below 0x7f.
  EXPECT_GT(dns::txt::compare("\x80", "\x7f"), 0);
  EXPECT_EQ(dns::txt::compare("ab", "ab"), 0);
  EXPECT_EQ(base::pretty::to_string(dns::txt::pp, dns::txt::t{"v=spf1 -all"}), "TXT v=spf1 -all");
}

}  // namespace
