#pragma once
// Tells when camera and scene have stopped moving. While an object is tracked
// well, each frame's points teach the detector a set of fixed points
// (positions that stay within a radius over several frames) and the area they
// cover; afterwards a frame is still when enough fixed points are found again
// at their places and those found cover enough of the learned area.

#include <memory>
#include <vector>

struct vusRUD_MoveDetectorRecord;
class vucRUD_FeaturePointTable;

class vucRUD_MoveDetector {
 public:
  vucRUD_MoveDetector() = default;
  vucRUD_MoveDetector(const vucRUD_MoveDetector&) = delete;
  vucRUD_MoveDetector& operator=(const vucRUD_MoveDetector&) = delete;

  /// Restarts learning with the values (radius in pixels; minPoints raised to
  /// 4). A maxFeatures below 1 leaves the detector without arrays: it never
  /// learns.
  void Configure(int nbFrames, float radius, int minPoints, float areaPercent, int maxFeatures);
  void Configure(const vusRUD_MoveDetectorRecord& record);

  /// One learning step with the valid points of a well-tracked frame.
  void Update(const vucRUD_FeaturePointTable& table);
  /// True when the scene is still; a failed test restarts learning.
  bool IsStill(const vucRUD_FeaturePointTable& table);
  /// The table's points that sit on the fixed points (image positions only);
  /// none before learning completes or for an empty table.
  std::unique_ptr<vucRUD_FeaturePointTable> GetStillPoints(const vucRUD_FeaturePointTable& table);

  bool IsReady() const { return m_ready; }
  int GetFrames() const { return m_frames; }
  int GetFixedPointCount() const { return m_count; }
  /// Area covered by the learned fixed points, square pixels; the largest float until learned.
  float GetReferenceArea() const { return m_referenceArea; }
  int GetMinPoints() const { return m_minPoints; }

  /// Half-extents of the oriented box of n positions (x, y pairs) along their
  /// principal axes (the coordinate axes when the spread has no covariance).
  static void OrientedBoxHalfExtents(const float* positions, int n, float& half1, float& half2);
  /// Area of the region the positions cover (their triangulation); the largest
  /// float when it cannot be computed (a point whose cavity has more than 151
  /// edges). Draws two numbers per point from the process-wide generator.
  static float CoveredArea(const float* positions, int n);

 private:
  struct FixedPoint {
    float x, y;
    bool alive;
    float radius2;
  };

  void Seed(const vucRUD_FeaturePointTable& table);
  /// Index of the nearest point in use (valid ones only when asked), -1 when none.
  static int Nearest(const vucRUD_FeaturePointTable& table, float x, float y, bool validOnly,
                     float& distance2);
  void Restart();

  bool m_allocated = false;
  bool m_ready = false;
  int m_frames = 0;
  int m_count = 0;
  std::vector<FixedPoint> m_fixedPoints;
  std::vector<float> m_workPoints;
  float m_referenceArea = 3.4028235e38f;
  int m_nbFrames = 10;
  float m_radius2 = 2.25f;
  int m_minPoints = 20;
  float m_areaPercent = 0.1f;
  int m_maxFeatures = 0;
};
