/*
 * Pins down how DS records are numbered, read, written, ordered and printed. A shared wire vector
 * is decoded through the helper that turns missing bytes into a Partial result, compared field by
 * field, and encoded back to the same bytes. The error cases also call the throwing decoder and
 * encoder directly, because there the exception itself is the contract. Ordering and text are then
 * checked on records built by hand.
 */
#include "dns/rr/ds.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "base/bytes.hpp"
#include "base/hex.hpp"
#include "support/hex.hpp"
#include "support/rdata.hpp"

namespace {

namespace ds = dns::ds;
namespace dk = dns::dnskey;

dns::result<std::pair<ds::t, int>> decode(std::string_view msg, int off = 0) {
  return test_support::decode_rdata(ds::decode_exn, msg, off);
}

std::string encode(const ds::t& v) {
  return test_support::encode_rdata(
      [&](dns::name::name_offset_map& m, std::string& b, int o) { return ds::encode(v, m, b, o); });
}

// dnspython: make_ds("example.com.", DNSKEY 257 3 13 ..., "SHA256").to_wire().
const std::string digest = "c988ec423e3880eb8dd8a46fe06ca230ee23f35b578d64e78b29c3e1c83d245a"_hex;
// Key tag 0x0943 is 2371, algorithm 0x0d is 13 and digest type is 2; with the 32 digest bytes the
// record data is 36 bytes long.
const std::string wire = "0943 0d 02"_hex + digest;

TEST(DsDigestType, NumbersAndTexts) {
  struct tc {
    int n;
    std::string_view text;
  } cases[] = {{1, "SHA1"}, {2, "SHA256"}, {4, "SHA384"}, {3, "3"}, {0, "0"}, {255, "255"}};
  for (const auto& c : cases) {
    auto d = ds::int_to_digest_type(c.n);
    EXPECT_EQ(ds::digest_type_to_int(d), c.n);
    EXPECT_EQ(ds::digest_type_to_string(d), c.text);
    EXPECT_EQ(base::pretty::to_string(ds::pp_digest_type, d), c.text);
  }
  // A number without a named type is kept, so 3 can be written back unchanged.
  EXPECT_EQ(ds::int_to_digest_type(3), ds::digest_type(ds::Unknown{3}));
  EXPECT_EQ(ds::int_to_digest_type(4), ds::digest_type(ds::SHA384{}));
  // The type fills one octet on the wire, so 256 and -1 are the nearest values that must be
  // refused.
  for (int n : {256, -1}) {
    try {
      (void)ds::int_to_digest_type(n);
      ADD_FAILURE() << n << " accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), fmt::format("invalid DS digest type {}", n));
    }
  }
  // Order goes by number and not by variant alternative, which makes Unknown{2} equal to SHA256.
  EXPECT_LT(ds::compare_digest_type(ds::Unknown{3}, ds::SHA384{}), 0);
  EXPECT_EQ(ds::compare_digest_type(ds::Unknown{2}, ds::SHA256{}), 0);
}

TEST(DsWire, DecodeAndEncode) {
  // Two leading bytes show that the returned end is a position in the whole message: 2 + 36 = 38.
  auto r = decode("ffff"_hex + wire, 2);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->first.key_tag, 2371);
  EXPECT_EQ(r->first.algorithm, dk::algorithm(dk::ECDSAP256SHA256{}));
  EXPECT_EQ(r->first.digest_type, ds::digest_type(ds::SHA256{}));
  EXPECT_EQ(r->first.digest, digest);
  EXPECT_EQ(r->second, 2 + static_cast<int>(wire.size()));
  EXPECT_EQ(encode(r->first), wire);

  // Four bytes are a complete record: the digest may be empty, and unassigned numbers survive the
  // round trip.
  auto e = decode("ffff 06 03"_hex);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->first.key_tag, 65535);
  EXPECT_EQ(e->first.algorithm, dk::algorithm(dk::Unknown{6}));
  EXPECT_EQ(e->first.digest_type, ds::digest_type(ds::Unknown{3}));
  EXPECT_EQ(e->first.digest, "");
  EXPECT_EQ(test_support::to_hex(encode(e->first)), "ff ff 06 03");
  // Fields wider than the wire write their low bits.
  EXPECT_EQ(test_support::to_hex(encode(ds::t{0x12345, dk::Unknown{0x108}, ds::Unknown{0x204}, ""})),
            "23 45 08 04");
}

TEST(DsWire, Errors) {
  // Cuts of 0 to 3 bytes all fall inside the fixed four-byte head.
  for (std::size_t n = 0; n < 4; ++n)
    EXPECT_EQ(decode(wire.substr(0, n)).error(), dns::decode_err(dns::Partial{})) << n;
  dns::name::offset_map m;
  // The length argument bounds the read even though wire holds 36 bytes, and it must not reach
  // past the buffer either.
  for (int len : {3, 0, -1}) EXPECT_THROW((void)ds::decode_exn(m, wire, 0, len), base::bytes::out_of_range) << len;
  EXPECT_THROW((void)ds::decode_exn(m, wire, 0, static_cast<int>(wire.size()) + 1), base::bytes::out_of_range);
  // Ten bytes have room for the head but not for the 32-byte digest.
  std::string small(10, '\0');
  dns::name::name_offset_map nm;
  EXPECT_THROW((void)ds::encode(decode(wire)->first, nm, small, 0), base::bytes::out_of_range);
}

TEST(Ds, CompareAndPrinter) {
  ds::t a{2371, dk::ECDSAP256SHA256{}, ds::SHA256{}, digest};
  // In the first three pairs the fields after the deciding one are ordered the other way round, so
  // a comparison that skipped or reordered a field would give the wrong sign.
  struct tc {
    std::string_view what;
    ds::t lo, hi;
  } ascending[] = {
      {"key tag first", {1, dk::SHA512{}, ds::SHA384{}, "ff"_hex}, {2, dk::RSASHA1{}, ds::SHA1{}, ""}},
      {"algorithm by number", {1, dk::RSASHA512{}, ds::SHA384{}, "ff"_hex}, {1, dk::Unknown{11}, ds::SHA1{}, ""}},
      {"digest type by number", {1, dk::RSASHA1{}, ds::Unknown{3}, "ff"_hex}, {1, dk::RSASHA1{}, ds::SHA384{}, ""}},
      {"digest unsigned", {1, dk::RSASHA1{}, ds::SHA1{}, "7f"_hex}, {1, dk::RSASHA1{}, ds::SHA1{}, "80"_hex}},
  };
  for (const auto& c : ascending) {
    EXPECT_EQ(ds::compare(c.lo, c.hi), -1) << c.what;
    EXPECT_EQ(ds::compare(c.hi, c.lo), 1) << c.what;
  }
  EXPECT_EQ(a, (ds::t{2371, dk::ECDSAP256SHA256{}, ds::SHA256{}, digest}));
  EXPECT_EQ(fmt::format("{}", a),
            "DS key_tag 2371 algo ECDSAP256SHA256 digest type SHA256 digest " +
                base::pretty::to_string(base::hex::pp_dump, std::string_view(digest)));
  // An empty digest still leaves the space after its label.
  EXPECT_EQ(fmt::format("{}", ds::t{7, dk::Unknown{6}, ds::Unknown{3}, ""}), "DS key_tag 7 algo 6 digest type 3 digest ");
}

}  // namespace
