/*
 * Pins down LOC records: parsing from degrees and metres, the 16-byte wire form, printing and
 * ordering. Coordinates are thousandths of an arc second counted from 2^31, and altitude is
 * centimetres counted from 100000 m below zero. The fields are signed 32-bit integers that hold
 * unsigned wire values, which is why the tests cast before comparing and why the sort order looks
 * unusual. Most expectations are built either by parse or by of_wire, which sets wire values
 * directly.
 */
#include "dns/rr/loc.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "base/bytes.hpp"
#include "support/hex.hpp"
#include "support/rdata.hpp"

namespace {

namespace loc = dns::loc;
using loc::hemisphere;
using test_support::decode_rdata;
using test_support::encode_rdata;
using test_support::to_hex;

// The generic lambda lets encode_rdata choose the map and buffer types and hands back just the
// bytes written.
std::string wire_of(const loc::t& v) {
  return encode_rdata([&](auto& m, auto& buf, int off) { return loc::encode(v, m, buf, off); });
}

// A record from wire values; coordinates as offsets from 2^31.
loc::t of_wire(std::int64_t lat, std::int64_t lon, std::uint32_t alt, int size = 0x12, int hp = 0x16,
               int vp = 0x13) {
  // Going through the unsigned type keeps the low 32 bits and their pattern: offset 0 gives 2^31,
  // which is stored as the most negative int32. The sums are made in 64 bits so that they cannot
  // overflow first.
  auto w = [](std::int64_t x) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(x)); };
  return {w((std::int64_t{1} << 31) + lat), w((std::int64_t{1} << 31) + lon), w(alt), size, hp, vp};
}

// Wire bytes from dnspython's LOC from_text(...).to_wire() for the same location.
TEST(Loc, ParseMatchesPeerWireAndPrints) {
  // Seconds are given in thousandths and lengths in centimetres: 43528 is 43.528 seconds, an
  // altitude of -2400 is -24 m and a size of 3000 is 30 m.
  struct tc {
    std::pair<loc::dms, hemisphere> lat, lon;
    std::int64_t alt;
    loc::precision pre;
    std::string wire;
    std::string_view text;
  } cases[] = {
      {{{42, 21, 43528}, hemisphere::North},
       {{71, 6, 18000}, hemisphere::West},
       -2400,
       {3000, 1'000'000, 1000},
       "00 33 16 13 89 17 04 e8 70 be 15 f0 00 98 8d 20"_hex,
       "42 21 43.528 N 71 6 18 W -24m 30m 10000m 10m"},
      // peer text: 33 51 35.6 S 151 12 40 E 58.2m 1m 100m 5m
      {{{33, 51, 35600}, hemisphere::South},
       {{151, 12, 40000}, hemisphere::East},
       5820,
       {100, 10'000, 500},
       "00 12 14 52 78 bc 05 50 a0 72 46 40 00 98 ad 3c"_hex,
       "33 51 35.6 S 151 12 40 E 58.2m 1m 100m 5m"},
      // peer text: 35 41 22.123 N 139 41 30.05 E 1234.56m 2m 20000m 300m
      {{{35, 41, 22123}, hemisphere::North},
       {{139, 41, 30050}, hemisphere::East},
       123456,
       {200, 2'000'000, 30'000},
       "00 22 26 34 87 a8 7b 4b 9d f9 7e 42 00 9a 78 c0"_hex,
       "35 41 22.123 N 139 41 30.05 E 1234.56m 2m 20000m 300m"},
  };
  for (const auto& c : cases) {
    loc::t v = loc::parse(c.lat, c.lon, c.alt, c.pre);
    EXPECT_EQ(to_hex(wire_of(v)), to_hex(c.wire)) << c.text;
    EXPECT_EQ(loc::to_string(v), c.text);
    // Decoding starts from the peer's bytes and not from our own output, so a mistake shared by
    // encoder and decoder would show.
    auto d = decode_rdata(loc::decode_exn, c.wire);
    ASSERT_TRUE(d.has_value()) << c.text;
    EXPECT_EQ(d->first, v) << c.text;
    EXPECT_EQ(d->second, 16);
  }
  loc::t v = loc::parse(cases[0].lat, cases[0].lon, cases[0].alt, cases[0].pre);
  // 42 degrees, 21 minutes and 43.528 seconds are 152503528 thousandths, added to 2^31 for north.
  EXPECT_EQ(static_cast<std::uint32_t>(v.latitude), 2'299'987'176u);
  // West subtracts: 2147483648 - 255978000.
  EXPECT_EQ(static_cast<std::uint32_t>(v.longitude), 1'891'505'648u);
  // The base of 10000000 cm less 2400.
  EXPECT_EQ(v.altitude, 9'997'600);
  EXPECT_EQ(fmt::format("{}", v), "LOC 42 21 43.528 N 71 6 18 W -24m 30m 10000m 10m");
}

TEST(Loc, PrecisionBytes) {
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  // The high nibble is the leading decimal digit and the low nibble the power of ten, in
  // centimetres. Further digits are dropped, not rounded: 150 gives 0x12, which is 100, and 999999
  // gives 0x95, which is 900000. Above 9999999999 the byte stays at 0x99.
  struct tc {
    std::int64_t cm;
    int byte;
  } cases[] = {
      {0, 0x00},          {1, 0x10},           {9, 0x90},           {10, 0x11},
      {99, 0x91},         {100, 0x12},         {150, 0x12},         {999'999, 0x95},
      {1'000'000, 0x16},  {123'456'789, 0x18}, {1'000'000'000, 0x19}, {9'999'999'999, 0x99},
      {10'000'000'000, 0x99}, {max, 0x99},
  };
  for (const auto& c : cases) {
    // The same length goes into all three precision fields, which share one conversion rule.
    loc::t v = loc::parse({{0, 0, 0}, hemisphere::North}, {{0, 0, 0}, hemisphere::East}, 0, {c.cm, c.cm, c.cm});
    EXPECT_EQ(v.size, c.byte) << c.cm;
    EXPECT_EQ(v.horiz_pre, c.byte) << c.cm;
    EXPECT_EQ(v.vert_pre, c.byte) << c.cm;
  }
}

TEST(Loc, ParseWrapsOutOfRangeValues) {
  constexpr std::int32_t i32max = std::numeric_limits<std::int32_t>::max();
  constexpr std::int64_t i64max = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t i64min = std::numeric_limits<std::int64_t>::min();
  // Values are reduced modulo 2^32 instead of being refused. For 1000 degrees north, 3600000000 +
  // 2147483648 is 5747483648, and less 4294967296 that leaves 1452516352. An altitude of -10000001
  // plus the base of 10000000 is -1, so ffffffff. The 64-bit extremes check that the altitude sum
  // wraps as well.
  struct tc {
    std::pair<loc::dms, hemisphere> lat;
    std::int64_t alt;
    std::uint32_t lat_wire, alt_wire;
  } cases[] = {
      {{{1000, 0, 0}, hemisphere::North}, 0, 1'452'516'352u, 10'000'000u},
      {{{i32max, i32max, i32max}, hemisphere::South}, i64max, 3'660'001u, 0x0098967fu},
      {{{i32max, 0, 0}, hemisphere::North}, i64min, 0x7fc91180u, 0x00989680u},
      {{{0, 0, 0}, hemisphere::South}, -10'000'001, 0x80000000u, 0xffffffffu},
  };
  for (const auto& c : cases) {
    loc::t v = loc::parse(c.lat, {{0, 0, 0}, hemisphere::East}, c.alt, {0, 0, 0});
    EXPECT_EQ(static_cast<std::uint32_t>(v.latitude), c.lat_wire) << c.lat_wire;
    EXPECT_EQ(static_cast<std::uint32_t>(v.altitude), c.alt_wire) << c.alt_wire;
  }
}

TEST(Loc, ToStringOfWireValues) {
  // The distance from the equator or prime meridian to the end of the wire range, about 596
  // degrees; such values still print although no such place exists.
  constexpr std::int64_t half = std::int64_t{1} << 31;
  // The altitude is read as unsigned, so ffffffff prints as a large height and not as a negative
  // one. Size 0xa3 prints 0m because its digit 10 counts as 0, and 0xff reads as 5 times 10^5 cm,
  // or 5000 m. Offset 0 prints as N and E, and trailing zeros of fractions are dropped.
  struct tc {
    loc::t v;
    std::string_view text;
  } cases[] = {
      {of_wire(0, 0, 10'000'000), "0 0 0 N 0 0 0 E 0m 1m 10000m 10m"},
      {of_wire(-half, -1, 10'000'050), "596 31 23.648 S 0 0 0.001 W 0.5m 1m 10000m 10m"},
      {of_wire(12'050, 12'005, 10'001'234), "0 0 12.05 N 0 0 12.005 E 12.34m 1m 10000m 10m"},
      {of_wire(-3'600'000, 60'500, 9'999'950), "1 0 0 S 0 1 0.5 E -0.5m 1m 10000m 10m"},
      {of_wire(0, 0, 0, 0xa3, 0x1a, 0x00), "0 0 0 N 0 0 0 E -100000m 0m 0.01m 0m"},
      // Every byte at its maximum: nibbles above 9 read modulo 10.
      {of_wire(half - 1, half - 1, 0xffffffffu, 0xff, 0x99, 0x9f),
       "596 31 23.647 N 596 31 23.647 E 42849672.95m 5000m 90000000m 9000m"},
  };
  for (const auto& c : cases) EXPECT_EQ(loc::to_string(c.v), c.text);
}

TEST(Loc, Decode) {
  const std::string rdata = "00 33 16 13 89 17 04 e8 70 be 15 f0 00 98 8d 20"_hex;
  const loc::t expected = loc::parse({{42, 21, 43528}, hemisphere::North}, {{71, 6, 18000}, hemisphere::West},
                                     -2400, {3000, 1'000'000, 1000});
  // The five leading bytes make the offsets in results and errors positions in the whole message.
  const std::string prefix(5, 'x');

  // Bytes after the first 16 are skipped; the record ends where its length says.
  auto longer = decode_rdata(loc::decode_exn, prefix + rdata + "01 02 03 04"_hex, 5);
  ASSERT_TRUE(longer.has_value());
  EXPECT_EQ(longer->first, expected);
  EXPECT_EQ(longer->second, 5 + 20);

  std::string v1 = rdata;
  // The version is the first byte of the record data.
  v1[0] = '\x01';
  std::string vff = rdata;
  vff[0] = '\xff';
  // Completeness is checked before the version: with 15 bytes even version 1 is Partial. A
  // malformed version is reported at offset 5, the start of the data.
  struct tc {
    std::string_view what;
    std::string bytes;
    dns::decode_err err;
  } cases[] = {
      {"empty", "", dns::Partial{}},
      {"15 bytes", rdata.substr(0, 15), dns::Partial{}},
      {"version 1, 15 bytes", v1.substr(0, 15), dns::Partial{}},
      {"version 1", v1, dns::Malformed{5, "bad loc version 1"}},
      {"version 255", vff, dns::Malformed{5, "bad loc version 255"}},
  };
  for (const auto& c : cases) {
    auto r = decode_rdata(loc::decode_exn, prefix + c.bytes, 5);
    ASSERT_FALSE(r.has_value()) << c.what;
    EXPECT_EQ(r.error(), c.err) << c.what;
  }

  // The length bounds the reads even when more bytes follow in the buffer.
  dns::name::offset_map m;
  const std::string whole = prefix + rdata;
  // All 16 bytes are in the buffer, but the length of 15 forbids reading the last one.
  EXPECT_THROW((void)loc::decode_exn(m, whole, 5, 15), base::bytes::out_of_range);
}

TEST(Loc, EncodeWritesAtOffsetOrNothing) {
  // Distinct values in all the fields make a swapped or misplaced one visible in the bytes.
  const loc::t v = of_wire(1, 2, 3, 0x12, 0x34, 0x56);
  dns::name::name_offset_map m;
  std::string buf(19, 'x');
  // The return value is the end offset, 3 + 16. The three bytes before the start must keep their
  // 78.
  EXPECT_EQ(loc::encode(v, m, buf, 3), 19);
  EXPECT_EQ(to_hex(buf), "78 78 78 00 12 34 56 80 00 00 01 80 00 00 02 00 00 00 03");

  std::string short_buf(15, 'x');
  EXPECT_THROW(loc::encode(v, m, short_buf, 0), base::bytes::out_of_range);
  // The buffer is one byte short and must stay untouched, so a failed call leaves no half-written
  // record behind.
  EXPECT_EQ(short_buf, std::string(15, 'x'));
}

TEST(Loc, Compare) {
  constexpr std::uint32_t alt = 10'000'000;
  // Fields count in the order latitude, longitude, altitude, size, horizontal and vertical
  // precision. Several rows let a later field point the other way, such as size 0x12 against 0x13
  // with larger precisions, to show that the earlier one decides. Longitude is signed like
  // latitude, so east sorts before west.
  struct tc {
    loc::t a, b;
    int expected;
  } cases[] = {
      // Northern latitudes (wire 2^31 or more) are negative as signed 32-bit: they sort first.
      {of_wire(1, 0, alt), of_wire(-1, 0, alt), -1},
      {of_wire(-1, 5, alt), of_wire(1, 0, alt), 1},
      {of_wire(0, 1, alt), of_wire(0, -1, alt), -1},
      {of_wire(0, 0, alt + 1), of_wire(0, 0, alt), 1},
      {of_wire(0, 0, alt, 0x12, 0x16, 0x13), of_wire(0, 0, alt, 0x13, 0x00, 0x00), -1},
      {of_wire(0, 0, alt, 0x12, 0x17, 0x00), of_wire(0, 0, alt, 0x12, 0x16, 0x99), 1},
      {of_wire(0, 0, alt, 0x12, 0x16, 0x13), of_wire(0, 0, alt, 0x12, 0x16, 0x14), -1},
      {of_wire(7, 8, alt, 1, 2, 3), of_wire(7, 8, alt, 1, 2, 3), 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(loc::compare(c.a, c.b), c.expected) << loc::to_string(c.a) << " / " << loc::to_string(c.b);
    // Swapping the arguments must flip the sign exactly.
    EXPECT_EQ(loc::compare(c.b, c.a), -c.expected) << loc::to_string(c.a);
    // Equality has to agree with compare returning 0.
    EXPECT_EQ(c.a == c.b, c.expected == 0) << loc::to_string(c.a);
  }
}

}  // namespace
