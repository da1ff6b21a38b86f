/*
 * Checks that TSIG record data is built, encoded, decoded, compared, timed and printed as
 * expected, mostly against bytes taken from dnspython. Records are made by a checked constructor
 * that yields a value or nothing, then go through three writers: record data in place, the full
 * record, and the variables that go into the MAC. Decoding starts at the TTL field, so test
 * offsets point there and not at the owner name. The wire struct builds a small record from
 * replaceable parts, which lets the error tests break one field and expect an exact kind, offset
 * and text.
 */
#include "dns/rr/tsig.hpp"

#include <gtest/gtest.h>

#include "base/bytes.hpp"
#include "base/hex.hpp"
#include "base/log.hpp"
#include "dns/core.hpp"
#include "support/hex.hpp"
#include "support/log_capture.hpp"
#include "support/rdata.hpp"

namespace {

namespace tsig = dns::tsig;
namespace dn = base::domain_name;
namespace ptime = base::ptime;
using test_support::to_hex;
using tsig::algorithm;

// The helpers unwrap with value(), so a bad literal in a test throws instead of passing on an
// empty result.
dns::name::t name(std::string_view s) { return dn::of_string(s).value(); }
ptime::t at(std::int64_t secs) { return dns::of_int64(secs).value(); }
ptime::span secs(std::int64_t s) { return ptime::span::of_int_s(s); }
// The span has zero days and ps picoseconds, which lets tests sit just beside a whole second, for
// example one picosecond inside a fudge window.
ptime::t plus_ps(const ptime::t& x, std::int64_t ps) { return ptime::add_span(x, ptime::span{0, ps}).value(); }

// Decodes the TSIG record whose TTL is at off the way the additional-section
// reader does: running out of bytes is Partial.
dns::result<std::pair<tsig::t, int>> decode(std::string_view msg, int off) {
  // The offset map starts empty on each call, so a compression pointer in the algorithm name has
  // no known target. The "pointer" case below relies on this to get "bad label offset: 5" from c0
  // 05.
  dns::name::offset_map m;
  try {
    // Bad field values come back as an error in the result, while a short buffer throws. The
    // handler turns the throw into a result too, so tests compare both in one way.
    return tsig::decode_exn(m, msg, off);
  } catch (const base::bytes::out_of_range&) {
    return dns::partial();
  }
}

using test_support::log_capture;

// One label of 11 letters (0b) and the closing zero byte, 13 bytes in total. The offsets in later
// tests count on that length.
const std::string sha256_wire = "0b 68 6d 61 63 2d 73 68 61 32 35 36 00"_hex;

// dnspython 2.3: a query for zone.test SOA, id 0x4242, signed with the key
// K.Example (hmac-sha256) at 1700000000, fudge 300.  The TSIG owner starts at
// 27, its TTL at 42.
const std::string signed_query =
    "42 42 01 00 00 01 00 00 00 00 00 01 04 7a 6f 6e 65 04 74 65 73 74 00 00 06 00 01"
    " 01 4b 07 45 78 61 6d 70 6c 65 00 00 fa 00 ff 00 00 00 00 00 3d"
    " 0b 68 6d 61 63 2d 73 68 61 32 35 36 00 00 00 65 53 f1 00 01 2c"
    " 00 20 33 0c 18 42 b3 c7 e4 bb a2 75 e2 e5 49 be 4c 49 e4 ad 22 26 2d 32 44 3b 63 84 4a 13 b9 5b 05 d5"
    " 42 42 00 00 00 00"_hex;
// The same 32 bytes that follow the MAC size 00 20 in signed_query, kept apart so a test can build
// the expected record by hand.
const std::string query_mac =
    "33 0c 18 42 b3 c7 e4 bb a2 75 e2 e5 49 be 4c 49 e4 ad 22 26 2d 32 44 3b 63 84 4a 13 b9 5b 05 d5"_hex;

// dnspython: TSIG data with a MAC of bytes 0..31, original id 0x1234, error
// BADTIME and other data 1700000123; its record data and TSIG variables.
const std::string badtime_rdata =
    "0b 68 6d 61 63 2d 73 68 61 32 35 36 00 00 00 65 53 f1 00 01 2c 00 20"
    " 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d 1e 1f"
    " 12 34 00 12 00 06 00 00 65 53 f1 7b"_hex;
// Owner in lower case, class ANY and TTL zero, then algorithm, time and fudge, then error 00 12
// and the six-byte other time. The type, the MAC and the original id are absent.
const std::string badtime_vars =
    "01 6b 07 65 78 61 6d 70 6c 65 00 00 ff 00 00 00 00"
    " 0b 68 6d 61 63 2d 73 68 61 32 35 36 00 00 00 65 53 f1 00 01 2c 00 12 00 06 00 00 65 53 f1 7b"_hex;

// Built in a loop because the MAC holds a zero byte, which would end a plain string literal early.
std::string mac_0_31() {
  std::string m;
  for (int i = 0; i < 32; ++i) m.push_back(static_cast<char>(i));
  return m;
}

// The fudge is left out on purpose: the default of 300 seconds gives the 01 2c found in
// badtime_rdata and badtime_vars.
tsig::t badtime_data() {
  return tsig::tsig(algorithm::SHA256, at(1'700'000'000),
                    {.mac = mac_0_31(), .original_id = 0x1234, .error = dns::rcode::t::BadTime,
                     .other = at(1'700'000'123)})
      .value();
}

TEST(Tsig, AlgorithmNames) {
  const std::pair<algorithm, std::string_view> table[] = {
      {algorithm::SHA1, "hmac-sha1"},     {algorithm::SHA224, "hmac-sha224"}, {algorithm::SHA256, "hmac-sha256"},
      {algorithm::SHA384, "hmac-sha384"}, {algorithm::SHA512, "hmac-sha512"},
  };
  // Goes from algorithm to name and back, so a new algorithm added to one direction but not the
  // other shows up once it has a row here.
  for (const auto& [alg, text] : table) {
    EXPECT_EQ(dn::to_string(tsig::algorithm_to_name(alg)), text);
    EXPECT_TRUE(dn::is_host(tsig::algorithm_to_name(alg)));
    EXPECT_EQ(base::pretty::to_string(tsig::pp_algorithm, alg), text);
    EXPECT_EQ(tsig::algorithm_of_name(name(text)), alg);
  }
  // DNS names compare without regard to case, so a peer may send the algorithm in any mix of
  // letters.
  EXPECT_EQ(tsig::algorithm_of_name(name("HMAC-Sha384")), algorithm::SHA384);
  // The second argument is the message offset that the error reports; the next check shows that it
  // is 0 when left out.
  EXPECT_EQ(tsig::algorithm_of_name(name("hmac-md5.sig-alg.reg.int"), 7).error(),
            dns::decode_err(dns::Not_implemented{7, "algorithm name hmac-md5.sig-alg.reg.int"}));
  // The whole name must match: a known first label with a further label behind it is still
  // unknown.
  EXPECT_EQ(tsig::algorithm_of_name(name("hmac-sha256.example")).error(),
            dns::decode_err(dns::Not_implemented{0, "algorithm name hmac-sha256.example"}));
}

// With no error and no other time the variables end in four zero bytes, two for the error and two
// for the other length. The owner goes in as K.Example and must come out in lower case, or two
// peers would compute different MACs.
TEST(Tsig, PeerTsigVariables) {
  auto d = tsig::tsig(algorithm::SHA256, at(1'700'000'000)).value();
  EXPECT_EQ(to_hex(tsig::encode_raw(name("K.Example"), d)),
            "01 6b 07 65 78 61 6d 70 6c 65 00 00 ff 00 00 00 00 0b 68 6d 61 63 2d 73 68 61 32 35 36 00 "
            "00 00 65 53 f1 00 01 2c 00 00 00 00");
  // MAC and original id take no part; error and other time do.
  EXPECT_EQ(to_hex(tsig::encode_raw(name("K.EXAMPLE"), badtime_data())), to_hex(badtime_vars));
}

TEST(Tsig, PeerRecord) {
  // The signed query's TSIG record decodes to its fields...
  auto r = decode(signed_query, 42);
  ASSERT_TRUE(r.has_value());
  // The second value is the offset just behind the record: 42, plus 6 for TTL and RDLENGTH, plus
  // 61 of record data gives 109, the message size.
  EXPECT_EQ(r->second, static_cast<int>(signed_query.size()));
  const auto& d = r->first;
  auto want = tsig::tsig(algorithm::SHA256, at(1'700'000'000), {.mac = query_mac, .original_id = 0x4242}).value();
  EXPECT_EQ(d, want);
  EXPECT_EQ(d.fudge, secs(300));
  EXPECT_FALSE(d.other.has_value());
  // ...and encodes back to the same record, the owner lower-cased.
  std::string record = signed_query.substr(27);
  // Positions 0 and 2 hold the label lengths 01 and 07, so 1 and 3 are the two capital letters of
  // K.Example.
  record[1] = 'k';
  record[3] = 'e';
  EXPECT_EQ(to_hex(tsig::encode_full(name("K.Example"), d)), to_hex(record));

  // Record data with error and other time, both ways.
  EXPECT_EQ(to_hex(test_support::encode_rdata([&](auto& m, auto& buf, int off) {
              return tsig::encode(badtime_data(), m, buf, off);
            })),
            to_hex(badtime_rdata));
  // Four zero bytes of TTL and RDLENGTH 00 43, which is 67: 13 of algorithm name, 16 of fixed
  // fields, 32 of MAC and 6 of other time.
  std::string msg = "00 00 00 00 00 43"_hex + badtime_rdata;
  auto b = decode(msg, 0);
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->first, badtime_data());
  EXPECT_EQ(b->second, static_cast<int>(msg.size()));
  std::string full = tsig::encode_full(name("k.example"), badtime_data());
  EXPECT_EQ(to_hex(full), to_hex("01 6b 07 65 78 61 6d 70 6c 65 00 00 fa 00 ff 00 00 00 00 00 43"_hex + badtime_rdata));
}

TEST(Tsig, DecodesTheLimits) {
  // dnspython: hmac-sha512, time signed 9999-12-31T23:59:59, fudge 65535, a
  // 64-byte MAC, original id 0xbeef.
  std::string rdata = "0b 68 6d 61 63 2d 73 68 61 35 31 32 00 00 3a ff f4 41 7f ff ff 00 40"_hex +
                      std::string(64, '\xab') + "be ef 00 00 00 00"_hex;
  // RDLENGTH 5d is 93: 13 bytes of name, 16 of fixed fields and the 64-byte MAC. The time is the
  // last one accepted; DecodeErrors refuses the next second.
  auto r = decode("00 00 00 00 00 5d"_hex + rdata, 0);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->first.algorithm, algorithm::SHA512);
  EXPECT_EQ(r->first.signed_, ptime::of_date_time(9999, 12, 31, 23, 59, 59).value());
  EXPECT_EQ(r->first.fudge, secs(65535));
  EXPECT_EQ(r->first.mac, std::string(64, '\xab'));
  EXPECT_EQ(r->first.original_id, 0xbeef);
}

// A TSIG record from its TTL field, behind 10 bytes of message; its fields
// can be replaced one by one.  With the defaults the algorithm name starts at
// 16, p (time signed) is 29, the error at 43, the other length at 45 and the
// record ends at 47.
struct wire {
  std::string ttl = "00 00 00 00"_hex;
  std::string alg = sha256_wire;
  std::string time = "00 00 65 53 f1 00"_hex;
  std::string mac = "ab cd"_hex;
  std::string error = "00 00"_hex;
  std::string other = "00 00"_hex;  // length and data
  // Added to the true RDLENGTH, so a test can make the stated length disagree with the fields
  // while the bytes stay the same.
  int rdlength_delta = 0;
  // Left out of RDLENGTH; stands for whatever follows the record in a message.
  std::string after = {};  // bytes behind the record

  // RDLENGTH is counted from the parts, so replacing a field by a longer or shorter one keeps the
  // record consistent unless rdlength_delta says otherwise. With the defaults it is 31, from 16 to
  // 47. A delta of -1 wraps in the cast, and the unsigned sum still comes out as 30.
  std::string build() const {
    // High byte first, as on the wire: 31 becomes 00 1f.
    auto u16 = [](std::size_t v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xff)}; };
    std::string rdata = alg + time + "01 2c"_hex + u16(mac.size()) + mac + "12 34"_hex + error + other;
    std::size_t rdlength = rdata.size() + static_cast<std::size_t>(rdlength_delta);
    return std::string(10, '\0') + ttl + u16(rdlength) + rdata + after;
  }
};

TEST(Tsig, DecodeFieldsAtTheirOffsets) {
  wire w;
  w.alg = "0b 48 4d 41 43 2d 53 48 41 32 35 36 00"_hex;  // HMAC-SHA256
  w.other = "00 06 00 00 65 53 f1 7b"_hex;
  auto r = decode(w.build(), 10);
  ASSERT_TRUE(r.has_value());
  // The other time adds six bytes to the default end: 47 + 6 = 53.
  EXPECT_EQ(r->second, 53);
  EXPECT_EQ(r->first, tsig::tsig(algorithm::SHA256, at(1'700'000'000),
                                 {.mac = "ab cd"_hex, .original_id = 0x1234, .other = at(1'700'000'123)})
                          .value());
}

// Some rows break two things to pin the order of checks. A bad TTL wins over a bad name, and a
// wrong other length wins over an unknown algorithm; there the length sits at 42, since hmac-md5
// takes 10 bytes instead of 13. Lengths are compared before the other time is read: an other
// length of 6 with no data behind it is Leftover at 47 + 6 = 53, not Partial.
TEST(Tsig, DecodeErrors) {
  struct tc {
    std::string_view what;
    wire w;
    // Compared in full, so kind, offset and text are all part of what the decoder promises here.
    dns::decode_err err;
  } cases[] = {
      {"ttl", {.ttl = "ff ff ff ff"_hex}, dns::Malformed{10, "tsig ttl is not zero 4294967295"}},
      {"ttl before the name", {.ttl = "00 00 00 01"_hex, .alg = "41"_hex}, dns::Malformed{10, "tsig ttl is not zero 1"}},
      {"label tag", {.alg = "41 00"_hex}, dns::Malformed{16, "label tag 0x41"}},
      {"pointer", {.alg = "c0 05"_hex}, dns::Malformed{16, "bad label offset: 5"}},
      {"not a host name", {.alg = "02 5f 78 00"_hex}, dns::Malformed{16, "invalid hostname _x: invalid host name"}},
      {"rdlength one more, bytes continue", {.rdlength_delta = 1, .after = "00"_hex},
       dns::Leftover{47, "more bytes in tsig"}},
      {"rdlength one more", {.rdlength_delta = 1}, dns::Leftover{47, "more bytes in tsig"}},
      {"rdlength one less", {.rdlength_delta = -1}, dns::Leftover{47, "more bytes in tsig"}},
      {"other length past rdlength", {.other = "00 06"_hex}, dns::Leftover{53, "more bytes in tsig"}},
      {"other length 4", {.other = "00 04 00 00 00 00"_hex},
       dns::Malformed{45, "other timestamp should be 0 or 6 bytes!"}},
      {"other length before algorithm", {.alg = "08 68 6d 61 63 2d 6d 64 35 00"_hex, .other = "00 01 00"_hex},
       dns::Malformed{42, "other timestamp should be 0 or 6 bytes!"}},
      {"unknown algorithm", {.alg = "08 68 6d 61 63 2d 6d 64 35 00"_hex},
       dns::Not_implemented{16, "algorithm name hmac-md5"}},
      {"time signed", {.time = "ff ff ff ff ff ff"_hex},
       dns::Malformed{29, "span does not fit into timestamp 281474976710655"}},
      {"time signed after 9999", {.time = "00 3a ff f4 41 80"_hex},
       dns::Malformed{29, "span does not fit into timestamp 253402300800"}},
      {"rcode", {.error = "00 18"_hex}, dns::Not_implemented{43, "rcode 0x0018"}},
      {"other time", {.other = "00 06 ff ff ff ff ff ff"_hex},
       dns::Malformed{47, "span does not fit into timestamp 281474976710655"}},
  };
  for (const auto& c : cases) {
    auto r = decode(c.w.build(), 10);
    ASSERT_FALSE(r.has_value()) << c.what;
    EXPECT_EQ(r.error(), c.err) << c.what << ": " << base::pretty::to_string(dns::pp_err, r.error());
  }
}

// The RDLENGTH of the whole record stays in place and agrees with the fields, so a cut must show
// as missing bytes and not as a length mismatch. A reader that waits for more data depends on that
// difference. Cuts below 10 put even the starting offset outside the message.
TEST(Tsig, TruncatedAtEveryFieldIsPartial) {
  wire w;
  w.other = "00 06 00 00 65 53 f1 7b"_hex;
  const std::string msg = w.build();
  // The uncut record must decode first, or the cuts below could fail for some unrelated reason.
  ASSERT_TRUE(decode(msg, 10).has_value());
  for (std::size_t cut = 0; cut < msg.size(); ++cut) {
    auto r = decode(std::string_view(msg).substr(0, cut), 10);
    ASSERT_FALSE(r.has_value()) << cut;
    EXPECT_EQ(r.error(), dns::decode_err(dns::Partial{})) << cut;
  }
}

TEST(Tsig, ConstructorsCheckTheWireLimits) {
  const auto now = at(1'700'000'000);
  auto d = tsig::tsig(algorithm::SHA1, now).value();
  EXPECT_EQ(d.fudge, secs(300));
  EXPECT_EQ(d.mac, "");
  EXPECT_EQ(d.original_id, 0);
  EXPECT_EQ(d.error, dns::rcode::t::NoError);
  EXPECT_FALSE(d.other.has_value());

  // 281474976710655, the largest value six bytes can carry.
  const std::int64_t max48 = (std::int64_t{1} << 48) - 1;
  // Time values end at year 9999, far below 2^48 seconds: only the past
  // before 1970 is out of the 48-bit range.
  EXPECT_TRUE(tsig::tsig(algorithm::SHA1, at(253'402'300'799)).has_value());
  EXPECT_FALSE(tsig::tsig(algorithm::SHA1, at(-86'400)).has_value());
  // One picosecond before 1970. Cutting it towards zero would give second 0, which is accepted two
  // lines below in its own right, so the check must see the sign before the fraction is dropped.
  EXPECT_FALSE(tsig::tsig(algorithm::SHA1, plus_ps(at(-86'400), ptime::ps_per_day - 1)).has_value());
  EXPECT_TRUE(tsig::tsig(algorithm::SHA1, at(0)).has_value());
  EXPECT_FALSE(dns::of_int64(max48 + 1).has_value());

  // The fudge has 16 bits on the wire, so 0 and 65535 are the inclusive ends and one step beyond
  // either is refused.
  EXPECT_TRUE(tsig::tsig(algorithm::SHA1, now, {.fudge = secs(65535)}).has_value());
  EXPECT_FALSE(tsig::tsig(algorithm::SHA1, now, {.fudge = secs(65536)}).has_value());
  EXPECT_FALSE(tsig::tsig(algorithm::SHA1, now, {.fudge = secs(-1)}).has_value());
  EXPECT_TRUE(tsig::tsig(algorithm::SHA1, now, {.fudge = secs(0)}).has_value());
  // The other time is not checked here, only by with_other.
  EXPECT_TRUE(tsig::tsig(algorithm::SHA1, now, {.other = at(-86'400)}).has_value());

  // Changing the signing time runs the same range check as the constructor, so an update cannot
  // bring in a time before 1970.
  EXPECT_EQ(tsig::with_signed(d, at(0))->signed_, at(0));
  EXPECT_FALSE(tsig::with_signed(d, at(-86'400)).has_value());
  auto o = tsig::with_other(d, at(1'700'000'123));
  ASSERT_TRUE(o.has_value());
  EXPECT_EQ(o->other, at(1'700'000'123));
  EXPECT_FALSE(tsig::with_other(d, at(-86'400)).has_value());
  // Passing no time clears the field, which is a success and not a failed check.
  EXPECT_FALSE(tsig::with_other(*o, std::nullopt)->other.has_value());

  // Neither the MAC nor the error has a range to check here, so these two return a record directly
  // and can be nested.
  auto m = tsig::with_error(tsig::with_mac(d, "xyz"), dns::rcode::t::BadVersOrSig);
  EXPECT_EQ(m.mac, "xyz");
  EXPECT_EQ(m.error, dns::rcode::t::BadVersOrSig);
  // Undoing both changes gives a record equal to d, which shows that the other fields were carried
  // over and that d itself was left as it was.
  EXPECT_EQ(tsig::with_error(tsig::with_mac(m, ""), dns::rcode::t::NoError), d);
}

TEST(Tsig, EqualityAtFullPrecision) {
  const auto d0 = tsig::tsig(algorithm::SHA256, at(1'700'000'000)).value();
  // Half a second past the whole second: a value that memory can hold but the six-byte wire time
  // cannot.
  const auto half = plus_ps(at(1'700'000'000), ptime::ps_per_s / 2);
  auto frac = tsig::with_signed(d0, half).value();
  EXPECT_EQ(frac.signed_, half);
  EXPECT_FALSE(frac == d0);
  // The wire carries whole seconds.
  EXPECT_EQ(tsig::encode_raw(name("k"), frac), tsig::encode_raw(name("k"), d0));

  // Each row differs from d0 in a single field, so a comparison that forgets one fails by name.
  // The "other" row sets second 0 against no time at all: a present zero is not the same as
  // absent.
  struct tc {
    std::string_view what;
    tsig::t other;
  } differ[] = {
      {"algorithm", tsig::tsig(algorithm::SHA384, at(1'700'000'000)).value()},
      {"fudge", tsig::tsig(algorithm::SHA256, at(1'700'000'000), {.fudge = secs(301)}).value()},
      {"mac", tsig::with_mac(d0, "a")},
      {"original id", tsig::tsig(algorithm::SHA256, at(1'700'000'000), {.original_id = 1}).value()},
      {"error", tsig::with_error(d0, dns::rcode::t::BadKey)},
      {"other", tsig::with_other(d0, at(0)).value()},
  };
  for (const auto& c : differ) {
    EXPECT_FALSE(tsig::equal(d0, c.other)) << c.what;
    // Asked in both orders, since equality has to be symmetric.
    EXPECT_FALSE(tsig::equal(c.other, d0)) << c.what;
  }
  EXPECT_TRUE(tsig::equal(tsig::with_other(d0, at(0)).value(), tsig::with_other(d0, at(0)).value()));
}

// The signing time must lie strictly less than the fudge away from now, at picosecond precision.
// With 300 seconds, exactly 300 off on either side is refused, while 300 seconds less one
// picosecond is accepted.
TEST(Tsig, ValidTimeExcludesTheBounds) {
  const auto now = at(1'700'000'000);
  const auto half = ptime::ps_per_s / 2;
  struct tc {
    ptime::t signed_;
    bool valid;
  } cases[] = {
      {now, true},
      {at(1'700'000'000 - 300), false},
      {at(1'700'000'000 + 300), false},
      {plus_ps(at(1'700'000'000 - 300), 1), true},
      {plus_ps(at(1'700'000'000 + 299), half), true},
      {at(1'700'000'000 - 301), false},
  };
  for (const auto& c : cases) {
    auto d = tsig::tsig(algorithm::SHA256, c.signed_).value();
    EXPECT_EQ(tsig::valid_time(now, d), c.valid) << ptime::to_rfc3339(c.signed_, 0, 12);
  }
  // A zero fudge admits nothing.
  EXPECT_FALSE(tsig::valid_time(now, tsig::tsig(algorithm::SHA256, now, {.fudge = secs(0)}).value()));
  // now + fudge beyond year 9999 is no time value.
  const auto last = at(253'402'300'799);
  // The signing time equals now and would pass by distance alone, but the upper bound cannot be
  // formed, and that counts as not valid.
  EXPECT_FALSE(tsig::valid_time(last, tsig::tsig(algorithm::SHA256, last).value()));
  // Here now + 300 is exactly the last time value, and the signature is 299 seconds ahead, so both
  // bounds exist and hold.
  EXPECT_TRUE(tsig::valid_time(at(253'402'300'799 - 300), tsig::tsig(algorithm::SHA256, at(253'402'300'798)).value()));
}

TEST(Tsig, Printer) {
  auto d = tsig::tsig(algorithm::SHA256, at(1'700'000'000)).value();
  // An empty MAC prints as nothing, which leaves two spaces in a row before "original id".
  EXPECT_EQ(base::pretty::to_string(d),
            "TSIG hmac-sha256 signed 2023-11-14T22:13:20-00:00 fudge 5min mac  original id 0000 err no error "
            "other none");
  auto b = badtime_data();
  // A two-byte MAC keeps the dump short. The expected text uses the same dump printer, so this
  // test fixes where the MAC stands and not how a dump looks.
  b.mac = "ab cd"_hex;
  EXPECT_EQ(fmt::format("{}", b),
            "TSIG hmac-sha256 signed 2023-11-14T22:13:20-00:00 fudge 5min mac " +
                base::pretty::to_string(base::hex::pp_dump, b.mac) +
                " original id 1234 err signature time out of window other 2023-11-14T22:15:23-00:00");
}

TEST(Tsig, FullRecordAndVariablesShareTheirPieces) {
  auto d = badtime_data();
  std::string raw = tsig::encode_raw(name("Key.Example"), d);
  std::string full = tsig::encode_full(name("Key.Example"), d);
  const std::size_t owner = 13;  // 03 key 07 example 00
  EXPECT_EQ(to_hex(full.substr(0, owner + 10)), "03 6b 65 79 07 65 78 61 6d 70 6c 65 00 00 fa 00 ff 00 00 00 00 00 43");
  // The variables are the record without type, RDLENGTH, MAC size, MAC and
  // original id.
  std::string rdata = full.substr(owner + 10);
  // Owner, then class and TTL (six bytes, two past the owner to skip the type), then 13 + 8 bytes
  // of algorithm, time and fudge. The tail starts after 2 bytes of MAC size, 32 of MAC and 2 of
  // original id, at the error field.
  std::string expected = full.substr(0, owner) + full.substr(owner + 2, 6) + rdata.substr(0, 13 + 8) +
                         rdata.substr(13 + 8 + 2 + 32 + 2);
  EXPECT_EQ(to_hex(raw), to_hex(expected));
}

TEST(Tsig, EncodeInPlaceWritesTheAlgorithmInFull) {
  std::string buf(200, '\0');
  dns::name::name_offset_map m;
  // Writes the same name at 0 and records it in m, so a writer that compresses names would now put
  // a two-byte pointer at 13 in place of the algorithm.
  int first = dns::name::encode(tsig::algorithm_to_name(algorithm::SHA256), m, buf, 0);
  int end = tsig::encode(badtime_data(), m, buf, first);
  EXPECT_EQ(to_hex(buf.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(end - first))),
            to_hex(badtime_rdata));
  // The map now gives the later copy, at 13, and not the one at 0.
  EXPECT_EQ(m.find(tsig::algorithm_to_name(algorithm::SHA256)), first);
  // At the end of the buffer the writer runs out.
  std::string small(static_cast<std::size_t>(end - 1), '\0');
  dns::name::name_offset_map m2;
  // The record data needs 67 bytes from 13 to 80 and this buffer has 79, so the last byte does not
  // fit.
  EXPECT_THROW(tsig::encode(badtime_data(), m2, small, first), base::bytes::out_of_range);
}

TEST(Tsig, RecordDataBeyondRdlengthIsRefused) {
  // 13 bytes of name, 16 of fields: a MAC of 65506 bytes fills RDLENGTH.
  auto d = tsig::tsig(algorithm::SHA256, at(1'700'000'000)).value();
  std::string full = tsig::encode_full(name("k"), tsig::with_mac(d, std::string(65506, 'm')));
  EXPECT_EQ(to_hex(full.substr(3, 10)), "00 fa 00 ff 00 00 00 00 ff ff");
  EXPECT_EQ(full.size(), 3 + 10 + 65535u);
  // One more MAC byte makes 65536 bytes of record data, which two bytes of RDLENGTH cannot state.
  EXPECT_THROW((void)tsig::encode_full(name("k"), tsig::with_mac(d, std::string(65507, 'm'))),
               base::bytes::out_of_range);
  std::string buf(70000, '\0');
  dns::name::name_offset_map m;
  // The buffer has room for the 65565 bytes, so the throw comes from the MAC's own 16-bit size and
  // not from running out of space.
  EXPECT_THROW(tsig::encode(tsig::with_mac(d, std::string(65536, 'm')), m, buf, 0), base::bytes::out_of_range);
}

TEST(Tsig, TimesThatDoNotFitAreWrittenAsZeroWithAWarning) {
  // Only data built around the constructors can hold such times.
  tsig::t d{algorithm::SHA256, at(-86'400), secs(70'000), "", 0, dns::rcode::t::NoError, at(-86'400)};
  log_capture log;
  std::string raw = tsig::encode_raw(name("k"), d);
  // The last 18 bytes are time (6), fudge (2), error (2), other length (2) and other time (6). The
  // length stays 6 although the time is written as zero, so the layout remains readable.
  EXPECT_EQ(to_hex(raw.substr(raw.size() - 18)), "00 00 00 00 00 00 00 00 00 00 00 06 00 00 00 00 00 00");
  // The warnings come in the order the fields are written: time signed, fudge, other time.
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "dns WARNING couldn't convert (to_span -1d) to int64",
                           "dns WARNING secs 70000 > 16 bit",
                           "dns WARNING couldn't convert (to_span -1d) to int64",
                       }));
  // Cleared so that index 1 below is the fudge warning of the second encoding, behind the one for
  // the time signed.
  log.lines.clear();
  d.fudge = secs(-1);
  (void)tsig::encode_full(name("k"), d);
  // The negative fudge is reported as an unsigned 64-bit number: -1 reads as 2^64 - 1.
  EXPECT_EQ(log.lines[1], "dns WARNING secs 18446744073709551615 > 16 bit");
}

}  // namespace
