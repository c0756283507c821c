/*
 * Checks a pose-fitting least-squares solver against cameras and scenes whose answers are known by
 * construction. Lsq owns a problem (camera, settings) and a state (parameters, locks, components),
 * and Observe makes exact pixels from a chosen pose, to which tests add set errors. An observation
 * appends two components to the state, u then v, so component indices follow from the order of the
 * add calls. Each pose takes six consecutive parameters, three angles and then the translation, so
 * offset 6 means the second pose.
 */
#include "geometry/Minimizer/vuLsqCore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "core/Base/vuRandom.h"
#include "geometry/Geometry/FptProjectionMatrix.h"

namespace {

// Row-major: focal lengths 500 and 480, principal point (320, 240). The two axes differ, so a
// mix-up of u and v changes the numbers.
const double kK[9] = {500, 0, 320, 0, 480, 240, 0, 0, 1};

// Lets unique_ptr release the problem through the library's own free function instead of delete.
struct ProblemDeleter {
  void operator()(vusLsqProblem* p) const { LsqProblemFree(p); }
};
struct StateDeleter {
  void operator()(vusLsqState* s) const { LsqStateFree(s); }
};

// Members are destroyed in reverse order of declaration, so the state goes before the problem it
// was created from. Keep the problem first.
struct Lsq {
  std::unique_ptr<vusLsqProblem, ProblemDeleter> problem;
  std::unique_ptr<vusLsqState, StateDeleter> state;
  // The state needs the finished problem, hence the reset in the body after the initializer has
  // run.
  explicit Lsq(int poses) : problem(LsqProblemCreate(kK, poses, 1800)) {
    state.reset(LsqStateCreate(problem.get(), 1800, 1800));
  }
};

// Observation rows (u, v, X, Y, Z, w) of points seen from pose (a, b, c, x, y, z).
std::vector<double> Observe(const double pose[6], int count, std::mt19937& rng) {
  // Points lie in a cube around the origin, at most sqrt(3) = 1.73 from it. With a z translation
  // of 6, the depth stays above 4.2, so the division by p[2] is well defined.
  std::uniform_real_distribution<double> u(-1, 1);
  double R[9];
  FptProjectionMatrix::EulerToRotation(pose[0], pose[1], pose[2], R);
  std::vector<double> rows;
  for (int i = 0; i < count; ++i) {
    const double X[3] = {u(rng), u(rng), u(rng)};
    double p[3];
    // Camera coordinates are R * X + t, with R stored by rows and t in pose[3..5].
    for (int r = 0; r < 3; ++r) p[r] = R[3 * r] * X[0] + R[3 * r + 1] * X[1] + R[3 * r + 2] * X[2] + pose[3 + r];
    // Six values per point, so point i starts at rows[6 * i]; rows[7], for example, is the v of
    // the second point.
    rows.insert(rows.end(), {kK[0] * p[0] / p[2] + kK[2], kK[4] * p[1] / p[2] + kK[5], X[0], X[1],
                             X[2], 1.0});
  }
  return rows;
}

// Shared true pose: angles first, then a translation that puts the points in front of the camera.
const double kTruth[6] = {0.3, -0.2, 0.5, 0.1, -0.2, 6.0};

// Compares each model's derivative row with central differences, then checks the pair transfer by
// a separate geometric route. The model functions are called directly, so no robust shaping enters
// the values.
TEST(vuLsqCore, AnalyticDerivativesMatchFiniteDifferences) {
  Lsq lsq(2);
  vusLsqState& s = *lsq.state;
  const double params[12] = {0.2, -0.3, 0.4, 0.1, 0.2, 5.0, 0.25, -0.27, 0.38, 0.15, 0.1, 5.2};
  const double point[6] = {300, 200, 0.3, -0.4, 0.2, 1};
  const double pair[4] = {330, 210, 310, 220};
  const double plane[4] = {0.2, -0.3, 0.933, 0.4};
  // Offset 6 ties the point to the second pose. Its derivatives for parameters 0 to 5 must
  // therefore be 0, as the differences are.
  LsqAddPointObservation(lsq.problem.get(), &s, point, 6, 1e9, 1e9);
  LsqAddPairObservation(lsq.problem.get(), &s, pair, plane, 1e9, 1e9);
  vuLsqResidualFunction model[4] = {PointProjectU, PointProjectV, PairTransferU, PairTransferV};
  for (int k = 0; k < 4; ++k) {
    const vusLsqData& data = *s.components[k].data;
    std::vector<double> row(12);
    model[k](s, data, params, row.data());
    for (int j = 0; j < 12; ++j) {
      double plus[12], minus[12];
      for (int i = 0; i < 12; ++i) plus[i] = minus[i] = params[i];
      // Small enough for a tiny truncation error, yet large enough for rounding: a value near 300
      // is rounded by about 5e-14, which over 2 * h gives roughly 3e-8, far below the tolerance.
      const double h = 1e-6;
      plus[j] += h;
      minus[j] -= h;
      const double numeric = (model[k](s, data, plus, nullptr) - model[k](s, data, minus, nullptr)) / (2 * h);
      // The tolerance is absolute for small derivatives and relative for large ones: 1e-5 at 0,
      // about 2e-3 at 200.
      EXPECT_NEAR(row[j], numeric, 1e-5 * (1 + std::fabs(numeric))) << "component " << k << " parameter " << j;
    }
  }
  // The pair component really is the transfer through the plane: a point on
  // the plane seen by pose 0 at (u', v') projects by pose 1 where the routine says.
  double RA[9], RB[9];
  FptProjectionMatrix::EulerToRotation(params[0], params[1], params[2], RA);
  FptProjectionMatrix::EulerToRotation(params[6], params[7], params[8], RB);
  const vusLsqData& u = *s.components[2].data;
  const double f = PairTransferU(s, u, params, nullptr);
  const double g = PairTransferV(s, *s.components[3].data, params, nullptr);
  // Intersect the ray of (u', v') with the plane by bisection on depth, then project.
  const double ray[3] = {(pair[2] - 320) / 500.0, (pair[3] - 240) / 480.0, 1.0};
  // Inverts pose 0 for a point at the given depth on the ray: subtract the translation, then
  // multiply by the transpose of RA, which is why the indices run down a column (i, 3 + i, 6 + i).
  auto world = [&](double depth, double X[3]) {
    double c[3];
    for (int i = 0; i < 3; ++i) c[i] = ray[i] * depth - params[3 + i];
    for (int i = 0; i < 3; ++i) X[i] = RA[i] * c[0] + RA[3 + i] * c[1] + RA[6 + i] * c[2];
  };
  // Signed plane equation at that depth; its zero is where the ray meets the plane.
  auto side = [&](double depth) {
    double X[3];
    world(depth, X);
    return plane[0] * X[0] + plane[1] * X[1] + plane[2] * X[2] + plane[3];
  };
  double lo = 0.01, hi = 100;
  // Bisection needs opposite signs at the two ends, so the test stops here if the bracket holds no
  // crossing.
  ASSERT_LT(side(lo) * side(hi), 0.0);
  // Each round keeps the half in which the sign changes. The bracket of about 100 shrinks to the
  // spacing of doubles long before 200 halvings, so lo and hi end up equally good.
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (lo + hi);
    (side(lo) * side(mid) <= 0 ? hi : lo) = mid;
  }
  double X[3];
  world(lo, X);
  double q[3];
  // Pose 1 keeps its translation in params[9..11]. The models return the projected pixel itself,
  // not its difference from the observation, so f and g compare directly with this projection.
  for (int r = 0; r < 3; ++r) q[r] = RB[3 * r] * X[0] + RB[3 * r + 1] * X[1] + RB[3 * r + 2] * X[2] + params[9 + r];
  EXPECT_NEAR(f, 500 * q[0] / q[2] + 320, 1e-8);
  EXPECT_NEAR(g, 480 * q[1] / q[2] + 240, 1e-8);
}

// A locked pose's Jacobian entries are skipped (left 0), the free ones are as
// computed without locks, and unlocking at the same parameters computes them
// again rather than reading the cached rows.
TEST(vuLsqCore, LockedPosesAreLeftOutOfTheJacobianUntilUnlocked) {
  Lsq lsq(2);
  vusLsqState& s = *lsq.state;
  const double params[12] = {0.2, -0.3, 0.4, 0.1, 0.2, 5.0, 0.25, -0.27, 0.38, 0.15, 0.1, 5.2};
  const double pair[4] = {330, 210, 310, 220};
  const double plane[4] = {0.2, -0.3, 0.933, 0.4};
  const double point[6] = {300, 200, 0.3, -0.4, 0.2, 1};
  // The pair is added first here, so components 0 and 1 are the pair and 2 and 3 the point.
  LsqAddPairObservation(lsq.problem.get(), &s, pair, plane, 1e9, 1e9);
  LsqAddPointObservation(lsq.problem.get(), &s, point, 6, 1e9, 1e9);
  for (int k : {0, 1, 2, 3}) {
    const vusLsqComponent& c = s.components[k];
    std::vector<double> full(12), locked(12), again(12);
    // LsqFreeParameters follows each change of the locks and comes before the next evaluation;
    // keep that order when adding cases.
    LsqFreeParameters(&s);
    c.residual(s, *c.data, params, full.data());
    for (int i = 0; i < 6; ++i) s.locks[i] = 1;  // the pose the pair is seen from
    LsqFreeParameters(&s);
    c.residual(s, *c.data, params, locked.data());
    for (int i = 0; i < 6; ++i) s.locks[i] = 0;
    LsqFreeParameters(&s);
    c.residual(s, *c.data, params, again.data());
    for (int j = 0; j < 12; ++j) {
      // Exact equality is intended: locking one pose must not alter even the last bit of the other
      // pose's entries.
      EXPECT_EQ(locked[j], j < 6 ? 0.0 : full[j]) << "component " << k << " parameter " << j;
      EXPECT_EQ(again[j], full[j]) << "component " << k << " parameter " << j;
    }
    // Without this, the zeros expected under lock would prove nothing for the pair. The point
    // hangs on the second pose, so its first entries are no evidence either way.
    if (k < 2) {
      EXPECT_NE(full[0], 0.0);  // the pair depends on the first pose
    }
  }
}

TEST(vuLsqCore, BothAxesSharedOnlyForTheSameObservationAndParameters) {
  // The u and v components of an observation share one evaluation; any other
  // order, observation, pose or call without a row must read its own inputs.
  Lsq lsq(2);
  vusLsqState& s = *lsq.state;
  const double a[12] = {0.2, -0.3, 0.4, 0.1, 0.2, 5.0, 0.25, -0.27, 0.38, 0.15, 0.1, 5.2};
  double b[12];
  for (int i = 0; i < 12; ++i) b[i] = a[i];
  // A change this small moves v by only about 480 * 1e-9 / 5.2 = 9e-8 pixels, so a comparison of
  // parameters with a tolerance would wrongly reuse the old evaluation.
  b[10] += 1e-9;
  const double point[6] = {300, 200, 0.3, -0.4, 0.2, 1};
  // The observations are near copies on purpose: the pairs differ in one pixel coordinate (310 or
  // 311), the planes in their last coefficient, and the two points only in the pose they use.
  const double pairs[2][4] = {{330, 210, 310, 220}, {330, 210, 311, 220}};
  const double planes[2][4] = {{0.2, -0.3, 0.933, 0.4}, {0.2, -0.3, 0.933, 0.41}};
  LsqAddPairObservation(lsq.problem.get(), &s, pairs[0], planes[0], 1e9, 1e9);  // 0, 1
  LsqAddPairObservation(lsq.problem.get(), &s, pairs[1], planes[0], 1e9, 1e9);  // 2, 3
  LsqAddPairObservation(lsq.problem.get(), &s, pairs[0], planes[1], 1e9, 1e9);  // 4, 5
  LsqAddPointObservation(lsq.problem.get(), &s, point, 6, 1e9, 1e9);           // 6, 7
  LsqAddPointObservation(lsq.problem.get(), &s, point, 0, 1e9, 1e9);           // 8, 9
  // One call in the sequence. Order matters, as each step runs on what the previous ones left in
  // s: {0, a, false} followed by {0, a, true} asks for derivatives right after an evaluation that
  // had no row to fill.
  struct Step {
    int component;
    const double* params;
    bool row;
  } steps[] = {{0, a, true},  {1, a, true}, {1, b, true},  {0, a, false}, {0, a, true},
               {3, a, true},  {2, a, true}, {0, a, true},  {5, a, true},  {4, a, true},
               {7, a, true},  {6, a, false}, {6, a, true}, {9, a, true},  {8, b, true},
               {8, a, true}};
  for (const Step& step : steps) {
    const vusLsqComponent& c = s.components[step.component];
    // Both rows start at 7 so that entries a residual leaves untouched compare equal, and a write
    // made on one side only shows up.
    std::vector<double> row(12, 7.0), fresh(12, 7.0);
    const double value = c.residual(s, *c.data, step.params, step.row ? row.data() : nullptr);
    // The new state holds no components; the observation reaches it through c.data, so the result
    // depends on the inputs of this one call.
    Lsq alone(2);  // nothing evaluated before
    const double expected =
        c.residual(*alone.state, *c.data, step.params, step.row ? fresh.data() : nullptr);
    EXPECT_EQ(value, expected) << "component " << step.component;
    EXPECT_EQ(row, fresh) << "component " << step.component;
  }
}

TEST(vuLsqCore, ACameraChangedInPlaceIsNotServedFromThePreviousEvaluation) {
  // A focal length set on the problem between the u and v components of one
  // observation: the v component is that of the new camera.
  const double params[12] = {0.2, -0.3, 0.4, 0.1, 0.2, 5.0, 0.25, -0.27, 0.38, 0.15, 0.1, 5.2};
  const double point[6] = {300, 200, 0.3, -0.4, 0.2, 1};
  const double pair[4] = {330, 210, 310, 220};
  const double plane[4] = {0.2, -0.3, 0.933, 0.4};
  for (int kind = 0; kind < 2; ++kind) {
    // Both get the same observation, but only lsq is evaluated before the camera changes, so fresh
    // gives the reference value.
    Lsq lsq(2), fresh(2);
    for (Lsq* l : {&lsq, &fresh}) {
      if (kind == 0) LsqAddPointObservation(l->problem.get(), l->state.get(), point, 6, 1e9, 1e9);
      else LsqAddPairObservation(l->problem.get(), l->state.get(), pair, plane, 1e9, 1e9);
    }
    vusLsqState& s = *lsq.state;
    std::vector<double> row(12), freshRow(12);
    s.components[0].residual(s, *s.components[0].data, params, row.data());
    for (Lsq* l : {&lsq, &fresh}) {
      l->problem->K[0] = 650.0;
      l->problem->K[4] = 620.0;
      // K and its inverse are stored separately, so a change to K has to be followed by a new
      // Kinv.
      ASSERT_NE(InvMat(l->problem->K, l->problem->Kinv, 3), 0);
    }
    // The row still holds the u derivatives, so the comparison below also shows that the v call
    // replaces them.
    const double v = s.components[1].residual(s, *s.components[1].data, params, row.data());
    vusLsqState& f = *fresh.state;
    const double expected = f.components[1].residual(f, *f.components[1].data, params, freshRow.data());
    EXPECT_EQ(v, expected) << "kind " << kind;
    EXPECT_EQ(row, freshRow) << "kind " << kind;
  }
}

TEST(vuLsqCore, RobustShaping) {
  double k[4];
  const double c = 2.0, d = 5.0;
  // The cubic joins the identity at c smoothly and flattens out at d. With c = 2 and d = 5 it
  // equals r - (r - 2)^2 * (r - 5) / 9, so cubic(3) = 3.222 with slope 4/3.
  LsqRobustCubic(c, d, k);
  auto cubic = [&](double r) { return k[0] + k[1] * r + k[2] * r * r + k[3] * r * r * r; };
  EXPECT_NEAR(cubic(c), c, 1e-14);
  EXPECT_NEAR(cubic(d), d, 1e-14);
  EXPECT_NEAR(k[1] + 2 * k[2] * c + 3 * k[3] * c * c, 1.0, 1e-14);  // slope 1 at c
  EXPECT_NEAR(k[1] + 2 * k[2] * d + 3 * k[3] * d * d, 0.0, 1e-14);  // slope 0 at d

  // Residuals between the thresholds: shaped value and scaled row.
  Lsq lsq(1);
  vusLsqState& s = *lsq.state;
  const double pose[6] = {0.1, 0.2, -0.1, 0, 0, 5};
  double* params = s.params.data();
  for (int i = 0; i < 6; ++i) params[i] = pose[i];
  std::mt19937 rng(1);
  std::vector<double> obs = Observe(pose, 1, rng);
  obs[0] += 3.0;  // u residual -3, between c and d
  LsqAddPointObservation(lsq.problem.get(), &s, obs.data(), 0, c, d);
  std::vector<double> raw(6), shaped(6);
  const double f = PointProjectU(s, *s.components[0].data, params, raw.data());
  const double r = LsqPointResidualU(s, *s.components[0].data, params, shaped.data());
  EXPECT_NEAR(f - obs[0], -3.0, 1e-9);
  // The cubic works on the magnitude and the sign is put back: -3 becomes -3.222. By the chain
  // rule the derivative row is scaled by the slope, 4/3.
  EXPECT_NEAR(r, -cubic(3.0), 1e-9);
  const double slope = k[1] + 2 * k[2] * 3.0 + 3 * k[3] * 9.0;
  for (int j = 0; j < 6; ++j) EXPECT_NEAR(shaped[j], raw[j] * slope, 1e-9);
}

TEST(vuLsqCore, ClippedResidualAddsOnlyItsToleranceToChiSquare) {
  Lsq lsq(1);
  vusLsqState& s = *lsq.state;
  for (int i = 0; i < 6; ++i) s.params[i] = kTruth[i];
  std::mt19937 rng(2);
  std::vector<double> obs = Observe(kTruth, 2, rng);
  obs[0] += 40.0;  // first point: u off by 40 px, v exact
  obs[7] -= 30.0;  // second point: v off by 30 px
  const double tol = 5.0;
  ASSERT_EQ(LsqSetupOneFrame(lsq.problem.get(), &s, obs.data(), 2, tol, tol), 4);
  // Halving one weight shows that it multiplies the clipped square: 0.5 * 25 + 1 * 25 = 37.5,
  // whatever the real errors of 40 and 30 pixels.
  s.components[0].weight = 0.5;
  LsqFreeParameters(&s);
  // Sized for 1-based indexing with six parameters: 7 * 7 and 7, with index 0 unused.
  std::vector<double> alpha(49), beta(7);
  const double chi = LsqObjFunc(&s, s.params.data(), alpha.data(), beta.data());
  EXPECT_NEAR(chi, 0.5 * tol * tol + 1.0 * tol * tol, 1e-9);
  // The exact components sit at the minimum and the clipped ones have no row.
  for (int j = 1; j <= 6; ++j) EXPECT_NEAR(beta[j], 0.0, 1e-9);
}

TEST(vuLsqCore, ConvergesFromAPerturbedStart) {
  Lsq lsq(1);
  vusLsqState& s = *lsq.state;
  std::mt19937 rng(3);
  std::vector<double> obs = Observe(kTruth, 60, rng);
  LsqSetupOneFrame(lsq.problem.get(), &s, obs.data(), 60, 20.0, 20.0);
  // The offsets are modest: 0.05 in x at depth 6 shifts the image by about 500 * 0.05 / 6 = 4.2
  // pixels, against thresholds of 20.
  const double start[6] = {0.33, -0.17, 0.47, 0.15, -0.25, 6.3};
  for (int i = 0; i < 6; ++i) s.params[i] = start[i];
  LsqSolve(lsq.problem.get(), &s);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(s.params[i], kTruth[i], 1e-8) << i;
  // The observations are exact, so chi-square at the solution is zero up to rounding.
  EXPECT_LT(LvLsqMinimize(&s), 1e-16);
}

TEST(vuLsqCore, LockedParametersStay) {
  Lsq lsq(1);
  vusLsqState& s = *lsq.state;
  std::mt19937 rng(4);
  std::vector<double> obs = Observe(kTruth, 40, rng);
  LsqSetupOneFrame(lsq.problem.get(), &s, obs.data(), 40, 20.0, 20.0);
  const double start[6] = {0.32, -0.18, 0.45, 0.1, -0.2, 6.0};
  for (int i = 0; i < 6; ++i) s.params[i] = start[i];
  // Only the first two angles stay free. The third is held at 0.45 instead of the true 0.5, so a
  // misfit remains and chi-square stays positive in the fully locked case below.
  s.locks[2] = s.locks[3] = s.locks[4] = s.locks[5] = 1;
  LsqSolve(lsq.problem.get(), &s);
  for (int i = 2; i < 6; ++i) EXPECT_EQ(s.params[i], start[i]);
  EXPECT_NE(s.params[0], start[0]);

  // Everything locked: chi^2 is evaluated, nothing moves.
  for (int& lock : s.locks) lock = 1;
  const std::vector<double> before = s.params;
  EXPECT_GT(LvLsqMinimize(&s), 0.0);
  EXPECT_EQ(s.params, before);
}

TEST(vuLsqCore, NoIterationsLeavesTheParameters) {
  Lsq lsq(1);
  vusLsqState& s = *lsq.state;
  std::mt19937 rng(5);
  std::vector<double> obs = Observe(kTruth, 10, rng);
  LsqSetupOneFrame(lsq.problem.get(), &s, obs.data(), 10, 20.0, 20.0);
  // Starting off the minimum means that any step taken would change the parameters.
  for (int i = 0; i < 6; ++i) s.params[i] = kTruth[i] + 0.01;
  const std::vector<double> before = s.params;
  lsq.problem->iterations = 0;
  testing::internal::CaptureStdout();
  LsqSolve(lsq.problem.get(), &s);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "LvLsqMinimize: no iterations.\n");
  EXPECT_EQ(s.params, before);

  // Without components the result is -1.
  Lsq empty(1);
  // A sum of squares with non-negative weights cannot be negative, so -1 is distinct from a real
  // chi-square.
  EXPECT_EQ(LvLsqMinimize(empty.state.get()), -1.0);
}

TEST(vuLsqCore, ReweightingWithoutPairsKeepsTheWeights) {
  Lsq lsq(1);
  vusLsqState& s = *lsq.state;
  std::mt19937 rng(6);
  std::vector<double> obs = Observe(kTruth, 30, rng);
  // One real error gives reweighting something to react to; with a perfect fit, unchanged weights
  // would say little.
  obs[0] += 3;
  LsqSetupOneFrame(lsq.problem.get(), &s, obs.data(), 30, 20.0, 20.0);
  for (int i = 0; i < 6; ++i) s.params[i] = kTruth[i];
  lsq.problem->reweightRounds = 2;
  LsqSolve(lsq.problem.get(), &s);
  for (int i = 0; i < s.componentCount; ++i) EXPECT_EQ(s.components[i].weight, 1.0);
}

TEST(vuLsqCore, ReweightingDownweightsLargeErrors) {
  Lsq lsq(2);
  vusLsqState& s = *lsq.state;
  const double previous[6] = {0.3, -0.2, 0.5, 0.1, -0.2, 6.0};
  const double current[6] = {0.31, -0.21, 0.52, 0.12, -0.2, 6.1};
  for (int i = 0; i < 6; ++i) {
    s.params[i] = previous[i];
    s.params[6 + i] = current[i];
  }
  std::mt19937 rng(7);
  std::vector<double> points = Observe(current, 10, rng);
  // The u errors cycle through 0, 0.5 and 1 pixel, so point 0 is exact and point 2 is off by 1.
  for (int i = 0; i < 10; ++i) points[6 * i] += (i % 3) * 0.5;
  // Pairs on the plane z = 0 (model): previous pixel then current pixel.
  std::vector<double> pairs, planes;
  std::uniform_real_distribution<double> u(-1, 1);
  double Rp[9], Rc[9];
  FptProjectionMatrix::EulerToRotation(previous[0], previous[1], previous[2], Rp);
  FptProjectionMatrix::EulerToRotation(current[0], current[1], current[2], Rc);
  for (int i = 0; i < 10; ++i) {
    const double X[3] = {u(rng), u(rng), 0.0};
    double pp[3], pc[3];
    for (int r = 0; r < 3; ++r) {
      // The third column of the rotation drops out because z is 0 on the plane.
      pp[r] = Rp[3 * r] * X[0] + Rp[3 * r + 1] * X[1] + previous[3 + r];
      pc[r] = Rc[3 * r] * X[0] + Rc[3 * r + 1] * X[1] + current[3 + r];
    }
    // The first two values come from the current pose and the last two from the previous one, the
    // same layout as in the derivative test, where pair[2] and pair[3] belong to pose 0. Odd pairs
    // are 0.7 pixels off in u.
    pairs.insert(pairs.end(), {500 * pc[0] / pc[2] + 320 + (i % 2) * 0.7, 480 * pc[1] / pc[2] + 240,
                               500 * pp[0] / pp[2] + 320, 480 * pp[1] / pp[2] + 240});
    planes.insert(planes.end(), {0, 0, 1, 0});
  }
  LsqSetupTwoFrames(lsq.problem.get(), &s, points.data(), nullptr, pairs.data(), planes.data(), 10,
                    10, 0, 20.0, 20.0);
  // Pairs fill components 0 to 19 and points 20 to 39, two each. Component 2 is thus the u of pair
  // 1 (error 0.7), and component 24 the u of point 2 (error 1).
  LsqReweight(&s, lsq.problem.get());
  double sumPairs = 0.0;
  for (int i = 0; i < 20; i += 2) sumPairs += s.components[i].weight;
  EXPECT_NEAR(sumPairs, 10.0, 1e-9);  // pair weights rescaled to their count
  // Within the pairs, the one with the larger error weighs less.
  EXPECT_LT(s.components[2].weight, s.components[0].weight);
  // Within the points too.
  EXPECT_LT(s.components[20 + 4].weight, s.components[20].weight);
}

// The number of poses is kept as given; a state has six parameters per pose
// (none for a negative number).
TEST(vuLsqCore, PosesAsGiven) {
  for (int poses : {-1, 0, 1, 2, 3}) {
    SCOPED_TRACE(poses);
    Lsq lsq(poses);
    EXPECT_EQ(lsq.problem->poses, poses);
    // For -1 poses the problem keeps -1 while n is 0; for 3 poses n is 18.
    EXPECT_EQ(lsq.state->n, 6 * std::max(poses, 0));
    EXPECT_EQ(static_cast<int>(lsq.state->params.size()), lsq.state->n);
  }
}

// Parameter noise is added to every parameter, locked ones too.
TEST(vuLsqCore, NoiseMovesEveryParameter) {
  // A fixed seed makes the run repeatable.
  vuSrand(1);
  Lsq lsq(2);
  vusLsqState& s = *lsq.state;
  for (int i = 0; i < s.n; ++i) {
    s.params[i] = i;
    // Odd parameters are locked, even ones free, so both kinds are covered.
    s.locks[i] = i % 2;
  }
  lsq.problem->noise = 0.5;
  lsq.problem->iterations = 0;  // no minimisation: only the noise moves them
  testing::internal::CaptureStdout();
  LsqSolve(lsq.problem.get(), &s);
  testing::internal::GetCapturedStdout();
  for (int i = 0; i < s.n; ++i) {
    EXPECT_NE(s.params[i], double(i)) << i;
    // The bound is the noise scale times the sample limit: 0.5 * 5 = 2.5.
    EXPECT_LE(std::fabs(s.params[i] - i), 2.5) << i;  // samples are limited to 5
  }
}

TEST(vuLsqCore, Capacity) {
  Lsq lsq(1);
  vusLsqState& s = *lsq.state;
  const double obs[6] = {1, 2, 0, 0, 1, 1};
  int added = 0;
  while (LsqAddPointObservation(lsq.problem.get(), &s, obs, 0, 1, 1)) ++added;
  // The loop ends when an add is refused. Each success adds two components, and the array must be
  // full to the last slot by then.
  EXPECT_EQ(added * 2, int(s.components.size()));
  EXPECT_EQ(s.componentCount, int(s.components.size()));
  const double pair[4] = {1, 2, 3, 4}, plane[4] = {0, 0, 1, 0};
  Lsq one(1);
  // A pair needs two poses and offset 6 needs parameters 6 to 11, but one pose gives just six.
  // Both adds must fail without leaving a component behind.
  EXPECT_FALSE(LsqAddPairObservation(one.problem.get(), one.state.get(), pair, plane, 1, 1));
  EXPECT_FALSE(LsqAddPointObservation(one.problem.get(), one.state.get(), obs, 6, 1, 1));
  EXPECT_EQ(one.state->componentCount, 0);
}

TEST(vuLsqCore, PairThresholdsAreSetRaisedAndRestored) {
  Lsq lsq(2);
  const double pairs[8] = {1, 2, 3, 4, 5, 6, 7, 8}, planes[8] = {0, 0, 1, 0, 0, 0, 1, 0};
  const double points[6] = {1, 2, 0, 0, 1, 1};
  LsqSetupPairs(lsq.problem.get(), lsq.state.get(), pairs, planes, 2, 5, 5);
  LsqAddPointObservation(lsq.problem.get(), lsq.state.get(), points, 6, 5, 5);
  vusLsqState& s = *lsq.state;
  ASSERT_EQ(s.componentCount, 6);
  // Slots 5 and 6 of a component's values hold its lower and upper threshold, for pairs and points
  // alike.
  auto thresholds = [&](int i) {
    return std::make_pair(s.components[i].data->values[5], s.components[i].data->values[6]);
  };
  LsqSetPairThresholds(&s, 2, 3);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(thresholds(i), std::make_pair(2.0, 3.0)) << i;
  EXPECT_EQ(thresholds(4), std::make_pair(5.0, 5.0)) << "point components keep theirs";

  std::vector<double> saved;
  // With true, the current thresholds are stored in saved, two per pair component, before being
  // raised; with false they are written back from it. The same vector must therefore go through
  // both calls.
  LsqRaisePairThresholds(&s, saved, true);
  EXPECT_EQ(saved, std::vector<double>({2, 3, 2, 3, 2, 3, 2, 3}));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(thresholds(i), std::make_pair(1e30, 1e30)) << i;
  EXPECT_EQ(thresholds(5), std::make_pair(5.0, 5.0));
  LsqRaisePairThresholds(&s, saved, false);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(thresholds(i), std::make_pair(2.0, 3.0)) << i;
  LsqSetPairThresholds(nullptr, 1, 1);  // no state: nothing
}

TEST(vuLsqCore, LinearAlgebraHelpers) {
  // 1-based 3x3 system.
  double a[16] = {0, 0, 0, 0, 0, 2, 1, -1, 0, -3, -1, 2, 0, -2, 1, 2};
  double b[4] = {0, 8, -11, -3};
  // Element (r, c) sits at a[4 * r + c], with row and column 0 as padding. The right-hand side is
  // overwritten with the solution (2, 3, -1); check the first row: 2 * 2 + 3 + 1 = 8.
  ASSERT_EQ(GaussJordan(a, 3, b, 1), 1);
  EXPECT_NEAR(b[1], 2.0, 1e-12);
  EXPECT_NEAR(b[2], 3.0, 1e-12);
  EXPECT_NEAR(b[3], -1.0, 1e-12);
  double singular[16] = {0, 0, 0, 0, 0, 1, 2, 3, 0, 2, 4, 6, 0, 1, 1, 1};
  double rhs[4] = {0, 1, 2, 3};
  // Row 2 is twice row 1, so no usable pivot remains and the call reports 0.
  EXPECT_EQ(GaussJordan(singular, 3, rhs, 1), 0);

  const double m[9] = {1, 0, 0, 0, 1e-11, 0, 0, 0, 1};
  double out[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
  testing::internal::CaptureStdout();
  // The determinant is 1e-11, not zero, yet the matrix is refused and the output keeps its old
  // contents.
  EXPECT_EQ(InvMat(m, out, 3), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "InvMat: the matrix is not inversible.\n");
  EXPECT_EQ(out[0], 7.0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(InvMat(m, out, 4), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "InvMat: Cannot invert Matrix of dimension = 4.");
  ASSERT_EQ(InvMat(kK, out, 3), 1);
  EXPECT_NEAR(out[0], 1.0 / 500, 1e-15);
  EXPECT_NEAR(out[2], -320.0 / 500, 1e-15);

  const double three[3] = {5, 1, 3}, four[4] = {4, 9, 1, 2};
  EXPECT_EQ(Median(three, 3), 1.0);  // smallest of three
  EXPECT_EQ(Median(four, 4), 2.0);   // second smallest of four
  // Two values are averaged instead: (4 + 9) / 2 = 6.5. An empty input gives 0.
  EXPECT_EQ(Median(four, 2), 6.5);
  EXPECT_EQ(Median(four, 1), 4.0);
  EXPECT_EQ(Median(four, 0), 0.0);
  // The rank counts from 1: sorted, the values are 1, 2, 4, 9, so the third is 4.
  EXPECT_EQ(SelectKth(3, four, 4), 4.0);
  EXPECT_EQ(SelectKth(4, four, 4), 9.0);
  EXPECT_EQ(four[0], 4.0);  // works on a copy
}

TEST(vuLsqCore, GaussianSamples) {
  double sum = 0.0, sum2 = 0.0;
  const int n = 20000;
  for (int i = 0; i < n; ++i) {
    const double g = LsqGaussianSample();
    ASSERT_LE(std::fabs(g), 5.0);
    sum += g;
    sum2 += g * g;
  }
  // No seed is set here, so the bounds are wide: the mean of 20000 samples scatters by about 1 /
  // sqrt(20000) = 0.007, and the mean square by about 0.01.
  EXPECT_NEAR(sum / n, 0.0, 0.05);
  EXPECT_NEAR(sum2 / n, 1.0, 0.1);
}

TEST(vuLsqCore, CStyleWorkSpace) {
  // 1-based vectors and matrices, zeroed, every index from 1 to the size usable.
  double* v = LsqVector(5);
  int32_t* iv = LsqIntVector(3);
  ASSERT_TRUE(v && iv);
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(v[i], 0.0);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(iv[i], 0);
  v[5] = 2.5;
  iv[3] = 7;
  EXPECT_EQ(v[5] + iv[3], 9.5);
  LsqFreeVector(v);
  LsqFreeVector(iv);

  double** m = LsqMatrix(3, 4);
  ASSERT_NE(m, nullptr);
  for (int r = 1; r <= 3; ++r)
    for (int c = 1; c <= 4; ++c) {
      EXPECT_EQ(m[r][c], 0.0);
      // Each cell gets its own number, such as 23 at row 2, column 3, so the second pass would
      // notice a write that landed in another row.
      m[r][c] = 10 * r + c;
    }
  for (int r = 1; r <= 3; ++r)
    for (int c = 1; c <= 4; ++c) EXPECT_EQ(m[r][c], 10 * r + c);  // rows do not overlap
  LsqFreeMatrix(m);
  LsqFreeMatrix(nullptr);

  const unsigned char* z = static_cast<unsigned char*>(LsqAllocZeroed(64, 1));
  ASSERT_NE(z, nullptr);
  EXPECT_TRUE(std::all_of(z, z + 64, [](unsigned char b) { return b == 0; }));
  // Memory from LsqAllocZeroed is released with std::free.
  std::free(const_cast<unsigned char*>(z));

  // Sizes no block can have.
  EXPECT_EQ(LsqVector(-1), nullptr);
  EXPECT_EQ(LsqIntVector(-2), nullptr);
  EXPECT_EQ(LsqMatrix(-1, 3), nullptr);
  // About 2^62 doubles would take 2^65 bytes, more than a 64-bit size can express, so the request
  // has to fail rather than wrap around to a small block.
  EXPECT_EQ(LsqMatrix(INT32_MAX, INT32_MAX), nullptr);

  // A list of blocks, grown past its first room, freed as one and usable again.
  vusLsqBlockList list;
  for (int i = 0; i < 40; ++i) {
    int32_t* block = static_cast<int32_t*>(LsqBlockListAlloc(&list, 8, sizeof(int32_t)));
    ASSERT_NE(block, nullptr);
    // The last element of each block is checked for zero before use, so the whole requested length
    // must be there.
    EXPECT_EQ(block[7], 0);
    block[7] = i;
  }
  EXPECT_EQ(list.count, 40);
  EXPECT_EQ(static_cast<int32_t*>(list.blocks[39])[7], 39);
  LsqBlockListFree(&list);
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.blocks, nullptr);
  // After being freed, the list is back to its empty state and can allocate again without being
  // rebuilt.
  ASSERT_NE(LsqBlockListAlloc(&list, 1, sizeof(double)), nullptr);
  LsqBlockListFree(&list);
  LsqBlockListFree(nullptr);
}

}  // namespace
