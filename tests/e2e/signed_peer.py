"""A one-shot TCP peer for the end-to-end test, built on dnspython: it reads
one framed update signed with KEYNAME/hmac-sha256/SECRET, verifies it, and
answers with a correctly signed reply (chained to the request's MAC) whose
question names another zone, so that only the request/reply match fails.

    signed_peer.py PORT KEYNAME SECRET
Prints "ready" once listening."""
import socket
import struct
import sys

import dns.message
import dns.name
import dns.rrset
import dns.rdataclass
import dns.rdatatype
import dns.tsig
import dns.tsigkeyring


def read_exact(c, n):
    b = b""
    while len(b) < n:
        x = c.recv(n - len(b))
        if not x:
            raise SystemExit("peer closed")
        b += x
    return b


port, keyname, secret = int(sys.argv[1]), sys.argv[2], sys.argv[3]
keyring = {dns.name.from_text(keyname): dns.tsig.Key(keyname, secret, dns.tsig.HMAC_SHA256)}
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", port))
s.listen(1)
print("ready", flush=True)
c, _ = s.accept()
(n,) = struct.unpack("!H", read_exact(c, 2))
q = dns.message.from_wire(read_exact(c, n), keyring=keyring)
r = dns.message.make_response(q)
r.question = [dns.rrset.RRset(dns.name.from_text("other.test"), dns.rdataclass.IN, dns.rdatatype.SOA)]
w = r.to_wire()
c.sendall(struct.pack("!H", len(w)) + w)
c.close()
