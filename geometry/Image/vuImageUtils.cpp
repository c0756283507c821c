/*
 * Offers drawing, filtering, conversion, patch, noise and file operations on IplImage, most of
 * them carried out by the OpenCV C++ functions. WholeImage is the usual way in: it lays a cv::Mat
 * header over the pixels of the image, so writing to that matrix changes the image itself, and an
 * empty result marks input that cannot be handled. Functions check type and size before calling
 * the library, because it throws on a mismatch, and then return quietly, log an error or give
 * null. Functions that return a newly created image leave its release to the caller; the random
 * ones draw from the shared vuRand generator.
 */
#include "geometry/Image/vuImageUtils.h"

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/imgproc/types_c.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include "core/Base/vuRandom.h"
#include "core/Log/vuLogConsole.h"

namespace {

// Messages.
constexpr char kSmoothOnlyGaussian[] = "mcvSmooth: only for CV_GAUSSIAN";
constexpr char kGaussianDerivativeOrder[] = "error when calling mcvGaussianDerivative";
constexpr char kGaussianDerivativeFormat[] = "mcvGaussianDerivative: wrong image format.";
constexpr char kSetBorderFormat[] = "mcvSetBorder: wrong image format.";
constexpr char kAddBorderNot32F[] = "Error when calling mcvAddBorder: image should be 32F";

/// A header over the whole image (its region of interest ignored); empty for
/// a null, planar or unsupported image.
cv::Mat WholeImage(const IplImage* image) {
  if (!image || !image->imageData || image->dataOrder != IPL_DATA_ORDER_PIXEL ||
      image->nChannels < 1 || image->nChannels > 4 || image->width <= 0 || image->height <= 0)
    return cv::Mat();
  // The header shares the pixels and owns nothing, so the image must outlive it. Passing widthStep
  // keeps rows aligned when they carry padding bytes, and a const image still yields a writable
  // matrix.
  const int depth = IPL2CV_DEPTH(image->depth);
  return cv::Mat(image->height, image->width, CV_MAKETYPE(depth, image->nChannels),
                 image->imageData, static_cast<size_t>(image->widthStep));
}

cv::Scalar Colour(const double colour[4]) {
  return cv::Scalar(colour[0], colour[1], colour[2], colour[3]);
}

}  // namespace

// ---------------------------------------------------------------- patches

IplImage* ImageGetPatch(const IplImage* image, int x, int y, IplImage* patch) {
  // The same patch pointer comes back whether or not pixels were copied, so a refusal cannot be
  // told from the result. In an image 100 wide, a patch 20 wide is accepted for x from 0 to 79;
  // the 64-bit sums keep a huge x from overflowing.
  const cv::Mat source = WholeImage(image);
  cv::Mat target = WholeImage(patch);
  // The library's copy refuses a patch of another depth or channel count.
  if (source.empty() || target.empty() || source.type() != target.type()) return patch;
  // Strictly inside: a rectangle touching the right or bottom edge is refused.
  if (x < 0 || y < 0 || static_cast<int64_t>(x) + target.cols >= source.cols ||
      static_cast<int64_t>(y) + target.rows >= source.rows)
    return patch;
  source(cv::Rect(x, y, target.cols, target.rows)).copyTo(target);
  return patch;
}

// The halves are rounded down, so a patch 4 or 5 pixels wide both put column cx of the image into
// patch column 2.
IplImage* ImageBlitCentered(const IplImage* image, IplImage* patch, int cx, int cy) {
  if (!patch) return patch;
  return ImageGetPatch(image, cx - patch->width / 2, cy - patch->height / 2, patch);
}

// Works on bytes, width of them per row, which is the whole row for an 8-bit image with one
// channel. Stepping by widthStep skips the padding between rows.
void ImageFill(IplImage* image, uint8_t from, uint8_t to) {
  if (!image || !image->imageData) return;  // no pixels to examine
  for (int r = 0; r < image->height; ++r) {
    uint8_t* row = reinterpret_cast<uint8_t*>(image->imageData) +
                   static_cast<size_t>(r) * image->widthStep;
    for (int c = 0; c < image->width; ++c)
      if (row[c] == from) row[c] = to;
  }
}

// ---------------------------------------------------------------- 3x3 matrices

void Matrix3x3Rotation(double out[9], double angle) {
  // The angle is in radians and the matrix acts on column vectors: (1, 0) goes to (cos, sin).
  const double c = std::cos(angle), s = std::sin(angle);
  const double m[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
  std::memcpy(out, m, sizeof(m));
}

void Matrix3x3Diagonal(double out[9], double a, double b, double c) {
  const double m[9] = {a, 0, 0, 0, b, 0, 0, 0, c};
  std::memcpy(out, m, sizeof(m));
}

void Matrix3x3Translation(double out[9], double tx, double ty) {
  const double m[9] = {1, 0, tx, 0, 1, ty, 0, 0, 1};
  std::memcpy(out, m, sizeof(m));
}

void Matrix3x3Product(double out[9], const double a[9], const double b[9]) {
  // The result is built in a local array and copied at the end, so out may be the same array as a
  // or b. AffineFromParameters depends on this when it multiplies into m.
  double m[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      m[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
  std::memcpy(out, m, sizeof(m));
}

// Row j of b is read where a plain product would read column j, which transposes b without a
// separate step.
void Matrix3x3ProductABt(double out[9], const double a[9], const double b[9]) {
  double m[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      m[3 * i + j] =
          a[3 * i] * b[3 * j] + a[3 * i + 1] * b[3 * j + 1] + a[3 * i + 2] * b[3 * j + 2];
  std::memcpy(out, m, sizeof(m));
}

void Matrix3x3ProductRMRt(double out[9], const double r[9], const double m[9]) {
  double rm[9];
  Matrix3x3Product(rm, r, m);
  Matrix3x3ProductABt(out, rm, r);
}

void AffineFromParameters(float out[6], int u, int v, float theta, float phi, float lambda1,
                          float lambda2, float cx, float cy) {
  // Each product puts the new factor on the left, so the steps apply to a point in the order
  // written: move (cx, cy) to the origin, turn by -theta, turn by phi, divide the axes by the
  // lambdas, turn back by -phi. The lambdas must not be 0.
  double m[9], f[9];
  Matrix3x3Translation(m, -static_cast<double>(cx), -static_cast<double>(cy));
  Matrix3x3Rotation(f, -static_cast<double>(theta));
  Matrix3x3Product(m, f, m);
  Matrix3x3Rotation(f, phi);
  Matrix3x3Product(m, f, m);
  Matrix3x3Diagonal(f, 1.0 / lambda1, 1.0 / lambda2, 1.0);
  Matrix3x3Product(m, f, m);
  Matrix3x3Rotation(f, -static_cast<double>(phi));
  Matrix3x3Product(m, f, m);
  out[0] = static_cast<float>(m[0]);
  out[1] = static_cast<float>(m[1]);
  // The last step moves the origin to (u, v), so (cx, cy) lands exactly there. With both angles 0,
  // lambdas 2 and 1, centre (16, 16) and target (100, 50), the point (18, 16) goes to (2 / 2 +
  // 100, 50) = (101, 50).
  out[2] = static_cast<float>(m[2]) + static_cast<float>(u);
  out[3] = static_cast<float>(m[3]);
  out[4] = static_cast<float>(m[4]);
  out[5] = static_cast<float>(m[5]) + static_cast<float>(v);
}

// ---------------------------------------------------------------- colours and drawing

void RandomColor(double out[4], int index, double intensity) {
  if (index == -1) index = vuRand() % 6;
  // The remainder keeps the sign of index, so -2 gives -2 and ends in the fixed grey below, while
  // -6 gives 0 and is red. Index 7 gives 1, green. The grey ignores intensity.
  const int which = index % 6;
  out[3] = 0.0;
  if (which < 0) {
    out[0] = out[1] = out[2] = 128.0;
    return;
  }
  // B, G, R of red, green, blue, yellow, cyan, magenta.
  static const double kTable[6][3] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0},
                                      {0, 1, 1}, {1, 1, 0}, {1, 0, 1}};
  for (int i = 0; i < 3; ++i) out[i] = kTable[which][i] * intensity * 255.0;
}

// Takes hue, saturation and value in 0..1 and gives components in 0..255. The hue circle is cut
// into six sectors; within one, a single component rises or falls with f while the others stay at
// v or p.
void HsvToRgb(double h, double s, double v, double& r, double& g, double& b) {
  if (s <= 0.0) {
    r = g = b = v * 255.0;
    return;
  }
  double sector = h * 6.0;
  // Hue 1 is the same colour as hue 0, so it re-enters the first sector. Hue 2/3 gives sector 4
  // with f = 0, so at full saturation and value the result is pure blue.
  if (sector >= 6.0) sector = 0.0;
  const int i = static_cast<int>(std::floor(sector));
  const double f = sector - i;
  const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  double rgb[3];
  switch (i) {
    case 0: rgb[0] = v, rgb[1] = t, rgb[2] = p; break;
    case 1: rgb[0] = q, rgb[1] = v, rgb[2] = p; break;
    case 2: rgb[0] = p, rgb[1] = v, rgb[2] = t; break;
    case 3: rgb[0] = p, rgb[1] = q, rgb[2] = v; break;
    case 4: rgb[0] = t, rgb[1] = p, rgb[2] = v; break;
    default: rgb[0] = v, rgb[1] = p, rgb[2] = q; break;
  }
  r = rgb[0] * 255.0;
  g = rgb[1] * 255.0;
  b = rgb[2] * 255.0;
}

void DrawSquare(IplImage* image, int x, int y, int size, const double colour[4]) {
  cv::Mat m = WholeImage(image);
  if (m.empty()) return;
  // The square reaches h pixels to each side of the centre, so its side is 2h + 1: sizes 4 and 5
  // both give h = 2 and a side of 5 pixels. The crosses below halve their size in the same way.
  const int h = size / 2;
  cv::rectangle(m, cv::Point(x - h, y - h), cv::Point(x + h, y + h), Colour(colour));
}

void DrawXCross(IplImage* image, int x, int y, int size, const double colour[4]) {
  cv::Mat m = WholeImage(image);
  if (m.empty()) return;
  const int h = size / 2;
  cv::line(m, cv::Point(x - h, y - h), cv::Point(x + h, y + h), Colour(colour));
  cv::line(m, cv::Point(x - h, y + h), cv::Point(x + h, y - h), Colour(colour));
}

void DrawPlusCross(IplImage* image, int x, int y, int size, const double colour[4]) {
  cv::Mat m = WholeImage(image);
  if (m.empty()) return;
  const int h = size / 2;
  cv::line(m, cv::Point(x - h, y), cv::Point(x + h, y), Colour(colour));
  cv::line(m, cv::Point(x, y - h), cv::Point(x, y + h), Colour(colour));
}

// size is the diameter; sizes 0 and 1 give radius 0.
void DrawCircle(IplImage* image, int x, int y, int size, const double colour[4]) {
  cv::Mat m = WholeImage(image);
  // The library refuses a negative radius.
  if (m.empty() || size / 2 < 0) return;
  cv::circle(m, cv::Point(x, y), size / 2, Colour(colour));
}

void DrawLineBW(IplImage* image, int x1, int y1, int x2, int y2, int thickness) {
  cv::Mat m = WholeImage(image);
  // The library refuses a line thinner than one pixel.
  if (m.empty() || thickness < 1) return;
  // The black line goes first and is two pixels thicker, so the white one drawn over it keeps a
  // dark rim on both sides and stays visible on any background. In reverse order the black would
  // hide the white.
  cv::line(m, cv::Point(x1, y1), cv::Point(x2, y2), cv::Scalar::all(0), thickness + 2);
  cv::line(m, cv::Point(x1, y1), cv::Point(x2, y2), cv::Scalar::all(255), thickness);
}

// Returns a new 8-bit, three-channel image whatever accepted type comes in, or null for other
// types.
IplImage* ImageToColorDisplay(const IplImage* image) {
  const cv::Mat source = WholeImage(image);
  if (source.empty()) return nullptr;
  cv::Mat grey8;
  if (source.type() == CV_8UC3) {
    grey8 = source;
  } else if (source.type() == CV_8UC1) {
    grey8 = source;
  } else if (source.type() == CV_32FC1) {
    double lo = 0, hi = 0;
    cv::minMaxLoc(source, &lo, &hi);
    // Maps the range lo..hi to 0..255. For values from -1 to 3 the scale is 63.75 and the shift
    // +63.75, so -1 becomes 0 and 3 becomes 255. A constant image would divide by zero, so its
    // scale is 0 and it turns black.
    const double scale = hi > lo ? 255.0 / (hi - lo) : 0.0;
    source.convertTo(grey8, CV_8U, scale, -lo * scale);
  } else {
    return nullptr;  // the library's colour conversion refuses the others
  }
  IplImage* out = cvCreateImage(cvSize(source.cols, source.rows), IPL_DEPTH_8U, 3);
  // target already has the size and type that the copy or conversion produces, so the library
  // writes straight into the pixels of out and does not allocate another buffer.
  cv::Mat target = WholeImage(out);
  if (grey8.channels() == 3)
    grey8.copyTo(target);
  else
    cv::cvtColor(grey8, target, cv::COLOR_GRAY2BGR);
  return out;
}

namespace {

// Band index of every pixel of `values` (already mapped), 0 .. levels - 1.
cv::Mat1i Bands(const cv::Mat1f& values, int levels) {
  double lo = 0, hi = 0;
  cv::minMaxLoc(values, &lo, &hi);
  // Splits lo..hi into equal bands. With values 0 to 10 and 5 levels the scale is 0.5: 9 falls in
  // band 4, and 10 would give 5, which the minimum below brings back to 4. A constant image is all
  // band 0.
  const double scale = hi > lo ? levels / (hi - lo) : 0.0;
  cv::Mat1i bands(values.size());
  for (int y = 0; y < values.rows; ++y)
    for (int x = 0; x < values.cols; ++x)
      bands(y, x) = std::min(levels - 1, static_cast<int>((values(y, x) - lo) * scale));
  return bands;
}

// Looks just to the right and below, so a border between two bands is marked on one side and comes
// out one pixel thick. In the last column or row the missing neighbour is left out.
bool OnBoundary(const cv::Mat1i& bands, int x, int y) {
  return (x + 1 < bands.cols && bands(y, x + 1) != bands(y, x)) ||
         (y + 1 < bands.rows && bands(y + 1, x) != bands(y, x));
}

IplImage* IsoLevels(const IplImage* image, int levels, bool logarithmic) {
  const cv::Mat source = WholeImage(image);
  // Values are taken as floats; the conversion refuses several channels of
  // another depth.
  if (source.empty() || (source.channels() != 1 && source.depth() != CV_32F)) return nullptr;
  // The clone matters: a float image would otherwise share its pixels with values, and the
  // logarithm below would overwrite the caller's image.
  cv::Mat1f values = source.clone();
  if (logarithmic) {
    double lo = 0;
    cv::minMaxLoc(values, &lo, nullptr);
    // Shifting the minimum to 0 and adding 1 keeps the argument of the logarithm at 1 or more, so
    // the result is finite and starts at 0.
    values -= lo;
    cv::log(values + 1.0f, values);
  }
  const cv::Mat1i bands = Bands(values, levels);
  IplImage* out = cvCreateImage(cvSize(source.cols, source.rows), IPL_DEPTH_8U, 3);
  cv::Mat3b target = WholeImage(out);
  for (int y = 0; y < target.rows; ++y) {
    for (int x = 0; x < target.cols; ++x) {
      cv::Vec3b& pixel = target(y, x);
      const int band = bands(y, x);
      if (OnBoundary(bands, x, y)) {
        // Pixels are stored blue, green, red: contour lines are black over the colour scale and
        // red over the grey one.
        pixel = logarithmic ? cv::Vec3b(0, 0, 0) : cv::Vec3b(0, 0, 255);
      } else if (logarithmic) {
        double r, g, b;
        // Hue runs from 0 (red) for the lowest band to 2/3 (blue) for the highest. The maximum
        // avoids a division by zero with a single level.
        HsvToRgb(2.0 / 3.0 * band / std::max(1, levels - 1), 1.0, 1.0, r, g, b);
        pixel = cv::Vec3b(cv::saturate_cast<uint8_t>(b), cv::saturate_cast<uint8_t>(g),
                          cv::saturate_cast<uint8_t>(r));
      } else {
        // Takes the middle of the band as its grey: with 4 levels, band 0 gives 31.875, stored as
        // 32, and band 3 gives 223.
        const uint8_t grey = cv::saturate_cast<uint8_t>(255.0 * (band + 0.5) / levels);
        pixel = cv::Vec3b(grey, grey, grey);
      }
    }
  }
  return out;
}

}  // namespace

IplImage* ImageIsoLevelsLog(const IplImage* image, int levels) { return IsoLevels(image, levels, true); }

IplImage* ImageIsoLevelsLinear(const IplImage* image, int levels) {
  return IsoLevels(image, levels, false);
}

// Paints a red pixel on display at each strict local extremum of values and returns how many there
// are, or -1 when the images do not fit together.
int ImageMarkExtrema(IplImage* display, const IplImage* values, bool maxima) {
  cv::Mat target = WholeImage(display);
  const cv::Mat source = WholeImage(values);
  // Another type or size would be read or written past the images.
  if (target.empty() || source.empty() || target.type() != CV_8UC3 || source.type() != CV_32FC1 ||
      target.size() != source.size())
    return -1;
  int marked = 0;
  // The outermost rows and columns are left out, so all eight neighbours exist for each pixel
  // tested.
  for (int y = 1; y + 1 < source.rows; ++y) {
    for (int x = 1; x + 1 < source.cols; ++x) {
      const float v = source.at<float>(y, x);
      bool strict = true;
      for (int dy = -1; dy <= 1 && strict; ++dy)
        for (int dx = -1; dx <= 1 && strict; ++dx) {
          if (!dx && !dy) continue;
          const float n = source.at<float>(y + dy, x + dx);
          // An equal neighbour ends the test, so a flat top of two or more equal pixels is not
          // marked. A comparison with NaN is false and has the same effect.
          strict = maxima ? v > n : v < n;
        }
      if (!strict) continue;
      target.at<cv::Vec3b>(y, x) = cv::Vec3b(0, 0, 255);
      ++marked;
    }
  }
  return marked;
}

// ---------------------------------------------------------------- filters and borders

void mcvSmooth(const IplImage* source, IplImage* target, int type, int size) {
  if (type != CV_GAUSSIAN) {
    LogConsoleError(kSmoothOnlyGaussian);
    return;
  }
  const cv::Mat src = WholeImage(source);
  cv::Mat dst = WholeImage(target);
  // The library's smoothing refuses images of other sizes or types.
  if (src.empty() || dst.empty() || src.type() != dst.type() || src.size() != dst.size()) return;
  bool first = true;  // the first pass reads the source
  // size is spent greedily on passes of 7, then 5, then 3, and a rest below 3 is dropped: 12 gives
  // 7 and 5, while 15 gives 7 and 7. Later passes blur the target in place, so the effects add up.
  for (int aperture : {7, 5, 3}) {
    while (size >= aperture) {
      cv::GaussianBlur(first ? src : dst, dst, cv::Size(aperture, aperture), 0, 0,
                       cv::BORDER_REPLICATE);
      first = false;
      size -= aperture;
    }
  }
  // A size below 3 makes no pass: the target keeps its pixels.
}

// Gives the response of one pixel to a second-order derivative of a Gaussian, summed directly over
// a square window. The orders (2, 0), (1, 1) and (0, 2) are accepted; a refusal returns 0, which
// can also be a genuine response. Sigma is used as a divisor and must not be 0.
float mcvGaussianDerivative(const IplImage* image, int x, int y, int orderX, int orderY,
                            float sigma) {
  const bool xx = orderX == 2 && orderY == 0, xy = orderX == 1 && orderY == 1,
             yy = orderX == 0 && orderY == 2;
  if (!xx && !xy && !yy) {
    LogConsoleError(kGaussianDerivativeOrder);
    return 0.0f;
  }
  // Rows are read as single-channel values, width of them per row.
  const cv::Mat m = WholeImage(image);
  if (m.empty() || (m.depth() != CV_8U && m.depth() != CV_16S && m.depth() != CV_32F)) {
    LogConsoleError(kGaussianDerivativeFormat);
    return 0.0f;
  }
  // The window grows with sigma: 2 gives 8.49, rounded to a radius of 8 and a window of 17 x 17
  // pixels.
  const int radius = static_cast<int>(std::lround(3.0 * std::sqrt(2.0) * sigma));
  const double s2 = static_cast<double>(sigma) * sigma;
  const double norm = 1.0 / (2.0 * M_PI * s2);
  double sum = 0.0;
  for (int j = -radius; j <= radius; ++j) {
    for (int i = -radius; i <= radius; ++i) {
      const int px = x + i, py = y + j;
      // Positions outside the image count as 128 whatever the depth, so near the edges the
      // response includes a step towards that value.
      double value = 128.0;
      if (px >= 0 && py >= 0 && px < m.cols && py < m.rows) {
        switch (m.depth()) {
          case CV_8U: value = m.ptr<uint8_t>(py)[px]; break;
          case CV_16S: value = m.ptr<int16_t>(py)[px]; break;
          default: value = m.ptr<float>(py)[px]; break;
        }
      }
      const double g = norm * std::exp(-(i * i + j * j) / (2.0 * s2));
      double k;
      // These are the second derivatives of the Gaussian g: (i^2 / sigma^4 - 1 / sigma^2) g along
      // one axis, and i j / sigma^4 times g for the mixed one.
      if (xx)
        k = (i * i / (s2 * s2) - 1.0 / s2) * g;
      else if (yy)
        k = (j * j / (s2 * s2) - 1.0 / s2) * g;
      else
        k = (i * j / (s2 * s2)) * g;
      sum += value * k;
    }
  }
  return static_cast<float>(sum);
}

void mcvSetBorder(IplImage* image, int width, double value) {
  cv::Mat m = WholeImage(image);
  if (m.empty() || (m.depth() != CV_16S && m.depth() != CV_32F)) {
    LogConsoleError(kSetBorderFormat);
    return;
  }
  if (width < 0) return;  // the library refuses a negative range of rows
  // A border wider than the image covers it, no more.
  const int w = std::min(width, std::max(m.cols, m.rows));
  const cv::Scalar v = cv::Scalar::all(value);
  // The four strips overlap at the corners, which does no harm since they all write the same
  // value. Clamping each strip to the number of rows or columns keeps the ranges inside a narrow
  // image.
  m.rowRange(0, std::min(w, m.rows)).setTo(v);
  m.rowRange(std::max(0, m.rows - w), m.rows).setTo(v);
  m.colRange(0, std::min(w, m.cols)).setTo(v);
  m.colRange(std::max(0, m.cols - w), m.cols).setTo(v);
}

void mcvAddBorder(IplImage* image, int width) {
  cv::Mat m = WholeImage(image);
  if (m.empty() || m.depth() != CV_32F) {
    LogConsoleError(kAddBorderNot32F);
    return;
  }
  if (width < -1) return;  // the library refuses a negative range of rows
  // The border is one pixel wider than asked: width 2 overwrites 3 pixels on each side, and width
  // -1 overwrites none. The mean comes from the pixels inside it, before anything is overwritten.
  const int b = width + 1;
  // Without inner pixels the border gets 0.
  double mean = 0.0;
  if (m.cols > 2 * b && m.rows > 2 * b)
    mean = cv::mean(m(cv::Rect(b, b, m.cols - 2 * b, m.rows - 2 * b)))[0];
  const cv::Scalar v = cv::Scalar::all(mean);
  // A border wider than the image covers it, no more.
  const int w = std::min(b, std::max(m.cols, m.rows));
  m.rowRange(0, std::min(w, m.rows)).setTo(v);
  m.rowRange(std::max(0, m.rows - w), m.rows).setTo(v);
  m.colRange(0, std::min(w, m.cols)).setTo(v);
  m.colRange(std::max(0, m.cols - w), m.cols).setTo(v);
}

// ---------------------------------------------------------------- value maps

namespace {

const char* const kSaving = "(saving %s...";
const char* const kSavingRange = "[%g : %g] ";
const char* const kLoading = "(loading %s...";
const char* const kDone = "ok)";
const char* const kFailed = "ERROR !";

// Calls f on the first width x channels bytes of every row, whatever the depth.
template <typename F>
void ForEachByte(IplImage* image, F f) {
  cv::Mat m = WholeImage(image);
  if (m.empty()) return;
  const int n = m.cols * m.channels();
  for (int y = 0; y < m.rows; ++y)
    for (uint8_t* p = m.ptr(y); p != m.ptr(y) + n; ++p) f(*p);
}

uint8_t RandomByte() { return static_cast<uint8_t>(vuRand() % 256); }

// lo + rand % (hi - lo + 1) from the process-wide generator, the range taken
// wide: uniform in [lo, hi] when hi >= lo.
int RandomBetween(int lo, int hi) {
  // For lo = -3 and hi = 3 the remainder is taken by 7 and runs from 0 to 6, giving -3 to 3. The
  // caller must rule out hi = lo - 1, where the divisor is 0.
  return static_cast<int>(lo + vuRand() % (static_cast<int64_t>(hi) - lo + 1));
}

// Copies a matrix into a new IplImage that the caller must release. The copy is needed because the
// matrices passed in free their own pixels when they go out of scope.
IplImage* NewImageFrom(const cv::Mat& m) {
  IplImage* out = cvCreateImage(cvSize(m.cols, m.rows), CV_MAT_DEPTH(m.type()) == CV_8U ? IPL_DEPTH_8U
                                                      : CV_MAT_DEPTH(m.type()) == CV_16S ? IPL_DEPTH_16S
                                                      : CV_MAT_DEPTH(m.type()) == CV_32F ? IPL_DEPTH_32F
                                                                                         : IPL_DEPTH_64F,
                                m.channels());
  m.copyTo(WholeImage(out));
  return out;
}

// The format has to consume exactly one int: "img%03d.png" with 7 gives "img007.png". A null
// format gives an empty name, and names are cut at 4095 characters.
std::string Printed(const char* format, int number) {
  char name[4096];
  std::snprintf(name, sizeof name, format ? format : "", number);
  return name;
}

}  // namespace

void ImageSwapRedBlue(IplImage* image) {
  cv::Mat m = WholeImage(image);
  if (m.empty() || m.type() != CV_8UC3) return;
  cv::cvtColor(m, m, cv::COLOR_BGR2RGB);
}

void ImageStretch(IplImage* image) {
  cv::Mat m = WholeImage(image);
  if (m.empty()) return;
  double lo = 0, hi = 0;
  // minMaxLoc takes one channel, so the image is viewed as one wide channel. All channels thus
  // share a single range and are scaled alike.
  cv::minMaxLoc(m.reshape(1), &lo, &hi);
  const double scale = hi > lo ? 255.0 / (hi - lo) : 0.0;
  // Size and type stay the same, so the result goes back into the image's own pixels. A range of
  // 50 to 200 gives scale 1.7 and shift -85, which sends 50 to 0 and 200 to 255.
  m.convertTo(m, -1, scale, -lo * scale);
}

void ImageFillRandom(IplImage* image, uint8_t value) {
  // Each matching byte gets its own draw, which may happen to return value again.
  ForEachByte(image, [value](uint8_t& p) {
    if (p == value) p = RandomByte();
  });
}

void ImageAddNoise(IplImage* image, int bound) {
  ForEachByte(image, [bound](uint8_t& p) {
    // The range holds 2 * bound + 1 numbers, an odd count, so the divisor in RandomBetween cannot
    // be 0. Saturation stops the sum at 0 or 255 where a plain cast would wrap round.
    p = cv::saturate_cast<uint8_t>(p + RandomBetween(-bound, bound));
  });
}

void ImageAddNoiseBetween(IplImage* image, int low, int high) {
  // An empty range (high one below low) would divide by zero.
  if (static_cast<int64_t>(high) - low + 1 == 0) return;
  ForEachByte(image, [low, high](uint8_t& p) {
    // Two draws per byte, first the size of the change and then its sign: low 5 and high 10 move a
    // byte by 5 to 10 up or down, leaving out smaller changes.
    const int magnitude = RandomBetween(low, high);
    p = cv::saturate_cast<uint8_t>(p + (vuRand() % 2 ? magnitude : -magnitude));
  });
}

void ImageGamma(IplImage* image, double gamma) {
  cv::Mat m = WholeImage(image);
  // The library's table lookup takes 8-bit images only.
  if (m.empty() || m.depth() != CV_8U) return;
  // There are just 256 possible inputs, so the power is computed once for each and then looked up
  // per byte. With gamma 2, 128 becomes 255 * (128 / 255)^2 = 64.25, stored as 64; for a positive
  // gamma 0 and 255 stay put.
  cv::Mat table(1, 256, CV_8U);
  for (int v = 0; v < 256; ++v)
    table.at<uint8_t>(v) = cv::saturate_cast<uint8_t>(255.0 * std::pow(v / 255.0, gamma));
  cv::LUT(m, table, m);
}

void ImageDeinterlace(IplImage* image) {
  cv::Mat m = WholeImage(image);
  if (m.empty()) return;
  // The last row of an even-height image has no row below: it stays.
  for (int y = 1; y + 1 < m.rows; y += 2) {
    // Odd rows are replaced by the average of the even rows around them. Even rows are not
    // written, so the inputs are original pixels throughout, and row is a header through which the
    // result reaches the image.
    cv::Mat row = m.row(y);
    cv::addWeighted(m.row(y - 1), 0.5, m.row(y + 1), 0.5, 0, row);
  }
}

// ---------------------------------------------------------------- new images

// New images of a negative size: null (the library refuses them); of size 0: empty.
IplImage* ImageRandom(int width, int height) {
  if (width < 0 || height < 0) return nullptr;
  IplImage* out = cvCreateImage(cvSize(width, height), IPL_DEPTH_8U, 1);
  cv::Mat m = WholeImage(out);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) m.at<uint8_t>(y, x) = RandomByte();
  return out;
}

// One draw fills all three channels of a pixel, so the noise is grey although the image has colour
// channels.
IplImage* ImageRandomGrey(int width, int height) {
  if (width < 0 || height < 0) return nullptr;
  IplImage* out = cvCreateImage(cvSize(width, height), IPL_DEPTH_8U, 3);
  cv::Mat m = WholeImage(out);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) m.at<cv::Vec3b>(y, x) = cv::Vec3b::all(RandomByte());
  return out;
}

// Returns a new image even when the input is already grey, so the caller can change or release it
// independently. A fourth channel is ignored by the conversion.
IplImage* ImageToGrey(const IplImage* image) {
  const cv::Mat m = WholeImage(image);
  // The library's conversion into an 8-bit grey image refuses the others.
  if (m.empty() || m.depth() != CV_8U || m.channels() == 2) return nullptr;
  IplImage* out = cvCreateImage(cvSize(m.cols, m.rows), IPL_DEPTH_8U, 1);
  if (m.channels() != 1)
    cv::cvtColor(m, WholeImage(out), cv::COLOR_BGR2GRAY);
  else
    m.copyTo(WholeImage(out));
  return out;
}

void ImageGetSize(const IplImage* image, int& width, int& height) {
  width = image ? image->width : 0;
  height = image ? image->height : 0;
}

// Only size, depth and channel count are taken over; the pixels of the new image are not set.
IplImage* ImageCreateLike(const IplImage* image) {
  if (!image) return nullptr;
  return cvCreateImage(cvSize(image->width, image->height), image->depth, image->nChannels);
}

IplImage* ImageCopyPatch(const IplImage* image, int x, int y, int width, int height) {
  if (!image || width < 0 || height < 0) return nullptr;
  IplImage* patch = cvCreateImage(cvSize(width, height), image->depth, image->nChannels);
  // Clearing comes first because ImageGetPatch leaves the patch as it is when it refuses the
  // rectangle. The result is then a black patch, so a non-null return does not prove that pixels
  // were copied.
  cvZero(patch);
  return ImageGetPatch(image, x, y, patch);
}

IplImage* ImageCopyPatchCentered(const IplImage* image, int cx, int cy, int width, int height) {
  return ImageCopyPatch(image, cx - width / 2, cy - height / 2, width, height);
}

IplImage* ImageResizeToWidth(const IplImage* image, int width, int height) {
  const cv::Mat m = WholeImage(image);
  // The library refuses to resize to nothing.
  if (m.empty() || width <= 0) return nullptr;
  // A negative height asks for the one that keeps the proportions: 640 x 480 at width 320 gives
  // 240. The maximum keeps very flat images at one row at least.
  if (height < 0) height = std::max(1, cvRound(static_cast<double>(width) * m.rows / m.cols));
  if (height == 0) return nullptr;
  cv::Mat resized;
  cv::resize(m, resized, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
  return NewImageFrom(resized);
}

IplImage* ImageZoom(const IplImage* image, double factor, int x, int y) {
  const cv::Mat m = WholeImage(image);
  if (m.empty() || !(factor > 0)) return nullptr;  // the library refuses such a factor
  cv::Mat scaled;
  cv::resize(m, scaled, cv::Size(), factor, factor, cv::INTER_LINEAR);
  cv::Mat window(m.size(), m.type(), cv::Scalar::all(0));
  // Puts the scaled position of (x, y) at the centre of a window as large as the source. In a 100
  // x 100 image with factor 2, x = 50 gives left = 100 - 50 = 50, so columns 50 to 149 of the 200
  // scaled ones are shown.
  const int left = cvRound(x * factor) - m.cols / 2, top = cvRound(y * factor) - m.rows / 2;
  const cv::Rect wanted(left, top, m.cols, m.rows);
  const cv::Rect inside = wanted & cv::Rect(0, 0, scaled.cols, scaled.rows);
  // Subtracting the window's corner turns scaled coordinates into window coordinates. With left =
  // -30 the copy starts at scaled column 0 and window column 30, and the 30 columns before it stay
  // black.
  if (inside.area() > 0) scaled(inside).copyTo(window(inside - wanted.tl()));
  return NewImageFrom(window);
}

void ImagePaste(IplImage* target, const IplImage* source, int x, int y) {
  cv::Mat to = WholeImage(target);
  cv::Mat from = WholeImage(source);
  if (to.empty() || from.empty() || to.depth() != from.depth()) return;
  if (from.channels() != to.channels()) {
    // A grey source is expanded to three equal channels for a colour target; other channel
    // mismatches leave the target unchanged.
    if (from.channels() != 1 || to.channels() != 3) return;
    cv::Mat colour;
    cv::cvtColor(from, colour, cv::COLOR_GRAY2BGR);
    from = colour;
  }
  const cv::Rect wanted(x, y, from.cols, from.rows);
  const cv::Rect inside = wanted & cv::Rect(0, 0, to.cols, to.rows);
  // Just the overlap is copied. With x = -5 it begins at target column 0 and source column 5; a
  // source lying wholly outside changes nothing.
  if (inside.area() > 0) from(inside - wanted.tl()).copyTo(to(inside));
}

// ---------------------------------------------------------------- files

bool ImageSave(const IplImage* image, const std::string& name, bool verbose) {
  const cv::Mat m = WholeImage(image);
  if (verbose) LogConsole(kSaving, name.c_str());
  cv::Mat bytes;
  // An empty matrix also reports depth CV_8U, so an unusable image takes this branch and fails at
  // the emptiness test before writing.
  if (m.depth() == CV_8U) {
    bytes = m;
  } else if (!m.empty()) {
    double lo = 0, hi = 0;
    cv::minMaxLoc(m.reshape(1), &lo, &hi);
    if (verbose) LogConsole(kSavingRange, lo, hi);
    // Other depths are stretched to 0..255 in a separate matrix, so the file holds relative values
    // while the image keeps its own. The range printed above is what is needed to read them back.
    const double scale = hi > lo ? 255.0 / (hi - lo) : 0.0;
    m.convertTo(bytes, CV_8U, scale, -lo * scale);
  }
  bool written = false;
  try {
    written = !bytes.empty() && cv::imwrite(name, bytes);
  } catch (const cv::Exception&) {
    written = false;
  }
  if (verbose) LogConsole("%s", written ? kDone : kFailed);
  return written;
}

bool ImageSave(const IplImage* image, const char* format, int number, bool verbose) {
  return ImageSave(image, Printed(format, number), verbose);
}

IplImage* ImageLoad(const std::string& name, bool verbose) {
  if (verbose) LogConsole(kLoading, name.c_str());
  cv::Mat m;
  try {
    // The image is taken as stored, without conversion to three channels or 8 bits, so callers
    // must check its channel count and depth. An unreadable file gives an empty matrix, which
    // becomes null.
    m = cv::imread(name, cv::IMREAD_UNCHANGED);
  } catch (const cv::Exception&) {
    m.release();
  }
  if (verbose) LogConsole("%s", m.empty() ? kFailed : kDone);
  return m.empty() ? nullptr : NewImageFrom(m);
}

IplImage* ImageLoad(const char* format, int number, bool verbose) {
  return ImageLoad(Printed(format, number), verbose);
}
