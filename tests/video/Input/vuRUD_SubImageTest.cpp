#include "video/Input/vuRUD_SubImage.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/Base/vuException.h"
#include "core/Config/vuVideoCaptureConfig.h"
#include "tests/video/Input/vuRUD_InputTestSupport.h"
#include "vuConsoleCapture.h"
#include "vuLogCapture.h"

namespace {

using Corner = std::pair<int, int>;

/// A 640 x 480 frame, 320 x 240 window, scanning mode, no ranges; channel 63
/// is never opened, so no axis is inverted.
vucRUD_SubImage MakeSubImage(bool scanCenter, bool subCellScan, int mode = VU_SUBIMAGE_FULL_SCAN,
                             int cornerU = 0, int cornerV = 0,
                             const vusRUD_SubImageVariant& variant = {}) {
  vusRUD_InputContext context;
  context.subImage.upperLeftCornerU = cornerU;
  context.subImage.upperLeftCornerV = cornerV;
  context.captureChannel = 63;
  context.subImage.useSubImageMode = true;
  context.subImage.scanningMode = mode;
  context.subImage.scanCenter = scanCenter;
  context.subImage.subCellScanAvailable = subCellScan;
  vucRUD_SubImage s(variant);
  s.Update(context);
  s.SetImageSize(640, 480);
  return s;
}

vusRUD_SubImageVariant HalfFollowStep() {
  vusRUD_SubImageVariant v;
  v.halfFollowStep = true;
  return v;
}
vusRUD_SubImageVariant CaptureSectionInversion() {
  vusRUD_SubImageVariant v;
  v.captureSectionInversion = true;
  return v;
}
vusRUD_SubImageVariant ConsoleLines() {
  vusRUD_SubImageVariant v;
  v.consoleLines = true;
  return v;
}

std::vector<Corner> ScanSteps(vucRUD_SubImage& s, int steps) {
  std::vector<Corner> corners;
  for (int i = 0; i < steps; ++i) {
    s.Scan(true, false, 0, 0, 0, 0, 0, 0);
    corners.emplace_back(s.m_iAbsoluteMinU, s.m_iAbsoluteMinV);
    EXPECT_EQ(s.m_iAbsoluteMaxU, s.m_iAbsoluteMinU + 320);
    EXPECT_EQ(s.m_iAbsoluteMaxV, s.m_iAbsoluteMinV + 240);
  }
  return corners;
}

TEST(RUD_SubImage, ScanSequences) {
  struct Case {
    const char* name;
    bool scanCenter, subCellScan;
    std::vector<Corner> expected;
  };
  const Case cases[] = {
      // Each step advances before it places: a pass begins one cell after the first.
      {"cells", false, false, {{320, 0}, {0, 240}, {320, 240}, {0, 0}, {320, 0}, {0, 240}}},
      {"centre every two cells",
       true,
       false,
       {{320, 0}, {0, 240}, {160, 120}, {320, 240}, {0, 0}, {160, 120}, {320, 0}}},
      // The only half-cell position of this size, then the whole-cell pass again.
      {"half cells", false, true, {{320, 0}, {0, 240}, {320, 240}, {160, 120}, {0, 0}, {320, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vucRUD_SubImage s = MakeSubImage(c.scanCenter, c.subCellScan);
    EXPECT_EQ(ScanSteps(s, static_cast<int>(c.expected.size())), c.expected);
  }
}

TEST(RUD_SubImage, ScanRangesLimitTheCells) {
  vusRUD_InputContext context;
  context.captureChannel = 63;
  context.preProcessing.processingWidth = 100;
  context.preProcessing.processingHeight = 100;
  context.subImage.scanCenter = false;
  context.subImage.subCellScanAvailable = false;
  context.subImage.scanColumnRange[0] = 1.9f;  // truncated to 1
  context.subImage.scanColumnRange[1] = 2.0f;
  context.subImage.scanLineRange[0] = 3.0f;
  context.subImage.scanLineRange[1] = 3.0f;
  vucRUD_SubImage s;
  s.Update(context);
  s.SetImageSize(640, 480);
  std::vector<Corner> corners;
  for (int i = 0; i < 4; ++i) {
    s.Scan(true, false, 0, 0, 0, 0, 0, 0);
    corners.emplace_back(s.m_iAbsoluteMinU, s.m_iAbsoluteMinV);
  }
  EXPECT_EQ(corners, (std::vector<Corner>{{200, 300}, {100, 300}, {200, 300}, {100, 300}}));
}

// The first Scan sets the scan's limits; a later Update (a smaller window)
// keeps them and the scan goes on from its cell.
TEST(RUD_SubImage, TheScanIsPreparedByTheFirstScanOnly) {
  vusRUD_InputContext context;
  context.captureChannel = 63;
  context.preProcessing.processingWidth = 320;
  context.preProcessing.processingHeight = 240;
  context.subImage.scanningMode = VU_SUBIMAGE_FULL_SCAN;
  context.subImage.scanCenter = false;
  context.subImage.subCellScanAvailable = false;
  vucRUD_SubImage s;
  s.Update(context);
  s.SetImageSize(640, 480);
  s.Scan(true, false, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(Corner(s.m_iAbsoluteMinU, s.m_iAbsoluteMinV), Corner(320, 0));
  context.preProcessing.processingWidth = 160;
  context.preProcessing.processingHeight = 120;
  s.Update(context);
  s.Scan(true, false, 0, 0, 0, 0, 0, 0);  // two columns still: the next line
  EXPECT_EQ(Corner(s.m_iAbsoluteMinU, s.m_iAbsoluteMinV), Corner(0, 120));
}

TEST(RUD_SubImage, ConvergenceStepsUseThePendingCorrection) {
  vucRUD_SubImage s = MakeSubImage(false, false);
  s.Scan(true, false, 0, 0, 0, 0, 0, 0);  // (320, 0)
  s.SetCorrectionU(-10.0);
  s.SetCorrectionV(-4.0);
  for (int i = 1; i <= 4; ++i) {  // MaxConvergenceIter 3: steps while the count is <= 3
    s.Scan(true, false, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(s.m_iAbsoluteMinV, 4 * i) << i;
  }
  EXPECT_EQ(s.m_iAbsoluteMinU, 319);      // kept inside the frame from 330 on
  s.Scan(true, false, 0, 0, 0, 0, 0, 0);  // spent: the scan moves on and forgets it
  EXPECT_EQ(s.m_iAbsoluteMinU, 0);
  EXPECT_EQ(s.m_iAbsoluteMinV, 240);
  EXPECT_EQ(s.GetCorrectionU(), 0.0);
}

TEST(RUD_SubImage, ModesAndSwitches) {
  // FULL_FIXED: at the corner, even outside the frame.
  vucRUD_SubImage fixed = MakeSubImage(true, true, VU_SUBIMAGE_FULL_FIXED);
  fixed.SetStaticPosition(500, 7);
  fixed.Scan(true, false, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(fixed.m_iAbsoluteMinU, 500);
  EXPECT_EQ(fixed.m_iAbsoluteMaxU, 820);

  // Not active: the corner, clamped.
  vucRUD_SubImage idle = MakeSubImage(true, true, VU_SUBIMAGE_FULL_SCAN, 500, 7);
  idle.Scan(false, false, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(idle.m_iAbsoluteMinU, 319);
  EXPECT_EQ(idle.m_iAbsoluteMinV, 7);

  // Hold freezes the scan while nothing is tracked.
  vucRUD_SubImage held = MakeSubImage(false, false);
  held.Scan(true, false, 0, 0, 0, 0, 0, 0);
  held.SetHold(true);
  held.Scan(true, false, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(held.m_iAbsoluteMinU, 320);
  EXPECT_EQ(held.m_iAbsoluteMinV, 0);
}

TEST(RUD_SubImage, FollowStepIsLimitedAndRestartsTheScan) {
  vucRUD_SubImage s = MakeSubImage(false, false);
  s.Scan(true, false, 0, 0, 0, 0, 0, 0);  // pass under way, window at (320, 0)
  s.Scan(true, false, 0, 0, 0, 0, 0, 0);  // (0, 240)
  // Box centred 100 px right of and 3 px above the window centre.
  s.Scan(true, true, 20, 20, 200, 57, 320, 177);
  EXPECT_EQ(s.m_iAbsoluteMinU, 20);
  EXPECT_EQ(s.m_iAbsoluteMinV, 237);
  // Lost again: the scan is prepared anew and starts one cell after the first.
  s.Scan(true, false, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(s.m_iAbsoluteMinU, 320);
  EXPECT_EQ(s.m_iAbsoluteMinV, 0);
}

TEST(RUD_SubImage, FollowStepMovesByTheLimitedMoveOrByItsHalf) {
  struct Case {
    int offsetU, offsetV, maxMove;  // box centre from the window centre, pixels
    Corner whole, half;             // resulting moves
  };
  const Case cases[] = {
      {100, -3, 20, {20, -3}, {10, -1}},
      {-100, 100, 21, {-21, 21}, {-10, 10}},
      {1, -1, 20, {1, -1}, {0, 0}},  // halves truncate toward zero, also below it
      {7, -7, 20, {7, -7}, {3, -3}},
      {0, 0, 20, {0, 0}, {0, 0}},
  };
  for (const Case& c : cases) {
    for (bool halfStep : {false, true}) {
      SCOPED_TRACE(std::to_string(c.offsetU) + "," + std::to_string(c.offsetV) +
                   (halfStep ? " half" : " whole"));
      // Window at (160, 120) of a 640 x 480 frame: no move reaches an edge.
      vucRUD_SubImage s = MakeSubImage(false, false, VU_SUBIMAGE_INIT_FIXED, 160, 120,
                                       halfStep ? HalfFollowStep() : vusRUD_SubImageVariant());
      s.Scan(true, false, 0, 0, 0, 0, 0, 0);
      ASSERT_EQ(Corner(s.m_iAbsoluteMinU, s.m_iAbsoluteMinV), Corner(160, 120));
      s.Scan(true, true, c.maxMove, c.maxMove, 150 + c.offsetU, 110 + c.offsetV, 170 + c.offsetU,
             130 + c.offsetV);
      const Corner move = halfStep ? c.half : c.whole;
      EXPECT_EQ(Corner(s.m_iAbsoluteMinU, s.m_iAbsoluteMinV),
                Corner(160 + move.first, 120 + move.second));
      EXPECT_EQ(s.m_iAbsoluteMaxU, s.m_iAbsoluteMinU + 320);
    }
  }
}

TEST(RUD_SubImage, InversionFromTheContextsOwnCaptureSection) {
  struct Case {
    int inverted;
    bool invertU, invertV;
  };
  // After 3 (both axes), each value in turn; above 3 keeps what was there.
  const Case cases[] = {{0, false, false}, {1, false, true}, {2, true, false},
                        {3, true, true},   {-1, false, false}, {4, true, true},
                        {99, true, true}};
  vucVideoCaptureConfig section;
  vusRUD_InputContext context;
  context.captureChannel = 63;  // never open: the section alone decides
  context.captureSection = &section;
  for (const Case& c : cases) {
    vucRUD_SubImage s(CaptureSectionInversion());
    section.inverted = 3;
    s.Update(context);
    section.inverted = c.inverted;
    EXPECT_NO_THROW(s.Update(context));
    EXPECT_EQ(s.IsInvertU(), c.invertU) << c.inverted;
    EXPECT_EQ(s.IsInvertV(), c.invertV) << c.inverted;
  }
  // Without a section no axis is inverted.
  vucRUD_SubImage s(CaptureSectionInversion());
  context.captureSection = nullptr;
  s.Update(context);
  EXPECT_FALSE(s.IsInvertU() || s.IsInvertV());
  // The reference build reads the channel and ignores the section.
  section.inverted = 4;
  context.captureSection = &section;
  vucRUD_SubImage reference;
  EXPECT_NO_THROW(reference.Update(context));
  EXPECT_FALSE(reference.IsInvertU() || reference.IsInvertV());
}

TEST(RUD_SubImage, ScanAndBoundLinesGoWhereTheVariantSays) {
  struct Case {
    const char* name;
    bool consoleLines, verbose, inLog, onConsole;
  };
  const Case cases[] = {
      {"log", false, true, true, false},
      {"standard output", true, true, false, true},
      {"quiet", true, false, false, false},
      {"quiet log", false, false, false, false},
  };
  const char* lines[] = {"cell [0] [1] \n", "BB Size -- [320x0] [640x240]\n",
                         "WARNING m_iAbsoluteMinU < 0 \n"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vucRUD_SubImage s = MakeSubImage(false, false, VU_SUBIMAGE_FULL_SCAN, 0, 0,
                                     c.consoleLines ? ConsoleLines() : vusRUD_SubImageVariant());
    s.SetVerbose(c.verbose);
    vuLogCapture log(vucLogLevel_Info | vucLogLevel_Warning);
    vuConsoleCapture console;
    s.Scan(true, false, 0, 0, 0, 0, 0, 0);
    s.m_iAbsoluteMinU = -5;
    s.ClampToImage();
    for (const char* line : lines) {
      EXPECT_EQ(log.Contains(line), c.inLog) << line;
      EXPECT_EQ(console.Out().find(line) != std::string::npos, c.onConsole) << line;
    }
  }
  // Standard output whatever the log's levels.
  vucRUD_SubImage s = MakeSubImage(false, false, VU_SUBIMAGE_FULL_SCAN, 0, 0, ConsoleLines());
  s.SetVerbose(true);
  vuLogCapture log(vucLogLevel_Error);
  vuConsoleCapture console;
  s.Scan(true, false, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(console.Out(), "cell [0] [1] \nBB Size -- [320x0] [640x240]\n");
}

TEST(RUD_SubImage, ClampToImage) {
  struct Case {
    int imageWidth, minU, expectedMinU;
  };
  const Case cases[] = {
      {640, 600, 319},  // beyond the right edge: one pixel short of the edge
      {640, 320, 320},  // touching the edge stays
      {640, -5, 0},
      // A frame as wide as the window or narrower: the corner stays at 0, never negative.
      {320, 1, 0},
      {200, 50, 0},
  };
  for (const Case& c : cases) {
    vucRUD_SubImage s = MakeSubImage(false, false, VU_SUBIMAGE_FULL_FIXED);
    s.SetImageSize(c.imageWidth, 480);
    s.m_iAbsoluteMinU = c.minU;
    s.ClampToImage();
    EXPECT_EQ(s.m_iAbsoluteMinU, c.expectedMinU) << c.imageWidth << " " << c.minU;
    EXPECT_EQ(s.m_iAbsoluteMaxU, c.expectedMinU + 320);
  }
}

TEST(RUD_SubImage, MoveByActsOnlyWithAdjustWithAI) {
  vucRUD_SubImage s = MakeSubImage(false, false, VU_SUBIMAGE_FULL_FIXED);
  s.SetStaticPosition(100, 100);
  s.Scan(true, false, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(s.MoveBy(30, -8), -8);
  EXPECT_EQ(s.m_iAbsoluteMinU, 100);
  EXPECT_FALSE(s.GetHold());

  s.SetAdjustWithAI(true);
  EXPECT_EQ(s.MoveBy(400, -8), 319 + 320);
  EXPECT_EQ(s.m_iAbsoluteMinU, 319);
  EXPECT_EQ(s.m_iAbsoluteMinV, 92);
  EXPECT_TRUE(s.GetHold());
}

class RUD_SubImageChannel : public vuTest::InputChannelTest {};

TEST_F(RUD_SubImageChannel, InvertedSelectsTheAxesAndRefusesOtherValues) {
  struct Case {
    int inverted;
    bool invertU, invertV;
  };
  // Below 0 names no axis.
  const Case cases[] = {
      {0, false, false}, {1, false, true}, {2, true, false}, {3, true, true}, {-1, false, false}};
  for (const Case& c : cases) {
    const int channel = OpenLive(64, 48, vuTest::Format_BGR24, 0, c.inverted);
    ASSERT_GE(channel, 0);
    vucRUD_SubImage s;
    s.Update(Context(channel));
    EXPECT_EQ(s.IsInvertU(), c.invertU) << c.inverted;
    EXPECT_EQ(s.IsInvertV(), c.invertV) << c.inverted;
    s.SetCorrectionU(5.0);
    EXPECT_EQ(s.GetCorrectionU(), c.invertU ? -5.0 : 5.0);
    VideoChannelClose(channel);
  }
  const int channel = OpenLive(64, 48, vuTest::Format_BGR24, 0, 4);
  ASSERT_GE(channel, 0);
  vucRUD_SubImage s;
  try {
    s.Update(Context(channel));
    FAIL() << "no exception";
  } catch (const vucException& e) {
    EXPECT_STREQ(e.what(),
                 "INTERNAL ERROR : on sub-image context update : value of the parameter "
                 "'inverted' is unsupported");
  }
}

TEST_F(RUD_SubImageChannel, FollowMovesAgainstAnInvertedAxis) {
  const int channel = OpenLive(64, 48, vuTest::Format_BGR24, 0, 2);
  ASSERT_GE(channel, 0);
  vusRUD_InputContext context = Context(channel);
  context.subImage.scanningMode = VU_SUBIMAGE_INIT_FIXED;
  context.subImage.upperLeftCornerU = 100;
  vucRUD_SubImage s;
  s.Update(context);
  s.SetImageSize(640, 480);
  s.Scan(true, false, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(s.m_iAbsoluteMinU, 100);
  s.Scan(true, true, 20, 20, 200, 60, 320, 180);  // object 100 px right: mirrored frame
  EXPECT_EQ(s.m_iAbsoluteMinU, 80);
}

}  // namespace
