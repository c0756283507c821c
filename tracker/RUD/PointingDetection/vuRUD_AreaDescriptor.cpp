/*
 * Decides whether a rectangle of a reference image is covered, by checking how many of its corner
 * points can still be matched in the current image. Init picks the points once and stores their
 * patch statistics for two window sizes. Detect then searches for each point with the localisation
 * window and checks the match with the decision window. The per-point vectors run in parallel, so
 * one index means the same point in each of them. The reference image is only borrowed and is read
 * again on each detection, so it must outlive the area's use.
 */
#include "tracker/RUD/PointingDetection/vuRUD_AreaDescriptor.h"

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>

#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "geometry/Geometry/FptProjectionMatrix.h"
#include "tracker/RUD/PointingDetection/vuRUD_PatchCorrelation.h"

namespace {

const char* const kBadAreaParameters =
    "Pointing detection: area '%s' has unusable parameters (windows %d and %d, search %d, "
    "quality %g, distance %g); it gets no points\n";
const char* const kAreaOutsideReference =
    "Pointing detection: area '%s' (%d, %d, %d x %d) lies outside the %d x %d reference image; "
    "it gets no points\n";
const char* const kCurrentSizeDiffers =
    "Pointing detection: the rectified frame is %d x %d, the reference %d x %d; area '%s' is "
    "not tested\n";

constexpr int kMaxCorners = 5000;
constexpr int kCornerBlock = 3;

bool IsGrey8(const IplImage* image) {
  return image && image->imageData && image->nChannels == 1 && image->depth == IPL_DEPTH_8U;
}

}  // namespace

// Half of the larger window, rounded up: windows of 9 and 13 give max(5, 7) = 7.
int32_t vucRUD_AreaDescriptor::GetMargin() const {
  return std::max((m_parameters.corrWinSizeLoc + 1) / 2, (m_parameters.corrWinSizeDec + 1) / 2);
}

int32_t vucRUD_AreaDescriptor::GetMaxWindow() const {
  return std::max(m_parameters.corrWinSizeLoc, m_parameters.corrWinSizeDec);
}

// Starts from scratch on each call: old points and flags are dropped before any check, so an early
// return leaves an area with no points, which Detect never reports as activated.
void vucRUD_AreaDescriptor::Init(const vusAreaParameters& parameters, const IplImage* reference) {
  m_parameters = parameters;
  m_reference = reference;
  m_confirmed.clear();
  m_found.clear();
  m_refLoc.clear();
  m_refDec.clear();
  m_current.clear();
  m_lostCentroidX = m_lostCentroidY = 0.0;
  // The negated comparisons on quality and distance also reject NaN.
  const vusAreaParameters& p = m_parameters;
  // A negative search area is taken: localisation then tries no candidate.
  if (p.corrWinSizeLoc < 1 || p.corrWinSizeDec < 1 || !(p.ipQuality > 0.0) ||
      !(p.ipdist >= 0.0)) {
    LogConsoleProgramError(kBadAreaParameters, p.objectString.c_str(), p.corrWinSizeLoc,
                           p.corrWinSizeDec, p.searchAreaSize, p.ipQuality, p.ipdist);
    return;
  }
  if (!IsGrey8(reference)) return;
  const cv::Mat image = cv::cvarrToMat(reference);
  // Clips the area to the image; one that hangs over the border keeps the part inside, and only an
  // empty intersection is refused.
  const cv::Rect area = cv::Rect(p.locU, p.locV, p.width, p.height) & cv::Rect(0, 0, image.cols, image.rows);
  if (area.width < 1 || area.height < 1) {
    LogConsoleProgramError(kAreaOutsideReference, p.objectString.c_str(), p.locU, p.locV,
                           p.width, p.height, image.cols, image.rows);
    return;
  }
  std::vector<cv::Point2f> corners;
  // ipQuality is relative to the strongest corner in the area, and ipdist is the least distance
  // between two kept corners, in pixels.
  cv::goodFeaturesToTrack(image(area), corners, kMaxCorners, p.ipQuality, p.ipdist, cv::noArray(),
                          kCornerBlock, false, 0.04);
  const int margin = GetMargin();
  for (const cv::Point2f& c : corners) {
    // Corners are found in the area's sub-image: back to reference pixels.
    const int x = static_cast<int>(c.x + area.x);
    const int y = static_cast<int>(c.y + area.y);
    // Keeps both reference patches inside the image, which PatchStatistics does not check itself.
    // With margin 7 and 100 columns, x may run from 8 to 92; a 13-pixel window at 8 covers columns
    // 2 to 14.
    if (!(margin < x && x < image.cols - margin && margin < y && y < image.rows - margin)) continue;
    vusAreaPoint loc, dec;
    loc.x = dec.x = x;
    loc.y = dec.y = y;
    const vusPatchStats sl = PatchStatistics(image, x, y, p.corrWinSizeLoc);
    const vusPatchStats sd = PatchStatistics(image, x, y, p.corrWinSizeDec);
    loc.mean = sl.mean;
    loc.deviation = sl.deviation;
    dec.mean = sd.mean;
    dec.deviation = sd.deviation;
    m_refLoc.push_back(loc);
    m_refDec.push_back(dec);
    // Placeholders keep the vectors the same length, so Detect can write by index without
    // resizing.
    m_current.push_back(vusAreaPoint());
    m_found.push_back(0);
    m_confirmed.push_back(0);
  }
}

// Tries each candidate position in the search window and keeps the best correlation with the
// reference patch. It does not check the images or their sizes; Detect does that before calling.
// On failure m_current[i] keeps its previous value.
bool vucRUD_AreaDescriptor::LocalizePoint(int i, const IplImage* current) {
  const cv::Mat reference = cv::cvarrToMat(m_reference);
  const cv::Mat image = cv::cvarrToMat(current);
  const vusAreaPoint& ref = m_refLoc[i];
  const int a = m_parameters.corrWinSizeLoc;
  const int hs = m_parameters.searchAreaSize / 2, hw = a / 2;
  const int W = reference.cols, H = reference.rows;
  // The search range is cut so that the window stays inside the image, and its upper bounds are
  // exclusive. For ref.x = 50 and a search size of 13, hs is 6 and x runs from 44 to 55.
  const int x0 = std::max(ref.x - hs, hw);
  const int x1 = ref.x + hs < W - hw ? ref.x + hs : W - hw - 1;
  const int y0 = std::max(ref.y - hs, hw);
  const int y1 = ref.y + hs < H - hw ? ref.y + hs : H - hw - 1;
  const vusPatchStats refStats{ref.mean, ref.deviation};
  // Starting at the threshold makes one comparison serve both as acceptance test and as maximum
  // search; on a tie the earlier candidate stays.
  double best = m_parameters.corrThreshLoc;
  bool found = false;
  for (int x = x0; x < x1; ++x) {
    for (int y = y0; y < y1; ++y) {
      const vusPatchStats stats = PatchStatistics(image, x, y, a);
      const double c = PatchCorrelation(image, x, y, stats, reference, ref.x, ref.y, refStats, a);
      if (c > best) {
        // Only the position is recorded; mean and deviation stay 0 for current points.
        m_current[i] = vusAreaPoint();
        m_current[i].x = x;
        m_current[i].y = y;
        best = c;
        found = true;
      }
    }
  }
  return found;
}

// Activation means too few confirmed points. With 10 points and a threshold of 0.6, 5 confirmed
// give 0.5 and activate the area, while 6 give 0.6 and do not, since the comparison is strict.
bool vucRUD_AreaDescriptor::Detect(const IplImage* current) {
  m_lostCentroidX = m_lostCentroidY = 0.0;
  const int n = GetPointCount();
  if (n == 0 || !IsGrey8(current) || !IsGrey8(m_reference)) return false;
  // Points are searched around their reference pixel positions, so both images must share one
  // pixel grid.
  if (current->width != m_reference->width || current->height != m_reference->height) {
    LogConsoleProgramError(kCurrentSizeDiffers, current->width, current->height,
                           m_reference->width, m_reference->height, m_parameters.objectString.c_str());
    return false;
  }
  const cv::Mat reference = cv::cvarrToMat(m_reference);
  const cv::Mat image = cv::cvarrToMat(current);
  const int W = reference.cols, H = reference.rows;
  const int b = m_parameters.corrWinSizeDec, h = b / 2;
  int confirmedCount = 0, lost = 0;
  for (int i = 0; i < n; ++i) {
    m_found[i] = m_confirmed[i] = 0;
    if (LocalizePoint(i, current)) {
      m_found[i] = 1;
      const vusAreaPoint& c = m_current[i];
      // Localisation keeps only its own window inside the image. With windows of 9 and 13 it may
      // accept x = 4, where the decision window needs at least 6; such a point counts as found but
      // not confirmed.
      if (h <= c.x && c.x < W - h && h <= c.y && c.y < H - h) {
        const vusPatchStats stats = PatchStatistics(image, c.x, c.y, b);
        const vusAreaPoint& d = m_refDec[i];
        const double corr =
            PatchCorrelation(image, c.x, c.y, stats, reference, d.x, d.y, {d.mean, d.deviation}, b);
        if (corr >= m_parameters.corrThreshDec) {
          m_confirmed[i] = 1;
          ++confirmedCount;
        }
      }
    } else {
      // Sums the reference positions of points that were not found at all; found but unconfirmed
      // points do not enter the centroid.
      m_lostCentroidX += m_refDec[i].x;
      m_lostCentroidY += m_refDec[i].y;
      ++lost;
    }
  }
  if (lost > 0) {
    m_lostCentroidX /= lost;
    m_lostCentroidY /= lost;
  }
  return static_cast<double>(confirmedCount) / n < m_parameters.detectionThreshold;
}

// Without a usable reference the area counts as out of view. One corner outside is enough, while a
// corner exactly on the image edge is still inside.
bool vucRUD_AreaDescriptor::IsOutOfView(const FptProjectionMatrix& projection, double planeWidth,
                                        double planeHeight, int imageWidth,
                                        int imageHeight) const {
  if (!m_reference || m_reference->width <= 0 || m_reference->height <= 0) return true;
  const double refW = m_reference->width, refH = m_reference->height;
  const vusAreaParameters& p = m_parameters;
  const double corners[4][2] = {{double(p.locU), double(p.locV)},
                                {double(p.locU + p.width), double(p.locV)},
                                {double(p.locU), double(p.locV + p.height)},
                                {double(p.locU + p.width), double(p.locV + p.height)}};
  for (const auto& c : corners) {
    // Turns reference pixels into plane coordinates with the origin at the centre and Y pointing
    // up. For a plane 200 wide and a 400-pixel reference, pixel 0 maps to -100 and pixel 300 to
    // 50.
    const double X = planeWidth * (c[0] / refW) - planeWidth / 2.0;
    const double Y = -(planeHeight * (c[1] / refH) - planeHeight / 2.0);
    double u = 0.0, v = 0.0;
    projection.Project(u, v, X, Y, 0.0);
    if (u < 0 || v < 0 || u > imageWidth || v > imageHeight) return true;
  }
  return false;
}
