#include "app/kivrane.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/hex.hpp"

namespace {

using test_support::hex;
using test_support::to_hex;

base::domain_name::t name(std::string_view s) { return *base::domain_name::of_string(s); }

// The update as dnspython writes it for the same request:
//   u = dns.update.UpdateMessage('example.com', id=0x1234)
//   u.delete('host1', 'A'); u.add('host1', 60, 'A', '198.51.100.7')
// Id 0x1234 from the random bytes 34 12 read little-endian; the A set removed,
// then the one address added with TTL 60.
TEST(KivraneCreateUpdate, EncodesAsAnIndependentEncoderDoes) {
  dns::start();
  const auto addr = kivrane::parse_ipv4("198.51.100.7");
  ASSERT_TRUE(addr);
  const auto m = kivrane::create_update(name("example.com"), name("host1.example.com"), *addr, {0x34, 0x12});
  EXPECT_EQ(m.header.id, 0x1234);
  const std::string want = hex(
      "12 34 28 00 00 01 00 00 00 02 00 00"
      "07 65 78 61 6d 70 6c 65 03 63 6f 6d 00 00 06 00 01"
      "05 68 6f 73 74 31 c0 0c 00 01 00 ff 00 00 00 00 00 00"
      "c0 1d 00 01 00 01 00 00 00 3c 00 04 c6 33 64 07");
  EXPECT_EQ(to_hex(dns::packet::encode(dns::packet::proto::Tcp, m).bytes), to_hex(want));
}

TEST(KivraneParseIpv4, DottedQuadOnly) {
  const auto ok = kivrane::parse_ipv4("198.51.100.7");
  ASSERT_TRUE(ok);
  EXPECT_EQ(base::pretty::to_string(kivrane::ipv4_c.print, *ok), "198.51.100.7");
  for (const char* text : {"::1", "2001:db8::1", "198.51.100", "198.51.100.256", "host.example", ""}) {
    const auto r = kivrane::parse_ipv4(text);
    ASSERT_FALSE(r) << text;
    EXPECT_TRUE(r.error().text.starts_with("failed to parse IP address: ")) << text << ": " << r.error().text;
  }
}

}  // namespace
