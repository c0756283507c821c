#pragma once
// Test helper: a tracking context with the camera of a rendered sequence, a
// tracking manager built from it, and the sequence's movie played through the
// real capture graph into the manager, frame by frame, with the plane-corner
// error of every tracked frame against the ground truth.

#include <opencv2/core.hpp>

#include <memory>
#include <string>
#include <vector>

#include "core/Config/vuCameraBaseConfig.h"
#include "tests/tracker/RUD/Config/vuRUD_ConfigTestSupport.h"
#include "tests/video/Input/vuRUD_InputPlayback.h"
#include "tools/sequences/vuSequenceFiles.h"
#include "tracker/RUD/Config/vuTrackingContext.h"
#include "tracker/RUD/Tracker/vuRUD_KeyframesManager.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTracking.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTrackingManager.h"
#include "video/Video/vuImageBuffer.h"

namespace vuTest {

/// The process-wide camera set to the sequence's (made when missing).
inline void SetProcessCamera(const vusSequenceCamera& camera) {
  if (!GetCameraBaseConfig()) CreateCameraBaseConfig();
  vusCameraParameterSet& set = GetCameraBaseConfig()->parameters;
  set = vusCameraParameterSet();
  set.width = camera.width;
  set.height = camera.height;
  set.fx = camera.fx;
  set.fy = camera.fy;
  set.px = camera.cx;
  set.py = camera.cy;
}

/// Largest distance between the plane's corners projected with the pose and
/// the ground truth's (x+ y+, x- y+, x- y-, x+ y- in both).
inline double PlaneCornerError(const FptProjectionMatrix& pose, const vusSequenceTruth& truth,
                               const vusSequenceTruthFrame& frame, std::vector<double>* all) {
  double corners[8];
  vucRUD_ObjectTracking::PlaneRegion(pose, truth.width, truth.height, truth.camera.width,
                                     truth.camera.height, corners);
  double worst = 0;
  for (int i = 0; i < 4; ++i) {
    const double e = cv::norm(cv::Point2d(corners[2 * i], corners[2 * i + 1]) - frame.corners[i]);
    if (all) all->push_back(e);
    worst = std::max(worst, e);
  }
  return worst;
}

/// What happened at one frame.
struct TrackedFrame {
  int state = 0;         ///< of object 0 after the frame
  double error = -1;     ///< worst corner error when tracked, else -1
  int selected = -1;     ///< object 0's selected keyframe
};

/// Plays the movie into the manager; one entry per frame played.
inline std::vector<TrackedFrame> PlayThrough(vucRUD_ObjectTrackingManager& manager,
                                             const std::string& movie,
                                             const vusSequenceTruth& truth,
                                             std::vector<double>* errors) {
  std::vector<TrackedFrame> log;
  InputPlayback playback(movie, truth.camera.width, truth.camera.height);
  if (!playback.IsOpen()) return log;
  for (size_t k = 0; k < truth.frames.size(); ++k) {
    manager.SwapFrames();
    playback.Graph().Run(nullptr);
    if (!playback.Graph().CopyProcessedFrame(manager.GetCurrentFrame())) break;
    manager.ProcessFrame(-1);
    TrackedFrame frame;
    vucRUD_ObjectTracking* object = manager.GetObject(0);
    frame.state = object->GetState();
    if (frame.state == VU_RUD_STATE_TRACKED)
      frame.error = PlaneCornerError(object->GetPose(), truth, truth.frames[k], errors);
    if (const vucRUD_KeyframesManager* keyframes = object->GetKeyframesManager())
      frame.selected = keyframes->GetSelection().selected;
    log.push_back(frame);
  }
  return log;
}

}  // namespace vuTest
