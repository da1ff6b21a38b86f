#include "dns/rr/bit_map.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "base/bytes.hpp"
#include "support/hex.hpp"

namespace {

namespace bm = dns::bit_map;

// Decodes as the record decoders do: a read past the bitmap is Partial.
dns::result<bm::t> decode(std::string_view b, int off, int len) {
  try {
    return bm::decode_exn(b, off, len);
  } catch (const base::bytes::out_of_range&) {
    return dns::partial();
  }
}

std::string encode(const bm::t& s) {
  std::string buf(9000, '\0');
  buf.resize(static_cast<std::size_t>(bm::encode(buf, 0, s)));
  return buf;
}

TEST(BitMapBits, ByteToBitsAndBack) {
  struct tc {
    int byte;
    std::vector<int> bits;
  } cases[] = {{0x00, {}}, {0x80, {0}}, {0x01, {7}}, {0x62, {1, 2, 6}}, {0xff, {0, 1, 2, 3, 4, 5, 6, 7}}};
  for (const auto& c : cases) {
    EXPECT_EQ(bm::byte_to_bits(static_cast<std::uint8_t>(c.byte)), c.bits) << c.byte;
    EXPECT_EQ(bm::bits_to_byte(c.bits), c.byte);
  }
  for (int b = 0; b < 256; ++b)
    ASSERT_EQ(bm::bits_to_byte(bm::byte_to_bits(static_cast<std::uint8_t>(b))), b);
}

TEST(BitMapCodec, WindowsRoundTrip) {
  struct tc {
    bm::t set;
    std::string wire;
  } cases[] = {
      {{}, ""},
      {{1, 2, 6, 46, 47, 1234},
       "00 06 62 00 00 00 00 03"
       "04 1b 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 20"_hex},
      // Window edges: the first and last number of windows 0, 1 and 255.
      {{0, 255, 256, 511, 65280, 65535},
       "00 20 80"_hex + std::string(30, '\0') + "01 01 20 80"_hex + std::string(30, '\0') +
           "01 ff 20 80"_hex + std::string(30, '\0') + "01"_hex},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(test_support::to_hex(encode(c.set)), test_support::to_hex(c.wire));
    // At an offset inside a longer buffer, which the decoder must not read into.
    std::string msg = "ee ee"_hex + c.wire + "00 01 ff"_hex;
    auto d = decode(msg, 2, static_cast<int>(c.wire.size()));
    ASSERT_TRUE(d.has_value()) << test_support::to_hex(c.wire);
    EXPECT_EQ(*d, c.set);
    // Through the record reader and writer, which stop where the windows end.
    dns::name::offset_map m;
    dns::wire::reader r(m, msg, 2, static_cast<int>(msg.size()));
    auto rd = bm::read(r, static_cast<int>(c.wire.size()));
    ASSERT_TRUE(rd.has_value());
    EXPECT_EQ(*rd, c.set);
    EXPECT_EQ(r.pos(), 2 + static_cast<int>(c.wire.size()));
    dns::wire::writer w;
    w.u8(0xee);
    bm::write(w, c.set);
    EXPECT_EQ(test_support::to_hex(w.bytes()), test_support::to_hex("ee"_hex + c.wire));
  }
}

TEST(BitMapCodec, DecodeErrors) {
  std::string bits33 = std::string(32, '\0') + "01"_hex;
  struct tc {
    std::string_view what;
    std::string wire;
    dns::decode_err err;
  } cases[] = {
      {"window repeated", "00 01 40 00 01 20"_hex, dns::Malformed{5, "block number not increasing"}},
      {"window decreasing", "01 01 40 00 01 20"_hex, dns::Malformed{5, "block number not increasing"}},
      {"length 33", "00 21"_hex + bits33, dns::Malformed{3, "bitmap length 33 exceeds 32"}},
      {"length 255 in window 255", "ff ff"_hex + std::string(255, '\x01'),
       dns::Malformed{3, "bitmap length 255 exceeds 32"}},
      {"length 33 after a window", "00 01 40 01 21"_hex + bits33,
       dns::Malformed{6, "bitmap length 33 exceeds 32"}},
      {"length 0", "00 00"_hex, dns::Partial{}},
      {"length 0 after a window", "00 01 40 02 00"_hex, dns::Partial{}},
      {"no length byte", "00"_hex, dns::Partial{}},
      {"bitmap cut", "00 02 40"_hex, dns::Partial{}},
      {"second window cut", "00 01 40 01"_hex, dns::Partial{}},
  };
  for (const auto& c : cases) {
    // Two bytes in front, so the offsets in the errors are message offsets.
    std::string msg = "ee ee"_hex + c.wire;
    auto d = decode(msg, 2, static_cast<int>(c.wire.size()));
    ASSERT_FALSE(d.has_value()) << c.what;
    EXPECT_EQ(d.error(), c.err) << c.what;
  }
}

TEST(BitMapCodec, NeverReadsPastTheGivenLength) {
  // The window of length 2 overruns a bitmap said to be 3 bytes long; the
  // bytes behind it would make a valid window, but are not the bitmap's.
  std::string msg = "00 02 40 00"_hex;
  EXPECT_EQ(decode(msg, 0, 3).error(), dns::decode_err(dns::Partial{}));
  EXPECT_EQ(decode(msg, 0, -1).error(), dns::decode_err(dns::Partial{}));
  EXPECT_EQ(decode(msg, 2, 3).error(), dns::decode_err(dns::Partial{}));
  // A full 32-byte window is accepted.
  std::string full = "00 20"_hex + std::string(31, '\0') + "01"_hex;
  EXPECT_EQ(decode(full, 0, 34).value(), bm::t{255});
}

TEST(BitMapCodec, EncodeSkipsNumbersWithoutWireForm) {
  EXPECT_EQ(test_support::to_hex(encode({-1, 1, 65536, 70000})), "00 01 40");
  EXPECT_EQ(encode({-300, 65536}), "");
}

TEST(BitMapSet, OrderedSetOfTypeNumbers) {
  // Inserted out of order, repeated, and more than are held inside the value.
  bm::t s{300, 2, 65535, 2, 0, 47, 46, 1, 300, 16, 15, 28, 6};
  const std::vector<int> want{0, 1, 2, 6, 15, 16, 28, 46, 47, 300, 65535};
  EXPECT_EQ(std::vector<int>(s.begin(), s.end()), want);
  EXPECT_EQ(s.size(), want.size());
  EXPECT_FALSE(s.insert(47).second);
  EXPECT_FALSE(s.insert(-1).second);
  EXPECT_FALSE(s.insert(65536).second);
  EXPECT_TRUE(s.insert(3).second);
  EXPECT_EQ(s.count(3), 1u);
  EXPECT_EQ(s.count(4), 0u);
  EXPECT_TRUE(s.contains(65535));
  EXPECT_FALSE(s.contains(-1));
  EXPECT_FALSE(s.contains(65536 + 47));
  // A copy is equal and independent.
  bm::t c = s;
  EXPECT_EQ(c, s);
  c.insert(4);
  EXPECT_NE(c, s);
  EXPECT_EQ(s.count(4), 0u);
  // Numbers without a wire form are not held, so they neither count nor order.
  EXPECT_EQ((bm::t{-1, 1, 65536}), bm::t{1});
  EXPECT_TRUE((bm::t{-5, 70000}).empty());
}

TEST(BitMapCodec, EncodeThrowsAtTheBufferEnd) {
  std::string buf(4, '\0');
  EXPECT_THROW(bm::encode(buf, 0, {1, 300}), base::bytes::out_of_range);
  EXPECT_EQ(bm::encode(buf, 1, {1}), 4);
}

TEST(BitMapOrder, ElementByElement) {
  struct tc {
    bm::t a, b;
    int want;
  } cases[] = {
      {{}, {}, 0},          {{}, {0}, -1},           {{1, 2}, {1, 3}, -1},
      {{1, 2}, {1, 2, 3}, -1}, {{5}, {1, 2, 3}, 1}, {{1, 300}, {1, 300}, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bm::compare(c.a, c.b), c.want);
    EXPECT_EQ(bm::compare(c.b, c.a), -c.want);
  }
}

TEST(BitMapPrint, DecimalNumbersInOrder) {
  EXPECT_EQ(base::pretty::to_string(bm::pp, bm::t{1234, 1, 46}), "1 46 1234");
  EXPECT_EQ(base::pretty::to_string(bm::pp, bm::t{}), "");
}

TEST(BitMapPrint, ZoneTextNamesEachType) {
  const std::optional<dns::name::t> origin;
  const dns::rr::text_ctx ctx{origin, [](int n) { return n == 1 ? std::string("A") : "T" + std::to_string(n); }};
  auto text = [&](const bm::t& s) {
    base::pretty::out o;
    bm::text(o, s, ctx);
    return fmt::to_string(o);
  };
  EXPECT_EQ(text({1234, 1, 46}), "A T46 T1234");
  EXPECT_EQ(text({}), "");
}

}  // namespace
