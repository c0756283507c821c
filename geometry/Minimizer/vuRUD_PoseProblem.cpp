/*
 * Refines the pose of a tracked object by handing point matches to a least-squares core. The
 * setters copy the caller's data into fixed-size row arrays and keep a count for each; a solve
 * then loads the start pose into the state's parameter vector, sets up the core with those rows,
 * applies the locks and writes the result back. The one-frame and two-frame solves each have their
 * own problem and state but share the current observations, the camera matrix and the lock
 * settings. SetCamera replaces both problems, so Configure has to be called after it for the
 * iteration settings to reach them.
 */
#include "geometry/Minimizer/vuRUD_PoseProblem.h"

#include <algorithm>
#include <cmath>

#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "geometry/Minimizer/vuLsqCore.h"
#include "geometry/Geometry/FptProjectionMatrix.h"

namespace {

// Messages.
constexpr char kPoseRefinementObservationsOnlyFirst[] =
    "Pose refinement: %d %s observations, only the first %d used\n";
constexpr char kDumpCameraMatrix[] = "%f %f %f\n%f %f %f\n %f %f %f\n";
constexpr char kDumpObservation[] = "%f %f\n %f%f %f\n %f %f\n";
constexpr char kDumpPair[] = "%f %f\n%f %f \n";
constexpr char kDumpPlane[] = "Plane : %f %f %f %f \n";

// Hands the matched points of a reader, in order, to `store` with their row,
// up to `limit` rows; `matched` counts them all. Answers the rows stored.
template <typename Store>
int StoreMatched(int count, const vuObservedPointReader& point, int limit, int& matched,
                 Store store) {
  int stored = 0;
  matched = 0;
  // An empty reader ends the loop at once, so nothing is stored and matched stays 0.
  for (int i = 0; point && i < count; ++i) {
    const vusObservedPoint p = point(i);
    if (!p.matched) continue;
    ++matched;
    // Matches past the limit are still counted but not stored, which lets the caller detect a cut
    // by comparing matched with the result.
    if (stored < limit) store(stored++, p);
  }
  return stored;
}

}  // namespace

namespace {

// Notes on standard error once when an input starts overflowing its array,
// again only after an input that fitted.
void NoteCut(bool cut, bool& logged, const char* what, int wanted) {
  // An input that fits rearms the message, so a long run of oversized frames logs one line instead
  // of one per frame.
  if (!cut) {
    logged = false;
    return;
  }
  if (!logged)
    LogConsoleError(kPoseRefinementObservationsOnlyFirst, wanted, what,
                    vucRUD_PoseProblem::kMaxObservations);
  logged = true;
}

// One observation row: image point, model point, homogeneous 1.
void StoreObservation(double* row, double u, double v, double X, double Y, double Z) {
  row[0] = u;
  row[1] = v;
  row[2] = X;
  row[3] = Y;
  row[4] = Z;
  row[5] = 1.0;
}

// The parameter block holds the three angles in 0 to 2 and the position in 3 to 5, while the
// projection record takes the position first. WritePose must use the same swap, and the lock
// indices in the solves rely on this layout.
void ReadPose(const FptProjectionMatrix& pose, double* params) {
  pose.GetPositionEuler(params[3], params[4], params[5], params[0], params[1], params[2]);
}

void WritePose(FptProjectionMatrix& pose, const double* params) {
  pose.SetPoseEuler(params[3], params[4], params[5], params[0], params[1], params[2]);
}

}  // namespace

// The arrays get their full size here and are not resized afterwards; the counts alone say how
// many rows are valid. This lets the setters write by row index without growing anything.
vucRUD_PoseProblem::vucRUD_PoseProblem(const FptProjectionMatrix& camera)
    : m_current(kMaxObservations * 6, 0.0),
      m_previous(kMaxObservations * 6, 0.0),
      m_pairs(kMaxObservations * 4, 0.0),
      m_planes(kMaxObservations * 4, 0.0) {
  SetCamera(camera);
}

vucRUD_PoseProblem::~vucRUD_PoseProblem() { Free(); }

// Afterwards SetFocal, Configure and the solves have no problem to work on until SetCamera makes
// new ones.
void vucRUD_PoseProblem::Free() {
  // The states name their problems: they go first.
  m_oneState.reset();
  m_twoState.reset();
  m_oneProblem.reset();
  m_twoProblem.reset();
}

void vucRUD_PoseProblem::SetCamera(const FptProjectionMatrix& camera) {
  // Zero counts make the rows of the former camera invalid without clearing the arrays.
  m_currentCount = m_pairCount = m_previousCount = 0;
  m_K[0] = camera.fx;
  m_K[1] = 0.0;
  m_K[2] = camera.cx;
  m_K[3] = 0.0;
  m_K[4] = camera.fy;
  m_K[5] = camera.cy;
  m_K[6] = 0.0;
  m_K[7] = 0.0;
  m_K[8] = 1.0;
  m_usePreviousMatches = true;
  // Releasing everything first matters: resetting m_oneProblem directly would destroy the old
  // problem while the old state still refers to it.
  Free();
  m_oneProblem.reset(LsqProblemCreate(m_K, 1, kMaxObservations));
  // The state is built from the raw problem pointer, so the problem has to exist first and outlive
  // it.
  m_oneState.reset(LsqStateCreate(m_oneProblem.get(), kMaxObservations, kMaxObservations));
  m_twoProblem.reset(LsqProblemCreate(m_K, 2, kMaxObservations));
  m_twoState.reset(LsqStateCreate(m_twoProblem.get(), kMaxObservations, kMaxObservations));
}

int vucRUD_PoseProblem::SetFocal(double fx, double fy) {
  m_K[0] = fx;
  m_K[4] = fy;
  // Each problem has its own copy of K, so a new focal length must reach m_K and both copies, and
  // each inverse must be recomputed. The determinant of K is fx * fy, so a zero focal length
  // leaves it without an inverse.
  for (int i = 0; i < 9; ++i) m_oneProblem->K[i] = m_twoProblem->K[i] = m_K[i];
  InvMat(m_oneProblem->K, m_oneProblem->Kinv, 3);
  return InvMat(m_twoProblem->K, m_twoProblem->Kinv, 3);
}

bool vucRUD_PoseProblem::Configure(const vusPoseProblemSettings& settings) {
  m_usePreviousMatches = settings.trackingMethod != 5;
  m_lockPosition = settings.lockXYZ;
  m_lockRoll = settings.lockRoll;
  // These three settings live in the problems and are lost when SetCamera replaces them. The lock
  // flags and error tolerances are members of this class, survive that call and are applied at
  // each solve.
  for (vusLsqProblem* problem : {m_oneProblem.get(), m_twoProblem.get()}) {
    problem->iterations = settings.nbIterations;
    problem->reweightRounds = settings.useWeightIterations;
    problem->tolerance = settings.toleranceThreshold;
  }
  m_toleranceKF = settings.errorTolKF;
  m_tolerancePF = settings.errorTolPF;
  return m_usePreviousMatches;
}

void vucRUD_PoseProblem::SetObservationsKF(const vusPointMatch* matches, int n) {
  int count = 0, flagged = 0;
  for (int i = 0; matches && i < n; ++i) {
    const vusPointMatch& m = matches[i];
    if (!m.flag) continue;
    ++flagged;
    // Counting goes on once the array is full so that the message can give the real total: 2000
    // flagged matches store 1800 rows and report 2000.
    if (count >= kMaxObservations) continue;
    StoreObservation(&m_current[6 * count++], m.u, m.v, m.X, m.Y, m.Z);
  }
  NoteCut(flagged > count, m_currentCutLogged, "keyframe", flagged);
  m_currentCount = count;
}

void vucRUD_PoseProblem::SetObservations2(const vusPairMatch* pairs, int n,
                                          const vusPointMatch* matches, int m) {
  int count = 0, flagged = 0;
  for (int i = 0; pairs && i < n; ++i) {
    const vusPairMatch& p = pairs[i];
    if (!p.flag) continue;
    ++flagged;
    if (count >= kMaxObservations) continue;
    // Row i of m_pairs and row i of m_planes describe the same pair, so both are written under one
    // index and share m_pairCount.
    double* row = &m_pairs[4 * count];
    row[0] = p.u;
    row[1] = p.v;
    row[2] = p.uPrev;
    row[3] = p.vPrev;
    double* plane = &m_planes[4 * count];
    plane[0] = p.nx;
    plane[1] = p.ny;
    plane[2] = p.nz;
    plane[3] = p.d;
    ++count;
  }
  NoteCut(flagged > count, m_pairCutLogged, "pair", flagged);
  m_pairCount = count;

  // Leaving here keeps the previous-frame rows and their count as they were.
  if (!m_usePreviousMatches) return;
  // A null array or negative count becomes an empty set, which sets m_previousCount to 0 below.
  if (!matches || m < 0) m = 0;
  const int copied = m > kMaxObservations ? kMaxObservations : m;
  // The flag is not consulted here, unlike for the pairs, so row i is always match i.
  for (int i = 0; i < copied; ++i) {
    const vusPointMatch& p = matches[i];
    StoreObservation(&m_previous[6 * i], p.u, p.v, p.X, p.Y, p.Z);
  }
  NoteCut(m > copied, m_previousCutLogged, "previous-frame", m);
  m_previousCount = copied;
}

void vucRUD_PoseProblem::CountObservations(int count, const vuObservedPointReader& point) {
  int matched = 0;
  const int stored = StoreMatched(count, point, kMaxObservations, matched,
                                  [this](int row, const vusObservedPoint& p) {
                                    StoreObservation(&m_current[6 * row], p.u, p.v, p.X, p.Y, p.Z);
                                  });
  NoteCut(matched > stored, m_currentCutLogged, "current", matched);
  m_currentCount = stored;
}

void vucRUD_PoseProblem::SetPairObservations(int count, const vuObservedPointReader& point) {
  int matched = 0;
  const int stored =
      StoreMatched(count, point, kMaxObservations, matched, [this](int i, const vusObservedPoint& p) {
        double* row = &m_pairs[4 * i];
        row[0] = p.u;
        row[1] = p.v;
        row[2] = p.uMatched;
        row[3] = p.vMatched;
        // A zero normal gives a zero plane rather than a division by zero.
        const double length = std::sqrt(p.normal[0] * p.normal[0] + p.normal[1] * p.normal[1] +
                                        p.normal[2] * p.normal[2]);
        // Scaling the normal and the offset by the same factor keeps the plane unchanged: normal
        // (0, 0, 2) with offset 4 becomes (0, 0, 1) with offset 2.
        const double inv = length > 0.0 ? 1.0 / length : 0.0;
        double* plane = &m_planes[4 * i];
        plane[0] = p.normal[0] * inv;
        plane[1] = p.normal[1] * inv;
        plane[2] = p.normal[2] * inv;
        plane[3] = p.planeOffset * inv;
      });
  NoteCut(matched > stored, m_pairCutLogged, "pair", matched);
  m_pairCount = stored;
}

void vucRUD_PoseProblem::DumpCameraMatrix() const {
  VU_LOG_INFO(kDumpCameraMatrix, m_K[0], m_K[1], m_K[2], m_K[3], m_K[4], m_K[5], m_K[6], m_K[7],
              m_K[8]);
}

void vucRUD_PoseProblem::DumpObservations() const {
  // Row i of the current observations (u, v, X, Y, Z) beside the image
  // position of row i of the previous ones.
  const int rows = std::max(m_currentCount, m_previousCount);
  for (int i = 0; i < rows; ++i) {
    const double* c = &m_current[6 * i];
    const double* p = &m_previous[6 * i];
    VU_LOG_INFO(kDumpObservation, c[0], c[1], c[2], c[3], c[4], p[0], p[1]);
  }
}

void vucRUD_PoseProblem::DumpPairObservations() const {
  for (int i = 0; i < m_pairCount; ++i) {
    const double* r = &m_pairs[4 * i];
    VU_LOG_INFO(kDumpPair, r[0], r[1], r[2], r[3]);
  }
}

void vucRUD_PoseProblem::DumpPlanes() const {
  for (int i = 0; i < m_pairCount; ++i) {
    const double* r = &m_planes[4 * i];
    VU_LOG_INFO(kDumpPlane, r[0], r[1], r[2], r[3]);
  }
}

void vucRUD_PoseProblem::Solve(FptProjectionMatrix& out, const FptProjectionMatrix& in) {
  // The core refines this vector in place, so the same pointer supplies the start pose and yields
  // the result. It must stay valid across the setup and the solve.
  double* params = m_oneState->params.data();
  ReadPose(in, params);
  LsqSetupOneFrame(m_oneProblem.get(), m_oneState.get(), m_current.data(), m_currentCount,
                   m_toleranceKF, m_toleranceKF);
  // Lock i freezes parameter i: 2 is the third angle and 3 to 5 are the position. The locks are
  // set after the setup call and before the solve, and this method only sets them, never clears
  // them.
  if (m_lockRoll) m_oneState->locks[2] = 1;
  if (m_lockPosition) m_oneState->locks[3] = m_oneState->locks[4] = m_oneState->locks[5] = 1;
  LsqSolve(m_oneProblem.get(), m_oneState.get());
  WritePose(out, params);
}

// mode 0: pairs only; 1: pairs and points, previous pose fixed; 2: both poses refined.
void vucRUD_PoseProblem::SolveTwo(FptProjectionMatrix& current, FptProjectionMatrix& previous,
                                  int mode) {
  double* params = m_twoState->params.data();
  // The previous pose fills parameters 0 to 5 and the current pose 6 to 11, so a lock index for
  // the current pose is the one-frame index plus 6.
  ReadPose(previous, params);
  ReadPose(current, params + 6);
  const double tol = m_tolerancePF;
  if (mode == 0) {
    LsqSetupPairs(m_twoProblem.get(), m_twoState.get(), m_pairs.data(), m_planes.data(),
                  m_pairCount, tol, tol);
  } else {
    // Mode 2 needs the previous observations because it also moves the previous pose. Mode 1 uses
    // them only when the settings allow it and passes null otherwise.
    const bool withPrevious = (mode == 2) || m_usePreviousMatches;
    LsqSetupTwoFrames(m_twoProblem.get(), m_twoState.get(), m_current.data(),
                      withPrevious ? m_previous.data() : nullptr, m_pairs.data(), m_planes.data(),
                      m_pairCount, m_currentCount, m_previousCount, tol, tol);
  }
  int32_t* locks = m_twoState->locks.data();
  // Outside mode 2 the previous pose is a fixed reference, so all six of its parameters are
  // frozen.
  if (mode != 2)
    for (int i = 0; i < 6; ++i) locks[i] = 1;
  // Index 8 is 6 + 2, the roll of the current pose; the previous pose gets no roll lock of its own
  // here.
  if (m_lockRoll) locks[8] = 1;
  if (m_lockPosition) {
    locks[9] = locks[10] = locks[11] = 1;
    // With the position locked, mode 2 freezes the whole previous pose, angles included, so only
    // the current angles can still move.
    if (mode == 2)
      for (int i = 0; i < 6; ++i) locks[i] = 1;
  }
  LsqSolve(m_twoProblem.get(), m_twoState.get());
  WritePose(current, params + 6);
  // In the other modes the caller's previous record is left untouched, which spares it a round
  // trip through Euler angles.
  if (mode == 2) WritePose(previous, params);
}

void vucRUD_PoseProblem::Solve2Frames(FptProjectionMatrix& current, FptProjectionMatrix& previous) {
  SolveTwo(current, previous, 0);
}

void vucRUD_PoseProblem::Solve2FramesRobust(FptProjectionMatrix& current,
                                            FptProjectionMatrix& previous) {
  SolveTwo(current, previous, 1);
}

void vucRUD_PoseProblem::Solve2FramesRobust2(FptProjectionMatrix& current,
                                             FptProjectionMatrix& previous) {
  SolveTwo(current, previous, 2);
}
