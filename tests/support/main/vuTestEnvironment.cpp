// Linked into every test program (not into the support library, whose unused
// objects the linker would drop).
#include <cstdlib>

namespace {
// No test may wait on a message box nobody can answer; set before main.
const int s_headless = setenv("VU_HEADLESS", "1", 0);
}  // namespace

// Coin keeps global fields and nodes for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libCoin.so\n"; }
