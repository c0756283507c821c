#pragma once
// Levenberg-Marquardt core of the pose refinement: a problem record (camera,
// weights, options), a minimiser state (parameters with per-parameter locks and
// a list of scalar observation components, each with its residual routine),
// analytic point-projection and plane-transfer residuals with a robust shaping,
// the step (MRQMIN), the driver (LvLsqMinimize) and robust re-weighting.
//
// Parameters: per pose three Euler angles a, b, c then the position x, y, z;
// R = (Rx(a) Ry(b) Rz(c))^T and a model point maps to the camera as R X + t.
// The step's matrices and vectors are indexed from 1 (stride n + 1).
// Everything a solve needs is allocated when the state is created.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct vusLsqState;
struct vusLsqData;

/// Returns the shaped residual of one component at params; fills the whole
/// Jacobian row (state parameter count entries) when row is not null.
typedef double (*vuLsqResidualFunction)(vusLsqState& state, const vusLsqData& data,
                                        const double* params, double* row);

enum : int32_t {
  vuLsqKind_PairU = 1,
  vuLsqKind_PairV = 2,
  vuLsqKind_PointU = 3,
  vuLsqKind_PointV = 4,
};

struct vusLsqProblem {
  double K[9];     ///< camera matrix, row-major
  double Kinv[9];  ///< its inverse
  int32_t poses = 1;
  int32_t maxObservations = 1800;
  double pairWeight = 1.0;   ///< weight of plane-transfer components
  double pointWeight = 1.0;  ///< weight of point-projection components
  int32_t iterations = 20;   ///< per minimisation
  int32_t reweightRounds = 0;
  double tolerance = 0.0001;  ///< kept and handed to the state; no stopping test reads it
  double reweightScale = 2.0;
  double noise = 0.0;  ///< standard deviation of the start perturbation
};

/// Data of one component. Point: X, Y, Z, pose offset, observed, inner, outer.
/// Pair: u', v', back-projecting pose offset, projecting pose offset, observed,
/// inner, outer, and the plane (nx, ny, nz, d).
struct vusLsqData {
  double values[9];
  const double* plane;
};

struct vusLsqComponent {
  vusLsqData* data;
  double target;  ///< always 0
  double weight;
  vuLsqResidualFunction residual;
  int32_t kind;
};

/// Rotation of one pose and its derivatives, rebuilt when its angles change.
struct vusLsqPoseCache {
  double angles[3];
  bool valid;
  double R[9], dRa[9], dRb[9], dRc[9];
};

/// Pixel and Jacobian rows of both axes at the last observation evaluated: the
/// u and v components of one observation (met one after the other) share them.
struct vusLsqPixelCache {
  bool valid = false;
  bool hasRows = false;
  vuLsqResidualFunction kind = nullptr;  ///< the u residual of the observation's kind
  const vusLsqProblem* problem = nullptr;
  double K[9] = {};  ///< the camera then (a focal length is changed in place)
  const double* plane = nullptr;
  double inputs[4] = {0.0, 0.0, 0.0, 0.0};  ///< the data values the pixel depends on
  std::vector<double> params;
  uint64_t lockedMask = 0;  ///< the state's when the rows were computed
  double value[2] = {0.0, 0.0};
  std::vector<double> rows[2];
};

struct vusLsqState {
  int32_t n = 0;  ///< 6 per pose
  std::vector<double> params;
  std::vector<int32_t> locks;  ///< 0 = free
  std::vector<double> row;     ///< Jacobian row of one component
  std::vector<int32_t> freeList;  ///< 1-based parameter indices, free ones first
  int32_t freeCount = 0;
  /// Bit i: parameter i (below 64) locked, as of the last free list. The
  /// Jacobian entries of a pose's locked angles or position are left 0: the
  /// normal equations never read them.
  uint64_t lockedMask = 0;

  std::vector<vusLsqComponent> components;
  std::vector<vusLsqData> data;
  int32_t componentCount = 0;

  int32_t iterations = 20;
  double tolerance = 0.0001;
  const vusLsqProblem* problem = nullptr;
  void (*hook)(const double* params) = nullptr;

  // Work space of the minimisation, (n + 1) x (n + 1) and n + 1, 1-based.
  std::vector<double> alpha, covariance, beta, delta, work, trial;
  std::vector<double> errorsA, errorsB, observationWeights;
  vusLsqPoseCache cache[2];
  vusLsqPixelCache pixel;
};

vusLsqProblem* LsqProblemCreate(const double K[9], int poses, int maxObservations);
void LsqProblemFree(vusLsqProblem* problem);
/// Room for poses x (maxPoints x (poses + 1) + 2 x maxPairs) components.
vusLsqState* LsqStateCreate(const vusLsqProblem* problem, int maxPoints, int maxPairs);
void LsqStateFree(vusLsqState* state);

/// Owning handles: the problem and the state free themselves.
struct vusLsqProblemDeleter {
  void operator()(vusLsqProblem* problem) const { LsqProblemFree(problem); }
};
struct vusLsqStateDeleter {
  void operator()(vusLsqState* state) const { LsqStateFree(state); }
};
using vuLsqProblemPtr = std::unique_ptr<vusLsqProblem, vusLsqProblemDeleter>;
using vuLsqStatePtr = std::unique_ptr<vusLsqState, vusLsqStateDeleter>;

/// Components of the point observations (rows of u, v, X, Y, Z, weight) on pose 0.
int LsqSetupOneFrame(const vusLsqProblem* problem, vusLsqState* state, const double* points,
                     int count, double inner, double outer);
/// Components of the pair observations (rows of u, v, u', v') with their planes
/// (rows of nx, ny, nz, d): back-projected by pose 0, projected by pose 1.
int LsqSetupPairs(const vusLsqProblem* problem, vusLsqState* state, const double* pairs,
                  const double* planes, int count, double inner, double outer);
/// Pairs, then the previous points on pose 0 (when given), then the current points on pose 1.
int LsqSetupTwoFrames(const vusLsqProblem* problem, vusLsqState* state, const double* current,
                      const double* previous, const double* pairs, const double* planes,
                      int pairCount, int currentCount, int previousCount, double inner,
                      double outer);
/// Appends the u and v components of one point observation (u, v, X, Y, Z) on
/// the pose at parameter offset poseOffset. False, and nothing added, when the
/// state is full or the pose does not exist.
bool LsqAddPointObservation(const vusLsqProblem* problem, vusLsqState* state,
                            const double* observation, int poseOffset, double inner,
                            double outer);
/// Appends the u and v components of one pair (u, v, u', v') on its plane.
bool LsqAddPairObservation(const vusLsqProblem* problem, vusLsqState* state, const double* pair,
                           const double* plane, double inner, double outer);

/// Inner and outer robust thresholds of every pair component in the state.
void LsqSetPairThresholds(vusLsqState* state, double inner, double outer);
/// raise: saves the pair components' inner and outer thresholds into saved
/// (two per component, in order) and sets them to 1e30, so that no pair is
/// clipped; otherwise restores them from saved. Point components are left.
void LsqRaisePairThresholds(vusLsqState* state, std::vector<double>& saved, bool raise);

/// Minimisation then the re-weighting rounds; the result stays in state->params.
void LsqSolve(const vusLsqProblem* problem, vusLsqState* state);
/// Weighted mean squared residual of the best parameters, or -1.
double LvLsqMinimize(vusLsqState* state);
/// One Levenberg-Marquardt step (lambda < 0 starts). 1 when the step was taken.
int MRQMIN(vusLsqState* state, double& chisq, double& lambda, double& bestChisq);
/// Normal equations over the m free parameters at params into alpha (1-based,
/// stride m + 1) and beta (1-based); returns chi^2.
double LsqObjFunc(vusLsqState* state, const double* params, double* alpha, double* beta);
/// Gauss-Jordan with full pivoting on 1-based a (n x n, stride n + 1) and b
/// (n x columns, column c from (c - 1)(n + 1), rows from 1): the inverse
/// replaces a, the solutions b.
/// 0 on a singular matrix (or n above 64).
int GaussJordan(double* a, int n, double* b, int columns);
void LsqReweight(vusLsqState* state, const vusLsqProblem* problem);
/// Builds the free-parameter list from the locks.
void LsqFreeParameters(vusLsqState* state);

/// Inverse of a 3x3 matrix; 1 on success, 0 (out untouched) on failure with a message.
int InvMat(const double* matrix, double* out, int dimension);
double Median(const double* values, int n);
/// The k-th smallest (from 1) of the first n values, on a copy.
double SelectKth(int k, const double* values, int n);

/// Coefficients of the robust cubic between the inner threshold c and the outer d.
void LsqRobustCubic(double c, double d, double k[4]);
/// Model values: pixel u or v of a point component, of a pair component.
double PointProjectU(vusLsqState& state, const vusLsqData& data, const double* params, double* row);
double PointProjectV(vusLsqState& state, const vusLsqData& data, const double* params, double* row);
double PairTransferU(vusLsqState& state, const vusLsqData& data, const double* params, double* row);
double PairTransferV(vusLsqState& state, const vusLsqData& data, const double* params, double* row);
/// Shaped residuals (model - observed) of the four component kinds.
double LsqPointResidualU(vusLsqState& state, const vusLsqData& data, const double* params, double* row);
double LsqPointResidualV(vusLsqState& state, const vusLsqData& data, const double* params, double* row);
double LsqPairResidualU(vusLsqState& state, const vusLsqData& data, const double* params, double* row);
double LsqPairResidualV(vusLsqState& state, const vusLsqData& data, const double* params, double* row);

/// Gaussian sample (polar method on vuRand), limited to magnitude 5.
double LsqGaussianSample();

/// C-style work space. Each routine answers null when the size is negative or
/// the memory cannot be had; every block comes zeroed.
void* LsqAllocZeroed(size_t count, size_t size);
/// v[1] ... v[n] (v[0] is allocated and unused); freed with LsqFreeVector.
double* LsqVector(int n);
int32_t* LsqIntVector(int n);
void LsqFreeVector(void* vector);
/// m[1 ... rows][1 ... columns], the values in one block; freed with LsqFreeMatrix.
double** LsqMatrix(int rows, int columns);
void LsqFreeMatrix(double** matrix);
/// Blocks allocated through the list are freed as one by LsqBlockListFree,
/// which leaves the list empty for further use.
struct vusLsqBlockList {
  void** blocks = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
};
void* LsqBlockListAlloc(vusLsqBlockList* list, size_t count, size_t size);
void LsqBlockListFree(vusLsqBlockList* list);
