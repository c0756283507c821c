/*
 * Checks a set of image functions that work on OpenCV's C image struct, comparing their results
 * with hand-computed numbers or with OpenCV's own result for the same input. Test images are owned
 * by smart pointers and looked at through matrix headers that share their pixels, so a write
 * through a header is what the tested function sees, and its in-place changes show up in the
 * header. Images that the tested functions return are wrapped in the same owner at once, so they
 * are released even if a check fails. Tests of maps that work in place clone the input first,
 * since it is gone afterwards. Tests that use the library's random numbers seed them at their
 * start, which makes each one independent of the order of the tests.
 */
#include "geometry/Image/vuImageUtils.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/imgproc/types_c.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "core/Base/vuRandom.h"
#include "vuConsoleCapture.h"

namespace {

// Lets a unique_ptr own an image. cvReleaseImage wants the address of a pointer and sets it to
// null; here that is the local parameter, which is enough because unique_ptr drops its own copy.
struct ImageDeleter {
  void operator()(IplImage* image) const { cvReleaseImage(&image); }
};
using Image = std::unique_ptr<IplImage, ImageDeleter>;

// The pixels are not initialised, so a test must fill the image before it reads it. cvCreateImage
// pads rows to a multiple of 4 bytes: a row of 13 single bytes takes 16.
Image Make(int width, int height, int depth = IPL_DEPTH_8U, int channels = 1) {
  return Image(cvCreateImage(cvSize(width, height), depth, channels));
}

// Wraps the image without copying, so the result is valid only while the image lives. Used as an
// output it must already have the right size and type; otherwise OpenCV would allocate a new
// buffer and the image would stay as it was.
cv::Mat View(IplImage* image) { return cv::cvarrToMat(image); }

/// 8-bit image whose pixel (x, y) holds (x + 3 y) mod 256.
Image Ramp(int width, int height) {
  // A step in x adds 1 and a step in y adds 3, so swapped axes or an offset of one pixel give
  // other values. Pixel (50, 50) holds 200; pixel (99, 99) holds 396 mod 256 = 140.
  Image image = Make(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) View(image.get()).at<uint8_t>(y, x) = (x + 3 * y) % 256;
  return image;
}

// The far edge of the patch must stay below the image size: 89 + 10 = 99 is accepted in a width of
// 100, while 90 + 10 = 100 is refused although those pixels exist. The near edge may be 0.
TEST(vuImageUtils, PatchIsCopiedOnlyWhenStrictlyInside) {
  Image image = Ramp(100, 100);
  Image patch = Make(10, 10);
  View(patch.get()).setTo(7);
  struct Case {
    int x, y;
    bool copied;
  } cases[] = {{90, 0, false}, {89, 0, true}, {0, 90, false}, {0, 89, true},
               {-1, 5, false}, {5, -1, false}, {0, 0, true}};
  for (const Case& c : cases) {
    // Refilled for each case, so that a refused copy shows as untouched sevens and not as the
    // pixels of the case before.
    View(patch.get()).setTo(7);
    // The patch comes back whether or not it was filled, so a caller cannot learn from the return
    // value that the position was refused.
    EXPECT_EQ(ImageGetPatch(image.get(), c.x, c.y, patch.get()), patch.get());
    const cv::Mat p = View(patch.get());
    if (c.copied) {
      for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
          ASSERT_EQ(p.at<uint8_t>(y, x), (c.x + x + 3 * (c.y + y)) % 256) << c.x << "," << c.y;
    } else {
      EXPECT_EQ(cv::countNonZero(p != 7), 0) << c.x << "," << c.y;
    }
  }
  EXPECT_EQ(image->roi, nullptr) << "the image's region of interest is left as it was";
  // A patch of another format is left alone.
  Image colour = Make(10, 10, IPL_DEPTH_8U, 3);
  // The position (5, 5) would be accepted for this size; only the three channels against one stop
  // the copy.
  View(colour.get()).setTo(cv::Scalar::all(9));
  ImageGetPatch(image.get(), 5, 5, colour.get());
  EXPECT_EQ(View(colour.get()).at<cv::Vec3b>(0, 0)[0], 9);
  // A null image is accepted too, and the patch is still what comes back.
  EXPECT_EQ(ImageGetPatch(nullptr, 0, 0, patch.get()), patch.get());
}

TEST(vuImageUtils, BlitCenteredTakesThePixelsAroundTheCentre) {
  Image image = Ramp(100, 100);
  Image patch = Make(5, 5);
  // The top left corner is the centre minus half the size in whole numbers: 50 - 5 / 2 = 48, so
  // the patch covers 48 to 52 and its middle pixel is the centre.
  ImageBlitCentered(image.get(), patch.get(), 50, 50);
  const cv::Mat p = View(patch.get());
  EXPECT_EQ(p.at<uint8_t>(2, 2), (50 + 3 * 50) % 256);
  EXPECT_EQ(p.at<uint8_t>(0, 0), (48 + 3 * 48) % 256);
  EXPECT_EQ(p.at<uint8_t>(4, 4), (52 + 3 * 52) % 256);
  Image even = Make(4, 4);
  // An even size has no middle pixel. 50 - 4 / 2 = 48 again, so the patch covers 48 to 51 and the
  // centre lands at index 2, right of and below the middle.
  ImageBlitCentered(image.get(), even.get(), 50, 50);
  EXPECT_EQ(View(even.get()).at<uint8_t>(0, 0), (48 + 3 * 48) % 256);
}

TEST(vuImageUtils, FillReplacesOneValueAndHonoursTheRowStep) {
  Image image = Make(13, 3);  // rows padded to 16 bytes
  ASSERT_GT(image->widthStep, 13);
  // Sets the padding as well as the pixels to the value searched for, so that a fill running over
  // whole row steps would be noticed.
  std::memset(image->imageData, 5, image->imageSize);
  View(image.get()).at<uint8_t>(1, 4) = 9;
  // Replacing a value by itself must end and change nothing.
  ImageFill(image.get(), 5, 5);
  EXPECT_EQ(View(image.get()).at<uint8_t>(0, 0), 5);
  ImageFill(image.get(), 5, 200);
  const cv::Mat m = View(image.get());
  // All 39 pixels but the single 9 were fives.
  EXPECT_EQ(cv::countNonZero(m == 200), 13 * 3 - 1);
  EXPECT_EQ(m.at<uint8_t>(1, 4), 9);
  EXPECT_EQ(static_cast<uint8_t>(image->imageData[13]), 5) << "padding is not examined";
  ImageFill(nullptr, 5, 200);
}

// The fill counts bytes, not pixels or channels: in a row of 5 colour pixels, 15 bytes long, only
// the first 5 bytes are replaced. A caller who wants a whole colour or 16-bit image filled does
// not get it from this function.
TEST(vuImageUtils, FillExaminesWidthBytesOfEveryRowOfAnyImage) {
  struct Case {
    int depth, channels;
  } cases[] = {{IPL_DEPTH_8U, 3}, {IPL_DEPTH_16U, 1}, {IPL_DEPTH_32F, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.depth << " x " << c.channels);
    Image image = Make(5, 4, c.depth, c.channels);
    std::memset(image->imageData, 5, image->imageSize);
    ImageFill(image.get(), 5, 200);
    for (int y = 0; y < 4; ++y) {
      // Rows are reached through widthStep, because the padded length differs with the format: 16,
      // 12 and 20 bytes for the three cases.
      const uint8_t* row = reinterpret_cast<uint8_t*>(image->imageData) + y * image->widthStep;
      for (int x = 0; x < image->widthStep; ++x)
        ASSERT_EQ(row[x], x < 5 ? 200 : 5) << "row " << y << ", byte " << x;
    }
  }
}

// The six numbers are a 2 x 3 matrix stored row by row. The first point given is where the centre,
// given last, is sent.
TEST(vuImageUtils, AffineFromParameters) {
  float m[6];
  AffineFromParameters(m, 40, 30, 0, 0, 1, 1, 40, 30);
  const float identity[6] = {1, 0, 0, 0, 1, 0};
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(m[i], identity[i]);
  // The scale divides: a factor of 2 gives m[0] = 1 / 2, and the offset that keeps the centre in
  // place is 40 - 0.5 x 40 = 20.
  AffineFromParameters(m, 40, 30, 0, 0, 2, 1, 40, 30);
  EXPECT_FLOAT_EQ(m[0], 0.5f);
  EXPECT_FLOAT_EQ(m[2], 20.0f);  // halves x about the centre
  EXPECT_FLOAT_EQ(m[4], 1.0f);
  // The centre goes to (u, v); a unit step along x turns by -theta.
  const float theta = 0.3f, phi = 0.7f;
  AffineFromParameters(m, 100, 80, theta, phi, 1.5f, 0.8f, 20, 10);
  // Applies the matrix by hand to the centre (20, 10). This must hold for whatever angles and
  // scales are given, as the offset is there to cancel them.
  EXPECT_NEAR(m[0] * 20 + m[1] * 10 + m[2], 100, 1e-4);
  EXPECT_NEAR(m[3] * 20 + m[4] * 10 + m[5], 80, 1e-4);
  AffineFromParameters(m, 0, 0, theta, 0, 1, 1, 0, 0);
  // With no offset, the first column is the image of a unit step along x.
  EXPECT_NEAR(m[0], std::cos(theta), 1e-6);
  EXPECT_NEAR(m[3], -std::sin(theta), 1e-6);
  // Agrees with OpenCV's rotation about a centre (angle in degrees, counter-clockwise).
  AffineFromParameters(m, 20, 10, theta, 0, 1, 1, 20, 10);
  // OpenCV returns doubles and takes degrees, so 0.3 radians go in as about 17.19. Index i walks
  // both matrices row by row, i / 3 being the row and i % 3 the column.
  const cv::Mat r = cv::getRotationMatrix2D(cv::Point2f(20, 10), theta * 180 / M_PI, 1.0);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(m[i], r.at<double>(i / 3, i % 3), 1e-5);
}

TEST(vuImageUtils, MatrixHelpersAndColours) {
  double a[9], b[9], out[9];
  Matrix3x3Rotation(a, M_PI / 2);
  Matrix3x3Translation(b, 3, 4);
  // The product is a times b, so b acts first: the translation (3, 4) is turned by 90 degrees and
  // the last column becomes (-4, 3). The other order would leave (3, 4) there.
  Matrix3x3Product(out, a, b);
  EXPECT_NEAR(out[2], -4, 1e-12);
  EXPECT_NEAR(out[5], 3, 1e-12);
  // Output and both inputs are the same array, so the product must not read entries it has already
  // overwritten. Two quarter turns make a half turn, whose first entry is -1.
  Matrix3x3Product(a, a, a);  // aliasing
  EXPECT_NEAR(a[0], -1, 1e-12);
  Matrix3x3Diagonal(b, 2, 3, 1);
  Matrix3x3Rotation(a, 0.4);
  // Turning a matrix as R M R^T keeps its trace and symmetry. The upper 2 x 2 block starts as
  // diag(2, 3), so its diagonal must still add up to 5.
  Matrix3x3ProductRMRt(out, a, b);
  EXPECT_NEAR(out[0] + out[4], 5, 1e-12);  // trace kept
  EXPECT_NEAR(out[1], out[3], 1e-12);      // symmetric

  struct Case {
    int index;
    double b, g, r;
  } cases[] = {{0, 0, 0, 255}, {1, 0, 255, 0}, {2, 255, 0, 0}, {3, 0, 255, 255},
               {4, 255, 255, 0}, {11, 255, 0, 255}, {-7, 128, 128, 128}};
  // Colours come in OpenCV's order of blue, green, red: index 0 is red, with 255 in the third
  // place. A negative index is valid and gives a grey of 128.
  for (const Case& c : cases) {
    double colour[4];
    RandomColor(colour, c.index, 1.0);
    EXPECT_EQ(colour[0], c.b) << c.index;
    EXPECT_EQ(colour[1], c.g) << c.index;
    EXPECT_EQ(colour[2], c.r) << c.index;
  }
  double colour[4];
  // The last argument scales the colour: 0.5 x 255 = 127.5, not rounded.
  RandomColor(colour, 0, 0.5);
  EXPECT_EQ(colour[2], 127.5);
  double r, g, bl;
  // With saturation 0 the hue has no effect and each channel is 0.4 x 255 = 102.
  HsvToRgb(0.5, 0, 0.4, r, g, bl);
  EXPECT_DOUBLE_EQ(r, 102);
  EXPECT_DOUBLE_EQ(bl, 102);
  // The hue is a fraction of a full turn, a third being green. 1.0 / 3 is not exact in binary,
  // hence the small tolerance.
  HsvToRgb(1.0 / 3, 1, 1, r, g, bl);
  EXPECT_NEAR(g, 255, 1e-9);
  EXPECT_NEAR(r, 0, 1e-9);
}

TEST(vuImageUtils, DrawingAndColourDisplay) {
  Image image = Make(40, 40, IPL_DEPTH_8U, 3);
  View(image.get()).setTo(cv::Scalar::all(0));
  const double red[4] = {0, 0, 255, 0};
  DrawCircle(image.get(), 20, 20, 10, red);
  // Matrix access is row first, so this is the pixel five columns right of the centre. Channel 2
  // is red.
  EXPECT_EQ(View(image.get()).at<cv::Vec3b>(20, 25)[2], 255);
  DrawPlusCross(image.get(), 5, 5, 4, red);
  EXPECT_EQ(View(image.get()).at<cv::Vec3b>(5, 7)[2], 255);
  DrawSquare(nullptr, 1, 1, 3, red);  // nothing to draw on

  Image grey = Make(4, 2, IPL_DEPTH_32F, 1);
  cv::Mat g = View(grey.get());
  // Values run from -1 to 6 in reading order, which puts the lowest in the first pixel and the
  // highest in the last. The display must map these two to 0 and 255.
  for (int i = 0; i < 8; ++i) g.at<float>(i / 4, i % 4) = -1.0f + i;
  Image display(ImageToColorDisplay(grey.get()));
  ASSERT_NE(display, nullptr);
  EXPECT_EQ(display->nChannels, 3);
  EXPECT_EQ(View(display.get()).at<cv::Vec3b>(0, 0)[1], 0);
  EXPECT_EQ(View(display.get()).at<cv::Vec3b>(1, 3)[1], 255);
  // Unsigned 16-bit input is refused with a null result, so callers have to check for it.
  Image wrong = Make(4, 2, IPL_DEPTH_16U, 1);
  EXPECT_EQ(ImageToColorDisplay(wrong.get()), nullptr);
}

TEST(vuImageUtils, IsoLevelMapsAndExtrema) {
  // A ramp 0 .. 99 along x: linear bands of 10 columns, boundaries between them.
  Image ramp = Make(100, 6, IPL_DEPTH_32F, 1);
  cv::Mat r = View(ramp.get());
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 100; ++x) r.at<float>(y, x) = static_cast<float>(x);
  // Columns 0 to 9 fall in band 0. Column 9 is red because the pixel to its right belongs to the
  // next band, so a boundary is drawn on the last pixel before the change.
  Image linear(ImageIsoLevelsLinear(ramp.get(), 10));
  ASSERT_NE(linear, nullptr);
  cv::Mat3b l = View(linear.get());
  EXPECT_EQ(l(2, 9), cv::Vec3b(0, 0, 255));    // last column of band 0
  EXPECT_EQ(l(2, 10)[0], l(2, 10)[2]);          // grey inside band 1
  EXPECT_LT(l(2, 5)[0], l(2, 15)[0]);           // brighter with the level
  EXPECT_EQ(l(5, 99)[0], l(5, 99)[2]);          // the top band has no boundary after it

  // log(100) is 4.605 and a quarter of it 1.151, so the first band ends at exp(1.151) - 1 = 2.16.
  // Column 2 is the last one inside and carries the boundary, which is black in this map.
  Image logMap(ImageIsoLevelsLog(ramp.get(), 4));
  ASSERT_NE(logMap, nullptr);
  cv::Mat3b g = View(logMap.get());
  // log(1 + x): bands end where it crosses quarters of log(100), the first at x = 2.16.
  EXPECT_EQ(g(0, 2), cv::Vec3b(0, 0, 0));
  EXPECT_EQ(g(0, 0), cv::Vec3b(0, 0, 255));     // red: the lowest band
  EXPECT_EQ(g(0, 98), cv::Vec3b(255, 0, 0));    // blue: the highest

  // Another depth is taken as floats; several channels of it cannot be.
  Image bytes = Make(100, 6);
  // The ramp holds whole numbers up to 99, so the conversion to bytes loses nothing and both
  // inputs must give the very same map.
  View(ramp.get()).convertTo(View(bytes.get()), CV_8U);
  Image fromBytes(ImageIsoLevelsLinear(bytes.get(), 10));
  ASSERT_NE(fromBytes, nullptr);
  EXPECT_EQ(cv::norm(View(fromBytes.get()), l, cv::NORM_INF), 0);
  Image colour = Make(4, 4, IPL_DEPTH_8U, 3);
  EXPECT_EQ(ImageIsoLevelsLinear(colour.get(), 4), nullptr);
  Image noLevels(ImageIsoLevelsLog(ramp.get(), 0));  // a count of 0 is not refused
  EXPECT_NE(noLevels, nullptr);

  // Extrema: one peak, one pit, one plateau (not strict), none on the border.
  Image values = Make(8, 8, IPL_DEPTH_32F, 1);
  cv::Mat v = View(values.get());
  // The background is flat, so its pixels are no extrema: a pixel has to differ from its
  // neighbours. The two fours side by side fail for the same reason, and the 9, though the highest
  // value, lies on the border.
  v.setTo(1.0f);
  v.at<float>(2, 2) = 5.0f;
  v.at<float>(5, 5) = -3.0f;
  v.at<float>(0, 7) = 9.0f;
  v.at<float>(5, 1) = v.at<float>(5, 2) = 4.0f;
  Image display(ImageToColorDisplay(values.get()));
  // The flag picks peaks (true) or pits (false), and the result is how many were marked. Positions
  // come from the values; the red marks go into the display.
  EXPECT_EQ(ImageMarkExtrema(display.get(), values.get(), true), 1);
  EXPECT_EQ(View(display.get()).at<cv::Vec3b>(2, 2), cv::Vec3b(0, 0, 255));
  EXPECT_EQ(ImageMarkExtrema(display.get(), values.get(), false), 1);
  EXPECT_EQ(View(display.get()).at<cv::Vec3b>(5, 5), cv::Vec3b(0, 0, 255));
  // Display and values must have the same size. A mismatch gives -1, which cannot be mistaken for
  // a count of 0.
  Image small = Make(4, 4, IPL_DEPTH_8U, 3);
  EXPECT_EQ(ImageMarkExtrema(small.get(), values.get(), true), -1);
}

TEST(vuImageUtils, SmoothBordersAndGaussianDerivatives) {
  Image source = Make(32, 32), target = Make(32, 32);
  View(source.get()).setTo(0);
  // A single bright pixel spreads into the filter's own weights, so a wrong kernel size or a
  // missing pass changes the result.
  View(source.get()).at<uint8_t>(16, 16) = 255;
  mcvSmooth(source.get(), target.get(), CV_GAUSSIAN, 10);  // a pass of 7, then one of 3
  cv::Mat expected;
  // The second pass works on the output of the first. A sigma of 0 lets OpenCV derive it from the
  // kernel size, and the results must agree to the last bit.
  cv::GaussianBlur(View(source.get()), expected, cv::Size(7, 7), 0, 0, cv::BORDER_REPLICATE);
  cv::GaussianBlur(expected, expected, cv::Size(3, 3), 0, 0, cv::BORDER_REPLICATE);
  EXPECT_EQ(cv::norm(View(target.get()), expected, cv::NORM_INF), 0.0);
  testing::internal::CaptureStderr();
  mcvSmooth(source.get(), target.get(), CV_BLUR, 3);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "mcvSmooth: only for CV_GAUSSIAN");
  // A size below 3 makes no pass: the target keeps its pixels.
  View(target.get()).setTo(9);
  mcvSmooth(source.get(), target.get(), CV_GAUSSIAN, 2);
  EXPECT_EQ(cv::countNonZero(View(target.get()) != 9), 0);

  Image f = Make(10, 8, IPL_DEPTH_32F, 1);
  View(f.get()).setTo(4.0f);
  View(f.get()).at<float>(4, 5) = 16.0f;
  // Sets a frame two pixels wide, which leaves the inner 6 x 4 pixels alone, the 16 among them.
  mcvSetBorder(f.get(), 2, -1.0);
  cv::Mat m = View(f.get());
  EXPECT_EQ(m.at<float>(0, 0), -1.0f);
  EXPECT_EQ(m.at<float>(7, 8), -1.0f);
  EXPECT_EQ(m.at<float>(2, 2), 4.0f);
  // The frame reaches index 1 for an argument of 1, so it is two pixels wide, and the mean is
  // taken over what lies inside it. Pixel (1, 1) goes from -1 to 4.5 while (2, 2) keeps its 4.
  mcvAddBorder(f.get(), 1);  // inner 6 x 4 pixels: mean (23 x 4 + 16) / 24 = 4.5
  EXPECT_FLOAT_EQ(m.at<float>(1, 1), 4.5f);
  EXPECT_FLOAT_EQ(m.at<float>(2, 2), 4.0f);
  testing::internal::CaptureStderr();
  // Both functions want float images and refuse this 8-bit one. Their messages have no line end,
  // so the captured text runs together in the order of the calls.
  mcvSetBorder(source.get(), 1, 0);
  mcvAddBorder(source.get(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "mcvSetBorder: wrong image format.Error when calling mcvAddBorder: image should be 32F");

  // Second derivatives of 0.01 x^2 and of 0.01 x y at the centre of a float image.
  Image q = Make(64, 64, IPL_DEPTH_32F, 1), p = Make(64, 64, IPL_DEPTH_32F, 1);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      View(q.get()).at<float>(y, x) = 0.01f * (x - 32) * (x - 32);
      View(p.get()).at<float>(y, x) = 0.01f * (x - 32) * (y - 32);
    }
  // The arguments after the position are the derivative orders in x and y, then sigma. The first
  // image varies only along x, so its second derivative in y is 0; the mixed order is tried on the
  // product image.
  EXPECT_NEAR(mcvGaussianDerivative(q.get(), 32, 32, 2, 0, 2.0f), 0.02f, 0.002f);
  EXPECT_NEAR(mcvGaussianDerivative(q.get(), 32, 32, 0, 2, 2.0f), 0.0f, 0.002f);
  EXPECT_NEAR(mcvGaussianDerivative(p.get(), 32, 32, 1, 1, 2.0f), 0.01f, 0.001f);
  testing::internal::CaptureStderr();
  // A first derivative alone is refused: a message and 0. As 0 is also a valid response, the
  // message is what tells the two apart.
  EXPECT_EQ(mcvGaussianDerivative(q.get(), 32, 32, 1, 0, 2.0f), 0.0f);
  Image unsignedShorts = Make(8, 8, IPL_DEPTH_16U, 1);
  EXPECT_EQ(mcvGaussianDerivative(unsignedShorts.get(), 4, 4, 2, 0, 1.0f), 0.0f);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "error when calling mcvGaussianDerivative"
            "mcvGaussianDerivative: wrong image format.");
}

TEST(vuImageUtils, GaussianDerivativeReadsRowsOfAnyChannelCountAndAnySigma) {
  // A colour image's rows are read as single-channel values: the response is
  // that of the grey image made of the first width bytes of each row.
  Image colour = Make(24, 20, IPL_DEPTH_8U, 3);
  cv::randu(View(colour.get()), 0, 256);
  // A header over the colour image's memory that takes 24 bytes of each row, 8 colour pixels, and
  // steps on by the full row length.
  const cv::Mat rows(20, 24, CV_8UC1, colour->imageData, static_cast<size_t>(colour->widthStep));
  Image grey = Make(24, 20);
  rows.copyTo(View(grey.get()));
  testing::internal::CaptureStderr();
  const float response = mcvGaussianDerivative(colour.get(), 12, 10, 1, 1, 1.5f);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(response, mcvGaussianDerivative(grey.get(), 12, 10, 1, 1, 1.5f));
  // Without this, two refusals that both return 0 would pass as agreement.
  EXPECT_NE(response, 0.0f);
  // A sigma of 0 is computed like any other: a window of one pixel whose
  // weight is 0 / 0.
  EXPECT_TRUE(std::isnan(mcvGaussianDerivative(grey.get(), 12, 10, 2, 0, 0.0f)));
}


TEST(vuImageUtils, ValueMapsAgainstOpenCV) {
  Image ramp = Ramp(40, 30);
  const cv::Mat original = View(ramp.get()).clone();

  // Gamma: OpenCV's pow on the normalised values is the reference.
  ImageGamma(ramp.get(), 0.5);
  cv::Mat expected;
  original.convertTo(expected, CV_64F, 1.0 / 255);
  cv::pow(expected, 0.5, expected);
  expected.convertTo(expected, CV_8U, 255);
  EXPECT_EQ(cv::norm(View(ramp.get()), expected, cv::NORM_INF), 0);

  // Stretch maps the range onto 0..255, whatever the depth.
  Image floats = Make(4, 1, IPL_DEPTH_32F);
  const cv::Mat values = (cv::Mat_<float>(1, 4) << -2, 0, 1, 6);
  values.copyTo(View(floats.get()));
  // The range -2 to 6 is 8 wide, so the value 0 becomes 2 / 8 x 255 = 63.75. A float image keeps
  // the fraction.
  ImageStretch(floats.get());
  EXPECT_FLOAT_EQ(View(floats.get()).at<float>(0), 0.f);
  EXPECT_FLOAT_EQ(View(floats.get()).at<float>(3), 255.f);
  EXPECT_FLOAT_EQ(View(floats.get()).at<float>(1), 63.75f);

  // Red and blue swap like OpenCV's BGR to RGB.
  Image colour = Make(3, 2, IPL_DEPTH_8U, 3);
  cv::randu(View(colour.get()), 0, 256);
  const cv::Mat before = View(colour.get()).clone();
  ImageSwapRedBlue(colour.get());
  cv::cvtColor(before, expected, cv::COLOR_BGR2RGB);
  EXPECT_EQ(cv::norm(View(colour.get()), expected, cv::NORM_INF), 0);

  // De-interlacing: odd rows are the mean of their neighbours, the last one kept.
  Image rows = Make(2, 5);
  const cv::Mat interlaced = (cv::Mat_<uint8_t>(5, 2) << 10, 0, 99, 99, 30, 200, 99, 99, 50, 100);
  interlaced.copyTo(View(rows.get()));
  // Row 1 becomes the mean of rows 0 and 2: (10 + 30) / 2 = 20 and (0 + 200) / 2 = 100. The 99s
  // must leave no trace.
  ImageDeinterlace(rows.get());
  EXPECT_EQ(View(rows.get()).at<uint8_t>(1, 0), 20);
  EXPECT_EQ(View(rows.get()).at<uint8_t>(1, 1), 100);
  EXPECT_EQ(View(rows.get()).at<uint8_t>(3, 0), 40);
  EXPECT_EQ(View(rows.get()).at<uint8_t>(4, 1), 100);
}

TEST(vuImageUtils, NoiseStaysWithinItsBoundsAndClamps) {
  vuSrand(3);
  struct Case {
    int low, high;  // low -1: uniform noise within +-high
  };
  for (const Case& c : {Case{-1, 5}, Case{2, 4}, Case{0, 0}}) {
    Image image = Make(64, 64);
    View(image.get()).setTo(128);
    View(image.get()).row(0).setTo(254);
    if (c.low < 0)
      ImageAddNoise(image.get(), c.high);
    else
      ImageAddNoiseBetween(image.get(), c.low, c.high);
    const cv::Mat m = View(image.get());
    cv::Mat d;
    // Measures how far each pixel moved from 128. Row 0 is left out because it starts at 254,
    // where clamping can shorten a step.
    cv::absdiff(m.rowRange(1, 64), cv::Scalar(128), d);
    double lo = 0, hi = 0;
    cv::minMaxLoc(d, &lo, &hi);
    EXPECT_LE(hi, c.high) << c.high;
    EXPECT_GE(lo, std::max(c.low, 0)) << c.low;
    // An image without any noise would meet the upper bound as well, so at least one pixel must
    // have moved unless the noise is 0.
    if (c.high > 0) {
      EXPECT_GT(hi, 0);
    }
    double top = 0;
    cv::minMaxLoc(m.row(0), nullptr, &top);
    EXPECT_LE(top, 255);
  }
  Image marked = Make(16, 16);
  View(marked.get()).setTo(7);
  View(marked.get()).at<uint8_t>(0, 0) = 9;
  ImageFillRandom(marked.get(), 7);
  EXPECT_EQ(View(marked.get()).at<uint8_t>(0, 0), 9);
  // A replacement is drawn at random and may itself be 7, so a few of the 255 may remain.
  EXPECT_LT(cv::countNonZero(View(marked.get()) == 7), 20) << "the sevens were replaced";

  Image random = Image(ImageRandom(32, 8));
  Image greys = Image(ImageRandomGrey(32, 8));
  // Later lines use both images, so a null result has to end the test here.
  ASSERT_TRUE(random && greys);
  EXPECT_EQ(greys->nChannels, 3);
  std::vector<cv::Mat> planes;
  cv::split(View(greys.get()), planes);
  EXPECT_EQ(cv::norm(planes[0], planes[2], cv::NORM_INF), 0);
  // A negative size gives null, unlike the size of 0 below.
  EXPECT_EQ(ImageRandom(-1, 8), nullptr);
  Image empty(ImageRandomGrey(0, 8));  // a size of 0 is no fault: an empty image
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->width, 0);
  Image emptyPatch(ImageCopyPatch(greys.get(), 0, 0, 4, 0));
  ASSERT_TRUE(emptyPatch);
  EXPECT_EQ(emptyPatch->height, 0);
}

TEST(vuImageUtils, ValueMapsWorkOnTheBytesOfAnyFormat) {
  vuSrand(5);
  // Each map changes the first width x channels bytes of a row and nothing past them.
  struct Case {
    const char* name;
    int depth, channels;
    // A plain function pointer; the lambdas convert to it because they capture nothing.
    void (*map)(IplImage*);
  } cases[] = {
      {"fill random, colour", IPL_DEPTH_8U, 3, [](IplImage* i) { ImageFillRandom(i, 100); }},
      {"noise, 16-bit", IPL_DEPTH_16U, 1, [](IplImage* i) { ImageAddNoise(i, 20); }},
      {"noise between, colour", IPL_DEPTH_8U, 3,
       [](IplImage* i) { ImageAddNoiseBetween(i, 10, 20); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image image = Make(7, 5, c.depth, c.channels);
    std::memset(image->imageData, 100, image->imageSize);
    c.map(image.get());
    // For the 16-bit image this is 7 of the 14 bytes of pixel data in a row, so the map treats
    // single bytes and stops halfway along the row.
    const int bytes = 7 * c.channels;
    int changed = 0;
    for (int y = 0; y < 5; ++y) {
      const uint8_t* row = reinterpret_cast<uint8_t*>(image->imageData) + y * image->widthStep;
      for (int x = 0; x < image->widthStep; ++x) {
        if (x >= bytes) {
          ASSERT_EQ(row[x], 100) << "row " << y << ", byte " << x;
        }
        changed += row[x] != 100;
      }
    }
    // Noise can be 0 and a random value can be 100 again, so only more than half of the bytes are
    // required to change.
    EXPECT_GT(changed, 5 * bytes / 2);
  }
  // An empty range of magnitudes leaves the image as it was.
  Image image = Make(4, 4);
  View(image.get()).setTo(100);
  ImageAddNoiseBetween(image.get(), 5, 4);
  EXPECT_EQ(cv::countNonZero(View(image.get()) != 100), 0);

  // De-interlacing of 16-bit images; the channel swap leaves images other
  // than 8-bit as they are.
  Image shorts = Make(2, 3, IPL_DEPTH_16U, 3);
  cv::Mat s = View(shorts.get());
  s.row(0).setTo(cv::Scalar(1000, 2000, 3000));
  s.row(1).setTo(cv::Scalar(7, 7, 7));
  s.row(2).setTo(cv::Scalar(3000, 4000, 5000));
  // Here whole 16-bit samples are averaged, channel by channel: (1000 + 3000) / 2 = 2000.
  ImageDeinterlace(shorts.get());
  EXPECT_EQ(s.at<cv::Vec3w>(1, 1), cv::Vec3w(2000, 3000, 4000));
  Image floats = Make(2, 3, IPL_DEPTH_32F, 3);
  View(floats.get()).setTo(cv::Scalar(0.25, 0.5, 0.75));
  // Pointers, because the owning type cannot be copied into the list.
  for (Image* other : {&shorts, &floats}) {
    const cv::Mat before = View(other->get()).clone();
    ImageSwapRedBlue(other->get());
    EXPECT_EQ(cv::norm(View(other->get()), before, cv::NORM_INF), 0) << (*other)->depth;
  }
}

TEST(vuImageUtils, NewImagesCopiesResizesZoomsAndPastes) {
  Image ramp = Ramp(40, 30);
  int width = -1, height = -1;
  // The size reported must be that of the whole image, not the 10 x 5 region. The region is reset
  // right after, as it would narrow the matrix headers made from this image later on.
  cvSetImageROI(ramp.get(), cvRect(2, 3, 10, 5));
  ImageGetSize(ramp.get(), width, height);
  cvResetImageROI(ramp.get());
  EXPECT_EQ(width, 40);
  EXPECT_EQ(height, 30);
  ImageGetSize(nullptr, width, height);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
  Image like = Image(ImageCreateLike(ramp.get()));
  EXPECT_EQ(like->width, 40);
  EXPECT_EQ(like->depth, ramp->depth);

  Image patch = Image(ImageCopyPatchCentered(ramp.get(), 20, 15, 5, 3));
  // The corner is 20 - 5 / 2 = 18 and 15 - 3 / 2 = 14.
  EXPECT_EQ(cv::norm(View(patch.get()), View(ramp.get())(cv::Rect(18, 14, 5, 3)), cv::NORM_INF), 0);
  // 36 + 4 = 40 equals the width, so nothing is copied. The caller still gets an image of the
  // requested size, filled with zeros, and not null.
  Image refused = Image(ImageCopyPatch(ramp.get(), 36, 0, 4, 4));  // touches the right edge
  EXPECT_EQ(cv::countNonZero(View(refused.get())), 0);

  // Height follows from the width: 30 x 20 / 40 = 15. A height given as third argument is taken as
  // it is, even if it distorts the image.
  Image half = Image(ImageResizeToWidth(ramp.get(), 20));
  EXPECT_EQ(half->height, 15) << "the aspect ratio is kept";
  cv::Mat expected;
  cv::resize(View(ramp.get()), expected, cv::Size(20, 15), 0, 0, cv::INTER_LINEAR);
  EXPECT_EQ(cv::norm(View(half.get()), expected, cv::NORM_INF), 0);
  Image stretched = Image(ImageResizeToWidth(ramp.get(), 20, 40));
  EXPECT_EQ(stretched->height, 40);

  // Zoom by 2 about (10, 8): the window of the image's size centred on (20, 16).
  Image zoomed = Image(ImageZoom(ramp.get(), 2.0, 10, 8));
  cv::resize(View(ramp.get()), expected, cv::Size(), 2.0, 2.0, cv::INTER_LINEAR);
  EXPECT_EQ(cv::norm(View(zoomed.get()), expected(cv::Rect(0, 1, 40, 30)), cv::NORM_INF), 0);

  // Pasting clips to the target and turns grey into colour.
  Image canvas = Make(10, 10, IPL_DEPTH_8U, 3);
  View(canvas.get()).setTo(0);
  Image grey = Make(4, 4);
  View(grey.get()).setTo(77);
  // The 4 x 4 patch would cover columns 8 to 11 and rows -1 to 2; columns 8 and 9 and rows 0 to 2
  // are left after clipping. The pixels checked for 0 lie just outside that.
  ImagePaste(canvas.get(), grey.get(), 8, -1);
  EXPECT_EQ(View(canvas.get()).at<cv::Vec3b>(0, 9), cv::Vec3b(77, 77, 77));
  EXPECT_EQ(View(canvas.get()).at<cv::Vec3b>(3, 9), cv::Vec3b(0, 0, 0));
  EXPECT_EQ(View(canvas.get()).at<cv::Vec3b>(0, 7), cv::Vec3b(0, 0, 0));

  Image colour = Make(8, 6, IPL_DEPTH_8U, 3);
  cv::randu(View(colour.get()), 0, 256);
  Image toGrey = Image(ImageToGrey(colour.get()));
  cv::cvtColor(View(colour.get()), expected, cv::COLOR_BGR2GRAY);
  EXPECT_EQ(cv::norm(View(toGrey.get()), expected, cv::NORM_INF), 0);
  Image withAlpha = Make(8, 6, IPL_DEPTH_8U, 4);
  cv::randu(View(withAlpha.get()), 0, 256);
  Image alphaToGrey = Image(ImageToGrey(withAlpha.get()));
  ASSERT_TRUE(alphaToGrey);
  cv::cvtColor(View(withAlpha.get()), expected, cv::COLOR_BGRA2GRAY);
  EXPECT_EQ(cv::norm(View(alphaToGrey.get()), expected, cv::NORM_INF), 0);
}

TEST(vuImageUtils, FilesAreSavedRescaledAndLoadedWithProgressText) {
  const std::filesystem::path folder =
      std::filesystem::path(testing::TempDir()) / "vu_image_utils_files";
  std::filesystem::create_directories(folder);
  // The number is put into the name as by printf, so 7 with %03d gives image007.png.
  const std::string format = (folder / "image%03d.png").string();
  Image floats = Make(8, 4, IPL_DEPTH_32F);
  View(floats.get()).setTo(-1.0f);
  View(floats.get()).at<float>(0, 0) = 3.0f;
  const std::string saved = (folder / "image007.png").string();
  {
    vuConsoleCapture console;
    // Everything below reads this file, so a failed save ends the test. The range in the text is
    // the lowest and highest pixel value.
    ASSERT_TRUE(ImageSave(floats.get(), format.c_str(), 7));
    EXPECT_EQ(console.Out(), "(saving " + saved + "...[-1 : 3] ok)");
  }
  {
    vuConsoleCapture console;
    Image loaded(ImageLoad(format.c_str(), 7));
    EXPECT_TRUE(loaded);
    EXPECT_EQ(console.Out(), "(loading " + saved + "...ok)");
  }
  Image loaded = Image(ImageLoad(format.c_str(), 7, false));
  ASSERT_TRUE(loaded);
  // The file holds 8 bits per pixel: on saving, the range -1 to 3 was stretched to 0 to 255, so a
  // float image does not come back with its old values.
  EXPECT_EQ(loaded->depth, IPL_DEPTH_8U);
  EXPECT_EQ(View(loaded.get()).at<uint8_t>(0, 0), 255);
  EXPECT_EQ(View(loaded.get()).at<uint8_t>(1, 1), 0);
  {
    const std::string missing = (folder / "missing.png").string();
    // Its folder does not exist and is not created by the save, which therefore fails. In both
    // failures the text ends at the error mark, with no closing bracket.
    const std::string unwritable = (folder / "no/such/dir.png").string();
    vuConsoleCapture console;
    EXPECT_EQ(ImageLoad(missing), nullptr);
    EXPECT_FALSE(ImageSave(floats.get(), unwritable));
    EXPECT_EQ(console.Out(), "(loading " + missing + "...ERROR !(saving " + unwritable +
                                 "...[-1 : 3] ERROR !");
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
