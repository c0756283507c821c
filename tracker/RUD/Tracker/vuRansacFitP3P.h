#pragma once
// RANSAC pose model of a tracked object: P3P on four sampled correspondences
// (three solve, the fourth chooses), scored by squared reprojection error.

#include <cstdint>

#include "geometry/Geometry/vuP3PSolver.h"
#include "geometry/Minimizer/vuPointMatch.h"
#include "geometry/Minimizer/vuRansac.h"

class vucRansacFitP3P : public vucRansac {
 public:
  vucRansacFitP3P();

  /// Builds the solver from the camera's intrinsics (pixels).
  void SetIntrinsics(double fx, double fy, double cx, double cy);
  /// The records to fit; not owned. Their flag bytes are rewritten by each run
  /// (cleared, then 1 for the best inliers).
  void SetData(vusPointMatch* data, int count);
  /// The pose of the best consensus after Run (R row-major, Pc = R P + t).
  void GetBestPose(double R[9], double t[3]) const;

  bool IsDegenerate() override;
  /// Solves the sample; a failed solve leaves no current pose, so the trial
  /// then finds no inliers.
  int Fit() override;
  /// Records whose squared reprojection error under the current pose is
  /// strictly below the squared threshold, in increasing order.
  int FindInliers(int32_t* list) override;
  void KeepBest() override;
  void BeginRun() override;
  void EndRun() override;

 protected:
  // The pose of the last fitted sample (Pc = R P + t), valid when a solve succeeded.
  bool m_currentValid = false;
  double m_R[9];
  double m_t[3];

 private:
  vusPointMatch* m_data = nullptr;
  vucP3PSolver m_solver;
  double m_bestR[9];
  double m_bestT[3];
};
