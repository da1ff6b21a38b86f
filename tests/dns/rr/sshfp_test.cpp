/*
 * Checks the SSHFP record type against wire bytes, printed text and a fixed sort order. Two local
 * helpers run the codec: decode turns bytes into a record or an error, and encode returns the
 * bytes written for a record. The vector test uses both directions on the same pairs, so a slip in
 * either one shows up on its own. The other tests cover number conversion, short input, a full
 * buffer, ordering and printing.
 */
#include "dns/rr/sshfp.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "base/bytes.hpp"
#include "support/hex.hpp"
#include "support/rdata.hpp"

namespace {

namespace sshfp = dns::sshfp;
using test_support::decode_rdata;
using test_support::encode_rdata;
using test_support::to_hex;

auto decode(std::string_view bytes, int off = 0, int len = -1) { return decode_rdata(sshfp::decode_exn, bytes, off, len); }

// The default room of 70000 bytes is far more than these records need, so running out of space is
// tested apart, with a hand-made buffer.
std::string encode(const sshfp::t& v, std::size_t room = 70000) {
  return encode_rdata([&](auto& m, std::string& buf, int off) { return sshfp::encode(v, m, buf, off); }, room);
}

TEST(Sshfp, PeerVectorsRoundTrip) {
  // dnspython, from the zone-file texts in the comments.
  struct tc {
    std::string wire;
    sshfp::t value;
  } cases[] = {
      // 4 2 1234...6789 (32 bytes)
      {"04 02 12 34 56 78 9a bc de f6 78 90 12 34 56 78 9a bc de f6 78 90 12 34 56 78 9a bc de f1 23 45 67 89"_hex,
       {sshfp::Ed25519{}, sshfp::SHA256{},
        "12 34 56 78 9a bc de f6 78 90 12 34 56 78 9a bc de f6 78 90 12 34 56 78 9a bc de f1 23 45 67 89"_hex}},
      // 1 1 dd46...74ac (20 bytes)
      {"01 01 dd 46 5c 09 cf a5 1f b4 50 20 cc 83 31 6f ff 21 b9 ec 74 ac"_hex,
       {sshfp::Rsa{}, sshfp::SHA1{}, "dd 46 5c 09 cf a5 1f b4 50 20 cc 83 31 6f ff 21 b9 ec 74 ac"_hex}},
      // Exactly the two bytes: an empty fingerprint.
      {"00 06"_hex, {sshfp::Unknown{0}, sshfp::Unknown{6}, ""}},
      {"06 00 ab"_hex, {sshfp::Unknown{6}, sshfp::Unknown{0}, "ab"_hex}},
  };
  for (const auto& c : cases) {
    // Fields are compared one at a time so a failure names the field. Encoding starts from the
    // expected value, not the decoded one, so the two directions cannot hide each other's
    // mistakes.
    auto r = decode(c.wire);
    ASSERT_TRUE(r.has_value()) << to_hex(c.wire);
    EXPECT_EQ(r->first.algorithm, c.value.algorithm) << to_hex(c.wire);
    EXPECT_EQ(r->first.typ, c.value.typ) << to_hex(c.wire);
    EXPECT_EQ(to_hex(r->first.fingerprint), to_hex(c.value.fingerprint));
    EXPECT_EQ(to_hex(encode(c.value)), to_hex(c.wire));
  }
}

TEST(Sshfp, EnumerationTexts) {
  // One number feeds both conversions. They part at 3 and 4, which name algorithms but are unknown
  // as fingerprint types.
  struct tc {
    int n;
    std::string algorithm, typ;
  } cases[] = {
      {0, "unknown 0", "unknown 0"}, {1, "RSA", "SHA1"},           {2, "DSA", "SHA256"},
      {3, "ECDSA", "unknown 3"},     {4, "ED25519", "unknown 4"},  {5, "unknown 5", "unknown 5"},
      {255, "unknown 255", "unknown 255"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sshfp::algorithm_to_string(sshfp::int_to_algorithm(c.n)), c.algorithm);
    EXPECT_EQ(sshfp::typ_to_string(sshfp::int_to_typ(c.n)), c.typ);
    EXPECT_EQ(base::pretty::to_string(sshfp::pp_typ, sshfp::int_to_typ(c.n)), c.typ);
  }
  for (int n = 0; n < 256; ++n) {
    EXPECT_EQ(sshfp::algorithm_to_int(sshfp::int_to_algorithm(n)), n);
    EXPECT_EQ(sshfp::typ_to_int(sshfp::int_to_typ(n)), n);
  }
  // Order follows the number, not the kind of value: Unknown 0 sorts before Rsa, which is 1, and
  // Unknown 3 after SHA256, which is 2.
  EXPECT_LT(sshfp::compare_algorithm(sshfp::Unknown{0}, sshfp::Rsa{}), 0);
  EXPECT_GT(sshfp::compare_typ(sshfp::Unknown{3}, sshfp::SHA256{}), 0);
}

TEST(Sshfp, NumberOutsideAByteIsOutOfRange) {
  auto what = [](auto f, int n) -> std::string {
    try {
      f(n);
    } catch (const std::out_of_range& e) {
      return e.what();
    }
    // Reached only if f returns normally; the text matches neither expected message, so a missing
    // throw fails the test.
    return "no exception";
  };
  EXPECT_EQ(what(sshfp::int_to_algorithm, 256), "Bad SSHFP algorithm 256");
  EXPECT_EQ(what(sshfp::int_to_typ, -1), "Bad SSHFP typ -1");
}

TEST(Sshfp, ShortRecordIsPartial) {
  for (std::string wire : {""_hex, "01"_hex}) {
    auto r = decode(wire);
    ASSERT_FALSE(r.has_value()) << to_hex(wire);
    EXPECT_EQ(r.error(), dns::decode_err(dns::Partial{}));
  }
  dns::name::offset_map m;
  // Three bytes are present but the length is 1, so the second field must not be read from beyond
  // the record. Called directly, decode_exn throws; through decode_rdata the shortage appears as
  // Partial.
  EXPECT_THROW((void)sshfp::decode_exn(m, "01 01 aa"_hex, 0, 1), base::bytes::out_of_range);
}

TEST(Sshfp, CompareChainsTheFields) {
  // Listed in ascending order. Earlier fields outweigh later ones, and 7f before 80 shows that
  // fingerprint bytes compare unsigned.
  const sshfp::t order[] = {
      {sshfp::Unknown{0}, sshfp::SHA256{}, "\xff"},
      {sshfp::Rsa{}, sshfp::SHA1{}, "\xff"},
      {sshfp::Rsa{}, sshfp::SHA256{}, ""},
      {sshfp::Rsa{}, sshfp::SHA256{}, "\x7f"},
      {sshfp::Rsa{}, sshfp::SHA256{}, "\x80"},
      {sshfp::Ed25519{}, sshfp::Unknown{0}, ""},
  };
  const int n = static_cast<int>(std::size(order));
  // The expected sign comes from the positions: i=0, j=1 gives 0 - 1 = -1. Compare must return
  // exactly -1, 0 or 1.
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) EXPECT_EQ(sshfp::compare(order[i], order[j]), (i > j) - (i < j)) << i << " " << j;
}

TEST(Sshfp, EncodeWritesTheLowByteAndStaysInTheBuffer) {
  EXPECT_EQ(to_hex(encode({sshfp::Unknown{0x104}, sshfp::SHA256{}, "ab"_hex})), "04 02 ab");
  // Two bytes hold the algorithm and type, so the one-byte fingerprint is what does not fit.
  std::string buf(2, '\0');
  dns::name::name_offset_map m;
  EXPECT_THROW(sshfp::encode({sshfp::Rsa{}, sshfp::SHA1{}, "a"}, m, buf, 0), base::bytes::out_of_range);
}

TEST(Sshfp, Printer) {
  sshfp::t v{sshfp::Ecdsa{}, sshfp::SHA256{}, "41 42"_hex};
  EXPECT_EQ(fmt::format("{}", v),
            "SSHFP ECDSA SHA256 0000  41 42                                            |AB|");
}

}  // namespace
