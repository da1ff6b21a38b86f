// The signature module's start-up: the DNS library's start-up first
// (dns::start), then the module's log source "dns_tsig" ("DNS tsig"), so that
// the source exists before anything of the module runs, not from the first
// line it logs.  Run it first thing, once per process, in place of
// dns::start(); later calls do nothing.
#pragma once

namespace dns_tsig {

void start();

}  // namespace dns_tsig
