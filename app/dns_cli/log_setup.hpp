// Time-stamped log lines on standard output, and the command-line options that
// choose the log level and the terminal styling.
//
// A line reads
//     2024-05-01T12:00:00+01:00: tag=value [DEBUG] [application] text
// the local time in RFC 3339 (no fraction), a colon, " name=value" per tag, a
// blank, the level header (nothing for app-level lines), the source in
// brackets between blanks, the text, a line break; then the stream is flushed.
// With ANSI styling the header word (not its brackets) is coloured.
//
// This is the only place that reads the wall clock for logging.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "base/log.hpp"

namespace dns_cli {

enum class style { none, ansi };

// One reading of the clock: seconds since the epoch (UTC) and the local
// offset from UTC in seconds at that instant, when it could be determined.
struct clock_reading {
  std::int64_t unix_s = 0;
  std::optional<long> tz_offset_s;
};
using clock_fn = std::function<clock_reading()>;

// The wall clock and the local offset (clock_gettime, localtime_r).
clock_reading wall_clock();

// RFC 3339 in local time: "Z" for offset zero, "+HH:MM"/"-HH:MM" otherwise;
// the UTC time with "-00:00" when the offset is unknown, not a whole number
// of minutes, or beyond 23:59 either way.
std::string timestamp(const clock_reading& r);

// A reporter that writes one line per message to dst and flushes it.  The
// clock is read afresh for every line.
base::log::reporter reporter_with_ts(std::FILE* dst, style s = style::none, clock_fn now = wall_clock);

// The styling of standard output and standard error chosen by setup_log
// (none before it runs).
style stdout_style();
style stderr_style();

// Styles both standard streams (absent: ANSI for a stream that is a terminal
// when TERM is set, not empty and not "dumb"), sets the level of every log
// source (absent: nothing is logged) and installs reporter_with_ts on
// standard output.
void setup_log(std::optional<style> s, std::optional<base::log::level> l);

// Values of the log options as the command line gives them.
struct log_options {
  int verbose = 0;                      // -v, --verbose (repeatable)
  std::optional<std::string> verbosity;  // --verbosity=LEVEL
  bool quiet = false;                   // -q, --quiet
  std::string color = "auto";           // --color=WHEN
};

// Adds -v/--verbose, --verbosity, -q/--quiet and --color to app, storing
// into opts (which must outlive the parse).
void add_log_options(CLI::App& app, log_options& opts);

// -q gives none; else --verbosity (quiet is none); else by the count of -v:
// warning, info, and debug from two on.
std::optional<base::log::level> chosen_level(const log_options& opts);
// always: ANSI, never: none, auto: absent (detect).
std::optional<style> chosen_style(const log_options& opts);

// setup_log with the chosen style and level.
void setup_log(const log_options& opts);

}  // namespace dns_cli
