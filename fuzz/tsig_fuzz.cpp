// decode_and_verify on arbitrary bytes with a fixed key and time, without
// and with a previous MAC, and the error printer on every refusal.  Nothing
// may crash, and no error text may hold the key material.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/domain_name.hpp"
#include "dns/core.hpp"
#include "dns/rr/dnskey.hpp"
#include "tsig/dns_tsig.hpp"

namespace {

constexpr std::string_view secret_text = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";

struct fixture {
  dns::name::t key_name;
  dns::dnskey::t key;
  base::ptime::t now;
  std::string prev_mac;
};

const fixture& fix() {
  static const fixture f = [] {
    auto nk = dns::dnskey::name_key_of_string(std::string("mykey._update.example.org:SHA256:") +
                                              std::string(secret_text));
    if (!nk) __builtin_trap();
    auto now = dns::of_int64(1700000000);
    if (!now) __builtin_trap();
    std::string mac;
    for (int i = 0; i < 32; ++i) mac.push_back(static_cast<char>(i));
    return fixture{nk->first, nk->second, *now, mac};
  }();
  return f;
}

void run(std::string_view bytes, const std::optional<std::string>& prev) {
  const fixture& f = fix();
  auto r = dns_tsig::decode_and_verify(f.now, f.key, f.key_name, bytes, prev);
  if (r) {
    // What verified carries a MAC of the key's digest size.
    if (r->mac.size() != 32) __builtin_trap();
    return;
  }
  // The key's text may stand in an error only where the input itself held it
  // (a printed message shows what was received).
  const std::string text = base::pretty::to_string(dns_tsig::pp_e, r.error());
  if (text.find(secret_text) != std::string::npos && bytes.find(secret_text) == std::string_view::npos)
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  run(bytes, std::nullopt);
  run(bytes, fix().prev_mac);
  return 0;
}
