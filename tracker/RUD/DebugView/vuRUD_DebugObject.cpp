#include "tracker/RUD/DebugView/vuRUD_DebugObject.h"

#include "tracker/RUD/ObjectDetection/vuObjectDetectionManager.h"
#include "tracker/RUD/ObjectDetection/vuObjectDetector.h"
#include "tracker/RUD/Tracker/vuRUD_CorrelationsDetector.h"
#include "tracker/RUD/Tracker/vuRUD_FeaturePointTable.h"
#include "tracker/RUD/Tracker/vuRUD_Keyframe.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTracking.h"

vusRUD_DebugObject DescribeTrackedObject(vucRUD_ObjectTracking& object) {
  vusRUD_DebugObject d;
  d.state = object.GetState();
  d.mesh = object.GetMesh();
  d.searchRegion = object.GetSearchRegion();
  const vusRUD_Region& region = object.GetRegion();
  d.box[0] = region.x0;
  d.box[1] = region.y0;
  d.box[2] = region.x1;
  d.box[3] = region.y1;

  d.pose = &object.GetPose();
  d.previousPose = &object.GetPreviousPose();
  d.autoInitPose = &object.GetAutoInitPose();
  d.autoInitDrawCounter = object.GetAutoInitDrawCounter();
  d.currentPoints = &object.GetCurrentPoints();
  if (object.UsesMoveDetector()) {
    d.ownedPoints = object.GetMoveDetectorPoints();
    d.moveDetectorPoints = d.ownedPoints.get();
  }
  if (const vucRUD_CorrelationsDetector* correlations = object.GetCorrelationsDetector()) {
    d.searchMarginU = correlations->GetDisparityU();
    d.searchMarginV = correlations->GetDisparityV();
    d.bucketColumns = correlations->GetBucketColumns();
    d.bucketRows = correlations->GetBucketRows();
  }
  if (const vucRUD_Keyframe* keyframe = object.GetSelectedKeyframe()) {
    d.hasSelectedKeyframe = true;
    d.keyframeImage = keyframe->GetImage();
    d.keyframePointCount = keyframe->GetPoints().GetCount();
  }
  d.previousOnlyCount = object.GetPreviousOnlyCount();
  d.planeWidth = object.GetPlaneWidth();
  d.planeHeight = object.GetPlaneHeight();
  if (const vucObjectDetectionManager* detection = object.GetDetectionManager()) {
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
  return d;
}
