#!/usr/bin/python3
"""Writes app/kivrane.order: the functions of kivrane that one update executes.

The tool is linked with lld's --symbol-ordering-file pointing at this list
(app/CMakeLists.txt), which lays those functions out together, so that a run
faults in a few pages of code instead of pages all over the binary.  Run it
again when the run's code path changes much; names that no longer exist are
ignored by the linker, new ones are simply placed elsewhere.

    bench/kivrane_order.py PATH/TO/kivrane [OUT]   (OUT: app/kivrane.order)

Starts a throwaway named as bench/tool_cost.py does and runs one update under
valgrind's callgrind (package valgrind), with mangled names.
"""

import base64
import os
import re
import shutil
import subprocess
import sys
import tempfile

from tool_cost import HOST, KEY_NAME, free_port, start_named


def executed_functions(callgrind_out, binary):
    """Mangled names of the functions of binary that callgrind saw run, in the
    order they first appear in its output."""
    objects, functions = {}, {}
    current = None
    seen, order = set(), []
    for line in open(callgrind_out):
        m = re.match(r"^(c?ob)=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
        if m:
            if m.group(3):
                objects[m.group(2)] = m.group(3)
            if m.group(1) == "ob":
                current = objects[m.group(2)]
            continue
        m = re.match(r"^(c?fn)=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
        if m:
            if m.group(3):
                functions[m.group(2)] = m.group(3)
            if m.group(1) == "fn" and current == binary:
                # callgrind marks a function's further contexts with a quote.
                name = functions[m.group(2)].split("'")[0]
                if name not in seen:
                    seen.add(name)
                    order.append(name)
    return order


def main():
    if len(sys.argv) not in (2, 3):
        raise SystemExit(__doc__)
    binary = os.path.realpath(sys.argv[1])
    out = sys.argv[2] if len(sys.argv) == 3 else os.path.join(os.path.dirname(__file__), "..", "app", "kivrane.order")
    for tool in ("named", "valgrind"):
        if shutil.which(tool) is None:
            raise SystemExit(f"{tool} not found")
    d = tempfile.mkdtemp(prefix="kivrane_order.")
    named = None
    try:
        secret = base64.b64encode(os.urandom(32)).decode()
        port = free_port()
        named = start_named(d, port, secret)
        cg = os.path.join(d, "callgrind.out")
        r = subprocess.run(["valgrind", "--tool=callgrind", "--demangle=no", f"--callgrind-out-file={cg}", binary,
                            "--port", str(port), "127.0.0.1", f"{KEY_NAME}:SHA256:{secret}", HOST, "192.0.2.9"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if r.returncode != 0:
            raise SystemExit("the update under callgrind failed:\n" + r.stderr)
        names = executed_functions(cg, binary)
        with open(out, "w") as f:
            f.write("\n".join(names) + "\n")
        print(f"{len(names)} functions written to {os.path.normpath(out)}")
    finally:
        if named is not None:
            named.terminate()
            named.wait(10)
        shutil.rmtree(d, ignore_errors=True)


if __name__ == "__main__":
    main()
