/*
 * Fits one or two camera poses by damped least squares on reprojection errors. Each pose is six
 * parameters, three angles then a translation, and each observation becomes two adjacent
 * components, U then V. LsqProblemCreate and LsqStateCreate come first, then a setup call fills
 * the component list, and LsqSolve alternates LvLsqMinimize with LsqReweight and leaves its result
 * in the state's parameters. LvLsqMinimize repeats MRQMIN, which builds normal equations in
 * LsqObjFunc from the residual functions and solves them with GaussJordan. Residuals share
 * rotation and pixel caches held in the state, so a state serves one solve at a time.
 */
#include "geometry/Minimizer/vuLsqCore.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "core/Base/vuRandom.h"
#include "core/Log/vuLogConsole.h"
#include "geometry/Geometry/vuRotation.h"

namespace {

// Messages.
constexpr char kLsqObjFuncNoObjectiveFunction[] = "LsqObjFunc: No objective function.\n";
constexpr char kBadIAPermutationInMRQMIN[] = "Bad IA permutation in MRQMIN-1\n";
constexpr char kBadIAPermutationInMRQMIN2[] = "Bad IA permutation in MRQMIN-2\n";
constexpr char kLvLsqMinimizeNoIterations[] = "LvLsqMinimize: no iterations.\n";
constexpr char kInvMatCannotInvertMatrixDimension[] =
    "InvMat: Cannot invert Matrix of dimension = %d.";
constexpr char kInvMatMatrixIsNotInversible[] = "InvMat: the matrix is not inversible.\n";

}  // namespace

namespace {

// Serves both as a threshold that no ordinary residual reaches and as the "nothing evaluated yet"
// chi-square in LvLsqMinimize.
constexpr double kHuge = 1e30;

// Rotation R = (Rx(a) Ry(b) Rz(c))^T and its three partial derivatives.
void BuildPoseCache(vusLsqPoseCache& pc, const double* angles) {
  // Sines and cosines are taken once and shared by the rotation and its derivatives. The matrices
  // are row-major, and any change to a term of R must be carried into dRa, dRb and dRc by hand, or
  // the Jacobian stops matching the residual.
  const double a = angles[0], b = angles[1], c = angles[2];
  const double sa = std::sin(a), ca = std::cos(a);
  const double sb = std::sin(b), cb = std::cos(b);
  const double sc = std::sin(c), cc = std::cos(c);
  double* R = pc.R;
  R[0] = cb * cc;
  R[1] = sa * sb * cc + ca * sc;
  R[2] = sa * sc - ca * sb * cc;
  R[3] = -cb * sc;
  R[4] = ca * cc - sa * sb * sc;
  R[5] = ca * sb * sc + sa * cc;
  R[6] = sb;
  R[7] = -sa * cb;
  R[8] = ca * cb;
  // The first column of R does not contain angle a, so entries 0, 3 and 6 of this derivative are
  // zero.
  double* A = pc.dRa;
  A[0] = 0.0;
  A[1] = ca * sb * cc - sa * sc;
  A[2] = ca * sc + sa * sb * cc;
  A[3] = 0.0;
  A[4] = -sa * cc - ca * sb * sc;
  A[5] = -sa * sb * sc + ca * cc;
  A[6] = 0.0;
  A[7] = -ca * cb;
  A[8] = -sa * cb;
  double* B = pc.dRb;
  B[0] = -sb * cc;
  B[1] = sa * cb * cc;
  B[2] = -ca * cb * cc;
  B[3] = sb * sc;
  B[4] = -sa * cb * sc;
  B[5] = ca * cb * sc;
  B[6] = cb;
  B[7] = sa * sb;
  B[8] = -ca * sb;
  // The third row of R does not contain angle c, hence the three zeros at the end.
  double* C = pc.dRc;
  C[0] = -cb * sc;
  C[1] = -sa * sb * sc + ca * cc;
  C[2] = sa * cc + ca * sb * sc;
  C[3] = -cb * cc;
  C[4] = -ca * sc - sa * sb * cc;
  C[5] = ca * sb * cc - sa * sc;
  C[6] = 0.0;
  C[7] = 0.0;
  C[8] = 0.0;
  // The angles are stored exactly as received because PoseCache compares them for equality,
  // without a tolerance, to decide whether to rebuild.
  pc.angles[0] = a;
  pc.angles[1] = b;
  pc.angles[2] = c;
  pc.valid = true;
}

// Rotation cache of the pose at a parameter offset (0 or 6), rebuilt only when
// its angles changed since the last evaluation.
const vusLsqPoseCache& PoseCache(vusLsqState& state, const double* params, int offset) {
  // There are two slots: offset 0 uses the first, and 6 or above uses the second. PairTransferBoth
  // holds references to both poses at once, so two different poses in a pair must fall in
  // different slots; offsets 0 and 6 do.
  vusLsqPoseCache& pc = state.cache[offset >= 6 ? 1 : 0];
  const double* angles = params + offset;
  if (!pc.valid || pc.angles[0] != angles[0] || pc.angles[1] != angles[1] ||
      pc.angles[2] != angles[2])
    BuildPoseCache(pc, angles);
  return pc;
}

inline void MulVec(double out[3], const double m[9], const double v[3]) {
  out[0] = m[0] * v[0] + m[1] * v[1] + m[2] * v[2];
  out[1] = m[3] * v[0] + m[4] * v[1] + m[5] * v[2];
  out[2] = m[6] * v[0] + m[7] * v[1] + m[8] * v[2];
}

// Multiplies by the transpose of m, which for a rotation is its inverse, so no inverse matrix has
// to be stored.
inline void MulTransVec(double out[3], const double m[9], const double v[3]) {
  out[0] = m[0] * v[0] + m[3] * v[1] + m[6] * v[2];
  out[1] = m[1] * v[0] + m[4] * v[1] + m[7] * v[2];
  out[2] = m[2] * v[0] + m[5] * v[1] + m[8] * v[2];
}

inline double LsqDot(const double a[3], const double b[3]) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

inline void ZeroRow(double* row, int n) {
  for (int i = 0; i < n; ++i) row[i] = 0.0;
}

// True when the three parameters from `first` are all locked: their Jacobian
// entries are not needed.
inline bool ThreeLocked(const vusLsqState& state, int first) {
  // The mask covers 64 parameters, so a group reaching past bit 63 is reported as not locked and
  // its derivatives are computed anyway. That costs time but changes nothing, since LsqObjFunc
  // reads only the free entries. With parameters 3 to 5 locked the mask is 56, and 56 >> 3 gives
  // 7.
  return first + 3 <= 64 && ((state.lockedMask >> first) & 7u) == 7u;
}

// Quotient rule for value = s[axis] / s[2].
inline double QuotientDerivative(const double s[3], const double ds[3], int axis) {
  return (ds[axis] * s[2] - s[axis] * ds[2]) / (s[2] * s[2]);
}

// Both pixel coordinates of a point component, and both Jacobian rows when rowU is not null.
void PointProjectBoth(vusLsqState& state, const vusLsqData& data, const double* params,
                      double value[2], double* rowU, double* rowV) {
  // Input layout: values 0 to 2 are the 3D point and value 3 is the offset of its pose in the
  // parameter vector, stored as a double. The observed coordinate and the thresholds in 4 to 6 are
  // not used here, which lets the U and V components share one result.
  const double* v = data.values;
  const int offset = static_cast<int>(v[3]);
  const vusLsqPoseCache& pc = PoseCache(state, params, offset);
  const double* t = params + offset + 3;
  const double* K = state.problem->K;
  const double X[3] = {v[0], v[1], v[2]};
  double pc3[3];
  // The point goes to camera space as R X + t, then through K; the pixel is the first two results
  // divided by the third.
  MulVec(pc3, pc.R, X);
  for (int i = 0; i < 3; ++i) pc3[i] += t[i];
  double s[3];
  MulVec(s, K, pc3);
  value[0] = s[0] / s[2];
  value[1] = s[1] / s[2];
  if (!rowU) return;
  // The rows span the full parameter vector, so entries of other poses and of skipped locked
  // groups must be cleared, or values from an earlier observation would leak into the normal
  // equations.
  ZeroRow(rowU, state.n);
  ZeroRow(rowV, state.n);
  const double* dR[3] = {pc.dRa, pc.dRb, pc.dRc};
  for (int k = 0; k < 3 && !ThreeLocked(state, offset); ++k) {
    double dp[3], ds[3];
    MulVec(dp, dR[k], X);
    MulVec(ds, K, dp);
    rowU[offset + k] = QuotientDerivative(s, ds, 0);
    rowV[offset + k] = QuotientDerivative(s, ds, 1);
  }
  for (int j = 0; j < 3 && !ThreeLocked(state, offset + 3); ++j) {
    // A unit step of translation j moves the camera-space point along axis j, so the derivative of
    // s is simply column j of K.
    const double ds[3] = {K[j], K[3 + j], K[6 + j]};
    rowU[offset + 3 + j] = QuotientDerivative(s, ds, 0);
    rowV[offset + 3 + j] = QuotientDerivative(s, ds, 1);
  }
}

// Plane transfer in homogeneous form: with D the back-projected ray and C the
// camera centre of pose A, the plane point is X = C - (alpha / beta) D; the
// routine projects (beta C - alpha D, beta), the same pixel without a division.
void PairTransferBoth(vusLsqState& state, const vusLsqData& data, const double* params,
                      double value[2], double* rowU, double* rowV) {
  // Values 0 and 1 are the source pixel seen by pose A, and values 2 and 3 are the parameter
  // offsets of poses A and B. The plane holds a normal n and a distance d, with n.X + d = 0 for
  // points on it.
  const double* v = data.values;
  const int offA = static_cast<int>(v[2]);
  const int offB = static_cast<int>(v[3]);
  const vusLsqPoseCache& A = PoseCache(state, params, offA);
  const vusLsqPoseCache& B = PoseCache(state, params, offB);
  const double* tA = params + offA + 3;
  const double* tB = params + offB + 3;
  const double* K = state.problem->K;
  const double* plane = data.plane;
  const double normal[3] = {plane[0], plane[1], plane[2]};
  const double d = plane[3];

  const double pixel[3] = {v[0], v[1], 1.0};
  double g[3];
  MulVec(g, state.problem->Kinv, pixel);
  double D[3], C[3];
  // Takes the pixel's ray into the world frame. The camera centre solves R C + t = 0, so C = -R^T
  // t.
  MulTransVec(D, A.R, g);
  MulTransVec(C, A.R, tA);
  C[0] = -C[0];
  C[1] = -C[1];
  C[2] = -C[2];
  // alpha is the plane equation at the camera centre and beta its rate of change along the ray.
  // Putting X = C - (alpha / beta) D into n.X + d gives alpha - alpha = 0, so the point lies on
  // the plane.
  const double alpha = LsqDot(normal, C) + d;
  const double beta = LsqDot(normal, D);
  double Xh[3];
  for (int i = 0; i < 3; ++i) Xh[i] = beta * C[i] - alpha * D[i];
  // The homogeneous weight of Xh. The translation of pose B must be scaled by it, since Xh is beta
  // times the real point. When the ray is parallel to the plane beta is 0, the translation drops
  // out and the direction alone is projected.
  const double wh = beta;
  double Q[3];
  MulVec(Q, B.R, Xh);
  for (int i = 0; i < 3; ++i) Q[i] += tB[i] * wh;
  double s[3];
  MulVec(s, K, Q);
  value[0] = s[0] / s[2];
  value[1] = s[1] / s[2];
  if (!rowU) return;

  ZeroRow(rowU, state.n);
  ZeroRow(rowV, state.n);
  // Turns a derivative of Q into one entry of each Jacobian row. It adds instead of assigning so
  // that contributions from both poses would sum if they shared an index; this relies on the rows
  // having been cleared just before.
  auto accumulate = [&](int index, const double dQ[3]) {
    double ds[3];
    MulVec(ds, K, dQ);
    rowU[index] += QuotientDerivative(s, ds, 0);
    rowV[index] += QuotientDerivative(s, ds, 1);
  };
  // Pose A angles.
  const double* dRA[3] = {A.dRa, A.dRb, A.dRc};
  // The angles of pose A turn both the ray and the camera centre, so alpha, beta, C and D all vary
  // and the product rule on beta C - alpha D yields four terms. The weight changes too, which
  // brings in the tB * dBeta term.
  for (int k = 0; k < 3 && !ThreeLocked(state, offA); ++k) {
    double dD[3], dC[3];
    MulTransVec(dD, dRA[k], g);
    MulTransVec(dC, dRA[k], tA);
    for (int i = 0; i < 3; ++i) dC[i] = -dC[i];
    const double dAlpha = LsqDot(normal, dC);
    const double dBeta = LsqDot(normal, dD);
    double dX[3];
    for (int i = 0; i < 3; ++i) dX[i] = dBeta * C[i] + beta * dC[i] - dAlpha * D[i] - alpha * dD[i];
    double dQ[3];
    MulVec(dQ, B.R, dX);
    for (int i = 0; i < 3; ++i) dQ[i] += tB[i] * dBeta;
    accumulate(offA + k, dQ);
  }
  // Pose A position: dC/dt_j = -(row j of R_A), the ray does not move.
  for (int j = 0; j < 3 && !ThreeLocked(state, offA + 3); ++j) {
    // With the ray fixed, beta is constant, so the terms in dBeta and dD vanish and tB adds
    // nothing to dQ.
    const double dC[3] = {-A.R[3 * j], -A.R[3 * j + 1], -A.R[3 * j + 2]};
    const double dAlpha = LsqDot(normal, dC);
    double dX[3];
    for (int i = 0; i < 3; ++i) dX[i] = beta * dC[i] - dAlpha * D[i];
    double dQ[3];
    MulVec(dQ, B.R, dX);
    accumulate(offA + 3 + j, dQ);
  }
  // Pose B.
  const double* dRB[3] = {B.dRa, B.dRb, B.dRc};
  // Xh and its weight do not depend on pose B, so only the rotation derivative acts on it.
  for (int k = 0; k < 3 && !ThreeLocked(state, offB); ++k) {
    double dQ[3];
    MulVec(dQ, dRB[k], Xh);
    accumulate(offB + k, dQ);
  }
  for (int j = 0; j < 3 && !ThreeLocked(state, offB + 3); ++j) {
    double dQ[3] = {0.0, 0.0, 0.0};
    // Q contains tB * wh, so moving translation j changes Q by wh along axis j.
    dQ[j] = wh;
    accumulate(offB + 3 + j, dQ);
  }
}

using PixelFunction = void (*)(vusLsqState&, const vusLsqData&, const double*, double[2],
                               double*, double*);

// One coordinate of an observation's pixel (and its Jacobian row), both
// computed on the first of its two components and kept for the other. The
// observation is known by its kind, its inputs, the camera and the parameters.
double CachedPixel(vusLsqState& state, const vusLsqData& data, const double* params, double* row,
                   int axis, vuLsqResidualFunction kind, PixelFunction compute) {
  // One entry is kept. It pays off because U and V of an observation are adjacent in the component
  // list, so V normally finds what U has just computed.
  vusLsqPixelCache& c = state.pixel;
  const int n = state.n;
  // A request without rows can use an entry that has them, but not the reverse. The locked mask
  // matters only when rows are wanted, because it decides which blocks were skipped; the pixel
  // itself is the same for any mask.
  bool hit = c.valid && c.kind == kind && c.problem == state.problem &&
             c.plane == data.plane && (c.hasRows || !row) &&
             (!row || c.lockedMask == state.lockedMask) && static_cast<int>(c.params.size()) == n;
  for (int i = 0; hit && i < 4; ++i) hit = c.inputs[i] == data.values[i];
  // The camera matrix is compared by content as well as by problem address, so changing K in place
  // still forces a recomputation.
  for (int i = 0; hit && i < 9; ++i) hit = c.K[i] == state.problem->K[i];
  for (int i = 0; hit && i < n; ++i) hit = c.params[i] == params[i];
  if (!hit) {
    c.params.resize(n);
    c.rows[0].resize(n);
    c.rows[1].resize(n);
    compute(state, data, params, c.value, row ? c.rows[0].data() : nullptr,
            row ? c.rows[1].data() : nullptr);
    c.valid = true;
    c.hasRows = row != nullptr;
    c.lockedMask = state.lockedMask;
    c.kind = kind;
    c.problem = state.problem;
    for (int i = 0; i < 9; ++i) c.K[i] = state.problem->K[i];
    c.plane = data.plane;
    for (int i = 0; i < 4; ++i) c.inputs[i] = data.values[i];
    for (int i = 0; i < n; ++i) c.params[i] = params[i];
  }
  // The caller gets a copy because RobustShape scales or clears the row in place. The cached rows
  // must stay unshaped, as U and V are shaped by their own residuals.
  if (row) std::copy(c.rows[axis].begin(), c.rows[axis].end(), row);
  return c.value[axis];
}

// r := shaped residual; the Jacobian row is zeroed beyond the outer threshold
// and scaled by the cubic's slope between the two thresholds.
double RobustShape(double r, double inner, double outer, double* row, int n) {
  // Up to the inner threshold the residual passes through unchanged. Beyond the outer one it is
  // held at the threshold with a zero row, so an outlier adds a constant to chi-square but no pull
  // on the parameters.
  const double ar = std::fabs(r);
  if (ar > outer) {
    if (row) ZeroRow(row, n);
    return r > 0.0 ? outer : -outer;
  }
  if (ar > inner) {
    // Reached only when inner < |r| <= outer, so the two thresholds differ and the division in
    // LsqRobustCubic is defined. Equal thresholds go straight from unchanged to clamped.
    double k[4];
    LsqRobustCubic(inner, outer, k);
    const double shaped = k[0] + k[1] * ar + k[2] * ar * ar + k[3] * ar * ar * ar;
    if (row) {
      // The same slope holds for negative residuals: the shaped function is odd, so its derivative
      // is even.
      const double slope = k[1] + 2.0 * k[2] * ar + 3.0 * k[3] * ar * ar;
      for (int i = 0; i < n; ++i) row[i] *= slope;
    }
    return r > 0.0 ? shaped : -shaped;
  }
  return r;
}

// Callers must check for room first, because the index is not tested here. The data pointer was
// attached by LsqStateCreate and is reused each time the list is refilled. The target is 0 because
// the residual functions already subtract the observed coordinate held in value 4.
bool AppendComponent(vusLsqState* state, int32_t kind, double weight,
                     vuLsqResidualFunction residual, const double values[7], const double* plane) {
  vusLsqComponent& c = state->components[state->componentCount++];
  for (int i = 0; i < 7; ++i) c.data->values[i] = values[i];
  c.data->values[7] = c.data->values[8] = 0.0;
  c.data->plane = plane;
  c.target = 0.0;
  c.weight = weight;
  c.residual = residual;
  c.kind = kind;
  return true;
}

// The matrices are 1-based and packed to the current number of free parameters: with 6 free ones
// the stride is 7 and element (1,1) sits at index 8. The value is meaningful only after
// LsqFreeParameters has set the count.
inline int Stride(const vusLsqState* state) { return state->freeCount + 1; }

// k counts from 1 and the array is reordered. For k = 2 on {5, 1, 3} nth_element places 3 at index
// 1 and 3 is returned. A k of n or more gives the maximum, and an empty list gives 0.
double SelectKthInPlace(int k, double* values, int n) {
  if (n <= 0) return 0.0;
  if (k >= n) return *std::max_element(values, values + n);
  if (k < 1) return *std::min_element(values, values + (n > 1 ? n - 1 : 1));
  std::nth_element(values, values + (k - 1), values + n);
  return values[k - 1];
}

// Two values are averaged, but a longer list of even length is not: with n = 4 the result is the
// 2nd smallest. An empty or negative count gives 0, which LsqReweight treats as "no usable scale".
double MedianInPlace(double* values, int n) {
  if (n > 2) return SelectKthInPlace(n / 2, values, n);
  if (n == 2) return 0.5 * (values[0] + values[1]);
  if (n == 1) return values[0];
  return 0.0;
}

}  // namespace

// The caller owns the result and releases it with LsqProblemFree.
vusLsqProblem* LsqProblemCreate(const double K[9], int poses, int maxObservations) {
  vusLsqProblem* problem = new vusLsqProblem;
  for (int i = 0; i < 9; ++i) {
    problem->K[i] = K[i];
    // Starts as the identity (indices 0, 4 and 8 are the diagonal). InvMat writes nothing when K
    // is singular, so in that case Kinv stays the identity.
    problem->Kinv[i] = (i % 4 == 0) ? 1.0 : 0.0;
  }
  problem->poses = poses;
  problem->maxObservations = maxObservations;
  InvMat(problem->K, problem->Kinv, 3);
  return problem;
}

void LsqProblemFree(vusLsqProblem* problem) { delete problem; }

// The state keeps a pointer to the problem, not a copy, so the problem must outlive its use here.
// Buffers are sized for the worst case of all parameters being free, which lets one state be
// solved with different locks without reallocation.
vusLsqState* LsqStateCreate(const vusLsqProblem* problem, int maxPoints, int maxPairs) {
  vusLsqState* state = new vusLsqState;
  // A negative number of poses has no parameters (the sizes below would be negative).
  const int poses = std::max(problem->poses, 0);
  const int n = 6 * poses;
  state->n = n;
  state->params.assign(n, 0.0);
  state->locks.assign(n, 0);
  state->row.assign(n, 0.0);
  // One extra element because the list is 1-based; the same goes for the matrices and vectors
  // below that have n + 1 in their size.
  state->freeList.assign(n + 1, 0);
  // Counts components, two per observation. One pose with 10 points gives 1 * (10 * 2 + 0) = 20;
  // two poses with 10 points and 5 pairs give 2 * (10 * 3 + 10) = 80, more than the 50 needed for
  // 10 points per frame plus the pairs.
  const int capacity = poses * (std::max(maxPoints, 0) * (poses + 1) + 2 * std::max(maxPairs, 0));
  state->components.resize(capacity);
  state->data.resize(capacity);
  // Components point into the data vector, so neither vector may be resized after this, or the
  // pointers would dangle.
  for (int i = 0; i < capacity; ++i) state->components[i].data = &state->data[i];
  const size_t square = static_cast<size_t>(n + 1) * (n + 1);
  state->alpha.assign(square, 0.0);
  state->covariance.assign(square, 0.0);
  state->beta.assign(n + 1, 0.0);
  state->delta.assign(n + 1, 0.0);
  state->work.assign(n + 1, 0.0);
  state->trial.assign(n, 0.0);
  // Half the component capacity is enough, since these hold one value per observation.
  state->errorsA.assign(capacity / 2 + 1, 0.0);
  state->errorsB.assign(capacity / 2 + 1, 0.0);
  state->observationWeights.assign(capacity / 2 + 1, 0.0);
  state->iterations = problem->iterations;
  state->tolerance = problem->tolerance;
  state->problem = problem;
  state->cache[0].valid = state->cache[1].valid = false;
  return state;
}

void LsqStateFree(vusLsqState* state) { delete state; }

// The observation holds the measured pixel in 0 and 1 and the 3D point in 2 to 4. Returns false,
// adding nothing, when fewer than two slots are left or the pose does not fit in the parameter
// vector.
bool LsqAddPointObservation(const vusLsqProblem* problem, vusLsqState* state,
                            const double* observation, int poseOffset, double inner,
                            double outer) {
  if (state->componentCount + 2 > static_cast<int>(state->components.size())) return false;
  if (poseOffset < 0 || poseOffset + 6 > state->n) return false;
  state->problem = problem;
  const double u[7] = {observation[2], observation[3], observation[4], double(poseOffset),
                       observation[0], inner, outer};
  const double v[7] = {observation[2], observation[3], observation[4], double(poseOffset),
                       observation[1], inner, outer};
  // U must be followed directly by V: LsqReweight finds observation k at components 2k and 2k + 1.
  AppendComponent(state, vuLsqKind_PointU, problem->pointWeight, LsqPointResidualU, u, nullptr);
  AppendComponent(state, vuLsqKind_PointV, problem->pointWeight, LsqPointResidualV, v, nullptr);
  return true;
}

// The pair holds the target pixel in pose 1 at 0 and 1, and the source pixel in pose 0 at 2 and 3.
// The plane is kept by pointer, so the caller's array must stay alive and in place while the state
// is being solved.
bool LsqAddPairObservation(const vusLsqProblem* problem, vusLsqState* state, const double* pair,
                           const double* plane, double inner, double outer) {
  if (state->componentCount + 2 > static_cast<int>(state->components.size())) return false;
  if (state->n < 12 || !plane) return false;  // back-projects with pose 0, projects with pose 1
  state->problem = problem;
  // The 0.0 and 6.0 are the parameter offsets of the source and target poses, which
  // PairTransferBoth reads back as integers.
  const double u[7] = {pair[2], pair[3], 0.0, 6.0, pair[0], inner, outer};
  const double v[7] = {pair[2], pair[3], 0.0, 6.0, pair[1], inner, outer};
  AppendComponent(state, vuLsqKind_PairU, problem->pairWeight, LsqPairResidualU, u, plane);
  AppendComponent(state, vuLsqKind_PairV, problem->pairWeight, LsqPairResidualV, v, plane);
  return true;
}

namespace {
bool IsPair(const vusLsqComponent& c) {
  return c.data && (c.kind == vuLsqKind_PairU || c.kind == vuLsqKind_PairV);
}
}  // namespace

// Changes only pair components already in the list; point components and pairs added later keep
// the thresholds they are given.
void LsqSetPairThresholds(vusLsqState* state, double inner, double outer) {
  if (!state) return;
  for (int i = 0; i < state->componentCount; ++i) {
    vusLsqComponent& c = state->components[i];
    if (!IsPair(c)) continue;
    c.data->values[5] = inner;
    c.data->values[6] = outer;
  }
}

// Raising stores two numbers per pair component and lifts both thresholds, so pair residuals pass
// unshaped; the other mode puts them back in list order. The component list must not change in
// between, and a second raise before restoring would replace the saved values with the raised
// ones.
void LsqRaisePairThresholds(vusLsqState* state, std::vector<double>& saved, bool raise) {
  if (!state) return;
  if (raise) saved.clear();
  size_t next = 0;
  for (int i = 0; i < state->componentCount; ++i) {
    vusLsqComponent& c = state->components[i];
    if (!IsPair(c)) continue;
    double* thresholds = &c.data->values[5];
    if (raise) {
      saved.push_back(thresholds[0]);
      saved.push_back(thresholds[1]);
      thresholds[0] = thresholds[1] = kHuge;
    } else if (next + 1 < saved.size()) {
      thresholds[0] = saved[next++];
      thresholds[1] = saved[next++];
    }
  }
}

// Replaces the previous list. Points are records of six doubles and all go to the pose at offset
// 0. Returns the number of components, so 10 accepted points give 20; points that do not fit are
// left out of that count.
int LsqSetupOneFrame(const vusLsqProblem* problem, vusLsqState* state, const double* points,
                     int count, double inner, double outer) {
  state->componentCount = 0;
  if (problem->pointWeight > 0.0 && points)
    for (int i = 0; i < count; ++i)
      LsqAddPointObservation(problem, state, points + 6 * i, 0, inner, outer);
  state->problem = problem;
  return state->componentCount;
}

// Planes run parallel to pairs: pair i uses the four doubles starting at planes + 4 * i. A pair
// weight of zero or less leaves the list empty.
int LsqSetupPairs(const vusLsqProblem* problem, vusLsqState* state, const double* pairs,
                  const double* planes, int count, double inner, double outer) {
  state->componentCount = 0;
  if (problem->pairWeight > 0.0 && pairs && planes)
    for (int i = 0; i < count; ++i)
      LsqAddPairObservation(problem, state, pairs + 4 * i, planes + 4 * i, inner, outer);
  state->problem = problem;
  return state->componentCount;
}

int LsqSetupTwoFrames(const vusLsqProblem* problem, vusLsqState* state, const double* current,
                      const double* previous, const double* pairs, const double* planes,
                      int pairCount, int currentCount, int previousCount, double inner,
                      double outer) {
  // Has to come first because LsqSetupPairs resets the component count; points added before it
  // would be dropped.
  LsqSetupPairs(problem, state, pairs, planes, pairCount, inner, outer);
  if (problem->pointWeight > 0.0) {
    if (previous)
      for (int i = 0; i < previousCount; ++i)
        LsqAddPointObservation(problem, state, previous + 6 * i, 0, inner, outer);
    // Previous points constrain the pose at offset 0 and current points the one at offset 6,
    // matching the source and target poses of the pairs.
    if (current)
      for (int i = 0; i < currentCount; ++i)
        LsqAddPointObservation(problem, state, current + 6 * i, 6, inner, outer);
  }
  return state->componentCount;
}

// Coefficients of the cubic f with f(c) = c, f'(c) = 1, f(d) = d and f'(d) = 0, so the shaped
// residual joins both neighbouring pieces without a jump in value or slope. For c = 1, d = 3 they
// are 0.75, -0.75, 1.25 and -0.25, and f(2) = 2.25 with slope 1.25. c and d must differ.
void LsqRobustCubic(double c, double d, double k[4]) {
  const double e = 1.0 / ((d - c) * (d - c));
  k[0] = e * c * c * d;
  k[1] = e * d * (d - 4.0 * c);
  k[2] = e * (2.0 * c + d);
  k[3] = -e;
}

double PointProjectU(vusLsqState& state, const vusLsqData& data, const double* params, double* row) {
  return CachedPixel(state, data, params, row, 0, LsqPointResidualU, PointProjectBoth);
}

// Passes the U residual as the cache key on purpose: the key names the kind of observation, not
// the axis, so V hits the entry that U filled.
double PointProjectV(vusLsqState& state, const vusLsqData& data, const double* params, double* row) {
  return CachedPixel(state, data, params, row, 1, LsqPointResidualU, PointProjectBoth);
}

double PairTransferU(vusLsqState& state, const vusLsqData& data, const double* params, double* row) {
  return CachedPixel(state, data, params, row, 0, LsqPairResidualU, PairTransferBoth);
}

// Shares its cache key with PairTransferU for the same reason as the point version.
double PairTransferV(vusLsqState& state, const vusLsqData& data, const double* params, double* row) {
  return CachedPixel(state, data, params, row, 1, LsqPairResidualU, PairTransferBoth);
}

// Predicted minus observed coordinate, then shaped. Subtracting a constant leaves the Jacobian row
// as it is, so only RobustShape alters it. A null row asks for the value alone, as LsqReweight
// does.
double LsqPointResidualU(vusLsqState& state, const vusLsqData& data, const double* params,
                         double* row) {
  const double r = PointProjectU(state, data, params, row) - data.values[4];
  return RobustShape(r, data.values[5], data.values[6], row, state.n);
}

double LsqPointResidualV(vusLsqState& state, const vusLsqData& data, const double* params,
                         double* row) {
  const double r = PointProjectV(state, data, params, row) - data.values[4];
  return RobustShape(r, data.values[5], data.values[6], row, state.n);
}

double LsqPairResidualU(vusLsqState& state, const vusLsqData& data, const double* params,
                        double* row) {
  const double r = PairTransferU(state, data, params, row) - data.values[4];
  return RobustShape(r, data.values[5], data.values[6], row, state.n);
}

double LsqPairResidualV(vusLsqState& state, const vusLsqData& data, const double* params,
                        double* row) {
  const double r = PairTransferV(state, data, params, row) - data.values[4];
  return RobustShape(r, data.values[5], data.values[6], row, state.n);
}

// Turns the lock flags into a 1-based list of 1-based parameter numbers plus a bit mask. With six
// parameters and the last three locked, entries 1 to 3 hold 1, 2, 3 and the mask is 56. It must
// run again after a lock changes, since the matrix stride depends on the count.
void LsqFreeParameters(vusLsqState* state) {
  int m = 0;
  uint64_t locked = 0;
  for (int i = 0; i < state->n; ++i) {
    if (state->locks[i] == 0)
      state->freeList[++m] = i + 1;
    else if (i < 64)
      locked |= uint64_t{1} << i;
  }
  state->freeCount = m;
  state->lockedMask = locked;
}

// Returns the weighted sum of squared residuals at params and fills the normal equations: alpha is
// J^T W J and beta is J^T W (target - y), over free parameters only. The caller chooses the output
// buffers, which is how MRQMIN evaluates a trial without losing the current system.
double LsqObjFunc(vusLsqState* state, const double* params, double* alpha, double* beta) {
  if (state->hook) state->hook(params);
  const int m = state->freeCount;
  const int stride = Stride(state);
  const int* free = state->freeList.data();
  for (int j = 1; j <= m; ++j) {
    for (int k = 1; k <= j; ++k) alpha[j * stride + k] = 0.0;
    beta[j] = 0.0;
  }
  double* row = state->row.data();
  // Each row's free entries one after another (1-based), for the inner loop.
  double local[65];
  std::vector<double> spill;
  double* freeRow = local;
  if (m + 1 > 65) {
    spill.resize(static_cast<size_t>(m) + 1);
    freeRow = spill.data();
  }
  double chisq = 0.0;
  double y = 0.0;
  for (int i = 0; i < state->componentCount; ++i) {
    const vusLsqComponent& c = state->components[i];
    const double w = c.weight;
    // Weightless components are skipped before the residual is evaluated, as they would add
    // nothing.
    if (w == 0.0) continue;
    if (c.residual) {
      y = c.residual(*state, *c.data, params, row);
    } else {
      LogConsole(kLsqObjFuncNoObjectiveFunction);
    }
    const double dy = c.target - y;
    // Gathers the free columns, converting parameter numbers to 0-based positions in the full row.
    for (int j = 1; j <= m; ++j) freeRow[j] = row[free[j] - 1];
    for (int j = 1; j <= m; ++j) {
      const double wt = freeRow[j] * w;
      double* alphaRow = alpha + j * stride;
      // Only the lower triangle is summed, because alpha is symmetric; the upper half is copied
      // once after the loop.
      for (int k = 1; k <= j; ++k) alphaRow[k] += wt * freeRow[k];
      beta[j] += dy * wt;
    }
    chisq += dy * dy * w;
  }
  for (int j = 2; j <= m; ++j)
    for (int k = 1; k < j; ++k) alpha[k * stride + j] = alpha[j * stride + k];
  return chisq;
}

// Solves the system in place with full pivoting: a becomes its inverse and b the solution. Indices
// are 1-based with a stride of n + 1, and b is stored column by column. Returns 0 for a singular
// matrix or for n above 64, and both arrays may then be partly overwritten.
int GaussJordan(double* a, int n, double* b, int columns) {
  constexpr int kMax = 64;
  if (n > kMax) return 0;
  int indxc[kMax + 1], indxr[kMax + 1], ipiv[kMax + 1];
  const int sa = n + 1;
  auto A = [a, sa](int r, int c) -> double& { return a[r * sa + c]; };
  auto B = [b, sa](int r, int c) -> double& { return b[(c - 1) * sa + r]; };
  for (int j = 1; j <= n; ++j) ipiv[j] = 0;
  for (int i = 1; i <= n; ++i) {
    double big = 0.0;
    int irow = 0, icol = 0;
    for (int j = 1; j <= n; ++j) {
      // Rows that already supplied a pivot are skipped. The search for the largest remaining entry
      // limits growth of rounding errors.
      if (ipiv[j] == 1) continue;
      for (int k = 1; k <= n; ++k) {
        if (ipiv[k] == 0) {
          if (std::fabs(A(j, k)) >= big) {
            big = std::fabs(A(j, k));
            irow = j;
            icol = k;
          }
        } else if (ipiv[k] > 1) {
          return 0;
        }
      }
    }
    if (icol == 0) return 0;  // no finite pivot left
    ++ipiv[icol];
    // Moves the pivot onto the diagonal. The right-hand side follows the row swap, so the solution
    // keeps its order; the inverse does not, hence the recorded indices.
    if (irow != icol) {
      for (int l = 1; l <= n; ++l) std::swap(A(irow, l), A(icol, l));
      for (int l = 1; l <= columns; ++l) std::swap(B(irow, l), B(icol, l));
    }
    indxr[i] = irow;
    indxc[i] = icol;
    if (A(icol, icol) == 0.0) return 0;
    const double pivinv = 1.0 / A(icol, icol);
    // The pivot is set to 1 before the row is scaled, so the inverse builds up in the space of the
    // original matrix. Clearing the column entry before each elimination below has the same
    // purpose.
    A(icol, icol) = 1.0;
    for (int l = 1; l <= n; ++l) A(icol, l) *= pivinv;
    for (int l = 1; l <= columns; ++l) B(icol, l) *= pivinv;
    for (int ll = 1; ll <= n; ++ll) {
      if (ll == icol) continue;
      const double dum = A(ll, icol);
      A(ll, icol) = 0.0;
      for (int l = 1; l <= n; ++l) A(ll, l) -= A(icol, l) * dum;
      for (int l = 1; l <= columns; ++l) B(ll, l) -= B(icol, l) * dum;
    }
  }
  // Undoes the row swaps as column swaps, last one first; any other order would leave the inverse
  // scrambled.
  for (int l = n; l >= 1; --l) {
    if (indxr[l] != indxc[l])
      for (int k = 1; k <= n; ++k) std::swap(A(k, indxr[l]), A(k, indxc[l]));
  }
  return 1;
}

// One Levenberg-Marquardt step. A negative lambda asks for initialisation; later calls must pass
// back the same lambda and best chi-square. Returns 1 when the step lowered chi-square and was
// kept, and 0 when it was rejected or the system could not be solved, in which case the parameters
// are unchanged.
int MRQMIN(vusLsqState* state, double& chisq, double& lambda, double& bestChisq) {
  const int n = state->n;
  const int m = state->freeCount;
  const int stride = Stride(state);
  double* alpha = state->alpha.data();
  double* covar = state->covariance.data();
  double* beta = state->beta.data();
  double* delta = state->delta.data();
  double* work = state->work.data();
  double* trial = state->trial.data();
  double* params = state->params.data();

  if (lambda < 0.0) {
    // Free parameters first, then the locked ones.
    int* list = state->freeList.data();
    int length = m;
    for (int i = 1; i <= n; ++i) {
      bool found = false;
      for (int j = 1; j <= m; ++j) {
        if (list[j] == i) {
          if (found) LogConsole(kBadIAPermutationInMRQMIN);
          found = true;
        }
      }
      if (!found && length < n) list[++length] = i;
    }
    if (length != n) LogConsole(kBadIAPermutationInMRQMIN2);
    lambda = 0.001;
    // The system at the starting point is built here once; later calls reuse the alpha and beta of
    // the last accepted point.
    chisq = LsqObjFunc(state, params, alpha, beta);
    bestChisq = chisq;
  }
  if (lambda == 0.0) return 0;

  for (int j = 1; j <= m; ++j) {
    for (int k = 1; k <= m; ++k) covar[j * stride + k] = alpha[j * stride + k];
    // Damping scales the diagonal, so a large lambda gives short steps along the gradient and a
    // small one approaches the Gauss-Newton step.
    covar[j * stride + j] = alpha[j * stride + j] * (1.0 + lambda);
    work[j] = beta[j];
  }
  // GaussJordan reads a stride of m + 1, the same as the normal equations'.
  if (!GaussJordan(covar, m, work, 1)) return 0;

  for (int i = 0; i < n; ++i) trial[i] = params[i];
  // GaussJordan has replaced work with the step. It is added to a copy of the parameters, and only
  // to the free ones.
  for (int j = 1; j <= m; ++j) trial[state->freeList[j] - 1] += work[j];
  // The trial system goes into covar and delta so that alpha and beta survive a rejection.
  const double trialChisq = LsqObjFunc(state, trial, covar, delta);
  // A NaN chi-square fails this comparison, so such a step is rejected too. Starting from 0.001,
  // an accepted step lowers lambda to 0.0001 and a rejected one raises it to 0.01.
  if (trialChisq < bestChisq) {
    lambda *= 0.1;
    bestChisq = trialChisq;
    chisq = trialChisq;
    for (int j = 1; j <= m; ++j) {
      for (int k = 1; k <= m; ++k) alpha[j * stride + k] = covar[j * stride + k];
      beta[j] = delta[j];
    }
    for (int i = 0; i < n; ++i) params[i] = trial[i];
    return 1;
  }
  lambda *= 10.0;
  chisq = bestChisq;
  return 0;
}

// Returns chi-square divided by the sum of component weights, a weighted mean square per
// coordinate. The result is -1 when there are no iterations, no components or no positive total
// weight. The fitted values are left in the state's parameters.
double LvLsqMinimize(vusLsqState* state) {
  if (state->iterations < 1) {
    LogConsole(kLvLsqMinimizeNoIterations);
    std::fflush(stdout);
    return -1.0;
  }
  LsqFreeParameters(state);
  // The negative value makes the first MRQMIN call initialise itself.
  double lambda = -1.0;
  double chisq = kHuge, previous = kHuge, best = kHuge;
  for (int it = 0; it < state->iterations; ++it) {
    if (MRQMIN(state, chisq, lambda, best)) {
      // Only accepted steps are tested; rejected ones just use up an iteration. Going from 100 to
      // 99.95 gives 0.1 <= 0.2 and stops, while 100 to 99 gives 2 > 0.2 and continues. The huge
      // initial value keeps the first accepted step from ending the loop.
      if (2.0 * std::fabs(chisq - previous) <=
          0.001 * (std::fabs(chisq) + std::fabs(previous) + 1e-10))
        break;
      previous = chisq;
    }
  }
  if (state->componentCount == 0 || chisq >= kHuge) return -1.0;
  double sum = 0.0;
  for (int i = 0; i < state->componentCount; ++i) sum += state->components[i].weight;
  if (sum <= 0.0) return -1.0;
  return chisq / sum;
}

// Gives each observation a weight that falls off exponentially with its error at the current
// parameters, relative to the median error of its kind. With a zero scale, or five components or
// fewer, the problem's fixed weights are put back instead.
void LsqReweight(vusLsqState* state, const vusLsqProblem* problem) {
  const int count = state->componentCount;
  if (problem->reweightScale == 0.0 || count <= 5) {
    for (int i = 0; i < count; ++i) {
      vusLsqComponent& c = state->components[i];
      c.weight = (c.kind == vuLsqKind_PairU || c.kind == vuLsqKind_PairV) ? problem->pairWeight
                                                                          : problem->pointWeight;
    }
    return;
  }
  const int observations = count / 2;
  double* errors = state->observationWeights.data();
  double* listA = state->errorsA.data();
  double* listB = state->errorsB.data();
  int sizeA = 0, sizeB = 0;
  const double* params = state->params.data();
  for (int k = 0; k < observations; ++k) {
    const vusLsqComponent& cu = state->components[2 * k];
    const vusLsqComponent& cv = state->components[2 * k + 1];
    // Evaluated without a row, so only values are computed. These are shaped residuals, so each
    // coordinate's error is limited by its outer threshold.
    const double ru = cu.residual ? cu.residual(*state, *cu.data, params, nullptr) : 0.0;
    const double rv = cv.residual ? cv.residual(*state, *cv.data, params, nullptr) : 0.0;
    const double e = std::sqrt(ru * ru + rv * rv);
    // Kept apart from listA and listB because finding the medians reorders those two lists, and
    // the weights below need errors by observation.
    errors[k] = e;
    if (cu.kind == vuLsqKind_PairU || cu.kind == vuLsqKind_PairV)
      listA[sizeA++] = e;
    else
      listB[sizeB++] = e;
  }
  const double medianA = MedianInPlace(listA, sizeA - 1);
  const double medianB = MedianInPlace(listB, sizeB - 1);
  // Guards the division below. An empty list has a median of 0, so when only pairs or only points
  // are present the weights stay as they were.
  if (medianA < 1e-20 || medianB < 1e-20) return;
  const double scale = problem->reweightScale;
  double sumPairs = 0.0;
  for (int k = 0; k < observations; ++k) {
    vusLsqComponent& cu = state->components[2 * k];
    vusLsqComponent& cv = state->components[2 * k + 1];
    const bool pair = cu.kind == vuLsqKind_PairU || cu.kind == vuLsqKind_PairV;
    // With a scale of 1, an observation whose error equals its median gets exp(-1), about 0.37,
    // and one with no error gets 1. Both coordinates share the weight.
    const double w = std::exp(-errors[k] / (scale * (pair ? medianA : medianB)));
    cu.weight = cv.weight = w;
    if (pair) sumPairs += w;
  }
  if (sumPairs <= 0.0) return;
  // Rescales so that pair weights average 1: four pairs summing to 2 give a factor of 2. Points
  // get the same factor, which keeps the balance between the two kinds.
  const double factor = sizeA / sumPairs;
  for (int i = 0; i < count; ++i) state->components[i].weight *= factor;
}

// Polar method for normal deviates: each accepted draw gives two, one returned and one kept for
// the next call. The spare is shared by all callers, so the lock covers the whole function.
double LsqGaussianSample() {
  static std::mutex mutex;
  static bool haveSpare = false;
  static double spare = 0.0;
  std::lock_guard<std::mutex> lock(mutex);
  if (haveSpare) {
    haveSpare = false;
    return spare;
  }
  int rx, ry;
  double x, y, s;
  do {
    rx = vuRand();
    ry = vuRand();
    x = rx / 32767.0;
    y = ry / 32767.0;
    s = x * x + y * y;
  } while (s >= 1.0 || s == 0.0);
  // For x = 0.6 and y = 0, s is 0.36, f about 2.38 and g1 about 1.43. Values are capped at 5 first
  // and the signs then come from the lowest bit of each draw.
  const double f = std::sqrt(-2.0 * std::log(s) / s);
  double g1 = std::min(x * f, 5.0), g2 = std::min(y * f, 5.0);
  if (rx & 1) g1 = -g1;
  if (ry & 1) g2 = -g2;
  spare = g2;
  haveSpare = true;
  return g1;
}

// Starts from the parameters already in the state and overwrites them. Components must have been
// set up beforehand.
void LsqSolve(const vusLsqProblem* problem, vusLsqState* state) {
  if (problem->noise != 0.0)
    for (int i = 0; i < state->n; ++i)
      state->params[i] += problem->noise * LsqGaussianSample();
  state->iterations = problem->iterations;
  state->tolerance = problem->tolerance;
  // Drops any hook set on the state, so it is not called during this solve; only a direct call to
  // LvLsqMinimize would use one.
  state->hook = nullptr;
  state->problem = problem;
  LvLsqMinimize(state);
  // Weights come from the previous fit, so a minimisation has to precede the first round. Each
  // round continues from the current parameters but restarts the damping.
  for (int round = 0; round < problem->reweightRounds; ++round) {
    LsqReweight(state, problem);
    LvLsqMinimize(state);
  }
}

// Returns 1 on success. On failure it returns 0 and leaves out untouched, which LsqProblemCreate
// relies on.
int InvMat(const double* matrix, double* out, int dimension) {
  if (dimension != 3) {
    LogConsoleError(kInvMatCannotInvertMatrixDimension, dimension);
    return 0;
  }
  const double* m = matrix;
  const double c00 = m[4] * m[8] - m[5] * m[7];
  const double c01 = m[5] * m[6] - m[3] * m[8];
  const double c02 = m[3] * m[7] - m[4] * m[6];
  const double det = m[0] * c00 + m[1] * c01 + m[2] * c02;
  // The limit is absolute, not relative to the size of the entries: a diagonal of three 1e-4
  // values has determinant 1e-12 and is refused.
  if (std::fabs(det) < 1e-10) {
    LogConsole(kInvMatMatrixIsNotInversible);
    std::fflush(stdout);
    return 0;
  }
  Matrix3dInverse(out, matrix);
  return 1;
}

// Works on a copy, so unlike SelectKthInPlace it leaves the caller's array in order.
double SelectKth(int k, const double* values, int n) {
  if (n <= 0) return 0.0;
  std::vector<double> copy(values, values + n);
  return SelectKthInPlace(k, copy.data(), n);
}

double Median(const double* values, int n) {
  if (n > 2) return SelectKth(n / 2, values, n);
  if (n == 2) return 0.5 * (values[0] + values[1]);
  if (n == 1) return values[0];
  return 0.0;
}

// calloc itself refuses a count times size that overflows, so callers have to check only their own
// arithmetic.
void* LsqAllocZeroed(size_t count, size_t size) {
  return count == 0 || size == 0 ? nullptr : std::calloc(count, size);
}

// Allocates n + 1 zeroed elements so that indices 1 to n are valid; n = 0 still gives one element.
// Release with LsqFreeVector.
double* LsqVector(int n) {
  if (n < 0) return nullptr;
  return static_cast<double*>(LsqAllocZeroed(static_cast<size_t>(n) + 1, sizeof(double)));
}

int32_t* LsqIntVector(int n) {
  if (n < 0) return nullptr;
  return static_cast<int32_t*>(LsqAllocZeroed(static_cast<size_t>(n) + 1, sizeof(int32_t)));
}

void LsqFreeVector(void* vector) { std::free(vector); }

// Builds a zeroed matrix for 1-based use: an array of row pointers into a single block. For 2 rows
// and 3 columns that is 3 * 4 = 12 doubles, and m[2][3] is the last of them.
double** LsqMatrix(int rows, int columns) {
  if (rows < 0 || columns < 0) return nullptr;
  const size_t r = static_cast<size_t>(rows) + 1, c = static_cast<size_t>(columns) + 1;
  // Rejects sizes whose byte count would wrap around, before r * c is formed.
  if (c > static_cast<size_t>(-1) / sizeof(double) / r) return nullptr;
  double** m = static_cast<double**>(LsqAllocZeroed(r, sizeof(double*)));
  double* values = static_cast<double*>(LsqAllocZeroed(r * c, sizeof(double)));
  if (!m || !values) {
    std::free(m);
    std::free(values);
    return nullptr;
  }
  for (size_t i = 0; i < r; ++i) m[i] = values + i * c;  // m[0] keeps the block
  return m;
}

void LsqFreeMatrix(double** matrix) {
  if (!matrix) return;
  // The first row pointer is the start of the value block, so callers must not swap or overwrite
  // row 0.
  std::free(matrix[0]);
  std::free(matrix);
}

// Allocates a zeroed block and records it in the list, which then owns it: callers must not free
// it themselves. Returns null for an empty request or a failed allocation, and nothing is recorded
// then.
void* LsqBlockListAlloc(vusLsqBlockList* list, size_t count, size_t size) {
  if (!list) return nullptr;
  // Room for the pointer is made before the block exists, so a block can never be left without an
  // owner. Capacity goes 16, 32, 64, and a failed realloc leaves the old list valid.
  if (list->count == list->capacity) {
    const int32_t capacity = list->capacity ? 2 * list->capacity : 16;
    void* grown = std::realloc(list->blocks, static_cast<size_t>(capacity) * sizeof(void*));
    if (!grown) return nullptr;
    list->blocks = static_cast<void**>(grown);
    list->capacity = capacity;
  }
  void* block = LsqAllocZeroed(count, size);
  if (block) list->blocks[list->count++] = block;
  return block;
}

// Releases the recorded blocks together, then resets the list; pointers handed out earlier become
// invalid.
void LsqBlockListFree(vusLsqBlockList* list) {
  if (!list) return;
  for (int32_t i = 0; i < list->count; ++i) std::free(list->blocks[i]);
  std::free(list->blocks);
  *list = vusLsqBlockList();
}
