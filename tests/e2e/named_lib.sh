# Shared by the end-to-end test and scripts/demo: a throwaway BIND named on a
# free loopback port, everything it writes kept in one temporary folder.
#
#   named_free_port                 prints a port free for TCP and UDP on 127.0.0.1 and ::1
#   named_start DIR PORT CONF_BODY  writes DIR/named.conf (options pointing into DIR, then
#                                   CONF_BODY), starts named, waits until it answers;
#                                   sets NAMED_PID
#   named_stop                      stops the server started by named_start, by its PID

named_free_port() {
  /usr/bin/python3 - <<'PY'
import socket
for _ in range(100):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    ok = True
    held = [s]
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
        print(port)
        break
else:
    raise SystemExit("no free port")
PY
}

named_start() {
  local dir=$1 port=$2 body=$3
  cat >"$dir/named.conf" <<CONF
options {
  directory "$dir";
  pid-file "$dir/named.pid";
  lock-file "$dir/named.lock";
  session-keyfile "$dir/session.key";
  managed-keys-directory "$dir";
  listen-on port $port { 127.0.0.1; };
  listen-on-v6 port $port { ::1; };
  recursion no;
  dnssec-validation no;
  notify no;
};
controls { };
$body
CONF
  named -g -n 1 -c "$dir/named.conf" >"$dir/named.log" 2>&1 &
  NAMED_PID=$!
  local i
  for ((i = 0; i < 100; i++)); do
    if ! kill -0 "$NAMED_PID" 2>/dev/null; then
      echo "named exited early; its log:" >&2
      cat "$dir/named.log" >&2
      NAMED_PID=
      return 1
    fi
    if grep -q "running" "$dir/named.log"; then return 0; fi
    sleep 0.1
  done
  echo "named did not start within 10 s; its log:" >&2
  cat "$dir/named.log" >&2
  return 1
}

named_stop() {
  if [[ -n "${NAMED_PID:-}" ]]; then
    kill "$NAMED_PID" 2>/dev/null || true
    wait "$NAMED_PID" 2>/dev/null || true
    NAMED_PID=
  fi
}
