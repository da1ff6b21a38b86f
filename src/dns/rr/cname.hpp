// CNAME record data (RFC 1035 section 3.3.1): the canonical name of an alias.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/pretty.hpp"
#include "dns/err.hpp"
#include "dns/rr/name_data.hpp"
#include "dns/wire/name.hpp"

namespace dns::cname {

// Any domain name; equality is the name's own (ASCII case ignored).  The
// operations below are called by qualified name: the name's own compare and
// pp in base::domain_name are found by argument-dependent lookup as well.
using t = base::domain_name::t;

struct desc : rr::name_desc<5, "CNAME", false> {};
static_assert(rr::description<desc>);

// One name, with no host check.  Never throws.
[[nodiscard]] result<std::pair<t, int>> decode(name::offset_map& m, std::string_view bytes, int off, int len);
int encode(const t& v, name::name_offset_map& m, std::string& buf, int off, bool compress = true);

// The domain-name order.
int compare(const t& a, const t& b);
// "CNAME www.zone.test"
void pp(base::pretty::out& o, const t& v);
// Lower-cased.
t canonical(const t& v);

}  // namespace dns::cname
