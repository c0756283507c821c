/*
 * Scores pairs of image patches by centred correlation and derives the direction in which matched
 * points moved. Both scoring orders share one window loop and differ only in the row sequence they
 * pass to it. After the base class has matched a keyframe with a frame, the displacements go
 * through a histogram of whole degrees, whose winner is kept in the object. Each match's own angle
 * is stored on its frame point, where pose initialization can pick it up.
 */
#include "apps/quillon/tracker/vuQuillonCorrelationsDetector.h"

#include <opencv2/core/core_c.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tracker/RUD/Tracker/vuRUD_FeaturePointTable.h"

namespace {

constexpr double kRadiansToDegrees = 180.0 / 3.14159265358979323846;
/// Counters of the direction histogram, one per integer degree (-179..180 fit).
constexpr int kDirectionCounters = 360;

/// Sum over n pixels of (a - aMean)(b - bMean), four pixels a step, then the rest.
double CentredRowSum(const uint8_t* a, const uint8_t* b, int n, double aMean, double bMean) {
  double s = 0.0;
  int i = 0;
  // A row of 7 pixels takes one step of four and three single ones.
  for (; i + 4 <= n; i += 4)
    s += (a[i] - aMean) * (b[i] - bMean) + (a[i + 1] - aMean) * (b[i + 1] - bMean) +
         (a[i + 2] - aMean) * (b[i + 2] - bMean) + (a[i + 3] - aMean) * (b[i + 3] - bMean);
  for (; i < n; ++i) s += (a[i] - aMean) * (b[i] - bMean);
  return s;
}

// Uses widthStep rather than the width, as rows may be padded. There is no bounds check: the
// caller must keep the whole window inside the image.
const uint8_t* Row(const IplImage* image, int x, int y) {
  return reinterpret_cast<const uint8_t*>(image->imageData) +
         static_cast<size_t>(y) * image->widthStep + x;
}

// The centred score of the window x window pixels around p and q, rows
// taken in the order `rowOffset(k, window / 2)` gives for k = 0, 1, ...;
// -1 once the running sum goes negative or when a patch has no contrast.
// An even window has rows -window/2 .. window/2 - 1.
template <typename RowOffset>
double CorrelateWindow(const vucRUD_FeaturePoint& p, const vucRUD_FeaturePoint& q,
                       const IplImage* firstImage, const IplImage* secondImage, int window,
                       RowOffset rowOffset) {
  // Pixel count times both deviations, which scales the sum of products to a correlation score
  // independent of patch brightness and contrast.
  const double denominator =
      static_cast<double>(window) * window * p.patchDeviation * q.patchDeviation;
  // Written as a negated comparison so that NaN is refused along with zero.
  if (!(denominator > 0.0)) return -1.0;
  const int h = window / 2;
  double s = 0.0;
  for (int k = 0; k <= 2 * h; ++k) {
    const int dy = rowOffset(k, h);
    // For window 8, h is 4 and k runs over nine offsets, -4 to 4; offset 4 is skipped, leaving
    // eight rows. For window 7 the offsets -3 to 3 all pass.
    if (h + dy >= window) continue;  // an even window has no row h below the centre
    s += CentredRowSum(Row(firstImage, p.intU - h, p.intV + dy),
                       Row(secondImage, q.intU - h, q.intV + dy), window, p.patchMean,
                       q.patchMean);
    // The test runs after each row, so a pair with a positive total can still be rejected when its
    // first rows are negative. The two row orders may therefore score the same pair differently.
    if (s < 0.0) return -1.0;
  }
  return s / denominator;
}

}  // namespace

double vucQuillonCorrelationsDetector::CorrelateCentred(const vucRUD_FeaturePoint& p,
                                                        const vucRUD_FeaturePoint& q,
                                                        const IplImage* firstImage,
                                                        const IplImage* secondImage) const {
  // Rows from the centre out: 0, +1, -1, +2, ...
  return CorrelateWindow(p, q, firstImage, secondImage, GetWindow(),
                         [](int k, int) { return (k % 2 == 1) ? (k + 1) / 2 : -(k / 2); });
}

double vucQuillonCorrelationsDetector::CorrelateRows(const vucRUD_FeaturePoint& p,
                                                     const vucRUD_FeaturePoint& q,
                                                     const IplImage* firstImage,
                                                     const IplImage* secondImage) const {
  // Rows from the top down.
  return CorrelateWindow(p, q, firstImage, secondImage, GetWindow(),
                         [](int k, int h) { return k - h; });
}

// A displacement of (10, 5) gives atan(0.5) = 26.57 degrees, counted under degree 26 in counter
// 206. The quotient drops the sign of the motion, so (-10, -5) lands in the same counter. The
// offset of 180 keeps negative degrees inside the array.
int vucQuillonCorrelationsDetector::DominantDirection(const double* dx, const double* dy, int n,
                                                      double* directions) {
  std::array<int, kDirectionCounters> counters{};
  int best = 0, dominant = kNoDominantDirection;
  for (int i = 0; i < n; ++i) {
    // A purely vertical displacement has no quotient, so it gets the marker and no vote.
    if (dx[i] == 0.0) {
      directions[i] = kNoDirection;
      continue;
    }
    const double angle = std::atan(dy[i] / dx[i]) * kRadiansToDegrees;
    directions[i] = angle;
    const int degree = static_cast<int>(angle);  // toward zero, -90..90
    int& counter = counters[degree + kDirectionCounters / 2];
    if (++counter > best) {
      best = counter;
      dominant = degree;
    }
  }
  return dominant;
}

int vucQuillonCorrelationsDetector::SetMatchDirections(vucRUD_FeaturePointTable& second,
                                                       const vusRUD_FeatureMatch* matches,
                                                       int count, int mode) {
  // Every point of the table is reset first, so directions from an earlier frame do not linger on
  // points that are unmatched now.
  for (int i = 0; i < second.GetCount(); ++i) second[i].extra[0] = kNoDirection;
  std::vector<double> dx(count), dy(count), directions(count);
  for (int m = 0; m < count; ++m) {
    const vucRUD_FeaturePoint* p = matches[m].first;
    const vucRUD_FeaturePoint* q = matches[m].second;
    // The displacement must start where the matcher searched: at the keyframe point's projection
    // in projected mode, else at its own position.
    const bool projected = mode == Mode_ProjectedPositions;
    // An incomplete pair gets a zero displacement, which DominantDirection turns into kNoDirection
    // without a vote.
    dx[m] = p && q ? q->u - (projected ? p->projU : p->u) : 0.0;
    dy[m] = p && q ? q->v - (projected ? p->projV : p->v) : 0.0;
  }
  m_dominantDirection = DominantDirection(dx.data(), dy.data(), count, directions.data());
  ++m_directionRuns;
  // If two matches share a second point, the later one's direction remains.
  for (int m = 0; m < count; ++m)
    if (matches[m].second) matches[m].second->extra[0] = directions[m];
  return m_dominantDirection;
}

bool vucQuillonCorrelationsDetector::MatchKeyframePoints(const IplImage* renderImage,
                                                         vucRUD_FeaturePointTable& keyframe,
                                                         const IplImage* frameImage,
                                                         vucRUD_FeaturePointTable& frame,
                                                         vusRUD_FeatureMatch* matches,
                                                         int capacity, int& count,
                                                         bool useBuckets) {
  const bool ok = vucRUD_CorrelationsDetector::MatchKeyframePoints(
      renderImage, keyframe, frameImage, frame, matches, capacity, count, useBuckets);
  // Runs whatever the base class returned, on the count it left, so the stored directions belong
  // to this call and not to an earlier one.
  SetMatchDirections(frame, matches, count, Mode_ProjectedPositions);
  return ok;
}
