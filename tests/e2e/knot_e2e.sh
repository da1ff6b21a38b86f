#!/usr/bin/env bash
# kivrane end to end against Knot DNS: a knotd started here in a temporary
# folder on a free loopback port, one TSIG key per HMAC algorithm allowed to
# change A records in the zone e2e.test, and one key that its ACL allows to
# change the name h-allowed.e2e.test only.  Every algorithm over IPv4 and IPv6;
# a wrong secret, a key knotd does not know, a name outside the zone and an
# update the ACL refuses, each with its status and error text; the zone is
# read back with kdig after each step.
#
#   tests/e2e/knot_e2e.sh PATH/TO/kivrane
#
# knotd and kdig missing is a failure, not a skip.
set -uo pipefail

kivrane=${1:?usage: knot_e2e.sh PATH/TO/kivrane}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=named_lib.sh
source "$here/named_lib.sh"  # for named_free_port
# shellcheck source=e2e_lib.sh
source "$here/e2e_lib.sh"

for tool in knotd kdig; do
  if ! command -v "$tool" >/dev/null; then
    echo "FAIL: $tool not found (install knot and knot-dnsutils: scripts/install-deps)"
    echo "0 passed, 1 failed"
    exit 1
  fi
done
[[ -x "$kivrane" ]] || { echo "FAIL: $kivrane is not an executable"; echo "0 passed, 1 failed"; exit 1; }

tmp=$(mktemp -d)
knot_pid=
cleanup() {
  if [[ -n "$knot_pid" ]]; then
    kill "$knot_pid" 2>/dev/null
    wait "$knot_pid" 2>/dev/null
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT

zone=e2e.test
algs=(sha1 sha224 sha256 sha384 sha512)
declare -A secret
for a in "${algs[@]}" policy; do secret[$a]=$(head -c 32 /dev/urandom | base64); done
keyname() { echo "key-$1._update.$zone"; }
keyarg() { echo "$(keyname "$1"):${2:-${1^^}}:${secret[$1]}"; }

port=$(named_free_port)
{
  echo "server:"
  echo "  rundir: \"$tmp\""
  echo "  listen: [ 127.0.0.1@$port, ::1@$port ]"
  echo "log:"
  echo "  - target: stderr"
  echo "    any: info"
  echo "database:"
  echo "  storage: \"$tmp/db\""
  echo "key:"
  for a in "${algs[@]}"; do
    echo "  - id: $(keyname "$a")"
    echo "    algorithm: hmac-$a"
    echo "    secret: ${secret[$a]}"
  done
  echo "  - id: $(keyname policy)"
  echo "    algorithm: hmac-sha256"
  echo "    secret: ${secret[policy]}"
  echo "acl:"
  echo "  - id: a-records"
  echo "    key: [ $(for a in "${algs[@]}"; do printf '%s, ' "$(keyname "$a")"; done | sed 's/, $//') ]"
  echo "    action: update"
  echo "    update-type: [ A ]"
  echo "  - id: one-name"
  echo "    key: $(keyname policy)"
  echo "    action: update"
  echo "    update-owner: name"
  echo "    update-owner-match: equal"
  echo "    update-owner-name: [ h-allowed ]"
  echo "template:"
  echo "  - id: default"
  echo "    storage: \"$tmp\""
  echo "    zonefile-sync: -1"
  echo "    journal-content: none"
  echo "zone:"
  echo "  - domain: $zone"
  echo "    file: \"$zone.zone\""
  echo "    acl: [ a-records, one-name ]"
} >"$tmp/knot.conf"

{
  echo "\$TTL 300"
  echo "@ IN SOA ns.$zone. admin.$zone. 1 3600 600 86400 300"
  echo "@ IN NS ns"
  echo "ns IN A 127.0.0.1"
  for h in "${algs[@]}" allowed; do
    echo "h-$h IN A 192.0.2.1"
    echo "h-$h IN A 192.0.2.2"
    echo "h-$h IN AAAA 2001:db8::1"
  done
} >"$tmp/$zone.zone"

# The answer records of NAME TYPE as "TTL DATA" lines, sorted.
lookup() {
  kdig @127.0.0.1 -p "$port" +norecurse +noall +answer "$1" "$2" 2>&1 | grep -v '^;' | awk 'NF { print $2, $5 }' | sort
}
serial() { kdig @127.0.0.1 -p "$port" +time=1 +retry=0 +short "$zone" SOA 2>/dev/null | awk '{ print $3 }'; }

knotd -c "$tmp/knot.conf" >"$tmp/knot.log" 2>&1 &
knot_pid=$!
for ((i = 0; i < 100; i++)); do
  kill -0 "$knot_pid" 2>/dev/null || break
  [[ -n "$(serial)" ]] && break
  sleep 0.1
done
if [[ -z "$(serial)" ]]; then
  echo "FAIL: knotd did not start serving $zone; its log:"
  cat "$tmp/knot.log"
  echo "0 passed, 1 failed"
  exit 1
fi
echo "knotd $(knotd --version | awk '{ print $NF }') serves $zone on port $port"

# ---- every algorithm replaces the A set over IPv4, then over IPv6; the AAAA stays
for i in "${!algs[@]}"; do
  a=${algs[$i]}
  host=h-$a.$zone
  for server in 127.0.0.1 ::1; do
    if [[ $server == ::1 ]]; then addr=198.51.100.$((i + 60)); else addr=198.51.100.$((i + 10)); fi
    run "$server" "$(keyarg "$a")" "$host" "$addr" --port "$port" -v -v
    expect "$a over $server" 0 ""
    [[ "$out" == *"successful and signed update!"* ]] && ok "$a over $server: success line" \
      || bad "$a over $server: no success line in: $out"
    no_secret "$a over $server at debug level"
    got=$(lookup "$host" A)
    [[ "$got" == "60 $addr" ]] && ok "$a over $server: A set is exactly $addr with TTL 60" \
      || bad "$a over $server: A set is '$got'"
  done
  got=$(lookup "$host" AAAA)
  [[ "$got" == "300 2001:db8::1" ]] && ok "$a: AAAA kept" || bad "$a: AAAA is '$got'"
done

# ---- the key the ACL allows one name only: that name changes
run 127.0.0.1 "$(keyarg policy SHA256)" "h-allowed.$zone" 198.51.100.50 --port "$port"
expect "allowed name" 0 ""
got=$(lookup "h-allowed.$zone" A)
[[ "$got" == "60 198.51.100.50" ]] && ok "allowed name: A set replaced" || bad "allowed name: A set is '$got'"

# ---- refusals: knotd answers each one, and the zone stays as it was
before=$(serial)
[[ "$before" == $((1 + 2 * ${#algs[@]} + 1)) ]] && ok "one serial per update: $before" \
  || bad "serial $before after $((2 * ${#algs[@]} + 1)) updates of serial 1"

# A wrong secret: BADSIG, with an empty MAC.
wrong="$(keyname sha256):SHA256:$(head -c 32 /dev/urandom | base64)"
secret[wrong]=${wrong##*:}
run 127.0.0.1 "$wrong" "h-sha256.$zone" 198.51.100.99 --port "$port"
expect "wrong secret" 124 "kivrane: nsupdate error crypto bad truncation $(keyname sha256) TSIG hmac-sha256 "
[[ "$err" == *" err bad version or signature "* ]] && ok "wrong secret: BADSIG" || bad "wrong secret: stderr '$err'"
no_secret "wrong secret"

# A key knotd does not know: BADKEY, with an empty MAC.
unknown="key-unknown._update.$zone:SHA256:${secret[sha256]}"
run 127.0.0.1 "$unknown" "h-sha256.$zone" 198.51.100.98 --port "$port"
expect "unknown key" 124 "kivrane: nsupdate error crypto bad truncation key-unknown._update.$zone TSIG hmac-sha256 "
[[ "$err" == *" err bad TSIG key "* ]] && ok "unknown key: BADKEY" || bad "unknown key: stderr '$err'"
no_secret "unknown key"

# A name outside the zone: NOTZONE, signed.
run 127.0.0.1 "$(keyarg sha256)" host.elsewhere.test 198.51.100.97 --port "$port"
expect "name outside the zone" 124 \
  "kivrane: nsupdate expected update ack, received rcode name not contained in zone op Update"

# A name the ACL does not give the key: knotd refuses it as BADKEY.
run 127.0.0.1 "$(keyarg policy SHA256)" "h-sha256.$zone" 198.51.100.96 --port "$port"
expect "refused by the ACL" 124 "kivrane: nsupdate error crypto bad truncation $(keyname policy) TSIG hmac-sha256 "
[[ "$err" == *" err bad TSIG key "* ]] && ok "refused by the ACL: BADKEY" || bad "refused by the ACL: stderr '$err'"
no_secret "refused by the ACL"

got=$(lookup "h-sha256.$zone" A)
[[ "$got" == "60 198.51.100.62" ]] && ok "after the refusals: A set unchanged" || bad "after the refusals: A set is '$got'"
after=$(serial)
[[ "$after" == "$before" ]] && ok "after the refusals: serial still $after" || bad "serial $before became $after"
grep -q "failed to apply (name does not belong to the zone)" "$tmp/knot.log" \
  && ok "knotd logged the name outside the zone" || bad "knotd's log lacks the name outside the zone"

echo "$passed passed, $failed failed"
((failed == 0))
