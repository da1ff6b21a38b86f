// Text parsers on arbitrary input: the key forms name:alg:key and alg:key,
// record type names, domain names and base64.  Errors must never repeat the
// key material.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/base64.hpp"
#include "base/domain_name.hpp"
#include "dns/rr/dnskey.hpp"
#include "dns/rr_map.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto k = dns::dnskey::name_key_of_string(text)) {
    (void)dns::dnskey::name_key_to_string(k->first, k->second);
    (void)base::pretty::to_string(k->second);
  }
  if (auto k = dns::dnskey::of_string(text)) (void)dns::dnskey::to_string(*k);
  if (auto k = dns::rr_map::of_string(text)) (void)base::pretty::to_string(dns::rr_map::ppk, *k);
  if (auto n = base::domain_name::of_string(text)) {
    if (n->wire_size() > 255) __builtin_trap();
    auto again = base::domain_name::of_string(base::domain_name::to_string(*n));
    if (!n->is_root() && (!again || !(*again == *n))) __builtin_trap();
  }
  if (auto b = base::base64::decode(text)) {
    if (base::base64::encode(*b).size() != text.size()) __builtin_trap();
  }
  return 0;
}
