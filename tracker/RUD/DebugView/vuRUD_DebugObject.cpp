/*
 * Gathers what the debug view needs of one tracked object into a flat record. Most of it is
 * borrowed: poses, points, mesh and images are pointers into the object, so the record holds only
 * while the object lives and keeps them in place. Optional parts, such as detectors, keyframes and
 * pointing, are copied only when the object has them; otherwise the record's defaults stay and
 * tell the view that there is nothing to draw.
 */
#include "tracker/RUD/DebugView/vuRUD_DebugObject.h"

#include <opencv2/core/types_c.h>

#include "tracker/RUD/ObjectDetection/vuObjectDetectionManager.h"
#include "tracker/RUD/ObjectDetection/vuObjectDetector.h"
#include "tracker/RUD/PointingDetection/vuRUD_PointingDetectionManager.h"
#include "tracker/RUD/Tracker/vuRUD_CorrelationsDetector.h"
#include "tracker/RUD/Tracker/vuRUD_FeaturePointTable.h"
#include "tracker/RUD/Tracker/vuRUD_Keyframe.h"
#include "tracker/RUD/Tracker/vuRUD_KeyframesManager.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTracking.h"

// In the pixels of the page's reference image.
void DescribePointedArea(const vucRUD_PointingDetectionManager& pointing, vusRUD_DebugObject& d) {
  const int32_t page = pointing.GetCurrentPage(), area = pointing.GetPointedArea();
  // The page is tested before the area because GetAreaCount is asked about that page; the order of
  // the tests keeps a bad index from reaching it.
  if (page < 0 || page >= pointing.GetPageCount() || area < 0 ||
      area >= pointing.GetAreaCount(page))
    return;
  const IplImage* reference = pointing.GetReferenceImage(page);
  if (!reference || reference->width <= 0 || reference->height <= 0) return;
  // Set only after every check has passed, so an early return leaves the record without a
  // rectangle.
  d.hasReferenceRect = true;
  d.referenceRect[0] = pointing.GetAreaX(page, area);
  d.referenceRect[1] = pointing.GetAreaY(page, area);
  d.referenceRect[2] = pointing.GetAreaWidth(page, area);
  d.referenceRect[3] = pointing.GetAreaHeight(page, area);
  d.referenceImageWidth = reference->width;
  d.referenceImageHeight = reference->height;
}

vusRUD_DebugObject DescribeTrackedObject(vucRUD_ObjectTracking& object) {
  vusRUD_DebugObject d;
  d.state = object.GetState();
  d.targetType = object.GetTargetType();
  d.autoInitDrawing = object.IsAutoInitDrawing();
  d.hasVRML = object.HasVRMLModel();
  d.mesh = object.GetMesh();
  d.searchRegion = object.GetSearchRegion();
  const vusRUD_Region& region = object.GetRegion();
  d.box[0] = region.x0;
  d.box[1] = region.y0;
  d.box[2] = region.x1;
  d.box[3] = region.y1;

  // The address of the object's own pose, not a copy: what the view writes through it changes the
  // object. This is why the object is taken as non-const.
  d.pose = &object.GetPose();
  d.previousPose = &object.GetPreviousPose();
  d.autoInitPose = &object.GetAutoInitPose();
  d.autoInitDrawCounter = object.GetAutoInitDrawCounter();
  d.currentPoints = &object.GetCurrentPoints();
  if (object.UsesMoveDetector()) {
    // The record must hold this table itself, since the plain pointer below does not keep it
    // alive; copies of the record share it.
    d.ownedPoints = object.GetMoveDetectorPoints();
    d.moveDetectorPoints = d.ownedPoints.get();
  }
  if (const vucRUD_CorrelationsDetector* correlations = object.GetCorrelationsDetector()) {
    d.searchMarginU = correlations->GetDisparityU();
    d.searchMarginV = correlations->GetDisparityV();
    d.bucketColumns = correlations->GetBucketColumns();
    d.bucketRows = correlations->GetBucketRows();
  }
  // Without a manager the index stays -1.
  if (const vucRUD_KeyframesManager* keyframes = object.GetKeyframesManager())
    d.selectedKeyframe = keyframes->GetSelection().selected;
  if (const vucRUD_Keyframe* keyframe = object.GetSelectedKeyframe()) {
    d.hasSelectedKeyframe = true;
    // May be null although a keyframe is selected, hence the separate flag.
    d.keyframeImage = keyframe->GetImage();
    d.keyframePointCount = keyframe->GetPoints().GetCount();
  }
  d.previousOnlyCount = object.GetPreviousOnlyCount();
  d.maxIterPreviousOnly = object.GetMaxIterPreviousOnly();
  d.planeWidth = object.GetPlaneWidth();
  d.planeHeight = object.GetPlaneHeight();
  if (const vucObjectDetectionManager* detection = object.GetDetectionManager()) {
    // Only detector 0 counts, and the flag tells that it exists; the five points are copied as
    // GetLandmarks gives them.
    if (detection->GetDetectorCount() > 0 && detection->GetDetector(0)) {
      vusFaceLandmarks landmarks;
      detection->GetLandmarks(landmarks);
      d.hasLandmarks = true;
      for (int i = 0; i < 5; ++i) {
        d.landmarks[i][0] = landmarks.x[i];
        d.landmarks[i][1] = landmarks.y[i];
      }
    }
  }
  if (const vucRUD_PointingDetectionManager* pointing = object.GetPointingDetection())
    DescribePointedArea(*pointing, d);
  return d;
}
