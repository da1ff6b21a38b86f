/*
 * Pins down the printed text of packet errors and the conversion of a decode error into the wider
 * packet error variant. One table feeds the printer directly; the other test converts decode
 * errors and then uses that same printer to compare the result with its source. The tests share no
 * state.
 */
#include "dns/packet/err.hpp"

#include <gtest/gtest.h>

namespace {

namespace p = dns::packet;
using R = dns::rcode::t;

TEST(PacketErr, Prints) {
  struct row {
    p::err e;
    const char* text;
  };
  const row rows[] = {
      {p::Bad_edns_version{3}, "bad edns version 3"},
      {p::Leftover{17, "rdata"}, "leftover rdata at 17"},
      {p::Malformed{4, "question count not one"}, "malformed at 4: question count not one"},
      {p::Not_implemented{2, "unsupported opcode Status"}, "not implemented at 2: unsupported opcode Status"},
      {p::Notify_ack_answer_count{1}, "notify ack answer count is 1"},
      {p::Notify_ack_authority_count{2}, "notify ack authority count is 2"},
      {p::Notify_answer_count{3}, "notify answer count is 3"},
      {p::Notify_authority_count{4}, "notify authority count is 4"},
      {p::Partial{}, "partial"},
      {p::Query_answer_count{5}, "query answer count is 5"},
      {p::Query_authority_count{0}, "query authority count is 0"},
      {p::Rcode_cant_change{R::BadVersOrSig}, "edns tried to change rcode from noerror to bad version or signature"},
      {p::Rcode_error_cant_noerror{R::NXDomain}, "edns tried to change rcode from no such domain to noerror"},
      {p::Request_rcode{R::ServFail}, "query with rcode server failure (must be noerr)"},
      {p::Truncated_request{}, "truncated request"},
      {p::Update_ack_answer_count{1}, "update ack answer count is 1"},
      {p::Update_ack_authority_count{65535}, "update ack authority count is 65535"},
  };
  // Ties the table to the variant at compile time: a new alternative without a new row stops the
  // build. It compares counts only, so a duplicated row could still hide a missing alternative.
  static_assert(std::variant_size_v<p::err> == std::size(rows));
  for (const auto& r : rows) EXPECT_EQ(base::pretty::to_string(p::pp_err, r.e), r.text);
}

TEST(PacketErr, OfDecodeErr) {
  const dns::decode_err es[] = {dns::Partial{}, dns::Malformed{1, "m"}, dns::Not_implemented{2, "n"},
                                dns::Leftover{3, "l"}, dns::Bad_edns_version{4}};
  for (const auto& e : es) {
    const p::err x = p::of_decode_err(e);
    EXPECT_EQ(base::pretty::to_string(p::pp_err, x), base::pretty::to_string(dns::pp_err, e));
    // The visit yields the source's own type, and holds_alternative compiles only if that type
    // occurs exactly once in p::err. So the conversion must keep the type as well as the text.
    std::visit([&](const auto& v) { EXPECT_TRUE(std::holds_alternative<std::decay_t<decltype(v)>>(x)); }, e);
  }
  EXPECT_EQ(p::of_decode_err(dns::Malformed{1, "m"}), p::err(p::Malformed{1, "m"}));
}

}  // namespace
