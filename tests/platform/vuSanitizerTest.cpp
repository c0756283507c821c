// The tests' deadlines (tests/support/vuSanitizer.h): a wait however long on a
// busy machine ends while its CTest entry still has time to report the
// failure.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "vuSanitizer.h"

namespace {

/// VU_TEST_TIMEOUT as CTest sets it for the test's length.
class EntryTimeout {
 public:
  EntryTimeout() {
    if (const char* value = std::getenv("VU_TEST_TIMEOUT")) m_saved = value;
  }
  ~EntryTimeout() {
    if (m_saved.empty())
      unsetenv("VU_TEST_TIMEOUT");
    else
      setenv("VU_TEST_TIMEOUT", m_saved.c_str(), 1);
  }
  /// An entry that ends `seconds` from now.
  void EndsIn(double seconds) {
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - vuTest::kProgramStart).count();
    setenv("VU_TEST_TIMEOUT", std::to_string(elapsed + seconds).c_str(), 1);
  }

 private:
  std::string m_saved;
};

double Seconds(std::chrono::milliseconds wait) { return wait.count() / 1000.0; }

TEST(TestDeadlines, AWaitEndsBeforeItsEntryWhateverItsScale) {
  EntryTimeout entry;
  unsetenv("VU_TEST_TIMEOUT");
  EXPECT_GE(Seconds(vuTest::ScaledWait(600)), 600 * vuTest::kSanitizerWaitFactor)
      << "run by hand: as scaled";

  entry.EndsIn(40);
  const double cut = Seconds(vuTest::ScaledWait(600));
  EXPECT_LE(cut, 30.0) << "three quarters of what is left at most";
  EXPECT_GE(cut, 25.0);
  EXPECT_GE(Seconds(vuTest::ScaledWait(0.01)), 0.01 * vuTest::kSanitizerWaitFactor)
      << "a wait well within the entry is as scaled";

  setenv("VU_TEST_TIMEOUT", "0.001", 1);
  EXPECT_EQ(vuTest::ScaledWait(5).count(), 0) << "the entry's time is up";
}

}  // namespace
