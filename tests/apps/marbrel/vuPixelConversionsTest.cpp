#include "apps/marbrel/vuPixelConversions.h"

#include <gtest/gtest.h>
#include <opencv2/core/core_c.h>

#include <array>
#include <vector>

namespace {

TEST(PixelConversions, Yuy2ToBgr32Examples) {
  struct Case {
    std::array<uint8_t, 4> yuyv;
    std::array<uint8_t, 3> first, second;  // B, G, R
  };
  const Case cases[] = {
      {{16, 128, 16, 128}, {0, 0, 0}, {0, 0, 0}},              // video black
      {{235, 128, 235, 128}, {254, 254, 254}, {254, 254, 254}},  // video white
      {{16, 128, 16, 255}, {0, 0, 202}, {0, 0, 202}},
      {{255, 255, 255, 255}, {255, 125, 255}, {255, 125, 255}},  // blue and red clamp
      {{16, 128, 235, 128}, {0, 0, 0}, {254, 254, 254}},  // each pixel its own luma
  };
  for (const Case& c : cases) {
    std::array<uint8_t, 8> out;
    out.fill(77);
    ConvertYuy2ToBgr32(2, out.data(), c.yuyv.data(), 1);
    EXPECT_EQ((std::array<uint8_t, 3>{out[0], out[1], out[2]}), c.first);
    EXPECT_EQ((std::array<uint8_t, 3>{out[4], out[5], out[6]}), c.second);
    EXPECT_EQ(out[3], 77);  // the fourth bytes are left alone
    EXPECT_EQ(out[7], 77);
  }
}

TEST(PixelConversions, OddPixelCountLeavesTheLastPixel) {
  const std::vector<uint8_t> source(3 * 3 * 2, 200);
  std::vector<uint8_t> out(3 * 3 * 4, 9);
  ConvertYuy2ToBgr32(3, out.data(), source.data(), 3);
  EXPECT_NE(out[7 * 4], 9);  // pixel 7 is in the fourth unit
  for (int i = 8 * 4; i < 9 * 4; ++i) EXPECT_EQ(out[i], 9);
}

TEST(PixelConversions, RowsReversedAndGreyPlanes) {
  // 2 x 3 RGB24, bottom row first: byte value = row * 10 + column, per channel offset.
  const int w = 2, h = 3;
  std::vector<uint8_t> frame(w * h * 3);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c)
      for (int k = 0; k < 3; ++k) frame[(r * w + c) * 3 + k] = static_cast<uint8_t>(r * 10 + c + k * 100);
  std::vector<uint8_t> upright(frame.size());
  CopyRowsReversed(frame.data(), upright.data(), w, h, 24);
  std::vector<uint8_t> grey(w * h);
  GreyFromByte1(grey.data(), upright.data(), w, h, 3);
  EXPECT_EQ(grey, (std::vector<uint8_t>{120, 121, 110, 111, 100, 101}));
  const std::vector<uint8_t> yuy2 = {1, 50, 2, 60, 3, 70, 4, 80};
  std::vector<uint8_t> luma(4);
  GreyFromByte0(luma.data(), yuy2.data(), 4, 1, 2);
  EXPECT_EQ(luma, (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST(PixelConversions, TrackingFrameIsUprightGreyOf320By240) {
  vucTrackingFramePreparer preparer;
  // RGB24 640 x 480, bottom row first: green = 255 in the first 240 stored
  // rows, the lower half of the picture.
  std::vector<uint8_t> rgb(640 * 480 * 3, 0);
  for (int r = 0; r < 240; ++r)
    for (int c = 0; c < 640; ++c) rgb[(r * 640 + c) * 3 + 1] = 255;
  const IplImage* image = preparer.Prepare(VU_APP_PIXEL_RGB24, rgb.data(), 640, 480);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 320);
  EXPECT_EQ(image->height, 240);
  EXPECT_EQ(image->nChannels, 1);
  auto at = [&](int x, int y) {
    return static_cast<uint8_t>(image->imageData[y * image->widthStep + x]);
  };
  EXPECT_EQ(at(10, 10), 0);
  EXPECT_EQ(at(10, 230), 255);

  // YUY2 320 x 240: the luma bytes, no resize.
  std::vector<uint8_t> yuy2(320 * 240 * 2, 128);
  for (int i = 0; i < 320 * 240; ++i) yuy2[2 * i] = static_cast<uint8_t>(i % 251);
  image = preparer.Prepare(VU_APP_PIXEL_YUY2, yuy2.data(), 320, 240);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(at(5, 0), 5);
  EXPECT_EQ(at(0, 1), 320 % 251);

  EXPECT_EQ(preparer.Prepare(12, yuy2.data(), 320, 240), nullptr);
  EXPECT_EQ(preparer.Prepare(VU_APP_PIXEL_YUY2, yuy2.data(), 0, 240), nullptr);
}

}  // namespace
