/*
 * Searches for the model that the most data agree with, by repeated random sampling. Run draws a
 * sample, has the derived class fit it and list the agreeing data, and calls KeepBest whenever the
 * count improves. Each improvement also re-estimates how many trials are enough. The derived class
 * reads the sample and the data count from the shared members and keeps the model itself.
 */
#include "geometry/Minimizer/vuRansac.h"

#include <cmath>
#include <cstdio>

#include "core/Base/vuRandom.h"
#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"

namespace {

// Messages.
constexpr char kRANSACInlierListsGrownFrom[] = "RANSAC inlier lists grown from %d to %d entries";
constexpr char kUnableSelectNondegenerateDataSet[] = "Unable to select a nondegenerate data set\n";

}  // namespace

namespace {

/// BeginRun when made, EndRun on every path out of the run.
class RunScope {
 public:
  explicit RunScope(vucRansac& ransac) : m_ransac(ransac) { m_ransac.BeginRun(); }
  ~RunScope() { m_ransac.EndRun(); }
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;

 private:
  vucRansac& m_ransac;
};

}  // namespace

vucRansac::vucRansac()
    : m_bestInliers(kInitialListCapacity),
      m_inliers(kInitialListCapacity),
      m_sample(kInitialListCapacity) {}

vucRansac::~vucRansac() = default;

void vucRansac::SetSampleSize(int size) {
  m_sampleSize = size < 0 ? 0 : size;
  // Growing may move the storage, so a pointer from GetSample must be fetched again afterwards.
  if (static_cast<size_t>(m_sampleSize) > m_sample.size()) m_sample.resize(m_sampleSize);
}

void vucRansac::ReserveLists(int count) {
  // The model writes one entry per agreeing datum: the lists follow the data
  // count so that a large match set can never run past them. Grows only.
  if (static_cast<size_t>(count) <= m_inliers.size()) return;
  VU_LOG_INFO(kRANSACInlierListsGrownFrom, static_cast<int>(m_inliers.size()),
              count);
  // Both lists grow together because Run copies one into the other index by index.
  m_inliers.resize(count);
  m_bestInliers.resize(count);
}

bool vucRansac::SelectSample() {
  if (m_sample.empty() || m_dataCount <= 0) return false;
  const int n = m_dataCount;
  m_sample[0] = vuRand() % n;
  for (int i = 1; i < m_sampleSize; ++i) {
    int draws = 0;
    for (;;) {
      const int index = vuRand() % n;
      // Bounds the search for an unused index: when the sample size exceeds the data count, none
      // is left and the loop would never end.
      if (++draws > 100) return false;
      bool taken = false;
      for (int j = 0; j < i; ++j) {
        if (m_sample[j] == index) {
          taken = true;
          break;
        }
      }
      if (!taken) {
        m_sample[i] = index;
        break;
      }
    }
  }
  return true;
}

int vucRansac::Run() {
  m_bestCount = 0;
  m_trialCount = 0;
  if (m_dataCount < m_sampleSize || m_dataCount <= 0) return 0;
  ReserveLists(m_dataCount);

  // Placed after the early returns, so a rejected run calls neither BeginRun nor EndRun.
  RunScope run(*this);
  const double n = static_cast<double>(m_dataCount);
  double estimatedTrials = 1.0;
  int trials = 0;
  while (static_cast<double>(trials) < estimatedTrials || m_bestCount == 0) {
    bool sampled = false;
    for (int attempt = 0; attempt <= m_maxSampleAttempts && !sampled; ++attempt)
      sampled = SelectSample();
    if (!sampled) {
      LogConsole(kUnableSelectNondegenerateDataSet);
    }

    Fit();
    const int count = FindInliers(m_inliers.data());
    // The strict comparison keeps the earlier model on a tie.
    if (count > m_bestCount) {
      m_bestCount = count;
      for (int i = 0; i < count; ++i) m_bestInliers[i] = m_inliers[i];
      KeepBest();
      // With inlier ratio w, w^4 is the chance that four independent draws are all inliers, and
      // the estimate is the number of trials that gives 99% confidence of one such draw. For w =
      // 0.5, q is 0.9375 and the estimate about 71.4, so the loop stops after 72 trials.
      const float w = static_cast<float>(count) / static_cast<float>(n);
      const float p = w * w * w * w;
      double q = 1.0 - p;
      // The clamps keep log(q) finite and nonzero when all or almost none of the data agree.
      if (q < 1e-10) q = 1e-10;
      if (q > 0.9999999999) q = 0.9999999999;
      estimatedTrials = std::log(1.0 - 0.99) / std::log(q);
    }
    ++trials;
    if (trials > m_maxTrials) break;
  }
  m_trialCount = trials;
  return m_bestCount;
}

// The cross product's length is twice the triangle's area, so coinciding points also count as
// collinear. The limit is absolute and therefore depends on the units of the coordinates.
bool ArePointsCollinear(const double a[3], const double b[3], const double c[3]) {
  const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  const double x = u[1] * v[2] - u[2] * v[1];
  const double y = u[2] * v[0] - u[0] * v[2];
  const double z = u[0] * v[1] - u[1] * v[0];
  return x * x + y * y + z * z < 1e-10;
}
