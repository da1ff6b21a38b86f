// The library's start-up, in a process of its own: nothing of the library
// has run before the test starts it.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "base/log.hpp"
#include "dns/core.hpp"
#include "dns/dns.hpp"

namespace {

const base::log::source* find_source(std::string_view n) {
  auto all = base::log::sources();
  auto it = std::find_if(all.begin(), all.end(), [&](const base::log::source* s) { return s->name == n; });
  // Returns the registered pointer itself, not a place in the local list, so it outlives this
  // call. Null means that no source has the name.
  return it == all.end() ? nullptr : *it;
}

TEST(Start, BuildsTheLogSourceAndTsigNamesOnceFromAnyThread) {
  // Holds only while nothing in this process has called dns::start, so another test that does so
  // must not run before this one.
  ASSERT_EQ(find_source("dns"), nullptr) << "something registered the library's source before start-up";

  std::vector<std::thread> ts;
  // The four calls may overlap, so start has to cope with callers racing to do the same set-up.
  for (int i = 0; i < 4; ++i) ts.emplace_back([] { dns::start(); });
  for (auto& t : ts) t.join();

  const base::log::source* src = find_source("dns");
  ASSERT_NE(src, nullptr);
  EXPECT_EQ(src->doc, "DNS core");
  // Compares addresses: log_src must hand out the registered object, not an equal copy.
  EXPECT_EQ(&dns::log_src(), src);

  using dns::tsig::algorithm;
  const std::pair<algorithm, std::string_view> names[] = {{algorithm::SHA1, "hmac-sha1"},
                                                          {algorithm::SHA224, "hmac-sha224"},
                                                          {algorithm::SHA256, "hmac-sha256"},
                                                          {algorithm::SHA384, "hmac-sha384"},
                                                          {algorithm::SHA512, "hmac-sha512"}};
  std::vector<const dns::name::t*> built;
  for (auto [a, want] : names) {
    EXPECT_EQ(base::domain_name::to_string(dns::tsig::algorithm_to_name(a)), want);
    // Keeps the address, which works because algorithm_to_name returns a reference to a lasting
    // name. The last loop uses it to tell a rebuilt table from an untouched one.
    built.push_back(&dns::tsig::algorithm_to_name(a));
  }

  // A second start-up changes nothing: no new source, the same tables.
  const auto sources_before = base::log::sources();
  dns::start();
  EXPECT_EQ(base::log::sources(), sources_before);
  EXPECT_EQ(find_source("dns"), src);
  for (std::size_t i = 0; i < std::size(names); ++i)
    EXPECT_EQ(&dns::tsig::algorithm_to_name(names[i].first), built[i]);
}

}  // namespace
