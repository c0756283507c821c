/*
 * Fills two detector-kind records with factory functions and hands them to the tracker under their
 * tags. The two callbacks in the unnamed namespace go into the face record alone, so the plane
 * record keeps its defaults for them. They take the general detector type and cast it back, so
 * they can be called with a detector of another kind.
 */
#include "recognition/vuRecognitionDetectorKinds.h"

#include <opencv2/core/core_c.h>

#include "recognition/Input/FaceTracking/vuFaceDetector.h"
#include "recognition/PlanarDetection/vuPlanarTexturedRectangleDetector.h"
#include "tracker/RUD/Tracker/vuRUD_DetectorKinds.h"

namespace {

// False means either another detector kind, with region left untouched, or a face region without
// area, which is still written.
bool FaceRegion(vucObjectDetector& detector, int frameWidth, int frameHeight, int region[4]) {
  auto* face = dynamic_cast<vucFaceDetector*>(&detector);
  if (!face) return false;
  const IplROI roi = face->GetFaceRegion(frameWidth, frameHeight);
  region[0] = roi.xOffset;
  region[1] = roi.yOffset;
  region[2] = roi.width;
  region[3] = roi.height;
  return roi.width > 0 && roi.height > 0;
}

bool FaceModelScales(vucObjectDetector& detector, double scales[3]) {
  auto* face = dynamic_cast<vucFaceDetector*>(&detector);
  if (!face) return false;
  scales[0] = face->GetMeshScaleX();
  scales[1] = face->GetMeshScaleY();
  scales[2] = face->GetMeshScaleZ();
  return true;
}

}  // namespace

void RegisterRecognitionDetectorKinds() {
  vusRUD_DetectorKind plane;
  plane.paramsFactory = CreatePlanarDetectorParams;
  plane.detectorFactory = CreatePlanarDetector;
  RegisterDetectorKind(VU_DETECTOR_TAG_PLANE, plane);
  vusRUD_DetectorKind face;
  face.paramsFactory = CreateFaceDetectorParams;
  face.detectorFactory = CreateFaceDetector;
  face.faceRegion = FaceRegion;
  face.modelScales = FaceModelScales;
  RegisterDetectorKind(VU_DETECTOR_TAG_FACE, face);
}

void UnregisterRecognitionDetectorKinds() {
  UnregisterDetectorKind(VU_DETECTOR_TAG_PLANE);
  UnregisterDetectorKind(VU_DETECTOR_TAG_FACE);
}
