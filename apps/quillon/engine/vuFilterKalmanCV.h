#pragma once
// vucFilterKalmanCV: one Kalman filter per axis (state position, velocity,
// acceleration; one measurement) for one-, two- or three-dimensional values,
// worked in vucOperationDouble, vucOperationVec2d or vucOperationVec3d.
// Process corrects with the newest input; GetOutput predicts at the asked
// time. A critical section makes Process and GetOutput safe from two threads.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/System/vuCriticalSection.h"
#include "video/Sampling/vuFilter.h"

namespace cv {
class KalmanFilter;
}

class vucFilterKalmanCV : public vucFilter {
 public:
  vucFilterKalmanCV(vucSampleHistory* input, vucSampleHistory* output,
                    vucOperationBase* operation);
  ~vucFilterKalmanCV() override;

  /// Reads a vucFilterCtxKalmanCV; the dimension is the part count of the
  /// construction operation (1 to 3), the output history holds 100 samples.
  bool SetHistorySize(const vucFilterCtxInit& context, int checkKind) override;
  void Reset() override;
  void Process() override;
  /// For a time after the last input: the predicted position on each axis
  /// (only the d components are written). Otherwise the newest corrected
  /// value; false when there is none.
  bool GetOutput(void* out, int64_t t) override;

  int GetDimension() const { return m_dimension; }

 private:
  void SetTransition(cv::KalmanFilter& filter, float dt);

  int m_dimension = 0;
  std::vector<std::unique_ptr<cv::KalmanFilter>> m_filters;
  int64_t m_lastInputTime = 0;
  vucCriticalSection m_section;
};
