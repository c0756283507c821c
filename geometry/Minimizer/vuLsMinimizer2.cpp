/*
 * Fits a state vector to observations by non-linear least squares, with residuals capped so that
 * an outlier costs a constant. The iterative minimisers size the work buffers with resize_work,
 * let evaluate_cost fill eps and the Jacobian rows of the inliers, and have build_normal_equations
 * turn these into JtJ and Jteps, from which steps are solved. Levenberg-Marquardt and dog leg keep
 * two Jacobian buffers and swap them when a step is accepted, while the cattail search probes
 * steps by cost alone. They work in trial_state and publish it through set_current_state, which
 * may call the user back. Progressive consensus instead scores states proposed from small samples.
 */
#include "geometry/Minimizer/vuLsMinimizer2.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "core/Base/vuRandom.h"
#include "core/Base/vuString.h"
#include "core/Log/vuLogConsole.h"

namespace {

// Messages.
constexpr char kNoInliersFound[] = "**: No inliers found\n";
constexpr char kLMBeginningOptimizationUsingLevenberg[] =
    "LM: Beginning optimization using Levenberg-Marquardt:\n";
constexpr char kObsMeasures[] = "%zu obs, %d measures\n";
constexpr char kLMIteration[] = "LM: iteration # %d --------------------------------------------\n";
constexpr char kLMIterationFailedNewLambda[] = "LM: iteration failed --> %g   new lambda = %g\n";
constexpr char kLMCosinus[] = "LM: cosinus = %g\n";
constexpr char kLMIterationSucceededNewLambda[] = "LM: iteration succeeded: new lambda = %g\n";
constexpr char kAndCorrectlyFound[] = "%g%% inliers and %g%% outliers correctly found.\n";
constexpr char kLMFailuresInRow[] = "LM: %d failures in a row.\n";
constexpr char kLMTerminationCriterionSatisfiedCosinus[] =
    "LM: Termination criterion satisfied: cosinus = %g < %g\n";
constexpr char kLMTooManyIterations[] = "LM: Too many iterations.\n";
// The reason keeps its own line end beside the one every trace line gets.
constexpr char kLMQrSolveFailed[] = "LM: qr_solve failed\n\n";
constexpr char kLMUnkownTerminationReason[] = "LM: unkown termination reason\n";
constexpr char kLMEndMinimization[] = "LM: End of minimization.\n";
constexpr char kDLBeginning[] = "DL: Beginning optimization using Dog Leg algorithm:\n";
constexpr char kDLIteration[] = "DL: iteration # %d --------------------------------------------\n";
constexpr char kDLDelta[] = "DL: Delta = %g\n";
constexpr char kDLSteepest[] = "DL: Trying truncated steepest descent step\n";
constexpr char kDLGaussNewton[] = "DL: Trying gauss-newton step\n";
constexpr char kDLTruncatedGaussNewton[] = "DL: Trying truncated gauss-newton step\n";
constexpr char kDLCosinus[] = "DL: cosinus = %g\n";
constexpr char kDLFailure[] = "DL:  -> failure.\n";
constexpr char kDLFailuresInRow[] = "DL: %d failures in a row.\n";
constexpr char kDLTerminationCosinus[] = "DL: Termination criterion satisfied: cosinus = %g < %g\n";
constexpr char kDLTooManyIterations[] = "DL: Too many iterations.\n";
constexpr char kDLEndMinimization[] = "DL: End of minimization.\n";
constexpr char kCTGaussNewton[] = "CT: Taking the gauss-newton step.\n";
constexpr char kCTCorrected[] = "CT: Taking the corrected linear model step (lambda = %g)\n";
constexpr char kCTGain[] = "CT: Gain = %g --> residual = %g\n";
constexpr char kCTNoImprovement[] = "CT: no improvement found.\n";
constexpr char kCTTooManyIterations[] = "CT: Too many iterations (%d).\n";
constexpr char kCTEndMinimization[] = "CT: End of minimization.\n";
constexpr char kLSRough[] = " LS: rough search lambda = %g\n";
constexpr char kLSFine[] = " LS: fine  search lambda = %g\n";
constexpr char kStep[] = " STEP # %d / %d\n";
constexpr char kPRNotEnough[] = "PR: not enough observations.\n";
// Significant digits of the costs in the state lines: those of accepted
// iterations print 20, every other one the stream's usual 6.
constexpr int kIterationCostDigits = 20;
constexpr int kTraceDigits = 6;
// Bound on the steps of one line search: a factor of 5^30 spans any useful damping.
constexpr int kLineSearchSteps = 30;
constexpr char kOBS[] = "OBS #%d\n";
// Arguments are the measure index, the state index, the derivative the observation reports and its
// finite-difference estimate.
constexpr char kDfDx[] = " (df%d/dx%d) = %g = %g\n";

}  // namespace

// ---------------------------------------------------------------- observation

ls_minimizer2::observation::observation()
    : squared_max_residual(DBL_MAX),
      lower_threshold(-DBL_MAX),
      upper_threshold(DBL_MAX),
      weight(1.0),
      row_factor(1.0),
      sort_key(1.0),
      b(nullptr),
      outlier(false),
      ground_truth_outlier(false),
      delete_with_delete(false),
      delete_with_array_delete(false) {}

ls_minimizer2::observation::~observation() = default;

// The sum is unweighted: evaluate_cost compares it with squared_max_residual first and applies the
// weight afterwards. Without a measure vector b the targets count as zero.
double ls_minimizer2::observation::squared_residual(const double* f) const {
  double sum = 0.0;
  const int m = measure_count();
  for (int i = 0; i < m; ++i) {
    const double d = f[i] - (b ? b[i] : 0.0);
    sum += d * d;
  }
  return sum;
}

// The object must come from a plain new, and nothing may touch it after this call.
void ls_minimizer2::observation::destroy_array() { delete this; }

// ---------------------------------------------------------------- ls_minimizer2

ls_minimizer2::ls_minimizer2(int size)
    : state(nullptr), state_size(size > 0 ? size : 0) {
  current_state.assign(state_size, 0.0);
  backup_state.assign(state_size, 0.0);
  trial_state.assign(state_size, 0.0);
  scale.assign(state_size, 1.0);
  // state points into the buffer of current_state, so updates must write in place, as
  // set_current_state does; reallocating the vector would leave this pointer dangling.
  state = current_state.data();
}

ls_minimizer2::~ls_minimizer2() { reset_observations(); }

// A slot outside 0 to user_data_slots - 1 is ignored.
void ls_minimizer2::set_user_data(int slot, void* pointer) {
  if (slot >= 0 && slot < user_data_slots) user_data[slot] = pointer;
}

// Normalises v to unit length, then divides by the state size: v = (3, 4) has norm 5 and gives
// scale (0.3, 0.4). A zero or NaN vector changes nothing. Once set, this scale takes precedence
// over use_marquardt in the Levenberg-Marquardt damping.
void ls_minimizer2::set_scale_vector(const double* v) {
  double norm = 0.0;
  for (int j = 0; j < state_size; ++j) norm += v[j] * v[j];
  norm = std::sqrt(norm);
  if (!(norm > 0.0)) return;
  for (int j = 0; j < state_size; ++j) scale[j] = v[j] / (norm * state_size);
  use_scaling = true;
}

void ls_minimizer2::set_ground_truth(const double* ground_truth_state) {
  ground_truth.assign(ground_truth_state, ground_truth_state + state_size);
}

// Stored squared, because evaluate_cost compares it with a squared residual and needs no square
// root. Like the other setters for the last observation, it does nothing on an empty list.
void ls_minimizer2::set_last_observation_max_residual(double residual) {
  if (!observations.empty()) observations.back()->squared_max_residual = residual * residual;
}

// These bounds matter to the annealing alone, which moves the outlier threshold from lower to
// upper; it skips observations whose bounds are not both positive and finite.
void ls_minimizer2::set_last_observation_thresholds(double lower, double upper) {
  if (observations.empty()) return;
  observations.back()->lower_threshold = lower;
  observations.back()->upper_threshold = upper;
}

// row_factor is the square root because it multiplies both eps and the Jacobian rows, whose
// products then carry the full weight: weight 4 gives factor 2, and a squared residual grows
// fourfold. Negative and NaN weights are refused.
void ls_minimizer2::set_last_observation_weight(double w) {
  if (observations.empty() || !(w >= 0.0)) return;
  observations.back()->weight = w;
  observations.back()->row_factor = std::sqrt(w);
}

// Larger keys come first when the cattail and consensus methods sort. A NaN key would break the
// strict ordering that std::stable_sort requires.
void ls_minimizer2::set_last_observation_sort_key(double key) {
  if (!observations.empty()) observations.back()->sort_key = key;
}

// Serves only the statistics traced at verbose level 3; the outlier decision during a fit is taken
// from the residual.
void ls_minimizer2::set_last_observation_as_outlier(bool outlier) {
  if (!observations.empty()) observations.back()->ground_truth_outlier = outlier;
}

// The two flags decide what reset_observations does with the object; with both false the caller
// keeps ownership. An object handed over for deletion must be added only once, or it would be
// deleted twice. row_factor is recomputed here because the weight may have been set directly
// before the call.
void ls_minimizer2::add_observation(observation* o, bool delete_with_delete,
                                    bool delete_with_array_delete) {
  if (!o) return;
  o->row_factor = std::sqrt(o->weight);
  o->delete_with_delete = delete_with_delete;
  o->delete_with_array_delete = delete_with_array_delete;
  observations.push_back(o);
}

// The list owns the new observation, so the returned pointer is valid only until
// reset_observations or the destructor runs. The three variants below follow the same rule.
ls_minimizer2::observation* ls_minimizer2::add_observation_2data_1measure(
    observation_function f, const double data[2], const double measures[1]) {
  observation* o = new observation_nn<2, 1>(f, data, measures);
  add_observation(o, true, false);
  return o;
}

ls_minimizer2::observation* ls_minimizer2::add_observation_3data_1measure(
    observation_function f, const double data[3], const double measures[1]) {
  observation* o = new observation_nn<3, 1>(f, data, measures);
  add_observation(o, true, false);
  return o;
}

ls_minimizer2::observation* ls_minimizer2::add_observation_2data_2measures(
    observation_function f, const double data[2], const double measures[2]) {
  observation* o = new observation_nn<2, 2>(f, data, measures);
  add_observation(o, true, false);
  return o;
}

ls_minimizer2::observation* ls_minimizer2::add_observation_3data_2measures(
    observation_function f, const double data[3], const double measures[2]) {
  observation* o = new observation_nn<3, 2>(f, data, measures);
  add_observation(o, true, false);
  return o;
}

// Plain delete wins when both flags are set. Observations with neither flag are only dropped from
// the list.
void ls_minimizer2::reset_observations() {
  for (observation* o : observations) {
    if (o->delete_with_delete)
      delete o;
    else if (o->delete_with_array_delete)
      o->destroy_array();
  }
  observations.clear();
}

// Returns the callback's answer, and false both when nothing changed and when there is no
// callback. The comparison is bytewise, so the callback is skipped for an identical state, while
// 0.0 and -0.0 count as different.
bool ls_minimizer2::set_current_state(const double* new_state) {
  if (std::memcmp(current_state.data(), new_state, sizeof(double) * state_size) == 0)
    return false;
  std::memmove(current_state.data(), new_state, sizeof(double) * state_size);
  if (new_state_callback) return new_state_callback(current_state.data(), user_data);
  return false;
}

// Must run before evaluate_cost, which writes to eps and the Jacobian without checking their size.
// The buffers that depend on the measures only grow, so they may be longer than the current
// problem; code must go by the row count, not by their size.
void ls_minimizer2::resize_work(int measures) {
  const size_t n = static_cast<size_t>(state_size);
  if (measures > work_measures) {
    work_measures = measures;
    J[0].resize(static_cast<size_t>(measures) * n);
    J[1].resize(static_cast<size_t>(measures) * n);
    eps.resize(measures);
    eps_previous.resize(measures);
    Jdelta.resize(measures);
  }
  JtJ.resize(n * n);
  Jteps.resize(n);
  delta.resize(n);
  damped.resize(n * n);
}

// Rows of outliers are overwritten by the next observation, so J and eps hold
// inliers only. A cost above the bound stops the sum with no rows.
double ls_minimizer2::evaluate_cost(const double* s, double bound, bool outlier_cost, double* Jout,
                                    int& rows) {
  // The hook sees the state before any observation is evaluated, so it can prepare values that the
  // observations share.
  if (eval_hook) eval_hook(s, user_data);
  nb_inliers = 0;
  rows = 0;
  double cost = 0.0;
  const int n = state_size;
  for (observation* o : observations) {
    const int m = o->measure_count();
    // The scratch buffer grows to the largest measure count met and is reused for every
    // observation.
    if (static_cast<int>(f_scratch.size()) < m) f_scratch.resize(m);
    double* f = f_scratch.data();
    // With no output matrix the observations are asked for values only, which makes a pure cost
    // probe cheaper.
    double* Jrows = Jout ? Jout + static_cast<size_t>(rows) * n : nullptr;
    o->evaluate(s, f, Jrows, user_data);
    const double r2 = o->squared_residual(f);
    // The comparison is strict and uses the unweighted residual. A NaN residual fails it and so
    // counts as an outlier.
    if (r2 < o->squared_max_residual) {
      o->outlier = false;
      ++nb_inliers;
      if (Jrows && o->weight != 1.0)
        for (int k = 0; k < m * n; ++k) Jrows[k] *= o->row_factor;
      // The sign is measure minus prediction, so that the transposed Jacobian times eps points
      // downhill and the solved step is added to the state.
      for (int i = 0; i < m; ++i) eps[rows + i] = ((o->b ? o->b[i] : 0.0) - f[i]) * o->row_factor;
      cost += o->weight * r2;
      rows += m;
    } else {
      o->outlier = true;
      // An outlier costs as much as an inlier at the threshold, so a step cannot gain by pushing
      // observations out. With weight 2 and squared threshold 4, a squared residual of 3 costs 6
      // and one of 9 costs 8.
      if (outlier_cost) cost += o->weight * o->squared_max_residual;
    }
    // After this early exit nb_inliers is partial and the observations not reached keep their
    // earlier outlier flags. With a bound of DBL_MAX it happens only for an infinite cost.
    if (cost > bound) {
      rows = 0;
      return DBL_MAX;
    }
  }
  return cost;
}

// Accumulates JtJ and Jteps from the first rows of Jin and eps, which must come from the same
// evaluate_cost call. With no rows it returns false and leaves both products as they were.
bool ls_minimizer2::build_normal_equations(const double* Jin, int rows) {
  if (rows == 0) {
    if (verbose_level >= 0) LogConsole(kNoInliersFound);
    return false;
  }
  const int n = state_size;
  // Rows outer, so that J is read once in order; each sum still runs over the
  // rows in the same order as a column-by-column product.
  std::fill(Jteps.begin(), Jteps.begin() + n, 0.0);
  std::fill(JtJ.begin(), JtJ.begin() + static_cast<size_t>(n) * n, 0.0);
  for (int r = 0; r < rows; ++r) {
    const double* row = Jin + static_cast<size_t>(r) * n;
    const double e = eps[r];
    for (int i = 0; i < n; ++i) {
      const double ji = row[i];
      Jteps[i] += ji * e;
      double* out = &JtJ[static_cast<size_t>(i) * n];
      // Only the upper triangle is summed, since the product is symmetric; the loop after the rows
      // mirrors it.
      for (int j = i; j < n; ++j) out[j] += ji * row[j];
    }
  }
  // The LU solver reads the full matrix, so the lower triangle has to be filled in too.
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) JtJ[static_cast<size_t>(j) * n + i] = JtJ[static_cast<size_t>(i) * n + j];
  return true;
}

// Builds one line and logs it in a single call: state (1, 2) with cost 0.5 and prefix "LM: " gives
// "LM: 1, 2 --> 0.5". With digits at 0 or below the cost is left out.
void ls_minimizer2::print_state(const char* prefix, const double* s, double cost,
                                int digits) const {
  std::string line = prefix ? prefix : "", part;
  for (int j = 0; j < state_size; ++j) {
    FormatString(part, j ? ", %g" : "%g", s[j]);
    line += part;
  }
  if (digits > 0) {
    FormatString(part, " --> %.*g", digits, cost);
    line += part;
  }
  LogConsole("%s\n", line.c_str());
}

// Solves the normal equations with a damped diagonal and accepts a step only if it lowers the
// cost. Success divides the damping by ten, which moves towards Gauss-Newton; failure multiplies
// it by ten, which shortens the step. Returns one of the LM_ codes, and the result is left in the
// current state.
int ls_minimizer2::minimize_using_levenberg_marquardt_from(const double* initial_state) {
  const int n = state_size;
  if (verbose_level >= 1)
    LogConsole(kLMBeginningOptimizationUsingLevenberg);
  int measures = 0;
  for (observation* o : observations) measures += o->measure_count();
  if (verbose_level >= 2)
    LogConsole(kObsMeasures, observations.size(), measures);
  resize_work(measures);

  // x is the trial_state buffer itself: it holds the trial during an evaluation and gets the last
  // accepted state back when the trial fails.
  double* x = trial_state.data();
  std::memmove(x, initial_state, sizeof(double) * n);
  set_current_state(x);
  double lambda = lm_initial_lambda;

  int accepted = 0;  // index of the Jacobian of the last accepted state
  int rows = 0;
  double cost = evaluate_cost(x, DBL_MAX, true, J[accepted].data(), rows);
  double last_cost = cost;
  int accepted_rows = rows;
  // The next evaluation overwrites eps, but the cosine test needs the residuals that belong to the
  // accepted Jacobian, so they are kept apart.
  std::copy(eps.begin(), eps.begin() + rows, eps_previous.begin());
  const bool have_equations = build_normal_equations(J[accepted].data(), rows);
  // Copies the off-diagonal terms once per accepted state; the damping loop rewrites only the
  // diagonal, always from JtJ, so dampings do not pile up over retries.
  damped = JtJ;
  if (verbose_level >= 1) print_state("LM: ", x, cost, kTraceDigits);

  int code = 0;
  int iteration = 0;
  int failures = 0;
  double cosine = 0.0;
  // Without an inlier the normal equations were never set: no step exists.
  if (!have_equations) code = LM_NO_INLIERS;

  while (code == 0 && iteration < lm_max_iterations) {
    ++iteration;
    if (verbose_level >= 2)
      LogConsole(kLMIteration, iteration);
    bool next_iteration = false;
    // Retries from the same equations with growing damping until a step is accepted, the cost
    // stays exactly equal or a stop code is set. Only the outer loop counts iterations.
    while (code == 0 && !next_iteration) {
      for (int j = 0; j < n; ++j) {
        const double d = JtJ[static_cast<size_t>(j) * n + j];
        double& out = damped[static_cast<size_t>(j) * n + j];
        // With diagonal entry 2 and lambda 0.001, the Marquardt form gives 2 + 0.001 (4 + 1) =
        // 2.005 and the plain form 2.001. The added 1.0 keeps some damping on a zero entry.
        if (use_scaling)
          out = d + lambda * scale[j];
        else if (use_marquardt)
          out = d + lambda * (d * d + 1.0);
        else
          out = d + lambda;
      }
      // The matrices are headers over the vectors, without a copy, so the solution lands directly
      // in delta.
      cv::Mat A(n, n, CV_64F, damped.data()), B(n, 1, CV_64F, Jteps.data()),
          X(n, 1, CV_64F, delta.data());
      // A singular matrix makes solve return false; checkRange also catches NaN or infinite steps
      // before they reach the state.
      if (!cv::solve(A, B, X, cv::DECOMP_LU) || !cv::checkRange(X)) {
        code = LM_SOLVE_FAILED;
        break;
      }
      std::memcpy(backup_state.data(), x, sizeof(double) * n);
      for (int j = 0; j < n; ++j) x[j] += delta[j];
      set_current_state(x);
      // The trial Jacobian goes into the other buffer, so a rejected step leaves the accepted one
      // usable.
      const int trial = 1 - accepted;
      int trial_rows = 0;
      const double new_cost = evaluate_cost(x, DBL_MAX, true, J[trial].data(), trial_rows);
      last_cost = new_cost;
      const double gain = cost - new_cost;
      if (!(gain > 0.0)) {
        // A failed step (a NaN cost included): back to the last state, more damping.
        std::memcpy(x, backup_state.data(), sizeof(double) * n);
        ++failures;
        // The test is strict: with a limit of 5, the sixth failure in a row stops the search.
        if (failures > lm_max_failures_in_a_row) {
          code = LM_TOO_MANY_FAILURES;
          break;
        }
        // Zero cannot grow by multiplication, so damping restarts from 0.001.
        lambda = (lambda == 0.0) ? 0.001 : lambda * 10.0;
        if (verbose_level >= 2)
          LogConsole(kLMIterationFailedNewLambda, new_cost, lambda);
        // An equal cost ends the inner loop, so it uses up an iteration, but the failure count
        // goes on and x stays at the accepted state.
        if (gain == 0.0) next_iteration = true;
        continue;
      }
      // J delta with the Jacobian of the last accepted state.
      double dot = 0.0, norm2 = 0.0;
      for (int r = 0; r < accepted_rows; ++r) {
        double s = 0.0;
        for (int j = 0; j < n; ++j) s += J[accepted][static_cast<size_t>(r) * n + j] * delta[j];
        Jdelta[r] = s;
        dot += eps_previous[r] * s;
        norm2 += s * s;
      }
      // Cosine of the angle between the residuals and the change the linear model predicts;
      // without outliers cost is exactly the squared length of eps. Near zero the residuals are
      // almost orthogonal to what a step can change, as at a minimum.
      cosine = dot / (std::sqrt(cost) * std::sqrt(norm2));
      if (verbose_level >= 2) LogConsole(kLMCosinus, cosine);
      // x already holds the improved trial here, so stopping before the swap still returns the
      // better state.
      if (cosine < lm_tol_cos) {
        code = LM_COSINE_CRITERION;
        break;
      }
      // From here the trial becomes the reference. Buffer index, row count and saved residuals
      // must change together, because the next cosine combines all three.
      accepted = trial;
      accepted_rows = trial_rows;
      std::copy(eps.begin(), eps.begin() + trial_rows, eps_previous.begin());
      // Without an inlier the normal equations keep their previous contents.
      build_normal_equations(J[accepted].data(), trial_rows);
      damped = JtJ;
      lambda /= 10.0;
      cost = new_cost;
      failures = 0;
      if (verbose_level >= 2)
        LogConsole(kLMIterationSucceededNewLambda, lambda);
      if (verbose_level >= 1) print_state("LM: ", x, cost, kIterationCostDigits);
      if (verbose_level >= 3) {
        // Compares the flags of the latest evaluation with the marked ground truth. A class
        // without members reports 100 percent, which also avoids a division by zero.
        int good = 0, inliers_truth = 0, outliers_found = 0, outliers_truth = 0;
        for (observation* o : observations) {
          if (o->ground_truth_outlier) {
            ++outliers_truth;
            if (o->outlier) ++outliers_found;
          } else {
            ++inliers_truth;
            if (!o->outlier) ++good;
          }
        }
        LogConsole(kAndCorrectlyFound,
                   inliers_truth ? 100.0 * good / inliers_truth : 100.0,
                   outliers_truth ? 100.0 * outliers_found / outliers_truth : 100.0);
        if (!ground_truth.empty()) {
          print_state("FOUND: ", x, 0.0, 0);
          print_state("GROUND TRUTH: ", ground_truth.data(), 0.0, 0);
        }
      }
      next_iteration = true;
    }
  }
  if (iteration >= lm_max_iterations) code = LM_TOO_MANY_ITERATIONS;

  if (verbose_level >= 1) {
    switch (code) {
      case LM_TOO_MANY_FAILURES:
        LogConsole(kLMFailuresInRow, failures);
        break;
      case LM_COSINE_CRITERION:
        LogConsole(kLMTerminationCriterionSatisfiedCosinus, cosine,
                   lm_tol_cos);
        break;
      case LM_TOO_MANY_ITERATIONS:
        LogConsole(kLMTooManyIterations);
        break;
      case LM_SOLVE_FAILED:
        LogConsole(kLMQrSolveFailed);
        break;
      default:  // LM_NO_INLIERS among them
        LogConsole(kLMUnkownTerminationReason);
        break;
    }
    print_state("LM: ", x, last_cost, kTraceDigits);
    LogConsole(kLMEndMinimization);
  }
  // The current state (and the user, through the callback) gets the best state
  // even when the last trial was rejected.
  set_current_state(x);
  // A last hook call, so that values the user derives from the state match the returned one and
  // not a rejected trial.
  if (eval_hook) eval_hook(x, user_data);
  return code;
}

// Trust-region variant: the step is limited to a radius instead of being damped, and blends the
// steepest descent and Gauss-Newton steps. The radius follows how well the linear model predicted
// the cost change. Buffers, acceptance and the failure limit work as in the Levenberg-Marquardt
// method.
int ls_minimizer2::minimize_using_dogleg_from(const double* initial_state) {
  const int n = state_size;
  if (verbose_level >= 1) LogConsole(kDLBeginning);
  int measures = 0;
  for (observation* o : observations) measures += o->measure_count();
  resize_work(measures);

  double* x = trial_state.data();
  std::memmove(x, initial_state, sizeof(double) * n);
  set_current_state(x);
  int accepted = 0, rows = 0;
  double cost = evaluate_cost(x, DBL_MAX, true, J[accepted].data(), rows);
  int accepted_rows = rows;
  std::copy(eps.begin(), eps.begin() + rows, eps_previous.begin());
  int code = build_normal_equations(J[accepted].data(), rows) ? 0 : LM_NO_INLIERS;
  if (verbose_level >= 1) print_state("DL: ", x, cost, kTraceDigits);

  // Jteps is g, the descent direction of the cost (half its gradient, negated).
  auto dot = [n](const double* a, const double* b) {
    double sum = 0.0;
    for (int j = 0; j < n; ++j) sum += a[j] * b[j];
    return sum;
  };
  // |J v|^2 with the Jacobian of the last accepted state.
  auto model_norm2 = [&](const double* v) {
    // Computed as v' JtJ v, which needs n x n products instead of a pass over all Jacobian rows.
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) sum += v[i] * JtJ[static_cast<size_t>(i) * n + j] * v[j];
    return sum;
  };
  std::vector<double> gauss_newton(n), steepest(n), step(n);
  double radius = dl_initial_radius;
  int iteration = 0, failures = 0;
  double cosine = 0.0;
  while (code == 0 && iteration < dl_max_iterations) {
    ++iteration;
    if (verbose_level >= 2) LogConsole(kDLIteration, iteration);
    if (verbose_level >= 2) LogConsole(kDLDelta, radius);
    const double g2 = dot(Jteps.data(), Jteps.data());
    // Also keeps the division for alpha from becoming 0 / 0. The stop is reported as the cosine
    // criterion, with the cosine of the last accepted step, or 0 if there was none.
    if (g2 == 0.0) {  // already at a stationary point
      code = LM_COSINE_CRITERION;
      break;
    }
    // Length factor that minimises the linear model along g. With JtJ = diag(4, 1) and g = (2, 0),
    // g2 is 4 and the model norm 16, so alpha is 0.25 and the step (0.5, 0).
    const double alpha = g2 / model_norm2(Jteps.data());
    for (int j = 0; j < n; ++j) steepest[j] = alpha * Jteps[j];
    cv::Mat A(n, n, CV_64F, JtJ.data()), B(n, 1, CV_64F, Jteps.data()),
        X(n, 1, CV_64F, gauss_newton.data());
    if (!cv::solve(A, B, X, cv::DECOMP_LU) || !cv::checkRange(X)) {
      code = LM_SOLVE_FAILED;
      break;
    }
    const double gn = std::sqrt(dot(gauss_newton.data(), gauss_newton.data()));
    const double sd = std::sqrt(dot(steepest.data(), steepest.data()));
    // Three cases: the full Gauss-Newton step fits in the radius; even the steepest descent step
    // reaches it, so g is cut to that length; or the radius lies between the two and the path from
    // one to the other is cut where it leaves the sphere.
    if (gn <= radius) {
      if (verbose_level >= 2) LogConsole(kDLGaussNewton);
      step = gauss_newton;
    } else if (sd >= radius) {
      if (verbose_level >= 2) LogConsole(kDLSteepest);
      for (int j = 0; j < n; ++j) step[j] = radius / std::sqrt(g2) * Jteps[j];
    } else {
      // sd + beta (gn - sd) on the sphere of the radius: a quadratic in beta.
      if (verbose_level >= 2) LogConsole(kDLTruncatedGaussNewton);
      std::vector<double> d(n);
      for (int j = 0; j < n; ++j) d[j] = gauss_newton[j] - steepest[j];
      const double a = dot(d.data(), d.data()), b = 2.0 * dot(steepest.data(), d.data()),
                   c = sd * sd - radius * radius;
      // The positive root, as c is negative here. Steepest (1, 0), Gauss-Newton (3, 0) and radius
      // 2 give a = 4, b = 4, c = -3, so beta = (-4 + 8) / 8 = 0.5 and the step is (2, 0). The max
      // guards the root against rounding.
      const double beta = (-b + std::sqrt(std::max(0.0, b * b - 4.0 * a * c))) / (2.0 * a);
      for (int j = 0; j < n; ++j) step[j] = steepest[j] + beta * d[j];
    }
    // Decrease the linear model predicts: |eps|^2 - |eps - J step|^2.
    const double predicted = 2.0 * dot(Jteps.data(), step.data()) - model_norm2(step.data());
    std::memcpy(backup_state.data(), x, sizeof(double) * n);
    for (int j = 0; j < n; ++j) x[j] += step[j];
    set_current_state(x);
    const int trial = 1 - accepted;
    int trial_rows = 0;
    const double new_cost = evaluate_cost(x, DBL_MAX, true, J[trial].data(), trial_rows);
    // Ratio of the actual to the predicted decrease. A prediction that is not positive yields -1,
    // which shrinks the radius below.
    const double rho = predicted > 0.0 ? (cost - new_cost) / predicted : -1.0;
    const double length = std::sqrt(dot(step.data(), step.data()));
    // A good prediction may enlarge the radius but never reduces it: length 1 turns radius 2 into
    // 3 and leaves 5 alone. Between 0.25 and 0.75 it stays.
    if (rho > 0.75)
      radius = std::max(radius, 3.0 * length);
    else if (rho < 0.25)
      radius /= 2.0;
    // Any real decrease is accepted, even one so poor that the radius was just halved. Otherwise
    // the old state is restored and published, and the next iteration reuses the unchanged
    // equations with the current radius.
    if (!(cost - new_cost > 0.0)) {
      std::memcpy(x, backup_state.data(), sizeof(double) * n);
      set_current_state(x);
      if (verbose_level >= 2) LogConsole(kDLFailure);
      if (++failures > lm_max_failures_in_a_row) code = LM_TOO_MANY_FAILURES;
      continue;
    }
    // Must run before the swap below, while accepted and eps_previous still describe the state the
    // step started from.
    double along = 0.0, norm2 = 0.0;
    for (int r = 0; r < accepted_rows; ++r) {
      double sum = 0.0;
      for (int j = 0; j < n; ++j) sum += J[accepted][static_cast<size_t>(r) * n + j] * step[j];
      along += eps_previous[r] * sum;
      norm2 += sum * sum;
    }
    cosine = along / (std::sqrt(cost) * std::sqrt(norm2));
    if (verbose_level >= 2) LogConsole(kDLCosinus, cosine);
    accepted = trial;
    accepted_rows = trial_rows;
    std::copy(eps.begin(), eps.begin() + trial_rows, eps_previous.begin());
    cost = new_cost;
    failures = 0;
    if (verbose_level >= 1) print_state("DL: ", x, cost, kIterationCostDigits);
    // Tested after the trial was adopted, so x and cost already agree when the loop ends here.
    if (cosine < lm_tol_cos) {
      code = LM_COSINE_CRITERION;
      break;
    }
    // Without an inlier the normal equations keep their previous contents.
    build_normal_equations(J[accepted].data(), trial_rows);
  }
  if (code == 0 && iteration >= dl_max_iterations) code = LM_TOO_MANY_ITERATIONS;
  if (verbose_level >= 1) {
    if (code == LM_TOO_MANY_FAILURES) LogConsole(kDLFailuresInRow, failures);
    if (code == LM_COSINE_CRITERION) LogConsole(kDLTerminationCosinus, cosine, lm_tol_cos);
    if (code == LM_TOO_MANY_ITERATIONS) LogConsole(kDLTooManyIterations);
    print_state("DL: ", x, cost, kTraceDigits);
    LogConsole(kDLEndMinimization);
  }
  set_current_state(x);
  if (eval_hook) eval_hook(x, user_data);
  return code;
}

// Each iteration compares the Gauss-Newton step with a damped step whose lambda is found by a
// rough and then a fine line search, and takes the cheaper. Sorting reorders the observation list
// for good, so the setters for the last observation afterwards act on the one that sorted last.
int ls_minimizer2::minimize_using_cattail_from(const double* initial_state) {
  const int n = state_size;
  std::stable_sort(observations.begin(), observations.end(),
                   [](const observation* a, const observation* b) { return a->sort_key > b->sort_key; });
  int measures = 0;
  for (observation* o : observations) measures += o->measure_count();
  resize_work(measures);

  double* x = trial_state.data();
  std::memmove(x, initial_state, sizeof(double) * n);
  set_current_state(x);
  int rows = 0;
  double cost = evaluate_cost(x, DBL_MAX, true, J[0].data(), rows);
  int code = build_normal_equations(J[0].data(), rows) ? 0 : LM_NO_INLIERS;

  std::vector<double> gauss_newton(n), damped_step(n), best_step(n), probe(n), scratch(n);
  // Cost at x + step; the step solves the normal equations damped by lambda
  // along their diagonal (lambda 0: the Gauss-Newton step).
  auto cost_of_step = [&](double lambda, std::vector<double>& step) {
    damped = JtJ;
    for (int j = 0; j < n; ++j) {
      double& d = damped[static_cast<size_t>(j) * n + j];
      // Damping is relative to the diagonal: entry 4 with lambda 0.5 becomes 6. A zero entry gets
      // lambda itself, so that it is damped at all.
      d += lambda * (d > 0.0 ? d : 1.0);
    }
    cv::Mat A(n, n, CV_64F, damped.data()), B(n, 1, CV_64F, Jteps.data()),
        X(n, 1, CV_64F, step.data());
    // The largest cost makes an unusable step lose every comparison, so callers need no separate
    // error path.
    if (!cv::solve(A, B, X, cv::DECOMP_LU) || !cv::checkRange(X)) return DBL_MAX;
    for (int j = 0; j < n; ++j) probe[j] = x[j] + step[j];
    int probe_rows = 0;
    const double c = evaluate_cost(probe.data(), DBL_MAX, true, nullptr, probe_rows);
    return std::isnan(c) ? DBL_MAX : c;
  };

  // The searches only multiply and divide lambda, so it must start above zero. It carries over
  // from one iteration to the next.
  double lambda = ct_initial_lambda > 0.0 ? ct_initial_lambda : 0.001;
  int iteration = 0;
  while (code == 0 && iteration < ct_max_iterations) {
    ++iteration;
    const double gn_cost = cost_of_step(0.0, gauss_newton);

    // Rough search: smaller damping while it helps, else larger until it does.
    double ls_cost = cost_of_step(lambda, damped_step);
    if (ls_cost < cost) {
      // With lambda 1 and factor 10 this tries 0.1, then 0.01 and so on, and keeps the last value
      // that lowered the cost. The probes go to scratch.
      for (int k = 0; k < kLineSearchSteps; ++k) {
        const double c = cost_of_step(lambda / ct_rough_factor, scratch);
        if (!(c < ls_cost)) break;
        lambda /= ct_rough_factor;
        ls_cost = c;
      }
    } else {
      for (int k = 0; k < kLineSearchSteps && !(ls_cost < cost); ++k) {
        lambda *= ct_rough_factor;
        ls_cost = cost_of_step(lambda, damped_step);
      }
    }
    if (verbose_level >= 2) LogConsole(kLSRough, lambda);
    // Fine search around the rough damping, in whichever direction helps.
    for (double factor : {1.0 / ct_fine_factor, ct_fine_factor}) {
      bool moved = false;
      for (int k = 0; k < kLineSearchSteps; ++k) {
        const double c = cost_of_step(lambda * factor, scratch);
        if (!(c < ls_cost)) break;
        lambda *= factor;
        ls_cost = c;
        moved = true;
      }
      // If the smaller damping helped, the larger one is not tried.
      if (moved) break;
    }
    if (verbose_level >= 2) LogConsole(kLSFine, lambda);
    // The search's probes overwrote the step: solve it once more at the damping found.
    if (ls_cost < cost) ls_cost = cost_of_step(lambda, damped_step);

    // With neither step better, x is already the best state found and the loop ends with code 0,
    // unless this was the last iteration allowed, which the check after the loop reports.
    if (!(std::min(gn_cost, ls_cost) < cost)) {
      if (verbose_level >= 1) LogConsole(kCTNoImprovement);
      break;
    }
    if (gn_cost <= ls_cost) {
      if (verbose_level >= 2) LogConsole(kCTGaussNewton);
      best_step = gauss_newton;
    } else {
      if (verbose_level >= 2) LogConsole(kCTCorrected, lambda);
      best_step = damped_step;
    }
    const double new_cost = std::min(gn_cost, ls_cost);
    if (verbose_level >= 2) LogConsole(kCTGain, cost - new_cost, new_cost);
    for (int j = 0; j < n; ++j) x[j] += best_step[j];
    set_current_state(x);
    // The probes computed no Jacobian, so the new state is evaluated again in full; this also
    // brings eps and the outlier flags back in line with x.
    cost = evaluate_cost(x, DBL_MAX, true, J[0].data(), rows);
    // Without an inlier the normal equations keep their previous contents.
    build_normal_equations(J[0].data(), rows);
  }
  if (code == 0 && iteration >= ct_max_iterations) {
    code = LM_TOO_MANY_ITERATIONS;
    if (verbose_level >= 1) LogConsole(kCTTooManyIterations, iteration);
  }
  if (verbose_level >= 1) {
    print_state("CT: ", x, cost, kTraceDigits);
    LogConsole(kCTEndMinimization);
  }
  set_current_state(x);
  if (eval_hook) eval_hook(x, user_data);
  return code;
}

// Runs the cattail search repeatedly while the outlier thresholds move from lower to upper, each
// run starting from the previous result. Zero or fewer steps leave just the final run with the
// existing thresholds.
int ls_minimizer2::minimize_using_cattail_annealing_from(const double* initial_state, int steps) {
  const int n = state_size;
  // A private copy, since the caller may pass state itself, which the runs change.
  std::vector<double> x(initial_state, initial_state + n);
  std::vector<std::pair<observation*, double>> limits;
  // Limits are saved with the observation pointer, not by position, because the cattail method
  // sorts the list.
  for (observation* o : observations) limits.emplace_back(o, o->squared_max_residual);
  for (int k = 0; k < steps; ++k) {
    // Goes from 0 at the first step to 1 at the last; a single step uses 1, that is the upper
    // threshold.
    const double t = steps > 1 ? static_cast<double>(k) / (steps - 1) : 1.0;
    for (observation* o : observations) {
      const double lo = o->lower_threshold, hi = o->upper_threshold;
      if (!(lo > 0.0) || !(hi > 0.0) || !std::isfinite(lo) || !std::isfinite(hi)) continue;
      // Geometric interpolation: lower 8, upper 2 and three steps give 8, 4 and 2, stored squared
      // as 64, 16 and 4.
      const double threshold = lo * std::pow(hi / lo, t);
      o->squared_max_residual = threshold * threshold;
    }
    if (verbose_level >= 1) LogConsole(kStep, k + 1, steps);
    minimize_using_cattail_from(x.data());
    // Picks up the result through state, which the cattail method sets before returning, whatever
    // its code.
    std::copy(state, state + n, x.begin());
  }
  const int iterations = ct_max_iterations;
  // The closing run keeps the last thresholds but has its own limit of 50 iterations; the
  // configured limit is put back afterwards.
  ct_max_iterations = 50;
  const int code = minimize_using_cattail_from(x.data());
  ct_max_iterations = iterations;
  for (const auto& limit : limits) limit.first->squared_max_residual = limit.second;
  return code;
}

// Draws samples from the observations with the highest sort keys, lets from_sample propose a state
// for each and keeps the cheapest over all observations. Returns the inlier count of the best
// state, or -1 if there are too few observations or no candidate was accepted. The current state
// changes only on success.
int ls_minimizer2::minimize_using_progressive_consensus(sample_function from_sample,
                                                        int sample_size, int enough_inliers,
                                                        int max_trials) {
  const int n = state_size;
  const int count = static_cast<int>(observations.size());
  if (!from_sample || sample_size <= 0 || count < sample_size) {
    LogConsoleError(kPRNotEnough);
    return -1;
  }
  std::stable_sort(observations.begin(), observations.end(),
                   [](const observation* a, const observation* b) { return a->sort_key > b->sort_key; });
  int measures = 0;
  for (observation* o : observations) measures += o->measure_count();
  resize_work(measures);

  std::vector<int> pool(count);
  std::vector<observation*> sample(sample_size);
  std::vector<double> candidate(n), best(n);
  double best_cost = DBL_MAX;
  int best_inliers = -1;
  for (int trial = 0; trial < max_trials; ++trial) {
    // The pool widens by one per trial: with a sample size of 3, the first trial uses the three
    // best keys, the second draws among four, until all observations take part.
    const int size = std::min(count, sample_size + trial);
    for (int i = 0; i < size; ++i) pool[i] = i;
    // Partial shuffle: the first sample_size entries are distinct draws.
    for (int i = 0; i < sample_size; ++i) {
      const int j = i + vuRand() % (size - i);
      std::swap(pool[i], pool[j]);
      sample[i] = observations[pool[i]];
    }
    if (!from_sample(sample.data(), sample_size, candidate.data(), user_data)) continue;
    int rows = 0;
    // The best cost so far is the bound, so a worse candidate is dropped as soon as its partial
    // sum exceeds it; the DBL_MAX returned then fails the comparison below.
    const double c = evaluate_cost(candidate.data(), best_cost, true, nullptr, rows);
    if (std::isnan(c) || (best_inliers >= 0 && !(c < best_cost))) continue;
    best_cost = c;
    best = candidate;
    best_inliers = nb_inliers;
    // Strictly more than enough_inliers are needed to stop early.
    if (best_inliers > enough_inliers) break;
  }
  if (best_inliers < 0) return -1;
  set_current_state(best.data());
  int rows = 0;
  // The last trial may not be the best one and may have stopped early, so the inlier count is also
  // recomputed here before it is returned.
  evaluate_cost(best.data(), DBL_MAX, true, nullptr, rows);  // outlier flags of the best state
  return nb_inliers;
}

// Logs the reported derivatives next to forward differences for comparison. For f = x * x at x = 3
// with step 0.001 the pair is 6 and about 6.001, so small gaps are normal. step must not be zero.
// The current state, callback and hook are not involved.
void ls_minimizer2::check_derivatives(const double* at_state, double step) {
  const int n = state_size;
  std::vector<double> s(at_state, at_state + n), f0, f1, Jrows;
  int index = 0;
  for (observation* o : observations) {
    const int m = o->measure_count();
    f0.assign(m, 0.0);
    f1.assign(m, 0.0);
    Jrows.assign(static_cast<size_t>(m) * n, 0.0);
    o->evaluate(s.data(), f0.data(), Jrows.data(), user_data);
    LogConsole(kOBS, index++);
    for (int i = 0; i < m; ++i) {
      for (int j = 0; j < n; ++j) {
        // Restoring the saved value avoids the rounding error that adding and then subtracting
        // step could leave behind.
        const double saved = s[j];
        s[j] += step;
        o->evaluate(s.data(), f1.data(), nullptr, user_data);
        s[j] = saved;
        LogConsole(kDfDx, i, j, Jrows[static_cast<size_t>(i) * n + j],
                   (f1[i] - f0[i]) / step);
      }
    }
  }
}

// ---------------------------------------------------------------- free routines

void RandomPermutation(int* array, int n) {
  if (!array || n <= 0) return;
  // Starts from the identity, so the swaps below can only reorder: each value from 0 to n - 1
  // stays present exactly once.
  for (int i = 0; i < n; ++i) array[i] = i;
  for (int i = 0; i < n; ++i) {
    const int j = vuRand() % n;
    std::swap(array[i], array[j]);
  }
}

double RandomUniform(double lo, double hi) {
  // The cast makes this a floating-point division; a draw of 0 gives lo and one of VU_RAND_MAX
  // gives hi.
  return lo + (hi - lo) * (static_cast<double>(vuRand()) / VU_RAND_MAX);
}

double AdaptStepSize(double value, double lower, double upper, double step) {
  if (value < lower) return step / 2.0;
  if (value > upper) return step * 2.0;
  return value;
}

// The steady clock never runs backwards but has an arbitrary origin, so only differences between
// two calls are meaningful.
double CurrentTimeSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
