/*
 * Decides whether a received message answers a sent one and prints the reason when it does not.
 * The tests run in a fixed order, from the kind of data through id and operation to the question,
 * and the first failure is returned with the values needed to print it.
 */
#include "dns/packet/reply.hpp"

#include <type_traits>

#include "base/domain_name.hpp"
#include "dns/core.hpp"

namespace dns::packet {

void pp_mismatch(base::pretty::out& o, const mismatch& m) {
  std::visit(
      [&](const auto& x) {
        using X = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<X, Expected_request>) {
          base::pretty::text(o, "expected request");
        } else if constexpr (std::is_same_v<X, Not_a_reply>) {
          base::pretty::print(o, "expected a reply, got a request {}", base::pretty::with(pp_request, x.data));
        } else if constexpr (std::is_same_v<X, Id_mismatch>) {
          base::pretty::print(o, "id mismatch, expected {:04X} got {:04X}", x.request, x.reply);
        } else if constexpr (std::is_same_v<X, Operation_mismatch>) {
          base::pretty::print(o, "operation mismatch, request {} reply {}", base::pretty::with(pp_request, x.request),
                              base::pretty::with(pp_reply, x.reply));
        } else {
          base::pretty::print(o, "question mismatch, expected {} got {}", x.request, x.reply);
        }
      },
      m);
}

// Compares the derived operation codes, not the variant alternatives, because a request and its
// reply never hold the same alternative.
bool opcode_match(const data& a, const data& b) { return opcode::compare(opcode_data(a), opcode_data(b)) == 0; }

std::expected<packet::reply, mismatch> reply_matches_request(const t& sent, const t& received) {
  auto req = to_request(sent.data);
  if (!req) return std::unexpected(Expected_request{});
  auto rep = to_reply(received.data);
  // The dereference relies on data that is not a reply being a request, so a new data alternative
  // must belong to one of the two groups.
  if (!rep) return std::unexpected(Not_a_reply{*to_request(received.data)});
  if (sent.header.id != received.header.id) return std::unexpected(Id_mismatch{sent.header.id, received.header.id});
  if (!opcode_match(sent.data, received.data))
    return std::unexpected(Operation_mismatch{std::move(*req), std::move(*rep)});
  if (question::compare(sent.question, received.question) != 0)
    return std::unexpected(Question_mismatch{sent.question, received.question});
  // Names that differ only in letter case, such as Example.com and example.com, pass the
  // comparison above and are still accepted; they only cause the warning.
  if (!base::domain_name::same_bytes(sent.question.name, received.question.name))
    base::log::warn(log_src(), "question is not case sensitive equal {} = {}", sent.question.name,
                    received.question.name);
  return std::move(*rep);
}

}  // namespace dns::packet
