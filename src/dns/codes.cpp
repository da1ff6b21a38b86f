// The tables of the three code enumerations: class, opcode and rcode.
#include <fmt/format.h>

#include <array>
#include <utility>

#include "dns/class.hpp"
#include "dns/core.hpp"
#include "dns/opcode.hpp"
#include "dns/rcode.hpp"

namespace dns {

namespace {

// Ties an enumerator to its number on the wire and its printed text.
template <typename E>
struct row {
  E value;
  int number;
  std::string_view text;
};

// Indexes directly by the enumerator's value, without a search or a bounds check, so v must be a
// declared enumerator with a row. Class NONE has value 3, and row 3 holds number 254.
template <typename E, std::size_t N>
const row<E>& find(const std::array<row<E>, N>& tbl, E v) {
  return tbl[static_cast<std::size_t>(v)];
}

// Wire numbers have gaps and can't serve as indices, so this scans the rows. The result points
// into the table, or is null when no row has the number.
template <typename E, std::size_t N>
const row<E>* find_int(const std::array<row<E>, N>& tbl, int n) {
  for (const auto& r : tbl)
    if (r.number == n) return &r;
  return nullptr;
}

// Rows are in declaration order of the enumeration, so rows are indexed by value.
template <typename E, std::size_t N>
constexpr bool in_order(const std::array<row<E>, N>& tbl) {
  // Sees just the rows that are present. A new enumerator therefore needs its row at the matching
  // position and a larger array size, or find would index past the end.
  for (std::size_t i = 0; i < N; ++i)
    if (static_cast<std::size_t>(tbl[i].value) != i) return false;
  return true;
}

constexpr std::array<row<class_::t>, 5> class_tbl{{
    {class_::t::IN, 1, "IN"},
    {class_::t::CHAOS, 3, "CHAOS"},
    {class_::t::HESIOD, 4, "HESIOD"},
    {class_::t::NONE, 254, "NONE"},
    {class_::t::ANY_CLASS, 255, "ANY_CLASS"},
}};

// Number 3 has no row, so of_int(3) returns the error "opcode 0x3".
constexpr std::array<row<opcode::t>, 5> opcode_tbl{{
    {opcode::t::Query, 0, "Query"},
    {opcode::t::IQuery, 1, "IQuery"},
    {opcode::t::Status, 2, "Status"},
    {opcode::t::Notify, 4, "Notify"},
    {opcode::t::Update, 5, "Update"},
}};

using R = rcode::t;
// Numbers jump from 10 to 16, so position and number part there: BadVersOrSig is row 11 with
// number 16, while of_int(11) fails with "rcode 0x000B".
constexpr std::array<row<R>, 19> rcode_tbl{{
    {R::NoError, 0, "no error"},
    {R::FormErr, 1, "form error"},
    {R::ServFail, 2, "server failure"},
    {R::NXDomain, 3, "no such domain"},
    {R::NotImp, 4, "not implemented"},
    {R::Refused, 5, "refused"},
    {R::YXDomain, 6, "name exists when it should not"},
    {R::YXRRSet, 7, "resource record set exists when it should not"},
    {R::NXRRSet, 8, "resource record set that should exist does not"},
    {R::NotAuth, 9, "server not authoritative for zone or not authorized"},
    {R::NotZone, 10, "name not contained in zone"},
    {R::BadVersOrSig, 16, "bad version or signature"},
    {R::BadKey, 17, "bad TSIG key"},
    {R::BadTime, 18, "signature time out of window"},
    {R::BadMode, 19, "bad TKEY mode"},
    {R::BadName, 20, "duplicate key name"},
    {R::BadAlg, 21, "unsupported algorithm"},
    {R::BadTrunc, 22, "bad truncation"},
    {R::BadCookie, 23, "bad cookie"},
}};

// A row out of place stops the build; otherwise find would return another code's number and text
// without notice.
static_assert(in_order(class_tbl) && in_order(opcode_tbl) && in_order(rcode_tbl));

}  // namespace

// The operations of one code module, over its table and its error text.
#define DNS_CODE_MODULE(ns, tbl, fmtstr)                                                \
  namespace ns {                                                                       \
  int to_int(t c) { return find(tbl, c).number; }                                      \
  result<t> of_int(int n, int off) {                                                   \
    if (auto r = find_int(tbl, n)) return r->value;                                    \
    return not_implemented(off, fmt::format(fmtstr, n));                               \
  }                                                                                    \
  std::string_view to_string(t c) { return find(tbl, c).text; }                       \
  void pp(base::pretty::out& o, t c) { base::pretty::text(o, to_string(c)); }                  \
  int compare(t a, t b) { return compare_int(to_int(a), to_int(b)); }                  \
  }

// Each expansion defines the functions declared in that namespace's header. The offset goes only
// into the error, and compare orders by wire number. The format string shapes the error text:
// class 300 gives "class 12C".
DNS_CODE_MODULE(class_, class_tbl, "class {:X}")
DNS_CODE_MODULE(opcode, opcode_tbl, "opcode 0x{:X}")
DNS_CODE_MODULE(rcode, rcode_tbl, "rcode 0x{:04X}")

#undef DNS_CODE_MODULE

}  // namespace dns
