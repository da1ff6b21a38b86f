// Decode errors shared by every decoder of the library.
#pragma once

#include <expected>
#include <string>
#include <variant>

#include "base/msg.hpp"
#include "base/pretty.hpp"

namespace dns {

// The input ended before the data that its counts and lengths announce.
struct Partial {
  // With no members to compare, two Partial values are equal wherever the input ended.
  friend bool operator==(const Partial&, const Partial&) = default;
};
struct Malformed {
  int off;
  std::string text;
  // The offset takes part in equality: the same text reported at 12 and at 20 makes two different
  // errors.
  friend bool operator==(const Malformed&, const Malformed&) = default;
};
struct Not_implemented {
  int off;
  std::string text;
  friend bool operator==(const Not_implemented&, const Not_implemented&) = default;
};
struct Leftover {
  int off;
  std::string text;
  friend bool operator==(const Leftover&, const Leftover&) = default;
};
// Carries the version alone, so its message cannot say where in the input it was found.
struct Bad_edns_version {
  int version;
  friend bool operator==(const Bad_edns_version&, const Bad_edns_version&) = default;
};

using decode_err = std::variant<Partial, Malformed, Not_implemented, Leftover, Bad_edns_version>;

// A failed result<A> is passed on as a result<B> by wrapping its moved error in std::unexpected,
// since both hold the same decode_err.
template <typename T>
using result = std::expected<T, decode_err>;

// Text-parsing errors.
using Msg = base::Msg;

void pp(base::pretty::out& o, const Partial&);           // "partial"
void pp(base::pretty::out& o, const Malformed& e);       // "malformed at {}: {}"
void pp(base::pretty::out& o, const Not_implemented& e); // "not implemented at {}: {}"
void pp(base::pretty::out& o, const Leftover& e);        // "leftover {} at {}"
void pp(base::pretty::out& o, const Bad_edns_version& e);// "bad edns version {}"
void pp_err(base::pretty::out& o, const decode_err& e);

// Returns the bare unexpected, not a result, so one helper serves functions of differing
// result<T>: std::expected converts from it at the return statement.
inline std::unexpected<decode_err> malformed(int off, std::string text) {
  return std::unexpected<decode_err>(Malformed{off, std::move(text)});
}
inline std::unexpected<decode_err> not_implemented(int off, std::string text) {
  return std::unexpected<decode_err>(Not_implemented{off, std::move(text)});
}
inline std::unexpected<decode_err> leftover(int off, std::string text) {
  return std::unexpected<decode_err>(Leftover{off, std::move(text)});
}
// Inside dns::packet::axfr the name partial is a type, so callers there must write dns::partial().
inline std::unexpected<decode_err> partial() { return std::unexpected<decode_err>(Partial{}); }

}  // namespace dns
