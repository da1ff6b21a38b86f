#!/usr/bin/env bash
# kivrane end to end against a real BIND named started here on a free
# loopback port: one TSIG key per HMAC algorithm, each allowed to change A
# records in the zone e2e.test, and the failures a user meets; plus a
# dnspython peer that verifies the signed request and answers it correctly
# signed but for another question.
#
#   tests/e2e/kivrane_e2e.sh PATH/TO/kivrane
#
# named and dig missing is a failure, not a skip.
set -uo pipefail

kivrane=${1:?usage: kivrane_e2e.sh PATH/TO/kivrane}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=named_lib.sh
source "$here/named_lib.sh"
# shellcheck source=e2e_lib.sh
source "$here/e2e_lib.sh"

for tool in named dig; do
  if ! command -v "$tool" >/dev/null; then
    echo "FAIL: $tool not found (install bind9 and bind9-dnsutils: scripts/install-deps)"
    echo "0 passed, 1 failed"
    exit 1
  fi
done
[[ -x "$kivrane" ]] || { echo "FAIL: $kivrane is not an executable"; echo "0 passed, 1 failed"; exit 1; }

tmp=$(mktemp -d)
cleanup() { named_stop; [[ -n "${closer_pid:-}" ]] && kill "$closer_pid" 2>/dev/null; rm -rf "$tmp"; }
trap cleanup EXIT

zone=e2e.test
algs=(sha1 sha224 sha256 sha384 sha512)
declare -A secret
for a in "${algs[@]}"; do secret[$a]=$(head -c 32 /dev/urandom | base64); done
keyname() { echo "key-$1._update.$zone"; }
# The key argument of kivrane: NAME:ALG:SECRET.
keyarg() { echo "$(keyname "$1"):${1^^}:${secret[$1]}"; }

conf=""
policy=""
for a in "${algs[@]}"; do
  conf+="key \"$(keyname "$a")\" { algorithm hmac-$a; secret \"${secret[$a]}\"; };"$'\n'
  policy+="grant $(keyname "$a") zonesub A; "
done
conf+="zone \"$zone\" { type primary; file \"$tmp/$zone.db\"; update-policy { $policy}; };"

{
  echo "\$TTL 300"
  echo "@ IN SOA ns.$zone. admin.$zone. 1 3600 600 86400 300"
  echo "@ IN NS ns"
  echo "ns IN A 127.0.0.1"
  for h in "${algs[@]}" v6 quiet; do
    echo "h-$h IN A 192.0.2.1"
    echo "h-$h IN A 192.0.2.2"
    echo "h-$h IN AAAA 2001:db8::1"
  done
} >"$tmp/$zone.db"

port=$(named_free_port)
if ! named_start "$tmp" "$port" "$conf"; then
  echo "FAIL: named did not start"
  echo "0 passed, 1 failed"
  exit 1
fi

# The answer records of NAME TYPE as "TTL DATA" lines, sorted; dig's own
# comment and error lines are dropped (dig prints them on standard output).
lookup() {
  dig @127.0.0.1 -p "$port" +norecurse +noall +answer "$1" "$2" 2>&1 | grep -v '^;' | awk 'NF { print $2, $5 }' | sort
}

# ---- every algorithm replaces the A set; the AAAA stays
for i in "${!algs[@]}"; do
  a=${algs[$i]}
  host=h-$a.$zone
  addr=198.51.100.$((i + 10))
  run 127.0.0.1 "$(keyarg "$a")" "$host" "$addr" --port "$port" -v -v
  expect "$a update" 0 ""
  [[ "$out" == *"successful and signed update!"* ]] && ok "$a: success line" || bad "$a: no success line in: $out"
  no_secret "$a update at debug level"
  got=$(lookup "$host" A)
  [[ "$got" == "60 $addr" ]] && ok "$a: A set is exactly $addr with TTL 60" || bad "$a: A set is '$got'"
  got=$(lookup "$host" AAAA)
  [[ "$got" == "300 2001:db8::1" ]] && ok "$a: AAAA kept" || bad "$a: AAAA is '$got'"
done

# ---- the log lines of one run at debug level (the last run above), in
# order and nothing else: the first line states the TTL the update carries
ts='[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(Z|[+-][0-9]{2}:[0-9]{2})'
want_lines=(
  "^$ts:  \[application\] updating to 127\.0\.0\.1:$port zone $zone A 60 h-sha512\.$zone 198\.51\.100\.14$"
  "^$ts: \[DEBUG\] \[application\] using key key-sha512\._update\.$zone: DNSKEY flags  algo SHA512 key_tag [0-9]+$"
  "^$ts: \[DEBUG\] \[application\] built data [0-9]+$"
  "^$ts:  \[application\] successful and signed update!$"
)
mapfile -t got_lines <"$tmp/out"
if ((${#got_lines[@]} == ${#want_lines[@]})); then ok "debug run: ${#want_lines[@]} log lines"; else bad "debug run: ${#got_lines[@]} log lines: $out"; fi
for i in "${!want_lines[@]}"; do
  if [[ "${got_lines[$i]:-}" =~ ${want_lines[$i]} ]]; then ok "log line $((i + 1))"; else bad "log line $((i + 1)) is '${got_lines[$i]:-}'"; fi
done
if grep -q $'\e' "$tmp/out" "$tmp/err"; then bad "ANSI escapes in redirected output"; else ok "no ANSI escapes"; fi

# ---- over IPv6 to ::1
run ::1 "$(keyarg sha256)" "h-v6.$zone" 198.51.100.60 --port "$port"
expect "IPv6 server" 0 ""
got=$(lookup "h-v6.$zone" A)
[[ "$got" == "60 198.51.100.60" ]] && ok "IPv6 server: A set replaced" || bad "IPv6 server: A set is '$got'"

# ---- -q: nothing on standard output, the update still done
run 127.0.0.1 "$(keyarg sha256)" "h-quiet.$zone" 198.51.100.61 --port "$port" -q
expect "quiet" 0 ""
[[ -z "$out" ]] && ok "quiet: empty standard output" || bad "quiet: standard output is '$out'"
got=$(lookup "h-quiet.$zone" A)
[[ "$got" == "60 198.51.100.61" ]] && ok "quiet: A set replaced" || bad "quiet: A set is '$got'"

# ---- a wrong secret: BIND answers BADSIG with an empty MAC, unsigned
wrong="$(keyname sha256):SHA256:$(head -c 32 /dev/urandom | base64)"
secret[wrong]=${wrong##*:}
run 127.0.0.1 "$wrong" "h-sha256.$zone" 198.51.100.99 --port "$port"
expect "wrong secret" 124 "kivrane: nsupdate error crypto bad truncation"
no_secret "wrong secret"
got=$(lookup "h-sha256.$zone" A)
[[ "$got" == "60 198.51.100.12" ]] && ok "wrong secret: A set unchanged" || bad "wrong secret: A set is '$got'"

# ---- a name outside the zone: NOTZONE, signed
run 127.0.0.1 "$(keyarg sha256)" host.elsewhere.test 198.51.100.98 --port "$port"
expect "name outside the zone" 124 "kivrane: nsupdate expected update ack, received "

# ---- nothing listening
free=$(named_free_port)
run 127.0.0.1 "$(keyarg sha256)" "h-sha256.$zone" 198.51.100.97 --port "$free"
expect "nothing listening" 125 "kivrane: internal error, uncaught exception: connect: Connection refused"
no_secret "nothing listening"

# ---- a peer that accepts and closes without answering
closer_port=$(named_free_port)
/usr/bin/python3 -c '
import socket, sys
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1]))); s.listen(1); print("ready", flush=True)
c, _ = s.accept(); c.recv(65535); c.close()
' "$closer_port" >"$tmp/closer" &
closer_pid=$!
for ((i = 0; i < 50; i++)); do grep -q ready "$tmp/closer" && break; sleep 0.1; done
run 127.0.0.1 "$(keyarg sha256)" "h-sha256.$zone" 198.51.100.96 --port "$closer_port"
expect "peer closes without answering" 125 "kivrane: internal error, uncaught exception: "
wait "$closer_pid" 2>/dev/null
closer_pid=

# ---- a correctly signed answer (dnspython) to another question: no match
peer_port=$(named_free_port)
/usr/bin/python3 "$here/signed_peer.py" "$peer_port" "$(keyname sha256)" "${secret[sha256]}" >"$tmp/peer" 2>&1 &
closer_pid=$!
for ((i = 0; i < 50; i++)); do grep -q ready "$tmp/peer" && break; sleep 0.1; done
run 127.0.0.1 "$(keyarg sha256)" "h-sha256.$zone" 198.51.100.95 --port "$peer_port"
expect "answer to another question" 124 "kivrane: nsupdate error question mismatch, expected $zone SOA? got other.test SOA? (reply "
[[ "$err" == *" does not match request "* ]] && ok "answer to another question: both messages printed" \
  || bad "answer to another question: stderr is '$err'"
wait "$closer_pid" 2>/dev/null || bad "signed peer failed: $(cat "$tmp/peer")"
closer_pid=

# ---- command-line errors: status 124, "kivrane: " first, never the key
# (KEY arguments themselves: tests/app/key_shapes.sh)
k=$(keyarg sha256)
cases=(
  "IPv6 text as IP|kivrane: failed to parse IP address: |127.0.0.1|$k|h.$zone|::1|--port|$port"
  "port above 65535|kivrane: |127.0.0.1|$k|h.$zone|198.51.100.1|--port|65536"
  "negative port|kivrane: |127.0.0.1|$k|h.$zone|198.51.100.1|--port=-1"
  "missing argument|kivrane: |127.0.0.1|$k|h.$zone"
  "surplus argument holding the key|kivrane: |127.0.0.1|$k|h.$zone|198.51.100.1|$k"
  "unknown option holding the key|kivrane: unknown option or surplus argument|--key=$k|127.0.0.1|$k|h.$zone|198.51.100.1"
  "option value holding the key|kivrane: --color: invalid value|--color=$k|127.0.0.1|$k|h.$zone|198.51.100.1"
  "key in the place of the IP|kivrane: failed to parse IP address: |127.0.0.1|$k|h.$zone|$k"
  "bad server address|kivrane: |not-an-address|$k|h.$zone|198.51.100.1"
)
for c in "${cases[@]}"; do
  IFS='|' read -r -a f <<<"$c"
  run "${f[@]:2}"
  expect "${f[0]}" 124 "${f[1]}"
  no_secret "${f[0]}"
done

# ---- help and version
run --help
[[ $status -eq 0 && "$out" == *"EXIT STATUS"* && "$out" == *"on command line parsing errors."* ]] \
  && ok "--help prints the manual" || bad "--help: status $status, output: $out"
[[ "$out" != *$'\e'* ]] && ok "--help not on a terminal: plain text" || bad "--help: escapes in plain output"
run --color=bad "$k" --help
[[ $status -eq 0 && "$out" == *"EXIT STATUS"* && -z "$err" ]] && ok "--help wins over bad arguments" \
  || bad "--help with bad arguments: status $status, stderr: $err"
run --version
[[ $status -eq 0 && -n "$out" ]] && ok "--version" || bad "--version: status $status, output: $out"

echo "$passed passed, $failed failed"
((failed == 0))
