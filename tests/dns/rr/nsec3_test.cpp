/*
 * Checks NSEC3 record data against fixed wire bytes in both directions, then its error cases,
 * ordering and two text forms. The entries of peer_cases are shared: the first one also feeds the
 * truncation test and both text tests, so editing it moves the cut position and the expected texts
 * there. Decoding mostly goes through decode_rdata, which yields a record or an error such as
 * Partial when bytes run out, while one direct call to decode_exn shows the exception instead.
 * Unknown flags are logged during decoding, so the tests that look at warnings create a
 * log_capture before the call they watch.
 */
#include "dns/rr/nsec3.hpp"

#include <gtest/gtest.h>

#include "base/log.hpp"
#include "support/hex.hpp"
#include "support/log_capture.hpp"
#include "support/rdata.hpp"

namespace {

namespace n3 = dns::nsec3;
using test_support::decode_rdata;
using test_support::encode_rdata;
using test_support::to_hex;

// The 20 bytes that the base32 text in the peer vectors stands for. It must be defined before
// peer_cases, whose records read it during static initialization, and that runs in order of
// definition within a source file.
const std::string hash = "17 4e b2 40 9f e2 8b cb 48 87 a1 83 6f 95 7f 0a 84 25 e2 7b"_hex;

std::string encode(const n3::t& v) {
  return encode_rdata([&](auto& m, auto& buf, int off) { return n3::encode(v, m, buf, off); });
}

using test_support::log_capture;

// dnspython vectors.
struct peer_case {
  // Used as the failure message; no test parses it.
  std::string_view text;
  std::string wire;
  n3::t rec;
  std::vector<std::string> warnings;
};
// In the type bitmaps a type is window * 256 + bit, counted from the top bit of the first byte.
// Type 46 is byte 5, bit 6, hence the 02 that ends the six bytes 40 00 00 00 00 02. Type 65534 is
// window ff, byte 31, bit 6, hence 31 zero bytes before its 02.
const peer_case peer_cases[] = {
    {"1 1 12 AABBCCDD 2T7B4G4VSA5SMI47K61MV5BV1A22BOJR A RRSIG",
     "01 01 00 0c 04 aa bb cc dd 14 17 4e b2 40 9f e2 8b cb 48 87 a1 83 6f 95 7f 0a 84 25 e2 7b"
     "00 06 40 00 00 00 00 02"_hex,
     {n3::Opt_out{}, 12, "aa bb cc dd"_hex, hash, {1, 46}},
     {}},
    {"1 3 65535 - 2T7B4G4VSA5SMI47K61MV5BV1A22BOJR NS DS TYPE65534",
     "01 03 ff ff 00 14 17 4e b2 40 9f e2 8b cb 48 87 a1 83 6f 95 7f 0a 84 25 e2 7b"
     "00 06 20 00 00 00 00 10 ff 20"_hex +
         std::string(31, '\0') + "02"_hex,
     {n3::Unknown{3}, 65535, "", hash, {2, 43, 65534}},
     {"dns WARNING NSEC3 record with unknown flag 03"}},
    {"1 0 0 - 2T7B4G4VSA5SMI47K61MV5BV1A22BOJR",
     "01 00 00 00 00 14 17 4e b2 40 9f e2 8b cb 48 87 a1 83 6f 95 7f 0a 84 25 e2 7b"_hex,
     {std::nullopt, 0, "", hash, {}},
     {}},
};

TEST(Nsec3, PeerVectors) {
  for (const auto& c : peer_cases) {
    // A new capture per vector, made before decoding, keeps one vector's warning from being
    // counted against the next.
    log_capture log{base::log::level::warning};
    auto d = decode_rdata(n3::decode_exn, c.wire);
    ASSERT_TRUE(d.has_value()) << c.text;
    EXPECT_EQ(n3::flags_to_int(d->first.flags), n3::flags_to_int(c.rec.flags)) << c.text;
    EXPECT_EQ(d->first.iterations, c.rec.iterations) << c.text;
    EXPECT_EQ(to_hex(d->first.salt), to_hex(c.rec.salt)) << c.text;
    EXPECT_EQ(to_hex(d->first.next_owner_hashed), to_hex(c.rec.next_owner_hashed)) << c.text;
    EXPECT_EQ(d->first.types, c.rec.types) << c.text;
    // The field checks above come first so that a mismatch names its field; this one covers the
    // record's own equality.
    EXPECT_EQ(d->first, c.rec) << c.text;
    EXPECT_EQ(log.lines, c.warnings) << c.text;
    // Encodes the expected record rather than the decoded one, so a decoding mistake cannot cancel
    // out an encoding mistake.
    EXPECT_EQ(to_hex(encode(c.rec)), to_hex(c.wire)) << c.text;
  }
}

TEST(Nsec3, TruncatedAtEachFieldIsPartial) {
  const std::string& w = peer_cases[0].wire;
  // Cut right after the hash, the record is complete with no types.
  for (int cut = 0; cut < static_cast<int>(w.size()); ++cut) {
    auto d = decode_rdata(n3::decode_exn, w.substr(0, static_cast<std::size_t>(cut)));
    // The fixed part is 1 + 1 + 2 bytes, the salt 1 + 4 and the hash 1 + 20, which makes 30. One
    // byte more starts a window that is not finished until byte 38, the full size.
    if (cut == 30) {
      ASSERT_TRUE(d.has_value());
      EXPECT_TRUE(d->first.types.empty());
    } else {
      ASSERT_FALSE(d.has_value()) << cut;
      EXPECT_EQ(d.error(), dns::decode_err(dns::Partial{})) << cut;
    }
  }
  // Handed more bytes than the record's length, the decoder still stops at its end.
  dns::name::offset_map m;
  // Length 33 ends one byte into the six-byte bitmap although the string goes on. Called without
  // decode_rdata, the overrun surfaces as an exception.
  EXPECT_THROW((void)n3::decode_exn(m, w, 0, 33), base::bytes::out_of_range);
}

TEST(Nsec3, Errors) {
  // Error offsets count from the start of the message. With the record at 8 and six bytes before
  // the bitmap, the first window sits at 14 to 16, so the repeated window number is reported at 17
  // and an oversized length byte at 15.
  struct tc {
    std::string_view what;
    std::string wire;
    dns::decode_err err;
  } cases[] = {
      {"hash algorithm 2", "02 05 00 00 00 00"_hex, dns::Not_implemented{8, "NSEC3 hash only SHA-1 supported"}},
      {"hash algorithm 0, nothing else", "00"_hex, dns::Not_implemented{8, "NSEC3 hash only SHA-1 supported"}},
      {"windows not increasing", "01 00 00 00 00 00 05 01 40 05 01 40"_hex,
       dns::Malformed{17, "block number not increasing"}},
      {"window too long", "01 00 00 00 00 00 00 ff"_hex + std::string(255, '\x01'),
       dns::Malformed{15, "bitmap length 255 exceeds 32"}},
      {"empty window", "01 00 00 00 00 00 00 00"_hex, dns::Partial{}},
  };
  for (const auto& c : cases) {
    log_capture log{base::log::level::warning};
    // The padding makes an offset relative to the record differ from one relative to the message.
    std::string msg = std::string(8, '\0') + c.wire;
    auto d = decode_rdata(n3::decode_exn, msg, 8);
    ASSERT_FALSE(d.has_value()) << c.what;
    EXPECT_EQ(d.error(), c.err) << c.what;
    EXPECT_TRUE(log.lines.empty()) << c.what << ": the unknown flag of an unsupported hash is not read";
  }
}

TEST(Nsec3, Flags) {
  struct tc {
    int byte;
    std::optional<n3::flags> flag;
    // Warnings expected from a single flags_of_int call.
    std::size_t warnings;
  } cases[] = {{0, std::nullopt, 0}, {1, n3::Opt_out{}, 0}, {3, n3::Unknown{3}, 1}, {255, n3::Unknown{255}, 1}};
  for (const auto& c : cases) {
    log_capture log{base::log::level::warning};
    EXPECT_EQ(n3::flags_of_int(c.byte), c.flag) << c.byte;
    EXPECT_EQ(n3::flags_to_int(c.flag), c.byte);
    EXPECT_EQ(log.lines.size(), c.warnings) << c.byte;
    // Each call warns again.
    (void)n3::flags_of_int(c.byte);
    EXPECT_EQ(log.lines.size(), 2 * c.warnings) << c.byte;
    n3::t r{c.flag, 0, "", "", {}};
    // Byte 1 of the record holds the flags. Going through unsigned char keeps 255 from turning
    // into -1 where char is signed.
    EXPECT_EQ(static_cast<int>(static_cast<unsigned char>(encode(r)[1])), c.byte);
  }
  log_capture log{base::log::level::warning};
  (void)n3::flags_of_int(0xab);
  // The flag is logged as two upper-case hex digits, while the record printer shows it in decimal.
  EXPECT_EQ(log.lines, std::vector<std::string>{"dns WARNING NSEC3 record with unknown flag AB"});
}

TEST(Nsec3, Order) {
  using F = std::optional<n3::flags>;
  // Ascending.
  const F flags[] = {std::nullopt, n3::Unknown{2}, n3::Unknown{200}, n3::Opt_out{}};
  for (std::size_t i = 0; i < std::size(flags); ++i)
    for (std::size_t j = 0; j < std::size(flags); ++j) {
      int want = i < j ? -1 : (i > j ? 1 : 0);
      EXPECT_EQ(n3::compare_flags(flags[i], flags[j]), want) << i << " " << j;
      // The flags decide whatever the other fields hold.
      n3::t a{flags[i], 9, "ff"_hex, "ff"_hex, {9}}, b{flags[j], 1, "00"_hex, "00"_hex, {1}};
      // Equal flags are skipped because a's larger fields would then decide. The telling pairs are
      // those with i < j, where a must sort first in spite of them.
      if (want != 0) {
        EXPECT_EQ(n3::compare(a, b), want) << i << " " << j;
      }
    }

  const n3::t base{std::nullopt, 5, "7f"_hex, "aa"_hex, {1}};
  // Each unequal case lets one field decide while later fields often point the other way:
  // iterations 6 against 5 wins over a smaller salt and hash. Salt 80 against 7f would come out
  // reversed if bytes were compared as signed, and a salt that is a prefix of the other sorts
  // first.
  struct tc {
    std::string_view what;
    n3::t other;
    int want;  // compare(base, other)
  } cases[] = {
      {"same", base, 0},
      {"iterations", {std::nullopt, 6, "00"_hex, "00"_hex, {}}, -1},
      {"salt unsigned", {std::nullopt, 5, "80"_hex, "00"_hex, {}}, -1},
      {"salt prefix", {std::nullopt, 5, "7f 00"_hex, "00"_hex, {}}, -1},
      {"salt empty", {std::nullopt, 5, "", "ff"_hex, {99}}, 1},
      {"hash", {std::nullopt, 5, "7f"_hex, "ab"_hex, {}}, -1},
      {"types", {std::nullopt, 5, "7f"_hex, "aa"_hex, {1, 2}}, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(n3::compare(base, c.other), c.want) << c.what;
    // Swapping the arguments must flip the sign, which a one-sided comparison would miss.
    EXPECT_EQ(n3::compare(c.other, base), -c.want) << c.what;
    EXPECT_EQ(base == c.other, c.want == 0) << c.what;
  }
}

TEST(Nsec3, EncodeKeepsLengthsAndDataTogether) {
  // A salt and hash beyond 255 bytes cannot be written whole; the length
  // byte must still match the bytes that follow, so the record stays readable.
  n3::t big{std::nullopt, 1, std::string(300, 's'), std::string(256, 'h'), {1}};
  // Stored in one byte without a cut, 300 would become 44 and 256 would become 0, and the decoder
  // would take leftover data for the next field.
  auto w = encode(big);
  auto d = decode_rdata(n3::decode_exn, w);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->first.salt, std::string(255, 's'));
  EXPECT_EQ(d->first.next_owner_hashed, std::string(255, 'h'));
  // The types come last, so reading them back shows that both earlier lengths matched their data.
  EXPECT_EQ(d->first.types, dns::bit_map::t{1});
}

TEST(Nsec3, Print) {
  // The dump puts 16 bytes on a row, so the 20-byte hash needs a second row at 0010. Empty data
  // gives no row, and an empty type list still leaves the space after "types".
  struct tc {
    n3::t rec;
    std::string text;
  } cases[] = {
      {peer_cases[0].rec,
       "NSEC3 opt-out 12 iterations, salt: 0000  aa bb cc dd                                      |....|, "
       "next owner 0000  17 4e b2 40 9f e2 8b cb  48 87 a1 83 6f 95 7f 0a |.N.@....H...o...|\n"
       "0010  84 25 e2 7b                                      |.%.{| types 1 46"},
      {{n3::Unknown{3}, 0, "", "41"_hex, {}},
       "NSEC3 unknown 3 0 iterations, salt: , next owner 0000  41                                               "
       "|A| types "},
      {{std::nullopt, 7, "", "", {2, 65534}}, "NSEC3 7 iterations, salt: , next owner  types 2 65534"},
  };
  for (const auto& c : cases) EXPECT_EQ(base::pretty::to_string(c.rec), c.text);
}

TEST(Nsec3, ZoneText) {
  const std::optional<dns::name::t> origin;
  // The callback knows just type 1, so type 46 appears as TYPE46 in the expected text.
  const dns::rr::text_ctx ctx{origin, [](int n) { return n == 1 ? std::string("A") : "TYPE" + std::to_string(n); }};
  // 29 bytes are 58 digits, the shortest salt that crosses the break: 56 digits, a space, then the
  // last two.
  struct tc {
    n3::t rec;
    std::string text;
  } cases[] = {
      {peer_cases[0].rec, "1\t1\t12\tAABBCCDD\t174EB2409FE28BCB4887A1836F957F0A8425E27B\tA TYPE46"},
      // No salt is "-"; no types still end in the column's tab.
      {{n3::Unknown{3}, 65535, "", "01ab"_hex, {}}, "1\t3\t65535\t-\t01AB\t"},
      // A salt longer than 28 bytes is hex with a space after every 56 digits.
      {{std::nullopt, 0, std::string(29, '\x11'), "ff"_hex, {2, 65534}},
       "1\t0\t0\t" + std::string(56, '1') + " 11\tFF\tTYPE2 TYPE65534"},
  };
  for (const auto& c : cases) {
    base::pretty::out o;
    n3::desc::text(o, c.rec, ctx);
    EXPECT_EQ(fmt::to_string(o), c.text);
  }
}

}  // namespace
