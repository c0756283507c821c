#include "apps/marbrel/vuMiradorLite.h"

#include <OgreException.h>
#include <gtest/gtest.h>

#include <string>

#include "core/Base/vuException.h"

namespace {

std::string StepFailure(const std::function<void()>& step) {
  try {
    MiradorLite::RunStep("Loading media", "initializing lighting", step);
  } catch (const vucException& e) {
    return e.what();
  }
  return "";
}

TEST(MiradorLite, GuardedStepsNameTheirGroupAndStep) {
  const std::string head = "Error when 'Loading media' on 'initializing lighting' :\n";
  EXPECT_EQ(StepFailure([] { throw std::string("Allocation error."); }), head + "Allocation error.");
  EXPECT_EQ(StepFailure([] { throw vucException("bad light"); }), head + "bad light");
  EXPECT_EQ(StepFailure([] { throw 3; }), head + "-- unhandled exception --");
  const std::string ogre = StepFailure([] {
    OGRE_EXCEPT(Ogre::Exception::ERR_RENDERINGAPI_ERROR, "no context", "test");
  });
  EXPECT_EQ(ogre.rfind(head, 0), 0u);
  EXPECT_NE(ogre.find("OGRE EXCEPTION"), std::string::npos) << "the full description";
  EXPECT_EQ(StepFailure([] {}), "");
  EXPECT_THROW(MiradorLite::RunStep("g", "s", [] { throw vucException_PlanifiedExit(); }),
               vucException_PlanifiedExit);
}

TEST(MiradorLite, TrackingLoadIsTriedSixTimes) {
  struct Case {
    int failures;
    bool loads;
  } cases[] = {{0, true}, {5, true}, {6, false}, {100, false}};
  for (const Case& c : cases) {
    int tries = 0;
    auto load = [&](const std::string& file) {
      EXPECT_EQ(file, "tracker.xml");
      if (tries++ < c.failures) {
        if (tries % 2) throw vucException("cannot read");
        return false;
      }
      return true;
    };
    try {
      MiradorLite::LoadWithRetries("Tracking contexts initialize", load, "tracker.xml");
      EXPECT_TRUE(c.loads) << c.failures;
      EXPECT_EQ(tries, c.failures + 1);
    } catch (const vucException& e) {
      EXPECT_FALSE(c.loads) << c.failures;
      EXPECT_EQ(tries, 6);
      EXPECT_STREQ(e.what(),
                   "Exception in Tracking contexts initialize on tracking configuration load. "
                   "Num of tries: 6");
    }
  }
}

}  // namespace
