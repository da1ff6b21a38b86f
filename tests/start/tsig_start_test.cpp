// The signature module's start-up, in a process of its own: nothing of the
// libraries has run before the test starts them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "dns/core.hpp"
#include "tsig/dns_tsig.hpp"
#include "tsig/start.hpp"

namespace {

// Keeps the order of sources(), so an index found in the result also fits sources() itself.
std::vector<std::string> source_names() {
  std::vector<std::string> names;
  for (const base::log::source* s : base::log::sources()) names.push_back(s->name);
  return names;
}

// The source list is shared by the whole process, so the two counts first make sure that nothing
// has started either module yet.
TEST(TsigStart, RegistersTheDnsSourceThenItsOwnBeforeAnyUse) {
  const auto before = source_names();
  ASSERT_EQ(std::count(before.begin(), before.end(), "dns"), 0) << "the library's source exists before start-up";
  ASSERT_EQ(std::count(before.begin(), before.end(), "dns_tsig"), 0) << "the module's source exists before start-up";

  dns_tsig::start();

  const auto names = source_names();
  const auto dns = std::find(names.begin(), names.end(), "dns");
  const auto tsig = std::find(names.begin(), names.end(), "dns_tsig");
  ASSERT_NE(dns, names.end());
  ASSERT_NE(tsig, names.end());
  // Both iterators come from one vector and are not its end, so comparing them compares list
  // positions.
  EXPECT_LT(dns, tsig) << "the library starts up before the signature module";
  const base::log::source* src = base::log::sources()[static_cast<std::size_t>(tsig - names.begin())];
  EXPECT_EQ(src->doc, "DNS tsig");
  // Compares addresses, because another source with the same name would pass a check on names
  // alone.
  EXPECT_EQ(&dns_tsig::log_src(), src);
  EXPECT_EQ(&dns::log_src(), base::log::sources()[static_cast<std::size_t>(dns - names.begin())]);

  // A repeated start must neither add nor reorder sources.
  dns_tsig::start();
  EXPECT_EQ(source_names(), names);
}

}  // namespace
