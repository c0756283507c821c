#pragma once
// The detector kinds a tracked object may create for auto-initialisation.
// The tracker does not know the detectors themselves: the library that
// implements them registers each kind under its tag ("[PLANE]", "[FACE]") at
// start-up, and tracked objects look the tag up when they are configured.
// Registration and look-ups may come from any thread.

#include <string>

#include "tracker/RUD/ObjectDetection/vuObjectDetector.h"

/// Tags of the two kinds of auto-initialisation detectors.
constexpr char VU_DETECTOR_TAG_PLANE[] = "[PLANE]";
constexpr char VU_DETECTOR_TAG_FACE[] = "[FACE]";

struct vusRUD_DetectorKind {
  vucDetectorParamsFactory paramsFactory = nullptr;
  vucObjectDetectorFactory detectorFactory = nullptr;
  /// Face detectors: the face rectangle (x, y, width, height) of the last
  /// detection in a frame of that size; false when there is none.
  bool (*faceRegion)(vucObjectDetector& detector, int frameWidth, int frameHeight,
                     int region[4]) = nullptr;
  /// Face detectors: width, height and depth of the face model at the last
  /// detection; false when unknown.
  bool (*modelScales)(vucObjectDetector& detector, double scales[3]) = nullptr;
};

/// Registers (or replaces) the kind of that tag.
void RegisterDetectorKind(const std::string& tag, const vusRUD_DetectorKind& kind);
void UnregisterDetectorKind(const std::string& tag);
/// The kind of that tag; false (kind untouched) when none is registered.
bool FindDetectorKind(const std::string& tag, vusRUD_DetectorKind& kind);
