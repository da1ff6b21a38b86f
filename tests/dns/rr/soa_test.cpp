/*
 * Checks SOA record data: two names followed by five 32-bit numbers. The numbers are held as
 * signed values but written and printed as unsigned, which is why serials with the top bit set
 * recur here. Two relations on the serial are kept apart: compare gives a plain signed sort order,
 * while newer tells which zone version follows which across a wrap. The later tests cover create,
 * which derives a hostmaster name when none is given, and the canonical form.
 */
#include "dns/rr/soa.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/hex.hpp"
#include "support/rdata.hpp"

namespace {

namespace dn = base::domain_name;
using test_support::decode_rdata;
using test_support::encode_rdata;
using test_support::to_hex;

dns::name::t name(std::string_view s) { return dn::of_string(s).value(); }

// The serial comes in as 64 bits so that callers can write unsigned values such as 4294967295,
// which the cast stores as -1.
dns::soa::t soa(std::int64_t serial, std::string_view ns = "ns1.zone.test") {
  return {name(ns), name("hostmaster.zone.test"), static_cast<std::int32_t>(serial), 86400, 7200, 3600000, 3600};
}

// Without compression the hostmaster's suffix is written out again instead of pointing into the
// nameserver.
std::string encode(const dns::soa::t& v, bool compress = true) {
  return encode_rdata([&](auto& m, auto& buf, int off) { return dns::soa::encode(v, m, buf, off, compress); });
}

// dnspython: SOA "ns1.zone.test. hostmaster.zone.test. 2024010101 86400 7200 3600000 3600",
// with and without a compression table (written at offset 0).
const std::string names_compressed =
    "03 6e 73 31 04 7a 6f 6e 65 04 74 65 73 74 00 0a 68 6f 73 74 6d 61 73 74 65 72 c0 04"_hex;
// In the compressed form, c0 04 points to "zone" at offset 4, just after the four bytes of "ns1".
// That holds only when the record starts at offset 0 of the message.
const std::string names_full =
    "03 6e 73 31 04 7a 6f 6e 65 04 74 65 73 74 00"
    "0a 68 6f 73 74 6d 61 73 74 65 72 04 7a 6f 6e 65 04 74 65 73 74 00"_hex;
// Serial, refresh, retry, expire and minimum in this order, four bytes each with the high byte
// first; 00 01 51 80 is 86400.
const std::string numbers = "78 a3 f1 75 00 01 51 80 00 00 1c 20 00 36 ee 80 00 00 0e 10"_hex;

TEST(Soa, PeerVectors) {
  const auto v = soa(2024010101);
  EXPECT_EQ(to_hex(encode(v)), to_hex(names_compressed + numbers));
  EXPECT_EQ(to_hex(encode(v, false)), to_hex(names_full + numbers));
  // Both spellings must decode to the same record, since a decoder cannot choose which one it
  // receives.
  for (const auto& wire : {names_compressed + numbers, names_full + numbers}) {
    auto d = decode_rdata(dns::soa::decode_exn, wire);
    ASSERT_TRUE(d.has_value()) << to_hex(wire);
    EXPECT_EQ(dn::to_string(d->first.hostmaster), "hostmaster.zone.test");
    EXPECT_EQ(base::pretty::to_string(d->first),
              "SOA ns1.zone.test hostmaster.zone.test 2024010101 86400 7200 3600000 3600");
  }
}

TEST(Soa, NumbersWithTheTopBitSetStayUnsignedOnTheWireAndInPrint) {
  // dnspython: SOA "... 4294967295 2147483648 1 0 3600".
  const std::string wire =
      names_compressed + "ff ff ff ff 80 00 00 00 00 00 00 01 00 00 00 00 00 00 0e 10"_hex;
  auto d = decode_rdata(dns::soa::decode_exn, wire);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(base::pretty::to_string(d->first),
            "SOA ns1.zone.test hostmaster.zone.test 4294967295 2147483648 1 0 3600");
  // Encoding the decoded record shows that ff ff ff ff survives being held as a negative number.
  EXPECT_EQ(to_hex(encode(d->first)), to_hex(wire));
}

TEST(Soa, TruncatedAnywhereIsPartial) {
  // Among the cuts: both names followed by only 19 bytes of numbers.
  for (const auto& wire : {names_compressed + numbers, names_full + numbers}) {
    // Unlike a record that ends in a list, this one has a fixed tail of 20 bytes, so no cut leaves
    // a shorter valid record.
    for (std::size_t cut = 0; cut < wire.size(); ++cut) {
      auto d = decode_rdata(dns::soa::decode_exn, wire.substr(0, cut));
      ASSERT_FALSE(d.has_value()) << cut;
      EXPECT_EQ(d.error(), dns::decode_err(dns::Partial{})) << cut;
    }
  }
}

TEST(Soa, NamesAreNotHostChecked) {
  // _tcp.zone.test as nameserver and hostmaster "a" + pointer to it; record data at offset 10.
  std::string msg = std::string(10, '\0') + "04 5f 74 63 70 04 7a 6f 6e 65 04 74 65 73 74 00 01 61 c0 0a"_hex + numbers;
  // Names with an underscore are accepted in both fields. The pointer c0 0a means offset 10 of the
  // message, where the record starts, not offset 10 within the record.
  auto d = decode_rdata(dns::soa::decode_exn, msg, 10);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(dn::to_string(d->first.nameserver), "_tcp.zone.test");
  EXPECT_EQ(dn::to_string(d->first.hostmaster), "a._tcp.zone.test");
}

TEST(Soa, NameErrorsPassThrough) {
  // In the second case the root nameserver takes the byte at 10, so the hostmaster starts at 11.
  // Its pointer to 32 leads forward and is refused at the position of the pointer.
  struct tc {
    std::string_view what;
    std::string wire;
    dns::decode_err err;
  } cases[] = {
      {"label tag in nameserver", "41"_hex + names_full + numbers, dns::Malformed{10, "label tag 0x41"}},
      {"hostmaster pointer ahead", "00 c0 20"_hex + numbers, dns::Malformed{11, "bad label offset: 32"}},
  };
  for (const auto& c : cases) {
    std::string msg = std::string(10, '\0') + c.wire;
    auto d = decode_rdata(dns::soa::decode_exn, msg, 10);
    ASSERT_FALSE(d.has_value()) << c.what;
    EXPECT_EQ(d.error(), c.err) << c.what;
  }
}

TEST(Soa, CompareOrdersSerialFirstAsSigned) {
  // Starts from soa(5) and changes chosen fields, so that the remaining ones stay equal and cannot
  // affect the order.
  auto with = [](auto f) {
    auto v = soa(5);
    f(v);
    return v;
  };
  // The serial decides first, then the nameserver, then the hostmaster, with refresh ahead of
  // retry. 0x80000000 is stored as the lowest signed value and therefore sorts before 1.
  struct tc {
    std::string_view what;
    dns::soa::t a, b;
    int expected;
  } cases[] = {
      {"equal", soa(5), soa(5), 0},
      {"nameserver case ignored", soa(5, "NS1.Zone.TEST"), soa(5), 0},
      {"minimum differs", with([](auto& v) { v.minimum = 3601; }), soa(5), 1},
      {"refresh before retry", with([](auto& v) { v.refresh = 1; v.retry = 9999; }), soa(5), -1},
      {"serial before nameserver", soa(4, "zz.zone.test"), soa(5, "aa.zone.test"), -1},
      {"nameserver before hostmaster",
       with([](auto& v) { v.nameserver = name("a.zone.test"); v.hostmaster = name("z.zone.test"); }), soa(5), -1},
      {"top bit set sorts before 1", soa(0x80000000), soa(1), -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dns::soa::compare(c.a, c.b), c.expected) << c.what;
    EXPECT_EQ(dns::soa::compare(c.b, c.a), -c.expected) << c.what;
    EXPECT_EQ(c.a == c.b, c.expected == 0) << c.what;
  }
}

TEST(Soa, NewerUsesSerialArithmetic) {
  // The expected results follow the sign of the 32-bit difference new - old. From 4294967295 to 0
  // it is 1, so the wrapped serial is newer; from 1 to 2147483649 it is 2^31, which does not fit
  // as a positive number.
  struct tc {
    std::int64_t old_serial, new_serial;
    bool expected;
  } cases[] = {
      {1, 2, true},
      {2, 1, false},
      {7, 7, false},
      {4294967295, 0, true},           // wraps around
      {0, 4294967295, false},
      {1, 2147483648, true},           // 2^31 - 1 ahead
      {1, 2147483649, false},          // exactly 2^31 reads as negative
      {2147483648, 2147483649, true},  // across the signed boundary
  };
  for (const auto& c : cases)
    EXPECT_EQ(dns::soa::newer(soa(c.old_serial), soa(c.new_serial)), c.expected)
        << c.old_serial << " -> " << c.new_serial;
}

TEST(Soa, CreateDerivesTheHostmasterAndUsesTheDefaults) {
  // The first label of the nameserver is replaced: ns1.zone.test gives hostmaster.zone.test.
  auto s = dns::soa::create(name("ns1.zone.test"));
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(base::pretty::to_string(*s), "SOA ns1.zone.test hostmaster.zone.test 0 86400 7200 3600000 3600");

  // A root nameserver is acceptable once a hostmaster is given, because nothing has to be derived.
  // Options left out keep their defaults, as refresh, retry and expire do here.
  auto given = dns::soa::create(dn::t{}, {.serial = 9, .minimum = 60, .hostmaster = name("root.example")});
  ASSERT_TRUE(given.has_value());
  EXPECT_EQ(base::pretty::to_string(*given), "SOA  root.example 9 86400 7200 3600000 60");

  // A one-label nameserver leaves only the root to put "hostmaster" in front of.
  EXPECT_EQ(dn::to_string(dns::soa::create(name("localhost")).value().hostmaster), "hostmaster");
}

TEST(Soa, CreateRefusesWhatCannotBeDerived) {
  // The root has no first label to replace, so without a given hostmaster there is no result.
  EXPECT_FALSE(dns::soa::create(dn::t{}).has_value());
  // "a" over a parent of three 62-byte labels and one of n bytes: the derived
  // hostmaster takes 11 + 3 * 63 + (n + 1) + 1 bytes, exactly 255 for n = 53.
  auto nameserver = [](std::size_t n) {
    // The derived name is 9 bytes longer than the nameserver, as "a" takes 2 bytes and
    // "hostmaster" 11.
    return dn::t::of_labels({"a", std::string(62, 'x'), std::string(62, 'y'), std::string(62, 'z'), std::string(n, 'w')});
  };
  auto fits = dns::soa::create(nameserver(53));
  ASSERT_TRUE(fits.has_value());
  EXPECT_EQ(fits->hostmaster.wire_size(), 255u);
  // This nameserver is itself valid at 247 bytes; the refusal comes from the derived name, which
  // would need 256.
  EXPECT_FALSE(dns::soa::create(nameserver(54)).has_value());
  // Also when the nameserver itself is as long as a name can be.
  ASSERT_EQ(nameserver(62).wire_size(), 255u);
  EXPECT_FALSE(dns::soa::create(nameserver(62)).has_value());
}

TEST(Soa, CanonicalLowerCasesBothNames) {
  auto v = soa(3, "NS1.Zone.Test");
  v.hostmaster = name("HostMaster.ZONE.test");
  auto c = dns::soa::canonical(v);
  // Compares printed text because record equality ignores the nameserver's letter case and could
  // pass without any lowering.
  EXPECT_EQ(base::pretty::to_string(c), "SOA ns1.zone.test hostmaster.zone.test 3 86400 7200 3600000 3600");
}

}  // namespace
