#include "apps/lounge/vuPixelConversions.h"

#include <gtest/gtest.h>
#include <opencv2/core/core_c.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "core/Base/vuPixelFormat.h"
#include "video/Video/vuFrameConverter.h"

namespace {

// Integer BT.601 video range, shifted without rounding (video white is 254);
// the fourth byte of each pixel keeps what the buffer held; an odd pixel
// count leaves the last pixel unwritten.
TEST(PixelConversions, Yuy2ToBgr32Examples) {
  struct Case {
    std::array<uint8_t, 4> yuyv;
    std::array<uint8_t, 3> first, second;  // B, G, R
  };
  const Case cases[] = {
      {{16, 128, 16, 128}, {0, 0, 0}, {0, 0, 0}},                // video black
      {{235, 128, 235, 128}, {254, 254, 254}, {254, 254, 254}},  // video white
      {{16, 128, 16, 255}, {0, 0, 202}, {0, 0, 202}},
      {{255, 255, 255, 255}, {255, 125, 255}, {255, 125, 255}},  // blue and red clamp
      {{16, 128, 235, 128}, {0, 0, 0}, {254, 254, 254}},         // each pixel its own luma
  };
  for (const Case& c : cases) {
    std::array<uint8_t, 8> out;
    out.fill(77);
    ConvertYuy2ToBgr32(2, out.data(), c.yuyv.data(), 1);
    const std::array<uint8_t, 8> expected = {c.first[0],  c.first[1],  c.first[2],  77,
                                             c.second[0], c.second[1], c.second[2], 77};
    EXPECT_EQ(out, expected);
    // Through the frame conversion of the video background: the same bytes.
    out.fill(77);
    ASSERT_TRUE(ConvertFrameToBgrx(vuePixelFormat_YUY2, c.yuyv.data(), 2, 1, 4, out.data(), 8));
    EXPECT_EQ(out, expected);
  }
  const std::array<uint8_t, 8> yuyv = {235, 128, 235, 128, 235, 128, 235, 128};
  std::array<uint8_t, 16> out;
  out.fill(9);
  ConvertYuy2ToBgr32(3, out.data(), yuyv.data(), 1);  // one unit of 3 pixels
  EXPECT_EQ(out[4], 254);
  EXPECT_EQ(out[8], 9) << "the odd pixel written";
}

// A 4 x 3 frame whose byte at (stored row r, column c, byte k) is r * 40 + c * 4 + k.
std::vector<uint8_t> Numbered(int width, int height, size_t step, int bytes) {
  std::vector<uint8_t> frame(step * height, 0xEE);
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c)
      for (int k = 0; k < bytes; ++k) frame[r * step + c * bytes + k] = static_cast<uint8_t>(r * 40 + c * 4 + k);
  return frame;
}

TEST(PixelConversions, FrameToBgrxIsOnePassUprightThroughTheStep) {
  const int w = 4, h = 3;
  struct Case {
    vuePixelFormat format;
    int bytes;
  };
  for (const Case& c : {Case{vuePixelFormat_RGB24, 3}, Case{vuePixelFormat_RGB32, 4}}) {
    const size_t step = w * c.bytes + 5;  // padded rows
    const std::vector<uint8_t> frame = Numbered(w, h, step, c.bytes);
    std::vector<uint8_t> out(w * 4 * h, 0);
    ASSERT_TRUE(ConvertFrameToBgrx(c.format, frame.data(), w, h, step, out.data(), w * 4));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t* pixel = &out[(y * w + x) * 4];
        const int stored = h - 1 - y;  // bottom row first
        const uint8_t* source = &frame[stored * step + x * c.bytes];
        EXPECT_EQ(pixel[0], source[2]) << c.format << " " << x << "," << y;  // B from the third byte
        EXPECT_EQ(pixel[1], source[1]);
        EXPECT_EQ(pixel[2], source[0]);
        EXPECT_EQ(pixel[3], c.bytes == 3 ? 0 : source[3]) << "the fourth byte";
      }
  }
  std::vector<uint8_t> out(w * 4 * h);
  const std::vector<uint8_t> frame(64 * 4, 0);
  EXPECT_FALSE(ConvertFrameToBgrx(vuePixelFormat_GRAY8, frame.data(), w, h, w, out.data(), w * 4));
  EXPECT_FALSE(ConvertFrameToBgrx(vuePixelFormat_RGB24, frame.data(), w, h, w * 3 - 1, out.data(), w * 4))
      << "a step shorter than a row";
}

// A YUY2 frame of odd width is converted row by row, upright, through its step;
// the pixel of no whole unit at the end of each row keeps what the buffer held.
TEST(PixelConversions, OddWidthYuy2FramesAreConverted) {
  const int w = 3, h = 2;
  const size_t step = 8;  // 6 bytes of pixels and 2 of padding
  // Stored row 0 (the picture's bottom row) video black, row 1 video white.
  std::vector<uint8_t> frame(step * h, 0xEE);
  for (int r = 0; r < h; ++r)
    for (int k = 0; k < w * 2; ++k)
      frame[r * step + k] = static_cast<uint8_t>(k % 2 ? 128 : (r == 0 ? 16 : 235));
  std::vector<uint8_t> out(static_cast<size_t>(w) * 4 * h, 9);
  ASSERT_TRUE(ConvertFrameToBgrx(vuePixelFormat_YUY2, frame.data(), w, h, step, out.data(), w * 4));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < 3; ++k) {
        const uint8_t expected = x == w - 1 ? 9 : (y == 0 ? 254 : 0);
        EXPECT_EQ(out[(y * w + x) * 4 + k], expected) << x << "," << y << " byte " << k;
      }
}

// A frame of a format the texture takes that is still refused says why.
TEST(PixelConversions, RefusedLayoutsOfTakenFormatsSayWhy) {
  struct Case {
    vuePixelFormat format;
    int width;
    size_t step;
    const char* fault;
  } cases[] = {
      {vuePixelFormat_YUY2, 5, 9, "its row step, 9 bytes, is shorter than its row of 10 bytes"},
      {vuePixelFormat_YUY2, 5, 10, ""},  // odd widths are converted
      {vuePixelFormat_RGB24, 4, 11, "its row step, 11 bytes, is shorter than its row of 12 bytes"},
      {vuePixelFormat_RGB32, 4, 15, "its row step, 15 bytes, is shorter than its row of 16 bytes"},
      {vuePixelFormat_YUY2, 4, 8, ""},
      {vuePixelFormat_RGB24, 4, 16, ""},
      {vuePixelFormat_GRAY8, 5, 1, ""},  // its text is the format's own
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FrameToBgrxLayoutFault(c.format, c.width, c.step), c.fault) << c.format << " " << c.width;
    std::vector<uint8_t> frame(c.step * 2 + 64, 0), out(static_cast<size_t>(c.width) * 8);
    if (*c.fault) {
      EXPECT_FALSE(ConvertFrameToBgrx(c.format, frame.data(), c.width, 2, c.step, out.data(),
                                      static_cast<size_t>(c.width) * 4));
    }
  }
}

TEST(PixelConversions, TrackingFrameIsUprightGreyOf320By240) {
  vucTrackingFramePreparer preparer;
  // RGB24 640 x 480, bottom row first: green = 255 in the first 240 stored
  // rows, the lower half of the picture.
  std::vector<uint8_t> rgb(640 * 480 * 3, 0);
  for (int r = 0; r < 240; ++r)
    for (int c = 0; c < 640; ++c) rgb[(r * 640 + c) * 3 + 1] = 255;
  const IplImage* image = preparer.Prepare(vuePixelFormat_RGB24, rgb.data(), 640, 480);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 320);
  EXPECT_EQ(image->height, 240);
  EXPECT_EQ(image->nChannels, 1);
  auto at = [&](int x, int y) {
    return static_cast<uint8_t>(image->imageData[y * image->widthStep + x]);
  };
  EXPECT_EQ(at(10, 10), 0);
  EXPECT_EQ(at(10, 230), 255);

  // YUY2 320 x 240, bottom row first too: the luma bytes, no resize.
  std::vector<uint8_t> yuy2(320 * 240 * 2, 128);
  for (int i = 0; i < 320 * 240; ++i) yuy2[2 * i] = static_cast<uint8_t>(i % 251);
  image = preparer.Prepare(vuePixelFormat_YUY2, yuy2.data(), 320, 240);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(at(5, 239), 5);
  EXPECT_EQ(at(0, 238), 320 % 251);

  EXPECT_EQ(preparer.Prepare(vuePixelFormat_GRAY8, yuy2.data(), 320, 240), nullptr);
  EXPECT_EQ(preparer.Prepare(vuePixelFormat_YUY2, yuy2.data(), 0, 240), nullptr);
}

// A 16:9 picture is tracked at 320 x 240 too: squeezed, each point keeps its
// place relative to the picture.
TEST(PixelConversions, TrackingFrameOfAWidePictureIs320By240) {
  vucTrackingFramePreparer preparer;
  // RGB24 1280 x 720, bottom row first: a green block over picture rows
  // 360..539 and columns 640..959 (upright).
  std::vector<uint8_t> rgb(1280 * 720 * 3, 0);
  for (int y = 360; y < 540; ++y)
    for (int x = 640; x < 960; ++x) rgb[((719 - y) * 1280 + x) * 3 + 1] = 255;
  const IplImage* image = preparer.Prepare(vuePixelFormat_RGB24, rgb.data(), 1280, 720);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 320);
  EXPECT_EQ(image->height, 240);
  auto at = [&](int x, int y) {
    return static_cast<uint8_t>(image->imageData[y * image->widthStep + x]);
  };
  EXPECT_EQ(at(200, 150), 255);
  EXPECT_EQ(at(150, 150), 0);
  EXPECT_EQ(at(200, 110), 0);
  // The tracker's own frame is written in place.
  IplImage* target = cvCreateImage(cvSize(320, 240), IPL_DEPTH_8U, 1);
  EXPECT_EQ(preparer.Prepare(vuePixelFormat_RGB24, rgb.data(), 1280, 720, 0, target), target);
  cvReleaseImage(&target);
}

TEST(PixelConversions, TrackingFrameGoesIntoTheGivenBufferThroughTheStep) {
  vucTrackingFramePreparer preparer;
  // RGB32 320 x 240 with padded rows, bottom row first: green = stored row.
  const size_t step = 320 * 4 + 12;
  std::vector<uint8_t> frame(step * 240, 0);
  for (int r = 0; r < 240; ++r)
    for (int c = 0; c < 320; ++c) frame[r * step + c * 4 + 1] = static_cast<uint8_t>(r);
  IplImage* target = cvCreateImage(cvSize(320, 240), IPL_DEPTH_8U, 1);
  const IplImage* image = preparer.Prepare(vuePixelFormat_RGB32, frame.data(), 320, 240, step, target);
  EXPECT_EQ(image, target);
  for (int y : {0, 17, 239})
    EXPECT_EQ(static_cast<uint8_t>(target->imageData[y * target->widthStep + 3]), 239 - y) << y;
  // A buffer of another size is not the tracker's frame: the preparer's own is used.
  IplImage* other = cvCreateImage(cvSize(160, 120), IPL_DEPTH_8U, 1);
  EXPECT_NE(preparer.Prepare(vuePixelFormat_RGB32, frame.data(), 320, 240, step, other), other);
  EXPECT_EQ(preparer.Prepare(vuePixelFormat_RGB32, frame.data(), 320, 240, 320 * 4 - 1, target), nullptr);
  cvReleaseImage(&other);
  cvReleaseImage(&target);
}

// A picture dark above and bright below, stored by the capture's converter
// in each format a camera opens in, reaches the tracker and the video
// background the right way up.
TEST(PixelConversions, CapturedFramesOfEveryCameraFormatStayUpright) {
  const int w = 320, h = 240;
  // The camera's picture: YUYV, luma 30 in the upper half, 220 in the lower.
  std::vector<uint8_t> yuyv(w * h * 2, 128);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) yuyv[(r * w + c) * 2] = r < h / 2 ? 30 : 220;
  const uint8_t* planes[4] = {yuyv.data(), nullptr, nullptr, nullptr};
  const int strides[4] = {w * 2, 0, 0, 0};
  for (vuePixelFormat format : {vuePixelFormat_YUY2, vuePixelFormat_RGB24, vuePixelFormat_RGB32}) {
    vucFrameConverter converter;
    std::vector<uint8_t> frame(FrameBlockBytes(format, w, h));
    ASSERT_TRUE(converter.Convert(planes, strides, FrameFormatLayout(vuePixelFormat_YUY2), w, h,
                                  frame.data(), format, w, h))
        << converter.GetError();
    const size_t step = static_cast<size_t>(FrameRowBytes(format, w));
    std::vector<uint8_t> shown(w * h * 4);
    ASSERT_TRUE(ConvertFrameToBgrx(format, frame.data(), w, h, step, shown.data(), w * 4));
    EXPECT_LT(shown[(10 * w + 10) * 4 + 1], 60) << format << ": top of the background";
    EXPECT_GT(shown[(230 * w + 10) * 4 + 1], 190) << format << ": bottom of the background";
    vucTrackingFramePreparer preparer;
    const IplImage* grey = preparer.Prepare(format, frame.data(), w, h, step);
    ASSERT_NE(grey, nullptr) << format;
    EXPECT_LT(static_cast<uint8_t>(grey->imageData[10 * grey->widthStep + 10]), 60)
        << format << ": top of the tracker's picture";
    EXPECT_GT(static_cast<uint8_t>(grey->imageData[230 * grey->widthStep + 10]), 190)
        << format << ": bottom of the tracker's picture";
  }
}

// The plain per-byte steps of the tracking preparation: the row-reversed copy
// and the grey planes from byte 1 or byte 0 of each pixel.
TEST(PixelConversions, RowReversedCopyAndGreyFromByteSteps) {
  // 2 x 3 pixels of RGB24: row r holds bytes 10r .. 10r + 5.
  std::vector<uint8_t> frame;
  for (int r = 0; r < 3; ++r)
    for (int b = 0; b < 6; ++b) frame.push_back(static_cast<uint8_t>(10 * r + b));
  std::vector<uint8_t> reversed(frame.size() + 1, 0xEE);
  CopyRowsReversed(frame.data(), reversed.data(), 2, 3, 24);
  const std::vector<uint8_t> expected = {20, 21, 22, 23, 24, 25, 10, 11, 12,
                                         13, 14, 15, 0,  1,  2,  3,  4,  5};
  EXPECT_EQ(std::vector<uint8_t>(reversed.begin(), reversed.end() - 1), expected);
  EXPECT_EQ(reversed.back(), 0xEE);

  struct Case {
    void (*grey)(uint8_t*, const uint8_t*, int, int, int);
    int step;
    std::vector<uint8_t> plane;
  } cases[] = {
      {&GreyFromByte1, 3, {21, 24, 11, 14, 1, 4}},
      {&GreyFromByte0, 3, {20, 23, 10, 13, 0, 3}},
      {&GreyFromByte0, 2, {20, 22, 24, 10, 12, 14}},  // the luma of YUY2
      {&GreyFromByte1, 2, {21, 23, 25, 11, 13, 15}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> plane(7, 0xEE);
    c.grey(plane.data(), reversed.data(), 2, 3, c.step);
    EXPECT_EQ(std::vector<uint8_t>(plane.begin(), plane.end() - 1), c.plane) << c.step;
    EXPECT_EQ(plane.back(), 0xEE) << c.step;
  }
}

}  // namespace
