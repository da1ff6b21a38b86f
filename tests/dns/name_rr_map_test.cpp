/*
 * Pins the map from domain names to their record sets, at most one for each type: adding, finding,
 * removing, joining, comparing and printing. Names match whatever their letter case. Adding
 * returns the changed map, so the tests move the old one in and take the result back.
 */
#include "dns/name_rr_map.hpp"

#include <gtest/gtest.h>

namespace {

namespace rm = dns::rr_map;
namespace nm = dns::name_rr_map;
namespace dn = base::domain_name;

dn::t name(std::string_view s) { return dn::of_string(s).value(); }
base::ip::v4 ip4(std::string_view s) { return base::ip::v4::of_string(s).value(); }
rm::b A(std::int32_t ttl, rm::Ipv4_set s) { return rm::make_b(rm::A, {ttl, std::move(s)}); }

TEST(NameRrMap, AddMergesIntoTheHeldSet) {
  auto x = ip4("192.0.2.1"), y = ip4("192.0.2.2");
  auto m = nm::add(name("A.B"), A(60, {x}), nm::empty());
  m = nm::add(name("a.b"), A(300, {y}), std::move(m));
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(dn::to_string(m.begin()->first), "a.b");
  const auto* v = nm::find(m, name("a.B"), rm::A);
  ASSERT_NE(v, nullptr);
  // The set already held keeps its TTL: 60 stays, though the address merged into it came with 300.
  EXPECT_EQ(v->ttl, 60);
  EXPECT_EQ(v->rrs, (rm::Ipv4_set{x, y}));

  auto c = nm::add(name("c"), rm::make_b(rm::Cname, {1, name("first")}), nm::empty());
  c = nm::add(name("c"), rm::make_b(rm::Cname, {1, name("second")}), std::move(c));
  // A CNAME has room for one target, so there is nothing to merge and the one held stays.
  EXPECT_EQ(dn::to_string(nm::find(c, name("c"), rm::Cname)->rr), "first");

  EXPECT_EQ(nm::find(m, name("absent"), rm::A), nullptr);
  EXPECT_EQ(nm::find(m, name("a.b"), rm::Aaaa), nullptr);
}

TEST(NameRrMap, RemoveSubUnionEqual) {
  auto x = ip4("192.0.2.1"), y = ip4("192.0.2.2");
  auto m = nm::add(name("n"), A(60, {x, y}), nm::empty());
  m = nm::add(name("n"), rm::make_b(rm::Txt, {60, {"t"}}), std::move(m));
  m = nm::add(name("o"), A(60, {x}), std::move(m));
  auto sub = nm::add(name("N"), A(1, {ip4("10.0.0.1")}), nm::empty());
  sub = nm::add(name("o"), A(1, {}), std::move(sub));
  sub = nm::add(name("absent"), A(1, {x}), std::move(sub));
  auto r = nm::remove_sub(m, sub);
  // "o" lost its last set and is gone as a name; "n" stays for its TXT set.
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(nm::find(r, name("n"), rm::A), nullptr);
  EXPECT_NE(nm::find(r, name("n"), rm::Txt), nullptr);

  auto u = nm::union_(nm::singleton(name("n"), A(60, {x})), nm::singleton(name("n"), A(300, {y})));
  // The joined set has the second map's TTL of 300, where add kept the 60 it held.
  EXPECT_EQ(nm::find(u, name("n"), rm::A)->ttl, 300);
  EXPECT_EQ(nm::find(u, name("n"), rm::A)->rrs, (rm::Ipv4_set{x, y}));

  // Neither letter case nor TTL counts for equality.
  EXPECT_TRUE(nm::equal(nm::singleton(name("N"), A(1, {x})), nm::singleton(name("n"), A(2, {x}))));
  EXPECT_FALSE(nm::equal(nm::singleton(name("n"), A(1, {x})), nm::add(name("m"), A(1, {x}), nm::singleton(name("n"), A(1, {x})))));
  EXPECT_FALSE(nm::equal(nm::singleton(name("n"), A(1, {x})),
                         nm::add(name("n"), rm::make_b(rm::Txt, {1, {"t"}}), nm::singleton(name("n"), A(1, {x})))));
}

TEST(NameRrMap, PrintsInNameOrder) {
  EXPECT_EQ(base::pretty::to_string(nm::empty()), "");
  auto m = nm::add(name("x.y.z"), A(5, {ip4("192.0.2.1")}), nm::empty());
  m = nm::add(name("y.z"), rm::make_b(rm::Txt, {6, {"t"}}), std::move(m));
  m = nm::add(name("y.z"), A(5, {ip4("192.0.2.9")}), std::move(m));
  // A parent comes before the names below it, so y.z precedes x.y.z, unlike in plain text order.
  // Within a name A precedes TXT, though TXT was added first.
  EXPECT_EQ(base::pretty::to_string(m), "y.z.\t5\tA\t192.0.2.9\ny.z.\t6\tTXT\t\"t\"\nx.y.z.\t5\tA\t192.0.2.1");
  EXPECT_EQ(nm::minimum_ttl(m), 5);
  EXPECT_EQ(nm::minimum_ttl(nm::empty()), std::nullopt);
}

// Adding n records of one set under one name costs n log n, not n squared.
TEST(NameRrMap, AddingManyRecordsStaysCheap) {
  nm::t m;
  const auto owner = name("zone.test");
  // m has to be moved in: a copy for each add would cost n squared by itself.
  for (std::uint32_t i = 0; i < 100'000; ++i) m = nm::add(owner, A(60, {base::ip::v4::of_int32(i)}), std::move(m));
  EXPECT_EQ(nm::find(m, owner, rm::A)->rrs.size(), 100'000u);
}

}  // namespace
