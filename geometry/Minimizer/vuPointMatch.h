#pragma once
// Correspondence records of pose estimation.

#include <cstdint>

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
