#!/usr/bin/env bash
# Builds the consumer outside the tree against an installed kivrane, as a
# user would: with find_package(kivrane) (tests/consumer/CMakeLists.txt) or
# with the compiler and `pkg-config --static kivrane`; then runs it.  Prints
# the program's output alone (CTest compares it), or the build's log when the
# build fails.
#
#   build_installed.sh cmake|pkg-config PREFIX LIBDIR WORKDIR CXX [CXXFLAGS]
#
# CXXFLAGS: flags the installed libraries need at link time (the sanitizers
# of an instrumented build).
set -uo pipefail
mode=$1 prefix=$2 libdir=$3 work=$4 cxx=$5 flags=${6:-}
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"
mkdir -p "$work"
log=$work/build.log
fail() { echo "consumer ($mode): $1; the build's log:"; cat "$log"; exit 1; }

case $mode in
  cmake)
    cmake -S "$here" -B "$work/build" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$cxx" \
      -DCMAKE_CXX_FLAGS="$flags" >"$log" 2>&1 || fail "configure failed"
    cmake --build "$work/build" >>"$log" 2>&1 || fail "build failed"
    exe=$work/build/consumer
    ;;
  pkg-config)
    export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
    pc=$(pkg-config --cflags --libs --static kivrane 2>>"$log") || fail "pkg-config failed"
    echo "$cxx -std=c++23 $flags $here/consumer.cpp $pc" >>"$log"
    # shellcheck disable=SC2086  # the flags are words
    "$cxx" -std=c++23 $flags "$here/consumer.cpp" -o "$work/consumer" $pc >>"$log" 2>&1 || fail "build failed"
    exe=$work/consumer
    ;;
  *)
    echo "usage: build_installed.sh cmake|pkg-config PREFIX LIBDIR WORKDIR CXX [CXXFLAGS]"
    exit 2
    ;;
esac
"$exe"
