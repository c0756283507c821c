#pragma once
// Pointing detection that rectifies the camera frame with OpenGL planar
// renderers, in the tracking thread's current rendering context.

#include "tracker/RUD/PointingDetection/vuRUD_PointingDetection.h"

/// Rectifies the whole frame on the GPU at every call.
class vucRUD_PointingDetectionGPU : public vucRUD_PointingDetection {
 public:
  vucRUD_PointingDetectionGPU();
  IplImage* Detect(const IplImage* frame, const FptProjectionMatrix& projection) override;
  /// Each render's duration (milliseconds) written on the console; a
  /// program's choice, set once at start-up.
  static void SetRenderTimeReport(bool report);
  static bool IsRenderTimeReported();
};
