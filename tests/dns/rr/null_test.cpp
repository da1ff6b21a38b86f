/*
 * Checks NULL record data, which is carried as raw bytes with no structure of its own. Decoding
 * reports a bad range as Partial instead of throwing, whereas encoding throws when the buffer is
 * too small and cuts data beyond 65535 bytes. Ordering and the hex dump printer are covered as
 * well.
 */
#include "dns/rr/null.hpp"

#include <gtest/gtest.h>

#include "base/bytes.hpp"
#include "support/hex.hpp"
#include "support/rdata.hpp"

namespace {

using test_support::decode_rdata;
using test_support::encode_rdata;
using test_support::to_hex;

// The default room is above the 65535-byte limit, so the buffer is not what shortens the output.
std::string encode(const dns::null::t& v, std::size_t room = 70000) {
  return encode_rdata([&](auto& m, std::string& buf, int off) { return dns::null::encode(v, m, buf, off); }, room);
}

TEST(Null, PeerVectorsRoundTrip) {
  // dnspython: \# 4 deadbeef and \# 0.
  for (std::string wire : {"de ad be ef"_hex, ""_hex}) {
    auto r = decode_rdata(dns::null::decode, wire);
    ASSERT_TRUE(r.has_value()) << to_hex(wire);
    EXPECT_EQ(r->first.data, wire);
    EXPECT_EQ(to_hex(encode(r->first)), to_hex(wire));
  }
  // Offset 1 and length 3 select the middle bytes, and the returned position is 1 + 3 = 4.
  auto r = decode_rdata(dns::null::decode, "01 02 03 04 05"_hex, 1, 3);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(to_hex(r->first.data), "02 03 04");
  EXPECT_EQ(r->second, 4);
}

TEST(Null, DecodeRefusesALengthBeyondTheBytesWithoutThrowing) {
  const std::string bytes = "01 02 03"_hex;
  dns::name::offset_map m;
  // Position 4 is refused even for zero bytes, since it lies beyond the end at 3. The last case
  // would overflow an int if offset and length were added before the check.
  struct tc {
    int off, len;
  } cases[] = {{0, 4}, {3, 1}, {4, 0}, {-1, 1}, {0, -1}, {2, 0x7fffffff}};
  for (const auto& c : cases) {
    auto r = dns::null::decode(m, bytes, c.off, c.len);
    ASSERT_FALSE(r.has_value()) << c.off << "+" << c.len;
    EXPECT_EQ(r.error(), dns::decode_err(dns::Partial{}));
  }
}

TEST(Null, EncodeCutsAt65535Bytes) {
  std::string data(70000, 'x');
  // Index 65534 is the last byte that fits, so finding 'y' at the back shows that the front part
  // of the data was kept.
  data[65534] = 'y';
  std::string wire = encode({data}, 80000);
  ASSERT_EQ(wire.size(), 65535u);
  EXPECT_EQ(wire.back(), 'y');
  std::string buf(3, '\0');
  dns::name::name_offset_map m;
  // Four bytes do not fit in three, and this is an exception rather than a shortened record.
  EXPECT_THROW(dns::null::encode({"abcd"}, m, buf, 0), base::bytes::out_of_range);
}

TEST(Null, CompareIsUnsignedBytewiseWithAPrefixFirst) {
  // The two-byte entry needs an explicit length, because a plain literal would end at its zero
  // byte. 0x80 after 0x7f fails if bytes are compared as signed.
  const dns::null::t order[] = {{""}, {"\x01"}, {std::string("\x01\x00", 2)}, {"\x7f"}, {"\x80"}, {"\xff"}};
  const int n = static_cast<int>(std::size(order));
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) EXPECT_EQ(dns::null::compare(order[i], order[j]), (i > j) - (i < j)) << i << " " << j;
}

TEST(Null, PrinterIsAHexDump) {
  EXPECT_EQ(fmt::format("{}", dns::null::t{"de ad be ef"_hex}),
            "NULL 0000  de ad be ef                                      |....|");
  EXPECT_EQ(fmt::format("{}", dns::null::t{""}), "NULL ");
}

}  // namespace
