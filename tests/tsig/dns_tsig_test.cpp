/*
 * Checks TSIG signing and verification of DNS messages against MACs and wire bytes computed by
 * dnspython. A fixed update, key and signing time feed most tests, so a signature is reproducible
 * and can be compared byte for byte. The tests go from the signer and verifier working on raw
 * bytes up to the pair that also encodes and decodes the packet. Bytes to be verified are first
 * decoded to find where the TSIG record starts, because the MAC covers what stands before it. A
 * reply is chained by passing the MAC of its request to both sides. Refusals are checked for their
 * error type, the answer they produce, what they log and that the key text stays out of it.
 */
#include "tsig/dns_tsig.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "base/base64.hpp"
#include "base/pretty.hpp"
#include "dns/core.hpp"
#include "dns/packet/decode.hpp"
#include "support/hex.hpp"
#include "support/log_capture.hpp"

namespace {

namespace tsig = dns::tsig;
namespace tsig_op = dns::tsig_op;
using test_support::to_hex;

// The MACs in the tables below depend on this text, so a change here means computing them again.
// ComputeTsigAndPrefix reaches the same SHA256 MAC from 32 raw bytes written in hex, and those
// must change together with it.
const std::string secret_text = "AAUIAtANDqtOTPzRFC1OWrPPAwXKESOQNOeeKrhjHt1=";

// The tool's update for www.example.org 192.0.2.7 in zone example.org, id
// 0x1234: SOA question, delete all A of the host, add the host 60 A.
const std::string update_bytes =
    "1234 2800 0001 0000 0002 0000 076578616d706c65036f7267 00 0006 0001"
    " 03777777c00c 0001 00ff 00000000 0000"
    " c01d 0001 0001 0000003c 0004 c0000207"_hex;

// The key name in the uncompressed, lower-cased form a TSIG record owner has.
const std::string key_owner = "056d796b6579075f757064617465076578616d706c65036f726700"_hex;

// The default has to name the same owner as key_owner and the record tails, since the key name is
// part of what the MAC covers. An invalid name makes value() throw instead of returning an error.
dns::name::t key_name(std::string_view s = "mykey._update.example.org") {
  return base::domain_name::of_string(s).value();
}

// Parses a "name:algorithm:text" string and keeps the key, dropping the name, so tests pass the
// key name separately. The text is not required to be base64 at this stage: the malformed texts
// used below get through here and are refused later, when a message is signed or verified.
dns::dnskey::t key(std::string_view alg = "SHA256", std::string_view text = secret_text) {
  return dns::dnskey::name_key_of_string(fmt::format("mykey._update.example.org:{}:{}", alg, text)).value().second;
}

// Times are whole seconds since the epoch. Tests that need a moment before the epoch build it from
// a negative span instead.
base::ptime::t at(std::int64_t secs) { return dns::of_int64(secs).value(); }

// The defaults match the dnspython fixtures: 1700000000 appears in them as 00006553f100 and the
// fudge, left at its default here, as 012c, which is 300 seconds. No MAC is given; tests that need
// one in the data add it through with_mac.
tsig::t tsig_data(tsig::algorithm alg = tsig::algorithm::SHA256, std::int64_t secs = 1700000000,
                  std::uint16_t original_id = 0x1234) {
  return tsig::tsig(alg, at(secs), {.original_id = original_id}).value();
}

// Overwrites the additional count, the big-endian 16-bit field at bytes 10 and 11, in a copy of
// the message. For 0xfffe it writes ff and then fe. The string must hold at least 12 bytes, as
// nothing is checked here.
std::string with_arcount(std::string b, std::uint16_t n) {
  b[10] = static_cast<char>(n >> 8);
  b[11] = static_cast<char>(n & 0xff);
  return b;
}

// Meant for fixtures that must decode: value() throws on a message that does not, which fails the
// test at once.
dns::packet::t decoded(std::string_view b) { return dns::packet::decode(b).value(); }

// The bytes before the TSIG record, for example the first 61 of the signed update. The result is a
// view, so b must outlive it and must be the same bytes m was decoded from, and m must have a TSIG
// record. The additional count inside still includes that record, although the MAC was computed
// without it; the verifier has to allow for that.
std::string_view signed_part(std::string_view b, const dns::packet::t& m) {
  return b.substr(0, static_cast<std::size_t>(m.tsig->off));
}

// The secret never stands in log lines: neither its text nor its bytes.
void expect_no_secret(const std::vector<std::string>& lines) {
  // Two searches per line: the whole key text, and then its first eight characters. The shorter
  // one also catches a text printed in part, and the altered key of the mismatch tests, which
  // starts with the same characters.
  for (const auto& l : lines) {
    EXPECT_EQ(l.find(secret_text), std::string::npos) << l;
    EXPECT_EQ(l.find("AAECAwQF"), std::string::npos) << l;
  }
}

// One algorithm with the MAC and record it must give. The two tails differ in the owner name
// alone: peer_tail ends it with the pointer c00c to the zone name at offset 12 and serves as input
// to the verifier, while our_tail is what the signer must write. Other tests take the SHA256 entry
// by its index 2, so the order of the table matters.
struct alg_case {
  std::string_view key_alg;
  tsig::algorithm alg;
  std::string mac;
  std::string peer_tail;  // the TSIG record as dnspython writes it (owner compressed)
  std::string our_tail;   // the same record with the owner written out
};

// MACs and records computed by dnspython for the update above, signed at
// 1700000000 with fudge 300.
const alg_case alg_cases[] = {
    {"SHA1", tsig::algorithm::SHA1, "8486986418da86d5c746919ee45f3fa377ce7bf9"_hex,
     "056d796b6579075f757064617465c00c00fa00ff00000000002f09686d61632d736861310000006553f100012c00148486986418da86d5c746919ee45f3fa377ce7bf9123400000000"_hex,
     "056d796b6579075f757064617465076578616d706c65036f72670000fa00ff00000000002f09686d61632d736861310000006553f100012c00148486986418da86d5c746919ee45f3fa377ce7bf9123400000000"_hex},
    {"SHA224", tsig::algorithm::SHA224, "6e8e3f73a5379342791668d5a3617c78edc1e6061d656009950dc673"_hex,
     "056d796b6579075f757064617465c00c00fa00ff0000000000390b686d61632d7368613232340000006553f100012c001c6e8e3f73a5379342791668d5a3617c78edc1e6061d656009950dc673123400000000"_hex,
     "056d796b6579075f757064617465076578616d706c65036f72670000fa00ff0000000000390b686d61632d7368613232340000006553f100012c001c6e8e3f73a5379342791668d5a3617c78edc1e6061d656009950dc673123400000000"_hex},
    {"SHA256", tsig::algorithm::SHA256, "774278deb312d6612a99e619a4a687e343b71ca7a464390b17b77ddb1594162a"_hex,
     "056d796b6579075f757064617465c00c00fa00ff00000000003d0b686d61632d7368613235360000006553f100012c0020774278deb312d6612a99e619a4a687e343b71ca7a464390b17b77ddb1594162a123400000000"_hex,
     "056d796b6579075f757064617465076578616d706c65036f72670000fa00ff00000000003d0b686d61632d7368613235360000006553f100012c0020774278deb312d6612a99e619a4a687e343b71ca7a464390b17b77ddb1594162a123400000000"_hex},
    {"SHA384", tsig::algorithm::SHA384,
     "6fc2533d934e542487582cf1beb7fb81a3fecc45c33d396a0ddf147c68faf97e1cbcca49775c664756323bb0b9df8053"_hex,
     "056d796b6579075f757064617465c00c00fa00ff00000000004d0b686d61632d7368613338340000006553f100012c00306fc2533d934e542487582cf1beb7fb81a3fecc45c33d396a0ddf147c68faf97e1cbcca49775c664756323bb0b9df8053123400000000"_hex,
     "056d796b6579075f757064617465076578616d706c65036f72670000fa00ff00000000004d0b686d61632d7368613338340000006553f100012c00306fc2533d934e542487582cf1beb7fb81a3fecc45c33d396a0ddf147c68faf97e1cbcca49775c664756323bb0b9df8053123400000000"_hex},
    {"SHA512", tsig::algorithm::SHA512,
     "333c5d191b3cee3dca48c86fbae97cd2d930f486e16772fcf4757ebc1260ab9ab370dbce7e79028269cc2e7f8eb46d8c07452f80b1e11c645fba07d5d0581871"_hex,
     "056d796b6579075f757064617465c00c00fa00ff00000000005d0b686d61632d7368613531320000006553f100012c0040333c5d191b3cee3dca48c86fbae97cd2d930f486e16772fcf4757ebc1260ab9ab370dbce7e79028269cc2e7f8eb46d8c07452f80b1e11c645fba07d5d0581871123400000000"_hex,
     "056d796b6579075f757064617465076578616d706c65036f72670000fa00ff00000000005d0b686d61632d7368613531320000006553f100012c0040333c5d191b3cee3dca48c86fbae97cd2d930f486e16772fcf4757ebc1260ab9ab370dbce7e79028269cc2e7f8eb46d8c07452f80b1e11c645fba07d5d0581871123400000000"_hex},
};

// Signs with no previous MAC and no size limit, so the result depends on the message, key name,
// TSIG data and key alone.
TEST(DnsTsigSign, AllAlgorithmsMatchDnspython) {
  const auto msg = decoded(update_bytes);
  for (const auto& c : alg_cases) {
    SCOPED_TRACE(c.key_alg);
    auto r = dns_tsig::sign(std::nullopt, std::nullopt, key_name(), tsig_data(c.alg), key(c.key_alg), msg,
                            update_bytes);
    ASSERT_TRUE(r);
    EXPECT_EQ(to_hex(r->mac), to_hex(c.mac));
    // Besides appending the record, the signer must raise the additional count from 0 to 1. With
    // SHA256 the 61 bytes of the update gain a 98-byte record, giving 159.
    EXPECT_EQ(to_hex(r->bytes), to_hex(with_arcount(update_bytes, 1) + c.our_tail));
    // The same message signed again gives the same bytes.
    auto again = dns_tsig::sign(std::nullopt, std::nullopt, key_name(), tsig_data(c.alg), key(c.key_alg), msg,
                                update_bytes);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->bytes, r->bytes);
  }
}

// Secrets of 1, 100 and 200 bytes (byte i is 7i + 3): shorter and longer
// than a hash block (an HMAC key longer than the block is hashed first), the
// last also longer than the signer keeps on its stack.  MACs by dnspython
// for the update above at 1700000000.
TEST(DnsTsigSign, SecretsOfAnyLengthMatchDnspython) {
  // The lengths are chosen around the hash block, 64 bytes for SHA256 and 128 for SHA512. A secret
  // of 100 bytes is therefore hashed first under SHA256 but used as it is under SHA512, while 200
  // bytes exceeds both blocks and 1 byte is padded in both.
  struct secret_case {
    std::string_view key_alg;
    tsig::algorithm alg;
    std::size_t length;
    std::string mac;
  } cases[] = {
      {"SHA256", tsig::algorithm::SHA256, 1, "2c92013ce905aa5951636263e2847fcc35b71aa090f7dd5f452e880aefd8dac1"_hex},
      {"SHA256", tsig::algorithm::SHA256, 100, "9b0cfd9c882c8551172eb5482a8b1337754cdacaafacd72e3d34dc620ead0364"_hex},
      {"SHA256", tsig::algorithm::SHA256, 200, "fb586e050a7c1645a96094cbe0dc630137d95bff350e865dbaf84a154ccadd18"_hex},
      {"SHA512", tsig::algorithm::SHA512, 1,
       "49670b8bb6889984bbb76c411fea7182db2fa777d9a824feb56aabc005badf1f325a270f2679a9857b64c5cb95b18b0804ed2f38752ca02e90659ed4477bf1d2"_hex},
      {"SHA512", tsig::algorithm::SHA512, 100,
       "94806875d9fd1d77343b4851df2fe66cb011f97a4f772e09caded6535bf1b7c000b91bc699987af0da78b2822e8c501b9553d165d038b05ac1bbf66529a96d42"_hex},
      {"SHA512", tsig::algorithm::SHA512, 200,
       "63b0fe710f61e8b2e03707ea54814e4a64397706607a64f43afdbdc544fd8418aacc0b10d27911cac2009aaf576b2b7f06cba6881868679a552eaa2c4fcf2133"_hex},
  };
  const auto msg = decoded(update_bytes);
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {} bytes", c.key_alg, c.length));
    std::string secret;
    // Gives 3, 10, 17 and so on; the mask wraps the value past 255, so byte 36 is 255 and byte 37
    // is 6. The dnspython MACs were made with the same pattern.
    for (std::size_t i = 0; i < c.length; ++i) secret.push_back(static_cast<char>((i * 7 + 3) & 0xff));
    // The key holds its secret as base64 text, so the raw bytes are encoded before they go in.
    const auto k = key(c.key_alg, base::base64::encode(secret));
    auto r = dns_tsig::sign(std::nullopt, std::nullopt, key_name(), tsig_data(c.alg), k, msg, update_bytes);
    ASSERT_TRUE(r);
    EXPECT_EQ(to_hex(r->mac), to_hex(c.mac));
    // Verifying what was just signed shows that both directions treat a long or short secret
    // alike. The signed bytes are decoded again because the verifier needs the received TSIG data
    // and the offset of its record.
    const auto signed_msg = decoded(r->bytes);
    auto v = dns_tsig::verify_raw(std::nullopt, at(1700000000), key_name(), k, signed_msg.tsig->tsig,
                                  signed_part(r->bytes, signed_msg));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->mac, c.mac);
  }
}

// Tests the two building blocks of signing by themselves: the MAC computation and the prefix that
// chains a message to an earlier MAC.
TEST(DnsTsigSign, ComputeTsigAndPrefix) {
  // compute_tsig takes the secret as raw bytes, not as the base64 text a key carries. The key name
  // is given in mixed case on purpose: the MAC must still be the one for the lower-case name.
  std::string secret = "000819304d06603ce44daf5fc05ed62e689b1ee62bc7f7831c7e8cec6557a7c0"_hex;
  auto mac = dns_tsig::compute_tsig(key_name("MyKey._Update.Example.ORG"), tsig_data(), secret, update_bytes);
  ASSERT_TRUE(mac);
  EXPECT_EQ(to_hex(*mac), to_hex(alg_cases[2].mac));

  // Without a previous MAC the prefix is empty. Otherwise it is the MAC behind its length in two
  // bytes, so 32 bytes are preceded by 0020. A MAC of 65536 bytes has a length that does not fit
  // those two bytes and gives no prefix at all.
  EXPECT_EQ(dns_tsig::mac_to_prep(std::nullopt), std::string{});
  std::string prev(32, '\x5a');
  EXPECT_EQ(dns_tsig::mac_to_prep(prev), "0020"_hex + prev);
  EXPECT_EQ(dns_tsig::mac_to_prep(std::string(65536, 'x')), std::nullopt);
}

// The MAC covers the original id (RFC 8945 section 4.3.2), as dnspython
// computes it for a message whose id differs from its TSIG original id.
TEST(DnsTsigSign, MacCoversOriginalId) {
  // The message starts with id 0x1234 while the TSIG data says 0x4321. A signer that hashed the
  // header as it stands would return the SHA256 MAC of the table above, so the different value
  // expected here proves the id was replaced for hashing.
  auto r = dns_tsig::sign(std::nullopt, std::nullopt, key_name(), tsig_data(tsig::algorithm::SHA256, 1700000000, 0x4321),
                          key(), decoded(update_bytes), update_bytes);
  ASSERT_TRUE(r);
  EXPECT_EQ(to_hex(r->mac), to_hex("f41556da1ac9ccd7cc3d9b2d97ede079ebdfc9b43ea08b4b55b20fbe2030eb56"_hex));
  EXPECT_EQ(r->bytes.substr(0, 2), "1234"_hex);  // the message id itself is kept
}

// Inputs that cannot be signed give an empty result instead of bytes with a broken signature.
TEST(DnsTsigSign, Refusals) {
  const auto msg = decoded(update_bytes);
  // The packet stays the same in each case; what varies is the raw bytes or the key. The TSIG data
  // is the SHA256 default, which is why a valid SHA1 key is refused as well.
  struct refusal_case {
    const char* what;
    std::string bytes;
    dns::dnskey::t k;
  };
  const refusal_case cases[] = {
      {"ARCOUNT 65535 would wrap", with_arcount(update_bytes, 0xffff), key()},
      {"shorter than a header", update_bytes.substr(0, 11), key()},
      {"empty", std::string{}, key()},
      {"key text not base64", update_bytes, key("SHA256", "AAEC*wQF")},
      {"key of another algorithm", update_bytes, key("SHA1")},
      {"key algorithm without TSIG", update_bytes, key("RSASHA256", "AAECAwQF")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::log_capture log;
    EXPECT_FALSE(dns_tsig::sign(std::nullopt, std::nullopt, key_name(), tsig_data(), c.k, msg, c.bytes));
    // These refusals are silent, unlike the one for a message over its size limit, which logs a
    // line.
    EXPECT_TRUE(log.lines.empty());
  }
  // add_tsig checks the count and the header length itself, so a caller that skips sign meets the
  // same refusals. A count of 0xffff plus one would wrap to 0.
  EXPECT_FALSE(dns_tsig::add_tsig(std::nullopt, key_name(), tsig_data(), with_arcount(update_bytes, 0xffff)));
  EXPECT_FALSE(dns_tsig::add_tsig(std::nullopt, key_name(), tsig_data(), update_bytes.substr(0, 11)));
  // 0xfffe is the highest count that still has room for one more record; it becomes 0xffff.
  auto ok = dns_tsig::add_tsig(std::nullopt, key_name(), tsig_data(), with_arcount(update_bytes, 0xfffe));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->substr(10, 2), "ffff"_hex);
}

// The limit is inclusive and applies to the message with its TSIG record: 159 bytes pass under a
// limit of 159 and are refused under 158.
TEST(DnsTsigSign, SizeLimit) {
  const auto msg = decoded(update_bytes);
  auto full = dns_tsig::sign(std::nullopt, std::nullopt, key_name(), tsig_data(), key(), msg, update_bytes);
  ASSERT_TRUE(full);
  const int size = static_cast<int>(full->bytes.size());
  auto exact = dns_tsig::sign(std::nullopt, size, key_name(), tsig_data(), key(), msg, update_bytes);
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->bytes, full->bytes);
  // add_tsig computes no MAC, it writes the one already in the data. Filling in the MAC from the
  // full signature therefore has to give the same bytes as sign.
  const auto with_mac = tsig::with_mac(tsig_data(), full->mac);
  EXPECT_EQ(dns_tsig::add_tsig(size, key_name(), with_mac, update_bytes), full->bytes);
  EXPECT_FALSE(dns_tsig::add_tsig(size - 1, key_name(), with_mac, update_bytes));

  // An update is a request, and there is no one to send an error answer to, so the signer gives up
  // and logs one line. A reply in the same position is handled differently, as the next test
  // shows.
  test_support::log_capture log;
  EXPECT_FALSE(dns_tsig::sign(std::nullopt, size - 1, key_name(), tsig_data(), key(), msg, update_bytes));
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "dns_tsig ERROR dns_tsig sign: truncated, is a request, not doing anything");
}

// A reply that does not fit becomes a signed error answer: the reply's id,
// flags plus TC and question, nothing else.  Expected bytes and MAC from
// dnspython (which writes the owner compressed; the MAC is the same).
TEST(DnsTsigSign, TruncatedReplyBecomesSignedErrorAnswer) {
  // An answer of 49 bytes: the header, a 21-byte question and one A record of 16 bytes. Flags 8500
  // have the truncation bit clear.
  const std::string reply =
      "4444 8500 0001 0001 0000 0000 03777777076578616d706c65036f726700 0001 0001"
      " c00c 0001 0001 0000003c 0004 c0000207"_hex;
  const auto msg = decoded(reply);
  std::string request_mac;
  for (int i = 0; i < 32; ++i) request_mac.push_back(static_cast<char>(i));
  // The original id must be the reply's own id, 0x4444, as the record expected below ends with it.
  const auto v = tsig_data(tsig::algorithm::SHA256, 1700000000, 0x4444);

  // Passing the request's MAC first chains the reply to it. Signing without a limit gives the
  // expected full size, 49 + 98 = 147 bytes.
  auto full = dns_tsig::sign(request_mac, std::nullopt, key_name(), v, key(), msg, reply);
  ASSERT_TRUE(full);
  EXPECT_EQ(to_hex(full->mac), to_hex("976242d33a13a945fab0afc2e6c7a30139e919f486b686cf8c4716923182b96f"_hex));

  test_support::log_capture log;
  // One byte less than the full reply forces the fallback. Dropping the answer record leaves 12 +
  // 21 + 98 = 131 bytes, which fits in 146.
  auto cut = dns_tsig::sign(request_mac, static_cast<int>(full->bytes.size()) - 1, key_name(), v, key(), msg, reply);
  ASSERT_TRUE(cut);
  const std::string mac = "9c3687a533d596d500ee4e4508101fb94fb7ccebf339592405e013db1fdb859a"_hex;
  // The MAC differs from the full reply's because the header and the records it covers have
  // changed.
  EXPECT_EQ(to_hex(cut->mac), to_hex(mac));
  // Flags 8500 become 8700 as the truncation bit is added, and the answer count goes to 0. The
  // error field in the TSIG record stays 0: truncation is shown by the header flag.
  EXPECT_EQ(to_hex(cut->bytes),
            to_hex("4444 8700 0001 0000 0000 0001 03777777076578616d706c65036f726700 0001 0001"_hex + key_owner +
                   "00fa 00ff 00000000 003d 0b686d61632d73686132353600 00006553f100 012c 0020"_hex + mac +
                   "4444 0000 0000"_hex));
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_TRUE(log.lines[0].starts_with("dns_tsig ERROR dns_tsig sign: truncated reply ")) << log.lines[0];
  EXPECT_TRUE(log.lines[0].ends_with(", sending tsig error")) << log.lines[0];
  expect_no_secret(log.lines);
}

// The signed error answer to a reply with EDNS data carries its OPT record
// (payload 512) right before the TSIG record, within the limit, whose MAC
// covers the bytes before it: under a limit just below the signed reply, and
// under one that leaves no room for the question next to OPT and TSIG.
TEST(DnsTsigSign, TruncatedEdnsReplyErrorAnswerWithinLimit) {
  // The reply of the previous test with an 11-byte OPT record that advertises 04d0, a payload of
  // 1232 bytes. It is 60 bytes long unsigned and 158 signed.
  const std::string reply =
      "4444 8500 0001 0001 0000 0001 03777777076578616d706c65036f726700 0001 0001"
      " c00c 0001 0001 0000003c 0004 c0000207 00 0029 04d0 00 00 0000 0000"_hex;
  const auto msg = decoded(reply);
  const auto v = tsig_data(tsig::algorithm::SHA256, 1700000000, 0x4444);
  auto full = dns_tsig::sign(std::nullopt, std::nullopt, key_name(), v, key(), msg, reply);
  ASSERT_TRUE(full);
  // Header, question, OPT and TSIG need 12 + 21 + 11 + 98 = 142 bytes. That fits the first limit,
  // 157, but not 130, where the answer must do without its question and comes to 121.
  for (int limit : {static_cast<int>(full->bytes.size()) - 1, 130}) {
    SCOPED_TRACE(limit);
    test_support::log_capture log;
    auto r = dns_tsig::sign(std::nullopt, limit, key_name(), v, key(), msg, reply);
    ASSERT_TRUE(r);
    EXPECT_LE(r->bytes.size(), static_cast<std::size_t>(limit));
    EXPECT_NE(r->bytes[2] & 0x02, 0);
    // Starts at byte 6, past the question count, because that count depends on the limit. The
    // other counts do not: no answer, no authority, and OPT and TSIG as additional records.
    EXPECT_EQ(to_hex(r->bytes.substr(6, 6)), to_hex("0000 0000 0002"_hex));
    // The signer writes the key name uncompressed, so the TSIG record can be found by its owner
    // and type 00fa without decoding. The search runs from the end because the record comes last.
    const std::size_t at_tsig = r->bytes.rfind(key_owner + "00fa"_hex);
    ASSERT_NE(at_tsig, std::string::npos);
    // Leaves room for a header and an OPT record before the TSIG record, so the subtraction of 11
    // below cannot run below zero.
    ASSERT_GE(at_tsig, 12u + 11u);
    EXPECT_EQ(to_hex(r->bytes.substr(at_tsig - 11, 11)), to_hex("00 0029 0200 00 00 0000 0000"_hex));
    // The data that was signed, with the new MAC put in, must verify over exactly the bytes before
    // the record. This fails if the OPT record was added or changed after the MAC was computed.
    EXPECT_TRUE(dns_tsig::verify_raw(std::nullopt, at(1700000000), key_name(), key(), tsig::with_mac(v, r->mac),
                                     r->bytes.substr(0, at_tsig)));
    expect_no_secret(log.lines);
  }
}

TEST(DnsTsigVerify, DnspythonSignedUpdatesVerify) {
  for (const auto& c : alg_cases) {
    SCOPED_TRACE(c.key_alg);
    // Builds what a peer sends: the update with its count raised to 1 and the record with the
    // compressed owner. Decoding expands that owner to the full key name.
    const std::string b = with_arcount(update_bytes, 1) + c.peer_tail;
    const auto m = decoded(b);
    ASSERT_TRUE(m.tsig);
    auto r = dns_tsig::verify_raw(std::nullopt, at(1700000010), m.tsig->key_name, key(c.key_alg), m.tsig->tsig,
                                  signed_part(b, m));
    ASSERT_TRUE(r) << base::pretty::to_string(tsig_op::pp_e, r.error());
    EXPECT_EQ(r->mac, c.mac);
    // verify_raw returns the received TSIG data with its signing time replaced by the verifier's
    // own clock, here ten seconds later. The MAC it returns is still the received one.
    EXPECT_EQ(r->tsig, tsig::with_signed(m.tsig->tsig, at(1700000010)).value());
  }
}

// A reply signed by dnspython, chained to the MAC of our request.
TEST(DnsTsigVerify, ChainedReply) {
  const std::string reply =
      "1234 a800 0001 0000 0000 0001 076578616d706c65036f7267 00 0006 0001"
      " 056d796b6579075f757064617465c00c 00fa 00ff 00000000 003d 0b686d61632d73686132353600 00006553f105 012c"
      " 0020 a5b8327e0938688c75da02b1c57b26892bf88d1dd97da47f1fcb8ce9fae42169 1234 0000 0000"_hex;
  // The dnspython reply was made for the MAC of this very request. It can be a fixed string
  // because signing the same update with the same time and key gives the same MAC.
  auto request = dns_tsig::sign(std::nullopt, std::nullopt, key_name(), tsig_data(), key(), decoded(update_bytes),
                                update_bytes);
  ASSERT_TRUE(request);
  const auto m = decoded(reply);
  auto r = dns_tsig::verify_raw(request->mac, at(1700000005), key_name(), key(), m.tsig->tsig, signed_part(reply, m));
  ASSERT_TRUE(r) << base::pretty::to_string(tsig_op::pp_e, r.error());
  EXPECT_EQ(to_hex(r->mac), to_hex("a5b8327e0938688c75da02b1c57b26892bf88d1dd97da47f1fcb8ce9fae42169"_hex));
  // Without the chain the same reply does not verify.
  auto unchained = dns_tsig::verify_raw(std::nullopt, at(1700000005), key_name(), key(), m.tsig->tsig, signed_part(reply, m));
  ASSERT_FALSE(unchained);
  EXPECT_TRUE(std::holds_alternative<tsig_op::Invalid_mac>(unchained.error()));
}

// A flat form of the verification result, so that a table can name the expected outcome and
// compare it directly.
enum class kind { ok, bad_key, invalid_mac, bad_truncation, bad_timestamp };

kind kind_of(const std::expected<dns_tsig::raw_verified, tsig_op::e>& r) {
  if (r) return kind::ok;
  return std::visit(
      [](const auto& x) {
        using X = std::decay_t<decltype(x)>;
        // Three alternatives are named and whatever is left counts as a bad timestamp. A new error
        // type would fall into that last branch without a compile error, so it needs a branch of
        // its own.
        if constexpr (std::is_same_v<X, tsig_op::Bad_key>) return kind::bad_key;
        else if constexpr (std::is_same_v<X, tsig_op::Invalid_mac>) return kind::invalid_mac;
        else if constexpr (std::is_same_v<X, tsig_op::Bad_truncation>) return kind::bad_truncation;
        else return kind::bad_timestamp;
      },
      r.error());
}

// Starts from one valid signed update and changes a single input per case, so that a failure
// points at the check concerned.
TEST(DnsTsigVerify, Errors) {
  const std::string b = with_arcount(update_bytes, 1) + alg_cases[2].peer_tail;
  const auto m = decoded(b);
  const auto received = m.tsig->tsig;
  const std::string part(signed_part(b, m));
  std::string flipped_mac = received.mac;
  // Flipping one bit by XOR changes the byte whatever its value was.
  flipped_mac[7] = static_cast<char>(flipped_mac[7] ^ 1);
  std::string other_id = part;
  other_id[0] = '\x99';  // as a forwarder would change it; the MAC covers the original id
  std::string changed_body = part;
  changed_body[part.size() - 1] = '\x08';

  const std::int64_t t0 = 1700000000;
  // One call of the verifier: time, key, TSIG data, covered bytes and previous MAC, with the
  // outcome wanted.
  struct c {
    const char* what;
    std::int64_t now;
    dns::dnskey::t k;
    tsig::t v;
    std::string part;
    std::optional<std::string> prev;
    kind want;
  };
  // The time window excludes its ends: with a fudge of 300, a distance of 299 seconds passes and
  // 300 fails. A MAC cut to 16 of its 32 bytes is refused for its length, although those bytes are
  // correct. Changing the original id breaks the MAC because that id stands in for the message id
  // when hashing.
  const c cases[] = {
      {"as signed", t0, key(), received, part, std::nullopt, kind::ok},
      {"id changed in transit", t0, key(), received, other_id, std::nullopt, kind::ok},
      {"one second inside the lower bound", t0 + 299, key(), received, part, std::nullopt, kind::ok},
      {"one second inside the upper bound", t0 - 299, key(), received, part, std::nullopt, kind::ok},
      {"key text not base64", t0, key("SHA256", "AAEC*wQF"), received, part, std::nullopt, kind::bad_key},
      {"hmac-sha256 record under a hmac-sha1 key", t0, key("SHA1"), received, part, std::nullopt, kind::bad_key},
      {"key algorithm without TSIG", t0, key("ED25519", "AAECAwQF"), received, part, std::nullopt, kind::bad_key},
      {"signed part shorter than a header", t0, key(), received, part.substr(0, 11), std::nullopt, kind::bad_key},
      {"empty MAC", t0, key(), tsig::with_mac(received, ""), part, std::nullopt, kind::bad_truncation},
      {"truncated MAC", t0, key(), tsig::with_mac(received, received.mac.substr(0, 16)), part, std::nullopt,
       kind::bad_truncation},
      {"MAC one byte changed", t0, key(), tsig::with_mac(received, flipped_mac), part, std::nullopt,
       kind::invalid_mac},
      {"message changed", t0, key(), received, changed_body, std::nullopt, kind::invalid_mac},
      {"other secret", t0, key("SHA256", "AAFBFmEXCggJEJpILV2APnDCTpXIJYAKFHqjGtrvQl4="), received, part,
       std::nullopt, kind::invalid_mac},
      {"unexpected previous MAC", t0, key(), received, part, std::string(32, 'x'), kind::invalid_mac},
      {"original id changed", t0, key(), [&] { auto v = received; v.original_id = 0x1235; return v; }(), part,
       std::nullopt, kind::invalid_mac},
      {"now exactly signed + fudge", t0 + 300, key(), received, part, std::nullopt, kind::bad_timestamp},
      {"now exactly signed - fudge", t0 - 300, key(), received, part, std::nullopt, kind::bad_timestamp},
  };
  for (const auto& x : cases) {
    SCOPED_TRACE(x.what);
    auto r = dns_tsig::verify_raw(x.prev, at(x.now), key_name(), x.k, x.v, x.part);
    EXPECT_EQ(kind_of(r), x.want);
    if (!r) {
      // Every error carries the key name and the TSIG data as received.
      std::visit(
          [&](const auto& e) {
            // The generic visitor compiles only while each error type has these two members, so it
            // also guards the shape of the error variant.
            EXPECT_EQ(e.key_name, key_name());
            EXPECT_EQ(e.tsig, x.v);
          },
          r.error());
      EXPECT_EQ(base::pretty::to_string(tsig_op::pp_e, r.error()).find(secret_text), std::string::npos);
    }
  }
}

// A time now inside the window that does not fit 48 bits (before the
// epoch) cannot become the verified time signed.
TEST(DnsTsigVerify, NowOutside48Bits) {
  // Signed at second 5 with a fudge of 300, so the window reaches below zero and second -1 lies
  // well inside it. A failure there cannot come from the distance between the two times.
  const auto v = tsig_data(tsig::algorithm::SHA256, 5);
  auto signed_ = dns_tsig::sign(std::nullopt, std::nullopt, key_name(), v, key(), decoded(update_bytes), update_bytes);
  ASSERT_TRUE(signed_);
  const auto m = decoded(signed_->bytes);
  // The control case: second 0 is the smallest time the field can hold, and it verifies.
  EXPECT_EQ(kind_of(dns_tsig::verify_raw(std::nullopt, at(0), key_name(), key(), m.tsig->tsig,
                                         signed_part(signed_->bytes, m))),
            kind::ok);
  const auto before_epoch = base::ptime::t::of_span(base::ptime::span::of_int_s(-1)).value();
  EXPECT_EQ(kind_of(dns_tsig::verify_raw(std::nullopt, before_epoch, key_name(), key(), m.tsig->tsig,
                                         signed_part(signed_->bytes, m))),
            kind::bad_timestamp);
}

// The NOTAUTH answer a server sends to the update request when it fails.
std::string notauth_answer(std::string_view tsig_rdata_tail) {
  // The request's flags 2800 come back as a809: the response bit is set, the opcode is kept and
  // the response code is 9. The zone question is repeated and the update records are left out. The
  // argument begins at the type of the TSIG record, since its owner is already written here.
  return "1234 a809 0001 0000 0000 0001 076578616d706c65036f7267 00 0006 0001"_hex + key_owner +
         std::string(tsig_rdata_tail);
}

TEST(DnsTsigVerify, ServerErrorAnswers) {
  const std::string b = with_arcount(update_bytes, 1) + alg_cases[2].peer_tail;
  const auto m = decoded(b);
  const auto received = m.tsig->tsig;
  const std::string part(signed_part(b, m));
  // The unsigned record: empty MAC, the request's algorithm, times and
  // original id, and the TSIG error.
  auto unsigned_tail = [](std::string_view err) {
    // The data length is 001d, 29 bytes: the 61 of a full SHA256 record less its 32-byte MAC. The
    // argument is the two-byte TSIG error that stands between the original id and the empty other
    // data.
    return "00fa 00ff 00000000 001d 0b686d61632d73686132353600 00006553f100 012c 0000 1234"_hex + std::string(err) +
           "0000"_hex;
  };
  // The key is optional here because a server may not know the name a request uses; that case gets
  // the same answer as a key whose text cannot be decoded.
  struct c {
    const char* what;
    std::optional<dns::dnskey::t> k;
    tsig::t v;
    std::string answer;
  };
  // The expected error codes are 17 for a missing or unusable key, 16 for a wrong MAC and 22 for a
  // MAC that is too short.
  const c cases[] = {
      {"no key", std::nullopt, received, notauth_answer(unsigned_tail("0011"_hex))},
      {"key text not base64", key("SHA256", "AAEC*wQF"), received, notauth_answer(unsigned_tail("0011"_hex))},
      {"invalid MAC", key("SHA256", "AAFBFmEXCggJEJpILV2APnDCTpXIJYAKFHqjGtrvQl4="), received,
       notauth_answer(unsigned_tail("0010"_hex))},
      {"truncated MAC", key(), tsig::with_mac(received, received.mac.substr(0, 10)),
       notauth_answer(unsigned_tail("0016"_hex))},
  };
  for (const auto& x : cases) {
    SCOPED_TRACE(x.what);
    test_support::log_capture log;
    // verify wraps the raw check for a server: on failure it also returns the bytes to send back
    // and writes the log line, which verify_raw leaves to its caller.
    auto r = dns_tsig::verify(std::nullopt, at(1700000000), m, key_name(), x.k, x.v, part);
    ASSERT_FALSE(r);
    ASSERT_TRUE(r.error().answer);
    EXPECT_EQ(to_hex(*r.error().answer), to_hex(x.answer));
    // The client that receives such an unsigned answer reports a truncated MAC.
    const auto a = decoded(*r.error().answer);
    ASSERT_TRUE(a.tsig);
    // The empty MAC is refused by its length, so the client gets this outcome whatever the error
    // code inside says.
    EXPECT_EQ(kind_of(dns_tsig::verify_raw(received.mac, at(1700000000), key_name(), key(), a.tsig->tsig,
                                           signed_part(*r.error().answer, a))),
              kind::bad_truncation);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_TRUE(log.lines[0].starts_with("dns_tsig ERROR error ")) << log.lines[0];
    EXPECT_NE(log.lines[0].find(" while verifying "), std::string::npos) << log.lines[0];
    expect_no_secret(log.lines);
  }
}

// BADTIME: signed, chained to the request's MAC, other time now; expected
// MAC from dnspython.
TEST(DnsTsigVerify, ServerBadTimeAnswerIsSignedAndChained) {
  const std::string b = with_arcount(update_bytes, 1) + alg_cases[2].peer_tail;
  const auto m = decoded(b);
  test_support::log_capture log;
  // The clock is exactly 300 seconds past the signing time, the first second outside the window.
  // The MAC itself is correct, so the answer can be signed and chained to it.
  auto r = dns_tsig::verify(std::nullopt, at(1700000300), m, key_name(), key(), m.tsig->tsig, signed_part(b, m));
  ASSERT_FALSE(r);
  EXPECT_TRUE(std::holds_alternative<tsig_op::Bad_timestamp>(r.error().error));
  ASSERT_TRUE(r.error().answer);
  const std::string mac = "a386e34544368bf313f23c727a6ab722f60faf3245700ad3dbb16038c6bf912c"_hex;
  // The record keeps the request's signing time, 6553f100, and carries the server's clock in its
  // other data: 6553f22c is 1700000300. Those six extra bytes raise the data length from 003d to
  // 0043. The error code 0012 is 18.
  EXPECT_EQ(to_hex(*r.error().answer),
            to_hex(notauth_answer("00fa 00ff 00000000 0043 0b686d61632d73686132353600 00006553f100 012c 0020"_hex +
                                  mac + "1234 0012 0006 00006553f22c"_hex)));
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_TRUE(log.lines[0].starts_with("dns_tsig ERROR error bad timestamp: ")) << log.lines[0];
  expect_no_secret(log.lines);
}

TEST(DnsTsigVerify, ServerAcceptsAndRefusesReplies) {
  const std::string b = with_arcount(update_bytes, 1) + alg_cases[2].peer_tail;
  const auto m = decoded(b);
  auto ok = dns_tsig::verify(std::nullopt, at(1700000000), m, key_name(), key(), m.tsig->tsig, signed_part(b, m));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->mac, alg_cases[2].mac);
  // On success the key is handed back with the MAC, so a caller can sign its reply from this one
  // result.
  EXPECT_EQ(ok->key, key());

  // A reply that fails gets no answer.
  const std::string reply =
      "1234 a800 0001 0000 0000 0001 076578616d706c65036f7267 00 0006 0001"
      " 056d796b6579075f757064617465c00c 00fa 00ff 00000000 003d 0b686d61632d73686132353600 00006553f105 012c"
      " 0020 a5b8327e0938688c75da02b1c57b26892bf88d1dd97da47f1fcb8ce9fae42169 1234 0000 0000"_hex;
  const auto rm = decoded(reply);
  test_support::log_capture log;
  // The reply is correctly signed, but over the MAC of its request. Leaving that MAC out is what
  // makes it fail, and the failure is still logged once.
  auto r = dns_tsig::verify(std::nullopt, at(1700000005), rm, key_name(), key(), rm.tsig->tsig, signed_part(reply, rm));
  ASSERT_FALSE(r);
  EXPECT_TRUE(std::holds_alternative<tsig_op::Invalid_mac>(r.error().error));
  EXPECT_FALSE(r.error().answer);
  EXPECT_EQ(log.lines.size(), 1u);
}

TEST(DnsTsigErrors, Texts) {
  EXPECT_EQ(base::pretty::to_string(dns_tsig::pp_s, dns_tsig::s{dns_tsig::Tsig_creation{}}), "failed to create tsig");
  EXPECT_EQ(base::pretty::to_string(dns_tsig::pp_s, dns_tsig::s{dns_tsig::Sign{}}), "failed to sign");
  // A key whose algorithm cannot make a TSIG, but with the real secret text, so that the check
  // below would notice if printing the key showed it.
  const auto rsa = key("RSASHA256", secret_text);
  EXPECT_EQ(base::pretty::to_string(dns_tsig::pp_s, dns_tsig::s{dns_tsig::Key_algorithm{rsa}}),
            fmt::format("algorithm {} not supported for tsig", base::pretty::with(dns::dnskey::pp, rsa)));
  EXPECT_EQ(base::pretty::to_string(dns_tsig::pp_s, dns_tsig::s{dns_tsig::Key_algorithm{rsa}}).find(secret_text),
            std::string::npos);
  // This name is the prefix the expected log lines of the other tests start with.
  EXPECT_EQ(dns_tsig::log_src().name, "dns_tsig");
  EXPECT_EQ(dns_tsig::log_src().doc, "DNS tsig");
}

// Records of www.example.org (or the zone, for an update) written after a
// question at offset 12: compressed owner, TTL 60.
std::string a_records(int n) {
  // Each record takes 16 bytes and gets the address 192.0.2.i. The last octet is one byte, so n
  // must stay at 255 or below, or the addresses would repeat and merge into one set.
  std::string r;
  for (int i = 1; i <= n; ++i) r += "c00c 0001 0001 0000003c 0004 c00002"_hex + static_cast<char>(i);
  return r;
}
// Each string is preceded by its length in one byte, so it can have at most 255 characters. The
// data length is strings × (each + 1): 6 strings of 239 give 1440 bytes, written as 05 and a0, and
// a record of 1452.
std::string txt_record(int strings, int each) {
  std::string rdata;
  for (int i = 0; i < strings; ++i) rdata += static_cast<char>(each) + std::string(static_cast<std::size_t>(each), 'x');
  return "c00c 0010 0001 0000003c"_hex + static_cast<char>(rdata.size() >> 8) + static_cast<char>(rdata.size() & 0xff) +
         rdata;
}
// Takes 17 bytes and puts the zone name at offset 12, where the pointer c00c of the record helpers
// above looks for its owner.
const std::string zone_question = "076578616d706c65036f7267 00 0006 0001"_hex;
const std::string www_question = "03777777076578616d706c65036f726700 0001 0001"_hex;

std::string request_mac_0_to_31() {
  // As long as a SHA256 MAC, standing for the request a reply is chained to. Its bytes count up
  // from 0, as in the dnspython runs behind the expected values.
  std::string r;
  for (int i = 0; i < 32; ++i) r.push_back(static_cast<char>(i));
  return r;
}

std::string e_text(const dns_tsig::e& x) { return base::pretty::to_string(dns_tsig::pp_e, x); }
std::string s_text(const dns_tsig::s& x) { return base::pretty::to_string(dns_tsig::pp_s, x); }

// The tool's update, encoded and signed here, gives dnspython's bytes and
// MAC under every algorithm, over UDP and TCP alike: original id the
// message id, fudge 300, no other data.
TEST(DnsTsigEncodeAndSign, UpdateMatchesDnspython) {
  // The expected bytes begin with the fixture itself, so this also requires the encoder to write
  // the decoded update back with the same order of records and the same name compression.
  const auto msg = decoded(update_bytes);
  for (const auto& c : alg_cases) {
    for (auto p : {dns::packet::proto::Udp, dns::packet::proto::Tcp}) {
      SCOPED_TRACE(fmt::format("{} {}", c.key_alg, p == dns::packet::proto::Udp ? "udp" : "tcp"));
      auto r = dns_tsig::encode_and_sign(msg, at(1700000000), key(c.key_alg), key_name(), {.proto = p});
      ASSERT_TRUE(r) << s_text(r.error());
      EXPECT_EQ(to_hex(r->mac), to_hex(c.mac));
      EXPECT_EQ(to_hex(r->bytes), to_hex(with_arcount(update_bytes, 1) + c.our_tail));
    }
  }
}

// Three ways to fail before any bytes are produced: an algorithm without TSIG, a time that cannot
// be stored and a key that cannot be used. Each has its own error text.
TEST(DnsTsigEncodeAndSign, Errors) {
  const auto msg = decoded(update_bytes);
  const auto before_epoch = base::ptime::t::of_span(base::ptime::span::of_int_s(-1)).value();
  struct c {
    const char* what;
    dns::dnskey::t k;
    base::ptime::t now;
    std::string text;
  };
  const auto key_alg_text = [](const dns::dnskey::t& k) {
    return fmt::format("algorithm {} not supported for tsig", base::pretty::with(dns::dnskey::pp, k));
  };
  const c cases[] = {
      {"MD5", key("MD5"), at(1700000000), key_alg_text(key("MD5"))},
      {"RSA", key("RSASHA256"), at(1700000000), key_alg_text(key("RSASHA256"))},
      {"EC", key("ECDSAP256SHA256"), at(1700000000), key_alg_text(key("ECDSAP256SHA256"))},
      {"unknown number", key("200"), at(1700000000), key_alg_text(key("200"))},
      // The algorithm is checked before the time and the key text.
      {"MD5 before the epoch", key("MD5", "AAEC*wQF"), before_epoch, key_alg_text(key("MD5", "AAEC*wQF"))},
      {"key text not base64", key("SHA256", "AAEC*wQF"), at(1700000000), "failed to sign"},
      {"before the epoch", key(), before_epoch, "failed to create tsig"},
  };
  for (const auto& x : cases) {
    SCOPED_TRACE(x.what);
    test_support::log_capture log;
    auto r = dns_tsig::encode_and_sign(msg, x.now, x.k, key_name());
    ASSERT_FALSE(r);
    EXPECT_EQ(s_text(r.error()), x.text);
    // Both key texts used here start with these four characters, so the search finds either of
    // them in the message.
    EXPECT_EQ(s_text(r.error()).find("AAEC"), std::string::npos);
    // The error holds the whole key for the caller to inspect, although its printed form leaves
    // the text out.
    if (const auto* ka = std::get_if<dns_tsig::Key_algorithm>(&r.error())) {
      EXPECT_EQ(ka->key, x.k);
    }
    EXPECT_TRUE(log.lines.empty());
  }
}

// A request that the encoder had to cut is never signed: neither when the
// TSIG record would push it past the limit (the signer refuses and logs) nor
// when it would fit into the room the cut left.  Over TCP the same update
// is whole, and signed.
TEST(DnsTsigEncodeAndSign, TruncatedRequestIsRefused) {
  // The size is 12 + 17 + 95 × 16 = 1549 bytes. Cutting off small records leaves the message close
  // to the limit, without space for a TSIG record.
  const std::string many = "1234 2800 0001 0000 005f 0000"_hex + zone_question + a_records(95);
  // Only 12 + 17 + 16 = 45 bytes stand before the large record. When that record is left out, the
  // 98 bytes of a TSIG record would fit easily, so the size check of the signer cannot catch this
  // case.
  const std::string big_txt = "1234 2800 0001 0000 0002 0000"_hex + zone_question + a_records(1) + txt_record(6, 239);
  struct c {
    const char* what;
    std::string bytes;
    std::vector<std::string> log;
  };
  const c cases[] = {
      {"95 records", many, {"dns_tsig ERROR dns_tsig sign: truncated, is a request, not doing anything"}},
      {"cut before a large record", big_txt, {}},
  };
  for (const auto& x : cases) {
    SCOPED_TRACE(x.what);
    const auto msg = decoded(x.bytes);
    const auto udp = dns::packet::encode(dns::packet::proto::Udp, msg);
    // Makes sure the fixture still exercises the cut. If the encoder's limit were raised above
    // these sizes, the refusal below would no longer be tested.
    ASSERT_NE(udp.bytes[2] & 0x02, 0);  // the encoder did cut it
    ASSERT_LT(udp.bytes.size(), x.bytes.size());
    test_support::log_capture log;
    auto r = dns_tsig::encode_and_sign(msg, at(1700000000), key(), key_name());
    ASSERT_FALSE(r);
    EXPECT_TRUE(std::holds_alternative<dns_tsig::Sign>(r.error()));
    // The log tells which stage refused: one line when the signer ran out of room, none when the
    // message was turned down before it.
    EXPECT_EQ(log.lines, x.log);

    auto tcp = dns_tsig::encode_and_sign(msg, at(1700000000), key(), key_name(), {.proto = dns::packet::proto::Tcp});
    ASSERT_TRUE(tcp) << s_text(tcp.error());
    // The expected bytes come from the encoder, so the comparison does not depend on how it orders
    // records. Signing may change nothing in them but the additional count.
    const auto whole = dns::packet::encode(dns::packet::proto::Tcp, msg).bytes;
    EXPECT_EQ(tcp->bytes.substr(0, whole.size()), with_arcount(whole, 1));
    EXPECT_EQ(tcp->bytes[2] & 0x02, 0);
    auto back = dns_tsig::decode_and_verify(at(1700000000), key(), key_name(), tcp->bytes);
    ASSERT_TRUE(back) << e_text(back.error());
    EXPECT_EQ(back->mac, tcp->mac);
  }
}

// A reply cut for UDP (400 bytes) keeps within the limit: with no room left
// for the TSIG record it becomes the signed error answer (id, flags plus TC,
// question, and the reply's OPT record as the unsigned cut one advertises
// it; as dnspython signs it), with room it is the cut reply signed.  All
// verify as answers chained to the request's MAC.
TEST(DnsTsigEncodeAndSign, TruncatedReplyStaysWithinLimit) {
  const std::string request_mac = request_mac_0_to_31();
  const std::string header_one_answer = "4444 8500 0001 0001 0000 0000"_hex;
  // 3000 A records of www.example.org with EDNS data, payload 1232.
  dns::rr_map::Ipv4_set many;
  for (unsigned i = 0; i < 3000; ++i) many.insert(base::ip::v4::of_int32(0x0a000000u + i));
  dns::name_rr_map::t answer;
  dns::name_rr_map::add_to(answer, key_name("www.example.org"),
                           dns::rr_map::make_b(dns::rr_map::A, {60, std::move(many)}));
  // Supplies the header and question for the packet built by hand, so they match those of the
  // other two cases.
  const auto empty = decoded("4444 8500 0001 0000 0000 0000"_hex + www_question);
  const auto edns_3000 = dns::packet::create(empty.header, empty.question, dns::packet::Answer{{answer, {}}},
                                             {.edns = dns::edns::create({.payload_size = 1232})});
  struct c {
    const char* what;
    dns::packet::t reply;
    std::string want;
  };
  // The same MAC as in the signer's own truncation test. Once the answer records are gone, both
  // replies have the same header, question, time and request MAC.
  const std::string error_mac = "9c3687a533d596d500ee4e4508101fb94fb7ccebf339592405e013db1fdb859a"_hex;
  const std::string cut_mac = "f3875c34ea48bea3dfc41629cb878f73b526a261bd199e154e099103e490eb03"_hex;
  // From the type of the TSIG record up to the MAC length 0020; a case adds the MAC, the original
  // id and two empty fields.
  const std::string tsig_head = "00fa 00ff 00000000 003d 0b686d61632d73686132353600 00006553f100 012c 0020"_hex;
  const std::string edns_mac = "2279cd772595480c4c891894b49388f17b706a6ea506351fc2fe16c4b461f387"_hex;
  // In the first case 22 records end at 12 + 21 + 22 × 16 = 385 bytes and a 23rd would reach 401.
  // Adding 98 gives 483, so the error answer is sent. In the second the cut leaves 49 bytes, and
  // 147 with the signature fit. In the third, header, question, OPT and TSIG come to 142.
  const c cases[] = {
      {"30 records, cut after 22", decoded("4444 8500 0001 001e 0000 0000"_hex + www_question + a_records(30)),
       "4444 8700 0001 0000 0000 0001"_hex + www_question + key_owner + tsig_head + error_mac +
           "4444 0000 0000"_hex},
      {"cut before a large record",
       decoded("4444 8500 0001 0002 0000 0000"_hex + www_question + a_records(1) + txt_record(2, 180)),
       "4444 8700 0001 0001 0000 0001"_hex + www_question + "c00c 0001 0001 0000003c 0004 c0000201"_hex + key_owner +
           tsig_head + cut_mac + "4444 0000 0000"_hex},
      {"3000 records, EDNS payload 1232", edns_3000,
       "4444 8700 0001 0000 0000 0002"_hex + www_question + "00 0029 0200 00 00 0000 0000"_hex + key_owner +
           tsig_head + edns_mac + "4444 0000 0000"_hex},
  };
  for (const auto& x : cases) {
    SCOPED_TRACE(x.what);
    const auto udp = dns::packet::encode(dns::packet::proto::Udp, x.reply);
    // Confirms that the encoder did cut the reply, since a whole one would give no evidence about
    // the fallback.
    ASSERT_NE(udp.bytes[2] & 0x02, 0);
    test_support::log_capture log;
    // The protocol is left at its default, UDP, which is what brings in the limit.
    auto r = dns_tsig::encode_and_sign(x.reply, at(1700000000), key(), key_name(), {.mac = request_mac});
    ASSERT_TRUE(r) << s_text(r.error());
    EXPECT_EQ(to_hex(r->bytes), to_hex(x.want));
    EXPECT_LE(r->bytes.size(), 400u);
    auto back = dns_tsig::decode_and_verify(at(1700000000), key(), key_name(), r->bytes, request_mac);
    ASSERT_TRUE(back) << e_text(back.error());
    EXPECT_EQ(back->mac, r->mac);
    EXPECT_EQ(back->message.edns.has_value(), x.reply.edns.has_value());
    expect_no_secret(log.lines);
  }
}

// A reply with EDNS data cut for UDP keeps its OPT record, and the TSIG
// record the signer adds follows it, within the 400 bytes.
TEST(DnsTsigEncodeAndSign, TruncatedEdnsReplyKeepsOptBeforeTsig) {
  const std::string request_mac = request_mac_0_to_31();
  const std::string opt_4096 = "00 0029 1000 00 00 0000 0000"_hex;
  // Unsigned, the reply has 12 + 21 + 16 + 374 + 11 = 434 bytes, above 400. Without the TXT record
  // it has 60, and 158 once signed, so here the cut reply itself is signed and not an error
  // answer.
  const auto msg = decoded("4444 8500 0001 0002 0000 0001"_hex + www_question + a_records(1) + txt_record(2, 180) +
                           opt_4096);
  auto r = dns_tsig::encode_and_sign(msg, at(1700000000), key(), key_name(), {.mac = request_mac});
  ASSERT_TRUE(r) << s_text(r.error());
  EXPECT_LE(r->bytes.size(), 400u);
  // TC set; the A record kept, the TXT record left out; OPT and TSIG.
  EXPECT_EQ(to_hex(r->bytes.substr(0, 12)), to_hex("4444 8700 0001 0001 0000 0002"_hex));
  auto back = dns_tsig::decode_and_verify(at(1700000000), key(), key_name(), r->bytes, request_mac);
  ASSERT_TRUE(back) << e_text(back.error());
  ASSERT_TRUE(back->message.edns);
  // The cut reply advertises 512, not the 4096 of the packet it was made from.
  EXPECT_EQ(back->message.edns->payload_size, 512);
  ASSERT_TRUE(back->message.tsig);
  const auto off = static_cast<std::size_t>(back->message.tsig->off);
  // Header, question, one A record and OPT: 12 + 21 + 16 + 11 = 60. Any other offset would mean
  // that a record was lost, or written between OPT and TSIG.
  ASSERT_EQ(off, 12 + www_question.size() + 16 + 11);
  EXPECT_EQ(to_hex(r->bytes.substr(off - 11, 11)), to_hex("00 0029 0200 00 00 0000 0000"_hex));
}

// What the client receives: dnspython-signed updates, a reply chained to
// our request, the owner in another letter case; the MAC returned is the
// received one and the TSIG data is the record's, not the verifier's copy.
TEST(DnsTsigDecodeAndVerify, Accepts) {
  for (const auto& c : alg_cases) {
    SCOPED_TRACE(c.key_alg);
    const std::string b = with_arcount(update_bytes, 1) + c.peer_tail;
    // Takes the received bytes whole and finds the TSIG record by itself. The key name is the one
    // the client expects, and it must match the owner in the message.
    auto r = dns_tsig::decode_and_verify(at(1700000010), key(c.key_alg), key_name(), b);
    ASSERT_TRUE(r) << e_text(r.error());
    EXPECT_EQ(r->mac, c.mac);
    EXPECT_EQ(r->tsig, decoded(b).tsig->tsig);
    EXPECT_TRUE(dns::packet::equal(r->message, decoded(b)));
  }

  const std::string reply =
      "1234 a800 0001 0000 0000 0001 076578616d706c65036f7267 00 0006 0001"
      " 056d796b6579075f757064617465c00c 00fa 00ff 00000000 003d 0b686d61632d73686132353600 00006553f105 012c"
      " 0020 a5b8327e0938688c75da02b1c57b26892bf88d1dd97da47f1fcb8ce9fae42169 1234 0000 0000"_hex;
  auto request = dns_tsig::encode_and_sign(decoded(update_bytes), at(1700000000), key(), key_name());
  ASSERT_TRUE(request);
  // The names differ in letter case alone; both must match the lower-case owner in the reply and
  // lead to the same MAC.
  for (auto name : {"mykey._update.example.org", "MyKey._UPDATE.Example.Org"}) {
    SCOPED_TRACE(name);
    auto r = dns_tsig::decode_and_verify(at(1700000005), key(), key_name(name), reply, request->mac);
    ASSERT_TRUE(r) << e_text(r.error());
    EXPECT_EQ(to_hex(r->mac), to_hex("a5b8327e0938688c75da02b1c57b26892bf88d1dd97da47f1fcb8ce9fae42169"_hex));
    EXPECT_EQ(r->tsig.original_id, 0x1234);
  }
}

TEST(DnsTsigDecodeAndVerify, Errors) {
  const std::string b = with_arcount(update_bytes, 1) + alg_cases[2].peer_tail;
  std::string flipped = b;
  // The original id, the error and the length of the other data take two bytes each after the MAC,
  // so the last MAC byte is the seventh from the end.
  flipped[b.size() - 7] = static_cast<char>(flipped[b.size() - 7] ^ 1);  // last MAC byte
  const auto received = decoded(b).tsig->tsig;
  const auto flipped_tsig = decoded(flipped).tsig->tsig;

  // The unsigned NOTAUTH answer to a bad signature (empty MAC, TSIG error
  // BADSIG), as a server sends it.
  const auto m = decoded(b);
  // Produces a real refusal by checking the update with a different secret, so the client side is
  // tested on bytes the server side writes.
  auto refused = dns_tsig::verify(std::nullopt, at(1700000000), m, key_name(),
                                  key("SHA256", "AAFBFmEXCggJEJpILV2APnDCTpXIJYAKFHqjGtrvQl4="), received,
                                  signed_part(b, m));
  ASSERT_FALSE(refused);
  const std::string badsig = refused.error().answer.value();
  const auto badsig_tsig = decoded(badsig).tsig->tsig;

  const auto crypto = [](tsig_op::e x) { return "crypto " + base::pretty::to_string(tsig_op::pp_e, x); };
  struct c {
    const char* what;
    std::string bytes;
    std::int64_t now;
    dns::name::t name;
    std::optional<std::string> prev;
    std::string text;
    // A predicate for each case, because the alternatives of the error differ in what can be
    // checked. It backs up the text comparison, which alone would not show the type.
    std::function<bool(const dns_tsig::e&)> is;
  };
  // Builds a predicate for one kind of verification error. The argument serves only to name the
  // type; its value is not looked at.
  const auto is_crypto = [](auto alt) {
    return [](const dns_tsig::e& x) {
      const auto* c = std::get_if<dns_tsig::Crypto>(&x);
      return c && std::holds_alternative<decltype(alt)>(c->err);
    };
  };
  // The cases follow the order of the checks: the message must decode, carry a TSIG record and use
  // the expected key name before its MAC and time are looked at. The last case passes the
  // request's MAC as a client would, yet the empty MAC of the answer is refused for its length.
  const c cases[] = {
      {"not a message", b.substr(0, 5), 1700000000, key_name(), std::nullopt,
       "decode " + base::pretty::to_string(dns::packet::pp_err, dns::packet::decode(b.substr(0, 5)).error()),
       [](const dns_tsig::e& x) { return std::holds_alternative<dns_tsig::Decode>(x); }},
      {"unsigned", update_bytes, 1700000000, key_name(), std::nullopt,
       "unsigned " + base::pretty::to_string(decoded(update_bytes)),
       [](const dns_tsig::e& x) { return std::holds_alternative<dns_tsig::Unsigned>(x); }},
      {"other key name", b, 1700000000, key_name("other.example.org"), std::nullopt,
       "invalid key, expected other.example.org, but mykey._update.example.org was used",
       [](const dns_tsig::e& x) {
         const auto* k = std::get_if<dns_tsig::Invalid_key>(&x);
         return k && k->expected == key_name("other.example.org") && k->used == key_name();
       }},
      {"MAC changed", flipped, 1700000000, key_name(), std::nullopt,
       crypto(tsig_op::Invalid_mac{key_name(), flipped_tsig}), is_crypto(tsig_op::Invalid_mac{})},
      {"too late", b, 1700000300, key_name(), std::nullopt,
       crypto(tsig_op::Bad_timestamp{key_name(), received, key()}), is_crypto(tsig_op::Bad_timestamp{})},
      {"unsigned bad-signature answer", badsig, 1700000000, key_name(), received.mac,
       crypto(tsig_op::Bad_truncation{key_name(), badsig_tsig}), is_crypto(tsig_op::Bad_truncation{})},
  };
  for (const auto& x : cases) {
    SCOPED_TRACE(x.what);
    auto r = dns_tsig::decode_and_verify(at(x.now), key(), x.name, x.bytes, x.prev);
    ASSERT_FALSE(r);
    EXPECT_TRUE(x.is(r.error()));
    EXPECT_EQ(e_text(r.error()), x.text);
    // The bad-timestamp error carries the key itself, so its printed form in particular must not
    // show the start of the text.
    EXPECT_EQ(e_text(r.error()).find("AAEC"), std::string::npos);
  }
}

// The MAC an answer returns chains the next message of the exchange.
TEST(DnsTsigDecodeAndVerify, MacChainsTheNextMessage) {
  auto request = dns_tsig::encode_and_sign(decoded(update_bytes), at(1700000000), key(), key_name());
  ASSERT_TRUE(request);
  // The acknowledgement repeats the id and zone question of the update and is signed one second
  // later, chained to the request.
  const auto ack = dns::packet::create(dns::packet::header::t{0x1234, {}}, decoded(update_bytes).question,
                                       dns::packet::Update_ack{});
  auto reply = dns_tsig::encode_and_sign(ack, at(1700000001), key(), key_name(), {.mac = request->mac});
  ASSERT_TRUE(reply);
  auto got = dns_tsig::decode_and_verify(at(1700000002), key(), key_name(), reply->bytes, request->mac);
  ASSERT_TRUE(got) << e_text(got.error());
  EXPECT_EQ(got->mac, reply->mac);
  // The MAC taken from the verified reply, not the one the sender kept, goes into the next
  // signature. This is how a client continues an exchange it sees from its own side.
  auto next = dns_tsig::encode_and_sign(decoded(update_bytes), at(1700000003), key(), key_name(), {.mac = got->mac});
  ASSERT_TRUE(next);
  EXPECT_TRUE(dns_tsig::decode_and_verify(at(1700000003), key(), key_name(), next->bytes, got->mac));
  // The same bytes without the chain must fail, which shows that the previous MAC really entered
  // the signature.
  EXPECT_FALSE(dns_tsig::decode_and_verify(at(1700000003), key(), key_name(), next->bytes));
}

}  // namespace
