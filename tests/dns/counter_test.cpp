/*
 * Checks event counters, alone and behind a metrics source. An event goes through the key
 * function, the count kept for that key grows by one, and fields() gives the table as metrics
 * fields. A source counts the reported event before its reporter sees the table, so the reporter
 * gets running totals that include it.
 */
#include "dns/counter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

namespace m = base::metrics;

// The fields as name -> value, checking that none has a text or unit.
std::map<std::string, std::uint64_t> counts(const std::vector<m::field>& fs) {
  std::map<std::string, std::uint64_t> r;
  for (const auto& f : fs) {
    EXPECT_FALSE(f.doc) << f.name;
    EXPECT_FALSE(f.unit) << f.name;
    // The map would drop a second field of the same name silently, so the result of emplace is
    // checked.
    EXPECT_TRUE(r.emplace(f.name, f.value).second) << "two fields named " << f.name;
  }
  return r;
}

std::string self(const std::string& s) { return s; }

using counted = std::map<std::string, std::uint64_t>;

TEST(Counter, CountsEventsByKey) {
  auto c = dns::create_counter<std::string>(self);
  EXPECT_TRUE(c.fields().empty());
  for (const char* ev : {"a", "b", "a"}) c.count(ev);
  EXPECT_EQ(counts(c.fields()), (counted{{"a", 2}, {"b", 1}}));

  // The key function decides what is counted together; tables are separate.
  auto by_len = dns::create_counter<int>([](const int& n) { return n < 10 ? std::string("small") : std::string("big"); });
  // 1, 3 and 4 are below 10 and share one key; 200 gets the other.
  for (int n : {1, 200, 3, 4}) by_len.count(n);
  EXPECT_EQ(counts(by_len.fields()), (counted{{"small", 3}, {"big", 1}}));
  EXPECT_EQ(counts(c.fields()), (counted{{"a", 2}, {"b", 1}}));

  // Copies of the functions share their table.
  auto copy = c;
  copy.count("b");
  EXPECT_EQ(counts(c.fields()), (counted{{"a", 2}, {"b", 2}}));
}

TEST(Counter, MetricsSourceCountsEachReportedEvent) {
  // The source is kept by address, because both sources below have the same name.
  std::vector<std::pair<const m::source_info*, m::data>> got;
  auto prev = m::set_reporter([&](const m::source_info& s, const m::data& d) { got.emplace_back(&s, d); });

  auto src = dns::counter_metrics<std::string>(self, "test-counter");
  auto other = dns::counter_metrics<std::string>(self, "test-counter");
  EXPECT_EQ(src.info().name, "test-counter");
  EXPECT_EQ(src.info().doc, "Counter metrics");
  EXPECT_TRUE(src.info().tags.empty());
  EXPECT_NE(&src.info(), &other.info());
  EXPECT_NE(std::find(m::sources().begin(), m::sources().end(), &src.info()), m::sources().end());

  src.report("x");
  src.report("y");
  src.report("x");
  other.report("z");
  ASSERT_EQ(got.size(), 4u);
  for (const auto& [s, d] : got) EXPECT_FALSE(d.timestamp);
  EXPECT_EQ(got[0].first, &src.info());
  EXPECT_EQ(counts(got[0].second.fields), (counted{{"x", 1}}));
  // The third report: x, y and x have been counted, so the data holds the whole table and not just
  // the last event.
  EXPECT_EQ(counts(got[2].second.fields), (counted{{"x", 2}, {"y", 1}}));
  // Each source has its own table.
  EXPECT_EQ(got[3].first, &other.info());
  EXPECT_EQ(counts(got[3].second.fields), (counted{{"z", 1}}));

  // Without a reporter the events are still counted.
  m::set_reporter({});
  src.report("y");
  m::set_reporter([&](const m::source_info& s, const m::data& d) { got.emplace_back(&s, d); });
  // x stood at 2 and y at 1; the y reported without a reporter makes 2, and this x makes 3.
  src.report("x");
  EXPECT_EQ(counts(got.back().second.fields), (counted{{"x", 3}, {"y", 2}}));
  m::set_reporter(std::move(prev));
}

}  // namespace
