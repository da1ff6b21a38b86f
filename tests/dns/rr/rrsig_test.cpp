#include "dns/rr/rrsig.hpp"

#include <gtest/gtest.h>

#include "base/bytes.hpp"
#include "base/hex.hpp"
#include "support/hex.hpp"
#include "support/rdata.hpp"

namespace {

namespace rs = dns::rrsig;
namespace dk = dns::dnskey;
namespace dn = base::domain_name;
namespace pt = base::ptime;

dn::t name(std::string_view s) { return dn::of_string(s).value(); }

pt::t at(int y, int mo, int d, int h, int mi, int s) { return pt::of_date_time(y, mo, d, h, mi, s).value(); }

std::string rfc3339(const pt::t& x) { return pt::to_rfc3339(x); }

dns::result<std::pair<rs::t, int>> decode(std::string_view msg, int off = 0) {
  return test_support::decode_rdata(rs::decode_exn, msg, off);
}

std::string encode(const rs::t& v) {
  return test_support::encode_rdata(
      [&](dns::name::name_offset_map& m, std::string& b, int o) { return rs::encode(v, m, b, o); });
}

// dnspython: RRSIG "A 8 3 3600 20380119031408 21060207062815 2058 Zone.TEST.
// AQIDBAUGBwgJCgsMDQ4PEBESExQ=" to_wire.
const std::string wire =
    "0001 08 03 00000e10 80000000 ffffffff 080a 045a6f6e65 0454455354 00"
    "0102030405060708090a0b0c0d0e0f1011121314"_hex;
constexpr int fixed = 18;
constexpr int signer_len = 11;

rs::t sample() {
  return rs::t{1, dk::ECDSAP256SHA256{}, 2, 300, at(2024, 2, 1, 0, 0, 0), at(2024, 1, 1, 0, 0, 0), 2371,
               name("zone.test"), "01 02 03"_hex};
}

TEST(RrsigWire, DecodeAndEncode) {
  auto r = decode(wire);
  ASSERT_TRUE(r.has_value());
  const auto& v = r->first;
  EXPECT_EQ(v.type_covered, 1);
  EXPECT_EQ(v.algorithm, dk::algorithm(dk::RSASHA256{}));
  EXPECT_EQ(v.label_count, 3);
  EXPECT_EQ(v.original_ttl, 3600);
  EXPECT_EQ(rfc3339(v.signature_expiration), "2038-01-19T03:14:08Z");
  EXPECT_EQ(rfc3339(v.signature_inception), "2106-02-07T06:28:15Z");
  EXPECT_EQ(v.key_tag, 2058);
  ASSERT_EQ(v.signer_name.count_labels(), 2u);
  EXPECT_EQ(v.signer_name.label(0), "Zone") << "letters are kept";
  EXPECT_EQ(v.signature, "0102030405060708090a0b0c0d0e0f1011121314"_hex);
  EXPECT_EQ(encode(v), wire);

  // dnspython's message answer: the same record data with other fields.
  std::string other = "00010d020000012c65badf00659200800943047a6f6e65047465737400010203"_hex;
  EXPECT_EQ(encode(sample()), other);
  auto o = decode(other);
  ASSERT_TRUE(o.has_value());
  EXPECT_EQ(o->first, sample());
}

TEST(RrsigWire, Times) {
  // The largest signed and unsigned counts survive a round trip.
  for (std::string_view t : {"80000000", "ffffffff", "7fffffff", "00000000"}) {
    std::string w = wire;
    w.replace(8, 4, test_support::hex(t));
    auto r = decode(w);
    ASSERT_TRUE(r.has_value()) << t;
    EXPECT_EQ(encode(r->first), w) << t;
  }
  EXPECT_EQ(rfc3339(decode(wire)->first.signature_expiration), "2038-01-19T03:14:08Z");
  // Times the field cannot hold are written as 0.
  for (auto t : {at(1969, 12, 31, 23, 59, 59), at(2106, 2, 7, 6, 28, 16), at(2150, 1, 1, 0, 0, 0), at(9999, 1, 1, 0, 0, 0),
                 at(0, 1, 1, 0, 0, 0)}) {
    rs::t v = sample();
    v.signature_inception = t;
    EXPECT_EQ(test_support::to_hex(encode(v).substr(12, 4)), "00 00 00 00") << rfc3339(t);
  }
  rs::t v = sample();
  v.signature_expiration = at(2106, 2, 7, 6, 28, 15);
  EXPECT_EQ(test_support::to_hex(encode(v).substr(8, 4)), "ff ff ff ff");
}

TEST(RrsigWire, TruncatedAndMalformed) {
  // Every cut before the end of the signer name is Partial; right after it
  // the signature is empty.
  for (std::size_t n = 0; n < fixed + signer_len; ++n)
    EXPECT_EQ(decode(wire.substr(0, n)).error(), dns::decode_err(dns::Partial{})) << n;
  auto r = decode(wire.substr(0, fixed + signer_len));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->first.signature, "");

  // Name errors come back unchanged, at their offsets in the message.
  std::string pad(5, '\0');
  std::string bad_tag = pad + wire.substr(0, fixed) + "01 61 40"_hex;
  EXPECT_EQ(decode(bad_tag, 5).error(), dns::decode_err(dns::Malformed{5 + fixed + 2, "label tag 0x40"}));
  std::string forward = pad + wire.substr(0, fixed) + "c0 30 00"_hex;
  EXPECT_EQ(decode(forward, 5).error(), dns::decode_err(dns::Malformed{5 + fixed, "bad label offset: 48"}));

  // A length that ends inside the record's fields never becomes a negative
  // signature length, even when the bytes run on: a cut in the fixed fields
  // is a read past the end, one in the signer name is the name's Partial.
  dns::name::offset_map m;
  for (int len : {fixed - 1, 0, -1})
    EXPECT_THROW((void)rs::decode_exn(m, wire, 0, len), base::bytes::out_of_range) << len;
  auto in_signer = rs::decode_exn(m, wire, 0, fixed + 5);
  ASSERT_FALSE(in_signer.has_value());
  EXPECT_EQ(in_signer.error(), dns::decode_err(dns::Partial{}));
}

TEST(RrsigWire, SignerBehindAPointerIsWrittenInFull) {
  // 04 zone 04 test 00 at offset 0, then the record data at 11 with the
  // signer name as a pointer to it.
  std::string msg = "04 7a6f6e65 04 74657374 00"_hex + "00010d020000012c65badf00659200800943 c000 010203"_hex;
  dns::name::offset_map m;
  ASSERT_TRUE(dns::name::decode(m, msg, 0).has_value());
  auto r = rs::decode_exn(m, msg, 11, static_cast<int>(msg.size()) - 11);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->second, static_cast<int>(msg.size()));
  EXPECT_EQ(r->first, sample());

  // Written after the same name, it is still in full, and its suffixes are
  // still offered to later names.
  std::string buf(100, '\0');
  dns::name::name_offset_map nm;
  int o = dns::name::encode(name("zone.test"), nm, buf, 0);
  int end = rs::encode(r->first, nm, buf, o);
  EXPECT_EQ(buf.substr(11, static_cast<std::size_t>(end - 11)),
            "00010d020000012c65badf00659200800943047a6f6e65047465737400010203"_hex);
  EXPECT_EQ(nm.find(name("zone.test")), 11 + fixed);
}

TEST(Rrsig, Compare) {
  rs::t a = sample();
  rs::t upper = a;
  upper.signer_name = name("Zone.TEST");
  EXPECT_EQ(rs::compare(a, upper), 0);
  EXPECT_EQ(a, upper);

  // Each field decides when all before it are equal; the earlier field wins.
  auto with = [&](auto change) {
    rs::t v = a;
    change(v);
    return v;
  };
  struct tc {
    std::string_view what;
    rs::t lo, hi;
  } ascending[] = {
      {"type covered over the rest", with([](rs::t& v) { v.signature = "ff"_hex; }),
       with([](rs::t& v) { v.type_covered = 2; v.signature = ""; })},
      {"algorithm by number", with([](rs::t& v) { v.algorithm = dk::RSASHA512{}; }), a},
      {"label count", a, with([](rs::t& v) { v.label_count = 3; })},
      {"original ttl signed", with([](rs::t& v) { v.original_ttl = INT32_MIN; }),
       with([](rs::t& v) { v.original_ttl = 1; })},
      {"expiration", a, with([](rs::t& v) { v.signature_expiration = at(2024, 2, 1, 0, 0, 1); })},
      {"inception", with([](rs::t& v) { v.signature_inception = at(2023, 12, 31, 0, 0, 0); }), a},
      {"key tag", a, with([](rs::t& v) { v.key_tag = 2372; })},
      {"signer name, top label first", with([](rs::t& v) { v.signer_name = name("b.a.test"); }),
       with([](rs::t& v) { v.signer_name = name("a.b.test"); })},
      {"signature unsigned", with([](rs::t& v) { v.signature = "7f"_hex; }),
       with([](rs::t& v) { v.signature = "80"_hex; })},
  };
  for (const auto& c : ascending) {
    EXPECT_EQ(rs::compare(c.lo, c.hi), -1) << c.what;
    EXPECT_EQ(rs::compare(c.hi, c.lo), 1) << c.what;
  }
}

TEST(Rrsig, CanonicalAndPrinter) {
  rs::t v = sample();
  v.signer_name = name("Zone.TEST");
  EXPECT_EQ(rs::canonical(v).signer_name.label(0), "zone");
  EXPECT_EQ(rs::canonical(v).signer_name.label(1), "test");
  EXPECT_EQ(rs::canonical(v).signature, v.signature);

  v.original_ttl = -1;
  EXPECT_EQ(fmt::format("{}", v),
            "RRSIG type covered 1 algo ECDSAP256SHA256 labels 2 original ttl 4294967295 "
            "signature expiration 2024-02-01T00:00:00-00:00 signature inception 2024-01-01T00:00:00-00:00 "
            "key tag 2371 signer name Zone.TEST signature " +
                base::pretty::to_string(base::hex::pp_dump, std::string_view(v.signature)));
}

TEST(Rrsig, UsedName) {
  struct tc {
    int labels;
    std::string_view owner;
    std::vector<std::string> want;  // leftmost first; empty for the root
  } ok[] = {{2, "a.zone.test", {"*", "zone", "test"}},
            {3, "a.zone.test", {"a", "zone", "test"}},
            {0, "", {}},
            {0, "a.zone.test", {"*"}},
            {1, "b.a.zone.test", {"*", "test"}}};
  for (const auto& c : ok) {
    rs::t v = sample();
    v.label_count = c.labels;
    auto r = rs::used_name(v, name(c.owner));
    ASSERT_TRUE(r.has_value()) << c.owner;
    EXPECT_EQ(r->labels(), c.want) << c.labels << " " << c.owner;
  }
  rs::t v = sample();
  v.label_count = 4;
  EXPECT_EQ(rs::used_name(v, name("a.zone.test")).error().text,
            "rrsig_labels is greater than fqdn_labels: name is too short");
  v.label_count = 1;
  EXPECT_FALSE(rs::used_name(v, dn::t{}).has_value());
}

TEST(Rrsig, PrepRrsig) {
  rs::t v = sample();
  v.signer_name = name("Zone.TEST");
  auto [buf, len] = rs::prep_rrsig(v);
  EXPECT_EQ(buf.size(), 4096u);
  ASSERT_EQ(len, 29);
  EXPECT_EQ(buf.substr(0, 29), "00010d020000012c65badf00659200800943 047a6f6e65 0474657374 00"_hex);
}

}  // namespace
