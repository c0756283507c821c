/*
 * Tests a nonlinear least-squares minimiser on small problems whose solution is known. Each
 * problem is a function that fills in a prediction and, when asked, its derivatives. A test adds
 * such functions with their data and measures, sets limits and options, runs one of the algorithms
 * from a start state, and then reads the return code, the state, the inlier count and, in some
 * tests, the printed trace. Options for the last observation apply to the one just added, so they
 * have to follow its call directly. Counters and recorded states kept at namespace scope are
 * shared with callbacks and are reset by the tests that use them.
 */
#include "geometry/Minimizer/vuLsMinimizer2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/Base/vuRandom.h"
#include "geometry/Image/vuHomography.h"

namespace {

// Homography parameters h11 .. h32 (h33 = 1) mapping a model point (data) to
// an image point (measures), with the Jacobian.
void HomographyResidual(const double* h, const double* data, int, double* f, double* J, void**) {
  // Fills in the predicted point only; the measured one is compared elsewhere. The denominator
  // must not be 0, which holds for the small h[6] and h[7] and the points up to 300 used here.
  const double u = data[0], v = data[1];
  const double num0 = h[0] * u + h[1] * v + h[2], num1 = h[3] * u + h[4] * v + h[5];
  const double den = h[6] * u + h[7] * v + 1.0;
  f[0] = num0 / den;
  f[1] = num1 / den;
  // Callers that need only the value pass null for the derivatives.
  if (!J) return;
  // One row of derivatives per measure, eight numbers each. The last two follow from the quotient
  // rule: the derivative of num0 / den by h[6] is -u x num0 / den^2, written with f[0] = num0 /
  // den.
  const double r0[8] = {u / den, v / den, 1 / den, 0, 0, 0, -u * f[0] / den, -v * f[0] / den};
  const double r1[8] = {0, 0, 0, u / den, v / den, 1 / den, -u * f[1] / den, -v * f[1] / den};
  std::copy(r0, r0 + 8, J);
  std::copy(r1, r1 + 8, J + 8);
}

// f = atan(x): Gauss-Newton overshoots far from 0.
void Atan(const double* x, const double*, int, double* f, double* J, void**) {
  // At x = 3 the value is 1.249 and the slope 0.1, so an undamped step moves by -12.49 to -9.49,
  // where |atan| is 1.466: further from the minimum than before.
  f[0] = std::atan(x[0]);
  if (J) J[0] = 1.0 / (1.0 + x[0] * x[0]);
}

// f = x with a Jacobian of the wrong sign: every step goes uphill.
void WrongSign(const double* x, const double*, int, double* f, double* J, void**) {
  // From x = 2 the undamped step solves -1 x d = -2, so it goes to 4 and the cost rises. A smaller
  // step in that direction rises as well, so no trial can be accepted.
  f[0] = x[0];
  if (J) J[0] = -1.0;
}

// f = exp(a x) + c for the data value x.
void Exponential(const double* s, const double* data, int, double* f, double* J, void**) {
  // The data value must be read from data[0] only; callers pass a second number that has no
  // effect. The exponential is kept because its derivative by s[0] reuses it.
  const double e = std::exp(s[0] * data[0]);
  f[0] = e + s[1];
  if (J) {
    J[0] = data[0] * e;
    J[1] = 1.0;
  }
}

// The derivative is 0, so the equations to solve are singular unless damping is added, and the
// squared residual against a measure of 0 is exactly 1.
void Constant(const double*, const double*, int, double* f, double* J, void**) {
  f[0] = 1.0;
  if (J) J[0] = 0.0;
}

std::vector<std::vector<double>> s_states;
// Copies a single number, so it fits minimisers with one parameter only. It expects slot 0 of the
// user data to point at the list it fills.
bool RecordState(const double* state, void** user) {
  s_states.emplace_back(state, state + 1);
  EXPECT_EQ(user[0], &s_states);
  return true;
}

TEST(vuLsMinimizer2, RefinesAHomographyFromPerturbedStart) {
  const double truth[8] = {1.1, 0.05, 12, -0.03, 0.95, -7, 2e-4, -1e-4};
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> pos(0, 300);
  ls_minimizer2 lm(8);
  // The two arrays live for one round only, so the minimiser must not depend on them once the
  // observation has been added.
  for (int k = 0; k < 40; ++k) {
    const double model[2] = {pos(rng), pos(rng)};
    double image[2];
    HomographyResidual(truth, model, 2, image, nullptr, nullptr);
    lm.add_observation_2data_2measures(&HomographyResidual, model, image);
  }
  EXPECT_EQ(lm.observation_count(), 40);
  double start[8];
  // The factors repeat as 0.98, 1 and 1.02, so h[0] starts at 1.078 and h[2] at 12.24.
  for (int i = 0; i < 8; ++i) start[i] = truth[i] * (1 + 0.02 * ((i % 3) - 1));
  const int code = lm.minimize_using_levenberg_marquardt_from(start);
  // The data are exact, so the cost falls to rounding level. There either the cosine test holds or
  // no further step brings an improvement, and both count as success.
  EXPECT_TRUE(code == ls_minimizer2::LM_COSINE_CRITERION ||
              code == ls_minimizer2::LM_TOO_MANY_FAILURES)
      << code;
  // The tolerance is relative for parameters above 1 and absolute below, so that the tiny h[6] and
  // h[7] do not ask for more digits than can be expected.
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(lm.state[i], truth[i], 1e-6 * std::max(1.0, std::fabs(truth[i])));
  EXPECT_EQ(lm.inlier_count(), 40);
}

TEST(vuLsMinimizer2, DogLegReachesTheSameMinimaAsLevenbergMarquardt) {
  // A homography from a perturbed start and an exponential from far away:
  // noiseless data, so the truth is the oracle.
  const double truth[8] = {1.1, 0.05, 12, -0.03, 0.95, -7, 2e-4, -1e-4};
  std::mt19937 rng(2);
  std::uniform_real_distribution<double> pos(0, 300);
  ls_minimizer2 homography(8);
  for (int k = 0; k < 40; ++k) {
    const double model[2] = {pos(rng), pos(rng)};
    double image[2];
    HomographyResidual(truth, model, 2, image, nullptr, nullptr);
    homography.add_observation_2data_2measures(&HomographyResidual, model, image);
  }
  double start[8];
  for (int i = 0; i < 8; ++i) start[i] = truth[i] * (1 + 0.02 * ((i % 3) - 1));
  // The limit has a setter per algorithm; the one for dog leg leaves Levenberg-Marquardt alone.
  homography.dl_set_max_iterations(200);
  homography.minimize_using_dogleg_from(start);
  for (int i = 0; i < 8; ++i)
    EXPECT_NEAR(homography.state[i], truth[i], 1e-6 * std::max(1.0, std::fabs(truth[i]))) << i;

  const double a = 0.7, c = 2.0;
  ls_minimizer2 dl(2), lm(2);
  for (int k = 0; k <= 20; ++k) {
    const double x[2] = {0.1 * k, 0}, y[1] = {std::exp(a * x[0]) + c};
    dl.add_observation_2data_1measure(&Exponential, x, y);
    lm.add_observation_2data_1measure(&Exponential, x, y);
  }
  // At a = 0 and c = 0 the curve is a constant 1, so the start holds no hint of the true shape.
  const double far[2] = {0.0, 0.0};
  dl.dl_set_max_iterations(200);
  dl.minimize_using_dogleg_from(far);
  lm.lm_set_max_iterations(200);
  lm.minimize_using_levenberg_marquardt_from(far);
  EXPECT_NEAR(dl.state[0], a, 1e-6);
  EXPECT_NEAR(dl.state[1], c, 1e-6);
  // Compares the two algorithms with each other as well as with the truth.
  EXPECT_NEAR(dl.state[0], lm.state[0], 1e-6);
}

TEST(vuLsMinimizer2, DogLegTrustRegionHoldsWhereGaussNewtonOvershoots) {
  // atan from 3: the Gauss-Newton step lands further out each time.
  ls_minimizer2 dl(1);
  const double zero[1] = {0.0};
  // Atan does not read its data, so null is enough here.
  dl.add_observation_2data_1measure(&Atan, nullptr, zero);
  const double x0[1] = {3.0};
  dl.dl_set_max_iterations(100);
  dl.minimize_using_dogleg_from(x0);
  EXPECT_NEAR(dl.state[0], 0.0, 1e-6);

  struct Case {
    const char* name;
    ls_minimizer2::observation_function f;
    int iterations;
    double maxResidual;  // 0: the default
    int code;
  } cases[] = {
      {"uphill Jacobian", &WrongSign, 50, 0, ls_minimizer2::LM_TOO_MANY_FAILURES},
      {"no iteration", &Atan, 0, 0, ls_minimizer2::LM_TOO_MANY_ITERATIONS},
      {"no inlier", &Atan, 50, 1e-9, ls_minimizer2::LM_NO_INLIERS},
  };
  // Each case has to end without an accepted step, for three different reasons, and then the start
  // must come back unchanged.
  for (const Case& k : cases) {
    ls_minimizer2 m(1);
    m.add_observation_2data_1measure(k.f, nullptr, zero);
    // Skipped for 0, since a limit of 0 would turn every residual into an outlier.
    if (k.maxResidual > 0) m.set_last_observation_max_residual(k.maxResidual);
    m.dl_set_max_iterations(k.iterations);
    EXPECT_EQ(m.minimize_using_dogleg_from(x0), k.code) << k.name;
    EXPECT_EQ(m.state[0], 3.0) << k.name << ": the start is the best state";
  }
}

TEST(vuLsMinimizer2, FirstFailureWithZeroLambdaGives0001AndTraceFollowsVerbosity) {
  ls_minimizer2 lm(1);
  const double none[2] = {0, 0}, zero[1] = {0};
  lm.add_observation_2data_1measure(&Atan, none, zero);
  // Level 2 prints a line per iteration and the damping; the second minimiser below, at its
  // default level, prints nothing.
  lm.set_verbose_level(2);
  const double start[1] = {3.0};
  testing::internal::CaptureStdout();
  // Damping starts at 0, so the first trial is the undamped step from 3 to -9.49. The cost rises
  // from 1.56 to 2.15, the trial is rejected and the damping is set to 0.001, since multiplying 0
  // would leave it at 0.
  lm.minimize_using_levenberg_marquardt_from(start);
  const std::string out = testing::internal::GetCapturedStdout();
  // rfind with position 0 looks at the start of the text only, so this asks for a prefix.
  EXPECT_EQ(out.rfind("LM: Beginning optimization using Levenberg-Marquardt:\n1 obs, 1 measures\n",
                      0),
            0u);
  EXPECT_NE(out.find("LM: iteration # 1 --------------------------------------------"),
            std::string::npos);
  EXPECT_NE(out.find("   new lambda = 0.001\n"), std::string::npos) << out;
  EXPECT_NE(out.find("LM: End of minimization."), std::string::npos);
  EXPECT_LT(std::fabs(lm.state[0]), 1e-3);

  ls_minimizer2 quiet(1);
  quiet.add_observation_2data_1measure(&Atan, none, zero);
  testing::internal::CaptureStdout();
  quiet.minimize_using_levenberg_marquardt_from(start);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// The state lines of the trace: the cost after " --> " has 20 significant
// digits only in the lines of accepted iterations (6 in the first and the
// last), and the FOUND and GROUND TRUTH lines hold the states alone.
TEST(vuLsMinimizer2, StateLinesOfTheTrace) {
  // exp(a x) + c through points off the curve: the costs stay above 0.
  ls_minimizer2 lm(2);
  // Four points that no curve of this form meets exactly. With a cost near 0 the digits counted
  // below would say little.
  const double data[4][2] = {{0, 0}, {0.5, 0}, {1, 0}, {1.5, 0}};
  const double measures[4] = {3.1, 3.3, 4.1, 4.8};
  for (int k = 0; k < 4; ++k) lm.add_observation_2data_1measure(&Exponential, data[k], &measures[k]);
  const double truth[2] = {0.7, 2};
  // The known solution is printed beside each accepted state.
  lm.set_ground_truth(truth);
  lm.set_verbose_level(3);
  const double start[2] = {0.5, 1};
  testing::internal::CaptureStdout();
  lm.minimize_using_levenberg_marquardt_from(start);
  std::istringstream out(testing::internal::GetCapturedStdout());
  std::vector<std::string> states, labelled;
  for (std::string line; std::getline(out, line);) {
    // Keeps the lines that show a state with its cost, and skips the iteration headings.
    if (line.rfind("LM: ", 0) == 0 && line.find(" --> ") != std::string::npos &&
        line.rfind("LM: iteration", 0) != 0)
      states.push_back(line);
    if (line.rfind("FOUND: ", 0) == 0 || line.rfind("GROUND TRUTH: ", 0) == 0)
      labelled.push_back(line);
  }
  // Significant digits of the cost ending a state line.
  auto digits = [](const std::string& line) {
    // Takes the number after the arrow, cuts off an exponent and drops leading zeros and the
    // point, so 0.0123 counts as three digits.
    std::string cost = line.substr(line.find(" --> ") + 5);
    cost = cost.substr(0, cost.find('e'));
    cost.erase(0, cost.find_first_not_of("0."));
    return std::count_if(cost.begin(), cost.end(), [](unsigned char c) { return std::isdigit(c); });
  };
  // At least the first line, one accepted iteration and the last line. The loop and the counts
  // below rely on there being something between the two ends.
  ASSERT_GE(states.size(), 3u);
  double cost = 0;
  // The cost is the plain sum of squared differences, with no factor of a half. The first point
  // alone adds (1 + 1 - 3.1)^2 = 1.21.
  for (int k = 0; k < 4; ++k) cost += std::pow(std::exp(0.5 * data[k][0]) + 1 - measures[k], 2);
  char first[64];
  std::snprintf(first, sizeof(first), "LM: 0.5, 1 --> %g", cost);
  EXPECT_EQ(states.front(), first);
  EXPECT_LE(digits(states.back()), 6) << states.back();
  // The printed number may drop trailing zeros, so 15 digits are asked for instead of 20.
  for (size_t i = 1; i + 1 < states.size(); ++i) EXPECT_GE(digits(states[i]), 15) << states[i];
  // Each accepted iteration adds two labelled lines, the found state first; the opening and
  // closing lines add none.
  ASSERT_EQ(labelled.size(), 2 * (states.size() - 2));
  EXPECT_EQ(labelled[1], "GROUND TRUTH: 0.7, 2");
  for (const std::string& line : labelled) EXPECT_EQ(line.find("-->"), std::string::npos) << line;

  // A failed solve (a zero Jacobian with no damping yet): its reason line
  // keeps its own line end, so a blank line follows it.
  ls_minimizer2 flat(1);
  const double none[2] = {0, 0}, zero[1] = {0};
  flat.add_observation_2data_1measure(&Constant, none, zero);
  flat.set_verbose_level(1);
  testing::internal::CaptureStdout();
  const double at[1] = {0.7};
  // With a zero derivative and damping still at 0, the matrix to solve is 0. The run stops there
  // and reports the start with its cost of 1.
  EXPECT_EQ(flat.minimize_using_levenberg_marquardt_from(at), ls_minimizer2::LM_SOLVE_FAILED);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "LM: Beginning optimization using Levenberg-Marquardt:\nLM: 0.7 --> 1\n"
            "LM: qr_solve failed\n\nLM: 0.7 --> 1\nLM: End of minimization.\n");
}

TEST(vuLsMinimizer2, TerminationCodes) {
  const double none[2] = {0, 0}, zero[1] = {0};
  const double start[1] = {2.0};
  {
    // No iteration allowed: code 4, the state is the start.
    ls_minimizer2 lm(1);
    lm.add_observation_2data_1measure(&Atan, none, zero);
    lm.lm_set_max_iterations(0);
    // The start state must be stored before the limit is looked at, as it is the result when no
    // iteration runs.
    EXPECT_EQ(lm.minimize_using_levenberg_marquardt_from(start),
              ls_minimizer2::LM_TOO_MANY_ITERATIONS);
    EXPECT_EQ(lm.state[0], 2.0);
  }
  {
    // Eleven failures in a row: code 2, the state is the last accepted one.
    ls_minimizer2 lm(1);
    lm.add_observation_2data_1measure(&WrongSign, none, zero);
    lm.set_verbose_level(1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(lm.minimize_using_levenberg_marquardt_from(start),
              ls_minimizer2::LM_TOO_MANY_FAILURES);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("LM: 11 failures in a row."),
              std::string::npos);
    // Rejected trials must not remain in the state.
    EXPECT_EQ(lm.state[0], 2.0);
  }
  {
    // Converged on noisy data: the residual ends orthogonal to the Jacobian's range.
    ls_minimizer2 lm(2);
    std::mt19937 rng(2);
    std::normal_distribution<double> noise(0, 0.01);
    // x runs from 0 to 2.9. The noise keeps the cost above 0, so the run has to end on the test
    // for orthogonality and not because the residual has vanished.
    for (int k = 0; k < 30; ++k) {
      const double x[2] = {k / 10.0, 0}, y[1] = {std::exp(0.7 * x[0]) + 2 + noise(rng)};
      lm.add_observation_2data_1measure(&Exponential, x, y);
    }
    lm.set_verbose_level(1);
    testing::internal::CaptureStdout();
    const double near[2] = {0.5, 1.0};
    EXPECT_EQ(lm.minimize_using_levenberg_marquardt_from(near),
              ls_minimizer2::LM_COSINE_CRITERION);
    // The noise moves the minimum away from 0.7, so only its size, 0.01, can be asked for.
    EXPECT_NEAR(lm.state[0], 0.7, 0.01);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "LM: Termination criterion satisfied: cosinus = "),
              std::string::npos);
  }
}

TEST(vuLsMinimizer2, NoInlierStopsWithAFailureCodeInsteadOfSteppingOnUnsetEquations) {
  const double none[2] = {0, 0}, zero[1] = {0};
  ls_minimizer2 lm(1);
  // Squared residual 1 equal to the squared maximum 1: an outlier.
  lm.add_observation_2data_1measure(&Constant, none, zero);
  // An inlier must lie strictly below the limit; equality is already outside.
  lm.set_last_observation_max_residual(1.0);
  lm.add_observation_2data_1measure(&Constant, none, zero);
  lm.set_last_observation_max_residual(0.5);
  const double start[1] = {4.0};
  testing::internal::CaptureStdout();
  EXPECT_EQ(lm.minimize_using_levenberg_marquardt_from(start), ls_minimizer2::LM_NO_INLIERS);
  // Printed although the verbosity is 0, so callers see it without asking for a trace.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "**: No inliers found\n");
  EXPECT_EQ(lm.inlier_count(), 0);
  // The result is the start, since there were no equations to make a step from.
  EXPECT_EQ(lm.state[0], 4.0);
  // Told, it ends on the reason line of a code without its own text.
  lm.set_verbose_level(1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(lm.minimize_using_levenberg_marquardt_from(start), ls_minimizer2::LM_NO_INLIERS);
  const std::string told = testing::internal::GetCapturedStdout();
  EXPECT_NE(told.find("LM: unkown termination reason\nLM: 4 --> "), std::string::npos) << told;
  EXPECT_EQ(told.find("No inliers:"), std::string::npos) << told;
  // Just above the limit it is an inlier again.
  ls_minimizer2 ok(1);
  ok.add_observation_2data_1measure(&Constant, none, zero);
  // The square is about 1.0000002, just above the squared residual of 1. The run then gets past
  // the inlier check, and the message must not appear.
  ok.set_last_observation_max_residual(1.0000001);
  testing::internal::CaptureStdout();
  ok.minimize_using_levenberg_marquardt_from(start);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(ok.inlier_count(), 1);
}

// From the second evaluation on, every observation of the minimiser in slot 0
// is an outlier.
int s_evaluations = 0;
void OutliersAfterTheStart(const double*, void** user) {
  // Evaluation 1 is the start and 2 the first trial. The change is made through slot 0, which must
  // hold the minimiser itself, and it affects the observation added last.
  if (++s_evaluations == 2) static_cast<ls_minimizer2*>(user[0])->set_last_observation_max_residual(1e-9);
}

TEST(vuLsMinimizer2, AcceptedStateWithoutInliersKeepsTheEquationsAndGoesOn) {
  const double none[2] = {0, 0}, zero[1] = {0};
  ls_minimizer2 lm(1);
  // Must come before the run, since the hook changes the limit of the last observation and this is
  // the only one.
  lm.add_observation_2data_1measure(&Atan, none, zero);
  lm.set_user_data(0, &lm);
  // Counts from an earlier run would let the limit change at the wrong evaluation.
  s_evaluations = 0;
  lm.set_evaluation_hook(&OutliersAfterTheStart);
  const double start[1] = {3.0};
  testing::internal::CaptureStdout();
  // The first step is taken (its outlier cost is below the start's cost), and
  // the steps after it, from the equations of the start, change nothing.
  EXPECT_EQ(lm.minimize_using_levenberg_marquardt_from(start), ls_minimizer2::LM_TOO_MANY_FAILURES);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "**: No inliers found\n");
  // The start and the accepted step make two; more than three shows that trials went on after the
  // inliers were gone.
  EXPECT_GT(s_evaluations, 3);
  EXPECT_EQ(lm.inlier_count(), 0);
  EXPECT_NE(lm.state[0], 3.0) << "the accepted state is the result";
}

TEST(vuLsMinimizer2, StateCallbackSeesEveryNewStateAndTheBestOneLast) {
  const double none[2] = {0, 0}, zero[1] = {0};
  s_states.clear();
  ls_minimizer2 lm(1);
  lm.set_user_data(0, &s_states);
  // The slot number is out of range and must not disturb slot 0, which the callback checks on each
  // call.
  lm.set_user_data(99, nullptr);  // ignored
  lm.set_state_callback(&RecordState);
  lm.add_observation_2data_1measure(&WrongSign, none, zero);
  // From 2 the first trial goes to 4 and is rejected, yet the callback is told. A callback that
  // shows progress must therefore expect states that are later dropped.
  const double start[1] = {2.0};
  lm.minimize_using_levenberg_marquardt_from(start);
  // Needed before the list is read: the start, at least one trial and the final state.
  ASSERT_GE(s_states.size(), 3u);
  EXPECT_EQ(s_states.front()[0], 2.0);
  EXPECT_NE(s_states[1][0], 2.0);  // a rejected trial
  EXPECT_EQ(s_states.back()[0], 2.0) << "the best state is set again at the end";
}

int s_destroyed = 0;
// An observation written by hand, for the case where the ready-made ones do not fit. It counts
// destructor calls to show who frees it.
class Counted : public ls_minimizer2::observation {
 public:
  // The base class reads the measures through b, so it has to be set before use. It points into
  // this very object: a copy would still point at the measures of the original.
  Counted() { b = measures; }
  ~Counted() override { ++s_destroyed; }
  int measure_count() const override { return 1; }
  void evaluate(const double* x, double* f, double* J, void**) override {
    f[0] = x[0] - 3.0;
    if (J) J[0] = 1.0;
  }
  double measures[1] = {0.0};
};

TEST(vuLsMinimizer2, ObservationsAreFreedAsFlaggedAndWeightsCount) {
  s_destroyed = 0;
  // Declared outside the block, so it outlives the minimiser that refers to it, and its own
  // destructor runs only after the last count has been checked.
  Counted kept;
  {
    ls_minimizer2 lm(1);
    // The first flag says whether the minimiser frees the observation. It must be false for this
    // one, which lives on the stack.
    lm.add_observation(&kept, false, false);
    lm.add_observation(new Counted, true, false);
    // Both observations are met exactly at 3, so a different weight must not move the solution.
    lm.set_last_observation_weight(4.0);
    const double start[1] = {0.0};
    lm.minimize_using_levenberg_marquardt_from(start);
    EXPECT_NEAR(lm.state[0], 3.0, 1e-9);
    lm.reset_observations();
    // Only the observation handed over was freed by the reset; the one on the stack is just
    // forgotten.
    EXPECT_EQ(s_destroyed, 1);
    EXPECT_EQ(lm.observation_count(), 0);
    // Added after the reset and left there, so the minimiser's destructor has to free it, which
    // makes the count 2.
    lm.add_observation(new Counted, true, false);
  }
  EXPECT_EQ(s_destroyed, 2);
}

// y = a x + b for the data value x.
void Line(const double* s, const double* data, int, double* f, double* J, void**) {
  f[0] = s[0] * data[0] + s[1];
  if (J) {
    J[0] = data[0];
    J[1] = 1.0;
  }
}

// The line through the first two observations' (x, y).
bool LineThrough(ls_minimizer2::observation* const* sample, int count, double* state, void**) {
  // The cast is valid only for observations with two data values and one measure, as the line
  // tests add them. Other kinds in the sample would be read wrongly.
  auto* p = static_cast<ls_minimizer2::observation_nn<2, 1>*>(sample[0]);
  auto* q = static_cast<ls_minimizer2::observation_nn<2, 1>*>(sample[1]);
  // Two points with the same x give no slope; false tells the caller that the sample yields no
  // state.
  if (count != 2 || p->data[0] == q->data[0]) return false;
  // For (0, 1) and (0.25, 1.5) the slope is 0.5 / 0.25 = 2 and the offset 1 - 2 x 0 = 1.
  state[0] = (q->b[0] - p->b[0]) / (q->data[0] - p->data[0]);
  state[1] = p->b[0] - state[0] * p->data[0];
  return true;
}

// 30 points on y = 2x + 1 and 10 far above or below it; the good ones rank first by sort key.
std::vector<ls_minimizer2::observation*> AddLineWithOutliers(ls_minimizer2& m) {
  std::vector<ls_minimizer2::observation*> added;
  for (int k = 0; k < 40; ++k) {
    const bool good = k < 30;
    // The outliers sit at the far end, x from 7.5 on, 20 below for even k and 25 above for odd k.
    // At k = 30 the line is at 16 and the point at -4.
    const double x[2] = {0.25 * k, 0}, y[1] = {2 * x[0] + 1 + (good ? 0.0 : k % 2 ? 25.0 : -20.0)};
    // The pointers are returned so that a test can change the thresholds; nothing here frees them.
    added.push_back(m.add_observation_2data_1measure(&Line, x, y));
    m.set_last_observation_sort_key(good ? 2.0 : 1.0);
  }
  return added;
}

TEST(vuLsMinimizer2, CatTailReachesTheMinimaOfLevenbergMarquardt) {
  const double a = 0.7, c = 2.0;
  ls_minimizer2 ct(2), lm(2);
  for (int k = 0; k <= 20; ++k) {
    const double x[2] = {0.1 * k, 0}, y[1] = {std::exp(a * x[0]) + c};
    ct.add_observation_2data_1measure(&Exponential, x, y);
    lm.add_observation_2data_1measure(&Exponential, x, y);
  }
  const double far[2] = {0.0, 0.0};
  ct.ct_set_max_iterations(200);
  ct.set_verbose_level(2);
  testing::internal::CaptureStdout();
  const int code = ct.minimize_using_cattail_from(far);
  const std::string out = testing::internal::GetCapturedStdout();
  // The trace is attached to the check because it shows where the search stopped.
  EXPECT_EQ(code, 0) << out;
  lm.lm_set_max_iterations(200);
  lm.minimize_using_levenberg_marquardt_from(far);
  EXPECT_NEAR(ct.state[0], a, 1e-6);
  EXPECT_NEAR(ct.state[1], c, 1e-6);
  EXPECT_NEAR(ct.state[0], lm.state[0], 1e-6);
  // The step length is searched along the direction found, and the run ends when that search no
  // longer lowers the cost.
  EXPECT_NE(out.find(" LS: rough search lambda = "), std::string::npos);
  EXPECT_NE(out.find("CT: no improvement found.\n"), std::string::npos);
  EXPECT_NE(out.find("CT: End of minimization.\n"), std::string::npos);

  // atan from 3: Gauss-Newton overshoots, the damped step does not.
  ls_minimizer2 atan(1);
  const double zero[1] = {0.0}, x0[1] = {3.0};
  atan.add_observation_2data_1measure(&Atan, nullptr, zero);
  atan.ct_set_max_iterations(100);
  atan.minimize_using_cattail_from(x0);
  EXPECT_NEAR(atan.state[0], 0.0, 1e-6);

  ls_minimizer2 none(1);
  none.add_observation_2data_1measure(&Atan, nullptr, zero);
  none.ct_set_max_iterations(0);
  EXPECT_EQ(none.minimize_using_cattail_from(x0), ls_minimizer2::LM_TOO_MANY_ITERATIONS);
  EXPECT_EQ(none.state[0], 3.0);
}

TEST(vuLsMinimizer2, CatTailAnnealingShedsOutliersAndRestoresTheLimits) {
  const double start[2] = {0.0, 0.0};
  ls_minimizer2 annealed(2);
  std::vector<ls_minimizer2::observation*> added = AddLineWithOutliers(annealed);
  for (auto* o : added) {  // from loose to strict
    // At 30 even the points 25 away from the line count, which gives a usable first fit; at 0.5
    // they are out. Starting strict from a state of 0 would drop most good points before the line
    // is near them.
    o->lower_threshold = 30.0;
    o->upper_threshold = 0.5;
  }
  annealed.minimize_using_cattail_annealing_from(start, 6);
  EXPECT_NEAR(annealed.state[0], 2.0, 1e-9);
  EXPECT_NEAR(annealed.state[1], 1.0, 1e-9);
  // The limits are changed during the run and must be put back, or a later run would silently
  // leave points out.
  for (auto* o : added) EXPECT_EQ(o->squared_max_residual, DBL_MAX);

  // Without annealing every point counts: the outliers pull the line away.
  ls_minimizer2 plain(2);
  AddLineWithOutliers(plain);
  plain.minimize_using_cattail_from(start);
  // The outliers do not cancel: 25 above outweighs 20 below at the far end, which tilts the fitted
  // slope by about 0.37.
  EXPECT_GT(std::fabs(plain.state[0] - 2.0), 0.1);
}

TEST(vuLsMinimizer2, ProgressiveConsensusFindsTheLineAmongOutliers) {
  // Samples are drawn at random, so the seed makes the run repeatable.
  vuSrand(5);
  ls_minimizer2 robust(2);
  // The limit is stored squared: 0.01 allows a residual of 0.1. Without it the outliers would
  // count as inliers of any line.
  for (auto* o : AddLineWithOutliers(robust)) o->squared_max_residual = 0.01;
  // The result is the number of inliers, here exactly the good points. LineThrough needs samples
  // of two, which is the second argument.
  EXPECT_EQ(robust.minimize_using_progressive_consensus(&LineThrough, 2, 25, 100), 30);
  EXPECT_NEAR(robust.state[0], 2.0, 1e-9);
  EXPECT_NEAR(robust.state[1], 1.0, 1e-9);

  ls_minimizer2 few(2);
  const double x[2] = {1, 0}, y[1] = {3};
  few.add_observation_2data_1measure(&Line, x, y);
  testing::internal::CaptureStderr();
  // One observation cannot fill a sample of two: the run gives -1 and a message instead of calling
  // LineThrough.
  EXPECT_EQ(few.minimize_using_progressive_consensus(&LineThrough, 2, 1, 10), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "PR: not enough observations.\n");
}

TEST(vuLsMinimizer2, AdaptStepSize) {
  struct {
    double value, expected;
  } cases[] = {{0.5, 2.0}, {20.0, 8.0}, {3.0, 3.0}};
  // A value between the limits 1 and 10 comes back as it is. One outside is moved to a place
  // within them: 0.5 up to 2 and 20 down to 8.
  for (const auto& c : cases) EXPECT_EQ(AdaptStepSize(c.value, 1.0, 10.0, 4.0), c.expected) << c.value;
  const double t0 = CurrentTimeSeconds();
  // Two readings in a row may be equal, so only going backwards is an error.
  EXPECT_GE(CurrentTimeSeconds(), t0);
}

TEST(vuLsMinimizer2, RandomPermutation) {
  vuSrand(3);
  std::vector<int> p(50);
  // Fills the array itself; the zeros in it beforehand do not matter.
  RandomPermutation(p.data(), 50);
  std::vector<int> sorted = p;
  std::sort(sorted.begin(), sorted.end());
  // Once sorted, each number from 0 to 49 must stand at its own index, which rules out duplicates
  // and gaps.
  for (int i = 0; i < 50; ++i) EXPECT_EQ(sorted[i], i);
  // The same seed has to give the same order, which shows that the permutation draws from the
  // seeded generator alone.
  vuSrand(3);
  std::vector<int> q(50);
  RandomPermutation(q.data(), 50);
  EXPECT_EQ(p, q);
  for (int i = 0; i < 100; ++i) {
    const double r = RandomUniform(-2, 5);
    // Both ends of the range are allowed as results.
    EXPECT_GE(r, -2);
    EXPECT_LE(r, 5);
  }
}

}  // namespace
