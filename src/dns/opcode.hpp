// DNS operation codes.
#pragma once

#include <string_view>

#include "base/pretty.hpp"
#include "dns/err.hpp"

namespace dns::opcode {

enum class t { Query, IQuery, Status, Notify, Update };

int to_int(t c);
// "opcode 0x{:X}" for a number without an opcode.
[[nodiscard]] result<t> of_int(int n, int off = 0);
std::string_view to_string(t c);
void pp(base::pretty::out& o, t c);
int compare(t a, t b);

}  // namespace dns::opcode
