/*
 * Checks how TSIG errors print, how the no_verify and no_sign callbacks behave, and where
 * signed_part cuts a received message. The fixtures build an equal value on every call, so the
 * expected and the actual side of a comparison can each make their own. Most messages are
 * assembled in memory with p::create, which lets a test put the TSIG record at impossible offsets.
 * The last test takes its offset from the packet decoder instead, tying signed_part to what decode
 * records.
 */
#include "dns/tsig_op.hpp"

#include <gtest/gtest.h>

#include "base/hex.hpp"
#include "dns/core.hpp"
#include "dns/packet/decode.hpp"
#include "support/hex.hpp"

namespace {

namespace op = dns::tsig_op;
namespace p = dns::packet;
namespace dk = dns::dnskey;

dns::name::t name(std::string_view s) { return base::domain_name::of_string(s).value(); }

dns::tsig::t tsig_data() {
  return dns::tsig::tsig(dns::tsig::algorithm::SHA256, dns::of_int64(1700000000).value(),
                         {.mac = "\x01\x02\xab", .original_id = 0x1234})
      .value();
}

// A TSIG secret (base64 of "secret key material").
const std::string secret = "c2LdfrZ6LIavxMBpDUMhruimmX==";
dk::t key() { return dk::t{{dk::flag::Zone}, dk::SHA256{}, secret}; }

std::string text(const op::e& x) { return base::pretty::to_string(op::pp_e, x); }

TEST(TsigOp, ErrorTexts) {
  // The expected texts reuse the formatters' own output, so these checks fix only the prefix, the
  // key name and the separators. The colon differs by case: after the name for a bad key, before
  // it for a bad timestamp, absent for the other two.
  const std::string tsig = fmt::format("{}", tsig_data());
  const std::string dnskey = fmt::format("{}", key());
  EXPECT_EQ(text(op::Bad_key{name("k.example"), tsig_data()}), "bad key k.example: " + tsig);
  EXPECT_EQ(text(op::Invalid_mac{name("k.example"), tsig_data()}), "invalid mac k.example " + tsig);
  EXPECT_EQ(text(op::Bad_truncation{name("k.example"), tsig_data()}), "bad truncation k.example " + tsig);
  EXPECT_EQ(text(op::Bad_timestamp{name("k.example"), tsig_data(), key()}),
            "bad timestamp: k.example " + tsig + " " + dnskey);
  // Fixes the DNSKEY text itself, which identifies the key by its tag in place of the key field.
  EXPECT_EQ(dnskey, fmt::format("DNSKEY flags zone algo SHA256 key_tag {}", dk::key_tag(key())));
}

TEST(TsigOp, BadTimestampNeverShowsKeyMaterial) {
  // The key field of a TSIG key holds the secret's base64 text; neither it,
  // nor the secret, nor its bytes in hex may appear.
  const std::string t = text(op::Bad_timestamp{name("k.example"), tsig_data(), key()});
  // Prefixes are searched as well as the full text, so a shortened dump of the key is caught too.
  for (std::string_view part : {std::string_view(secret), std::string_view("c2VjcmV0"), std::string_view("secret"),
                                std::string_view("6332566a")}) {
    EXPECT_EQ(t.find(part), std::string::npos) << part << " in " << t;
  }
}

TEST(TsigOp, NoVerifyRefusesWithAFixedKeyName) {
  const op::verify v = op::no_verify;
  const p::t m = p::create({}, p::question::create(name("zone.test"), dns::rr_map::k(dns::rr_map::Soa)), p::Update_ack{});
  // The refusal must not depend on whether a key was found, so both cases run.
  const std::optional<dk::t> keys[] = {std::nullopt, key()};
  for (const auto& k : keys) {
    auto r = v(std::string("prev"), dns::of_int64(1700000000).value(), m, name("Key.Zone.Test"), k, tsig_data(),
               "\x12\x34");
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().answer);
    const auto* bad = std::get_if<op::Bad_key>(&r.error().error);
    ASSERT_NE(bad, nullptr);
    // The name passed in was Key.Zone.Test; the error carries the fixed name instead, while the
    // TSIG data is handed back unchanged.
    EXPECT_TRUE(base::domain_name::same_bytes(bad->key_name, name("no.verification")));
    EXPECT_TRUE(dns::tsig::equal(bad->tsig, tsig_data()));
  }
}

TEST(TsigOp, NoSignSignsNothing) {
  const op::sign s = op::no_sign;
  const p::t m = p::create({}, p::question::create(name("zone.test"), dns::rr_map::k(dns::rr_map::Soa)), p::Update{});
  EXPECT_FALSE(s(std::nullopt, std::nullopt, name("key.zone.test"), tsig_data(), key(), m, "\x00\x01"));
  // Having a previous MAC and a size limit makes no difference to the empty result.
  EXPECT_FALSE(s(std::string("mac"), 512, name("key.zone.test"), tsig_data(), key(), m, "\x00\x01"));
}

TEST(TsigOp, SignedPartEndsAtTheTsigRecord) {
  const std::string received(40, 'x');
  auto with_tsig_at = [](int off) {
    return p::create({}, p::question::create(name("zone.test"), dns::rr_map::k(dns::rr_map::Soa)), p::Update_ack{},
                     {.tsig = p::tsig_rr{name("key.zone.test"), tsig_data(), off}});
  };
  struct {
    // An offset is accepted from 12, the length of a DNS header, up to and including the message
    // size of 40. So 11 would cut into the header, 41 lies past the end, and -1 must be refused
    // before it turns into a huge unsigned length.
    int off;
    std::optional<std::size_t> size;
  } cases[] = {{27, 27}, {12, 12}, {40, 40}, {41, std::nullopt}, {11, std::nullopt}, {-1, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.off);
    auto s = op::signed_part(received, with_tsig_at(c.off));
    ASSERT_EQ(s.has_value(), c.size.has_value());
    if (s) {
      EXPECT_EQ(s->size(), *c.size);
      // Same address, not just same bytes: the result is a view into the received message, which
      // must outlive it.
      EXPECT_EQ(s->data(), received.data());
    }
  }
  // Without a TSIG record there is no signed part, which differs from an empty one.
  EXPECT_FALSE(op::signed_part(received, p::create({}, {}, p::Query{})));
}

TEST(TsigOp, SignedPartOfADecodedMessage) {
  // dnspython 2.3: a query for zone.test SOA, id 0x4242, signed with the key
  // K.Example (hmac-sha256); the TSIG owner starts at 27.
  const std::string signed_query =
      "42 42 01 00 00 01 00 00 00 00 00 01 04 7a 6f 6e 65 04 74 65 73 74 00 00 06 00 01"
      " 01 4b 07 45 78 61 6d 70 6c 65 00 00 fa 00 ff 00 00 00 00 00 3d"
      " 0b 68 6d 61 63 2d 73 68 61 32 35 36 00 00 00 65 53 f1 00 01 2c"
      " 00 20 33 0c 18 42 b3 c7 e4 bb a2 75 e2 e5 49 be 4c 49 e4 ad 22 26 2d 32 44 3b 63 84 4a 13 b9 5b 05 d5"
      " 42 42 00 00 00 00"_hex;
  auto m = p::decode(signed_query);
  ASSERT_TRUE(m) << base::pretty::to_string(p::pp_err, m.error());
  auto s = op::signed_part(signed_query, *m);
  ASSERT_TRUE(s);
  // 12 bytes of header, 11 of name, 2 of type and 2 of class make 27. The header comes back as
  // received, its additional count still 1 for the TSIG record.
  EXPECT_EQ(*s, signed_query.substr(0, 27));
}

}  // namespace
