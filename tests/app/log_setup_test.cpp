/*
 * Checks the logging side of the command-line tool: timestamps, the lines a reporter writes, the
 * options that choose level and style, and setup_log, which applies them to process-wide state.
 * Time enters through a clock function, so fixed() makes lines repeatable, and memstream catches
 * the output in memory. Options run from parse() into chosen_level or chosen_style, where an empty
 * optional means no logging for the level and an automatic choice for the style. Tests that change
 * the global level or reporter hold a log_guard, while TZ and TERM are put back by hand.
 */
#include "app/dns_cli/log_setup.hpp"

#include <CLI/CLI.hpp>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "app/dns_cli/convert.hpp"

namespace {

using base::log::level;

// 2024-05-01T11:00:00Z
constexpr std::int64_t fixed_s = 1714561200;

// The offset is captured by value, so the returned clock stays valid after this call. An empty
// optional stands for an unknown offset.
dns_cli::clock_fn fixed(std::optional<long> offset) {
  return [offset] { return dns_cli::clock_reading{fixed_s, offset}; };
}

// Collects what a reporter writes to its stream.
class memstream {
 public:
  memstream() : f_(open_memstream(&buf_, &size_)) {}
  ~memstream() {
    // The stream has to be closed first, because fclose may still write to the buffer or move it.
    // The buffer belongs to the caller of open_memstream and is freed separately.
    std::fclose(f_);
    std::free(buf_);
  }
  // The stream holds the addresses of buf_ and size_, so the object has to stay where it was
  // built.
  memstream(const memstream&) = delete;
  memstream& operator=(const memstream&) = delete;
  std::FILE* file() { return f_; }
  // What has been flushed so far (the reporter flushes every line itself).
  std::string text() const { return std::string(buf_, size_); }

 private:
  // buf_ and size_ must stay declared before f_. Members are initialised in this order, and with
  // f_ first the defaults below would overwrite what open_memstream had stored.
  char* buf_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* f_;
};

// Restores the log facility's level and reporter.
class log_guard {
 public:
  // set_reporter hands back the previous reporter, so the current one is read by swapping in an
  // empty one and then setting it again. prev_ keeps its own copy for the destructor.
  log_guard() : level_(base::log::get_level()), prev_(base::log::set_reporter({})) { base::log::set_reporter(prev_); }
  ~log_guard() {
    base::log::set_reporter(std::move(prev_));
    base::log::set_level(level_);
  }
  log_guard(const log_guard&) = delete;
  log_guard& operator=(const log_guard&) = delete;

 private:
  std::optional<level> level_;
  base::log::reporter prev_;
};

// Offsets count seconds east of UTC: -16200 is -(4 h 30 min), so 11:00 becomes 06:30 with -04:30.
// A known offset of zero prints Z, whereas -00:00 says that the offset is unknown. 23:59 is the
// largest offset taken in either direction, and it can move the date, as the May 2 and April 30
// rows show.
TEST(DnsCliLog, TimestampLocalOffset) {
  struct {
    std::optional<long> offset;
    const char* want;
  } cases[] = {
      {3600, "2024-05-01T12:00:00+01:00"},
      {0, "2024-05-01T11:00:00Z"},
      {-16200, "2024-05-01T06:30:00-04:30"},
      {23 * 3600 + 59 * 60, "2024-05-02T10:59:00+23:59"},
      {-(23 * 3600 + 59 * 60), "2024-04-30T11:01:00-23:59"},
      // Unknown, not whole minutes, or out of range: the UTC time, offset unknown.
      {std::nullopt, "2024-05-01T11:00:00-00:00"},
      {3630, "2024-05-01T11:00:00-00:00"},
      {24 * 3600, "2024-05-01T11:00:00-00:00"},
      {-24 * 3600, "2024-05-01T11:00:00-00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(dns_cli::timestamp({fixed_s, c.offset}), c.want);
  }
}

TEST(DnsCliLog, WallClockReadsTheLocalOffset) {
  const char* old = std::getenv("TZ");
  // Copies the text, because the pointer from getenv may no longer be valid once setenv has
  // changed the variable.
  std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  // POSIX TZ strings give the offset west of UTC: "XYZ-1" is UTC+01:00.
  struct {
    const char* tz;
    long offset;
    const char* suffix;
  } cases[] = {{"XYZ-1", 3600, "+01:00"}, {"UTC0", 0, "Z"}, {"XYZ+5:30", -19800, "-05:30"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tz);
    setenv("TZ", c.tz, 1);
    // Makes the C library take up the new TZ before the clock is read.
    tzset();
    auto r = dns_cli::wall_clock();
    EXPECT_EQ(r.tz_offset_s, c.offset);
    EXPECT_TRUE(dns_cli::timestamp(r).ends_with(c.suffix)) << dns_cli::timestamp(r);
    // Two seconds of slack, since the two clocks are read at different moments.
    EXPECT_NEAR(static_cast<double>(r.unix_s), static_cast<double>(std::time(nullptr)), 2.0);
  }
  // An unset TZ means something else than an empty one, so absence is restored as absence. The
  // tzset after it keeps the last test zone from reaching later tests.
  if (saved)
    setenv("TZ", saved->c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

// A line is timestamp, colon, tags, level, source, text. level::app prints no level, which leaves
// two spaces after the colon. With ansi style the colour codes enclose the level word only, inside
// its brackets.
TEST(DnsCliLog, ReporterLineFormat) {
  const auto& app_src = base::log::default_source();
  const auto& dns_src = base::log::create_source("dns", "DNS core");
  struct {
    dns_cli::style st;
    const base::log::source* src;
    level lv;
    base::log::tags tags;
    const char* want;
  } cases[] = {
      {dns_cli::style::none, &app_src, level::app, {}, "2024-05-01T12:00:00+01:00:  [application] hello world\n"},
      {dns_cli::style::none, &app_src, level::debug, {}, "2024-05-01T12:00:00+01:00: [DEBUG] [application] hello world\n"},
      {dns_cli::style::none, &dns_src, level::warning, {}, "2024-05-01T12:00:00+01:00: [WARNING] [dns] hello world\n"},
      {dns_cli::style::none, &app_src, level::error, {{"id", "7"}, {"peer", "::1"}},
       "2024-05-01T12:00:00+01:00: id=7 peer=::1 [ERROR] [application] hello world\n"},
      {dns_cli::style::none, &app_src, level::info, {}, "2024-05-01T12:00:00+01:00: [INFO] [application] hello world\n"},
      {dns_cli::style::ansi, &app_src, level::app, {}, "2024-05-01T12:00:00+01:00:  [application] hello world\n"},
      {dns_cli::style::ansi, &app_src, level::error, {}, "2024-05-01T12:00:00+01:00: [\x1b[31mERROR\x1b[0m] [application] hello world\n"},
      {dns_cli::style::ansi, &app_src, level::warning, {}, "2024-05-01T12:00:00+01:00: [\x1b[33mWARNING\x1b[0m] [application] hello world\n"},
      {dns_cli::style::ansi, &app_src, level::info, {}, "2024-05-01T12:00:00+01:00: [\x1b[34mINFO\x1b[0m] [application] hello world\n"},
      {dns_cli::style::ansi, &dns_src, level::debug, {}, "2024-05-01T12:00:00+01:00: [\x1b[32mDEBUG\x1b[0m] [dns] hello world\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    // A new stream for each case, so text() holds exactly one line.
    memstream m;
    auto r = dns_cli::reporter_with_ts(m.file(), c.st, fixed(3600));
    r(*c.src, c.lv, c.tags, "hello world");
    // Flushed by the reporter: visible without closing the stream.
    EXPECT_EQ(m.text(), c.want);
  }
}

TEST(DnsCliLog, ReporterReadsTheClockPerLine) {
  memstream m;
  // Captured by reference and advanced by one at each clock call. The second line can show
  // 11:00:01 only if the reporter reads the clock exactly once per line.
  std::int64_t s = fixed_s;
  auto r = dns_cli::reporter_with_ts(m.file(), dns_cli::style::none,
                                     [&s] { return dns_cli::clock_reading{s++, 0}; });
  r(base::log::default_source(), level::app, {}, "a");
  r(base::log::default_source(), level::app, {}, "b");
  EXPECT_EQ(m.text(), "2024-05-01T11:00:00Z:  [application] a\n2024-05-01T11:00:01Z:  [application] b\n");
}

// Builds a new app and new options on each call, so that -v counts do not add up between cases. A
// rejected value leaves as a CLI11 exception from app.parse.
dns_cli::log_options parse(std::vector<std::string> args) {
  CLI::App app{"t"};
  dns_cli::log_options o;
  dns_cli::add_log_options(app, o);
  std::reverse(args.begin(), args.end());  // CLI11 takes the vector last argument first
  app.parse(args);
  return o;
}

// The default is warning, one -v gives info, and two or more give debug. An explicit --verbosity
// replaces the count in either order: two -v with --verbosity=warning stay at warning. Quiet beats
// both, and no level at all means that nothing is logged.
TEST(DnsCliLog, VerbosityOptions) {
  struct {
    std::vector<std::string> args;
    std::optional<level> want;
  } cases[] = {
      {{}, level::warning},
      {{"-v"}, level::info},
      {{"--verbose"}, level::info},
      {{"-v", "-v"}, level::debug},
      {{"-vvv"}, level::debug},
      {{"-v", "--verbose", "-v"}, level::debug},
      {{"--verbosity=error"}, level::error},
      {{"--verbosity", "info"}, level::info},
      {{"--verbosity=debug", "-v"}, level::debug},
      {{"-v", "-v", "--verbosity=warning"}, level::warning},
      {{"--verbosity=quiet"}, std::nullopt},
      {{"-q"}, std::nullopt},
      {{"-q", "--verbosity=debug"}, std::nullopt},
      {{"--quiet", "-v", "-v"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(c.args, " ")));
    EXPECT_EQ(dns_cli::chosen_level(parse(c.args)), c.want);
  }
  EXPECT_THROW(parse({"--verbosity=loud"}), CLI::ValidationError);
}

// auto and a missing option give the same empty result, which leaves the choice to setup_log.
TEST(DnsCliLog, ColorOption) {
  EXPECT_EQ(dns_cli::chosen_style(parse({})), std::nullopt);
  EXPECT_EQ(dns_cli::chosen_style(parse({"--color=auto"})), std::nullopt);
  EXPECT_EQ(dns_cli::chosen_style(parse({"--color=always"})), dns_cli::style::ansi);
  EXPECT_EQ(dns_cli::chosen_style(parse({"--color", "never"})), dns_cli::style::none);
  EXPECT_THROW(parse({"--color=sometimes"}), CLI::ValidationError);
}

TEST(DnsCliLog, SetupAppliesLevelAndStyle) {
  // setup_log changes the process-wide level and reporter; the guard puts them back even when a
  // failed assertion leaves the test early.
  log_guard g;
  dns_cli::setup_log(dns_cli::style::ansi, level::info);
  // A style that is given outright holds for both streams, whether or not they are terminals.
  EXPECT_EQ(dns_cli::stdout_style(), dns_cli::style::ansi);
  EXPECT_EQ(dns_cli::stderr_style(), dns_cli::style::ansi);
  EXPECT_TRUE(base::log::enabled(level::app));
  EXPECT_TRUE(base::log::enabled(level::info));
  EXPECT_FALSE(base::log::enabled(level::debug));

  // A source created after the set-up follows the same level.
  base::log::create_source("dns_cli_test_late", "late");
  EXPECT_EQ(base::log::get_level(), level::info);

  // An empty level switches off level::app too, which otherwise passes at info.
  dns_cli::setup_log(std::nullopt, std::nullopt);
  EXPECT_FALSE(base::log::enabled(level::app));
  EXPECT_FALSE(base::log::enabled(level::error));

  // auto: no styling unless TERM names a real terminal type (and the stream is one).
  const char* old = std::getenv("TERM");
  std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  // These values rule out styling by themselves, so the result is the same in a terminal and with
  // redirected output.
  for (const char* term : {"dumb", ""}) {
    setenv("TERM", term, 1);
    dns_cli::setup_log(std::nullopt, level::warning);
    EXPECT_EQ(dns_cli::stdout_style(), dns_cli::style::none) << term;
    EXPECT_EQ(dns_cli::stderr_style(), dns_cli::style::none) << term;
  }
  unsetenv("TERM");
  dns_cli::setup_log(std::nullopt, level::warning);
  EXPECT_EQ(dns_cli::stdout_style(), dns_cli::style::none);
  // If TERM was absent at the start, the unsetenv above has already restored that state.
  if (saved) setenv("TERM", saved->c_str(), 1);
}

TEST(DnsCliLog, KeyNeverInALine) {
  constexpr std::string_view secret = "c2VjcmV0c2VjcmV0c2VjcmV0";
  auto k = dns_cli::namekey_c.parse(fmt::format("mykey._update.zone.test:SHA256:{}", secret));
  ASSERT_TRUE(k);
  log_guard g;
  for (auto lv : {level::app, level::error, level::warning, level::info, level::debug}) {
    memstream m;
    base::log::set_level(lv);
    // The reporter writes to this pass's stream, so it has to be replaced in each pass before the
    // first line is logged.
    base::log::set_reporter(dns_cli::reporter_with_ts(m.file(), dns_cli::style::none, fixed(0)));
    const auto& src = base::log::default_source();
    base::log::app(src, "{}", *k);
    // Formats the inner key by itself, so its own formatter must hide the secret too, not just the
    // one for the whole value.
    base::log::debug(src, "using key {}: {}", k->key_name, k->key);
    base::log::err(src, "{}", *k);
    // Shows that something was written in this pass. An empty text would also lack the secret and
    // prove nothing.
    EXPECT_THAT(m.text(), testing::HasSubstr("key_tag 23890"));
    EXPECT_THAT(m.text(), testing::Not(testing::HasSubstr(secret)));
  }
}

}  // namespace
