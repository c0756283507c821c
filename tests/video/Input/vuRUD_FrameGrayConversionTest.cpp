/*
 * Checks the conversion of captured frames to grey, with the module driven directly and no capture
 * channel or graph around it. Each run sets a frame pointer and a repeat flag, calls Process and
 * compares the output with an OpenCV reference, bit for bit. A whole frame gives all its rows; a
 * field frame gives the even rows first and the odd rows when the same frame is repeated. An
 * optional sub-image window cuts the result further, and the working images are kept between runs,
 * so several tests compare pointers as well as pixels.
 */
#include "video/Input/vuRUD_FrameGrayConversion.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <string>
#include <typeinfo>
#include <vector>

#include "tests/video/Input/vuRUD_InputTestSupport.h"
#include "vuConsoleCapture.h"
#include "vuLogCapture.h"
#include "video/Input/vuRUD_InputContext.h"
#include "video/Input/vuRUD_SubImage.h"

namespace {

using vuTest::FrameOver;
using vuTest::PatternPixels;

/// A gray module wired by hand: input 0 the frame word, input 2 the repeat flag.
class RUD_FrameGrayConversion : public ::testing::Test {
 protected:
  void SetUp() override { Configure(320, 240); }
  void Configure(int processingWidth, int processingHeight) {
    vusRUD_InputContext context;
    context.captureChannel = 63;
    context.preProcessing.processingWidth = processingWidth;
    context.preProcessing.processingHeight = processingHeight;
    gray.Configure(context);
    // The inputs are bound to the addresses of the fixture's members, so Run only has to change
    // frameWord and repeat for the module to see the new values.
    gray.SetInput(0, &frameWord, &typeid(vusImageBuffer*));
    gray.SetInput(2, &repeatWord, &typeid(bool*));
  }
  /// Runs the module on the frame; the output frame.
  vusImageBuffer* Run(vusImageBuffer* frame, bool repeatFlag = false) {
    frameWord = frame;
    repeat = repeatFlag;
    gray.Process();
    return gray.GetOutputFrame();
  }
  /// A sub-image window at (u, v) of 320 x 240 in a 640 x 480 frame.
  void UseWindow(int u, int v) {
    vusRUD_InputContext context;
    context.captureChannel = 63;
    context.subImage.useSubImageMode = true;
    context.subImage.scanningMode = VU_SUBIMAGE_FULL_FIXED;
    context.subImage.upperLeftCornerU = u;
    context.subImage.upperLeftCornerV = v;
    // Scan comes last because it places the window, using the settings from Update and the frame
    // size from SetImageSize. With (100, 60) it ends at 420 and 300, that is 100 + 320 and 60 +
    // 240.
    subImage.Update(context);
    subImage.SetImageSize(640, 480);
    subImage.Scan(true, false, 0, 0, 0, 0, 0, 0);
    gray.SetSubImage(&subImage);
  }

  vucRUD_FrameGrayConversion gray;
  vucRUD_SubImage subImage;
  vusImageBuffer* frameWord = nullptr;
  bool repeat = false;
  bool* repeatWord = &repeat;
};

cv::Mat OutputMat(const vusImageBuffer* out) { return cv::cvarrToMat(out->image); }

// Size and type are compared first because cv::norm raises an error on matrices that differ in
// either; the short circuit turns such a mismatch into a plain false.
bool Equal(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

/// Rows first, first + 2, ... of a frame.
cv::Mat EveryOtherRow(const cv::Mat& frame, int first) {
  // push_back copies the rows into a matrix of their own, so the result is contiguous and does not
  // depend on the frame: 480 rows give 240, starting at row 0 or row 1.
  cv::Mat rows;
  for (int r = first; r < frame.rows; r += 2) rows.push_back(frame.row(r));
  return rows;
}

TEST_F(RUD_FrameGrayConversion, InterlacedUYVYGivesTheLumaOfOneFieldThenTheOther) {
  std::vector<uint8_t> pixels = PatternPixels(640, 480, 2);
  FrameOver frame(pixels.data(), 640, 480, vuTest::Format_UYVY422, FieldCode_First, 777);
  cv::Mat luma;
  // UYVY stores a chroma byte before each luma byte, so in the two-channel view the luma is
  // channel 1; YUY2 further down has it in channel 0.
  cv::extractChannel(frame.Mat(), luma, 1);

  vusImageBuffer* out = Run(&frame.buffer);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->GetWidth(), 640);
  // A field keeps the full row width and half of the rows: 480 / 2 = 240.
  EXPECT_EQ(out->GetHeight(), 240);
  EXPECT_EQ(out->timeStamp, 777);
  EXPECT_TRUE(Equal(OutputMat(out), EveryOtherRow(luma, 0)));

  out = Run(&frame.buffer, true);  // the same frame delivered again
  ASSERT_NE(out, nullptr);
  EXPECT_TRUE(Equal(OutputMat(out), EveryOtherRow(luma, 1)));
}

TEST_F(RUD_FrameGrayConversion, CameraYUY2GivesItsLuma) {
  // Webcams deliver YUYV (codes 2 and 39): luma in the first byte of each pair.
  std::vector<uint8_t> pixels = PatternPixels(640, 480, 2);
  for (int32_t code : {2, 39}) {
    FrameOver frame(pixels.data(), 640, 480, code, FieldCode_Frame, 5);
    cv::Mat luma;
    cv::extractChannel(frame.Mat(), luma, 0);
    // The processing size is raised from the fixture's 320 x 240 to the frame's own 640 x 480;
    // Configure also binds the inputs again.
    Configure(640, 480);
    vusImageBuffer* out = Run(&frame.buffer);
    ASSERT_NE(out, nullptr) << code;
    EXPECT_TRUE(Equal(OutputMat(out), luma)) << code;
  }
}

TEST_F(RUD_FrameGrayConversion, SubImageWindowOnWholeFramesAndOnFields) {
  std::vector<uint8_t> pixels = PatternPixels(640, 480, 3);
  UseWindow(100, 60);
  ASSERT_EQ(subImage.m_iAbsoluteMaxU, 420);
  ASSERT_EQ(subImage.m_iAbsoluteMaxV, 300);
  cv::Mat expectedGrey;

  FrameOver whole(pixels.data(), 640, 480, vuTest::Format_BGR24, FieldCode_Frame);
  cv::cvtColor(whole.Mat(), expectedGrey, cv::COLOR_BGR2GRAY);
  vusImageBuffer* out = Run(&whole.buffer);
  ASSERT_NE(out, nullptr);
  EXPECT_TRUE(Equal(OutputMat(out), expectedGrey(cv::Rect(100, 60, 320, 240))));

  // Both field codes expect the same order: even rows on the first delivery, odd rows on the
  // repeated one. The code marks the frame as a field and does not choose which rows come first.
  for (int32_t field : {FieldCode_First, FieldCode_Second}) {
    FrameOver single(pixels.data(), 640, 480, vuTest::Format_BGR24, field);
    out = Run(&single.buffer);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->GetHeight(), 120);
    // Field rows 30 to 149 are frame rows 60, 62, ... 298.
    const cv::Mat fieldRows = EveryOtherRow(expectedGrey, 0);
    // The window is given in frame rows, so its top and height are halved for a field: 60 becomes
    // 30 and 240 becomes 120. The columns stay as they are.
    EXPECT_TRUE(Equal(OutputMat(out), fieldRows(cv::Rect(100, 30, 320, 120)))) << field;
    out = Run(&single.buffer, true);
    EXPECT_TRUE(Equal(OutputMat(out), EveryOtherRow(expectedGrey, 1)(cv::Rect(100, 30, 320, 120))));
  }
}

TEST_F(RUD_FrameGrayConversion, ConversionByPixelFormat) {
  struct Case {
    int32_t format;
    int channels;
    int code;  ///< the reference conversion, -1 for a copy
  };
  // Each row pairs a format code with the OpenCV conversion that must give identical bytes; the
  // channel count is the bytes per pixel, so the packed 565 format is a two-channel matrix.
  const Case cases[] = {
      {vuTest::Format_RGB24, 3, cv::COLOR_RGB2GRAY},
      {vuTest::Format_BGR24, 3, cv::COLOR_BGR2GRAY},
      {vuTest::Format_RGB32, 4, cv::COLOR_RGBA2GRAY},
      {38, 4, cv::COLOR_RGBA2GRAY},
      {vuTest::Format_RGB565, 2, cv::COLOR_BGR5652GRAY},
      {vuTest::Format_GRAY8, 1, -1},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> pixels = PatternPixels(64, 48, c.channels);
    FrameOver frame(pixels.data(), 64, 48, c.format, FieldCode_Frame);
    cv::Mat expected;
    if (c.code < 0)
      expected = frame.Mat().clone();
    else
      cv::cvtColor(frame.Mat(), expected, c.code);
    vusImageBuffer* out = Run(&frame.buffer);
    ASSERT_NE(out, nullptr) << c.format;
    EXPECT_TRUE(Equal(OutputMat(out), expected)) << c.format;
  }
}

TEST_F(RUD_FrameGrayConversion, UnsupportedFormatLeavesTheOutputUnwritten) {
  std::vector<uint8_t> pixels = PatternPixels(64, 48, 3);
  FrameOver frame(pixels.data(), 64, 48, vuTest::Format_Code23, FieldCode_Frame, 5);
  vusImageBuffer* out = Run(&frame.buffer);
  ASSERT_NE(out, nullptr);
  // OutputMat is a header over the module's own image, so this fills the module's memory with 99.
  // If the second run wrote any other value, countNonZero would find it; the time stamp must still
  // move from 5 to 6.
  OutputMat(out).setTo(cv::Scalar(99));
  frame.buffer.timeStamp = 6;
  out = Run(&frame.buffer);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(cv::countNonZero(OutputMat(out) != 99), 0);
  EXPECT_EQ(out->timeStamp, 6);
}

TEST_F(RUD_FrameGrayConversion, WorkingImagesAreMadeOnceAndNeverCopyThePixels) {
  std::vector<uint8_t> a = PatternPixels(640, 480, 3);
  // The same bytes in reverse give a second frame with an equal layout at another address, which
  // is what should make the module redirect its view instead of allocating.
  std::vector<uint8_t> b(a.rbegin(), a.rend());
  FrameOver first(a.data(), 640, 480, vuTest::Format_BGR24, FieldCode_Frame);
  FrameOver second(b.data(), 640, 480, vuTest::Format_BGR24, FieldCode_Frame);
  vusImageBuffer* out = Run(&first.buffer);
  ASSERT_NE(out, nullptr);
  const IplImage* image = out->image;
  const char* data = image->imageData;
  const vusImageBuffer* view = gray.GetView();
  for (int i = 0; i < 3; ++i) {
    // The order is second, first, second, so each pass differs from the frame before it, including
    // the run ahead of the loop.
    FrameOver& f = i % 2 ? first : second;
    out = Run(&f.buffer);
    EXPECT_EQ(out->image, image);
    EXPECT_EQ(out->image->imageData, data);
    EXPECT_EQ(gray.GetView(), view);
    EXPECT_EQ(gray.GetView()->image->imageData, f.buffer.image->imageData);  // a view, not a copy
  }
  // Fields: the region of interest is rewritten in place, not made again.
  FrameOver field(a.data(), 640, 480, vuTest::Format_BGR24, FieldCode_First);
  ASSERT_NE(Run(&field.buffer), nullptr);
  const IplROI* roi = gray.GetView()->image->roi;
  ASSERT_NE(roi, nullptr);
  for (bool repeated : {true, false, true}) {
    ASSERT_NE(Run(&field.buffer, repeated), nullptr);
    EXPECT_EQ(gray.GetView()->image->roi, roi);
    // A shift of 640 pixels is one full frame row. The view of a field therefore has rows two
    // frame rows long, 1280 pixels, with the even row in the left half and the odd row in the
    // right half.
    EXPECT_EQ(roi->xOffset, repeated ? 640 : 0);
  }

  // ReleaseImages makes them again from the next frame.
  gray.ReleaseImages();
  EXPECT_EQ(gray.GetImage(), nullptr);
  EXPECT_NE(Run(&first.buffer), nullptr);
}

TEST_F(RUD_FrameGrayConversion, NullFramesAndWindowsOutsideTheFrameGiveNoFrame) {
  std::vector<uint8_t> pixels = PatternPixels(640, 480, 3);
  FrameOver frame(pixels.data(), 640, 480, vuTest::Format_BGR24, FieldCode_Frame);
  ASSERT_NE(Run(&frame.buffer), nullptr);
  // A null frame must give a null output without dropping the working image, so a short gap in the
  // input costs no new allocation.
  const IplImage* kept = gray.GetImage();
  EXPECT_EQ(Run(nullptr), nullptr);
  EXPECT_EQ(gray.GetImage(), kept);

  // FULL_FIXED is not clamped: a window past the right edge is refused; the
  // cause goes to standard error once, not to the log.
  UseWindow(400, 0);
  {
    vuLogCapture log;
    vuConsoleCapture console;
    // With u = 400 the window would end at 400 + 320 = 720, past the 640 columns. It is refused
    // twice, yet the message may appear once, so the second search starts after the end of the
    // first message's line.
    EXPECT_EQ(Run(&frame.buffer), nullptr);
    EXPECT_EQ(Run(&frame.buffer), nullptr);
    const std::string errors = console.Error();
    const size_t first = errors.find("[VIDEO STATIC] grey conversion: window (");
    EXPECT_NE(first, std::string::npos) << errors;
    EXPECT_EQ(errors.find("grey conversion", errors.find('\n', first)), std::string::npos) << errors;
    EXPECT_FALSE(log.Contains("grey conversion"));
  }
  // On a field, the window of the repeated delivery must stay in the odd-row half.
  FrameOver field(pixels.data(), 640, 480, vuTest::Format_BGR24, FieldCode_First);
  // The repeated field starts at 640 + 400 = 1040 and would end at 1360, beyond the 1280 pixels of
  // the double row.
  EXPECT_EQ(Run(&field.buffer, true), nullptr);
  // 320 is the largest offset that fits: 320 + 320 = 640 for the frame, and 640 + 320 + 320 = 1280
  // for the repeated field.
  UseWindow(320, 0);
  EXPECT_NE(Run(&frame.buffer), nullptr);
  EXPECT_NE(Run(&field.buffer, true), nullptr);
}

TEST_F(RUD_FrameGrayConversion, AFrameOfAnotherLayoutGetsImagesOfItsOwn) {
  std::vector<uint8_t> big = PatternPixels(640, 480, 3);
  std::vector<uint8_t> small = PatternPixels(320, 240, 3);
  FrameOver first(big.data(), 640, 480, vuTest::Format_BGR24, FieldCode_Frame);
  // Size, channel order and field code all change at once, so an image or view kept from the first
  // frame would give a wrong size or wrong grey levels. The expected output is 320 x 120.
  FrameOver second(small.data(), 320, 240, vuTest::Format_RGB24, FieldCode_First);
  ASSERT_NE(Run(&first.buffer), nullptr);
  vusImageBuffer* out = Run(&second.buffer);
  ASSERT_NE(out, nullptr);
  cv::Mat expected;
  cv::cvtColor(EveryOtherRow(second.Mat(), 0), expected, cv::COLOR_RGB2GRAY);
  EXPECT_TRUE(Equal(OutputMat(out), expected));
}

}  // namespace
