// Signatures and a DS made by a real signer, checked over our signing input.
//
// sign_zone.sh signs a small zone with BIND's dnssec-signzone (ECDSA P-256)
// and prints each signed record set with its RRSIG, and a DS made by
// dnssec-dsfromkey for a key owned by "Child.Zone.TEST.".  The sets are
// decoded with the record map, prep_for_sig builds the octets the signature
// covers, and hogweed verifies the signature with the zone's DNSKEY.  A
// missing tool fails the test: CI installs bind9-utils and dnspython.
#include <gmp.h>
#include <gtest/gtest.h>
#include <nettle/bignum.h>
#include <nettle/dsa.h>
#include <nettle/ecc-curve.h>
#include <nettle/ecc.h>
#include <nettle/ecdsa.h>
#include <nettle/sha2.h>

#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dns/dns.hpp"
#include "support/hex.hpp"

namespace {

namespace rm = dns::rr_map;
namespace dn = base::domain_name;

dn::t name(std::string_view s) { return dn::of_string(s).value(); }

const std::uint8_t* u8(std::string_view s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// A number from big-endian bytes, cleared when it ends.
struct number {
  explicit number(std::string_view be) { nettle_mpz_init_set_str_256_u(v, be.size(), u8(be)); }
  number(const number&) = delete;
  number& operator=(const number&) = delete;
  ~number() { mpz_clear(v); }
  mpz_t v;
};

// A point of P-256, cleared when it ends.
struct p256_point {
  p256_point() { ecc_point_init(&point, nettle_get_secp_256r1()); }
  p256_point(const p256_point&) = delete;
  p256_point& operator=(const p256_point&) = delete;
  ~p256_point() { ecc_point_clear(&point); }
  ecc_point point;
};

// A P-256 public key from a DNSKEY's key field (x || y, RFC 6605); null
// when the bytes are not a point on the curve.
std::unique_ptr<p256_point> p256_key(std::string_view xy) {
  if (xy.size() != 64) return nullptr;
  auto key = std::make_unique<p256_point>();
  number x(xy.substr(0, 32));
  number y(xy.substr(32));
  if (ecc_point_set(&key->point, x.v, y.v) != 1) return nullptr;
  return key;
}

std::string sha256(std::string_view b) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, b.size(), u8(b));
  std::string d(SHA256_DIGEST_SIZE, '\0');
  sha256_digest(&ctx, d.size(), reinterpret_cast<std::uint8_t*>(d.data()));
  return d;
}

// Verifies an RRSIG signature (r || s, 32 bytes each) over data.
bool verify_p256(const p256_point* key, std::string_view data, std::string_view rs) {
  if (rs.size() != 64) return false;
  dsa_signature sig;
  dsa_signature_init(&sig);
  nettle_mpz_set_str_256_u(sig.r, 32, u8(rs));
  nettle_mpz_set_str_256_u(sig.s, 32, u8(rs.substr(32)));
  const std::string digest = sha256(data);
  const bool ok = ecdsa_verify(&key->point, digest.size(), u8(digest), &sig) == 1;
  dsa_signature_clear(&sig);
  return ok;
}

// One record's data decoded for key x through the record decoder.
rm::b decode_rdata(const rm::k& x, std::int32_t ttl, const std::string& rdata) {
  std::string rr(6, '\0');
  auto u = static_cast<std::uint32_t>(ttl);
  for (int i = 0; i < 4; ++i) rr[static_cast<std::size_t>(i)] = static_cast<char>(u >> (24 - 8 * i));
  rr[4] = static_cast<char>(rdata.size() >> 8);
  rr[5] = static_cast<char>(rdata.size() & 0xff);
  rr += rdata;
  dns::name::offset_map m;
  auto d = rm::decode(m, rr, 0, x);
  if (!d) throw std::runtime_error("record decoder refused " + test_support::to_hex(rdata));
  return std::move(d->first);
}

struct signed_set {
  std::string owner;
  int type;
  dns::rrsig::t rrsig;
  rm::b set;
};

struct dump {
  std::vector<dns::dnskey::t> keys;
  std::vector<signed_set> sets;
  std::string ds_owner;
  dns::dnskey::t ds_key;
  int ds_key_tag = -1;
  std::string ds_digest;
};

dns::dnskey::t decode_key(const std::string& rdata) {
  auto b = decode_rdata(rm::Dnskey, 0, rdata);
  return std::get<rm::binding<rm::kind::Dnskey>>(b).value.rrs.begin()[0];
}

// Runs the signer and reads what it prints.
dump run_signer() {
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(KIVRANE_SIGN_ZONE " 2>&1", "r"), pclose);
  if (!p) throw std::runtime_error("cannot run " KIVRANE_SIGN_ZONE);
  std::string out;
  std::array<char, 4096> buf{};
  while (std::size_t n = fread(buf.data(), 1, buf.size(), p.get())) out.append(buf.data(), n);
  int status = pclose(p.release());
  if (status != 0) throw std::runtime_error(KIVRANE_SIGN_ZONE " failed: " + out);

  dump d;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    std::string tag;
    f >> tag;
    if (tag == "KEY") {
      std::string h;
      f >> h;
      d.keys.push_back(decode_key(test_support::hex(h)));
    } else if (tag == "SIG") {
      signed_set s;
      std::int32_t ttl;
      std::string sig_hex, rd;
      f >> s.owner >> s.type >> ttl >> sig_hex;
      auto sig = decode_rdata(rm::Rrsig, ttl, test_support::hex(sig_hex));
      s.rrsig = std::get<rm::binding<rm::kind::Rrsig>>(sig).value.rrs.begin()[0];
      auto key = rm::of_int(s.type).value();
      std::optional<rm::b> set;
      while (f >> rd) {
        auto one = decode_rdata(key, ttl, test_support::hex(rd));
        set = set ? rm::union_rr(std::move(*set), std::move(one)) : std::move(one);
      }
      if (!set) throw std::runtime_error("signed set without records: " + line);
      s.set = std::move(*set);
      d.sets.push_back(std::move(s));
    } else if (tag == "DS") {
      std::string key_hex, digest_hex;
      f >> d.ds_owner >> key_hex >> d.ds_key_tag >> digest_hex;
      d.ds_key = decode_key(test_support::hex(key_hex));
      d.ds_digest = test_support::hex(digest_hex);
    } else {
      throw std::runtime_error("unexpected line from the signer: " + line);
    }
  }
  return d;
}

const dump& signer() {
  static const dump d = run_signer();
  return d;
}

const dns::dnskey::t& key_for(const dns::rrsig::t& sig) {
  for (const auto& k : signer().keys)
    if (dns::dnskey::key_tag(k) == sig.key_tag) return k;
  throw std::runtime_error("no DNSKEY with tag " + std::to_string(sig.key_tag));
}

// A wildcard set is checked as a validator meets it: under a name it expanded to.
dn::t owner_as_met(const std::string& owner) {
  return owner.starts_with("*.") ? name("Foo.Bar." + owner.substr(2)) : name(owner);
}

TEST(DnssecPeer, EverySignatureOfTheSignedZoneVerifiesOverPrepForSig) {
  const auto& d = signer();
  ASSERT_FALSE(d.keys.empty());
  std::set<std::pair<std::string, int>> seen;
  for (const auto& s : d.sets) {
    SCOPED_TRACE(s.owner + " type " + std::to_string(s.type));
    seen.insert({dn::to_string(dn::canonical(name(s.owner))), s.type});
    auto key = p256_key(key_for(s.rrsig).key);
    ASSERT_TRUE(key);
    auto in = rm::prep_for_sig(owner_as_met(s.owner), s.rrsig, s.set);
    ASSERT_TRUE(in.has_value());
    EXPECT_EQ(dn::to_string(in->first), dn::to_string(dn::canonical(name(s.owner))));
    EXPECT_TRUE(verify_p256(key.get(), in->second, s.rrsig.signature));
  }
  // The sets the zone was written for: mixed-case MX names, a wildcard, an
  // HTTPS record with an upper-case target.
  for (auto want : {std::pair<std::string, int>{"host.zone.test", 15}, {"*.zone.test", 1}, {"*.zone.test", 15},
                    {"svc.zone.test", 65}, {"zone.test", 48}, {"zone.test", 6}})
    EXPECT_TRUE(seen.contains(want)) << want.first << " type " << want.second;
}

TEST(DnssecPeer, HttpsTargetCaseIsPartOfTheSignedData) {
  const auto& d = signer();
  const signed_set* https = nullptr;
  for (const auto& s : d.sets)
    if (s.type == 65) https = &s;
  ASSERT_NE(https, nullptr);
  const auto& rrs = std::get<rm::binding<rm::kind::Https>>(https->set).value.rrs;
  bool upper = false;
  for (const auto& r : rrs) upper |= dn::to_string(r.target_name) == "Pool.Svc.Zone.TEST";
  ASSERT_TRUE(upper) << "the signer's zone lost the target's letter case";

  // The same set with its target lower-cased no longer matches the signature:
  // the check above would catch a canonical form that lower-cases it.
  rm::Https_set lowered;
  for (auto r : rrs) {
    r.target_name = dn::canonical(r.target_name);
    lowered.insert(r);
  }
  auto key = p256_key(key_for(https->rrsig).key);
  ASSERT_TRUE(key);
  auto in = rm::prep_for_sig(name(https->owner), https->rrsig,
                             rm::make_b(rm::Https, {rm::ttl(https->set), std::move(lowered)}));
  ASSERT_TRUE(in.has_value());
  EXPECT_FALSE(verify_p256(key.get(), in->second, https->rrsig.signature));
}

TEST(DnssecPeer, DsOfAMixedCaseOwnerMatchesDigestPrep) {
  const auto& d = signer();
  ASSERT_EQ(d.ds_owner, "Child.Zone.TEST.");
  EXPECT_EQ(dns::dnskey::key_tag(d.ds_key), d.ds_key_tag);
  for (std::string owner : {"Child.Zone.TEST", "child.zone.test", "CHILD.ZONE.TEST"}) {
    SCOPED_TRACE(owner);
    EXPECT_EQ(test_support::to_hex(sha256(dns::dnskey::digest_prep(name(owner), d.ds_key))),
              test_support::to_hex(d.ds_digest));
  }
}

}  // namespace
