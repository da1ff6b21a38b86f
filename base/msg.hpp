// The error of text parsers: a message for a human, nothing else.
#pragma once

#include <string>

#include "base/pretty.hpp"

namespace base {

struct Msg {
  std::string text;
  friend bool operator==(const Msg&, const Msg&) = default;
};

inline void pp(pretty::out& o, const Msg& m) { pretty::text(o, m.text); }

}  // namespace base
