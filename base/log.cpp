/*
 * Keeps the sources, the level and the reporter in one function-local static. A message goes from
 * report through enabled to the installed reporter. Only the source list is locked; level and
 * reporter are read and set without a lock.
 */
#include "base/log.hpp"

#include <deque>
#include <mutex>

namespace base::log {

namespace {

struct state {
  // Sources are created on first use, from any thread: the registry is
  // read and written under its lock.
  std::mutex srcs_lock;
  std::deque<source> srcs;  // stable addresses
  std::optional<level> lvl = level::warning;
  reporter rep;
};

state& st() {
  static state s;
  return s;
}

}  // namespace

std::string_view level_to_string(level l) {
  switch (l) {
    case level::app: return "APP";
    case level::error: return "ERROR";
    case level::warning: return "WARNING";
    case level::info: return "INFO";
    case level::debug: return "DEBUG";
  }
  return "";
}

const source& create_source(std::string_view name, std::string_view doc) {
  auto& s = st();
  const std::lock_guard lock(s.srcs_lock);
  // Search and insertion share one lock hold, so two threads cannot both add the same name. A
  // repeated name keeps its first doc.
  for (const auto& src : s.srcs)
    if (src.name == name) return src;
  return s.srcs.emplace_back(source{std::string(name), std::string(doc)});
}

const source& default_source() {
  static const source& s = create_source("application", "The application");
  return s;
}

std::vector<const source*> sources() {
  auto& s = st();
  const std::lock_guard lock(s.srcs_lock);
  std::vector<const source*> r;
  for (const auto& src : s.srcs) r.push_back(&src);
  return r;
}

void set_level(std::optional<level> l) { st().lvl = l; }
std::optional<level> get_level() { return st().lvl; }

bool enabled(level l) {
  const auto& s = st();
  // Without a reporter or a level nothing is enabled. At warning (2), error (1) passes and info
  // (3) does not.
  return s.rep && s.lvl && static_cast<int>(l) <= static_cast<int>(*s.lvl);
}

reporter set_reporter(reporter r) { return std::exchange(st().rep, std::move(r)); }

void report(const source& src, level l, const tags& t, std::string_view text) {
  // Checked here too for direct callers: calling an empty std::function would throw.
  if (enabled(l)) st().rep(src, l, t, text);
}

}  // namespace base::log
