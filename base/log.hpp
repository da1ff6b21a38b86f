// Logging through named sources.
//
// Library code logs only through a source; what is written, and where, is
// decided by the one global level and the installed reporter.  Until a
// reporter is installed nothing is written.  Messages are formatted only when
// their level is enabled.
#pragma once

#include <fmt/format.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base::log {

// In order of decreasing severity: a level enables itself and all before it.
enum class level { app, error, warning, info, debug };

std::string_view level_to_string(level l);  // "APP", "ERROR", "WARNING", "INFO", "DEBUG"

struct source {
  std::string name;
  std::string doc;
};

// Registers a source (once per name; a second call returns the first source).
// Sources live for the whole process.  Safe from any thread, as is sources().
const source& create_source(std::string_view name, std::string_view doc);
const source& default_source();  // "application"
std::vector<const source*> sources();

using tag = std::pair<std::string, std::string>;
using tags = std::vector<tag>;

using reporter = std::function<void(const source&, level, const tags&, std::string_view text)>;

// The level for every source, present and future; none silences all.  The
// level and the reporter are set up before other threads log.
void set_level(std::optional<level> l);
std::optional<level> get_level();
bool enabled(level l);

// Installs r, returning the previous reporter (empty when none was installed).
reporter set_reporter(reporter r);

void report(const source& src, level l, const tags& t, std::string_view text);

template <typename... Args>
void msg(const source& src, level l, const tags& t, fmt::format_string<Args...> f, Args&&... args) {
  if (!enabled(l)) return;
  report(src, l, t, fmt::format(f, std::forward<Args>(args)...));
}

template <typename... Args>
void app(const source& s, fmt::format_string<Args...> f, Args&&... a) { msg(s, level::app, {}, f, std::forward<Args>(a)...); }
template <typename... Args>
void err(const source& s, fmt::format_string<Args...> f, Args&&... a) { msg(s, level::error, {}, f, std::forward<Args>(a)...); }
template <typename... Args>
void warn(const source& s, fmt::format_string<Args...> f, Args&&... a) { msg(s, level::warning, {}, f, std::forward<Args>(a)...); }
template <typename... Args>
void info(const source& s, fmt::format_string<Args...> f, Args&&... a) { msg(s, level::info, {}, f, std::forward<Args>(a)...); }
template <typename... Args>
void debug(const source& s, fmt::format_string<Args...> f, Args&&... a) { msg(s, level::debug, {}, f, std::forward<Args>(a)...); }

}  // namespace base::log
