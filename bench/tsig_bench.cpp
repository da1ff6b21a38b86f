// TSIG sign and verify of the tool's update message, beside a bare
// HMAC-SHA256 over the same bytes (the floor both stand on).
#include <benchmark/benchmark.h>
#include <nettle/hmac.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "dns/core.hpp"
#include "dns/packet/decode.hpp"
#include "tsig/dns_tsig.hpp"

namespace {

// Each pair of hex digits becomes one byte, so "1234" gives 0x12 0x34; the bound i + 1 < s.size()
// leaves out an odd last digit.
std::string unhex(std::string_view s) {
  std::string r;
  for (std::size_t i = 0; i + 1 < s.size(); i += 2) r.push_back(static_cast<char>(std::stoi(std::string(s.substr(i, 2)), nullptr, 16)));
  return r;
}

// The tool's update for www.example.org 192.0.2.7, id 0x1234.
const std::string update_bytes = unhex(
    "123428000001000000020000076578616d706c65036f7267000006000103777777c00c000100ff000000000000c01d000100010000003c0004c0000207");

struct fixture {
  dns::name::t key_name;
  dns::dnskey::t key;
  base::ptime::t now;
  dns::packet::t message;
  dns::tsig::t tsig;
  std::string signed_bytes;
  dns::packet::t signed_message;
};

// Built on the first call and shared by the benchmarks, which call it before or outside their
// timed loops. As a function-local static it is set up only when a benchmark runs, after
// update_bytes has been initialised.
const fixture& fix() {
  static const fixture f = [] {
    auto nk = dns::dnskey::name_key_of_string(
                  "mykey._update.example.org:SHA256:AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=")
                  .value();
    auto now = dns::of_int64(1700000000).value();
    auto m = dns::packet::decode(update_bytes).value();
    // The original id equals the first two bytes of update_bytes, 0x12 0x34.
    auto v = dns::tsig::tsig(dns::tsig::algorithm::SHA256, now, {.original_id = 0x1234}).value();
    auto s = dns_tsig::sign(std::nullopt, std::nullopt, nk.first, v, nk.second, m, update_bytes).value();
    // Decoding the signed bytes again gives the verify benchmark the TSIG record and its offset in
    // the message.
    auto sm = dns::packet::decode(s.bytes).value();
    return fixture{nk.first, nk.second, now, m, v, s.bytes, sm};
  }();
  return f;
}

void BM_tsig_sign(benchmark::State& st) {
  const auto& f = fix();
  for (auto _ : st) {
    auto r = dns_tsig::sign(std::nullopt, std::nullopt, f.key_name, f.tsig, f.key, f.message, update_bytes);
    benchmark::DoNotOptimize(r);
  }
  st.SetItemsProcessed(st.iterations());
  st.SetBytesProcessed(st.iterations() * static_cast<std::int64_t>(update_bytes.size()));
}
BENCHMARK(BM_tsig_sign);

void BM_tsig_verify(benchmark::State& st) {
  const auto& f = fix();
  const auto& t = *f.signed_message.tsig;
  // The bytes before the TSIG record, which is passed separately. The view borrows from the static
  // fixture, so it stays valid throughout the loop.
  const std::string_view part = std::string_view(f.signed_bytes).substr(0, static_cast<std::size_t>(t.off));
  for (auto _ : st) {
    // The clock is the fixed signing time, so the TSIG time window holds however long the run
    // lasts.
    auto r = dns_tsig::verify_raw(std::nullopt, f.now, t.key_name, f.key, t.tsig, part);
    // Without this check a failed verification would be timed as if it were a full one.
    if (!r) st.SkipWithError("did not verify");
    benchmark::DoNotOptimize(r);
  }
  st.SetItemsProcessed(st.iterations());
  st.SetBytesProcessed(st.iterations() * static_cast<std::int64_t>(part.size()));
}
BENCHMARK(BM_tsig_verify);

// The floor: one nettle HMAC-SHA256, keyed afresh, over the update bytes
// followed by the TSIG variables, with the secret already decoded.
void BM_bare_hmac_sha256(benchmark::State& st) {
  std::string secret;
  for (int i = 0; i < 32; ++i) secret.push_back(static_cast<char>(i));
  // Joined before the loop, so neither the encoding of the variables nor the copy is timed.
  const std::string input = update_bytes + dns::tsig::encode_raw(fix().key_name, fix().tsig);
  auto u8 = [](const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); };
  for (auto _ : st) {
    hmac_sha256_ctx ctx;
    // Keying inside the loop counts the hashing of the key pads in each iteration.
    hmac_sha256_set_key(&ctx, secret.size(), u8(secret));
    hmac_sha256_update(&ctx, input.size(), u8(input));
    std::array<std::uint8_t, SHA256_DIGEST_SIZE> out;
    hmac_sha256_digest(&ctx, out.size(), out.data());
    benchmark::DoNotOptimize(out);
  }
  st.SetItemsProcessed(st.iterations());
  // Counts the update bytes alone, though the TSIG variables are hashed too, so the byte rate
  // compares directly with BM_tsig_sign.
  st.SetBytesProcessed(st.iterations() * static_cast<std::int64_t>(update_bytes.size()));
}
BENCHMARK(BM_bare_hmac_sha256);

}  // namespace
