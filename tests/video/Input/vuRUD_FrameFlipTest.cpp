/*
 * Checks a frame-flipping module in two steps: how Configure picks a mode from the open channel's
 * configuration, and what Process writes for each mode. The mode is state that outlives a call, so
 * the order of the calls matters. For the pixel checks, input 0 gets the address of a frame
 * pointer, Process runs, and the output must equal cv::flip on the same stored pixels, with no
 * tolerance.
 */
#include "video/Input/vuRUD_FrameFlip.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <typeinfo>
#include <vector>

#include "tests/video/Input/vuRUD_InputTestSupport.h"

namespace {

using vuTest::FrameOver;

class RUD_FrameFlip : public vuTest::InputChannelTest {};

TEST_F(RUD_FrameFlip, InvertedGivesTheFlipModeAndOtherValuesKeepIt) {
  // The row order carries the test: 4 comes after 1 and still expects 0, the mode left behind,
  // while 0 comes after 3 and expects RUD_FlipNone, so 0 resets the mode instead of keeping -1.
  struct Case {
    int inverted, mode;
  };
  // Each configuration starts from the mode the previous one left.
  const Case cases[] = {{1, 0}, {4, 0}, {2, 1}, {3, -1}, {0, RUD_FlipNone}, {-1, RUD_FlipNone}};
  vucRUD_FrameFlip flip;
  EXPECT_EQ(flip.GetMode(), RUD_FlipNone);
  for (const Case& c : cases) {
    const int channel = OpenLive(64, 48, vuTest::Format_BGR24, 0, c.inverted);
    ASSERT_GE(channel, 0);
    flip.Configure(Context(channel));
    EXPECT_EQ(flip.GetMode(), c.mode) << c.inverted;
    VideoChannelClose(channel);
  }
  // A channel that is not open keeps the mode.
  flip.SetMode(1);
  flip.Configure(Context(5));
  EXPECT_EQ(flip.GetMode(), 1);
}

TEST_F(RUD_FrameFlip, ModesMatchTheImageLibrary) {
  std::vector<uint8_t> pixels = vuTest::PatternPixels(64, 48, 3);
  FrameOver frame(pixels.data(), 64, 48, vuTest::Format_BGR24, FieldCode_Frame, 42);
  // The module reads the frame through this pointer's address, so setting word to null further
  // down reaches it without a second SetInput.
  vusImageBuffer* word = &frame.buffer;
  vucRUD_FrameFlip flip;
  flip.SetInput(0, &word, &typeid(vusImageBuffer*));
  // 0 reverses the rows, 1 the columns and -1 both, as in cv::flip; RUD_FlipNone has no cv::flip
  // counterpart and expects a plain copy, still in a buffer other than the input.
  for (int mode : {RUD_FlipNone, 0, 1, -1}) {
    flip.SetMode(mode);
    flip.Process();
    vusImageBuffer* out = flip.GetOutputFrame();
    ASSERT_NE(out, nullptr);
    EXPECT_NE(out, &frame.buffer);
    EXPECT_EQ(out->timeStamp, 42);
    cv::Mat expected;
    if (mode == RUD_FlipNone)
      expected = frame.Mat();
    else
      cv::flip(frame.Mat(), expected, mode);
    EXPECT_EQ(cv::norm(cv::cvarrToMat(out->image), expected, cv::NORM_INF), 0) << mode;
  }
  cv::Mat copy(48, 64, CV_8UC3);
  // The header only points at copy's pixels, so copy must outlive it and there is nothing to
  // release.
  IplImage header = cvIplImage(copy);
  EXPECT_TRUE(flip.CopyImage(&header));
  word = nullptr;
  flip.Process();
  EXPECT_EQ(flip.GetOutputFrame(), nullptr);
}

TEST_F(RUD_FrameFlip, TwoBytePixelsAreFlippedWithinTheirFrame) {
  // The high-quality branch flips the stored frame itself: a 565 or 555 frame
  // holds 2 bytes a pixel, and the flip reads no more than that.
  for (vuePixelFormat format : {vuePixelFormat_RGB555, vuePixelFormat_RGB565,
                                vuePixelFormat_BGR565, vuePixelFormat_BGR555}) {
    SCOPED_TRACE(PixelFormatWord(format));
    std::vector<uint8_t> pixels = vuTest::PatternPixels(640, 480, 2);
    ASSERT_EQ(pixels.size(), 614400u);
    FrameOver frame(pixels.data(), 640, 480, format, FieldCode_Frame, 7);
    vusImageBuffer* word = &frame.buffer;
    vucRUD_FrameFlip flip;
    flip.SetInput(0, &word, &typeid(vusImageBuffer*));
    flip.SetMode(0);
    flip.Process();
    vusImageBuffer* out = flip.GetOutputFrame();
    ASSERT_NE(out, nullptr);
    // Two 8-bit channels keep the two bytes of each packed pixel together; mode 0 then only
    // reorders rows, so row 0 lands in row 479.
    cv::Mat stored(480, 640, CV_8UC2, pixels.data()), expected;
    cv::flip(stored, expected, 0);
    const cv::Mat flipped = cv::cvarrToMat(out->image);
    ASSERT_EQ(flipped.type(), CV_8UC2);
    EXPECT_EQ(cv::norm(flipped, expected, cv::NORM_INF), 0);
  }
}

}  // namespace
