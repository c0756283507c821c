/*
 * Learns image positions that stay put from frame to frame, then tests whether later frames still
 * show them. Update seeds the positions from one frame, averages them over the next ones and drops
 * those that wander; when enough frames have passed it freezes them and measures the area they
 * cover. IsStill and GetStillPoints answer only after that, and a failed IsStill sends the
 * detector back to learning. Distances and radii are kept squared throughout.
 */
#include "tracker/RUD/Tracker/vuRUD_MoveDetector.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>
#include <vector>

#include "core/Base/vuRandom.h"
#include "core/Log/vuLogConsole.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/Tracker/vuRUD_FeaturePointTable.h"

namespace {

// Messages.
constexpr char kNoFeatures[] = "vucRUD_MoveDetector: MaxFeatures %d leaves no room for fixed points\n";

constexpr int kMinimumFixedPoints = 4;
// The edges around the triangles one point removes; one more fails the area.
constexpr int kMaxCavityEdges = 151;

}  // namespace

// Forgets all learning, so it may be called again at any time. With a negative maxFeatures
// m_allocated stays false, Update returns at once and m_ready is not set.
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
  // No room for fixed points (0) learns for ever; a negative count has no array.
  if (maxFeatures < 0) {
    LogConsoleProgramError(kNoFeatures, maxFeatures);
    return;
  }
  m_fixedPoints.resize(maxFeatures);
  // Two floats per point for IsStill, which writes at most m_count pairs. The cast comes before
  // the product so that it cannot overflow an int.
  m_workPoints.resize(2 * static_cast<size_t>(maxFeatures));
  m_allocated = true;
}

void vucRUD_MoveDetector::Configure(const vusRUD_MoveDetectorRecord& record) {
  Configure(record.nbFrameToUseForInitMoveDetection, record.fixedPointRadius,
            record.minNbFixedPoint, record.areaPercentRequired, record.maxFeatures);
}

// Leaves the old positions and reference area in place; with m_frames at 0 the next Update seeds
// over them.
void vucRUD_MoveDetector::Restart() {
  m_ready = false;
  m_frames = 0;
}

// Linear scan on squared distances. Equal distances keep the lower index, and distance2 stays at
// FLT_MAX when no point qualifies.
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

// Takes valid points in table order, at most the m_maxFeatures that m_fixedPoints has room for,
// and counts as the first frame of learning.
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
  // Running mean: a position that averages d frames takes the new one with weight 1 / (d + 1).
  // With d = 2, f.x = 10 and u = 13 the result is (13 + 20) / 3 = 11.
  const float d = static_cast<float>(m_frames);
  const float h = 1.0f / (d + 1.0f);
  for (int i = 0; i < m_count; ++i) {
    FixedPoint& f = m_fixedPoints[i];
    float distance2 = 0.0f;
    const int k = Nearest(table, f.x, f.y, true, distance2);
    // The radius is measured from the mean so far, and a point exactly on it counts as lost.
    if (k >= 0 && distance2 < f.radius2) {
      const float u = static_cast<float>(table[k].u), v = static_cast<float>(table[k].v);
      f.x = h * (u + d * f.x);
      f.y = h * (d * f.y + v);
    } else {
      f.alive = false;
    }
  }
  // The survivors move to the front and the vector keeps its size, so only the first m_count
  // entries mean anything.
  const auto end = std::remove_if(m_fixedPoints.begin(), m_fixedPoints.begin() + m_count,
                                  [](const FixedPoint& f) { return !f.alive; });
  m_count = static_cast<int>(end - m_fixedPoints.begin());
  // Too few survivors: learning starts over from this same frame rather than waiting for the next.
  if (m_count < m_minPoints) {
    Seed(table);
    return;
  }
  // With m_nbFrames at 10, the seeding frame and nine updates in a row without a new seed complete
  // learning.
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

// Needs a completed learning. Both an empty table and a failed test discard it, so asking changes
// the state.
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
    // Points without the valid flag count here, unlike in Update.
    const int k = Nearest(table, f.x, f.y, false, distance2);
    if (k < 0 || !(distance2 < f.radius2)) continue;
    m_workPoints[2 * found] = static_cast<float>(table[k].u);
    m_workPoints[2 * found + 1] = static_cast<float>(table[k].v);
    ++found;
    if (found < m_minPoints) continue;
    float half1 = 0.0f, half2 = 0.0f;
    OrientedBoxHalfExtents(m_workPoints.data(), found, half1, half2);
    // The product of the half-extents is a quarter of the box's area. With 0.1 and a reference
    // area of 4000 it must exceed 400: half-extents 25 and 20 give 500 and pass. The test runs
    // after each point found, so the answer may come before all are searched. A reference area of
    // FLT_MAX practically rules out success.
    if (m_areaPercent * m_referenceArea < half1 * half2) return true;
  }
  Restart();
  return false;
}

// Returns null before learning completes, but a table of count 0 when no fixed point is found
// again. It does not restart learning.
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

// Projects the points on the eigenvectors of their 2x2 covariance matrix and halves the range on
// each. No points give 0 and 0.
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
  // The eigenvector formula divides by sxy; without covariance the coordinate axes are already
  // principal. For sxx = syy = 2 and sxy = 1, f is 2, the eigenvalues are 3 and 1, and the axes
  // (1, 1) and (-1, 1) before scaling.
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

// One or two points cover 0, none gives FLT_MAX.
float vucRUD_MoveDetector::CoveredArea(const float* positions, int n) {
  // An incremental Delaunay triangulation of the points inside a large
  // super-triangle; the triangles that keep none of its corners cover the
  // points' convex hull. Tiny random offsets (drawn from the process-wide
  // generator, x before y, point after point) keep four points off one circle.
  if (n < 3) return n < 1 ? FLT_MAX : 0.0f;
  float minX = FLT_MAX, maxX = -FLT_MAX, minY = FLT_MAX, maxY = -FLT_MAX;
  for (int i = 0; i < n; ++i) {
    minX = std::min(minX, positions[2 * i]);
    maxX = std::max(maxX, positions[2 * i]);
    minY = std::min(minY, positions[2 * i + 1]);
    maxY = std::max(maxY, positions[2 * i + 1]);
  }
  const double dx = maxX - minX, dy = maxY - minY;
  // Relative to the spread: 100 pixels give an offset factor of 0.001.
  const double offset = 0.00001 * std::max(dx, dy);
  std::vector<double> x(n + 3), y(n + 3);
  for (int i = 0; i < n; ++i) {
    x[i] = positions[2 * i] + (0.5 - vuRand() / static_cast<double>(VU_RAND_MAX)) * offset;
    y[i] = positions[2 * i + 1] + (0.5 - vuRand() / static_cast<double>(VU_RAND_MAX)) * offset;
  }
  // The super-triangle's corners follow the points as indices n to n + 2, which is how the final
  // sum recognises them.
  x[n] = minX + 50 * dx, y[n] = minY - 10 * dy;
  x[n + 1] = minX - 10 * dx, y[n + 1] = minY + 50 * dy;
  x[n + 2] = minX - 10 * dx, y[n + 2] = minY - 10 * dy;

  struct Triangle {
    int a, b, c;
    double cx, cy, r2;
  };
  // Stores the circumscribed circle with its squared radius. Corners (0, 0), (2, 0), (0, 2) give d
  // = 8, centre (1, 1) and r2 = 2.
  const auto make = [&](int a, int b, int c) {
    Triangle t{a, b, c, 0, 0, DBL_MAX};
    const double bx = x[b] - x[a], by = y[b] - y[a], qx = x[c] - x[a], qy = y[c] - y[a];
    const double d = 2 * (bx * qy - by * qx);
    if (d != 0) {  // collinear corners: a circle through everything
      const double b2 = bx * bx + by * by, q2 = qx * qx + qy * qy;
      const double ux = (qy * b2 - by * q2) / d, uy = (bx * q2 - qx * b2) / d;
      t.cx = x[a] + ux, t.cy = y[a] + uy, t.r2 = ux * ux + uy * uy;
    }
    return t;
  };
  std::vector<Triangle> triangles{make(n, n + 1, n + 2)};
  std::vector<std::pair<int, int>> edges;
  edges.reserve(kMaxCavityEdges);
  for (int p = 0; p < n; ++p) {
    // The edges of the triangles whose circle holds the point; an edge two of
    // them share is inside the cavity and goes.
    edges.clear();
    // A removed triangle is replaced by the last one, so t advances only past a triangle that
    // stays.
    for (size_t t = 0; t < triangles.size();) {
      const Triangle& tri = triangles[t];
      const double ex = x[p] - tri.cx, ey = y[p] - tri.cy;
      if (tri.r2 != DBL_MAX && ex * ex + ey * ey > tri.r2) {
        ++t;
        continue;
      }
      for (const auto& e : {std::make_pair(tri.b, tri.c), std::make_pair(tri.a, tri.c),
                            std::make_pair(tri.a, tri.b)}) {
        const auto twin = std::find_if(edges.begin(), edges.end(), [&](const auto& g) {
          return (g.first == e.first && g.second == e.second) ||
                 (g.first == e.second && g.second == e.first);
        });
        if (twin != edges.end()) {
          *twin = edges.back();
          edges.pop_back();
        } else if (static_cast<int>(edges.size()) == kMaxCavityEdges) {
          return FLT_MAX;
        } else {
          edges.push_back(e);
        }
      }
      triangles[t] = triangles.back();
      triangles.pop_back();
    }
    // Joining the point to each edge left on the cavity's border fills the hole again.
    for (const auto& e : edges) triangles.push_back(make(e.first, e.second, p));
  }
  // Measured on the points' own positions, without the offsets.
  double sum = 0;
  for (const Triangle& t : triangles) {
    if (t.a >= n || t.b >= n || t.c >= n) continue;
    const double ax = positions[2 * t.a], ay = positions[2 * t.a + 1];
    const double cross = (positions[2 * t.b] - ax) * (positions[2 * t.c + 1] - ay) -
                         (positions[2 * t.b + 1] - ay) * (positions[2 * t.c] - ax);
    // The cross product is twice the triangle's area; its sign depends on the corner order, which
    // is not kept uniform.
    sum += std::fabs(cross);
  }
  return static_cast<float>(sum / 2);
}
