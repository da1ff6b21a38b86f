#include <gtest/gtest.h>

#include <span>
#include <string>

#include "base/base64.hpp"
#include "base/ip.hpp"

namespace {

TEST(Ip, ParsePrintAndOrder) {
  auto a = base::ip::v4::of_string("10.0.0.2").value();
  auto b = base::ip::v4::of_string("10.0.0.10").value();
  EXPECT_EQ(a.to_int32(), 0x0a000002u);
  EXPECT_LT(base::ip::compare(a, b), 0);
  EXPECT_EQ(fmt::format("{}", b), "10.0.0.10");
  EXPECT_LT(base::ip::compare(base::ip::v4::of_string("9.255.255.255").value(),
                              base::ip::v4::of_string("200.0.0.0").value()), 0);

  auto v = base::ip::v6::of_string("2001:DB8::1").value();
  EXPECT_EQ(v.hi(), 0x20010db800000000u);
  EXPECT_EQ(v.lo(), 1u);
  EXPECT_EQ(fmt::format("{}", v), "2001:db8::1");
  EXPECT_EQ(base::ip::v6::of_octets(v.to_octets()), v);
  // The high half decides first: a full low half under 0 is still below 1 with an empty one.
  EXPECT_LT(base::ip::compare(base::ip::v6::of_int64s(0, ~0ull), base::ip::v6::of_int64s(1, 0)), 0);

  // The last entry has a zero byte within its length of 8; a parser that stopped there would
  // accept it as 1.2.3.4.
  for (std::string_view bad : {std::string_view(""), std::string_view("1.2.3"), std::string_view("1.2.3.256"),
                               std::string_view("1.2.3.4 "), std::string_view("::1"), std::string_view("1.2.3.4\0", 8)}) {
    EXPECT_FALSE(base::ip::v4::of_string(bad)) << bad;
  }
  EXPECT_FALSE(base::ip::v6::of_string("1::2::3"));
  EXPECT_TRUE(std::holds_alternative<base::ip::v6>(base::ip::of_string("::1").value()));
  EXPECT_EQ(base::ip::of_string("x").error().text,
            "not an IPv4 address: invalid IPv4 address x\nnot an IPv6 address: invalid IPv6 address x");
}

TEST(Base64, StrictRoundTrip) {
  struct tc {
    std::string_view bytes, text;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
               {std::string_view("\xff\xfe\x00", 3), "//4A"}};
  for (const auto& c : cases) {
    EXPECT_EQ(base::base64::encode(c.bytes), c.text);
    EXPECT_EQ(base::base64::decode(c.text).value(), c.bytes);
    EXPECT_TRUE(base::base64::valid(c.text));
  }
  for (auto bad : {"Zg", "Zg=", "Zm9", "Z===", "=Zm9", "Zg==Zg==", "Zm9v\n", "Zm-v", "Zm9v Zg==", "Zm=v", " Zm9v"}) {
    auto r = base::base64::decode(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().text, "invalid base64");
    EXPECT_FALSE(base::base64::valid(bad)) << bad;
  }
}

TEST(Base64, DecodeToFillsTheCallersBufferOnly) {
  struct tc {
    std::string_view text, bytes;
  } cases[] = {{"", ""}, {"Zg==", "f"}, {"Zm8=", "fo"}, {"Zm9v", "foo"}, {"Zm9vYmFy", "foobar"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::size_t room = base::base64::decoded_max(c.text.size());
    // Room for the decoded bytes and a guard byte that must stay untouched.
    std::string buf(room + 1, '#');
    auto n = base::base64::decode_to(c.text, std::span<char>(buf.data(), room));
    ASSERT_TRUE(n);
    EXPECT_EQ(buf.substr(0, *n), c.bytes);
    EXPECT_EQ(buf.substr(*n), std::string(room + 1 - *n, '#'));
    // A buffer smaller than decoded_max is refused before anything is written.
    if (room > 0) {
      std::string small(room - 1, '#');
      auto r = base::base64::decode_to(c.text, small);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text, "invalid base64");
      EXPECT_EQ(small, std::string(room - 1, '#'));
    }
  }
}

}  // namespace
