/*
 * Runs an independent three-state Kalman filter, a value with its first and second derivatives, on
 * each component of a value with one to three components. SetHistorySize builds the filters,
 * Process corrects them with the newest input and pushes the result, and GetOutput predicts from
 * the last input to the time asked for. Process and GetOutput both write to the filters, so both
 * hold m_section.
 */
#include "apps/quillon/engine/vuFilterKalmanCV.h"

#include <opencv2/video/tracking.hpp>

#include "apps/quillon/engine/vuFilterContexts.h"
#include "apps/quillon/engine/vuOperationVector.h"
#include "core/Log/vuLogConsole.h"
#include "core/System/vuClock.h"
#include "video/Sampling/vuOperationScalar.h"
#include "video/Sampling/vuOperationVec3d.h"
#include "video/Sampling/vuSampleHistory.h"

namespace {

// Standard error only: the filter's reports do not list it.
constexpr char kSampleSizeDiffers[] =
    "vucFilterKalmanCV: an input sample of %d bytes where the filter takes %d: ignored\n";

constexpr int kKalmanHistory = 100;

}  // namespace

vucFilterKalmanCV::vucFilterKalmanCV(vucSampleHistory* input, vucSampleHistory* output,
                                     vucOperationBase* operation)
    : vucFilter(input, output, operation) {
  m_dimension = operation ? operation->GetPartCount() : 0;
}

vucFilterKalmanCV::~vucFilterKalmanCV() = default;

void vucFilterKalmanCV::Reset() {
  vucScopedLock<vucCriticalSection> lock(&m_section, &m_section);
  // Without filters Process only records the time and GetOutput leaves its buffer untouched, until
  // SetHistorySize builds them again.
  m_filters.clear();
}

void vucFilterKalmanCV::SetTransition(cv::KalmanFilter& filter, float dt) {
  // For dt = 0.1 the first row is 1, 0.1, 0.005: value 2, rate 3 and acceleration 4 lead to 2 +
  // 0.3 + 0.02 = 2.32.
  filter.transitionMatrix = (cv::Mat_<float>(3, 3) << 1, dt, dt * dt / 2, 0, 1, dt, 0, 0, 1);
}

bool vucFilterKalmanCV::SetHistorySize(const vucFilterCtxInit& context, int checkKind) {
  if (checkKind && context.m_kind != VU_FILTER_KIND_KALMAN_CV) return false;
  const auto* kalman = dynamic_cast<const vucFilterCtxKalmanCV*>(&context);
  if (!kalman || !vucFilter::SetHistorySize(context, checkKind)) return false;
  if (!m_operation) return false;  // the constructor reported it
  vucOperationBase* work = nullptr;
  switch (m_dimension) {
    case 1: work = vucOperationDouble::Instance(); break;
    case 2: work = vucOperationVec2d::Instance(); break;
    case 3: work = vucOperationVec3d::Instance(); break;
    default: return true;  // no Kalman filter: Process only records the time
  }
  if (!Setup(work, kKalmanHistory)) return false;
  vucScopedLock<vucCriticalSection> lock(&m_section, &m_section);
  for (int axis = 0; axis < m_dimension; ++axis) {
    // Three states, one measurement and no control input. The matrices must stay CV_32F, because
    // results are read with at<float>.
    auto filter = std::make_unique<cv::KalmanFilter>(3, 1, 0, CV_32F);
    SetTransition(*filter, static_cast<float>(1.0 / kalman->m_sampleRate));
    // Only the value itself is measured; the filter infers the two derivatives.
    filter->measurementMatrix = (cv::Mat_<float>(1, 3) << 1, 0, 0);
    filter->errorCovPost = cv::Mat::eye(3, 3, CV_32F);
    // The first correction comes before any prediction: with a zero prior
    // covariance it would ignore the measurement.
    filter->errorCovPre = cv::Mat::eye(3, 3, CV_32F);
    filter->statePost = cv::Mat::zeros(3, 1, CV_32F);
    filter->processNoiseCov = cv::Mat::eye(3, 3, CV_32F) * kalman->m_processNoise;
    // With the default noise of 0.01 and the unit prior above, the first gain is 1 / 1.01, so a
    // first sample of 10 comes out as about 9.9.
    filter->measurementNoiseCov = cv::Mat::eye(1, 1, CV_32F) * kalman->m_measurementNoise;
    m_filters.push_back(std::move(filter));
  }
  return true;
}

void vucFilterKalmanCV::Process() {
  if (!m_input || !m_output || !m_operation || m_input->GetCount() == 0) return;
  vucScopedLock<vucCriticalSection> lock(&m_section, &m_section);
  const int64_t t = m_input->GetNewestTime();
  if (m_filters.empty()) {
    m_lastInputTime = t;
    return;
  }
  // A sample of another size would be read past the three components.
  if (m_input->GetSampleSize() != m_operation->GetSize()) {
    LogConsoleProgramError(kSampleSizeDiffers, m_input->GetSampleSize(), m_operation->GetSize());
    return;
  }
  double value[3] = {0, 0, 0};
  m_input->ReadBack(0, value);
  for (int axis = 0; axis < m_dimension; ++axis) {
    const cv::Mat measurement = (cv::Mat_<float>(1, 1) << static_cast<float>(value[axis]));
    const cv::Mat& corrected = m_filters[axis]->correct(measurement);
    value[axis] = corrected.at<float>(0, 0);
  }
  m_output->Push(value, t);
  // A rejected sample returns before this line, so GetOutput goes on measuring from the last
  // sample the filters took.
  m_lastInputTime = t;
}

bool vucFilterKalmanCV::GetOutput(void* out, int64_t t) {
  if (!out || !m_output) return false;
  vucScopedLock<vucCriticalSection> lock(&m_section, &m_section);
  if (m_filters.empty()) return true;  // an operation of another size: nothing to give
  // The ticks are subtracted as integers first; a float could not hold large tick counts exactly
  // enough for a short interval.
  const float dt = static_cast<float>(ClockTicksToSeconds(t - m_lastInputTime));
  // At or before the last input there is nothing to predict, so the newest corrected value is the
  // answer.
  if (dt <= 0.0f) return m_output->ReadBack(0, out);
  double* components = static_cast<double*>(out);
  for (int axis = 0; axis < m_dimension; ++axis) {
    // The real elapsed time replaces the step derived from the sample rate.
    SetTransition(*m_filters[axis], dt);
    const cv::Mat& predicted = m_filters[axis]->predict();
    components[axis] = predicted.at<float>(0, 0);
  }
  return true;
}
