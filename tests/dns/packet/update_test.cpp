/*
 * Tests the codec, the equality and the printer of DNS update messages, whose prerequisites and
 * updates are kept as lists of items per owner name. Expected bytes come from another DNS library,
 * and values are checked in both directions: encoded to those bytes and decoded back. Encoding
 * follows a header and question already in the writer, and fills in the section counts that were
 * left at 0. Decoding starts after the question and needs an offset map that already knows the
 * question's name, since the records point back to it.
 */
#include "dns/packet/update.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/bytes.hpp"
#include "dns/packet/question.hpp"
#include "dns/wire/name.hpp"
#include "dns/wire/writer.hpp"
#include "support/hex.hpp"

namespace {

namespace rm = dns::rr_map;
namespace dn = base::domain_name;
namespace up = dns::packet::update;
namespace q = dns::packet::question;
using test_support::to_hex;

dn::t name(std::string_view s) { return dn::of_string(s).value(); }
base::ip::v4 ip4(std::string_view s) { return base::ip::v4::of_string(s).value(); }

// One TTL covers the whole set, as the record map stores it, however many addresses are given.
rm::b a_set(std::int32_t ttl, std::initializer_list<std::string_view> addrs) {
  rm::Ipv4_set s;
  for (auto x : addrs) s.insert(ip4(x));
  return rm::make_b(rm::A, rm::value_t<rm::kind::A>{ttl, s});
}

const dn::t zone = name("example.com");
const dn::t host = name("host.example.com");

// Header (id 0x1234, opcode Update, QDCOUNT 1, the given counts) and the
// question (example.com SOA IN): 29 bytes.
std::string message(int ancount, int nscount, std::string_view records) {
  // 2800 is opcode 5, Update, in its place in the flags. An update reuses the header's counts:
  // ANCOUNT is the number of prerequisites and NSCOUNT the number of updates. Both are written
  // high byte first, and the records are appended unchecked, so a test can claim more records than
  // it supplies.
  std::string m = "1234 2800 0001"_hex;
  m += static_cast<char>(ancount >> 8);
  m += static_cast<char>(ancount & 0xff);
  m += static_cast<char>(nscount >> 8);
  m += static_cast<char>(nscount & 0xff);
  m += "0000 076578616d706c6503636f6d00 0006 0001"_hex;
  return m + std::string(records);
}
// 12 bytes of header, 13 of name and 4 of type and class.
constexpr int after_question = 29;

// The header and the question written through w, counts left at 0 but
// QDCOUNT, as a message encoder writes them before the sections.
void write_head(dns::wire::writer& w) {
  // The name must go through the writer and not in as raw bytes, so that the writer knows it
  // stands at 12 and can shorten later names to c00c. Type 6 is SOA and class 1 is IN.
  w.bytes("1234 2800 0001 0000 0000 0000"_hex);
  w.name_rules(true, false);
  w.name(zone);
  w.u16(6);
  w.u16(1);
}

std::string encode(const up::t& v) {
  dns::wire::writer w;
  // The head must come first: the sections are appended behind it, and their counts go into the
  // header it wrote.
  write_head(w);
  up::encode(w, v);
  return w.take();
}

// Uses EXPECT because ASSERT needs a function returning void. On failure an empty value is
// returned, so the caller's own checks fail too and do not read a missing result.
up::decoded decode_ok(std::string_view bytes) {
  dns::name::offset_map m;
  auto qn = dns::name::decode(m, bytes, 12);  // the question's name, as the message decoder has seen it
  EXPECT_TRUE(qn) << to_hex(bytes);
  auto r = up::decode(q::create(zone, rm::Soa), bytes, m, after_question);
  EXPECT_TRUE(r) << (r ? "" : base::pretty::to_string(dns::pp_err, r.error()));
  return r ? std::move(*r) : up::decoded{};
}

std::string pp_text(const up::t& v) { return fmt::format("{}", v); }

// The tool's update: delete every A of the host, add one A with TTL 60.
up::t tool_update() {
  // The order matters: updates are applied in sequence, so deleting first and adding second
  // replaces the addresses, while the reverse would delete the new one as well.
  up::t v;
  up::add_to_list(v.updates, host, up::Remove{rm::A});
  up::add_to_list(v.updates, host, up::Add{a_set(60, {"192.0.2.1"})});
  return v;
}

TEST(UpdateCodec, ToolUpdateMatchesDnspython) {
  // dnspython: UpdateMessage('example.com', id=0x1234); delete(host, 'A'); add(host, 60, A 192.0.2.1).
  const std::string want =
      "123428000001000000020000076578616d706c6503636f6d0000060001"
      "04686f7374c00c000100ff000000000000"
      "c01d000100010000003c0004c0000201"_hex;
  const up::t v = tool_update();
  // The owner host.example.com is written at 29 as a label and a pointer. The second record names
  // it as c01d, since 0x1d is 29.
  EXPECT_EQ(to_hex(encode(v)), to_hex(want));

  const auto d = decode_ok(want);
  // The end offset must take in the whole message, with no bytes left over.
  EXPECT_EQ(d.end, static_cast<int>(want.size()));
  EXPECT_TRUE(up::equal(d.data, v)) << pp_text(d.data);
  ASSERT_EQ(d.data.updates.size(), 1u);
  const auto& items = d.data.updates.begin()->second;
  // Two records with one owner become one list of two items, in wire order.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<up::Remove>(items[0]));
  ASSERT_TRUE(std::holds_alternative<up::Add>(items[1]));
  // Checked on its own because up::equal ignores the TTL and would not notice a wrong one.
  EXPECT_EQ(rm::ttl(std::get<up::Add>(items[1]).b), 60);
  EXPECT_TRUE(d.data.prereqs.empty());
}

// Every kind of item, over several names.  The value's sets carry TTLs (the
// SOA its minimum 300, the A prerequisite 3600, the A to delete 300): the
// records of Exists_data and Remove_single are still written with TTL 0.
// Each wire record is read back as one item, so a set of two records comes
// back as two items (split).
up::t every_item(bool split = false) {
  // The items go in out of name order, so the expected bytes also show the sorting by owner. With
  // split set, the two host addresses become separate Exists_data items, the shape that decoding
  // yields.
  auto soa = rm::make_b(rm::Soa, dns::soa::t{name("ns1.example.com"), name("hostmaster.example.com"), 1, 7200,
                                             3600, 1209600, 300});
  up::t v;
  up::add_to_list(v.prereqs, name("host.example.com"), up::Exists{rm::Mx});
  up::add_to_list(v.prereqs, name("a.example.com"), up::Name_inuse{});
  up::add_to_list(v.prereqs, name("example.com"), up::Exists_data{soa});
  up::add_to_list(v.prereqs, name("b.example.com"), up::Not_name_inuse{});
  up::add_to_list(v.prereqs, name("host.example.com"), up::Not_exists{rm::Aaaa});
  if (split) {
    up::add_to_list(v.prereqs, name("host.example.com"), up::Exists_data{a_set(3600, {"192.0.2.1"})});
    up::add_to_list(v.prereqs, name("host.example.com"), up::Exists_data{a_set(3600, {"192.0.2.2"})});
  } else {
    up::add_to_list(v.prereqs, name("host.example.com"), up::Exists_data{a_set(3600, {"192.0.2.1", "192.0.2.2"})});
  }
  up::add_to_list(v.updates, name("old.example.com"), up::Remove_all{});
  up::add_to_list(v.updates, name("host.example.com"), up::Remove{rm::A});
  up::add_to_list(v.updates, name("host.example.com"), up::Remove_single{a_set(300, {"192.0.2.9"})});
  up::add_to_list(v.updates, name("host.example.com"), up::Add{a_set(60, {"192.0.2.1"})});
  return v;
}

TEST(UpdateCodec, EveryItemMatchesDnspython) {
  // dnspython, names in name order: present(example.com, SOA ...),
  // present(a), absent(b), present(host, 'MX'), absent(host, 'AAAA'),
  // present(host, A .1, A .2); delete(host, 'A'), delete(host, A .9),
  // add(host, 60, A .1), delete(old).
  const std::string want =
      "123428000001000700040000076578616d706c6503636f6d0000060001"
      "c00c00060001000000000027036e7331c00c0a686f73746d6173746572c00c"
      "0000000100001c2000000e10001275000000012c"
      "0161c00c00ff00ff000000000000"
      "0162c00c00ff00fe000000000000"
      "04686f7374c00c000f00ff000000000000"
      "c06c001c00fe000000000000"
      "c06c00010001000000000004c0000201"
      "c06c00010001000000000004c0000202"
      "c06c000100ff000000000000"
      "c06c000100fe000000000004c0000209"
      "c06c000100010000003c0004c0000201"
      "036f6c64c00c00ff00ff000000000000"_hex;
  // Both shapes give the same bytes: a set of two addresses is written as two records, which is
  // why ANCOUNT is 7 in either case.
  EXPECT_EQ(to_hex(encode(every_item())), to_hex(want));
  EXPECT_EQ(to_hex(encode(every_item(true))), to_hex(want));

  const auto d = decode_ok(want);
  EXPECT_EQ(d.end, static_cast<int>(want.size()));
  // Equal although the decoded sets carry TTL 0 and the built ones 300 or 3600.
  EXPECT_TRUE(up::equal(d.data, every_item(true))) << pp_text(d.data);
  // Equality compares item lists as they stand and does not merge neighbouring sets, so the joined
  // shape differs from the decoded one.
  EXPECT_FALSE(up::equal(d.data, every_item()));
  EXPECT_EQ(to_hex(encode(d.data)), to_hex(want));
}

// Items without data must be written whole through the writer: a buffer
// that ends inside the six bytes of TTL and RDLENGTH is out of range, and
// the bytes are zero even where the buffer held something else.
TEST(UpdateCodec, ItemWithoutDataIsWrittenWhole) {
  up::t v;
  up::add_to_list(v.updates, zone, up::Remove_all{});
  // 29 + 12 = 41.
  const int need = after_question + 2 + 4 + 6;  // pointer, type and class, TTL and RDLENGTH
  // Starts at 35, where the owner, type and class just fit, and grows one byte at a time to 41.
  // Each end inside the last six bytes is tried, and the exact fit is the one size that must
  // succeed.
  for (int size = after_question + 6; size <= need; ++size) {
    // Filled with ff so that a zero byte which was skipped and not written shows up in the
    // comparison below.
    std::string buf(static_cast<std::size_t>(size), '\xff');
    dns::name::name_offset_map names;
    // This writer works in the given buffer, which cannot grow, unlike the one in encode above.
    dns::wire::writer w(buf, names, 0);
    write_head(w);
    if (size < need) {
      EXPECT_THROW(up::encode(w, v), base::bytes::out_of_range) << size;
    } else {
      up::encode(w, v);
      EXPECT_EQ(w.pos(), need);
      // Bytes 6 to 9. The head left both counts at 0, so the 1 was put there by up::encode.
      EXPECT_EQ(to_hex(buf.substr(6, 4)), "00 00 00 01");  // ANCOUNT 0, NSCOUNT 1
      EXPECT_EQ(to_hex(buf.substr(after_question)), "c0 0c 00 ff 00 ff 00 00 00 00 00 00");
    }
  }
}

TEST(UpdateCodec, EmptySectionsAndCaseOfNames) {
  const auto e = decode_ok(message(0, 0, ""));
  EXPECT_TRUE(up::equal(e.data, up::empty()));
  EXPECT_EQ(e.end, after_question);
  // An empty update is a head with zero counts and nothing after it.
  EXPECT_EQ(to_hex(encode(up::empty())), to_hex(message(0, 0, "")));

  // HOST.example.com and host.example.com are one name: one list, wire order kept.
  const auto d = decode_ok(message(0, 2,
                                   "04484f5354c00c 0001 00ff 00000000 0000"
                                   "04686f7374c00c 0001 0001 0000003c 0004 c0000201"_hex));
  // The value it is compared with was built under the lower-case spelling.
  EXPECT_TRUE(up::equal(d.data, tool_update())) << pp_text(d.data);
  ASSERT_EQ(d.data.updates.size(), 1u);
  EXPECT_EQ(d.data.updates.begin()->second.size(), 2u);
}

TEST(UpdateCodec, DecodeErrors) {
  // "here" is 35, the offset after the record's class (29 + pointer 2 + 4).
  struct tc {
    // Names the case in the failure output, since the rows share one loop.
    const char* what;
    int ancount, nscount;
    // The bytes after the question. The section they belong to follows from which of the two
    // counts is 1. An error at 39 points to RDLENGTH, four bytes of TTL after 35. The two sections
    // check in a different order: a prerequisite with TTL 7 and class 2 fails on the TTL, an
    // update with TTL 60 and class 2 on the class. Known classes that do not fit give Malformed,
    // the unknown class 2 gives Not_implemented. TTLs are printed unsigned, so ffffffff reads
    // 4294967295.
    std::string records;
    dns::decode_err want;
  } cases[] = {
      {"prereq ttl", 1, 0, "c00c 00ff 00ff 00000005 0000"_hex, dns::Malformed{35, "prereq TTL not zero 5"}},
      {"prereq ttl all ones", 1, 0, "c00c 00ff 00ff ffffffff 0000"_hex,
       dns::Malformed{35, "prereq TTL not zero 4294967295"}},
      {"prereq ttl before class", 1, 0, "c00c 0001 0002 00000007 0000"_hex,
       dns::Malformed{35, "prereq TTL not zero 7"}},
      {"prereq exists data with ttl", 1, 0, "c00c 0001 0001 0000003c 0004 c0000201"_hex,
       dns::Malformed{35, "prereq TTL not zero 60"}},
      {"prereq rdlength", 1, 0, "c00c 00ff 00ff 00000000 0004 c0000201"_hex,
       dns::Malformed{39, "prereq rdlength must be zero 4"}},
      {"prereq not exists rdlength", 1, 0, "c00c 0001 00fe 00000000 0001 00"_hex,
       dns::Malformed{39, "prereq rdlength must be zero 1"}},
      {"prereq IN ANY", 1, 0, "c00c 00ff 0001 00000000 0000"_hex,
       dns::Malformed{35, "prereq bad class 0x1 or typ ANY"}},
      {"prereq CHAOS", 1, 0, "c00c 0001 0003 00000000 0000"_hex,
       dns::Malformed{35, "prereq bad class 0x3 or typ A"}},
      {"prereq OPT", 1, 0, "c00c 0029 00ff 00000000 0000"_hex,
       dns::Malformed{35, "prereq bad class 0xff or typ EDNS"}},
      {"prereq AXFR", 1, 0, "c00c 00fc 00fe 00000000 0000"_hex,
       dns::Malformed{35, "prereq bad class 0xfe or typ AXFR"}},
      {"prereq class 2", 1, 0, "c00c 0001 0002 00000000 0000"_hex, dns::Not_implemented{35, "class 2"}},
      {"prereq cut in fixed fields", 1, 0, "c00c 00ff 00ff 00000000 00"_hex, dns::Partial{}},
      {"prereq missing", 1, 0, "", dns::Partial{}},
      {"update IN ANY", 0, 1, "c00c 00ff 0001 00000000 0000"_hex, dns::Malformed{35, "bad update class 0x1"}},
      {"update NONE ANY", 0, 1, "c00c 00ff 00fe 00000000 0000"_hex, dns::Malformed{35, "bad update class 0xfe"}},
      {"update ANY TSIG", 0, 1, "c00c 00fa 00ff 00000000 0000"_hex, dns::Malformed{35, "bad update class 0xff"}},
      {"update HESIOD", 0, 1, "c00c 0001 0004 00000000 0000"_hex, dns::Malformed{35, "bad update class 0x4"}},
      {"update class 2", 0, 1, "c00c 0001 0002 00000000 0000"_hex, dns::Not_implemented{35, "class 2"}},
      {"update class before ttl", 0, 1, "c00c 0001 0002 0000003c 0000"_hex, dns::Not_implemented{35, "class 2"}},
      {"remove single ttl", 0, 1, "c00c 0001 00fe 0000003c 0004 c0000201"_hex,
       dns::Malformed{35, "update ttl must be zero 60"}},
      {"remove ttl", 0, 1, "c00c 0001 00ff 0000003c 0000"_hex, dns::Malformed{35, "update ttl must be zero 60"}},
      {"remove all ttl", 0, 1, "c00c 00ff 00ff ffffffff 0000"_hex,
       dns::Malformed{35, "update ttl must be zero 4294967295"}},
      {"remove rdlength", 0, 1, "c00c 0001 00ff 00000000 0004 c0000201"_hex,
       dns::Malformed{39, "update rdlength must be zero 4"}},
      {"update cut in fixed fields", 0, 1, "c00c 0001 00ff"_hex, dns::Partial{}},
      {"add cut in data", 0, 1, "c00c 0001 0001 0000003c 0004 c000"_hex, dns::Partial{}},
      {"second update cut", 0, 2, "c00c 00ff 00ff 00000000 0000 c00c 00ff"_hex, dns::Partial{}},
  };
  for (const auto& c : cases) {
    const std::string bytes = message(c.ancount, c.nscount, c.records);
    dns::name::offset_map m;
    // The records begin with c00c, so the name at 12 has to be in the map before the sections are
    // decoded.
    ASSERT_TRUE(dns::name::decode(m, bytes, 12));
    auto r = up::decode(q::create(zone, rm::Soa), bytes, m, after_question);
    // Data that ends early is an error here, even after a complete first update: an update is
    // decoded whole or not at all.
    ASSERT_FALSE(r) << c.what;
    // Compared as printed text, so a mismatch shows both errors in words.
    EXPECT_EQ(base::pretty::to_string(dns::pp_err, r.error()), base::pretty::to_string(dns::pp_err, c.want))
        << c.what;
  }
  // A bad update after a good prerequisite: the offsets count from the message start.
  {
    // The prerequisite takes 12 bytes from 29, so the update starts at 41 and its TTL at 47.
    const std::string bytes = message(1, 1, "c00c 00ff 00ff 00000000 0000 c00c 00ff 0001 00000000 0000"_hex);
    dns::name::offset_map m;
    ASSERT_TRUE(dns::name::decode(m, bytes, 12));
    auto r = up::decode(q::create(zone, rm::Soa), bytes, m, after_question);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), dns::decode_err(dns::Malformed{47, "bad update class 0x1"}));
  }
}

TEST(UpdateCodec, QuestionMustAskForSoa) {
  // These bytes ask for SOA in each round. The refusal comes from the question value passed in,
  // and its offset is the one where the sections would start.
  const std::string bytes = message(0, 0, "");
  for (const auto& [qt, text] : std::vector<std::pair<q::type, std::string>>{
           {rm::K{rm::A}, "update question not SOA A"},
           {rm::Any{}, "update question not SOA ANY"},
           {rm::Axfr{}, "update question not SOA AXFR"}}) {
    dns::name::offset_map m;
    auto r = up::decode(q::t{zone, qt}, bytes, m, after_question);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error(), dns::decode_err(dns::Malformed{after_question, text}));
  }
}

TEST(UpdateValue, Equality) {
  const up::t v = tool_update();
  up::t upper;  // another case of the name, another TTL: equal
  up::add_to_list(upper.updates, name("HOST.Example.COM"), up::Remove{rm::A});
  up::add_to_list(upper.updates, name("HOST.Example.COM"), up::Add{a_set(3600, {"192.0.2.1"})});
  EXPECT_TRUE(up::equal(v, upper));

  // Same two items in the other order: not equal, because the order changes what an update does.
  up::t swapped;
  up::add_to_list(swapped.updates, host, up::Add{a_set(60, {"192.0.2.1"})});
  up::add_to_list(swapped.updates, host, up::Remove{rm::A});
  // The first item matches and the second is missing, so a comparison that stops at the shorter
  // list would get this wrong.
  up::t shorter;
  up::add_to_list(shorter.updates, host, up::Remove{rm::A});
  up::t other_addr;
  up::add_to_list(other_addr.updates, host, up::Remove{rm::A});
  up::add_to_list(other_addr.updates, host, up::Add{a_set(60, {"192.0.2.2"})});
  up::t other_name;
  up::add_to_list(other_name.updates, name("other.example.com"), up::Remove{rm::A});
  up::add_to_list(other_name.updates, name("other.example.com"), up::Add{a_set(60, {"192.0.2.1"})});
  up::t as_prereq;  // same items' owner, but in the other section
  up::add_to_list(as_prereq.prereqs, host, up::Exists{rm::A});
  // Each value differs from v in one respect: item order, list length, address, owner name or
  // section.
  for (const auto* w : {&swapped, &shorter, &other_addr, &other_name, &as_prereq})
    EXPECT_FALSE(up::equal(v, *w)) << pp_text(*w);

  EXPECT_TRUE(up::equal_prereq(up::Exists{rm::A}, up::Exists{rm::A}));
  EXPECT_FALSE(up::equal_prereq(up::Exists{rm::A}, up::Exists{rm::Mx}));
  EXPECT_FALSE(up::equal_prereq(up::Exists{rm::A}, up::Not_exists{rm::A}));
  // Neither kind carries data, so the kind itself has to be compared.
  EXPECT_FALSE(up::equal_prereq(up::Name_inuse{}, up::Not_name_inuse{}));
  // TTL 0 against 9: ignored for prerequisites as well.
  EXPECT_TRUE(up::equal_prereq(up::Exists_data{a_set(0, {"192.0.2.1"})}, up::Exists_data{a_set(9, {"192.0.2.1"})}));
  EXPECT_FALSE(up::equal_update(up::Remove{rm::A}, up::Remove{rm::Unknown(rm::I::of_int(99).value())}));
  // The same address set in both, but one deletes it and the other adds it.
  EXPECT_FALSE(up::equal_update(up::Remove_single{a_set(0, {"192.0.2.1"})}, up::Add{a_set(0, {"192.0.2.1"})}));
  EXPECT_TRUE(up::equal_update(up::Remove_all{}, up::Remove_all{}));
}

TEST(UpdateValue, Printer) {
  // The space separates the prerequisites from the updates and is printed even when both are
  // empty. For the same reason the text of tool_update below begins with a space.
  EXPECT_EQ(pp_text(up::empty()), " ");
  // Owners are separated by semicolons and the items of one owner by commas. The owner is printed
  // before the colon, so the records inside an item show a dot in its place.
  EXPECT_EQ(pp_text(every_item(true)),
            "example.com:exists data? .\t300\tSOA\tns1.example.com.\thostmaster.example.com.\t1\t7200\t3600\t1209600\t300; "
            "a.example.com:name inuse?; b.example.com:name not inuse?; "
            "host.example.com:exists? MX, doesn't exists? AAAA, exists data? .\t3600\tA\t192.0.2.1, "
            "exists data? .\t3600\tA\t192.0.2.2 "
            "host.example.com:remove! A, remove single! .\t300\tA\t192.0.2.9, add! .\t60\tA\t192.0.2.1; "
            "old.example.com:remove all!");
  EXPECT_EQ(pp_text(tool_update()), " host.example.com:remove! A, add! .\t60\tA\t192.0.2.1");
}

}  // namespace
