#!/usr/bin/env bash
# Signs a small zone with BIND's dnssec-signzone (one ECDSAP256SHA256 key)
# and makes a DS with dnssec-dsfromkey for a key whose owner is in mixed
# case, in a temporary folder, then prints what the test needs through
# dump_signed.py.  A missing tool fails the run.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
for tool in dnssec-keygen dnssec-signzone dnssec-dsfromkey /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "sign_zone.sh: $tool not found (install bind9-utils, python3-dnspython)" >&2; exit 2; }
done

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

cat >"$dir/zone.db" <<'ZONE'
$ORIGIN zone.test.
$TTL 3600
@       IN SOA ns1.zone.test. hostmaster.zone.test. 1 7200 3600 1209600 300
@       IN NS  ns1
ns1     IN A   192.0.2.1
Host    IN MX  10 MAIL.Zone.TEST.
Host    IN MX  5 b.zone.test.
Host    IN MX  20 Relay.Example.NET.
*       IN A   192.0.2.7
*       IN MX  1 Wild.Zone.TEST.
Svc     IN HTTPS 1 Pool.Svc.Zone.TEST. alpn=h2 port=8443
Svc     IN HTTPS 2 . alpn=h3
ZONE

dnssec-keygen -q -K "$dir" -a ECDSAP256SHA256 -n ZONE -f KSK zone.test >/dev/null
dnssec-signzone -q -z -S -K "$dir" -d "$dir" -o zone.test -f "$dir/zone.signed" "$dir/zone.db" >/dev/null

child=$(dnssec-keygen -q -K "$dir" -a ECDSAP256SHA256 -n ZONE -f KSK Child.Zone.TEST)
dnssec-dsfromkey -2 "$dir/$child.key" >"$dir/child.ds"

/usr/bin/python3 "$here/dump_signed.py" "$dir/zone.signed" zone.test "$dir/$child.key" "$dir/child.ds"
