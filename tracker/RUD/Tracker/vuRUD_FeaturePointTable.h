#pragma once
// The points of one frame or keyframe: a fixed array of kCapacity records
// (allocated once, never grown, so references into it stay valid) of which
// the first GetCount() are in use, and the bounds of the valid points'
// image positions.

#include <vector>

#include "tracker/RUD/Tracker/vuRUD_FeaturePoint.h"

class FptProjectionMatrix;
class vucMesh3D;
class vucRUD_MeshPicker;

/// Integer rectangle, pixels.
struct vusRUD_Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

class vucRUD_FeaturePointTable {
 public:
  static constexpr int kCapacity = 10000;

  vucRUD_FeaturePointTable();
  vucRUD_FeaturePointTable(const vucRUD_FeaturePointTable&) = delete;
  vucRUD_FeaturePointTable& operator=(const vucRUD_FeaturePointTable&) = delete;

  int GetCount() const { return m_count; }
  /// Cut to 0..kCapacity.
  void SetCount(int count);
  vucRUD_FeaturePoint* Points() { return m_points.data(); }
  const vucRUD_FeaturePoint* Points() const { return m_points.data(); }
  vucRUD_FeaturePoint& operator[](int i) { return m_points[i]; }
  const vucRUD_FeaturePoint& operator[](int i) const { return m_points[i]; }

  /// Gives every point in use its model position, normal and plane under its
  /// image position seen from the pose (valid flag set), or clears its valid
  /// flag when it lies on no triangle; the bounds follow the valid points.
  void BackProject(vucRUD_MeshPicker& picker, vucMesh3D& mesh, const FptProjectionMatrix& pose,
                   bool renderFirst, bool pickNearestFacet);
  /// Truncated bounds of the valid points; with none, width and height are negative.
  vusRUD_Rect GetBoundingRect() const;
  void GetBounds(double& minU, double& minV, double& maxU, double& maxV) const;
  void SetBounds(double minU, double minV, double maxU, double maxV);
  /// The smallest rectangle holding the valid points as they are now (not
  /// the bounds kept above); false, nothing written, without any.
  bool MeasureValidBounds(double& minU, double& minV, double& maxU, double& maxV) const;

  /// Projected position of every valid point in use.
  void ProjectAll(const FptProjectionMatrix& pose);
  /// Moves the valid points to the front, in order; returns their number (the new count).
  int Compact();
  /// This table becomes a copy of the other's points in use.
  void CopyFrom(const vucRUD_FeaturePointTable& other);
  /// Takes the other's bounds (truncated) and appends its points in use (all,
  /// or only the valid ones) while there is room.
  void CopyPoints(const vucRUD_FeaturePointTable& other, bool all);

  /// For each point whose second reference is set and valid: projects the
  /// reference's model position (reprojU, reprojV); the pair is consistent when
  /// its squared distance to the point's image position is at most limit
  /// (squared pixels). Sets matchConsistent here and matchedBack on the
  /// reference; returns the consistent count.
  int CountMatchReprojections(const FptProjectionMatrix& pose, double limit);
  /// The same with the first reference (valid or not), into referenceConsistent.
  int CountReferenceReprojections(const FptProjectionMatrix& pose, double limit);

 private:
  std::vector<vucRUD_FeaturePoint> m_points;
  int m_count = 0;
  double m_minU = 100000.0, m_minV = 100000.0, m_maxU = 0.0, m_maxV = 0.0;
};
