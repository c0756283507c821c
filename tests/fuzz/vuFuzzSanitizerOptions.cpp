// Linked into every fuzz target: UBSan ends the run at its first report, as
// it ends the test programs, so that libFuzzer keeps the input that reached
// it. The checks sit in the engine libraries, compiled once for the whole
// build: a run-time default reaches them where a compile flag of the target
// would not. UBSAN_OPTIONS still overrides it for a run that should go on.

#include "tests/support/vuSanitizerSuppressions.h"

extern "C" const char* __ubsan_default_options() { return VU_UBSAN_OPTIONS; }
