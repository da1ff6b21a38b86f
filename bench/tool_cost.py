#!/usr/bin/python3
"""Whole-process cost of one signed update: kivrane beside knsupdate and nsupdate.

Starts a throwaway BIND named on a free loopback port (as tests/e2e/named_lib.sh
does) with one HMAC-SHA256 key allowed to change A records in bench.test, then
runs every client N times, interleaved, each sending the same kind of update
over TCP (delete the host's A records, add one with TTL 60).  Per client it
prints the medians of

  CPU   user + system time of the client process, read from wait4 on it;
  RSS   its peak resident set, read from /usr/bin/time -f %M in a second run
        (ru_maxrss of a child forked from Python would carry Python's peak).

    bench/tool_cost.py [-n 21] [--floor] KIVRANE [LABEL=KIVRANE ...]

Each KIVRANE is a kivrane binary, optionally labelled (before=/path after=/path).
--floor adds two reference programs built here with the system compilers: an
empty C program and a C++ program that prints one line with {fmt}.
"""

import argparse
import base64
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

ZONE = "bench.test"
KEY_NAME = "bench-key._update." + ZONE
HOST = "h." + ZONE


def free_port():
    for _ in range(100):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
        held = [s]
        ok = True
        for fam, typ, addr in ((socket.AF_INET, socket.SOCK_DGRAM, "127.0.0.1"),
                               (socket.AF_INET6, socket.SOCK_STREAM, "::1"),
                               (socket.AF_INET6, socket.SOCK_DGRAM, "::1")):
            try:
                x = socket.socket(fam, typ)
                x.bind((addr, port))
                held.append(x)
            except OSError:
                ok = False
                break
        for x in held:
            x.close()
        if ok:
            return port
    raise SystemExit("no free port")


def start_named(d, port, secret):
    with open(os.path.join(d, ZONE + ".db"), "w") as f:
        f.write(f"$TTL 300\n@ IN SOA ns.{ZONE}. admin.{ZONE}. 1 3600 600 86400 300\n"
                f"@ IN NS ns\nns IN A 127.0.0.1\nh IN A 192.0.2.1\n")
    with open(os.path.join(d, "named.conf"), "w") as f:
        f.write(f"""options {{
  directory "{d}";
  pid-file "{d}/named.pid";
  lock-file "{d}/named.lock";
  session-keyfile "{d}/session.key";
  managed-keys-directory "{d}";
  listen-on port {port} {{ 127.0.0.1; }};
  listen-on-v6 port {port} {{ ::1; }};
  recursion no;
  dnssec-validation no;
  notify no;
}};
controls {{ }};
key "{KEY_NAME}" {{ algorithm hmac-sha256; secret "{secret}"; }};
zone "{ZONE}" {{ type primary; file "{d}/{ZONE}.db"; update-policy {{ grant {KEY_NAME} zonesub A; }}; }};
""")
    log = open(os.path.join(d, "named.log"), "w")
    p = subprocess.Popen(["named", "-g", "-n", "1", "-c", os.path.join(d, "named.conf")],
                         stdout=log, stderr=subprocess.STDOUT)
    for _ in range(100):
        if p.poll() is not None:
            raise SystemExit("named exited early:\n" + open(os.path.join(d, "named.log")).read())
        if "running" in open(os.path.join(d, "named.log")).read():
            return p
        time.sleep(0.1)
    p.kill()
    raise SystemExit("named did not start within 10 s")


def build_floor(d):
    """The two reference programs by label; one that cannot be built is left out."""
    progs = {}
    c = os.path.join(d, "empty.c")
    with open(c, "w") as f:
        f.write("int main(void) { return 0; }\n")
    cxx = os.path.join(d, "fmt.cpp")
    with open(cxx, "w") as f:
        f.write('#include <fmt/format.h>\nint main(int argc, char**) { fmt::print("{} argument(s)\\n", argc); }\n')
    for label, src, exe, extra in (("floor: empty C", c, "empty", []),
                                   ("floor: C++ with {fmt}", cxx, "fmtprog", ["-lfmt"])):
        exe = os.path.join(d, exe)
        cmd = ["cc" if src.endswith(".c") else "c++", "-O2", src, "-o", exe] + extra
        if subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
            progs[label] = exe
    return progs


def run_once(argv, stdin_path):
    """(CPU seconds, exit status) of one run, from wait4 on the child itself.

    posix_spawn shares the driver's memory until exec, so no copy-on-write
    fault of the driver's pages is charged to the child.
    """
    actions = [(os.POSIX_SPAWN_OPEN, 0, stdin_path or os.devnull, os.O_RDONLY, 0),
               (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
               (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)]
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions)
    _, status, ru = os.wait4(pid, 0)
    return ru.ru_utime + ru.ru_stime, os.waitstatus_to_exitcode(status)


def peak_rss_kib(argv, stdin_path):
    """Peak resident set in KiB by /usr/bin/time -f %M, and the exit status."""
    stdin = open(stdin_path) if stdin_path else subprocess.DEVNULL
    # /usr/bin/time writes its figure to a file; the client's own output is dropped.
    with tempfile.NamedTemporaryFile("r", suffix=".rss") as out:
        r = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", out.name] + argv, stdin=stdin,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        text = open(out.name).read().split()
    if stdin_path:
        stdin.close()
    rss = int(text[-1]) if text and text[-1].isdigit() else -1
    return rss, r.returncode


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("-n", type=int, default=21, help="runs per client (default 21)")
    ap.add_argument("--floor", action="store_true", help="also measure the reference programs")
    ap.add_argument("kivrane", nargs="+", help="kivrane binaries, as PATH or LABEL=PATH")
    a = ap.parse_args()

    for tool in ("named", "knsupdate", "nsupdate"):
        if shutil.which(tool) is None:
            raise SystemExit(f"{tool} not found")
    if not os.access("/usr/bin/time", os.X_OK):
        raise SystemExit("/usr/bin/time not found (Debian package time)")

    d = tempfile.mkdtemp(prefix="tool_cost.")
    named = None
    try:
        secret = base64.b64encode(os.urandom(32)).decode()
        port = free_port()
        named = start_named(d, port, secret)

        clients = {}  # label -> (argv maker, stdin file maker)
        for i, k in enumerate(a.kivrane):
            label, _, path = k.rpartition("=")
            label = label or ("kivrane" if len(a.kivrane) == 1 else f"kivrane-{i + 1}")
            path = os.path.abspath(path)
            clients[label] = (lambda ip, path=path: [path, "--port", str(port), "127.0.0.1",
                                                      f"{KEY_NAME}:SHA256:{secret}", HOST, ip], None)

        def script(ip, keyline):
            p = os.path.join(d, f"cmds-{keyline[0]}-{ip}")
            with open(p, "w") as f:
                f.write(f"server 127.0.0.1 {port}\nzone {ZONE}\n{keyline[1]}"
                        f"update delete {HOST} A\nupdate add {HOST} 60 A {ip}\nsend\n")
            return p

        knsupdate = shutil.which("knsupdate")
        nsupdate = shutil.which("nsupdate")
        clients["knsupdate"] = (lambda ip: [knsupdate, "-v"],
                                lambda ip: script(ip, ("k", f"key hmac-sha256:{KEY_NAME} {secret}\n")))
        clients["nsupdate"] = (lambda ip: [nsupdate, "-v", "-y", f"hmac-sha256:{KEY_NAME}:{secret}"],
                               lambda ip: script(ip, ("n", "")))
        if a.floor:
            for label, path in build_floor(d).items():
                clients[label] = (lambda ip, path=path: [path], None)

        cpu = {c: [] for c in clients}
        rss = {c: [] for c in clients}
        failures = {c: 0 for c in clients}
        names = list(clients)
        for i in range(a.n):
            # Interleaved, the order turned by one each round.
            order = names[i % len(names):] + names[:i % len(names)]
            for c in order:
                make_argv, make_stdin = clients[c]
                ip = f"192.0.2.{10 + i % 200}"
                argv = make_argv(ip)
                stdin = make_stdin(ip) if make_stdin else None
                t, st = run_once(argv, stdin)
                m, st2 = peak_rss_kib(argv, stdin)
                if st != 0 or st2 != 0:
                    failures[c] += 1
                cpu[c].append(t)
                rss[c].append(m)

        print(f"{a.n} interleaved runs per client against named on 127.0.0.1:{port} (TCP, HMAC-SHA256)")
        print(f"{'client':<24} {'CPU ms':>8} {'peak RSS MB':>12} {'(KiB)':>8} {'failed':>7}")
        for c in names:
            med_cpu = statistics.median(cpu[c]) * 1000
            med_rss = statistics.median(rss[c])
            print(f"{c:<24} {med_cpu:8.2f} {med_rss / 1024:12.2f} {med_rss:8.0f} {failures[c]:7d}")
        if "knsupdate" in cpu:
            kn = statistics.median(cpu["knsupdate"])
            for c in names:
                if c not in ("knsupdate", "nsupdate") and not c.startswith("floor"):
                    print(f"{c}: CPU {statistics.median(cpu[c]) / kn:.2f}x knsupdate's")
        return 1 if any(failures[c] for c in names) else 0
    finally:
        if named is not None:
            named.terminate()
            try:
                named.wait(10)
            except subprocess.TimeoutExpired:
                named.kill()
        shutil.rmtree(d, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
