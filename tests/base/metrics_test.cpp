/*
 * Checks that a metrics source keeps its name, text and tags, and runs its data function once for
 * each report, whether or not a reporter is set.
 */
#include "base/metrics.hpp"

#include <gtest/gtest.h>

namespace {

namespace m = base::metrics;

TEST(Metrics, SourceRunsItsDataFunctionForEachEvent) {
  int calls = 0;
  auto src = m::create<int>("metrics-test", "a test source", {{"zone", "example"}}, [&](const int& n) {
    ++calls;
    return m::of_fields({m::uint_field("n", static_cast<std::uint64_t>(n), "the event", "items")});
  });
  EXPECT_EQ(src.info().name, "metrics-test");
  EXPECT_EQ(src.info().doc, "a test source");
  EXPECT_EQ(src.info().tags, (m::tags{{"zone", "example"}}));

  // An empty function stands for no reporter; the one it replaces is kept so that the end of the
  // test can put it back.
  auto prev = m::set_reporter({});
  src.report(1);  // no reporter: the data function still runs
  EXPECT_EQ(calls, 1);

  std::vector<std::string> got;
  m::set_reporter([&](const m::source_info& s, const m::data& d) {
    ASSERT_EQ(d.fields.size(), 1u);
    const auto& f = d.fields[0];
    got.push_back(fmt::format("{} {}={} {} {} {}", s.name, f.name, f.value, f.doc.value_or("-"), f.unit.value_or("-"),
                              d.timestamp.has_value()));
  });
  src.report(42);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(got, (std::vector<std::string>{"metrics-test n=42 the event items false"}));
  // The reporter set above holds got by reference, so it must be gone before the test returns.
  m::set_reporter(std::move(prev));
}

}  // namespace
