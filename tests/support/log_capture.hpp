// Collects what is logged while it lives, at the given level, as
// "SOURCE LEVEL text" lines; restores the reporter and level after.
#pragma once

#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "base/log.hpp"

namespace test_support {

class log_capture {
 public:
  explicit log_capture(base::log::level l = base::log::level::debug) : level_(base::log::get_level()) {
    base::log::set_level(l);
    prev_ = base::log::set_reporter(
        [this](const base::log::source& s, base::log::level lv, const base::log::tags&, std::string_view t) {
          lines.push_back(fmt::format("{} {} {}", s.name, base::log::level_to_string(lv), t));
        });
  }
  ~log_capture() {
    base::log::set_reporter(std::move(prev_));
    base::log::set_level(level_);
  }
  log_capture(const log_capture&) = delete;
  log_capture& operator=(const log_capture&) = delete;

  std::vector<std::string> lines;

 private:
  std::optional<base::log::level> level_;
  base::log::reporter prev_;
};

}  // namespace test_support
