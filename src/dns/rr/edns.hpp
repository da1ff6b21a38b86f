// EDNS(0) (RFC 6891): the options and the OPT pseudo-record of a message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/pretty.hpp"
#include "dns/err.hpp"
#include "dns/rr/extended_error.hpp"

namespace dns::edns {

// The OPT record type and the smallest payload size a record advertises.
inline constexpr int opt_type = 41;
inline constexpr int min_payload_size = 512;

// One option.  The order of the alternatives matters for compare_extension.
struct Nsid {  // code 3
  std::string data;
};
struct Cookie {  // code 10
  std::string data;
};
struct Tcp_keepalive {  // code 11
  std::optional<std::uint16_t> timeout;
};
struct Padding {  // code 12; only the length is held
  int count;
};
struct Extended_error {  // code 15
  dns::extended_error::t error;
};
struct Extension {  // any other code
  std::uint16_t code;
  std::string data;
};

using extension = std::variant<Nsid, Cookie, Tcp_keepalive, Padding, Extended_error, Extension>;

// The option kinds with a meaning of their own.
enum class kind { nsid, cookie, tcp_keepalive, padding, extended_error };

// The data of one OPT record.
struct t {
  int extended_rcode;  // upper 8 bits of the 12-bit response code
  int version;
  bool dnssec_ok;
  int payload_size;
  std::vector<extension> extensions;  // in wire order
};

// "nsid {}", "cookie {}", "keepalive {}" (a number or "none"), "padding {}",
// the extended error alone, "unknown option {}: {}"; bytes as a hex dump.
void pp_extension(base::pretty::out& o, const extension& e);
// By kind (Extension < Extended_error < Padding < Tcp_keepalive < Cookie <
// Nsid), then by content.
int compare_extension(const extension& a, const extension& b);

int extension_to_int(const extension& e);
// The kind of an option code; none for codes without one.
std::optional<kind> int_to_extension(int code);
// The payload written for an option (padding: count zero bytes).
std::string extension_payload(const extension& e);

// Code, length and payload at off; returns the offset after the option.
// Throws base::bytes::out_of_range at the buffer's end, and for a payload that
// a 16-bit length cannot describe.
int encode_extension(const extension& e, std::string& buf, int off);
// The option at pos of data (an OPT record's data): Ok (option, 4 + its
// length), or Not_implemented (pos, "edns keepalive 0x{:x}") for a keepalive
// whose length is neither 0 nor 2.  Throws base::bytes::out_of_range when the
// option runs past the data, or an extended error has fewer than 2 bytes.
[[nodiscard]] result<std::pair<extension, int>> decode_extension(std::string_view data, int pos);

struct create_args {
  std::optional<dns::extended_error::t> extended_error = std::nullopt;  // put first among the options
  int extended_rcode = 0;
  int version = 0;
  bool dnssec_ok = false;
  int payload_size = min_payload_size;
  std::vector<extension> extensions = {};
};
// A payload size below 512 is logged as a warning and replaced by 512.
t create(create_args a = {});

// For a request's EDNS data: its payload size and the EDNS data of the reply
// (the request's payload size, everything else at create's defaults).
std::pair<std::optional<int>, std::optional<t>> reply(const std::optional<t>& request);

// extended_rcode, version, dnssec_ok, payload_size, the number of options,
// then the options pairwise.
int compare(const t& a, const t& b);
inline bool operator==(const t& a, const t& b) { return compare(a, b) == 0; }

// "EDNS rcode {} version {} dnssec_ok {} payload_size {} extensions {}", the
// options separated by ", ".
void pp(base::pretty::out& o, const t& v);

// All options of the len bytes of data, in wire order.  Throws
// base::bytes::out_of_range when an option runs past len.
[[nodiscard]] result<std::vector<extension>> decode_extensions(std::string_view data, int len);
// The OPT record whose owner byte is at off (its type already read as 41):
// Ok (record, offset after it), Malformed (off, "bad edns (must be 0)") when
// the owner is not the root, Bad_edns_version for a version other than 0.
// Throws base::bytes::out_of_range when the bytes end inside the record.
[[nodiscard]] result<std::pair<t, int>> decode_exn(std::string_view bytes, int off);

// The options back to back from off; returns the offset after the last one.
int encode_extensions(const std::vector<extension>& es, std::string& buf, int off);
// The whole OPT record at off; returns the offset after it.  The owner is
// never compressed.  Throws base::bytes::out_of_range at the buffer's end, and
// when the options exceed the 65535 bytes a record can hold.
int encode(const t& v, std::string& buf, int off);
// The encoded record on its own, in a buffer sized to fit it.  Throws only for
// a record no OPT record can carry (options beyond 65535 bytes).
std::string allocate_and_encode(const t& v);

}  // namespace dns::edns
