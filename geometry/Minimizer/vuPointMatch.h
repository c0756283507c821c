#pragma once
// Correspondence records of pose estimation.

#include <cstdint>
#include <functional>

/// One 2D/3D correspondence: u, v in processing-frame pixels, X, Y, Z on the model.
struct vusPointMatch {
  uint8_t flag;  ///< 1 when valid or, after a RANSAC run, when an inlier
  double u, v;
  double X, Y, Z;
};

/// A point seen in two frames, with the model surface plane nx X + ny Y + nz Z + d = 0
/// (unit normal, model coordinates).
struct vusPairMatch {
  uint8_t flag;
  double u, v;        ///< current frame
  double uPrev, vPrev;  ///< previous frame
  double nx, ny, nz;
  double d;
};

/// One feature point as the observation fillers read it from a feature-point
/// list: its image position and, when it has a matched point, that point's
/// model position, image position and surface plane (the normal as stored with
/// it, the plane offset for that normal).
struct vusObservedPoint {
  bool matched = false;
  bool checked = false;  ///< both of its state flags set
  double u = 0.0, v = 0.0;
  double X = 0.0, Y = 0.0, Z = 0.0;
  double uMatched = 0.0, vMatched = 0.0;
  double normal[3] = {0.0, 0.0, 0.0};
  double planeOffset = 0.0;
};
/// The entry of a feature-point list at an index (0 .. count - 1).
using vuObservedPointReader = std::function<vusObservedPoint(int index)>;
