// DNS response codes (header, EDNS-extended and TSIG).
#pragma once

#include <string_view>

#include "base/pretty.hpp"
#include "dns/err.hpp"

namespace dns::rcode {

enum class t {
  NoError, FormErr, ServFail, NXDomain, NotImp, Refused, YXDomain, YXRRSet, NXRRSet, NotAuth,
  NotZone, BadVersOrSig, BadKey, BadTime, BadMode, BadName, BadAlg, BadTrunc, BadCookie
};

int to_int(t c);
// "rcode 0x{:04X}" for a number without a code.
[[nodiscard]] result<t> of_int(int n, int off = 0);
std::string_view to_string(t c);
void pp(base::pretty::out& o, t c);
int compare(t a, t b);

}  // namespace dns::rcode
