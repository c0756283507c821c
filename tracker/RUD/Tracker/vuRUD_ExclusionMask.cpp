/*
 * Paints filled polygons of 0 or 255 into an 8-bit image, or ANDs another image into it. Create
 * must have succeeded for drawing to have any effect; without a mask the quad and rectangle
 * functions paint nothing but still return their size. Fill saves the old mask before overwriting
 * it, so it has to come before the new frame's shapes are drawn.
 */
#include "tracker/RUD/Tracker/vuRUD_ExclusionMask.h"

#include <cmath>
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include "core/Log/vuLog.h"

namespace {

// Messages.
constexpr char kMaskBadSize[] = "vucRUD_ExclusionMask: cannot create a %d x %d mask";
constexpr char kMaskIntersectMismatch[] =
    "vucRUD_ExclusionMask::Intersect: the image is not an 8-bit one-channel image of the mask's size";

/// Truncated to a pixel; far-off corners (a projection behind the camera) stay
/// far off without overflowing.
int TruncatePixel(double value) {
  // The negated tests also catch NaN, for which every ordered comparison is false: NaN gives 0,
  // while -5e12 gives -1000000000. Casting either directly to int would be undefined.
  if (!(value > -1e9)) return value != value ? 0 : -1000000000;
  if (!(value < 1e9)) return 1000000000;
  return static_cast<int>(value);
}

}  // namespace

bool vucRUD_ExclusionMask::Create(int width, int height, bool withPrevious) {
  // Former images go first, so a rejected size leaves no mask rather than a stale one.
  Release();
  if (width < 1 || height < 1) {
    VU_LOG_ERROR(kMaskBadSize, width, height);
    return false;
  }
  m_mask.reset(cvCreateImage(cvSize(width, height), IPL_DEPTH_8U, 1));
  cvSet(m_mask.get(), cvScalarAll(255));
  if (withPrevious) {
    m_previous.reset(cvCreateImage(cvSize(width, height), IPL_DEPTH_8U, 1));
    cvSet(m_previous.get(), cvScalarAll(255));
  }
  return true;
}

void vucRUD_ExclusionMask::Release() {
  m_mask.reset();
  m_previous.reset();
}

void vucRUD_ExclusionMask::Fill(unsigned char value) {
  if (!m_mask) return;
  // Must precede cvSet, which overwrites the pixels being saved.
  if (m_previous) cvCopy(m_mask.get(), m_previous.get());
  cvSet(m_mask.get(), cvScalarAll(value));
}

double vucRUD_ExclusionMask::FillQuad(const double c[8], unsigned char value) {
  if (m_mask) {
    cv::Mat mask = cv::cvarrToMat(m_mask.get());
    const cv::Point points[4] = {
        {TruncatePixel(c[0]), TruncatePixel(c[1])},
        {TruncatePixel(c[2]), TruncatePixel(c[3])},
        {TruncatePixel(c[4]), TruncatePixel(c[5])},
        {TruncatePixel(c[6]), TruncatePixel(c[7])},
    };
    const cv::Point* polygons[1] = {points};
    const int counts[1] = {4};
    cv::fillPoly(mask, polygons, counts, 1, cv::Scalar(value));
  }
  // Half the product of the diagonals times the sine of their angle: half the
  // magnitude of their cross product.
  const double d1x = c[4] - c[0], d1y = c[5] - c[1];
  const double d2x = c[6] - c[2], d2y = c[7] - c[3];
  // Corners (0,0), (4,0), (4,2), (0,2) have diagonals (4,2) and (-4,2), so the result is 0.5 * |8
  // + 8| = 8. It uses the untruncated corners and counts parts outside the mask.
  return 0.5 * std::fabs(d1x * d2y - d1y * d2x);
}

double vucRUD_ExclusionMask::ExcludeQuad(double x1, double y1, double x2, double y2, double x3,
                                         double y3, double x4, double y4) {
  const double c[8] = {x1, y1, x2, y2, x3, y3, x4, y4};
  return FillQuad(c, 0);
}

double vucRUD_ExclusionMask::IncludeQuad(double x1, double y1, double x2, double y2, double x3,
                                         double y3, double x4, double y4) {
  const double c[8] = {x1, y1, x2, y2, x3, y3, x4, y4};
  return FillQuad(c, 255);
}

int vucRUD_ExclusionMask::FillRect(int x0, int y0, int x1, int y1, unsigned char value) {
  if (m_mask) {
    cv::Mat mask = cv::cvarrToMat(m_mask.get());
    const cv::Point points[4] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
    const cv::Point* polygons[1] = {points};
    const int counts[1] = {4};
    cv::fillPoly(mask, polygons, counts, 1, cv::Scalar(value));
  }
  // Signed: corners swapped along one axis give a negative value. fillPoly paints the outline too,
  // so (0,0) to (4,2) covers 5 x 3 pixels but returns 8.
  return (x1 - x0) * (y1 - y0);
}

int vucRUD_ExclusionMask::ExcludeRect(int x0, int y0, int x1, int y1) {
  return FillRect(x0, y0, x1, y1, 0);
}

int vucRUD_ExclusionMask::IncludeRect(int x0, int y0, int x1, int y1) {
  return FillRect(x0, y0, x1, y1, 255);
}

bool vucRUD_ExclusionMask::Intersect(const IplImage* image) {
  if (!m_mask) return false;
  // cvGetSize reports the region of interest when one is set, so a larger image passes if its
  // region has the mask's size.
  if (!image || image->depth != IPL_DEPTH_8U || image->nChannels != 1 ||
      cvGetSize(image).width != m_mask->width || cvGetSize(image).height != m_mask->height) {
    VU_LOG_ERROR(kMaskIntersectMismatch);
    return false;
  }
  cv::Mat mask = cv::cvarrToMat(m_mask.get());
  const cv::Mat other = cv::cvarrToMat(image);  // its region of interest, when set
  cv::bitwise_and(other, mask, mask);
  return true;
}
