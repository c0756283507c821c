#pragma once
// Face engine of engine type 2: the face cascade alone. The head model is
// placed from the face rectangle: depth from the face's width in pixels and
// the real face width, position from the face's centre, angles from the line
// of sight (or a fixed pitch).

#include "recognition/Input/FaceTracking/vuFaceTrackingEngine.h"

class vucFaceOpenCV : public vucFaceTrackingEngine {
 public:
  bool FitMesh(FptProjectionMatrix* projection, vucMesh3D* mesh) override;
  bool DetectLandmarks(const IplImage* frame, vucFaceExcludedList& excluded) override;
  bool IsReady() const override { return HasFaceCascade(); }

  /// Writes the head pose of the current face rectangle into the projection
  /// record (intrinsics turned by the rotation code), without the stability count.
  void ComputeHeadPose(FptProjectionMatrix& projection) const;
};
