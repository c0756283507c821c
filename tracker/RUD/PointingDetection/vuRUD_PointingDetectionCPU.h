#pragma once
// Pointing detection that rectifies the camera frame with CPU planar renderers.

#include "tracker/RUD/PointingDetection/vuRUD_PointingDetection.h"

/// Rectifies with CPU planar renderers; with useOptimizedCPU only the
/// neighbourhoods of the areas are warped.
class vucRUD_PointingDetectionCPU : public vucRUD_PointingDetection {
 public:
  explicit vucRUD_PointingDetectionCPU(bool useOptimizedCPU);
  IplImage* Detect(const IplImage* frame, const FptProjectionMatrix& projection) override;

 private:
  bool m_useOptimizedCPU;
};
