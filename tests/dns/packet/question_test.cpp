/*
 * Tests the question section: decoding, refusals, ordering and encoding. Messages are a
 * zero-filled header with a question count of one, a fixed name, and type and class bytes that
 * vary by row, so expected offsets stay constant. Decoding and encoding both depend on name
 * compression state, which is why one test reuses an offset map and another writes several
 * questions into a single writer.
 */
#include "dns/packet/question.hpp"

#include <gtest/gtest.h>

#include "support/hex.hpp"

namespace {

namespace q = dns::packet::question;
namespace rm = dns::rr_map;
namespace dn = base::domain_name;
using test_support::to_hex;

dn::t name(std::string_view s) { return dn::of_string(s).value(); }
// A 12-byte header, then the question from dnspython: example.com.
const std::string hdr = "0000 0000 0001 0000 0000 0000"_hex;
const std::string example = "07 6578616d706c65 03 636f6d 00"_hex;
// The name takes 13 bytes (1 + 7, 1 + 3 and the final zero), so type and class start at 25 and a
// complete question ends at 12 + 13 + 4 = 29.
std::string msg(std::string_view type_class) { return hdr + example + test_support::hex(type_class); }

TEST(PacketQuestion, DecodesEachQuestionType) {
  struct row {
    const char* type_class;
    q::type type;
    const char* text;
  };
  // 255, 252 and 251 become types of their own, while ordinary numbers become a record key. Type 0
  // has no name but is still accepted, as an unknown key.
  const row rows[] = {
      {"0001 0001", rm::K{rm::A}, "example.com A?"},
      {"0006 0001", rm::K{rm::Soa}, "example.com SOA?"},
      {"00ff 0001", rm::Any{}, "example.com ANY?"},
      {"00fc 0001", rm::Axfr{}, "example.com AXFR?"},
      {"00fb 0001", rm::Ixfr{}, "example.com IXFR?"},
      {"0000 0001", rm::K{rm::Unknown(rm::I::of_int(0).value())}, "example.com TYPE0?"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    auto d = q::decode(msg(r.type_class));
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->end, 29);
    EXPECT_EQ(dn::to_string(d->q.name), "example.com");
    EXPECT_EQ(d->q.type, r.type);
    EXPECT_EQ(fmt::format("{}", d->q), r.text);
  }
  // Names are recorded in the given map: a later pointer to 12 resolves.
  dns::name::offset_map m;
  // The added pointer sits at 29, just past the question. Reading it with the same map succeeds
  // only if the question decode stored the name at offset 12.
  auto d = q::decode(m, msg("0001 0001") + "c00c"_hex, 12);
  ASSERT_TRUE(d.has_value());
  auto n = dns::name::decode(m, msg("0001 0001") + "c00c"_hex, 29);
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(dn::to_string(n->first), "example.com");
}

TEST(PacketQuestion, DecodeRefusals) {
  struct row {
    std::string bytes;
    dns::decode_err err;
  };
  // Refused types and classes report 29, the end of the question, not the position of the bad
  // field. EDNS and TSIG are known record types that cannot be asked for, hence Malformed, whereas
  // a refused class is Not_implemented.
  const row rows[] = {
      {msg("0029 0001"), dns::Malformed{29, "bad RRTYp in question EDNS"}},
      {msg("00fa 0001"), dns::Malformed{29, "bad RRTYp in question TSIG"}},
      {msg("0001 00ff"), dns::Not_implemented{29, "bad class in question 0xff"}},
      {msg("0001 0003"), dns::Not_implemented{29, "bad class in question 0x3"}},
      {msg("0001 0002"), dns::Not_implemented{29, "class 2"}},  // the class lookup's text
      {msg("0001 00"), dns::Partial{}},                          // fewer than 4 bytes after the name
      {hdr + "07 6578616d"_hex, dns::Partial{}},
  };
  for (const auto& r : rows) {
    auto d = q::decode(r.bytes);
    ASSERT_FALSE(d.has_value()) << to_hex(r.bytes);
    EXPECT_EQ(d.error(), r.err) << to_hex(r.bytes);
  }
}

// Questions sort by name without regard to case and then by type. Keys keep their own order, which
// is not the numeric one: Soa (6) comes before A (1).
TEST(PacketQuestion, Order) {
  const auto n = name("n.example"), m = name("m.example"), N = name("N.EXAMPLE");
  // The name first, whatever the types.
  EXPECT_LT(q::compare({m, rm::Any{}}, {n, rm::K{rm::A}}), 0);
  EXPECT_GT(q::compare({n, rm::Ixfr{}}, {m, rm::Any{}}), 0);
  // One name: Ixfr, Axfr, K by key, Any.
  const q::type ascending[] = {rm::Ixfr{}, rm::Axfr{}, rm::K{rm::Soa}, rm::K{rm::A}, rm::Any{}};
  // Tries every pair in both directions, with the two spellings of one name, so antisymmetry and
  // equality are checked along with the order.
  for (std::size_t i = 0; i < std::size(ascending); ++i)
    for (std::size_t j = 0; j < std::size(ascending); ++j) {
      const int want = i < j ? -1 : (i > j ? 1 : 0);
      EXPECT_EQ(q::compare({n, ascending[i]}, {N, ascending[j]}), want) << i << " " << j;
    }
  EXPECT_EQ(q::compare_qtype(rm::Any{}, rm::Any{}), 0);
  EXPECT_EQ(q::compare_qtype(rm::Any{}, rm::K{rm::Null}), 1);
  EXPECT_EQ(q::compare_qtype(rm::K{rm::Ns}, rm::K{rm::Mx}), -1);

  EXPECT_EQ(q::qtype({n, rm::Any{}}), std::optional<q::qtype_t>(rm::Any{}));
  EXPECT_EQ(q::qtype({n, rm::K{rm::A}}), std::optional<q::qtype_t>(rm::K{rm::A}));
  // A transfer is no plain query type, so callers must handle nullopt before using the result.
  EXPECT_EQ(q::qtype({n, rm::Axfr{}}), std::nullopt);
  EXPECT_EQ(q::qtype({n, rm::Ixfr{}}), std::nullopt);
}

// Bytes from dnspython; the name is compressed against what the writer holds.
TEST(PacketQuestion, Encodes) {
  const auto soa = q::create(name("example.com"), rm::Soa);
  EXPECT_EQ(soa.type, q::type(rm::K{rm::Soa}));
  // One writer serves all four calls, and each substr starts where the previous question ended: 12
  // + 17 = 29, 29 + 10 = 39, 39 + 6 = 45.
  dns::wire::writer w;
  w.zeros(12);
  q::encode(w, soa);
  EXPECT_EQ(to_hex(w.bytes().substr(12)), to_hex("076578616d706c6503636f6d0000060001"_hex));
  // Only "www" is written out. The rest becomes pointer c00c to offset 12 even though "Example"
  // differs in case, so a reader would get the earlier spelling back.
  q::encode(w, {name("www.Example.com"), rm::Axfr{}});
  EXPECT_EQ(to_hex(w.bytes().substr(29)), to_hex("03 777777 c00c 00fc 0001"_hex));
  q::encode(w, {name("example.com"), rm::Any{}});
  EXPECT_EQ(to_hex(w.bytes().substr(39)), to_hex("c00c 00ff 0001"_hex));
  q::encode(w, {name("example.com"), rm::Ixfr{}});
  EXPECT_EQ(to_hex(w.bytes().substr(45)), to_hex("c00c 00fb 0001"_hex));
}

}  // namespace
