#!/usr/bin/env bash
# The manual page as man(1) shows it: man -l renders kivrane.1 without a
# warning, lexgrog reads its NAME line, its sections come in order, and its
# words are those of `kivrane --help`, in the same order (the page's heading
# and footing lines and the sections only the page has aside).
#
#   manpage.sh PATH/TO/kivrane PATH/TO/kivrane.1
set -uo pipefail
kivrane=$1 page=$2

passed=0
failed=0
ok() { passed=$((passed + 1)); echo "ok: $1"; }
bad() { failed=$((failed + 1)); echo "FAIL: $1"; }

for tool in man lexgrog; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool not found (install man-db: scripts/install-deps)"; exit 1; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

export LC_ALL=C.UTF-8 MANWIDTH=80 MANPAGER=cat PAGER=cat
if man --warnings -l "$page" >"$tmp/man" 2>"$tmp/warn" && [[ -s "$tmp/man" ]]; then
  ok "man -l renders the page"
else
  bad "man -l failed: $(cat "$tmp/warn")"
fi
[[ ! -s "$tmp/warn" ]] && ok "no warnings" || bad "warnings: $(cat "$tmp/warn")"

name=$(lexgrog "$page" 2>&1)
[[ "$name" == *'"kivrane - replace the A records of a host with a TSIG-signed DNS update"' ]] \
  && ok "lexgrog: $name" || bad "lexgrog: $name"

sections=$(grep -E '^[A-Z][A-Z ]+$' "$tmp/man" | paste -sd '|')
want='NAME|SYNOPSIS|DESCRIPTION|ARGUMENTS|OPTIONS|EXIT STATUS|EXAMPLES|SECURITY'
[[ "$sections" == "$want" ]] && ok "sections: $sections" || bad "sections: '$sections', expected '$want'"

first=$(head -1 "$tmp/man")
[[ "$first" == "KIVRANE(1)"*"User Commands"*"KIVRANE(1)" ]] && ok "heading: $first" || bad "heading: $first"

"$kivrane" --help >"$tmp/help" 2>&1 || bad "kivrane --help failed"
words() { tr -s ' \n' '\n\n' | grep -v '^$'; }
# The rendered page without its first and last lines (heading and footing)
# and without the sections that only the page has.
sed '1d;$d' "$tmp/man" | awk '/^[A-Z][A-Z ]+$/ { skip = ($0 == "DESCRIPTION" || $0 == "EXAMPLES" || $0 == "SECURITY") } !skip' \
  | words >"$tmp/man.words"
words <"$tmp/help" >"$tmp/help.words"
help_sections=$(grep -E '^[A-Z][A-Z ]+$' "$tmp/help" | paste -sd '|')
[[ "$help_sections" == 'NAME|SYNOPSIS|ARGUMENTS|OPTIONS|EXIT STATUS' ]] && ok "--help sections: $help_sections" \
  || bad "--help sections: '$help_sections'"
if diff "$tmp/help.words" "$tmp/man.words" >"$tmp/diff"; then
  ok "the page holds the words of --help, $(wc -l <"$tmp/help.words") of them"
else
  bad "the page and --help differ (< --help, > man):"
  head -20 "$tmp/diff"
fi
for w in "update-policy" "tsig-keygen -a hmac-sha256 host1._update.example.com" \
  "host1._update.example.com:SHA256:SECRET \\" "--port=INT (absent=53)" "/proc/PID/cmdline"; do
  grep -qF -- "$w" "$tmp/man" && ok "page shows: $w" || bad "page lacks: $w"
done

echo "$passed passed, $failed failed"
((failed == 0))
