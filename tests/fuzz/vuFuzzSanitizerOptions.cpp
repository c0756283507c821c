// Linked into every fuzz target: UBSan ends the run at its first report, as
// it ends the test programs, so that libFuzzer keeps the input that reached
// it. The checks sit in the engine libraries, compiled once for the whole
// build: a run-time default reaches them where a compile flag of the target
// would not. UBSAN_OPTIONS still overrides it for a run that should go on.

#include <cstdlib>

#include "tests/support/vuSanitizerSuppressions.h"

extern "C" const char* __ubsan_default_options() { return VU_UBSAN_OPTIONS; }

namespace {
// A target that reaches SDL's video start-up (the application configuration's)
// is given no D-Bus session bus, as the test programs are
// (tests/support/main/vuTestEnvironment.cpp): under xvfb-run libdbus would
// otherwise try to start one and lose its read buffer (FuzzSeeds.vu_lite_config_fuzz):
//   Direct leak of 1032 byte(s) in 1 object(s): #0 realloc
//     #1 (libdbus-1.so.3+0x34b24)
// A bus given by the desktop is kept.
const int s_noSessionBus = [] {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return bus && *bus ? 0 : setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}();
}  // namespace
