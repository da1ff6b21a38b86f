"""Prints a signed zone's signatures and a DS, in hex, one item a line.

  KEY <DNSKEY rdata>                                   each DNSKEY of the zone
  SIG <owner> <type> <ttl> <RRSIG rdata> <rdata>...    each signed record set
  DS <owner> <DNSKEY rdata> <key tag> <digest>         the DS of the child key

Record data is written as read: names keep their letter case.
"""
import sys

import dns.rdata
import dns.rdataclass
import dns.rdatatype
import dns.zone


def rdata_hex(rd):
    return rd.to_wire().hex()


def main(signed, origin, child_key, child_ds):
    z = dns.zone.from_file(signed, origin=origin, relativize=False)
    for owner, node in z.nodes.items():
        for rds in node.rdatasets:
            if rds.rdtype == dns.rdatatype.DNSKEY:
                for rd in rds:
                    print("KEY", rdata_hex(rd))
        for rds in node.rdatasets:
            if rds.rdtype != dns.rdatatype.RRSIG:
                continue
            for sig in rds:
                covered = node.get_rdataset(dns.rdataclass.IN, sig.type_covered)
                print("SIG", owner.to_text(), int(sig.type_covered), covered.ttl, rdata_hex(sig),
                      " ".join(rdata_hex(rd) for rd in covered))

    def record(path, rdtype):
        for line in open(path):
            if line.startswith(";") or not line.strip():
                continue
            f = line.split()
            i = f.index(rdtype)
            return f[0], dns.rdata.from_text(dns.rdataclass.IN, dns.rdatatype.from_text(rdtype), " ".join(f[i + 1:]))
        raise SystemExit(f"no {rdtype} record in {path}")

    key_owner, key = record(child_key, "DNSKEY")
    _, ds = record(child_ds, "DS")
    print("DS", key_owner, rdata_hex(key), ds.key_tag, ds.digest.hex())


if __name__ == "__main__":
    main(*sys.argv[1:])
