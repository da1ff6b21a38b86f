#include <gtest/gtest.h>

#include "base/hex.hpp"
#include "base/log.hpp"

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string plain(std::string_view b) { return base::pretty::to_string(base::hex::pp_plain, b); }

// Bytes are printed in pairs, with an extra space after every eight: ten bytes give four groups,
// two spaces and a fifth group.
TEST(Hex, PlainGroupsPairsAndEights) {
  EXPECT_EQ(plain(""), "");
  EXPECT_EQ(plain("\x01"), "01");
  EXPECT_EQ(plain("\xde\xad\xbe"), "dead be");
  EXPECT_EQ(plain("0123456789"), "3031 3233 3435 3637  3839");
  std::string s;
  EXPECT_TRUE(base::hex::of_string("0aFF", s));
  EXPECT_EQ(s, "\x0a\xff");
  EXPECT_FALSE(base::hex::of_string("0g", s));
  EXPECT_EQ(base::hex::to_string("\x0a\xff"), "0aff");
}

// Twenty bytes make a full row of 16 and a row of 4. The offset is in hex, so the second row
// starts at 0010, and padding keeps its text column in line.
TEST(Hex, DumpShowsEveryByte) {
  std::string bytes;
  for (int i = 0; i < 20; ++i) bytes.push_back(static_cast<char>('A' + i));
  EXPECT_EQ(base::pretty::to_string(base::hex::pp_dump, std::string_view(bytes)),
            "0000  41 42 43 44 45 46 47 48  49 4a 4b 4c 4d 4e 4f 50 |ABCDEFGHIJKLMNOP|\n"
            "0010  51 52 53 54                                      |QRST|");
}

TEST(Log, LevelsSourcesAndReporter) {
  const auto& src = base::log::create_source("test-src", "a test source");
  // The name identifies a source: asking again returns the same object, whatever the description.
  EXPECT_EQ(&base::log::create_source("test-src", "again"), &src);
  auto saved = base::log::get_level();

  // Without a reporter nothing is formatted or written.
  auto prev = base::log::set_reporter({});
  EXPECT_FALSE(base::log::enabled(base::log::level::error));

  std::vector<std::string> got;
  base::log::set_reporter([&](const base::log::source& s, base::log::level l, const base::log::tags& t,
                              std::string_view text) {
    std::string tags;
    for (const auto& [k, v] : t) tags += " " + k + "=" + v;
    got.push_back(s.name + " " + std::string(base::log::level_to_string(l)) + tags + " " + std::string(text));
  });
  base::log::set_level(base::log::level::warning);
  base::log::warn(src, "w {}", 1);
  base::log::info(src, "hidden");
  base::log::msg(src, base::log::level::error, {{"k", "v"}}, "e");
  base::log::set_level(base::log::level::debug);
  base::log::debug(src, "d");
  // With no level even app lines are dropped, so "quiet" must be missing from the list.
  base::log::set_level(std::nullopt);
  base::log::app(src, "quiet");
  EXPECT_EQ(got, (std::vector<std::string>{"test-src WARNING w 1", "test-src ERROR k=v e", "test-src DEBUG d"}));

  // The test's reporter refers to the local got, so it must be taken out before the function
  // returns.
  base::log::set_reporter(std::move(prev));
  base::log::set_level(saved);
}

// Threads that create the same sources at once, as first uses of the
// library's log sources do before start-up: one source per name, the same
// one for every thread.
TEST(Log, SourcesCreatedConcurrentlyAreOnePerName) {
  constexpr int threads = 8, names = 300;
  std::vector<std::vector<const base::log::source*>> got(threads);
  std::atomic<int> ready{0};
  std::vector<std::thread> ts;
  for (int t = 0; t < threads; ++t)
    ts.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < threads) {
      }
      for (int i = 0; i < names; ++i) {
        got[t].push_back(&base::log::create_source("concurrent-" + std::to_string(i), "a test source"));
        (void)base::log::sources();
      }
    });
  for (auto& th : ts) th.join();
  for (int t = 1; t < threads; ++t) EXPECT_EQ(got[t], got[0]);
  std::multiset<std::string> registered;
  for (const auto* src : base::log::sources())
    if (src->name.starts_with("concurrent-")) registered.insert(src->name);
  EXPECT_EQ(registered.size(), static_cast<std::size_t>(names));
  EXPECT_EQ(std::set<std::string>(registered.begin(), registered.end()).size(), static_cast<std::size_t>(names));
}

}  // namespace
