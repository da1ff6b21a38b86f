// Pieces shared by the zone-file text of the record types.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/ptime.hpp"
#include "dns/wire/name.hpp"

namespace dns::rr {

// What the zone text of one record depends on beyond its data.
struct text_ctx {
  const std::optional<name::t>& origin;  // names are written relative to it
  std::string (*type_name)(int);         // "A", "NS", …, "TYPE{}" (from the record map's key table)
};

// A name relative to the origin: "@" for the origin itself, the labels left
// of it for a subdomain, the absolute name with a final dot otherwise.
std::string name_text(const text_ctx& c, const name::t& n);
// Upper-case hex, and base64, with one space after every 56 characters of a
// longer text.
std::string hex(std::string_view bytes);
std::string b64(std::string_view bytes);
// A time as YYYYMMDDHHMMSS in UTC (RRSIG).
std::string timestamp(const base::ptime::t& x);

}  // namespace dns::rr
