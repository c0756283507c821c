// Undefined behaviour ends a test program with UBSan's report, as the other
// sanitizers' reports do, rather than being reported while the test goes on
// and passes.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <climits>
#include <cstdlib>

#include "vuSanitizerChildren.h"

namespace {

class UndefinedSanitizer : public vuTest::SanitizerChildren {};

TEST_F(UndefinedSanitizer, UndefinedBehaviourEndsTheProgram) {
#ifndef VU_UNDEFINED_SANITIZER
  GTEST_SKIP() << "undefined behaviour is checked only under UBSan";
#endif
  volatile int largest = INT_MAX;
  EXPECT_EXIT(
      {
        volatile int sum = largest + 1;
        (void)sum;
        std::_Exit(0);
      },
      [](int status) { return !WIFEXITED(status) || WEXITSTATUS(status) != 0; },
      "runtime error: signed integer overflow");
}

}  // namespace
