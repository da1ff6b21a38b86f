/*
 * Turns the log options into a level and a styling, and writes log messages as time-stamped lines.
 * The options are registered on the CLI11 app before the parse; after it, chosen_style and
 * chosen_level translate them for setup_log. That function keeps one style per standard stream in
 * file-wide variables and installs the reporter, which then reads the clock, builds the line and
 * flushes it for every message.
 */
#include "app/dns_cli/log_setup.hpp"

#include <CLI/CLI.hpp>

#include <fmt/format.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <utility>

namespace dns_cli {

namespace {

style out_style = style::none;
style err_style = style::none;

constexpr long max_offset_s = 23 * 3600 + 59 * 60;

std::string_view header_word(base::log::level l) {
  return l == base::log::level::app ? std::string_view{} : base::log::level_to_string(l);
}

std::string_view ansi_colour(base::log::level l) {
  switch (l) {
    case base::log::level::app: return "\x1b[36m";
    case base::log::level::error: return "\x1b[31m";
    case base::log::level::warning: return "\x1b[33m";
    case base::log::level::info: return "\x1b[34m";
    case base::log::level::debug: return "\x1b[32m";
  }
  return "";
}

bool env_set(const char* name, std::string_view& value) {
  const char* v = std::getenv(name);
  if (!v) return false;
  value = v;
  return true;
}

style detect(int fd) {
  std::string_view term;
  bool term_ok = env_set("TERM", term) && !term.empty() && term != "dumb";
  return term_ok && ::isatty(fd) == 1 ? style::ansi : style::none;
}

}  // namespace

clock_reading wall_clock() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  clock_reading r{static_cast<std::int64_t>(ts.tv_sec), std::nullopt};
  std::tm local{};
  time_t t = ts.tv_sec;
  // When the conversion fails the offset stays absent, and timestamp then prints UTC with
  // "-00:00".
  if (::localtime_r(&t, &local)) r.tz_offset_s = local.tm_gmtoff;
  return r;
}

std::string timestamp(const clock_reading& r) {
  std::optional<long> off = r.tz_offset_s;
  // Dropping the offset here also drops the shift below, so digits and suffix keep agreeing: an
  // offset of 3601 seconds prints plain UTC with "-00:00".
  if (off && (*off % 60 != 0 || *off > max_offset_s || *off < -max_offset_s)) off.reset();
  // Shifting the instant first makes gmtime_r yield local fields without consulting the time zone
  // again: unix_s 0 with offset 3600 gives 1970-01-01T01:00:00+01:00.
  time_t t = static_cast<time_t>(r.unix_s + off.value_or(0));
  std::tm c{};
  if (!::gmtime_r(&t, &c)) return "0000-00-00T00:00:00-00:00";
  std::string s = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", c.tm_year + 1900, c.tm_mon + 1,
                              c.tm_mday, c.tm_hour, c.tm_min, c.tm_sec);
  if (!off) {
    s += "-00:00";
  } else if (*off == 0) {
    s += 'Z';
  } else {
    // The sign is split off because / and % on a negative value would give negative fields: -12600
    // becomes 12600, hence "-03:30".
    long a = *off < 0 ? -*off : *off;
    s += fmt::format("{}{:02}:{:02}", *off < 0 ? '-' : '+', a / 3600, (a / 60) % 60);
  }
  return s;
}

base::log::reporter reporter_with_ts(std::FILE* dst, style s, clock_fn now) {
  // The lambda holds dst as a bare pointer, so the stream must stay open while the reporter is in
  // use.
  return [dst, s, now = std::move(now)](const base::log::source& src, base::log::level l,
                                         const base::log::tags& tags, std::string_view text) {
    // Collecting the line in memory lets it reach dst in a single fwrite.
    fmt::memory_buffer line;
    auto out = std::back_inserter(line);
    fmt::format_to(out, "{}:", timestamp(now()));
    for (const auto& [name, value] : tags) fmt::format_to(out, " {}={}", name, value);
    line.push_back(' ');
    std::string_view word = header_word(l);
    if (!word.empty()) {
      if (s == style::ansi)
        fmt::format_to(out, "[{}{}\x1b[0m]", ansi_colour(l), word);
      else
        fmt::format_to(out, "[{}]", word);
    }
    fmt::format_to(out, " [{}] {}\n", src.name, text);
    std::fwrite(line.data(), 1, line.size(), dst);
    std::fflush(dst);
  };
}

style stdout_style() { return out_style; }
style stderr_style() { return err_style; }

void setup_log(std::optional<style> s, std::optional<base::log::level> l) {
  // Without a forced style the streams are probed separately: output piped to a file gets none
  // while errors on a terminal still get ansi.
  out_style = s ? *s : detect(STDOUT_FILENO);
  err_style = s ? *s : detect(STDERR_FILENO);
  base::log::set_level(l);
  // The reporter copies out_style, so this must come after the assignment above.
  base::log::set_reporter(reporter_with_ts(stdout, out_style));
}

void add_log_options(CLI::App& app, log_options& opts) {
  app.add_flag("-v,--verbose", opts.verbose,
               "Increase verbosity. Repeatable, but more than twice does not bring more.");
  // default_str only feeds the help text. opts.verbosity stays empty when the option is absent,
  // which is how chosen_level knows to count -v instead.
  app.add_option("--verbosity", opts.verbosity,
                 "Be more or less verbose. LEVEL must be one of 'quiet', 'error', 'warning', 'info' or "
                 "'debug'. Takes over -v.")
      ->type_name("LEVEL")
      ->default_str("warning")
      ->check(CLI::IsMember({"quiet", "error", "warning", "info", "debug"}));
  app.add_flag("-q,--quiet", opts.quiet, "Be quiet. Takes over -v and --verbosity.");
  app.add_option("--color", opts.color, "Colorize the output. WHEN must be one of 'auto', 'always' or 'never'.")
      ->type_name("WHEN")
      ->capture_default_str()
      ->check(CLI::IsMember({"auto", "always", "never"}));
}

std::optional<base::log::level> chosen_level(const log_options& opts) {
  using base::log::level;
  if (opts.quiet) return std::nullopt;
  if (opts.verbosity) {
    const std::string& v = *opts.verbosity;
    if (v == "error") return level::error;
    if (v == "warning") return level::warning;
    if (v == "info") return level::info;
    if (v == "debug") return level::debug;
    return std::nullopt;  // quiet
  }
  if (opts.verbose <= 0) return level::warning;
  if (opts.verbose == 1) return level::info;
  return level::debug;
}

std::optional<style> chosen_style(const log_options& opts) {
  if (opts.color == "always") return style::ansi;
  if (opts.color == "never") return style::none;
  return std::nullopt;
}

void setup_log(const log_options& opts) { setup_log(chosen_style(opts), chosen_level(opts)); }

}  // namespace dns_cli
