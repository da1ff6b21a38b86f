// DNS classes.
#pragma once

#include <string_view>

#include "base/pretty.hpp"
#include "dns/err.hpp"

namespace dns::class_ {

enum class t { IN, CHAOS, HESIOD, NONE, ANY_CLASS };

int to_int(t c);
// "class {:X}" for a number without a class.
[[nodiscard]] result<t> of_int(int n, int off = 0);
std::string_view to_string(t c);
void pp(base::pretty::out& o, t c);
int compare(t a, t b);

}  // namespace dns::class_
