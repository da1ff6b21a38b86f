#!/usr/bin/env bash
# kivrane given KEY arguments a user may get wrong: the secret where the
# algorithm or the name belongs (whole or slightly damaged), BIND's
# ALG:NAME:SECRET order, too few or too many fields, no algorithm, a secret
# that is not base64.  Each run is at debug level (-v -v) and must end with
# status 124 before anything is logged (standard output empty), with no
# 8-character piece of the secret on either stream.  No server is needed:
# every case ends before the tool connects.
#
#   tests/app/key_shapes.sh PATH/TO/kivrane
set -uo pipefail

kivrane=${1:?usage: key_shapes.sh PATH/TO/kivrane}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../e2e/e2e_lib.sh
source "$here/../e2e/e2e_lib.sh"
[[ -x "$kivrane" ]] || { echo "FAIL: $kivrane is not an executable"; echo "0 passed, 1 failed"; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

s=BwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyAhIiMkJSY=   # 32 bytes, as tsig-keygen writes them
declare -A secret=([s]=$s)
n=host1._update.example.com
fields="kivrane: invalid key: expected 3 fields NAME:ALG:SECRET separated by ':', found"
hidden="kivrane: DNSKEY algorithm not implemented (hidden) (accepted: SHA1, SHA224, SHA256, SHA384, SHA512)"
b64="kivrane: invalid key: the secret (SECRET in NAME:ALG:SECRET) is not valid base64"

# WHAT|STDERR PREFIX|KEY
cases=(
  "secret as algorithm|$hidden|$n:$s:SHA256"
  "secret as algorithm, padding dropped|$hidden|$n:${s%=}:SHA256"
  "secret as algorithm, a character missing|$hidden|$n:${s:1}:SHA256"
  "secret as algorithm, a character added|$hidden|$n:${s}x:SHA256"
  "secret as algorithm, leading space|$hidden|$n: $s:SHA256"
  "secret as algorithm, trailing space|$hidden|$n:$s :SHA256"
  "secret as algorithm, newline|$hidden|$n:$s"$'\n'":SHA256"
  "secret as name|$b64|${s%=}:SHA256:$n"
  "secret as name, BIND's key name|$b64|${s:0:40}:SHA256:host1.example.com"
  "BIND's order ALG:NAME:SECRET|$hidden|hmac-sha256:$n:$s"
  "empty algorithm|$hidden|$n::$s"
  "algorithm in another spelling|kivrane: DNSKEY algorithm not implemented hmac-sha256 (write SHA256; accepted: |$n:hmac-sha256:$s"
  "no algorithm|$fields 2|$n:$s"
  "secret alone|$fields 1|$s"
  "extra field|$fields 4|$n:SHA256:$s:$s"
  "secret not base64: padding dropped|$b64|$n:SHA256:${s%=}"
  "secret not base64: trailing newline|$b64|$n:SHA256:$s"$'\n'
  "secret not base64: a character added|$b64|$n:SHA256:${s}!"
  "zone not a host name|kivrane: invalid host name|k._update.my_zone.test:SHA256:$s"
  "bad key name|kivrane: invalid domain name|a..b:SHA256:$s"
  "non-HMAC algorithm|kivrane: tsig sign error algorithm DNSKEY flags  algo RSASHA256 key_tag|$n:RSASHA256:$s"
)

# No 8-character piece of the secret in either stream of the last run.
no_piece() {
  local what=$1 i
  for ((i = 0; i + 8 <= ${#s}; i++)); do
    if grep -qF -- "${s:i:8}" "$tmp/out" "$tmp/err"; then bad "$what: '${s:i:8}' of the secret in the output"; return; fi
  done
  ok "$what: no piece of the secret in the output"
}

for c in "${cases[@]}"; do
  IFS='|' read -r -d '' what prefix key <<<"$c"
  key=${key%$'\n'}   # the here-string's own newline
  run 127.0.0.1 "$key" www.example.com 192.0.2.1 -v -v --port 9
  expect "$what" 124 "$prefix"
  no_piece "$what"
  # Nothing is logged before a command-line error; the sign error comes
  # after the first line, which shows only the zone and the host.
  if [[ "$what" == non-HMAC* ]]; then
    [[ "$out" == *"zone example.com A 60 www.example.com 192.0.2.1"* ]] && ok "$what: first line logged" \
      || bad "$what: standard output is '$out'"
  else
    [[ -z "$out" ]] && ok "$what: nothing logged" || bad "$what: logged '$out'"
  fi
done

echo "$passed passed, $failed failed"
((failed == 0))
