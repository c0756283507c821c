#pragma once
// General non-linear least-squares minimiser over a state of n doubles and a
// list of observations, each giving one or more measures through a callback
// that returns the predicted values and their derivatives. An observation
// whose squared residual reaches its squared maximum counts as an outlier for
// that evaluation (a constant cost instead of its residual). Minimised by
// Levenberg-Marquardt. Trace output goes to standard output by verbosity.
//
// Created, used and destroyed within one call of its user on one thread.
// Jacobians are row-major: one row per measure, one column per state value.

#include <cstdint>
#include <vector>

class ls_minimizer2 {
 public:
  enum { user_data_slots = 10 };

  /// Called with the new state whenever the current state changes.
  typedef bool (*state_callback)(const double* state, void** user_data);
  /// Called with the state before each evaluation and with the final state.
  typedef void (*evaluation_hook)(const double* state, void** user_data);
  /// Predicted measures f (and, when J is not null, their Jacobian rows) of an
  /// observation with data_count data values.
  typedef void (*observation_function)(const double* state, const double* data, int data_count,
                                       double* f, double* J, void** user_data);

  /// Termination codes of minimize_using_levenberg_marquardt_from.
  enum {
    LM_NO_INLIERS = -2,  ///< no observation is an inlier at the start: no step can be computed
    LM_SOLVE_FAILED = -1,
    LM_TOO_MANY_FAILURES = 2,
    LM_COSINE_CRITERION = 3,
    LM_TOO_MANY_ITERATIONS = 4,
  };

  class observation {
   public:
    observation();
    virtual ~observation();
    /// Sum over the measures of (f_i - b_i)^2.
    virtual double squared_residual(const double* f) const;
    virtual int measure_count() const = 0;
    virtual void evaluate(const double* state, double* f, double* J, void** user_data) = 0;
    /// Frees an observation added with the array-delete flag: the first element
    /// of an array allocated with new[] of its own type. Classes added that way override it.
    virtual void destroy_array();

    double squared_max_residual;  ///< inlier limit (default the largest double)
    double lower_threshold, upper_threshold;
    double weight;      ///< w
    double row_factor;  ///< sqrt(w)
    double sort_key;
    double* b;  ///< the measures
    bool outlier;
    bool ground_truth_outlier;
    bool delete_with_delete;
    bool delete_with_array_delete;
  };

  /// Observation with NData data values and NMeasures measures held inside it.
  template <int NData, int NMeasures>
  class observation_nn : public observation {
   public:
    observation_nn(observation_function function, const double* data_values,
                   const double* measure_values)
        : f_(function) {
      for (int i = 0; i < NData; ++i) data[i] = data_values ? data_values[i] : 0.0;
      for (int i = 0; i < NMeasures; ++i) measures[i] = measure_values ? measure_values[i] : 0.0;
      b = measures;
    }
    int measure_count() const override { return NMeasures; }
    void evaluate(const double* state, double* f, double* J, void** user_data) override {
      if (f_) f_(state, data, NData, f, J, user_data);
    }
    void destroy_array() override { delete[] this; }

    double data[NData];
    double measures[NMeasures];

   private:
    observation_function f_;
  };

  explicit ls_minimizer2(int state_size);
  ~ls_minimizer2();
  ls_minimizer2(const ls_minimizer2&) = delete;
  ls_minimizer2& operator=(const ls_minimizer2&) = delete;

  void set_verbose_level(int level) { verbose_level = level; }
  void lm_set_max_iterations(int iterations) { lm_max_iterations = iterations; }
  void lm_set_max_failures_in_a_row(int failures) { lm_max_failures_in_a_row = failures; }
  void lm_set_tol_cos(double tolerance) { lm_tol_cos = tolerance; }
  void lm_set_initial_lambda(double lambda) { lm_initial_lambda = lambda; }
  void set_state_callback(state_callback callback) { new_state_callback = callback; }
  void set_evaluation_hook(evaluation_hook hook) { eval_hook = hook; }
  /// Slots 0 .. user_data_slots - 1; others are ignored.
  void set_user_data(int slot, void* pointer);
  void set_use_marquardt_damping(bool use) { use_marquardt = use; }
  /// s_j = v_j / (|v| n); switches scaling on.
  void set_scale_vector(const double* v);
  void set_ground_truth(const double* ground_truth_state);

  // Limits of the most recently added observation.
  void set_last_observation_max_residual(double residual);
  void set_last_observation_thresholds(double lower, double upper);
  void set_last_observation_weight(double weight);
  void set_last_observation_sort_key(double key);
  void set_last_observation_as_outlier(bool outlier);

  /// Appends an observation; the flags say how reset_observations frees it.
  void add_observation(observation* o, bool delete_with_delete, bool delete_with_array_delete);
  /// Observations owned by the minimiser: data and measures are copied.
  observation* add_observation_2data_1measure(observation_function f, const double data[2],
                                              const double measures[1]);
  observation* add_observation_3data_1measure(observation_function f, const double data[3],
                                              const double measures[1]);
  observation* add_observation_2data_2measures(observation_function f, const double data[2],
                                               const double measures[2]);
  observation* add_observation_3data_2measures(observation_function f, const double data[3],
                                               const double measures[2]);
  /// Erases every observation, freeing those flagged for it.
  void reset_observations();
  void erase_observations() { reset_observations(); }
  int observation_count() const { return static_cast<int>(observations.size()); }
  int inlier_count() const { return nb_inliers; }

  /// Levenberg-Marquardt from the initial state; returns a termination code.
  /// The best state found is left in `state`.
  int minimize_using_levenberg_marquardt_from(const double* initial_state);

  /// Powell's dog leg from the initial state: the Gauss-Newton step, the
  /// steepest-descent step or a blend of both within a trust radius that
  /// grows or shrinks with how well the linear model predicted the decrease.
  /// Same termination codes and failure limit as Levenberg-Marquardt; the
  /// best state found is left in `state`.
  int minimize_using_dogleg_from(const double* initial_state);
  void dl_set_max_iterations(int iterations) { dl_max_iterations = iterations; }
  /// Starting trust radius, in state units.
  void dl_set_initial_radius(double radius) { dl_initial_radius = radius; }

  /// "Cat Tail": observations sorted by their sort key (largest first), then
  /// per iteration the Gauss-Newton step or, when it does worse, a step of the
  /// linear model damped along the diagonal with its damping found by a rough
  /// then a fine line search, whichever lowers the cost more. Ends when
  /// neither step improves (code 0), or with the codes of
  /// Levenberg-Marquardt; the best state found is left in `state`.
  int minimize_using_cattail_from(const double* initial_state);
  /// Anneals each observation's inlier limit (a residual) geometrically from
  /// its lower to its upper threshold over `steps` Cat Tail runs, then a
  /// final run of at most 50 iterations at the upper threshold; returns its
  /// code. Observations whose thresholds are not both positive and finite
  /// keep their limit; every limit is restored afterwards.
  int minimize_using_cattail_annealing_from(const double* initial_state, int steps);
  void ct_set_max_iterations(int iterations) { ct_max_iterations = iterations; }
  void ct_set_line_search_factors(double rough, double fine) {
    if (rough > 1.0) ct_rough_factor = rough;
    if (fine > 1.0) ct_fine_factor = fine;
  }
  void ct_set_initial_lambda(double lambda) { ct_initial_lambda = lambda; }

  /// Computes a state from `count` observations; false when they give none.
  typedef bool (*sample_function)(observation* const* sample, int count, double* state,
                                  void** user_data);
  /// Progressive consensus search: observations sorted by their sort key,
  /// trial i draws `sample_size` distinct ones among the first
  /// sample_size + i, `from_sample` makes a state of them and the state of
  /// lowest robust cost is kept. Stops once more than `enough_inliers`
  /// observations are inliers or after `max_trials` trials. Leaves the best
  /// state in `state` and returns its inlier count, or -1 when there are
  /// fewer observations than a sample needs or no trial gave a state.
  int minimize_using_progressive_consensus(sample_function from_sample, int sample_size,
                                           int enough_inliers, int max_trials);

  /// Prints, per observation, the analytic derivatives beside forward differences.
  void check_derivatives(const double* at_state, double step);

  /// The current state (state_size doubles).
  double* state;
  int get_state_size() const { return state_size; }

 private:
  bool set_current_state(const double* new_state);
  void resize_work(int measures);
  double evaluate_cost(const double* s, double bound, bool outlier_cost, double* J, int& rows);
  bool build_normal_equations(const double* J, int rows);
  /// The state, ", " between values, then " --> " and the cost with that many
  /// significant digits (20 in the lines of accepted iterations, 6 elsewhere);
  /// digits 0 prints the state alone.
  void print_state(const char* prefix, const double* s, double cost, int digits) const;

  int state_size;
  std::vector<double> current_state, backup_state, trial_state, scale;
  std::vector<double> ground_truth;
  std::vector<observation*> observations;
  int nb_inliers = 0;

  // Work matrices, sized for all measures together; they only grow.
  int work_measures = 0;
  std::vector<double> J[2];  ///< alternate Jacobians, work_measures x n
  std::vector<double> eps, eps_previous, JtJ, Jteps, delta, Jdelta, damped, f_scratch;

  state_callback new_state_callback = nullptr;
  evaluation_hook eval_hook = nullptr;
  bool use_scaling = false;
  bool use_marquardt = true;
  void* user_data[user_data_slots] = {};
  int lm_max_iterations = 50;
  int lm_max_failures_in_a_row = 10;
  double lm_initial_lambda = 0.0;
  double lm_tol_cos = 1e-5;
  int verbose_level = 0;
  int dl_max_iterations = 50;
  double dl_initial_radius = 1.0;
  int ct_max_iterations = 50;
  double ct_rough_factor = 5.0, ct_fine_factor = 1.2;
  double ct_initial_lambda = 0.001;
};

/// Fills array with 0 .. n - 1 and shuffles it with the process-wide generator.
void RandomPermutation(int* array, int n);
/// A uniform random number in [lo, hi] from the process-wide generator.
double RandomUniform(double lo, double hi);
/// Step adaptation: half `step` when `value` is below `lower`, twice `step`
/// when it is above `upper`, else `value` itself.
double AdaptStepSize(double value, double lower, double upper, double step);
/// Seconds on the monotonic clock.
double CurrentTimeSeconds();
