// The library's start-up.
//
// Almost everything the library shares is a compile-time constant: the
// largest record-data length, the time constants, the name-compression
// marker, the SOA defaults, the flag lists and orders, the record-set types,
// the record-type table, the question type numbers, the header length and
// the message size limits.  Two things are built at run time, in this order:
//   1. the log source "dns" ("DNS core"), so that it exists before the
//      library's first log line;
//   2. the table of the five TSIG algorithm names (host names parsed once).
// Both are also built on first use (function-local statics, and the log
// registry takes a lock, so first uses from several threads at once are
// safe), so calling start() is not required for correctness; it fixes the
// order and does the work before the program reads its command line.  Run it
// first thing, once per process; later calls do nothing.  Everything it
// builds is read-only afterwards and may be read from any thread.
#pragma once

namespace dns {

void start();

}  // namespace dns
