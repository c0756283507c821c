#include "tracker/RUD/Tracker/vuRUD_InterestPointDetector.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/imgproc/imgproc_c.h>

#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "platform/vuPlatformFileSystem.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/Tracker/vuRUD_FeaturePointTable.h"
#include "tracker/RUD/Tracker/vuRUD_TargetSettings.h"

namespace {

// Messages.
constexpr char kBadDetectorConfiguration[] =
    "vucRUD_InterestPointDetector: bad configuration (Steps %d, WindowSize %d, DerivSize %d, "
    "processing size %d x %d)\n";
constexpr char kBadImage[] =
    "vucRUD_InterestPointDetector::Detect: the image is not an 8-bit image of one or three "
    "channels\n";
constexpr char kBadMask[] =
    "vucRUD_InterestPointDetector::Detect: the mask (%d x %d) is smaller than the image "
    "(%d x %d)\n";
constexpr char kResponseFailed[] = "vucRUD_InterestPointDetector::Detect: corner response failed: %s\n";
/// Set to 1, the corner response of 3x3 derivatives over odd blocks up to 7
/// comes from integer sums (about twice as fast; equal to the library's up to
/// float rounding, which can reorder near ties).
constexpr char kIntegerCornersVariable[] = "VU_INTEGER_CORNERS";

/// Apertures the corner response takes: odd Sobel sizes up to 31, or -1 (Scharr).
bool ValidAperture(int size) { return size == -1 || (size >= 1 && size <= 31 && size % 2 == 1); }

/// Block sizes the integer corner response takes: odd, its sums of squared
/// 3x3 derivatives (up to 1020^2 a pixel) exact in float's 24 bits for 3 and
/// within 32 bits up to 7.
bool IntegerBlock(int block) { return block % 2 == 1 && block <= 7; }

/// 3x3 derivatives of row y of a W x H 8-bit region, its edge repeated:
/// dx, dy in -1020..1020. t and d hold W + 2 values.
void SobelRow(const uint8_t* grey, size_t step, int W, int H, int y, int16_t* t, int16_t* d,
              int16_t* dx, int16_t* dy) {
  const uint8_t* a = grey + static_cast<size_t>(std::max(y - 1, 0)) * step;
  const uint8_t* r = grey + static_cast<size_t>(y) * step;
  const uint8_t* b = grey + static_cast<size_t>(std::min(y + 1, H - 1)) * step;
  // t: the column smoothed down (1 2 1), d: its difference (b - a), one to the right.
  int x = 0;
#if CV_SIMD128
  for (; x + 8 <= W; x += 8) {
    const cv::v_uint16x8 va = cv::v_load_expand(a + x), vr = cv::v_load_expand(r + x),
                         vb = cv::v_load_expand(b + x);
    cv::v_store(t + x + 1, cv::v_reinterpret_as_s16(va + vr + vr + vb));
    cv::v_store(d + x + 1, cv::v_reinterpret_as_s16(vb) - cv::v_reinterpret_as_s16(va));
  }
#endif
  for (; x < W; ++x) {
    t[x + 1] = static_cast<int16_t>(a[x] + 2 * r[x] + b[x]);
    d[x + 1] = static_cast<int16_t>(b[x] - a[x]);
  }
  t[0] = t[1];
  t[W + 1] = t[W];
  d[0] = d[1];
  d[W + 1] = d[W];
  x = 0;
#if CV_SIMD128
  for (; x + 8 <= W; x += 8) {
    cv::v_store(dx + x, cv::v_load(t + x + 2) - cv::v_load(t + x));
    const cv::v_int16x8 centre = cv::v_load(d + x + 1);
    cv::v_store(dy + x, cv::v_load(d + x) + centre + centre + cv::v_load(d + x + 2));
  }
#endif
  for (; x < W; ++x) {
    dx[x] = static_cast<int16_t>(t[x + 2] - t[x]);
    dy[x] = static_cast<int16_t>(d[x] + 2 * d[x + 1] + d[x + 2]);
  }
}

/// dx dx, dx dy and dy dy of n derivatives into xx, xy, yy.
void Products(const int16_t* dx, const int16_t* dy, int n, int32_t* xx, int32_t* xy,
              int32_t* yy) {
  int x = 0;
#if CV_SIMD128
  for (; x + 8 <= n; x += 8) {
    const cv::v_int16x8 gx = cv::v_load(dx + x), gy = cv::v_load(dy + x);
    cv::v_int32x4 lo, hi;
    cv::v_mul_expand(gx, gx, lo, hi);
    cv::v_store(xx + x, lo);
    cv::v_store(xx + x + 4, hi);
    cv::v_mul_expand(gx, gy, lo, hi);
    cv::v_store(xy + x, lo);
    cv::v_store(xy + x + 4, hi);
    cv::v_mul_expand(gy, gy, lo, hi);
    cv::v_store(yy + x, lo);
    cv::v_store(yy + x + 4, hi);
  }
#endif
  for (; x < n; ++x) {
    xx[x] = dx[x] * dx[x];
    xy[x] = dx[x] * dy[x];
    yy[x] = dy[x] * dy[x];
  }
}

/// out[x] += in[x] for n values.
void AddRow(const int32_t* in, int n, int32_t* out) {
  int x = 0;
#if CV_SIMD128
  for (; x + 4 <= n; x += 4) cv::v_store(out + x, cv::v_load(out + x) + cv::v_load(in + x));
#endif
  for (; x < n; ++x) out[x] += in[x];
}

/// The smaller eigenvalue of [xx xy; xy yy] / 2, times scale, for the sums
/// of `block` neighbours along the padded rows xx, xy, yy (n outputs).
void MinEigen(const int32_t* xx, const int32_t* xy, const int32_t* yy, int n, int block,
              float scale, float* out) {
  int x = 0;
#if CV_SIMD128
  const cv::v_float32x4 half = cv::v_setall_f32(0.5f), s = cv::v_setall_f32(scale);
  for (; x + 4 <= n; x += 4) {
    cv::v_int32x4 sxx = cv::v_load(xx + x), sxy = cv::v_load(xy + x), syy = cv::v_load(yy + x);
    for (int k = 1; k < block; ++k) {
      sxx += cv::v_load(xx + x + k);
      sxy += cv::v_load(xy + x + k);
      syy += cv::v_load(yy + x + k);
    }
    const cv::v_float32x4 a = cv::v_cvt_f32(sxx) * half, c = cv::v_cvt_f32(syy) * half;
    const cv::v_float32x4 b = cv::v_cvt_f32(sxy), e = a - c;
    cv::v_store(out + x, ((a + c) - cv::v_sqrt(e * e + b * b)) * s);
  }
#endif
  for (; x < n; ++x) {
    int32_t sxx = 0, sxy = 0, syy = 0;
    for (int k = 0; k < block; ++k) {
      sxx += xx[x + k];
      sxy += xy[x + k];
      syy += yy[x + k];
    }
    const float a = sxx * 0.5f, c = syy * 0.5f, b = static_cast<float>(sxy);
    out[x] = ((a + c) - std::sqrt((a - c) * (a - c) + b * b)) * scale;
  }
}

/// All the pixels of an 8-bit image, whatever its region of interest.
cv::Mat WholeImage(const IplImage* image) {
  return cv::Mat(image->height, image->width, CV_8UC(image->nChannels), image->imageData,
                 image->widthStep);
}

}  // namespace

bool vucRUD_InterestPointDetector::Configure(const vusRUD_InterestPointsRecord& record,
                                             int processingWidth, int processingHeight) {
  m_configured = false;
  m_cells.clear();
  if (record.steps < 1 || record.windowSize < 1 || !ValidAperture(record.derivSize) ||
      processingWidth < 1 || processingHeight < 1) {
    LogConsoleProgramError(kBadDetectorConfiguration, record.steps, record.windowSize,
                           record.derivSize, processingWidth, processingHeight);
    return false;
  }
  m_steps = record.steps;
  m_windowSize = record.windowSize;
  m_derivSize = record.derivSize;
  m_maxNumber = record.interestPointsMaxNumber;
  m_initMultiplier = record.interestPointsInitMultiplier;
  m_quality = record.interestPointsQuality;
  m_alpha = record.interestPointsAlpha;
  std::string integer;
  m_integerResponse = PlatformGetEnvironment(kIntegerCornersVariable, integer) && integer == "1";
  m_normalised.reset(cvCreateImage(cvSize(processingWidth, processingHeight), IPL_DEPTH_32F, 1));
  m_response.reset(cvCreateImage(cvSize(processingWidth, processingHeight), IPL_DEPTH_32F, 1));
  m_cellCapacity = static_cast<double>(processingWidth * processingHeight / 4) /
                   static_cast<double>(m_steps * m_steps);
  const int slots = static_cast<int>(std::floor(m_cellCapacity));
  m_cells.resize(static_cast<size_t>(m_steps) * m_steps);
  for (Cell& cell : m_cells) {
    cell.candidates.assign(slots, Candidate{0, 0, 0.0});
    cell.count = 0;
    cell.sum = 0.0;
  }
  m_configured = true;
  return true;
}

bool vucRUD_InterestPointDetector::Configure(const vucTrackingContext& context, int targetIndex) {
  vusRUD_TargetSettings settings;
  if (!GetTargetSettings(context, targetIndex, settings)) return false;
  return Configure(settings.target->GetInterestPoints()->GetRecord(), settings.processingWidth,
                   settings.processingHeight);
}

void vucRUD_InterestPointDetector::IntegerResponse(const uint8_t* grey, size_t step, int W, int H,
                                                   float scale, float* out, size_t outStep) {
  const int block = m_windowSize, h = block / 2, padded = W + 2 * h;
  // Scratch: two rows of W + 2 for the derivatives, dx and dy; `block` rows of
  // the three products (row r at slot (r + h) % block); their three sums down
  // the columns, the region's edge repeated h to each side.
  const size_t products = static_cast<size_t>(3) * W;
  m_derivatives.resize(static_cast<size_t>(4) * (W + 2));
  m_sums.resize(products * block + static_cast<size_t>(3) * padded);
  int16_t* t = m_derivatives.data();
  int16_t* d = t + (W + 2);
  int16_t* dx = d + (W + 2);
  int16_t* dy = dx + (W + 2);
  int32_t* ring = m_sums.data();
  int32_t* const sums[3] = {ring + products * block, ring + products * block + padded,
                            ring + products * block + 2 * padded};
  auto productRow = [&](int r) {
    SobelRow(grey, step, W, H, std::clamp(r, 0, H - 1), t, d, dx, dy);
    int32_t* p = ring + products * static_cast<size_t>((r + h) % block);
    Products(dx, dy, W, p, p + W, p + 2 * W);
  };
  for (int r = -h; r < h; ++r) productRow(r);
  for (int y = 0; y < H; ++y) {
    productRow(y + h);
    for (int i = 0; i < 3; ++i) {
      int32_t* v = sums[i];
      std::copy(ring + i * W, ring + (i + 1) * W, v + h);
      for (int k = 1; k < block; ++k) AddRow(ring + products * k + i * W, W, v + h);
      std::fill(v, v + h, v[h]);
      std::fill(v + h + W, v + padded, v[h + W - 1]);
    }
    MinEigen(sums[0], sums[1], sums[2], W, block, scale,
             reinterpret_cast<float*>(reinterpret_cast<char*>(out) + y * outStep));
  }
}

int vucRUD_InterestPointDetector::Detect(const IplImage* image, const IplImage* mask,
                                         vucRUD_FeaturePointTable& table, bool initialisation) {
  table.SetCount(0);
  if (!m_configured) return 0;
  if (!image || image->depth != IPL_DEPTH_8U || (image->nChannels != 1 && image->nChannels != 3)) {
    LogConsoleProgramError("%s", kBadImage);
    return 0;
  }
  // The region searched, in image pixels.
  int rx = 0, ry = 0, rw = image->width, rh = image->height;
  if (image->roi) {
    rx = image->roi->xOffset;
    ry = image->roi->yOffset;
    rw = image->roi->width;
    rh = image->roi->height;
    if (rx < 0 || ry < 0 || rw < 0 || rh < 0 || rx + rw > image->width ||
        ry + rh > image->height)
      return 0;
  }
  // The mask is read at image positions: it must cover the image.
  if (mask && (mask->width < image->width || mask->height < image->height)) {
    LogConsoleProgramError(kBadMask, mask->width, mask->height, image->width, image->height);
    return 0;
  }
  if (rw < 3 || rh < 3) return 0;  // no pixel has eight neighbours

  // The work images grow to the largest region met and are viewed at this
  // region's size: a frame's search region changes without an allocation.
  if (!m_normalised || m_normalised->width < rw || m_normalised->height < rh) {
    const CvSize size = cvSize(std::max(rw, m_normalised ? m_normalised->width : 0),
                               std::max(rh, m_normalised ? m_normalised->height : 0));
    m_normalised.reset(cvCreateImage(size, IPL_DEPTH_32F, 1));
    m_response.reset(cvCreateImage(size, IPL_DEPTH_32F, 1));
  }
  // Views of their own (not regions of a larger image): the corner response
  // repeats the region's edge pixels, never reads past them.
  cv::Mat normalised(rh, rw, CV_32FC1, m_normalised->imageData, m_normalised->widthStep);
  const cv::Mat response(rh, rw, CV_32FC1, m_response->imageData, m_response->widthStep);
  const cv::Rect region(rx, ry, rw, rh);
  cv::Mat grey = WholeImage(image)(region);
  if (image->nChannels == 3) {
    cv::Mat converted;
    cv::cvtColor(grey, converted, cv::COLOR_RGB2GRAY);
    grey = converted;
  }
  double lowest = 0.0, highest = 0.0;
  cv::minMaxLoc(grey, &lowest, &highest);
  if (highest <= lowest) return 0;  // one grey level: no corner anywhere
  if (m_integerResponse && m_derivSize == 3 && IntegerBlock(m_windowSize)) {
    // The response of the grey levels scaled to 0..1, from exact integer sums:
    // derivatives / (4 block (highest - lowest)), so eigenvalues times its square.
    const double unit = 1.0 / (4.0 * m_windowSize * (highest - lowest));
    IntegerResponse(grey.ptr<uint8_t>(), grey.step, rw, rh, static_cast<float>(unit * unit),
                    reinterpret_cast<float*>(m_response->imageData), m_response->widthStep);
  } else {
    grey.convertTo(normalised, CV_32F, 1.0 / (highest - lowest), -lowest / (highest - lowest));
    try {
      cv::Mat out = response;
      cv::cornerMinEigenVal(normalised, out, m_windowSize, m_derivSize, cv::BORDER_REPLICATE);
    } catch (const cv::Exception& e) {
      LogConsoleProgramError(kResponseFailed, e.what());
      return 0;
    }
  }

  const float q = static_cast<float>(m_quality);
  const float a = static_cast<float>(m_alpha);
  const long long budget = initialisation
                               ? static_cast<long long>(m_maxNumber * m_initMultiplier)
                               : static_cast<long long>(m_maxNumber);

  for (Cell& cell : m_cells) {
    cell.count = 0;
    cell.sum = 0.0;
  }
  const int W = response.cols, H = response.rows;
  const int cw = static_cast<int>(W / static_cast<float>(m_steps));
  const int ch = static_cast<int>(H / static_cast<float>(m_steps));
  if (cw < 1 || ch < 1) return 0;  // fewer pixels than cells along a side
  const cv::Mat maskMat = mask ? WholeImage(mask) : cv::Mat();
  auto consider = [&](int x, int y, float v) {
    const int c = std::min(x / cw, m_steps - 1);
    const int r = std::min(y / ch, m_steps - 1);
    Cell& cell = m_cells[static_cast<size_t>(c) * m_steps + r];
    const int slots = static_cast<int>(cell.candidates.size());
    if (cell.count < slots) {
      cell.candidates[cell.count++] = Candidate{x, y, v};
      cell.sum += v;
      return;
    }
    for (int i = 0; i < cell.count; ++i) {
      Candidate& old = cell.candidates[i];
      if (old.response < v) {
        cell.sum += v - old.response;
        old = Candidate{x, y, v};
        break;
      }
    }
  };
  for (int y = 1; y <= H - 2; ++y) {
    const float* above = response.ptr<float>(y - 1);
    const float* row = response.ptr<float>(y);
    const float* below = response.ptr<float>(y + 1);
    // The mask is read at the image position of the pixel.
    const uint8_t* maskRow = mask ? maskMat.ptr<uint8_t>(y + ry) + rx : nullptr;
    // A strict maximum of its eight neighbours above the quality, left to right.
    auto isPeak = [&](int x) {
      const float v = row[x];
      return v > q && v > row[x - 1] && v > row[x + 1] && v > above[x - 1] && v > above[x] &&
             v > above[x + 1] && v > below[x - 1] && v > below[x] && v > below[x + 1];
    };
    int x = 1;
#if CV_SIMD128
    const cv::v_float32x4 quality = cv::v_setall_f32(q);
    for (; x + 4 <= W - 1; x += 4) {
      const cv::v_float32x4 v = cv::v_load(row + x);
      const cv::v_float32x4 peak =
          (v > quality) & (v > cv::v_load(row + x - 1)) & (v > cv::v_load(row + x + 1)) &
          (v > cv::v_load(above + x - 1)) & (v > cv::v_load(above + x)) &
          (v > cv::v_load(above + x + 1)) & (v > cv::v_load(below + x - 1)) &
          (v > cv::v_load(below + x)) & (v > cv::v_load(below + x + 1));
      const int bits = cv::v_signmask(peak);
      for (int k = 0; k < 4; ++k)
        if ((bits >> k) & 1 && !(maskRow && maskRow[x + k] == 0)) consider(x + k, y, row[x + k]);
    }
#endif
    for (; x <= W - 2; ++x)
      if (!(maskRow && maskRow[x] == 0) && isPeak(x)) consider(x, y, row[x]);
  }
  for (Cell& cell : m_cells)
    if (cell.count > 0) cell.sum /= cell.count;

  const long long perCell = budget / (static_cast<long long>(m_steps) * m_steps);
  int written = 0;
  for (int r = 0; r < m_steps; ++r) {
    for (int c = 0; c < m_steps; ++c) {
      Cell& cell = m_cells[static_cast<size_t>(c) * m_steps + r];
      // Only the strongest `take` are read: they alone are put in order.
      const long long take = std::clamp<long long>(perCell, 0, cell.count);
      std::partial_sort(
          cell.candidates.begin(), cell.candidates.begin() + take,
          cell.candidates.begin() + cell.count,
          [](const Candidate& l, const Candidate& rr) { return l.response > rr.response; });
      for (long long i = 0; i < take; ++i) {
        const Candidate& cand = cell.candidates[i];
        if (!(static_cast<float>(cand.response) > a * cell.sum)) break;
        // The table is the output: never more points than it holds.
        if (written == vucRUD_FeaturePointTable::kCapacity) break;
        vucRUD_FeaturePoint& p = table[written++];
        p.ClearFlagsAndReferences();
        p.u = cand.x + rx;
        p.v = cand.y + ry;
      }
    }
  }
  table.SetCount(written);
  return written;
}

int vucRUD_InterestPointDetector::DetectInRect(IplImage* image, const IplImage* mask,
                                               vucRUD_FeaturePointTable& table, int x0, int y0,
                                               int x1, int y1) {
  table.SetCount(0);
  if (!image) return 0;
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  const int width = std::min(x1, image->width - 1) - x0 + 1;
  const int height = std::min(y1, image->height - 1) - y0 + 1;
  int found = 0;
  if (width > 0 && height > 0) {
    cvSetImageROI(image, cvRect(x0, y0, width, height));
    found = Detect(image, mask, table, false);
  }
  cvResetImageROI(image);
  return found;
}
