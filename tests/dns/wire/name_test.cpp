/*
 * Checks the wire codec for domain names in both directions, byte for byte. Decoding fills a map
 * from label offsets to names, and a pointer resolves only to an offset already in that map, so a
 * test decodes the target before the name that points to it. Encoding keeps the reverse map, from
 * names to offsets, and each end offset returned is where the next name is written, so later names
 * can point back to earlier ones. A map is meaningful only for the buffer it was filled from, so
 * separate buffers get separate maps.
 */
#include "dns/wire/name.hpp"

#include <gtest/gtest.h>

#include "base/bytes.hpp"
#include "support/hex.hpp"

namespace {

using dns::name::t;
namespace dn = base::domain_name;

t name(std::string_view s) { return dn::of_string(s).value(); }

// 12 bytes of header, then 03 'ns1' 04 'zone' 04 'test' 00 at offset 12.
const std::string msg = std::string(12, '\0') + "03 6e 73 31 04 7a 6f 6e 65 04 74 65 73 74 00"_hex;

TEST(NameDecode, RecordsEveryLabelStartAndTheEnd) {
  dns::name::offset_map m;
  auto r = dns::name::decode(m, msg, 12);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(dn::to_string(r->first), "ns1.zone.test");
  // The second result is the offset just after the name: 12 + 4 + 5 + 5 + 1 = 27.
  EXPECT_EQ(r->second, 27);
  // size is the expanded length from that offset on, zero byte included: zone.test is 5 + 5 + 1 =
  // 11, and the root alone is 1.
  struct tc {
    int off;
    std::string_view name;
    int size;
  } entries[] = {{12, "ns1.zone.test", 15}, {16, "zone.test", 11}, {21, "test", 6}, {26, "", 1}};
  EXPECT_EQ(m.size(), 4u);
  for (const auto& e : entries) {
    auto f = m.find(e.off);
    ASSERT_TRUE(f.has_value()) << e.off;
    EXPECT_EQ(dn::to_string(f->first), e.name);
    EXPECT_EQ(f->second, e.size);
  }
  // A later pointer to offset 16, and a label before a pointer to the zero byte.
  std::string more = msg + "c0 10 03 61 62 63 c0 1a"_hex;
  auto p = dns::name::decode(m, more, 27);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(dn::to_string(p->first), "zone.test");
  // Only the two pointer bytes move the end, 27 + 2 = 29, however long the name they lead to.
  EXPECT_EQ(p->second, 29);
  auto q = dns::name::decode(m, more, 29);
  ASSERT_TRUE(q.has_value());
  EXPECT_EQ(dn::to_string(q->first), "abc");
  EXPECT_EQ(q->second, 35);
  // The pointer position itself maps to what it points to.
  EXPECT_EQ(dn::to_string(m.find(27)->first), "zone.test");
}

// Malformed carries the offset of the offending byte, not the pointer's target, while input that
// merely stops early is Partial. Pointing backwards is not enough: c0 01 names offset 1, the
// letter a inside the label at 0, which is no recorded label start.
TEST(NameDecode, Errors) {
  struct tc {
    std::string_view what;
    std::string bytes;
    int off;
    dns::decode_err err;
  } cases[] = {
      {"pointer forward", "c0 02 00"_hex, 0, dns::Malformed{0, "bad label offset: 2"}},
      {"pointer to itself", "c0 00"_hex, 0, dns::Malformed{0, "bad label offset: 0"}},
      {"pointer into a label", "03 61 62 63 00 c0 01"_hex, 5, dns::Malformed{5, "bad label offset: 1"}},
      {"tag 0x40", "01 61 40"_hex, 0, dns::Malformed{2, "label tag 0x40"}},
      {"tag 0xbf", "bf"_hex, 0, dns::Malformed{0, "label tag 0xbf"}},
      {"empty", "", 0, dns::Partial{}},
      {"cut in label", "03 61 62"_hex, 0, dns::Partial{}},
      {"cut after label", "03 61 62 63"_hex, 0, dns::Partial{}},
      {"cut in pointer", "03 61 62 63 c0"_hex, 0, dns::Partial{}},
      {"offset past end", "00"_hex, 1, dns::Partial{}},
  };
  for (const auto& c : cases) {
    dns::name::offset_map m;
    // The first name decoded is 03 abc 00 where the case has one, so pointers can refer to it.
    if (c.what == std::string_view("pointer into a label")) {
      ASSERT_TRUE(dns::name::decode(m, c.bytes, 0));
    }
    // Taken after the preparatory decode, so it is 2 for the pointer into a label (offsets 0 and
    // 4) and 0 for the other cases.
    std::size_t before = m.size();
    auto r = dns::name::decode(m, c.bytes, c.off);
    ASSERT_FALSE(r.has_value()) << c.what;
    EXPECT_EQ(r.error(), c.err) << c.what;
    EXPECT_EQ(m.size(), before) << c.what << ": a failed decode changes the map";
  }
}

// A name of the given expanded size: labels of 63 bytes, then one to make up the rest.
std::string long_name_wire(int size) {
  // The ending zero is counted in size but not returned, so callers append it. For 255, left
  // starts at 254: three full labels take 192 bytes, and the last has length 61, 62 bytes with its
  // length byte.
  std::string w;
  int left = size - 1;
  while (left > 0) {
    int l = std::min(63, left - 1);
    w.push_back(static_cast<char>(l));
    w += std::string(static_cast<std::size_t>(l), 'a');
    left -= l + 1;
  }
  return w;
}

TEST(NameDecode, NameTooLong) {
  std::string ok = long_name_wire(255) + std::string(1, '\0');
  dns::name::offset_map m;
  auto r = dns::name::decode(m, ok, 0);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->first.wire_size(), 255u);

  std::string bad = long_name_wire(256) + std::string(1, '\0');
  dns::name::offset_map m2;
  // The labels fill offsets 0 to 254, so the error falls on the zero byte at 255 that would make
  // the size 256.
  EXPECT_EQ(dns::name::decode(m2, bad, 0).error(), dns::decode_err(dns::Malformed{255, "name too long"}));

  // Through a pointer: 2 bytes ("01 61") in front of a 254-byte name make 256.
  std::string base = long_name_wire(254) + std::string(1, '\0');
  std::string via = base + "01 61 c0 00"_hex;
  dns::name::offset_map m3;
  ASSERT_TRUE(dns::name::decode(m3, via, 0));
  // The added label is at 254 and its pointer at 256, and the error is reported at the pointer.
  EXPECT_EQ(dns::name::decode(m3, via, 254).error(),
            dns::decode_err(dns::Malformed{256, "name too long"}));
}

TEST(NameEncode, CompressesCaseInsensitively) {
  std::string buf(64, '\0');
  dns::name::name_offset_map m;
  int e1 = dns::name::encode(name("ns1.zone.test"), m, buf, 12);
  EXPECT_EQ(e1, 27);
  int e2 = dns::name::encode(name("mail.ZONE.test"), m, buf, e1);
  // Five bytes for the mail label, then a pointer to 0x10 = 16, where zone.test starts inside the
  // first name.
  EXPECT_EQ(test_support::to_hex(buf.substr(27, static_cast<std::size_t>(e2 - 27))), "04 6d 61 69 6c c0 10");
  int e3 = dns::name::encode(t{}, m, buf, e2);
  EXPECT_EQ(e3, e2 + 1);
  EXPECT_EQ(buf[static_cast<std::size_t>(e2)], '\0');
  // Decoding what was written gives the earlier copy's letters.
  dns::name::offset_map om;
  buf.resize(static_cast<std::size_t>(e3));
  // This decode records offset 16, which the pointer at 32 needs.
  ASSERT_TRUE(dns::name::decode(om, buf, 12));
  EXPECT_EQ(dn::to_string(dns::name::decode(om, buf, 27)->first), "mail.zone.test");
}

// A pointer holds 14 bits of offset, so 16383 (0x3fff) is the last it can name. Both labels of
// far.test start beyond that, so the second copy again takes 4 + 5 + 1 = 10 bytes.
TEST(NameEncode, NoTargetsAtOrBeyond16384) {
  std::string buf(20000, '\0');
  dns::name::name_offset_map m;
  int e = dns::name::encode(name("far.test"), m, buf, 16384);
  EXPECT_FALSE(m.find(name("far.test")).has_value());
  int e2 = dns::name::encode(name("far.test"), m, buf, e);
  EXPECT_EQ(e2 - e, e - 16384) << "second copy written in full";
  // 16383 is still a target.
  dns::name::name_offset_map m2;
  dns::name::encode(name("near.test"), m2, buf, 16383);
  EXPECT_EQ(m2.find(name("near.test")), 16383);
}

TEST(NameEncode, UncompressedMovesTheTargets) {
  std::string buf(128, '\0');
  dns::name::name_offset_map m;
  dns::name::encode(name("a.zone.test"), m, buf, 40);
  // With false the name is written in full although the map knows it, and its suffixes move to the
  // new copy.
  int e = dns::name::encode(name("a.zone.test"), m, buf, 60, false);
  EXPECT_EQ(e, 60 + 13);
  EXPECT_EQ(m.find(name("a.zone.test")), 60);
  EXPECT_EQ(m.find(name("zone.test")), 62);
  int e2 = dns::name::encode(name("b.zone.test"), m, buf, e);
  // 0x3e = 62 is the moved zone.test, not the earlier one at 42.
  EXPECT_EQ(test_support::to_hex(buf.substr(static_cast<std::size_t>(e), static_cast<std::size_t>(e2 - e))),
            "01 62 c0 3e");
}

TEST(NameEncode, MatchesIgnoringAsciiCaseOnly) {
  // Letters fold in every position of a long name; the bytes next to the
  // letters, and bytes above 0x7f, never do.
  struct tc {
    std::vector<std::string> first, second;
    bool same;
  };
  // The pairs that must differ are 0x20 apart in one byte, just as a letter is from its other
  // case: @ is 0x40 and the backquote 0x60.
  const tc cases[] = {
      {{"abcdefghijklmnop", "Zone", "test"}, {"ABCDEFGHIJKLMNOP", "zONE", "TEST"}, true},
      {{"host-1_a", "zone"}, {"HOST-1_A", "ZONE"}, true},
      {{"a@"}, {"a`"}, false},
      {{"a["}, {"a{"}, false},
      {{"\xc1"}, {"\xe1"}, false},
      {{"abcdefgh\xc1"}, {"ABCDEFGH\xe1"}, false},
  };
  for (const auto& c : cases) {
    std::string buf(128, '\0');
    dns::name::name_offset_map m;
    const int e1 = dns::name::encode(t::of_labels(c.first), m, buf, 12);
    const int e2 = dns::name::encode(t::of_labels(c.second), m, buf, e1);
    // A full match shrinks to a bare two-byte pointer. The names that must differ are single
    // labels, so no suffix is shared and they are written whole at e1.
    EXPECT_EQ(e2 - e1 == 2, c.same) << c.second[0];
    EXPECT_EQ(m.find(t::of_labels(c.second)), c.same ? 12 : e1) << c.second[0];
  }
}

TEST(NameEncode, RollbackUndoesWhatFollowedTheMark) {
  std::string buf(128, '\0');
  dns::name::name_offset_map m;
  dns::name::encode(name("a.zone.test"), m, buf, 12);
  // Three entries exist here: offsets 12, 14 and 19. The next call adds one and the uncompressed
  // one moves all three, so the rollback has both kinds of change to undo.
  const std::size_t mark = m.mark();
  dns::name::encode(name("b.zone.test"), m, buf, 25);
  dns::name::encode(name("a.zone.test"), m, buf, 40, false);
  EXPECT_EQ(m.find(name("a.zone.test")), 40);
  m.rollback(mark);
  EXPECT_EQ(m.find(name("a.zone.test")), 12) << "moved entries get their offset back";
  EXPECT_EQ(m.find(name("zone.test")), 14);
  EXPECT_FALSE(m.find(name("b.zone.test")).has_value()) << "added entries are dropped";
  EXPECT_EQ(m.size(), 3u);
  // The next name is written after the mark's state: b is new again.
  const int e = dns::name::encode(name("b.zone.test"), m, buf, 25);
  EXPECT_EQ(test_support::to_hex(buf.substr(25, static_cast<std::size_t>(e - 25))), "01 62 c0 0e");
}

TEST(NameEncode, WritePastTheEndThrowsAndKeepsTheRest) {
  // The filler x is 0x78, so untouched bytes show: six label bytes do not fit in the four left
  // after the length byte.
  std::string buf(5, 'x');
  dns::name::name_offset_map m;
  EXPECT_THROW(dns::name::encode(name("abcdef.test"), m, buf, 0), base::bytes::out_of_range);
  // The length byte went in; the label that did not fit was not written at all.
  EXPECT_EQ(buf, "06 78 78 78 78"_hex);
}

TEST(NameHost, ChecksAtTheGivenOffset) {
  EXPECT_TRUE(dns::name::host(0, t{}));
  EXPECT_TRUE(dns::name::host(0, name("a-1.zone.test")));
  EXPECT_TRUE(dns::name::host(0, name("ZONE.TEST")));
  for (auto bad : {"_update.zone.test", "-a.zone.test", "a.123"}) {
    // The offset comes back in the error; 7 is used so that a fixed 0 could not pass.
    auto r = dns::name::host(7, name(bad));
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), dns::decode_err(dns::Malformed{7, std::string("invalid hostname ") + bad +
                                                                   ": invalid host name"}));
  }
}

}  // namespace
