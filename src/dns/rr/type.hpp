// What a record type module describes about its type, in one place.
//
// Each module under rr/ (soa, mx, …) defines a `desc` struct:
//
//   struct desc {
//     using value = t;                                     // one record's data
//     static constexpr int number = 15;                    // type number
//     static constexpr std::string_view mnemonic = "MX";   // zone-file text
//     static constexpr bool compress_names = true;         // names compressed on write
//     static constexpr bool lower_names = true;            // names lower-cased in the canonical form
//     static result<t> read(wire::reader&);                // the record data, bounded by the reader
//     static void write(wire::writer&, const t&);          // names through w.name()
//     static int compare(const t&, const t&);              // also the record set's order
//     static void text(base::pretty::out&, const t&, const rr::text_ctx&);  // zone-file columns
//     static t canonical(const t&);                        // names lower-cased where lower_names
//   };
//
// The record map reads every type through this concept; its key table checks
// each row with static_assert, so a type that lacks a piece does not compile.
#pragma once

#include <concepts>
#include <string_view>

#include "base/pretty.hpp"
#include "dns/err.hpp"
#include "dns/rr/text.hpp"
#include "dns/wire/reader.hpp"
#include "dns/wire/writer.hpp"

namespace dns::rr {

template <typename D>
concept description = requires(const typename D::value& v, wire::reader& r, wire::writer& w, base::pretty::out& o,
                               const text_ctx& ctx) {
  typename D::value;
  { D::number } -> std::convertible_to<int>;
  { D::mnemonic } -> std::convertible_to<std::string_view>;
  { D::compress_names } -> std::convertible_to<bool>;
  { D::lower_names } -> std::convertible_to<bool>;
  { D::read(r) } -> std::same_as<result<typename D::value>>;
  { D::write(w, v) } -> std::same_as<void>;
  { D::compare(v, v) } -> std::same_as<int>;
  { D::text(o, v, ctx) } -> std::same_as<void>;
  { D::canonical(v) } -> std::same_as<typename D::value>;
};

// The decoder named decode_exn(m, bytes, off, len) of a type: reads the
// record data at off as the record map does (the reader ends at off + len)
// and returns the value with the offset where reading stopped.  A record
// not within the bytes, or a read past its end, throws
// base::bytes::out_of_range.
template <description D>
result<std::pair<typename D::value, int>> decode_with(name::offset_map& m, std::string_view bytes, int off,
                                                      int len) {
  base::bytes::check(bytes.size(), off, len);  // the record lies within the bytes
  wire::reader r(m, bytes, off, off + len);
  auto v = D::read(r);
  if (!v) return std::unexpected(std::move(v.error()));
  return std::pair{std::move(*v), r.pos()};
}
// The same for the decoders that never throw: a read past the end is Partial.
template <description D>
result<std::pair<typename D::value, int>> decode_nothrow_with(name::offset_map& m, std::string_view bytes, int off,
                                                              int len) {
  try {
    return decode_with<D>(m, bytes, off, len);
  } catch (const base::bytes::out_of_range&) {
    return partial();
  }
}
// The encoder named encode(v, m, buf, off[, compress]) of a type: writes at
// off into the caller's buffer and map, returns the offset after the data.
template <description D>
int encode_with(const typename D::value& v, name::name_offset_map& m, std::string& buf, int off,
                bool compress = D::compress_names) {
  wire::writer w(buf, m, off);
  w.name_rules(compress, D::lower_names);
  D::write(w, v);
  return w.pos();
}

}  // namespace dns::rr
