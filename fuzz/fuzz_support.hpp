// What every fuzz target needs: a property check that stops the run, and
// names from text the target itself holds.
#pragma once

#include <string_view>

#include "base/domain_name.hpp"

namespace fuzz_support {

// A property that does not hold ends the run with a crash libFuzzer reports.
inline void check(bool ok) {
  if (!ok) __builtin_trap();
}

inline base::domain_name::t name(std::string_view text) {
  auto n = base::domain_name::of_string(text);
  check(n.has_value());
  return *n;
}

}  // namespace fuzz_support
