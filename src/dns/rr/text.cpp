/*
 * Builds the text pieces that record types share in zone files: names relative to an origin,
 * spaced hex and base64, and compact times. hex and b64 finish their text first and then pass it
 * to ws_after_56.
 */
#include "dns/rr/text.hpp"

#include "base/base64.hpp"

namespace dns::rr {

namespace {

std::string ws_after_56(const std::string& s) {
  // Exactly 56 characters get no space. A text of 120 becomes 56, 56 and 8 with two spaces, 122 in
  // all.
  if (s.size() < 57) return s;
  std::string r;
  r.reserve(s.size() + s.size() / 56);
  for (std::size_t i = 0; i < s.size(); i += 56) {
    if (i) r += ' ';
    r.append(s, i, 56);
  }
  return r;
}

}  // namespace

std::string name_text(const text_ctx& c, const name::t& n) {
  const auto& origin = c.origin;
  if (origin && base::domain_name::is_subdomain(n, *origin)) {
    // A subdomain with as many labels as the origin is the origin.
    if (n.count_labels() == origin->count_labels()) return "@";
    std::string r;
    for (std::size_t i = 0; i + origin->count_labels() < n.count_labels(); ++i) {
      if (i) r += '.';
      r += n.label(i);
    }
    return r;
  }
  if (n.is_root()) return ".";
  return base::domain_name::to_string(n) + ".";
}

std::string hex(std::string_view bytes) {
  static constexpr char d[] = "0123456789ABCDEF";
  std::string r;
  r.reserve(bytes.size() * 2);
  for (char c : bytes) {
    auto u = static_cast<unsigned char>(c);
    r += d[u >> 4];
    r += d[u & 15];
  }
  return ws_after_56(r);
}

std::string b64(std::string_view bytes) { return ws_after_56(base::base64::encode(bytes)); }

std::string timestamp(const base::ptime::t& x) {
  std::string r;
  // The first 19 characters end at the seconds, so fraction and zone are cut before the digits are
  // picked.
  for (char c : base::ptime::to_rfc3339(x).substr(0, 19))
    if (c >= '0' && c <= '9') r += c;
  return r;
}

}  // namespace dns::rr
