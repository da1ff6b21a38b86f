/*
 * Exercises DNSKEY record data in its wire, text and printed forms, along with key tags, ordering,
 * the input for DS digests and the mapping to TSIG algorithms. Wire tests go through small decode
 * and encode helpers that supply the message buffer and name maps, and call the throwing functions
 * directly where the record length itself is under test. Algorithms are a variant whose Unknown
 * alternative carries a bare number, so several tests separate what depends on the number from
 * what depends on the alternative. Keys built from text hold the key part as written, and their
 * printed form and parse errors must not reveal it.
 */
#include "dns/rr/dnskey.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "base/bytes.hpp"
#include "dns/rr/tsig.hpp"
#include "support/hex.hpp"
#include "support/rdata.hpp"

namespace {

namespace dk = dns::dnskey;
namespace dn = base::domain_name;
using dk::flag;

// Running off the end inside decode_exn comes back as a Partial error instead of an exception. The
// int in the pair is the message offset just after the record, not the number of bytes read.
dns::result<std::pair<dk::t, int>> decode(std::string_view msg, int off = 0) {
  return test_support::decode_rdata(dk::decode_exn, msg, off);
}

// The lambda only reorders arguments: the helper passes map, buffer and offset, while dk::encode
// wants the value first.
std::string encode(const dk::t& v) {
  return test_support::encode_rdata(
      [&](dns::name::name_offset_map& m, std::string& b, int o) { return dk::encode(v, m, b, o); });
}

// Brings the errors of both text parsers to one string type, so that a single conditional
// expression can choose between them.
std::string msg_text(const dns::Msg& m) { return m.text; }

// Wire forms from dnspython (flags 257, algorithm 13).
const std::string ecdsa_wire =
    "0101030d99db2cc14cabdc33d6d77da63a2f15f71112584f234e8d1dc428e39e8a4a97e1aa271a555dc9"
    "0701e17e2a4c4b6f120b7c32d44f4ac02bd894cf2d4be7778a19"_hex;

TEST(DnskeyAlgorithm, NumbersAndTexts) {
  struct tc {
    int n;
    std::string_view text;
  } cases[] = {{5, "RSASHA1"},   {7, "RSASHA1NSEC3SHA1"}, {8, "RSASHA256"},        {10, "RSASHA512"},
               {13, "ECDSAP256SHA256"}, {14, "ECDSAP384SHA384"}, {15, "ED25519"}, {157, "MD5"},
               {161, "SHA1"}, {162, "SHA224"}, {163, "SHA256"}, {164, "SHA384"}, {165, "SHA512"}};
  for (const auto& c : cases) {
    auto a = dk::int_to_algorithm(c.n);
    // Needed because Unknown also gives its number back: Unknown{5} would pass the number check
    // below without being recognised as RSASHA1.
    EXPECT_FALSE(std::holds_alternative<dk::Unknown>(a)) << c.n;
    EXPECT_EQ(dk::algorithm_to_int(a), c.n);
    EXPECT_EQ(dk::algorithm_to_string(a), c.text);
    auto s = dk::string_to_algorithm(c.text);
    ASSERT_TRUE(s.has_value()) << c.text;
    EXPECT_EQ(*s, a);
  }
  EXPECT_TRUE(std::holds_alternative<dk::ECDSAP256SHA256>(dk::int_to_algorithm(13)));
  // An unassigned number inside the byte range is kept, not refused. 0 and 255 are the two ends of
  // that range, and the loop further down tries 256 and -1 just outside it.
  EXPECT_EQ(dk::int_to_algorithm(6), dk::algorithm(dk::Unknown{6}));
  EXPECT_EQ(dk::int_to_algorithm(0), dk::algorithm(dk::Unknown{0}));
  EXPECT_EQ(dk::int_to_algorithm(255), dk::algorithm(dk::Unknown{255}));
  EXPECT_EQ(dk::algorithm_to_string(dk::Unknown{6}), "6");
  EXPECT_EQ(fmt::format("{}", base::pretty::with(dk::pp_algorithm, dk::algorithm(dk::SHA256{}))), "SHA256");
  for (int n : {256, -1}) {
    // Caught by hand because the message text is checked too, which EXPECT_THROW alone cannot do.
    try {
      (void)dk::int_to_algorithm(n);
      ADD_FAILURE() << n << " accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), fmt::format("invalid DNSKEY algorithm {}", n));
    }
  }
  // By number, whatever the alternative.
  EXPECT_LT(dk::compare_algorithm(dk::RSASHA512{}, dk::ECDSAP256SHA256{}), 0);
  EXPECT_GT(dk::compare_algorithm(dk::Unknown{200}, dk::SHA512{}), 0);
  // Comparing equal here means the same number, not the same alternative.
  EXPECT_EQ(dk::compare_algorithm(dk::Unknown{8}, dk::RSASHA256{}), 0);
}

// Names must match exactly, including case. Other text is read as a 32-bit signed integer with an
// optional sign, a 0x, 0o or 0b prefix and underscores between digits: 0x1f is 16 + 15 = 31 and
// 0o17 is 8 + 7 = 15. The range is wider than int_to_algorithm accepts, so 300 and -1 parse here
// although that function throws on 256 and -1.
TEST(DnskeyAlgorithm, FromText) {
  struct tc {
    std::string_view text;
    int n;  // Unknown n
  } numbers[] = {{"8", 8}, {"300", 300}, {"-1", -1}, {"+7", 7}, {"0x1f", 31}, {"0X1F", 31},
                 {"0o17", 15}, {"0b101", 5}, {"1_0", 10}, {"-2147483648", -2147483648}};
  for (const auto& c : numbers) {
    auto a = dk::string_to_algorithm(c.text);
    ASSERT_TRUE(a.has_value()) << c.text;
    EXPECT_EQ(*a, dk::algorithm(dk::Unknown{c.n})) << c.text << ": numbers are never mapped to names";
  }
  // The refused texts cover a sign or prefix without digits, an underscore at either end, a digit
  // outside its base, and 2147483648, one more than a 32-bit int can hold.
  for (std::string_view bad : {"sha256", "", "-", "0x", "_1", "1_", "1a", "0b2", "2147483648", "hmac-sha256"}) {
    auto a = dk::string_to_algorithm(bad);
    ASSERT_FALSE(a.has_value()) << bad;
    EXPECT_EQ(a.error().text, fmt::format("DNSKEY algorithm not implemented {}", bad));
  }
}

TEST(DnskeyFlags, WordsAndOrder) {
  EXPECT_EQ(dk::number(flag::Zone), 0x0100);
  EXPECT_EQ(dk::number(flag::Revoke), 0x0080);
  EXPECT_EQ(dk::number(flag::Secure_entry_point), 0x0001);
  EXPECT_EQ(dk::decode_flags(0x0101), (dk::F{flag::Secure_entry_point, flag::Zone}));
  EXPECT_EQ(dk::decode_flags(0xFFFF), (dk::F{flag::Secure_entry_point, flag::Revoke, flag::Zone}));
  // Decoding keeps the three known bits, and 0x0100 + 0x0080 + 0x0001 = 0x0181.
  EXPECT_EQ(dk::encode_flags(dk::decode_flags(0xFFFF)), 0x0181);
  EXPECT_TRUE(dk::decode_flags(0x0000).empty());
  // 0xFE7E is 0xFFFF without 0x0181, so each bit set here is an unknown one.
  EXPECT_TRUE(dk::decode_flags(0xFE7E).empty());
  // A set iterates in value order.
  dk::F all{flag::Zone, flag::Revoke, flag::Secure_entry_point};
  std::vector<flag> order(all.begin(), all.end());
  EXPECT_EQ(order, (std::vector<flag>{flag::Secure_entry_point, flag::Revoke, flag::Zone}));
  EXPECT_LT(dk::compare_flag(flag::Revoke, flag::Zone), 0);
  EXPECT_EQ(base::pretty::to_string(dk::pp_flag, flag::Secure_entry_point), "secure entry point");
}

TEST(DnskeyWire, DecodeAndEncode) {
  auto r = decode("00 00 01 00 03 08 01 02 03"_hex, 2);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->first.flags, dk::F{flag::Zone});
  EXPECT_EQ(r->first.algorithm, dk::algorithm(dk::RSASHA256{}));
  EXPECT_EQ(r->first.key, "01 02 03"_hex);
  // The record starts at 2 and takes 4 fixed bytes plus 3 key bytes, so it ends at 9.
  EXPECT_EQ(r->second, 9);
  EXPECT_EQ(test_support::to_hex(encode(r->first)), "01 00 03 08 01 02 03");

  auto e = decode(ecdsa_wire);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->first.flags, (dk::F{flag::Secure_entry_point, flag::Zone}));
  EXPECT_EQ(e->first.key.size(), 64u);
  EXPECT_EQ(encode(e->first), ecdsa_wire);

  // Four bytes are a complete record: the key may be empty.
  auto empty = decode("01 01 03 0f"_hex);
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->first.key, "");
  EXPECT_EQ(empty->first.algorithm, dk::algorithm(dk::ED25519{}));

  // Unknown flag bits are dropped; an unknown algorithm keeps its number.
  auto odd = decode("ff ff 03 06 aa"_hex);
  ASSERT_TRUE(odd.has_value());
  EXPECT_EQ(odd->first.algorithm, dk::algorithm(dk::Unknown{6}));
  EXPECT_EQ(test_support::to_hex(encode(odd->first)), "01 81 03 06 aa");
  // A number beyond a byte writes its low 8 bits.
  EXPECT_EQ(test_support::to_hex(encode(dk::t{{}, dk::Unknown{300}, ""})), "00 00 03 2c");
}

TEST(DnskeyWire, Errors) {
  std::string wire = "01 00 03 08 01 02 03"_hex;
  for (std::size_t n = 0; n < 4; ++n)
    EXPECT_EQ(decode(wire.substr(0, n)).error(), dns::decode_err(dns::Partial{})) << n;
  // The position counts from the start of the message: the protocol byte is 2 bytes into a record
  // that starts at 2, hence 4.
  EXPECT_EQ(decode("00 00 01 00 02 08 01"_hex, 2).error(),
            dns::decode_err(dns::Not_implemented{4, "dnskey protocol 0x2"}));
  EXPECT_EQ(decode("01 00 ff 08"_hex).error(), dns::decode_err(dns::Not_implemented{2, "dnskey protocol 0xff"}));

  // A length below the fixed fields never becomes a huge key, even when the
  // bytes run on.
  dns::name::offset_map m;
  for (int len : {3, 0, -1}) EXPECT_THROW((void)dk::decode_exn(m, wire, 0, len), base::bytes::out_of_range) << len;
  // The opposite case: a length of 8 when the buffer holds 7 bytes.
  EXPECT_THROW((void)dk::decode_exn(m, wire, 0, 8), base::bytes::out_of_range);

  // The record needs 4 + 3 = 7 bytes, one more than this buffer has.
  std::string small(6, '\0');
  dns::name::name_offset_map nm;
  EXPECT_THROW((void)dk::encode(dk::t{{}, dk::RSASHA256{}, "abc"}, nm, small, 0), base::bytes::out_of_range);
}

// The tag sums the wire form as 16-bit big-endian words and folds the carry back in. In the first
// case an odd last byte counts as a high half: 0x0100 + 0x0308 + 0x0102 + 0x0300 = 2058. In the
// second, a hundred words of 0xffff add nothing once folded, which leaves 0x0101 + 0x0308 = 1033.
TEST(Dnskey, KeyTag) {
  // The first two from RFC 4034 Appendix B's sum; all three agree with dnspython.
  EXPECT_EQ(dk::key_tag(dk::t{{flag::Zone}, dk::RSASHA256{}, "01 02 03"_hex}), 2058);
  EXPECT_EQ(dk::key_tag(dk::t{{flag::Secure_entry_point, flag::Zone}, dk::RSASHA256{}, std::string(200, '\xff')}),
            1033);
  EXPECT_EQ(dk::key_tag(decode(ecdsa_wire)->first), 2371);
  // Only the known flag bits take part.
  EXPECT_EQ(dk::key_tag(decode("ff ff 03 08 01 02 03"_hex)->first),
            dk::key_tag(dk::t{dk::decode_flags(0x0181), dk::RSASHA256{}, "01 02 03"_hex}));
}

TEST(Dnskey, PrintsNoKeyMaterial) {
  dk::t k{{flag::Secure_entry_point, flag::Zone}, dk::RSASHA256{}, std::string(200, '\xff')};
  EXPECT_EQ(fmt::format("{}", k), "DNSKEY flags secure entry point, zone algo RSASHA256 key_tag 1033");
  dk::t secret = dk::of_string("SHA256:c2VjcmV0a2V5").value();
  std::string text = fmt::format("{}", secret);
  // An empty flag set prints as nothing, which leaves two spaces before "algo".
  EXPECT_EQ(text, fmt::format("DNSKEY flags  algo SHA256 key_tag {}", dk::key_tag(secret)));
  EXPECT_EQ(text.find("c2Vj"), std::string::npos);
}

// Flags compare as sequences in value order, not as one number: {1, 256} sorts before {256}
// although 0x0101 is greater than 0x0100. In the first and fourth rows the later fields point the
// other way, so a comparison that took the fields in another order would fail.
TEST(Dnskey, Compare) {
  dk::t zone{{flag::Zone}, dk::RSASHA1{}, "01"_hex};
  dk::t sep_zone{{flag::Secure_entry_point, flag::Zone}, dk::SHA512{}, "ff"_hex};
  dk::t sep{{flag::Secure_entry_point}, dk::SHA512{}, "ff"_hex};
  dk::t none{{}, dk::SHA512{}, "ff"_hex};
  struct tc {
    std::string_view what;
    dk::t a, b;
  } ascending[] = {
      {"flags before algorithm and key", sep_zone, zone},
      {"a prefix of the flag sequence first", sep, sep_zone},
      {"the empty set first", none, sep},
      {"algorithm by number", {{}, dk::RSASHA512{}, "ff"_hex}, {{}, dk::Unknown{11}, "00"_hex}},
      {"key bytes unsigned", {{}, dk::RSASHA1{}, "7f"_hex}, {{}, dk::RSASHA1{}, "80"_hex}},
      {"shorter key first", {{}, dk::RSASHA1{}, "01"_hex}, {{}, dk::RSASHA1{}, "01 00"_hex}},
  };
  for (const auto& c : ascending) {
    EXPECT_EQ(dk::compare(c.a, c.b), -1) << c.what;
    EXPECT_EQ(dk::compare(c.b, c.a), 1) << c.what;
  }
  EXPECT_EQ(zone, (dk::t{{flag::Zone}, dk::RSASHA1{}, "01"_hex}));
}

TEST(Dnskey, DigestPrep) {
  // The DS digest input (RFC 4034 section 5.1.4): the canonical (lower-cased)
  // owner name, then the DNSKEY's wire form; owners that differ in case give
  // one input.
  auto k = decode(ecdsa_wire)->first;
  EXPECT_EQ(dk::digest_prep(dn::of_string("Example.COM").value(), k), "07 6578616d706c65 03 636f6d 00"_hex + ecdsa_wire);
  EXPECT_EQ(dk::digest_prep(dn::of_string("Example.COM").value(), k), dk::digest_prep(dn::of_string("example.com").value(), k));
  // The root name is the single byte 00, followed by empty flags, protocol 3 and algorithm 161
  // (a1).
  EXPECT_EQ(test_support::to_hex(dk::digest_prep(dn::t{}, dk::t{{}, dk::SHA1{}, ""})), "00 00 00 03 a1");
}

TEST(DnskeyText, KeyForms) {
  auto k = dk::of_string("SHA256:c2VjcmV0");
  ASSERT_TRUE(k.has_value());
  EXPECT_TRUE(k->flags.empty());
  EXPECT_EQ(k->algorithm, dk::algorithm(dk::SHA256{}));
  // The key stays as the text after the colon and is not base64-decoded, which is why the invalid
  // base64 below is accepted and written back unchanged.
  EXPECT_EQ(k->key, "c2VjcmV0");
  EXPECT_EQ(dk::to_string(*k), "SHA256:c2VjcmV0");
  EXPECT_EQ(dk::of_string("SHA1:").value().key, "");
  // The algorithm prints as 163, not SHA256, because a number in text stays Unknown.
  EXPECT_EQ(dk::to_string(dk::of_string("163:not base64!").value()), "163:not base64!");

  struct tc {
    std::string_view text;
    std::string_view name;
    std::string_view key;
  } ok[] = {{"k._update.zone.test:SHA256:c2Vj", "k._update.zone.test", "c2Vj"},
            {":SHA512:c2Vj", "", "c2Vj"},
            {"zone.test.:SHA1:", "zone.test", ""}};
  // The name ends at the first colon. An empty name is the root, and a trailing dot is dropped
  // when the name is printed.
  for (const auto& c : ok) {
    auto r = dk::name_key_of_string(c.text);
    ASSERT_TRUE(r.has_value()) << c.text;
    EXPECT_EQ(dn::to_string(r->first), c.name);
    EXPECT_EQ(r->second.key, c.key);
  }
  auto r = dk::name_key_of_string("k._update.zone.test:SHA256:c2Vj").value();
  EXPECT_EQ(dk::name_key_to_string(r.first, r.second), "k._update.zone.test:SHA256:c2Vj");
}

// With a name in front, parts are counted after the name is taken off, so name:key reports 1 part,
// not 2. An unknown algorithm is quoted in the message, but text without a colon yields just the
// count, since that lone part may be the key itself.
TEST(DnskeyText, ErrorsNeverShowTheKey) {
  constexpr std::string_view secret = "U0VDUkVUS0VZ";
  struct tc {
    std::string text;
    std::string_view want;
    bool with_name;
  } cases[] = {
      {"sha256:U0VDUkVUS0VZ", "DNSKEY algorithm not implemented sha256", false},
      {"U0VDUkVUS0VZ", "invalid DNSKEY string: expected 2 parts separated by ':', found 1", false},
      {"SHA256:U0VDUkVUS0VZ:", "invalid DNSKEY string: expected 2 parts separated by ':', found 3", false},
      {"SHA256:U0VD:UkVUS0VZ", "invalid DNSKEY string: expected 2 parts separated by ':', found 3", false},
      {"k._update.zone:SHA256:U0VDUkVUS0VZ:", "invalid DNSKEY string: expected 2 parts separated by ':', found 3",
       true},
      {"k._update.zone:U0VDUkVUS0VZ", "invalid DNSKEY string: expected 2 parts separated by ':', found 1", true},
      {"U0VDUkVUS0VZ", "invalid DNSKEY string: expected 2 parts separated by ':', found 1", true},
      {"k..zone:SHA256:U0VDUkVUS0VZ", "invalid domain name", true},
      {"k.zone:hmac-sha256:U0VDUkVUS0VZ", "DNSKEY algorithm not implemented hmac-sha256", true},
  };
  for (const auto& c : cases) {
    std::string got = c.with_name ? msg_text(dk::name_key_of_string(c.text).error())
                                  : msg_text(dk::of_string(c.text).error());
    EXPECT_EQ(got, c.want) << c.text;
    // Two fragments are searched for, the first four characters and those from the ninth on,
    // because one row splits the key with a colon and a search for the whole key would miss a
    // leaked half.
    EXPECT_EQ(got.find(secret.substr(0, 4)), std::string::npos) << c.text;
    EXPECT_EQ(got.find(secret.substr(8)), std::string::npos) << c.text;
  }
}

// The alternative decides, not the number: SHA256 maps to TSIG, while Unknown{163} is refused
// despite having the same number. A key read from text as "163:..." is therefore refused as well.
// The one-letter key "x" shows that the conversion does not check the key.
TEST(Dnskey, TsigAlgorithm) {
  using A = dns::tsig::algorithm;
  struct tc {
    dk::algorithm alg;
    A want;
  } ok[] = {{dk::SHA1{}, A::SHA1},
            {dk::SHA224{}, A::SHA224},
            {dk::SHA256{}, A::SHA256},
            {dk::SHA384{}, A::SHA384},
            {dk::SHA512{}, A::SHA512}};
  for (const auto& c : ok) EXPECT_EQ(dk::dnskey_to_tsig_algo(dk::t{{}, c.alg, "x"}).value(), c.want);
  struct bad {
    dk::algorithm alg;
    std::string_view text;
  } refused[] = {{dk::MD5{}, "TSIG algorithm MD5 is not supported"},
                 {dk::RSASHA1{}, "TSIG with RSA is not supported"},
                 {dk::RSASHA1NSEC3SHA1{}, "TSIG with RSA is not supported"},
                 {dk::RSASHA256{}, "TSIG with RSA is not supported"},
                 {dk::RSASHA512{}, "TSIG with RSA is not supported"},
                 {dk::ECDSAP256SHA256{}, "TSIG with EC is not supported"},
                 {dk::ECDSAP384SHA384{}, "TSIG with EC is not supported"},
                 {dk::ED25519{}, "TSIG with EC is not supported"},
                 {dk::Unknown{163}, "Unknown DNSKEY algorithm 163"}};
  for (const auto& c : refused)
    EXPECT_EQ(dk::dnskey_to_tsig_algo(dk::t{{}, c.alg, "x"}).error().text, c.text);
}

}  // namespace
