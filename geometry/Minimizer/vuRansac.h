#pragma once
// Random-sample consensus over the caller's data. A model derives from
// vucRansac, fits the indices of the current sample and lists the data that
// agree with the fit; the run keeps the best consensus and adapts the number
// of trials to the inlier ratio found so far. Samples draw from vuRand().

#include <cstdint>
#include <vector>

class vucRansac {
 public:
  /// Entries the lists hold before any run asks for more.
  static constexpr int kInitialListCapacity = 1000;

  vucRansac();
  vucRansac(const vucRansac&) = delete;
  vucRansac& operator=(const vucRansac&) = delete;
  virtual ~vucRansac();

  /// True when the current sample cannot define a model; offered to models,
  /// never called by Run.
  virtual bool IsDegenerate() = 0;
  /// Fits the data of the current sample and makes it the current model.
  virtual int Fit() = 0;
  /// Writes the indices of the data that agree with the current model into
  /// list (which holds at least data-count entries) and returns how many.
  virtual int FindInliers(int32_t* list) = 0;
  /// Stores the current model as the best model.
  virtual void KeepBest() = 0;
  virtual void BeginRun() = 0;
  virtual void EndRun() = 0;

  /// Runs the consensus search; returns the best count. Fewer data than the
  /// sample size (or no data) returns 0 without calling the model.
  int Run();
  /// Draws sample-size distinct indices below the data count into the sample.
  bool SelectSample();

  void SetDataCount(int count) { m_dataCount = count; }
  int GetDataCount() const { return m_dataCount; }
  void SetMaxTrials(int trials) { m_maxTrials = trials; }
  int GetMaxTrials() const { return m_maxTrials; }
  void SetMaxSampleAttempts(int attempts) { m_maxSampleAttempts = attempts; }
  /// Read by the model only (the P3P model takes it as a squared pixel distance).
  void SetDistanceThreshold(double threshold) { m_distanceThreshold = threshold; }
  double GetDistanceThreshold() const { return m_distanceThreshold; }
  /// Number of indices in one sample (negative counts as 0).
  void SetSampleSize(int size);
  int GetSampleSize() const { return m_sampleSize; }

  int GetBestCount() const { return m_bestCount; }
  /// Indices of the best consensus, in the order the model listed them.
  const int32_t* GetBestInliers() const { return m_bestInliers.data(); }
  const int32_t* GetSample() const { return m_sample.data(); }
  /// Trials made by the last run.
  int GetTrialCount() const { return m_trialCount; }

 protected:
  int32_t m_dataCount = 0;
  int32_t m_maxTrials = 200;
  int32_t m_maxSampleAttempts = 5;
  double m_distanceThreshold = 0.0;
  int32_t m_bestCount = 0;
  int32_t m_sampleSize = 0;
  int32_t m_trialCount = 0;
  std::vector<int32_t> m_bestInliers;
  std::vector<int32_t> m_inliers;
  std::vector<int32_t> m_sample;

 private:
  void ReserveLists(int count);
};

/// True when |(b - a) x (c - a)|^2 < 1e-10.
bool ArePointsCollinear(const double a[3], const double b[3], const double c[3]);
