// quillon's profile: the tracker variants the shared layer is told to use.

#include <gtest/gtest.h>

#include "apps/lounge/vuProgramProfile.h"
#include "apps/quillon/app/vuQuillonProfile.h"

namespace {

TEST(QuillonProfile, TrackerDebugViewAndSubImageAreQuillons) {
  const vusProgramProfile& profile = QuillonProfile();
  // No match counts or landmark crosses; the object's own points in every
  // state; the selected keyframe's matches apart.
  EXPECT_FALSE(profile.debugView.matchCounts);
  EXPECT_FALSE(profile.debugView.faceLandmarks);
  EXPECT_TRUE(profile.debugView.ownPointsWhatever);
  EXPECT_TRUE(profile.debugView.selectedKeyframeMatches);
  // Half follow steps, the inversion of the context's own capture section,
  // scan lines on standard output.
  EXPECT_TRUE(profile.subImage.halfFollowStep);
  EXPECT_TRUE(profile.subImage.captureSectionInversion);
  EXPECT_TRUE(profile.subImage.consoleLines);
}

TEST(QuillonProfile, LogAndCrashReportsAreQuillons) {
  const vusProgramProfile& profile = QuillonProfile();
  // Every level, whole source paths, levels by number to the error watcher,
  // no library folder; the tracking crash report alone.
  EXPECT_EQ(profile.logLevels, "enable");
  EXPECT_TRUE(profile.logVariant.wholeSourcePath);
  EXPECT_TRUE(profile.logVariant.numberedLevels);
  EXPECT_FALSE(profile.logVariant.libraryFolder);
  EXPECT_FALSE(profile.coreCrashReport);
}

// quillon's windowed window is an ordinary one, not kept above the others.
TEST(QuillonProfile, WindowIsNotKeptAboveTheOthers) {
  EXPECT_FALSE(QuillonProfile().ownWindowTopmost);
  EXPECT_TRUE(vusProgramProfile().ownWindowTopmost);
}

}  // namespace
