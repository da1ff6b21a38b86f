#!/usr/bin/env bash
# Checks an installed kivrane: exactly the tool, its manual page, the three
# libraries, the CMake package, kivrane.pc, and as headers exactly those that
# dns/dns.hpp and tsig/dns_tsig.hpp reach when compiled against the installed
# include folder alone (so nothing of tests or benchmarks, nothing missing);
# the tool stripped and the libraries without debug sections; the one version
# number in --version, the package version file and kivrane.pc.
#
#   install_tree.sh PREFIX LIBDIR CXX VERSION
set -uo pipefail
prefix=$1 libdir=$2 cxx=$3 version=$4

passed=0
failed=0
ok() { passed=$((passed + 1)); echo "ok: $1"; }
bad() { failed=$((failed + 1)); echo "FAIL: $1"; }

[[ -d "$prefix" ]] || { echo "FAIL: $prefix does not exist"; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The headers the two public headers reach, as paths below the prefix.
printf '#include "dns/dns.hpp"\n#include "tsig/dns_tsig.hpp"\n' >"$tmp/public.cpp"
if "$cxx" -std=c++23 -I"$prefix/include" -MM -MF "$tmp/deps" "$tmp/public.cpp" 2>"$tmp/err"; then
  ok "the public headers compile against the installed include folder alone"
else
  bad "the public headers do not compile against $prefix/include: $(head -5 "$tmp/err")"
fi
tr ' \\' '\n\n' <"$tmp/deps" | grep "^$prefix/include/" | sed "s|^$prefix/||" | sort -u >"$tmp/headers"

{
  echo bin/kivrane
  echo share/man/man1/kivrane.1
  for l in base dns tsig; do echo "$libdir/libkivrane_$l.a"; done
  for f in kivraneConfig.cmake kivraneConfigVersion.cmake kivraneTargets.cmake; do echo "$libdir/cmake/kivrane/$f"; done
  echo "$libdir/pkgconfig/kivrane.pc"
  cat "$tmp/headers"
} | sort >"$tmp/expected"
# The targets file for the build type has the type in its name.
(cd "$prefix" && find . -type f | sed 's|^\./||' | grep -v "^$libdir/cmake/kivrane/kivraneTargets-[a-z]*\.cmake$" | sort) \
  >"$tmp/found"
if diff "$tmp/expected" "$tmp/found" >"$tmp/diff"; then
  ok "installed files: exactly the expected $(wc -l <"$tmp/found") ($(wc -l <"$tmp/headers") headers)"
else
  bad "installed files differ from the expected (< missing, > not expected):"
  grep '^[<>]' "$tmp/diff"
fi
if compgen -G "$prefix/$libdir/cmake/kivrane/kivraneTargets-*.cmake" >/dev/null; then
  ok "targets file of the build type"
else
  bad "no kivraneTargets-<type>.cmake"
fi
[[ -x "$prefix/bin/kivrane" ]] && ok "bin/kivrane is executable" || bad "bin/kivrane is not executable"
# What only a debugger reads stays in the build: the installed tool has no
# symbol table and no debug sections, the archives no debug sections.
got=$(readelf -S -W "$prefix/bin/kivrane" 2>&1 | grep -oE '\.(symtab|debug_[a-z_]+)' | sort -u | paste -sd ' ')
[[ -z "$got" ]] && ok "bin/kivrane is stripped" || bad "bin/kivrane keeps $got"
for l in base dns tsig; do
  got=$(readelf -S -W "$prefix/$libdir/libkivrane_$l.a" 2>&1 | grep -oE '\.debug_[a-z_]+' | sort -u | paste -sd ' ')
  [[ -z "$got" ]] && ok "libkivrane_$l.a has no debug sections" || bad "libkivrane_$l.a keeps $got"
done

got=$("$prefix/bin/kivrane" --version 2>&1)
[[ "$got" == "$version" ]] && ok "kivrane --version: $got" || bad "kivrane --version: '$got', expected '$version'"
got=$(PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig pkg-config --modversion kivrane 2>&1)
[[ "$got" == "$version" ]] && ok "kivrane.pc version: $got" || bad "kivrane.pc version: '$got', expected '$version'"
got=$(grep -o '^set(PACKAGE_VERSION "[^"]*")' "$prefix/$libdir/cmake/kivrane/kivraneConfigVersion.cmake")
[[ "$got" == "set(PACKAGE_VERSION \"$version\")" ]] && ok "package version file: $got" || bad "package version file: '$got'"

echo "$passed passed, $failed failed"
((failed == 0))
