/*
 * Checks that a grey frame is brought to the configured processing size, which a default context
 * sets to 320 x 240. A frame already of that size must come out unchanged, other sizes must match
 * OpenCV's bilinear resize exactly, the time stamp is carried over, and a null input gives a null
 * output.
 */
#include "video/Input/vuRUD_FrameRescale.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <typeinfo>
#include <vector>

#include "tests/video/Input/vuRUD_InputTestSupport.h"

namespace {

using vuTest::FrameOver;

TEST(RUD_FrameRescale, CopiesAFrameOfTheSizeAndResizesOthersBilinearly) {
  vusRUD_InputContext context;
  vucRUD_FrameRescale rescale;
  rescale.Configure(context);
  ASSERT_EQ(rescale.GetWidth(), 320);
  ASSERT_EQ(rescale.GetHeight(), 240);
  vusImageBuffer* word = nullptr;
  rescale.SetInput(0, &word, &typeid(vusImageBuffer*));

  struct Case {
    int width, height;
  };
  // The sizes cover a plain copy, an exact halving, and an enlargement from 100 x 90 that also
  // changes the aspect ratio.
  for (const Case c : {Case{320, 240}, Case{640, 480}, Case{100, 90}}) {
    std::vector<uint8_t> pixels = vuTest::PatternPixels(c.width, c.height, 1);
    FrameOver frame(pixels.data(), c.width, c.height, vuTest::Format_GRAY8, FieldCode_Frame, 9);
    word = &frame.buffer;
    rescale.Process();
    vusImageBuffer* out = rescale.GetOutputFrame();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->timeStamp, 9);
    cv::Mat expected;
    if (c.width == 320)
      expected = frame.Mat();
    else
      cv::resize(frame.Mat(), expected, cv::Size(320, 240), 0, 0, cv::INTER_LINEAR);
    EXPECT_EQ(cv::norm(cv::cvarrToMat(out->image), expected, cv::NORM_INF), 0) << c.width;
  }
  word = nullptr;
  rescale.Process();
  EXPECT_EQ(rescale.GetOutputFrame(), nullptr);
}

}  // namespace
