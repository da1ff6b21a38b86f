#!/usr/bin/env bash
# Runs the commands of README.md's "Using the library" as a user pastes them,
# taken from the README itself, with a folder in place of P: the install
# line's `cmake --install` step, the pkg-config lines, and the CMake lines in
# a project of their own, both building the README's example program as
# app.cpp; then each program must print a known message and refuse bytes
# that are not one.
#
#   readme_commands.sh README BUILD WORKDIR CXX [CXXFLAGS]
#
# The install line's configure and build steps are not run: the build
# directory it names (build/release) is BUILD, already built, linked into
# WORKDIR.  CXXFLAGS: flags the installed libraries need at link time (the
# sanitizers of an instrumented build), added by a `c++` on PATH that runs
# CXX.
set -uo pipefail
readme=$1 build=$(cd "$2" && pwd) work=$3 cxx=$4 flags=${5:-}

passed=0
failed=0
ok() { passed=$((passed + 1)); echo "ok: $1"; }
bad() { failed=$((failed + 1)); echo "FAIL: $1"; }
finish() {
  echo "$passed passed, $failed failed"
  ((failed == 0))
  exit
}

rm -rf "$work"
mkdir -p "$work/bin" "$work/build"
ln -s "$build" "$work/build/release"
prefix=$work/prefix
unset PKG_CONFIG_PATH

# The section "Using the library", up to the next heading.
section=$(awk '/^## / { on = ($0 == "## Using the library") } on' "$readme")
# The indented block after the paragraph line that holds $1, P replaced.
block_after() {
  awk -v lead="$1" '!found && !/^    / && index($0, lead) { found = 1; next }
    found && /^    / { in_block = 1; print substr($0, 5); next }
    found && in_block { exit }' <<<"$section" | sed "s#\bP\b#$prefix#g"
}
install_line=$(grep -m1 '^    .*cmake --install' <<<"$section" | sed "s#\bP\b#$prefix#g")
pkg_config_lines=$(block_after "With pkg-config")
cmake_lines=$(block_after "With CMake")
cmake_flag=$(grep -o '`-DCMAKE_PREFIX_PATH=P`' <<<"$section" | tr -d '`' | sed "s#\bP\b#$prefix#g")
awk '/^```cpp$/ { on = 1; next } /^```$/ { on = 0 } on' <<<"$section" >"$work/app.cpp"
for part in install_line pkg_config_lines cmake_lines cmake_flag; do
  [[ -n "${!part}" ]] || bad "README: no $part found in \"Using the library\""
done
[[ -s "$work/app.cpp" ]] || bad "README: no example program (\`\`\`cpp) in \"Using the library\""
((failed == 0)) || finish

# The install line's `cmake --install` steps, as written.
install_steps=$(sed 's/ && /\n/g' <<<"${install_line#    }" | grep '^cmake --install ')
if (cd "$work" && bash -euo pipefail -c "$install_steps") >"$work/install.log" 2>&1; then
  ok "installed: $install_steps"
else
  bad "install failed: $install_steps"
  cat "$work/install.log"
  finish
fi

printf '#!/bin/sh\nexec "%s" "$@" %s\n' "$cxx" "$flags" >"$work/bin/c++"
chmod +x "$work/bin/c++"

# A program's output for a known answer and for bytes that are not a message.
# An answer to "Example.ORG. MX" with two exchanges, as dnspython writes it.
printf '%b' "$(sed 's/../\\x&/g' <<<'123485000001000200000000074578616d706c65034f524700000f0001c00c000f000100000e100009000a044d61696cc00cc00c000f000100000e1000160014066261636b7570076578616d706c65036e657400')" \
  >"$work/answer.bin"
run_example() {
  local exe=$1 how=$2 out st
  out=$("$exe" <"$work/answer.bin" 2>&1)
  st=$?
  if ((st == 0)) && grep -qF 'question Example.ORG MX?' <<<"$out" && grep -qF $'MX\t10\tMail.Example.ORG.' <<<"$out" \
    && grep -qF $'MX\t20\tbackup.example.net.' <<<"$out"; then
    ok "$how: the example prints the answer"
  else
    bad "$how: the example on a known answer (status $st): $out"
  fi
  out=$(printf 'not a DNS message' | "$exe" 2>&1)
  st=$?
  [[ $st -eq 1 && "$out" == "refused: "* ]] && ok "$how: the example refuses garbage: $out" \
    || bad "$how: the example on garbage (status $st): $out"
}

# The pkg-config lines, as written, in the folder of app.cpp.
if (cd "$work" && PATH=$work/bin:$PATH bash -euo pipefail -c "$pkg_config_lines") >"$work/pkg-config.log" 2>&1 \
  && [[ -x "$work/a.out" ]]; then
  ok "built with pkg-config: $(tr '\n' ';' <<<"$pkg_config_lines")"
  run_example "$work/a.out" pkg-config
else
  bad "the pkg-config lines failed: $pkg_config_lines"
  cat "$work/pkg-config.log"
fi

# The CMake lines in a project of their own, configured as the README says.
mkdir -p "$work/cmake"
cp "$work/app.cpp" "$work/cmake/app.cpp"
printf 'cmake_minimum_required(VERSION 3.25)\nproject(app LANGUAGES CXX)\nadd_executable(app app.cpp)\n%s\n' \
  "$cmake_lines" >"$work/cmake/CMakeLists.txt"
if cmake -S "$work/cmake" -B "$work/cmake/build" "$cmake_flag" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$flags" \
  >"$work/cmake.log" 2>&1 && cmake --build "$work/cmake/build" >>"$work/cmake.log" 2>&1; then
  ok "built with CMake ($cmake_flag): $(tr '\n' ';' <<<"$cmake_lines")"
  run_example "$work/cmake/build/app" CMake
else
  bad "the CMake lines failed: $cmake_lines"
  cat "$work/cmake.log"
fi
finish
