/*
 * Exercises the resource-record map in four stages: keys against type numbers and names, single
 * records against wire bytes, sets and maps as values, and zone-file text. Wire tests decode the
 * owner name first and then hand the same offset map to the record decoder, because names in the
 * record data may point back at the owner. Encoding mirrors this with a name map that collects the
 * names already written. Record decoding starts at the TTL, so callers read type and class
 * themselves and pass the key in. One table of records written by another implementation ties
 * decoder, encoder and text printer together.
 */
#include "dns/rr_map.hpp"

#include <gtest/gtest.h>

#include "base/bytes.hpp"
#include "dns/core.hpp"
#include "support/hex.hpp"

namespace {

namespace rm = dns::rr_map;
namespace dn = base::domain_name;
using test_support::to_hex;

dn::t name(std::string_view s) { return dn::of_string(s).value(); }
base::ip::v4 ip4(std::string_view s) { return base::ip::v4::of_string(s).value(); }

// Takes numbers that of_int accepts; 41 or 255, for example, yield an error there and no key.
rm::k key(int n) { return rm::of_int(n).value(); }

// The second argument of of_int is the message offset that an error reports, hence the 17 in the
// expected Malformed.
TEST(RrMapKeys, OfIntAndOfString) {
  struct tc {
    int n;
    // One column serves both outcomes: the loop compares it with the printed key on success and
    // with the error text on failure.
    std::string want;  // ppk text or error text
  } nums[] = {
      {0, "TYPE0"}, {10, "NULL"}, {29, "LOC"}, {257, "CAA"}, {256, "TYPE256"}, {1, "A"}, {65535, "TYPE65535"},
      {41, "reserved and supported RTYPE not Unknown"}, {250, "reserved and supported RTYPE not Unknown"},
      {251, "reserved and supported RTYPE not Unknown"}, {252, "reserved and supported RTYPE not Unknown"},
      {255, "reserved and supported RTYPE not Unknown"}, {65536, "RTYPE exceeds 16 bit"}, {-1, "RTYPE exceeds 16 bit"},
  };
  for (const auto& c : nums) {
    auto r = rm::of_int(c.n, 17);
    if (r) {
      EXPECT_EQ(base::pretty::to_string(rm::ppk, *r), c.want) << c.n;
      // Checks that the number survives for known and unknown types alike, so 256 stays 256 and
      // 257 comes back from the CAA key.
      EXPECT_EQ(rm::to_int(*r), c.n);
    } else {
      EXPECT_EQ(r.error(), dns::decode_err(dns::Malformed{17, c.want})) << c.n;
    }
  }
  for (int refused : {10, 29, 1, 257, 41}) EXPECT_FALSE(rm::I::of_int(refused)) << refused;
  EXPECT_EQ(rm::I::of_int(99).value().to_int(), 99);

  // Names match in exact case, so "txt" fails. The number after TYPE may carry a 0x or 0b prefix
  // and underscores: "TYPE1_0" is 10 and prints as NULL. A number with its own key gives that key,
  // as "TYPE16" gives TXT.
  struct sc {
    std::string_view text;
    std::string want;
  } strs[] = {
      {"TXT", "TXT"}, {"NSEC3", "NSEC3"}, {"TYPE1", "A"}, {"TYPE16", "TXT"}, {"TYPE99", "TYPE99"},
      {"TYPE0x1f", "TYPE31"}, {"TYPE0b11", "TYPE3"}, {"TYPE1_0", "NULL"},
      {"txt", "Bad RR type: couldn't decode txt"}, {"TYPE", "Bad RR type: couldn't decode TYPE"},
      {"TYPEx", "Bad RR type TYPEx: couldn't decode number"},
      {"TYPE41", "reserved and supported RTYPE not Unknown"}, {"TYPE70000", "RTYPE exceeds 16 bit"},
      {"TYPE99999999999999999999", "Bad RR type TYPE99999999999999999999: couldn't decode number"},
  };
  for (const auto& c : strs) {
    auto r = rm::of_string(c.text);
    // Compares the error's text alone; the offset is not checked for strings.
    EXPECT_EQ(r ? base::pretty::to_string(rm::ppk, *r) : r.error().text, c.want) << c.text;
  }
}

// Key order is a fixed ranking and not numeric: SOA (6) comes first, then NS (2), MX (15), CNAME
// (5) and A (1). Types without a key come last, among themselves by number, so 0 stands after NULL
// and before 65535. Binding order in a map follows this ranking.
TEST(RrMapKeys, OrderAndWireTypes) {
  std::vector<rm::k> ordered;
  for (auto n : {6, 2, 15, 5, 1, 28, 12, 33, 64, 65, 48, 257, 52, 44, 16, 43, 46, 47, 50, 29, 10, 0, 65535})
    ordered.push_back(key(n));
  // Writing the bound as i + 1 < size avoids size() - 1, which would wrap around for an empty
  // vector.
  for (std::size_t i = 0; i + 1 < ordered.size(); ++i) EXPECT_EQ(rm::comparek(ordered[i], ordered[i + 1]), -1) << i;
  EXPECT_EQ(rm::comparek(rm::A, rm::Aaaa), -1);
  EXPECT_EQ(rm::comparek(rm::Aaaa, rm::A), 1);

  // An rr covers more than a k: EDNS and AXFR have numbers and names here, although of_int refuses
  // 41 and 252 as map keys.
  EXPECT_EQ(base::pretty::to_string(rm::pp_rr, rm::rr{rm::Edns{}}), "EDNS");
  EXPECT_EQ(base::pretty::to_string(rm::pp_rr, rm::rr{rm::K{key(99)}}), "TYPE99");
  EXPECT_EQ(rm::rr_to_int(rm::rr{rm::Edns{}}), 41);
  EXPECT_EQ(rm::rr_to_int(rm::rr{rm::Axfr{}}), 252);
  EXPECT_EQ(rm::rr_to_int(rm::rr{rm::K{rm::Caa}}), 257);
}

// A record frame after the owner name, type and class: TTL, RDLENGTH, data.
std::string frame(std::uint32_t ttl, int rdlength, std::string data) {
  // The length is written as given and not derived from the data, so a test can announce more or
  // fewer bytes than follow. The six bytes are the TTL at 0 and RDLENGTH at 4.
  std::string f(6, '\0');
  base::bytes::set_u32(f, 0, ttl);
  base::bytes::set_u16(f, 4, static_cast<std::uint16_t>(rdlength));
  return f + data;
}

// With decoding at offset 2, the TTL sits at 2, RDLENGTH at 6 and the data at 8, and errors name
// these places. An A record of 5 bytes uses 8 to 11 and leaves byte 12 over. Missing data is
// reported before an excessive length: 64642 announced with 100 bytes present is Partial. An A of
// 3 bytes is Partial too, although a fourth byte follows, since reading stops at the record's own
// end.
TEST(RrMapDecode, FrameRules) {
  struct tc {
    std::string what;
    std::string bytes;  // decoded at offset 2
    rm::k key;
    std::optional<dns::decode_err> err;
  } cases[] = {
      {"five bytes left", "ff ff 00 00 0e 10 00"_hex, rm::A, dns::Partial{}},
      {"TTL high bit", "ff ff"_hex + frame(2147483648u, 4, "0a000001"_hex), rm::A,
       dns::Malformed{2, "bad TTL (high bit set) 2147483648"}},
      {"largest TTL", "ff ff"_hex + frame(2147483647u, 4, "0a000001"_hex), rm::A, std::nullopt},
      {"RDLENGTH 64642", "ff ff"_hex + frame(1, 64642, std::string(64642, 'x')), key(99),
       dns::Malformed{6, "length 64642 exceeds maximum rdata size"}},
      {"RDLENGTH 64641", "ff ff"_hex + frame(1, 64641, std::string(64641, 'x')), key(99), std::nullopt},
      {"RDLENGTH 64642 short", "ff ff"_hex + frame(1, 64642, std::string(100, 'x')), key(99), dns::Partial{}},
      {"A of 5 bytes", "ff ff"_hex + frame(1, 5, "0a00000101"_hex), rm::A, dns::Leftover{12, "rdata"}},
      {"A of 3 bytes, more follow", "ff ff"_hex + frame(1, 3, "0a000001"_hex), rm::A, dns::Partial{}},
      {"decoder error passes", "ff ff"_hex + frame(1, 2, "40 00"_hex), rm::Ns, dns::Malformed{8, "label tag 0x40"}},
  };
  for (const auto& c : cases) {
    // A fresh map for each case keeps names from one message from being seen as pointer targets in
    // the next.
    dns::name::offset_map m;
    auto r = rm::decode(m, c.bytes, 2, c.key);
    if (c.err) {
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error(), *c.err) << c.what;
    } else {
      ASSERT_TRUE(r) << c.what;
      // The returned offset is absolute in the message, not relative to the start of the record.
      EXPECT_EQ(r->second, static_cast<int>(c.bytes.size())) << c.what;
    }
  }
}

TEST(RrMapDecode, FailedRecordLeavesTheOffsetMap) {
  // An MX whose exchange decodes but fails the host check: its name must not
  // stay behind as a pointer target.
  std::string msg = frame(1, 14, "00 05 04 5f 73 69 70 04 7a 6f 6e 65 00 ff"_hex);
  // The 14 data bytes are a preference of 2, the name _sip.zone of 11 and one spare byte. The name
  // starts at offset 8, after the 6-byte frame and the preference.
  dns::name::offset_map m;
  EXPECT_FALSE(rm::decode(m, msg, 0, rm::Mx));
  // Decoding adds names to the caller's map as it goes, so a failure has to undo what the record
  // added.
  EXPECT_TRUE(m.empty());
}

// Two values that differ from a plain copy of the wire: empty data of an unknown type becomes a
// set of one empty string, and an SOA's TTL is replaced by its minimum field.
TEST(RrMapDecode, UnknownAndSoaValues) {
  dns::name::offset_map m;
  auto u = rm::decode(m, frame(60, 0, ""), 0, key(99));
  ASSERT_TRUE(u);
  const auto& ub = std::get<rm::binding<rm::kind::Unknown>>(u->first);
  EXPECT_EQ(ub.num.to_int(), 99);
  // The set must hold the empty string and not be empty itself, because an empty set encodes to no
  // record and the round trip would lose it.
  EXPECT_EQ(ub.value.rrs, rm::Txt_set{""});
  std::string buf(64, '\0');
  dns::name::name_offset_map nm;
  auto [end, count] = rm::encode(name("x"), u->first, nm, buf, 0);
  EXPECT_EQ(count, 1);
  // Owner x is 01 78 00, then type 99 (63), class 1, TTL 60 (3c) and a data length of 0.
  EXPECT_EQ(to_hex(buf.substr(0, static_cast<std::size_t>(end))), "01 78 00 00 63 00 01 00 00 00 3c 00 00");

  // An SOA read with TTL 86400 is written back with its minimum, 300.
  auto soa = dns::soa::create(name("ns1.zone.test"), {.minimum = 300}).value();
  dns::name::name_offset_map nm2;
  auto [e2, c2] = rm::encode(name("zone.test"), rm::make_b(rm::Soa, soa), nm2, buf, 0);
  EXPECT_EQ(c2, 1);
  std::string wire = buf.substr(0, static_cast<std::size_t>(e2));
  // The TTL is at 15: the owner zone.test takes 5 + 5 + 1 = 11 bytes, type and class 4 more.
  // Overwriting it makes the wire TTL disagree with the minimum, so the checks below show which
  // one wins.
  base::bytes::set_u32(wire, 15, 86400);
  dns::name::offset_map m2;
  // Decoding the owner registers its labels in m2, which the SOA's compressed names need to
  // resolve.
  ASSERT_TRUE(dns::name::decode(m2, wire, 0));
  auto back = rm::decode(m2, wire, 15, rm::Soa);
  ASSERT_TRUE(back);
  EXPECT_EQ(rm::ttl(back->first), 300);
  dns::name::name_offset_map nm3;
  std::string buf2(64, '\0');
  rm::encode(name("zone.test"), back->first, nm3, buf2, 0);
  EXPECT_EQ(base::bytes::get_u32(buf2, 15), 300u);
}

TEST(RrMapEncode, SetsInOrderWithTheirCount) {
  std::string buf(128, '\0');
  dns::name::name_offset_map nm;
  auto a = rm::make_b(rm::A, {300, {ip4("10.0.0.2"), ip4("10.0.0.1")}});
  auto [end, count] = rm::encode(name("h"), a, nm, buf, 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(to_hex(buf.substr(0, static_cast<std::size_t>(end))),
            "01 68 00 00 01 00 01 00 00 01 2c 00 04 0a 00 00 01 "
            "c0 00 00 01 00 01 00 00 01 2c 00 04 0a 00 00 02");
  auto none = rm::make_b(rm::A, {300, {}});
  // An empty set writes nothing, not even the owner, and returns the starting offset with a count
  // of 0.
  EXPECT_EQ(rm::encode(name("h"), none, nm, buf, 0), std::pair(0, 0));
  std::string small(20, '\0');
  dns::name::name_offset_map nm2;
  // The first record takes 3 + 10 + 4 = 17 bytes and fits in 20; the second needs 16 more. The
  // throw therefore comes after part of the set has been written.
  EXPECT_THROW(rm::encode(name("h"), a, nm2, small, 0), base::bytes::out_of_range);
}

// An SOA's TTL is its minimum; one with the high bit set cannot be a TTL
// and is written as 2147483647, which decodes, the minimum kept.
TEST(RrMapEncode, SoaTtlIsItsMinimumBelowTheHighBit) {
  struct tc {
    // Kept unsigned here for readability; the SOA stores it as a signed 32-bit value, so
    // 2147483648 and above are negative in the struct.
    std::uint32_t minimum;
    std::uint32_t ttl;  // written
  } cases[] = {{300, 300}, {2147483647u, 2147483647u}, {2147483648u, 2147483647u}, {2315342208u, 2147483647u},
               {4294967295u, 2147483647u}};
  for (const auto& c : cases) {
    auto soa = dns::soa::create(name("ns1.zone.test"), {.minimum = static_cast<std::int32_t>(c.minimum)}).value();
    std::string buf(64, '\0');
    dns::name::name_offset_map nm;
    auto [end, count] = rm::encode(name("zone.test"), rm::make_b(rm::Soa, soa), nm, buf, 0);
    EXPECT_EQ(count, 1);
    const std::string wire = buf.substr(0, static_cast<std::size_t>(end));
    EXPECT_EQ(base::bytes::get_u32(wire, 15), c.ttl) << c.minimum;
    dns::name::offset_map m;
    ASSERT_TRUE(dns::name::decode(m, wire, 0));
    // Decoding the written record shows why the cap is needed: the decoder rejects a TTL with the
    // high bit set. With a minimum of 2315342208 the TTL goes out as 2147483647.
    auto back = rm::decode(m, wire, 15, rm::Soa);
    ASSERT_TRUE(back) << c.minimum;
    // The cap touches the TTL field alone; the minimum in the record data keeps its 32 bits.
    EXPECT_EQ(static_cast<std::uint32_t>(std::get<rm::binding<rm::kind::Soa>>(back->first).value.minimum), c.minimum);
  }
}

// The map keeps one TTL for all RRSIGs of an owner; written with the map,
// each RRSIG takes the TTL of the set it covers, as that set is written, or
// its own original TTL when that is smaller.
TEST(RrMapEncode, RrsigsTakeTheTtlOfTheSetTheyCoverAtMostTheirOriginalTtl) {
  // The original TTL is passed unsigned and stored signed, so 4294967295 is held as -1. Taking the
  // smaller of two TTLs must compare them unsigned, or that value would win over the SOA's
  // 2147483647.
  auto sig = [](int covered, std::uint32_t original) {
    return dns::rrsig::t{covered, dns::dnskey::RSASHA256{}, 1, static_cast<std::int32_t>(original),
                         dns::of_int64(1704164645).value(), dns::of_int64(1701388800).value(), 1234,
                         name("zone.test"), "sig"};
  };
  auto soa = dns::soa::create(name("ns1.zone.test"), {.minimum = static_cast<std::int32_t>(2315342208u)}).value();
  rm::t m;
  m = rm::add(std::move(m), rm::A, {300, {ip4("192.0.2.1")}});
  m = rm::add(std::move(m), rm::Ns, {7200, {name("ns1.zone.test")}});
  m = rm::add(std::move(m), rm::Mx, {3600, {{10, name("mx.zone.test")}}});
  m = rm::add(std::move(m), rm::Soa, soa);
  // Type 39 goes through the generic key, which checks that covered types are looked up by number
  // even when they have no key of their own.
  m = rm::add(std::move(m), rm::Unknown(rm::I::of_int(39).value()), {86400, {"raw data"}});
  // Rows must stay in ascending order of covered type, since the reading loop below matches the
  // n-th record on the wire with the n-th row.
  struct tc {
    int covered;
    std::uint32_t original;
    std::uint32_t ttl;
  } cases[] = {
      {1, 3600, 300},                 // A: below its original TTL, the set's
      {2, 7200, 7200},                // NS: equal to it
      {6, 4294967295u, 2147483647u},  // the SOA as written, below an original TTL of the high bit
      {15, 1200, 1200},               // MX: above its original TTL, capped
      {16, 30, 30},                   // TXT: not in the map, the RRSIG set's TTL capped
      {39, 86400, 86400},             // a type without a key of its own
      {46, 300, 60},                  // RRSIG over RRSIG: no covered set, the RRSIG set's TTL
      {255, 300, 60},                 // a meta type: no covered set
  };
  dns::rr_map::Rrsig_set set;
  for (const auto& c : cases) set.insert(sig(c.covered, c.original));
  // The set's own TTL of 60 stands in where no covered set is found: TXT has an original TTL of
  // 30, so the result is 30; RRSIG has 300, so it stays 60.
  m = rm::add(std::move(m), rm::Rrsig, {60, std::move(set)});
  const rm::b& sigs = *rm::find_b(m, rm::Rrsig);
  for (bool with_map : {true, false}) {
    dns::wire::writer w;
    // The overload without the map cannot look up covered sets, so the false round expects 60
    // throughout, even where the original TTL is 30.
    const int n = with_map ? rm::encode(name("zone.test"), m, sigs, w) : rm::encode(name("zone.test"), sigs, w);
    ASSERT_EQ(n, static_cast<int>(std::size(cases)));
    // Records in set order (by type covered): owner, type, class, TTL, RDLENGTH, data.
    const std::string b = w.take();
    std::size_t i = 0;
    // Shared by the whole buffer, because later owners may be pointers to the first one.
    dns::name::offset_map om;
    for (int off = 0; off < static_cast<int>(b.size()); ++i) {
      auto owner = dns::name::decode(om, b, off);
      ASSERT_TRUE(owner);
      // From p on: type at 0, class at 2, TTL at 4, RDLENGTH at 8 and data at 10. An RRSIG's data
      // opens with the covered type, hence the read at p + 10.
      const int p = owner->second;
      // Stops before an extra record could index beyond the table.
      ASSERT_LT(i, std::size(cases));
      EXPECT_EQ(base::bytes::get_u16(b, p), 46);
      EXPECT_EQ(base::bytes::get_u16(b, p + 10), cases[i].covered);
      EXPECT_EQ(base::bytes::get_u32(b, p + 4), with_map ? cases[i].ttl : 60u) << cases[i].covered;
      // Steps by the announced length, so a wrong RDLENGTH would derail the owner or type checks
      // of the next record.
      off = p + 10 + base::bytes::get_u16(b, p + 8);
    }
    EXPECT_EQ(i, std::size(cases));
  }
  // Other sets are written as without the map.
  dns::wire::writer w1, w2;
  rm::encode(name("zone.test"), m, *rm::find_b(m, rm::Mx), w1);
  rm::encode(name("zone.test"), *rm::find_b(m, rm::Mx), w2);
  EXPECT_EQ(to_hex(w1.take()), to_hex(w2.take()));
}

// Owner host.example., TTL 3600 (300 for the SOA), encoded by dnspython with
// a fresh compression table; and the zone-file line of the record.
struct peer_vector {
  // The wire column is a whole record in hex. The owner fills bytes 0 to 13 with "example"
  // starting at 5, so c005 in the data means example. and c000 means host.example. itself. The
  // type number follows at 14.
  std::string_view type, wire, line;
} peer_vectors[] = {
    {"SOA", "04686f7374076578616d706c6500000600010000012c0027036e7331c0050a486f73746d6173746572c00578a3f17500001c2000000e10001275000000012c",
     "host.example.\t300\tSOA\tns1.example.\tHostmaster.example.\t2024010101\t7200\t3600\t1209600\t300"},
    {"NS", "04686f7374076578616d706c65000002000100000e100006036e7331c005",
     "host.example.\t3600\tNS\tns1.example."},
    {"MX", "04686f7374076578616d706c6500000f000100000e100009000a046d61696cc005",
     "host.example.\t3600\tMX\t10\tmail.example."},
    {"CNAME", "04686f7374076578616d706c65000005000100000e10000906746172676574c005",
     "host.example.\t3600\tCNAME\ttarget.example."},
    {"A", "04686f7374076578616d706c65000001000100000e100004c0000201",
     "host.example.\t3600\tA\t192.0.2.1"},
    {"AAAA", "04686f7374076578616d706c6500001c000100000e10001020010db8000000000000000000000001",
     "host.example.\t3600\tAAAA\t2001:db8::1"},
    {"PTR", "04686f7374076578616d706c6500000c000100000e100002c000",
     "host.example.\t3600\tPTR\thost.example."},
    // dnspython compresses the SRV target, which RFC 2782 forbids; this row
    // has the target written in full, as dnspython writes it without a table.
    {"SRV", "04686f7374076578616d706c65000021000100000e1000130000000513c403736970076578616d706c6500",
     "host.example.\t3600\tSRV\t0\t5\t5060\tsip.example."},
    {"SVCB", "04686f7374076578616d706c65000040000100000e10001f000103737663076578616d706c6500000100060268320268330003000220fb",
     "host.example.\t3600\tSVCB\t1\tsvc.example.\talpn=h2,h3 port=8443"},
    {"HTTPS", "04686f7374076578616d706c65000041000100000e10000b0000076578616d706c6500",
     "host.example.\t3600\tHTTPS\t0\texample.\t"},
    {"DNSKEY", "04686f7374076578616d706c65000030000100000e1000440101030d99db2cc14cabdc33d6d77da63a2f15f71112584f234e8d1dc428e39e8a4a97e1aa271a555dc90701e17e2a4c4b6f120b7c32d44f4ac02bd894cf2d4be7778a19",
     "host.example.\t3600\t\tDNSKEY\t257\t3\t13\tmdsswUyr3DPW132mOi8V9xESWE8jTo0dxCjjnopKl+GqJxpVXckHAeF+ KkxLbxILfDLUT0rAK9iUzy1L53eKGQ=="},
    {"CAA", "04686f7374076578616d706c65000101000100000e10001c0005697373756563612e6578616d706c653b206163636f756e743d31",
     "host.example.\t3600\tCAA\t0\tissue\t\"ca.example; account=1\""},
    {"TLSA", "04686f7374076578616d706c65000034000100000e1000230301010123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
     "host.example.\t3600\tTLSA\t3\t1\t1\t0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF01234567 89ABCDEF"},
    {"SSHFP", "04686f7374076578616d706c6500002c000100000e10002204020123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
     "host.example.\t3600\tSSHFP\t4\t2\t0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF01234567 89ABCDEF"},
    {"TXT", "04686f7374076578616d706c65000010000100000e10000c0b68656c6c6f20776f726c64",
     "host.example.\t3600\tTXT\t\"hello world\""},
    {"DS", "04686f7374076578616d706c6500002b000100000e10002409430d021f987cc6583e92df0890718c42a7a5ac1b3e3b1dd0e2c9ff9e5e7c8a2fb1bb2c",
     "host.example.\t3600\tDS\t2371\t13\t2\t1F987CC6583E92DF0890718C42A7A5AC1B3E3B1DD0E2C9FF9E5E7C8A 2FB1BB2C"},
    {"RRSIG", "04686f7374076578616d706c6500002e000100000e10002800010d0200000e1065937d25656922000943076578616d706c6500746573747369676e6174757265",
     "host.example.\t3600\tRRSIG\tA\t13\t2\t3600\t20240102030405\t20231201000000\t2371\texample.\tdGVzdHNpZ25hdHVyZQ=="},
    {"NSEC", "04686f7374076578616d706c6500002f000100000e100016046e657874076578616d706c65000006400100000003",
     "host.example.\t3600\tNSEC\tnext.example.\t(A MX RRSIG NSEC)"},
    {"NSEC3", "04686f7374076578616d706c65000032000100000e1000260101000c04aabbccdd14174eb2409fe28bcb4887a1836f957f0a8425e27b0006400000000002",
     "host.example.\t3600\tNSEC3\t1\t1\t12\tAABBCCDD\t174EB2409FE28BCB4887A1836F957F0A8425E27B\tA RRSIG"},
    {"LOC", "04686f7374076578616d706c6500001d000100000e10001000331613891704e870be15f000988d20",
     "host.example.\t3600\tLOC\t42 21 43.528 N 71 6 18 W -24m 30m 10000m 10m"},
    {"NULL", "04686f7374076578616d706c6500000a000100000e100004deadbeef",
     "host.example.\t3600\tNULL\tdead beef"},
    {"TYPE99", "04686f7374076578616d706c65000063000100000e1000020102",
     "host.example.\t3600\tTYPE99\t\\# 2 0102"},
};

// Each row goes wire to value, value back to identical wire, and value to text. Identical bytes
// also pin down which names are compressed: NS uses c005, while SRV and SVCB carry their target in
// full.
TEST(RrMapPeer, EveryTypeRoundTripsAndMatchesTheZoneText) {
  for (const auto& v : peer_vectors) {
    std::string wire = test_support::hex(v.wire);
    dns::name::offset_map m;
    // Must come before the record is decoded, with the same map, or a pointer such as the c000 in
    // the PTR row would have no known target.
    auto owner = dns::name::decode(m, wire, 0);
    ASSERT_TRUE(owner) << v.type;
    int p = owner->second;
    auto k = rm::of_int(base::bytes::get_u16(wire, p));
    ASSERT_TRUE(k) << v.type;
    EXPECT_EQ(base::pretty::to_string(rm::ppk, *k), v.type);
    // The 4 skips type and class; record decoding begins at the TTL.
    auto r = rm::decode(m, wire, p + 4, *k);
    ASSERT_TRUE(r) << v.type << ": " << base::pretty::to_string(dns::pp_err, r.error());
    EXPECT_EQ(r->second, static_cast<int>(wire.size())) << v.type;

    std::string buf(512, '\0');
    // Starts empty, so the owner is written in full as in the vectors; a map kept from an earlier
    // row would turn it into a pointer.
    dns::name::name_offset_map nm;
    auto [end, count] = rm::encode(owner->first, r->first, nm, buf, 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(to_hex(buf.substr(0, static_cast<std::size_t>(end))), to_hex(wire)) << v.type;
    EXPECT_EQ(rm::text(owner->first, r->first), v.line) << v.type;
  }
}

// Both comparisons look at the type and the data. TTLs of 60 and 300 do not make A sets differ,
// and names match regardless of letter case.
TEST(RrMapValues, EqualityIgnoresTtlAndCase) {
  auto a1 = rm::make_b(rm::A, {60, {ip4("192.0.2.1")}});
  auto a2 = rm::make_b(rm::A, {300, {ip4("192.0.2.1")}});
  auto a3 = rm::make_b(rm::A, {60, {ip4("192.0.2.2")}});
  EXPECT_TRUE(rm::equal_rr(a1, a2));
  EXPECT_FALSE(rm::equal_rr(a1, a3));
  EXPECT_TRUE(rm::equal_rr(rm::make_b(rm::Cname, {1, name("A.Zone")}), rm::make_b(rm::Cname, {2, name("a.zone")})));
  EXPECT_FALSE(rm::equalb(a1, rm::make_b(rm::Aaaa, {60, {}})));
}

TEST(RrMapOps, TypedMapOperations) {
  auto m = rm::add(rm::empty(), rm::Mx, {60, {dns::mx::t{10, name("mx.zone")}}});
  m = rm::add(std::move(m), rm::A, {60, {ip4("192.0.2.1")}});
  m = rm::add(std::move(m), rm::Soa, dns::soa::create(name("ns.zone")).value());
  ASSERT_EQ(rm::cardinal(m), 3u);
  // Bindings come in key order, so the SOA leads although it was added last, and A closes the
  // list.
  EXPECT_EQ(rm::key_of(m.bindings()[0]), rm::k(rm::Soa));
  EXPECT_EQ(rm::key_of(m.bindings()[2]), rm::k(rm::A));
  ASSERT_NE(rm::find(m, rm::A), nullptr);
  EXPECT_EQ(rm::find(m, rm::A)->ttl, 60);
  // A missing key gives a null pointer from find but an exception from get, so get suits keys
  // known to be present.
  EXPECT_EQ(rm::find(m, rm::Aaaa), nullptr);
  EXPECT_THROW(rm::get(m, rm::Txt), std::out_of_range);
  // A is bound already, so the call yields nothing and does not replace the stored set, even
  // though the new one is empty.
  EXPECT_FALSE(rm::add_unless_bound(m, rm::make_b(rm::A, {1, {}})));
  // The callback receives an optional and returns one; the empty optional built here removes the
  // binding.
  auto m2 = rm::update(m, rm::A, [](auto v) { return decltype(v){}; });
  EXPECT_FALSE(rm::mem(m2, rm::A));
  EXPECT_TRUE(rm::mem(m, rm::A));  // the original is unchanged
  // For an absent key the callback gets an empty optional, and returning a value inserts it.
  auto m3 = rm::update(m, rm::Txt, [](auto v) {
    EXPECT_FALSE(v);
    return std::optional<rm::value_t<rm::kind::Txt>>({5, {"t"}});
  });
  EXPECT_EQ(rm::get(m3, rm::Txt).ttl, 5);
  auto only_sets = rm::filter(m3, [](const rm::b& x) { return rm::key_of(x) != rm::k(rm::Soa); });
  EXPECT_EQ(rm::cardinal(only_sets), 3u);
  // Adds up the type numbers of SOA, MX, A and TXT, so a binding visited twice or skipped changes
  // the sum.
  EXPECT_EQ(rm::fold(m3, 0, [](const rm::b& x, int acc) { return acc + rm::to_int(rm::key_of(x)); }), 6 + 15 + 1 + 16);
  // The callback sees a null pointer for the side that lacks the key; dereferencing y when x is
  // null relies on one of them being set. SOA, MX and A are in both maps and get dropped, which
  // leaves TXT.
  auto merged = rm::merge(m, m3, [](const rm::k&, const rm::b* x, const rm::b* y) -> std::optional<rm::b> {
    if (x && y) return std::nullopt;
    return x ? *x : *y;
  });
  ASSERT_EQ(rm::cardinal(merged), 1u);
  EXPECT_EQ(rm::key_of(*rm::min_binding(merged)), rm::k(rm::Txt));
}

TEST(RrMapOps, UnionRemoveDiffSplit) {
  auto x = ip4("192.0.2.1"), y = ip4("192.0.2.2"), z = ip4("192.0.2.3");
  // Expected values below are built with TTL 0 because equalb ignores TTLs; these are checked
  // separately with ttl().
  auto A = [](std::int32_t ttl, rm::Ipv4_set s) { return rm::make_b(rm::A, {ttl, std::move(s)}); };
  // Merging two sets joins their members and takes the TTL of the second argument, 300 here and
  // not the smaller 60.
  auto u = rm::union_rr(A(60, {x}), A(300, {y}));
  EXPECT_TRUE(rm::equalb(u, A(0, {x, y})));
  EXPECT_EQ(rm::ttl(u), 300);
  EXPECT_EQ(rm::ttl(*rm::combine_opt(A(60, {x}), A(300, {y}))), 300);
  EXPECT_EQ(rm::ttl(*rm::combine_opt(A(60, {x}), std::nullopt)), 60);
  auto c1 = rm::make_b(rm::Cname, {1, name("one")});
  auto c2 = rm::make_b(rm::Cname, {2, name("two")});
  // A CNAME holds a single value, so a union cannot join the two and the second replaces the
  // first.
  EXPECT_TRUE(rm::equalb(rm::union_rr(c1, c2), c2));
  auto n1 = rm::make_b(rm::Null, {1, {dns::null::t{"a"}}});
  auto n2 = rm::make_b(rm::Null, {1, {dns::null::t{"b"}}});
  EXPECT_EQ(std::get<rm::binding<rm::kind::Null>>(rm::union_rr(n1, n2)).value.rrs.size(), 2u);

  // Set difference that keeps the left side's TTL: {x, y} without {y, z} leaves x at 60. The z
  // missing on the left does no harm.
  auto rem = rm::remove_rr(A(60, {x, y}), A(1, {y, z}));
  ASSERT_TRUE(rem);
  EXPECT_TRUE(rm::equalb(*rem, A(0, {x})));
  EXPECT_EQ(rm::ttl(*rem), 60);
  // When nothing remains the result is an empty optional, not a binding with an empty set. For two
  // CNAMEs it is empty even though the names differ.
  EXPECT_FALSE(rm::remove_rr(A(60, {x, y}), A(1, {x, y})));
  EXPECT_FALSE(rm::remove_rr(c1, c2));

  auto soa1 = dns::soa::create(name("ns.zone")).value();
  auto soa2 = dns::soa::create(name("ns.zone"), {.serial = 2}).value();
  auto old_m = rm::of_bindings({rm::make_b(rm::Soa, soa1), A(60, {x, y}), c1,
                                rm::make_b(rm::Txt, {5, {"gone"}})});
  auto new_m = rm::of_bindings({rm::make_b(rm::Soa, soa2), A(70, {y, z}), c2});
  // A is compared member by member: x was removed, keeping the old TTL 60, and z added with the
  // new TTL 70, while y appears on neither side. TXT is missing from the new map and counts as
  // removed whole. The SOA and the CNAME, bound in both maps, show up in neither result although
  // their values changed.
  auto [removed, added] = rm::diff(old_m, new_m);
  ASSERT_TRUE(removed && added);
  EXPECT_TRUE(rm::equal(*removed, rm::of_bindings({A(0, {x}), rm::make_b(rm::Txt, {0, {"gone"}})}), rm::equal_rr));
  EXPECT_EQ(rm::find(*removed, rm::A)->ttl, 60);
  EXPECT_TRUE(rm::equal(*added, rm::of_bindings({A(0, {z})}), rm::equal_rr));
  EXPECT_EQ(rm::find(*added, rm::A)->ttl, 70);
  auto [r2, a2] = rm::diff(rm::singleton(rm::Soa, soa1), rm::singleton(rm::Soa, soa2));
  // Without differences to report, each side is an empty optional instead of an empty map.
  EXPECT_FALSE(r2);
  EXPECT_FALSE(a2);

  // Takes off the smallest member, x, whatever the order given, and the rest keeps TTL 9. A set of
  // one, or an SOA, has no rest, so a loop that splits repeatedly comes to an end.
  auto [first, rest] = rm::split(A(9, {z, x, y}));
  EXPECT_TRUE(rm::equalb(first, A(0, {x})));
  ASSERT_TRUE(rest);
  EXPECT_TRUE(rm::equalb(*rest, A(0, {y, z})));
  EXPECT_EQ(rm::ttl(*rest), 9);
  EXPECT_FALSE(rm::split(A(9, {x})).second);
  EXPECT_FALSE(rm::split(rm::make_b(rm::Soa, soa1)).second);

  EXPECT_EQ(rm::ttl(rm::make_b(rm::Soa, soa1)), 3600);
  // An SOA has no TTL apart from its minimum, so setting one leaves it at 3600; a CNAME does take
  // the new value.
  EXPECT_EQ(rm::ttl(rm::with_ttl(rm::make_b(rm::Soa, soa1), 5)), 3600);
  EXPECT_EQ(rm::ttl(rm::with_ttl(c1, 5)), 5);
}

TEST(RrMapOps, NamesAndMinimumTtl) {
  auto mx = rm::make_b(rm::Mx, {1, {dns::mx::t{10, name("a.zone")}, dns::mx::t{20, name("A.zone")},
                                    dns::mx::t{30, name("b.zone")}}});
  // a.zone and A.zone are one name in the set, so three MX records give two names.
  EXPECT_EQ(rm::names(mx), (rm::Ns_set{name("a.zone"), name("b.zone")}));
  // A target that is not a valid host name, here because of the underscore, is left out without an
  // error.
  EXPECT_TRUE(rm::names(rm::make_b(rm::Cname, {1, name("_x.zone")})).empty());
  EXPECT_EQ(rm::names(rm::make_b(rm::Cname, {1, name("x.zone")})).size(), 1u);
  // The SOA names a server, yet contributes nothing to the result.
  EXPECT_TRUE(rm::names(rm::make_b(rm::Soa, dns::soa::create(name("ns.zone")).value())).empty());

  auto m = rm::of_bindings({mx, rm::make_b(rm::A, {30, {}}), rm::make_b(rm::Soa, dns::soa::create(name("ns.zone")).value())});
  // The SOA takes part with its minimum of 3600, so the smallest of 1, 30 and 3600 is 1. An empty
  // map has no minimum and gives nullopt.
  EXPECT_EQ(rm::minimum_ttl(m), 1);
  EXPECT_EQ(rm::minimum_ttl(rm::empty()), std::nullopt);
}

TEST(RrMapText, OriginsTtlColumnAndOrder) {
  auto a = rm::make_b(rm::A, {300, {ip4("192.0.2.1"), ip4("192.0.2.2")}});
  auto origin = std::optional(name("y.z"));
  // The owner is shortened relative to the origin regardless of case, and the TTL column drops out
  // when it equals the default passed last. Members print in descending order, the reverse of the
  // encoder's.
  EXPECT_EQ(rm::text(name("x.Y.Z"), a, origin, 300), "x\tA\t192.0.2.2\nx\tA\t192.0.2.1");
  EXPECT_EQ(rm::text(name("Y.z"), a, origin, 3600), "@\t300\tA\t192.0.2.2\n@\t300\tA\t192.0.2.1");
  // An owner outside the origin is written in full with a trailing dot, while the target inside it
  // is shortened. With no default given, the TTL is printed.
  EXPECT_EQ(rm::text(name("y.w"), rm::make_b(rm::Cname, {1, name("x.y.z")}), origin), "y.w.\t1\tCNAME\tx");
  // Without an owner to print, pp_b uses the root name.
  EXPECT_EQ(base::pretty::to_string(rm::pp_b, rm::make_b(rm::Ns, {7, {name("ns")}})), ".\t7\tNS\tns.");
  EXPECT_EQ(rm::text(name("k"), rm::make_b(rm::Dnskey, {9, {}}), std::nullopt, 9), "");

  dns::dnskey::t key{{}, dns::dnskey::ED25519{}, "k"};
  // DNSKEY lines have an extra empty column before the type, which stays when the TTL is left out:
  // hence the two tabs.
  EXPECT_EQ(rm::text(name("k"), rm::make_b(rm::Dnskey, {9, {key}}), std::nullopt, 9), "k.\t\tDNSKEY\t0\t3\t15\taw==");

  dns::nsec::t nsec{name("n"), {1, 2, 6, 46, 47, 41}};
  // Types print in numeric order, whatever the order given. 41 has no key, so it appears as
  // TYPE41.
  EXPECT_EQ(rm::text(name("o"), rm::make_b(rm::Nsec, {1, nsec})), "o.\t1\tNSEC\tn.\t(A NS SOA TYPE41 RRSIG NSEC)");
  dns::nsec3::t n3{std::nullopt, 0, "", "\x01\xab", {}};
  // An empty salt is shown as a dash, and an empty type list still leaves its tab at the end of
  // the line.
  EXPECT_EQ(rm::text(name("o"), rm::make_b(rm::Nsec3, {1, n3})), "o.\t1\tNSEC3\t1\t0\t0\t-\t01AB\t");

  // Hex is broken by a space after 56 digits. 28 bytes fill exactly one group, with no trailing
  // space; the four bytes appended below start a second one.
  dns::ds::t ds28{1, dns::dnskey::RSASHA256{}, dns::ds::SHA256{}, std::string(28, '\xab')};
  std::string ab28;
  for (int i = 0; i < 28; ++i) ab28 += "AB";
  EXPECT_EQ(rm::text(name("d"), rm::make_b(rm::Ds, {1, {ds28}})), "d.\t1\tDS\t1\t8\t2\t" + ab28);
  ds28.digest += std::string(4, '\x01');
  EXPECT_EQ(rm::text(name("d"), rm::make_b(rm::Ds, {1, {ds28}})), "d.\t1\tDS\t1\t8\t2\t" + ab28 + " 01010101");
  dns::svcb::t svc{1, name("s"),
                   {dns::svcb::Mandatory{{0, 1, 3}}, dns::svcb::Port{8443},
                    dns::svcb::Ipv4_hint{{ip4("192.0.2.1"), ip4("192.0.2.2")}},
                    dns::svcb::Ipv6_hint{{base::ip::v6::of_string("2001:db8::1").value()}},
                    dns::svcb::Key{7, "raw"}}};
  // Key 0, mandatory itself, is dropped from the printed list, so {0, 1, 3} reads alpn,port.
  EXPECT_EQ(rm::text(name("o"), rm::make_b(rm::Svcb, {1, {svc}})),
            "o.\t1\tSVCB\t1\ts.\tmandatory=alpn,port port=8443 ipv4hint=192.0.2.1,192.0.2.2 "
            "ipv6hint=2001:db8::1 key7=raw");
  auto u = rm::make_b(rm::Unknown(rm::I::of_int(99).value()), {1, {"\x01\x02"}});
  // Types without a text form of their own use the generic notation: a backslash and hash, the
  // byte count, then the data in hex.
  EXPECT_EQ(rm::text(name("u"), u), "u.\t1\tTYPE99\t\\# 2 0102");
}

}  // namespace
