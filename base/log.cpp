/*
 * Keeps the process-wide logging state: the registered sources, one level and one reporter. A
 * message reaches the reporter only if one is installed and the level admits it; sources play no
 * part in that decision.
 */
#include "base/log.hpp"

#include <deque>

namespace base::log {

namespace {

struct state {
  // Growing a deque at its end leaves references to its elements valid, which the references
  // handed out by create_source rely on.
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
  // On a repeated name the new doc is ignored and the first source is returned.
  for (const auto& s : st().srcs)
    if (s.name == name) return s;
  return st().srcs.emplace_back(source{std::string(name), std::string(doc)});
}

const source& default_source() {
  static const source& s = create_source("application", "The application");
  return s;
}

std::vector<const source*> sources() {
  std::vector<const source*> r;
  for (const auto& s : st().srcs) r.push_back(&s);
  return r;
}

void set_level(std::optional<level> l) { st().lvl = l; }
std::optional<level> get_level() { return st().lvl; }

bool enabled(level l) {
  const auto& s = st();
  // Smaller values are more severe: with the level at warning (2), error (1) passes and info (3)
  // does not.
  return s.rep && s.lvl && static_cast<int>(l) <= static_cast<int>(*s.lvl);
}

reporter set_reporter(reporter r) { return std::exchange(st().rep, std::move(r)); }

void report(const source& src, level l, const tags& t, std::string_view text) {
  // Checked again here because report can be called directly, without msg; calling an empty
  // std::function would throw.
  if (enabled(l)) st().rep(src, l, t, text);
}

}  // namespace base::log
