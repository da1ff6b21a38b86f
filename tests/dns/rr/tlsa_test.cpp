/*
 * Checks the TLSA record type: three one-byte fields followed by data that runs to the end of the
 * record. Local decode and encode helpers wrap the codec, and the vector test runs each pair both
 * ways. The remaining tests cover the names and numbers of the three enumerations, rejected
 * numbers, short input, a full buffer, the field order used by compare, and printing. A number
 * without a name is kept in Unknown, so it survives decoding and encoding.
 */
#include "dns/rr/tlsa.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "base/bytes.hpp"
#include "support/hex.hpp"
#include "support/rdata.hpp"

namespace {

namespace tlsa = dns::tlsa;
using test_support::decode_rdata;
using test_support::encode_rdata;
using test_support::to_hex;

// Wraps the throwing decoder, so a record that is too short comes back as an error value the tests
// can inspect.
auto decode(std::string_view bytes, int off = 0, int len = -1) { return decode_rdata(tlsa::decode_exn, bytes, off, len); }

// The default room leaves ample space for these records; the full-buffer test calls the encoder
// itself with a small one.
std::string encode(const tlsa::t& v, std::size_t room = 70000) {
  return encode_rdata([&](auto& m, std::string& buf, int off) { return tlsa::encode(v, m, buf, off); }, room);
}

TEST(Tlsa, PeerVectorsRoundTrip) {
  // dnspython, from the zone-file texts in the comments.
  struct tc {
    std::string wire;
    tlsa::t value;
  } cases[] = {
      // 3 1 1 0123...cdef (32 bytes)
      {"03 01 01 01 23 45 67 89 ab cd ef 01 23 45 67 89 ab cd ef 01 23 45 67 89 ab cd ef 01 23 45 67 89 ab cd ef"_hex,
       {tlsa::Domain_issued_certificate{}, tlsa::Subject_public_key_info{}, tlsa::SHA256{},
        "01 23 45 67 89 ab cd ef 01 23 45 67 89 ab cd ef 01 23 45 67 89 ab cd ef 01 23 45 67 89 ab cd ef"_hex}},
      // 2 0 2 d2ab...e971 (32 bytes: the length is not checked against SHA512)
      {"02 00 02 d2 ab de 24 0d 7c d3 ee 6b 4b 28 c5 4d f0 34 b9 79 83 a1 d1 6e 8a 41 0e 45 61 cb 10 66 18 e9 71"_hex,
       {tlsa::Trust_anchor_assertion{}, tlsa::Full_certificate{}, tlsa::SHA512{},
        "d2 ab de 24 0d 7c d3 ee 6b 4b 28 c5 4d f0 34 b9 79 83 a1 d1 6e 8a 41 0e 45 61 cb 10 66 18 e9 71"_hex}},
      // Exactly the three bytes: empty data.
      {"00 ff 00"_hex, {tlsa::CA_constraint{}, tlsa::Private{}, tlsa::No_hash{}, ""}},
      {"04 02 03 aa"_hex, {tlsa::Unknown{4}, tlsa::Unknown{2}, tlsa::Unknown{3}, "aa"_hex}},
  };
  // The expected value is encoded, not the decoded one, so an error made the same way in both
  // directions still shows. Data is compared as hex to keep failures readable.
  for (const auto& c : cases) {
    auto r = decode(c.wire);
    ASSERT_TRUE(r.has_value()) << to_hex(c.wire);
    EXPECT_EQ(r->first.cert_usage, c.value.cert_usage) << to_hex(c.wire);
    EXPECT_EQ(r->first.selector, c.value.selector) << to_hex(c.wire);
    EXPECT_EQ(r->first.matching_type, c.value.matching_type) << to_hex(c.wire);
    EXPECT_EQ(to_hex(r->first.data), to_hex(c.value.data));
    EXPECT_EQ(to_hex(encode(c.value)), to_hex(c.wire));
  }
}

TEST(Tlsa, EnumerationTexts) {
  // The same number means something different in each field: 2 is a named usage and a named
  // matching type but an unknown selector, and 255 is named only as a selector.
  struct tc {
    int n;
    std::string usage, selector, matching;
  } cases[] = {
      {0, "CA constraint", "full certificate", "no hash"},
      {1, "service certificate constraint", "subject public key info", "SHA256"},
      {2, "trust anchor assertion", "unknown 2", "SHA512"},
      {3, "domain issued certificate", "unknown 3", "unknown 3"},
      {4, "unknown 4", "unknown 4", "unknown 4"},
      {254, "unknown 254", "unknown 254", "unknown 254"},
      {255, "unknown 255", "private", "unknown 255"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tlsa::cert_usage_to_string(tlsa::int_to_cert_usage(c.n)), c.usage);
    EXPECT_EQ(tlsa::selector_to_string(tlsa::int_to_selector(c.n)), c.selector);
    EXPECT_EQ(tlsa::matching_type_to_string(tlsa::int_to_matching_type(c.n)), c.matching);
    // The printer for a selector must give the same text as the string conversion.
    EXPECT_EQ(base::pretty::to_string(tlsa::pp_selector, tlsa::int_to_selector(c.n)), c.selector);
  }
  // 255 has its own alternative and must not arrive as Unknown 255, while 2 falls in the gap
  // between the named selectors and does.
  EXPECT_EQ(tlsa::int_to_selector(255), tlsa::selector{tlsa::Private{}});
  EXPECT_EQ(tlsa::int_to_selector(2), tlsa::selector{tlsa::Unknown{2}});
  // Every byte comes back as its own number, and numbers order the values.
  for (int n = 0; n < 256; ++n) {
    EXPECT_EQ(tlsa::cert_usage_to_int(tlsa::int_to_cert_usage(n)), n);
    EXPECT_EQ(tlsa::selector_to_int(tlsa::int_to_selector(n)), n);
    EXPECT_EQ(tlsa::matching_type_to_int(tlsa::int_to_matching_type(n)), n);
  }
  // Unknown values take their place by number: 254 comes just before Private, which is 255, and
  // usage 4 comes after the last named usage, 3.
  EXPECT_LT(tlsa::compare_selector(tlsa::Unknown{254}, tlsa::Private{}), 0);
  EXPECT_GT(tlsa::compare_cert_usage(tlsa::Unknown{4}, tlsa::Domain_issued_certificate{}), 0);
  EXPECT_EQ(tlsa::compare_matching_type(tlsa::SHA512{}, tlsa::SHA512{}), 0);
}

TEST(Tlsa, NumberOutsideAByteIsOutOfRange) {
  auto what = [](auto f, int n) -> std::string {
    try {
      f(n);
    } catch (const std::out_of_range& e) {
      // Only out_of_range is caught, so another kind of exception would escape and fail the test.
      return e.what();
    }
    return "no exception";
  };
  // Each message names the field in its own words, so a conversion that borrowed another's text
  // would be noticed. Both sides of the byte range are tried.
  EXPECT_EQ(what(tlsa::int_to_selector, 256), "Bad selector 256");
  EXPECT_EQ(what(tlsa::int_to_cert_usage, -1), "Bad certificate usage -1");
  EXPECT_EQ(what(tlsa::int_to_matching_type, 1000), "Bad matching type 1000");
}

TEST(Tlsa, ShortRecordIsPartial) {
  // Zero, one and two bytes each stop before a different one of the three fixed fields.
  for (std::string wire : {""_hex, "03"_hex, "03 01"_hex}) {
    auto r = decode(wire);
    ASSERT_FALSE(r.has_value()) << to_hex(wire);
    EXPECT_EQ(r.error(), dns::decode_err(dns::Partial{}));
  }
  // A record of 2 inside longer bytes: the third field is not taken from what follows.
  dns::name::offset_map m;
  // Calling decode_exn without the wrapper exposes the exception itself instead of Partial.
  EXPECT_THROW((void)tlsa::decode_exn(m, "03 01 01 aa"_hex, 0, 2), base::bytes::out_of_range);
}

TEST(Tlsa, EncodeWritesTheLowByteOfUnknown) {
  // Encoding does not reject a number above 255 but keeps its low eight bits: 0x1ff becomes ff,
  // 0x102 becomes 02 and 0x303 becomes 03.
  EXPECT_EQ(to_hex(encode({tlsa::Unknown{0x1ff}, tlsa::Unknown{0x102}, tlsa::Unknown{0x303}, ""})), "ff 02 03");
  // Exactly enough for the three fixed bytes, so the single data byte is what overflows.
  std::string buf(3, '\0');
  dns::name::name_offset_map m;
  EXPECT_THROW(tlsa::encode({tlsa::CA_constraint{}, tlsa::Private{}, tlsa::No_hash{}, "a"}, m, buf, 0),
               base::bytes::out_of_range);
}

TEST(Tlsa, CompareChainsTheFields) {
  // Ascending order, built so that an earlier field must win against later ones. The first row has
  // the lowest usage but the highest selector, matching type and data, and the last has the
  // highest usable usage with the lowest of the rest. 01 before 80 shows data bytes compared
  // unsigned.
  const tlsa::t order[] = {
      {tlsa::CA_constraint{}, tlsa::Private{}, tlsa::SHA512{}, "\xff"},
      {tlsa::Service_certificate_constraint{}, tlsa::Full_certificate{}, tlsa::SHA512{}, "\xff"},
      {tlsa::Service_certificate_constraint{}, tlsa::Subject_public_key_info{}, tlsa::No_hash{}, "\xff"},
      {tlsa::Service_certificate_constraint{}, tlsa::Subject_public_key_info{}, tlsa::SHA256{}, ""},
      {tlsa::Service_certificate_constraint{}, tlsa::Subject_public_key_info{}, tlsa::SHA256{}, "\x01"},
      {tlsa::Service_certificate_constraint{}, tlsa::Subject_public_key_info{}, tlsa::SHA256{}, "\x80"},
      {tlsa::Unknown{4}, tlsa::Full_certificate{}, tlsa::No_hash{}, ""},
  };
  const int n = static_cast<int>(std::size(order));
  // Compares each pair in both directions and each row with itself, so the sign, its reverse and
  // equality are all checked.
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) EXPECT_EQ(tlsa::compare(order[i], order[j]), (i > j) - (i < j)) << i << " " << j;
}

TEST(Tlsa, Printer) {
  // In the text column 01 has no printable form and shows as a dot, while 23 and 45 show as # and
  // E.
  tlsa::t v{tlsa::Domain_issued_certificate{}, tlsa::Subject_public_key_info{}, tlsa::SHA256{}, "01 23 45"_hex};
  EXPECT_EQ(fmt::format("{}", v),
            "TLSA domain issued certificate subject public key info SHA256 "
            "0000  01 23 45                                         |.#E|");
}

}  // namespace
