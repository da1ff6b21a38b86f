# Shared by the end-to-end tests: counting results, running kivrane and
# checking what it printed.  The caller sets kivrane (the program), tmp (a
# temporary folder) and secret (an associative array of every secret in use).
#
#   ok WHAT / bad WHAT        count and print one result
#   run ARGS...               runs kivrane; sets status, out and err
#   no_secret WHAT            no secret in either stream of the last run
#   expect WHAT STATUS PREFIX the last run's status, and its standard error
#                             empty (status 0) or beginning with PREFIX

passed=0
failed=0
ok() { passed=$((passed + 1)); echo "ok: $1"; }
bad() { failed=$((failed + 1)); echo "FAIL: $1"; }

# Runs kivrane with the arguments; keeps status, stdout and stderr.
run() {
  "$kivrane" "$@" >"$tmp/out" 2>"$tmp/err" </dev/null
  status=$?
  out=$(cat "$tmp/out")
  err=$(cat "$tmp/err")
}

# No secret in either stream.
no_secret() {
  local what=$1 s
  for s in "${secret[@]}"; do
    if grep -qF -- "$s" "$tmp/out" "$tmp/err"; then bad "$what: key material in the output"; return; fi
  done
  ok "$what: no key material in the output"
}

expect() {  # expect WHAT STATUS STDERR_PREFIX
  local what=$1 want=$2 prefix=$3
  if [[ $status -eq $want ]]; then ok "$what: status $want"; else bad "$what: status $status, expected $want (stderr: $err)"; fi
  if [[ $want -eq 0 ]]; then
    if [[ -z "$err" ]]; then ok "$what: empty stderr"; else bad "$what: stderr is '$err'"; fi
  elif [[ "$err" == "$prefix"* ]]; then
    ok "$what: stderr: ${err%%$'\n'*}"
  else
    bad "$what: stderr is '$err', expected it to begin '$prefix'"
  fi
}
