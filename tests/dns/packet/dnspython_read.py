"""Reads DNS messages with dnspython, as a peer receiving them would, and
prints one line per message:

    rcode R tc T edns E payload P answers N

R is the whole response code (header and OPT record), T 1 when TC is set,
E the EDNS version (-1 without an OPT record), P the advertised payload
size (0 without an OPT record) and N the number of answer records.

    dnspython_read.py HEX...
A message dnspython refuses prints "refused" and the reason."""
import sys

import dns.flags
import dns.message

for arg in sys.argv[1:]:
    try:
        m = dns.message.from_wire(bytes.fromhex(arg))
    except Exception as e:  # dnspython's refusals have no common base
        print(f"refused {type(e).__name__}: {e}")
        continue
    tc = 1 if m.flags & dns.flags.TC else 0
    payload = m.payload if m.edns >= 0 else 0
    answers = sum(len(rrset) for rrset in m.answer)
    print(f"rcode {int(m.rcode())} tc {tc} edns {m.edns} payload {payload} answers {answers}")
