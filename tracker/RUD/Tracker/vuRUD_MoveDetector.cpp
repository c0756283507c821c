#include "tracker/RUD/Tracker/vuRUD_MoveDetector.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "core/Log/vuLog.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/Tracker/vuRUD_FeaturePointTable.h"

namespace {

// Messages.
constexpr char kNoFeatures[] = "vucRUD_MoveDetector: MaxFeatures %d leaves no room for fixed points";

constexpr int kMinimumFixedPoints = 4;

}  // namespace

void vucRUD_MoveDetector::Configure(int nbFrames, float radius, int minPoints, float areaPercent,
                                    int maxFeatures) {
  m_fixedPoints.clear();
  m_workPoints.clear();
  m_allocated = false;
  m_nbFrames = nbFrames;
  m_radius2 = radius * radius;
  m_minPoints = std::max(minPoints, kMinimumFixedPoints);
  m_areaPercent = areaPercent;
  m_maxFeatures = maxFeatures;
  m_ready = false;
  m_frames = 0;
  m_count = 0;
  m_referenceArea = FLT_MAX;
  if (maxFeatures < 1) {
    VU_LOG_ERROR(kNoFeatures, maxFeatures);
    return;
  }
  m_fixedPoints.resize(maxFeatures);
  m_workPoints.resize(2 * static_cast<size_t>(maxFeatures));
  m_allocated = true;
}

void vucRUD_MoveDetector::Configure(const vusRUD_MoveDetectorRecord& record) {
  Configure(record.nbFrameToUseForInitMoveDetection, record.fixedPointRadius,
            record.minNbFixedPoint, record.areaPercentRequired, record.maxFeatures);
}

void vucRUD_MoveDetector::Restart() {
  m_ready = false;
  m_frames = 0;
}

int vucRUD_MoveDetector::Nearest(const vucRUD_FeaturePointTable& table, float x, float y,
                                 bool validOnly, float& distance2) {
  int best = -1;
  distance2 = FLT_MAX;
  for (int i = 0; i < table.GetCount(); ++i) {
    const vucRUD_FeaturePoint& p = table[i];
    if (validOnly && !p.valid) continue;
    const float du = static_cast<float>(p.u) - x;
    const float dv = static_cast<float>(p.v) - y;
    const float d = du * du + dv * dv;
    if (best < 0 || d < distance2) {
      best = i;
      distance2 = d;
    }
  }
  return best;
}

void vucRUD_MoveDetector::Seed(const vucRUD_FeaturePointTable& table) {
  m_count = 0;
  for (int i = 0; i < table.GetCount() && m_count < m_maxFeatures; ++i) {
    const vucRUD_FeaturePoint& p = table[i];
    if (!p.valid) continue;
    m_fixedPoints[m_count++] =
        FixedPoint{static_cast<float>(p.u), static_cast<float>(p.v), true, m_radius2};
  }
  m_frames = 1;
}

void vucRUD_MoveDetector::Update(const vucRUD_FeaturePointTable& table) {
  if (!m_allocated || m_ready) return;
  if (m_frames == 0) {
    Seed(table);
    return;
  }
  const float d = static_cast<float>(m_frames);
  const float h = 1.0f / (d + 1.0f);
  for (int i = 0; i < m_count; ++i) {
    FixedPoint& f = m_fixedPoints[i];
    float distance2 = 0.0f;
    const int k = Nearest(table, f.x, f.y, true, distance2);
    if (k >= 0 && distance2 < f.radius2) {
      const float u = static_cast<float>(table[k].u), v = static_cast<float>(table[k].v);
      f.x = h * (u + d * f.x);
      f.y = h * (d * f.y + v);
    } else {
      f.alive = false;
    }
  }
  const auto end = std::remove_if(m_fixedPoints.begin(), m_fixedPoints.begin() + m_count,
                                  [](const FixedPoint& f) { return !f.alive; });
  m_count = static_cast<int>(end - m_fixedPoints.begin());
  if (m_count < m_minPoints) {
    Seed(table);
    return;
  }
  ++m_frames;
  // Compared for equality once past the seeding frame: a count of 1 (or
  // less) never completes learning.
  if (m_frames == m_nbFrames) {
    m_ready = true;
    std::vector<float> positions(2 * static_cast<size_t>(m_count));
    for (int i = 0; i < m_count; ++i) {
      positions[2 * i] = m_fixedPoints[i].x;
      positions[2 * i + 1] = m_fixedPoints[i].y;
    }
    m_referenceArea = CoveredArea(positions.data(), m_count);
  }
}

bool vucRUD_MoveDetector::IsStill(const vucRUD_FeaturePointTable& table) {
  if (!m_ready) return false;
  if (table.GetCount() == 0) {
    Restart();
    return false;
  }
  int found = 0;
  for (int i = 0; i < m_count; ++i) {
    const FixedPoint& f = m_fixedPoints[i];
    float distance2 = 0.0f;
    const int k = Nearest(table, f.x, f.y, false, distance2);
    if (k < 0 || !(distance2 < f.radius2)) continue;
    m_workPoints[2 * found] = static_cast<float>(table[k].u);
    m_workPoints[2 * found + 1] = static_cast<float>(table[k].v);
    ++found;
    if (found < m_minPoints) continue;
    float half1 = 0.0f, half2 = 0.0f;
    OrientedBoxHalfExtents(m_workPoints.data(), found, half1, half2);
    if (m_areaPercent * m_referenceArea < half1 * half2) return true;
  }
  Restart();
  return false;
}

std::unique_ptr<vucRUD_FeaturePointTable> vucRUD_MoveDetector::GetStillPoints(
    const vucRUD_FeaturePointTable& table) {
  if (!m_ready || table.GetCount() == 0) return nullptr;
  auto still = std::make_unique<vucRUD_FeaturePointTable>();
  int written = 0;
  for (int i = 0; i < m_count && written < vucRUD_FeaturePointTable::kCapacity; ++i) {
    const FixedPoint& f = m_fixedPoints[i];
    float distance2 = 0.0f;
    const int k = Nearest(table, f.x, f.y, false, distance2);
    if (k < 0 || !(distance2 < f.radius2)) continue;
    vucRUD_FeaturePoint& p = (*still)[written++];
    p.ClearFlagsAndReferences();
    p.u = table[k].u;
    p.v = table[k].v;
  }
  still->SetCount(written);
  return still;
}

void vucRUD_MoveDetector::OrientedBoxHalfExtents(const float* positions, int n, float& half1,
                                                 float& half2) {
  half1 = half2 = 0.0f;
  if (n < 1) return;
  const float inverse = 1.0f / static_cast<float>(n);
  float mx = 0.0f, my = 0.0f;
  for (int i = 0; i < n; ++i) {
    mx += positions[2 * i];
    my += positions[2 * i + 1];
  }
  mx *= inverse;
  my *= inverse;
  float sxx = 0.0f, syy = 0.0f, sxy = 0.0f;
  for (int i = 0; i < n; ++i) {
    const float dx = positions[2 * i] - mx, dy = positions[2 * i + 1] - my;
    sxx += dx * dx;
    syy += dy * dy;
    sxy += dx * dy;
  }
  sxx *= inverse;
  syy *= inverse;
  sxy *= inverse;
  // Principal axes as unit vectors: the extents are then pixels whatever the
  // orientation of the spread.
  float a1[2] = {1.0f, 0.0f}, a2[2] = {0.0f, 1.0f};
  if (sxy != 0.0f) {
    const float f = std::sqrt((sxx - syy) * (sxx - syy) + 4.0f * sxy * sxy);
    const float l1 = (sxx + syy + f) / 2.0f, l2 = (sxx + syy - f) / 2.0f;
    a1[0] = (l1 - syy) / sxy;
    a1[1] = 1.0f;
    a2[0] = (l2 - syy) / sxy;
    a2[1] = 1.0f;
    for (float* a : {a1, a2}) {
      const float length = std::sqrt(a[0] * a[0] + a[1] * a[1]);
      a[0] /= length;
      a[1] /= length;
    }
  }
  float min1 = FLT_MAX, max1 = -FLT_MAX, min2 = FLT_MAX, max2 = -FLT_MAX;
  for (int i = 0; i < n; ++i) {
    const float dx = positions[2 * i] - mx, dy = positions[2 * i + 1] - my;
    const float p1 = dx * a1[0] + dy * a1[1], p2 = dx * a2[0] + dy * a2[1];
    min1 = std::min(min1, p1);
    max1 = std::max(max1, p1);
    min2 = std::min(min2, p2);
    max2 = std::max(max2, p2);
  }
  half1 = (max1 - min1) / 2.0f;
  half2 = (max2 - min2) / 2.0f;
}

float vucRUD_MoveDetector::CoveredArea(const float* positions, int n) {
  // A Delaunay triangulation of the points covers exactly their convex hull.
  if (n < 3) return n < 1 ? FLT_MAX : 0.0f;
  std::vector<cv::Point2f> points(n);
  for (int i = 0; i < n; ++i) points[i] = cv::Point2f(positions[2 * i], positions[2 * i + 1]);
  std::vector<cv::Point2f> hull;
  cv::convexHull(points, hull);
  return static_cast<float>(cv::contourArea(hull));
}
