// NS record data (RFC 1035 section 3.3.11): the host name of an
// authoritative nameserver.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/pretty.hpp"
#include "dns/err.hpp"
#include "dns/rr/name_data.hpp"
#include "dns/wire/name.hpp"

namespace dns::ns {

// A host name; equality is the name's own (ASCII case ignored).  The
// operations below are called by qualified name: the name's own compare and
// pp in base::domain_name are found by argument-dependent lookup as well.
using t = base::domain_name::t;

struct desc : rr::name_desc<2, "NS", true> {};
static_assert(rr::description<desc>);

// One name, which must pass the host check (Malformed "invalid hostname {}:
// {}" at off).  Never throws.
[[nodiscard]] result<std::pair<t, int>> decode(name::offset_map& m, std::string_view bytes, int off, int len);
int encode(const t& v, name::name_offset_map& m, std::string& buf, int off, bool compress = true);

// The domain-name order.
int compare(const t& a, const t& b);
// "NS ns1.zone.test"
void pp(base::pretty::out& o, const t& v);
// Lower-cased.
t canonical(const t& v);

}  // namespace dns::ns
