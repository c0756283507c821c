#pragma once
// What the tracker's debug view draws of one tracked object: its state, the
// poses to draw the model at, its points, regions, keyframe and detector
// output. The view reads only this record, so the tracker fills it from a
// tracked object each frame and tests fill it by hand. Pointers are not
// owned and stay valid for the draw they are given to.

#include <cstdint>
#include <memory>

class FptProjectionMatrix;
class vucMesh3D;
class vucRUD_FeaturePointTable;
class vucRUD_ObjectTracking;
class vucRUD_PointingDetectionManager;
typedef struct _IplImage IplImage;

struct vusRUD_DebugObject {
  int32_t state = 0;  ///< 0 off, 1 auto-initialisation, 2 initialisation, 3 tracked
  int32_t targetType = 4;  ///< TARGET_TRACKING TargetType (VU_TARGET_*), undefined by default

  /// Output pose (the one the view draws the model at; pose editing writes it).
  FptProjectionMatrix* pose = nullptr;
  const FptProjectionMatrix* previousPose = nullptr;
  const FptProjectionMatrix* autoInitPose = nullptr;
  /// Frames during which the auto-initialised model is still drawn; the view
  /// counts it down. Null: no auto-initialisation drawing.
  int32_t* autoInitDrawCounter = nullptr;
  bool autoInitDrawing = false;  ///< the object's own switch (key A)
  const vucMesh3D* mesh = nullptr;

  /// Interest points of the current frame (positions in the camera record's pixels).
  const vucRUD_FeaturePointTable* currentPoints = nullptr;
  /// The move detector's fixed points when the object uses it.
  const vucRUD_FeaturePointTable* moveDetectorPoints = nullptr;
  /// Keeps a table made for this record (the move detector's copy) alive.
  std::shared_ptr<const vucRUD_FeaturePointTable> ownedPoints;
  /// Region mask for interest-point detection (8-bit, one channel) or null.
  const IplImage* searchRegion = nullptr;
  /// Bounding box in the image: left, top, right, bottom.
  int32_t box[4] = {0, 0, 0, 0};
  /// Correlation detector: search margins (pixels) and bucket grid.
  int32_t searchMarginU = 0, searchMarginV = 0;
  int32_t bucketColumns = 0, bucketRows = 0;

  /// Selected keyframe: its index in the keyframes manager (-1 none), its
  /// image (may be null) and its point count.
  int32_t selectedKeyframe = -1;
  bool hasSelectedKeyframe = false;
  const IplImage* keyframeImage = nullptr;
  int32_t keyframePointCount = 0;

  /// Consecutive frames tracked against the previous frame only, and the limit.
  int32_t previousOnlyCount = 0;
  int32_t maxIterPreviousOnly = 0;
  /// Physical size of the object's plane.
  double planeWidth = 0.0, planeHeight = 0.0;
  /// Reference rectangle: x, y, width, height in the pixels of a reference
  /// image of imageWidth x imageHeight (the pointed area of the pointing page
  /// examined in the last frame).
  bool hasReferenceRect = false;
  double referenceRect[4] = {0, 0, 0, 0};
  double referenceImageWidth = 0.0, referenceImageHeight = 0.0;

  bool hasVRML = false;
  /// Landmarks of the first detector (five image points, camera record pixels).
  bool hasLandmarks = false;
  int32_t landmarks[5][2] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
};

/// The record of a tracked object, from its accessors. The output pose is
/// the object's current pose.
vusRUD_DebugObject DescribeTrackedObject(vucRUD_ObjectTracking& object);
/// The reference rectangle of the record: the pointed area of the page the
/// pointing detection examined last; none while no area is pointed.
void DescribePointedArea(const vucRUD_PointingDetectionManager& pointing, vusRUD_DebugObject& d);
