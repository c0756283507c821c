#pragma once
// Least-squares pose refinement of a tracked object: one-frame refinement over
// 2D/3D observations and two-frame refinements of the current pose against the
// previous one (plane-induced transfer of point pairs), on the
// Levenberg-Marquardt core. Poses travel as projection records in their Euler
// form (angles a, b, c then position x, y, z).
// Observation arrays hold kMaxObservations each; larger inputs are cut (noted
// on standard error once per run of overflowing calls).

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "geometry/Minimizer/vuLsqCore.h"
#include "geometry/Minimizer/vuPointMatch.h"

class FptProjectionMatrix;

/// The MINIMIZATION settings the refinement uses (defaults of its binder).
struct vusPoseProblemSettings {
  int trackingMethod = 5;
  bool lockXYZ = false;
  bool lockRoll = false;
  int nbIterations = 20;
  int useWeightIterations = 0;
  double toleranceThreshold = 0.0001;
  double errorTolKF = 20.0;  ///< pixels
  double errorTolPF = 5.0;   ///< pixels
};


class vucRUD_PoseProblem {
 public:
  static constexpr int kMaxObservations = 1800;

  explicit vucRUD_PoseProblem(const FptProjectionMatrix& camera);
  ~vucRUD_PoseProblem();
  vucRUD_PoseProblem(const vucRUD_PoseProblem&) = delete;
  vucRUD_PoseProblem& operator=(const vucRUD_PoseProblem&) = delete;

  /// Counts to 0, K from the record's fx, fy, cx, cy, use-previous-matches on,
  /// and new one-frame and two-frame problems and states.
  void SetCamera(const FptProjectionMatrix& camera);
  void Free();
  /// Replaces fx and fy in K and in both problems; returns the second inverse's
  /// result (1 success, 0 failure, that problem's inverse kept).
  int SetFocal(double fx, double fy);
  /// Applies the settings; returns use-previous-matches (tracking method other than 5).
  bool Configure(const vusPoseProblemSettings& settings);

  /// Current observations := the flagged matches among the n, weight 1.
  void SetObservationsKF(const vusPointMatch* matches, int n);
  /// Pair observations := the flagged pairs among the n; then, with
  /// use-previous-matches, previous observations := all m point matches.
  void SetObservations2(const vusPairMatch* pairs, int n, const vusPointMatch* matches, int m);
  /// Current observations := every one of the count feature points that has a
  /// matched point (u, v, X, Y, Z), weight 1.
  void CountObservations(int count, const vuObservedPointReader& point);
  /// Pair observations and planes := every one of the count feature points that
  /// has a matched point: (u, v, u', v') and the unit normal with the offset
  /// divided by the normal's former length.
  void SetPairObservations(int count, const vuObservedPointReader& point);

  // Debug dumps, at info level: the camera matrix; the current observations
  // beside the previous ones; the pair observations; the planes.
  void DumpCameraMatrix() const;
  void DumpObservations() const;
  void DumpPairObservations() const;
  void DumpPlanes() const;

  /// One-frame refinement of in into out over the current observations.
  void Solve(FptProjectionMatrix& out, const FptProjectionMatrix& in);
  /// Current pose against the previous one over the pair observations.
  void Solve2Frames(FptProjectionMatrix& current, FptProjectionMatrix& previous);
  /// The same over pairs, previous observations (with use-previous-matches) and current observations.
  void Solve2FramesRobust(FptProjectionMatrix& current, FptProjectionMatrix& previous);
  /// Refines both poses over the same observations (previous ones always).
  void Solve2FramesRobust2(FptProjectionMatrix& current, FptProjectionMatrix& previous);

  int CurrentCount() const { return m_currentCount; }
  int PairCount() const { return m_pairCount; }
  int PreviousCount() const { return m_previousCount; }
  bool UsesPreviousMatches() const { return m_usePreviousMatches; }
  /// Rows of (u, v, X, Y, Z, weight).
  const double* CurrentObservations() const { return m_current.data(); }
  const double* PreviousObservations() const { return m_previous.data(); }
  /// Rows of (u, v, u', v') and (nx, ny, nz, d).
  const double* PairObservations() const { return m_pairs.data(); }
  const double* Planes() const { return m_planes.data(); }
  const double* CameraMatrix() const { return m_K; }
  /// The minimiser states (locks persist between solves).
  const vusLsqState* OneFrameState() const { return m_oneState.get(); }
  const vusLsqState* TwoFrameState() const { return m_twoState.get(); }

 private:
  void SolveTwo(FptProjectionMatrix& current, FptProjectionMatrix& previous, int mode);

  vuLsqProblemPtr m_oneProblem;
  vuLsqProblemPtr m_twoProblem;
  vuLsqStatePtr m_oneState;
  vuLsqStatePtr m_twoState;
  bool m_usePreviousMatches = true;
  bool m_lockPosition = false;
  bool m_lockRoll = false;
  int32_t m_currentCount = 0, m_pairCount = 0, m_previousCount = 0;
  double m_K[9];
  double m_toleranceKF = 20.0;
  double m_tolerancePF = 5.0;
  std::vector<double> m_current;   // kMaxObservations x 6
  std::vector<double> m_previous;  // kMaxObservations x 6
  std::vector<double> m_pairs;     // kMaxObservations x 4
  std::vector<double> m_planes;    // kMaxObservations x 4
  bool m_currentCutLogged = false, m_pairCutLogged = false, m_previousCutLogged = false;
};
