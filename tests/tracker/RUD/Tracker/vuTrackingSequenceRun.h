#pragma once
// Test helper: a tracking context with the camera of a rendered sequence, a
// tracking manager built from it, and the sequence's movie played through the
// real capture graph into the manager, frame by frame, with the plane-corner
// error of every tracked frame against the ground truth.

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/Config/vuCameraBaseConfig.h"
#include "tests/tracker/RUD/Config/vuRUD_ConfigTestSupport.h"
#include "tests/video/Input/vuRUD_InputPlayback.h"
#include "tools/sequences/vuSequenceFiles.h"
#include "tracker/RUD/Config/vuKeyframeDesc.h"
#include "tracker/RUD/Config/vuPlanarDetectorParams.h"
#include "tracker/RUD/Config/vuRUD_KeyframeSections.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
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

/// Largest distance between the box's eight corners projected with the pose
/// and with the ground truth's pose and camera.
inline double BoxCornerError(const FptProjectionMatrix& pose, const vusSequenceTruth& truth,
                             const vusSequenceTruthFrame& frame, std::vector<double>* all) {
  const double w = truth.width / 2, h = truth.height / 2, d = truth.depth / 2;
  const vusSequenceCamera& c = truth.camera;
  double worst = 0;
  for (int i = 0; i < 8; ++i) {
    const double X[3] = {i & 1 ? w : -w, i & 2 ? h : -h, i & 4 ? d : -d};
    double Xc[3];
    for (int r = 0; r < 3; ++r)
      Xc[r] = frame.pose.R[3 * r] * X[0] + frame.pose.R[3 * r + 1] * X[1] +
              frame.pose.R[3 * r + 2] * X[2] + frame.pose.T[r];
    double u, v;
    pose.Project(u, v, X[0], X[1], X[2]);
    const double e = std::hypot(u - (c.fx * Xc[0] / Xc[2] + c.cx), v - (c.fy * Xc[1] / Xc[2] + c.cy));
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
      frame.error = truth.scene == vueSequenceScene::Box
                        ? BoxCornerError(object->GetPose(), truth, truth.frames[k], errors)
                        : PlaneCornerError(object->GetPose(), truth, truth.frames[k], errors);
    if (const vucRUD_KeyframesManager* keyframes = object->GetKeyframesManager())
      frame.selected = keyframes->GetSelection().selected;
    log.push_back(frame);
  }
  return log;
}

}  // namespace vuTest

namespace vuTest {

#ifdef VU_SAMPLES_DIR
/// The bundled sample's tracking context, loaded with its camera (which is
/// released again with it).
struct SampleContext {
  SampleContext() {
    std::string error;
    ok = ReadSequenceTruth(folder + "poses.txt", truth, error) &&
         (SetProcessCamera(truth.camera), context.Load(folder + "tracker.xml"));
  }
  ~SampleContext() { CameraBaseConfigRelease(); }
  vucTargetConfig& Target() { return *context.GetMultiTargetConfig()->GetTarget(0); }
  vusRUD_TargetTrackingRecord& Tracking() { return Target().GetTargetTracking()->GetRecord(); }
  /// The target tracked from its keyframe (no classifier): a planar target
  /// whose keyframe is an ordinary one.
  void UseKeyframeInitialisation() {
    Tracking().targetType = VU_TARGET_PLANAR;
    Target().GetKeyframeManager()->GetKeyframeDesc(0)->detectorParams->IsAutoInitKeyframe = false;
  }

  const std::string folder = std::string(VU_SAMPLES_DIR) + "/planar_target/";
  vusSequenceTruth truth;
  RegisteredXmlParser xml;
  vucTrackingContext context;
  bool ok = false;
};
#endif

/// One target of a generated tracking file.
struct SequenceTarget {
  std::string name = "Target";
  std::string type = "PLANAR_TARGET";
  std::string model;             ///< model file (non-planar targets)
  std::vector<int> keyframes;    ///< frames whose keyframe_<k>.jpg are its keyframes
  std::string extraSections;     ///< more elements inside TARGET
  std::string trackingKeys;      ///< more elements inside TARGET_TRACKING
};

/// Keyframe pictures as a user makes them: the processing frames k of the
/// movie, played through the capture graph, written as keyframe_<k>.jpg
/// into the folder. False when a frame is missing or cannot be written.
inline bool WriteFrameKeyframes(const std::string& movie, const vusSequenceTruth& truth,
                                const std::set<int>& frames, const std::string& folder) {
  if (frames.empty()) return true;
  InputPlayback playback(movie, truth.camera.width, truth.camera.height);
  if (!playback.IsOpen()) return false;
  size_t written = 0;
  for (int k = 0; k <= *frames.rbegin(); ++k) {
    const cv::Mat frame = playback.Next();
    if (frame.empty()) return false;
    if (!frames.count(k)) continue;
    if (!cv::imwrite(folder + "/keyframe_" + std::to_string(k) + ".jpg", frame)) return false;
    ++written;
  }
  return written == frames.size();
}

/// A tracking file over a rendered sequence: its camera, the keyframe
/// pictures of keyframeFolder at their ground-truth poses, the targets in order.
inline std::string SequenceTrackingXml(const std::string& keyframeFolder,
                                       const vusSequenceTruth& truth,
                                       const std::vector<SequenceTarget>& targets,
                                       int nbMaxTargetToTrack, const std::string& modelFolder) {
  std::ostringstream x;
  x.precision(12);
  const vusSequenceCamera& c = truth.camera;
  x << "<?xml version=\"1.0\" ?>\n<VU><MiradorRUD>"
    << "<FILE_INFO><TYPE>DIDUVEZEVU_VEDI</TYPE><VERSION>2.00.6144</VERSION></FILE_INFO>"
    << "<PATH><BASE_PATH>./</BASE_PATH><KEYFRAME_PATH>" << keyframeFolder
    << "/</KEYFRAME_PATH><MODEL_PATH>" << modelFolder << "/</MODEL_PATH></PATH>"
    << "<PREPROCESSING><PROCESSINGWIDTH>" << c.width << "</PROCESSINGWIDTH><PROCESSINGHEIGHT>"
    << c.height << "</PROCESSINGHEIGHT></PREPROCESSING>"
    << "<GLOBAL><DOTRACKINGINIT>true</DOTRACKINGINIT></GLOBAL>"
    << "<MULTI_TARGET><NBMAXTARGETTOTRACK>" << nbMaxTargetToTrack << "</NBMAXTARGETTOTRACK>";
  for (const SequenceTarget& t : targets) {
    x << "<TARGET><TARGETNAME>" << t.name << "</TARGETNAME><TARGET_TRACKING><TARGETTYPE>"
      << t.type << "</TARGETTYPE><PLANEWIDTH>" << truth.width << "</PLANEWIDTH><PLANEHEIGHT>"
      << truth.height << "</PLANEHEIGHT>";
    if (!t.model.empty()) x << "<MODEL>" << t.model << "</MODEL>";
    x << t.trackingKeys << "</TARGET_TRACKING><KEYFRAMEMANAGER>";
    for (int k : t.keyframes) {
      const vusSequencePose& pose = truth.frames.at(k).pose;
      x << "<KEYFRAME><NAME>keyframe_" << k << "</NAME><IMAGE>keyframe_" << k
        << ".jpg</IMAGE><POSEROT>";
      for (double r : pose.R) x << r << ' ';
      x << "</POSEROT><POSETRANS>" << pose.T[0] << ' ' << pose.T[1] << ' ' << pose.T[2]
        << "</POSETRANS><ACTIVE>true</ACTIVE><CAMERAMLT><MAXX>" << c.width << "</MAXX><MAXY>"
        << c.height << "</MAXY><FX>" << c.fx << "</FX><FY>" << c.fy << "</FY><PX>" << c.cx
        << "</PX><PY>" << c.cy << "</PY></CAMERAMLT></KEYFRAME>";
    }
    x << "</KEYFRAMEMANAGER>" << t.extraSections << "</TARGET>";
  }
  x << "</MULTI_TARGET></MiradorRUD></VU>\n";
  return x.str();
}

/// The box of a box sequence (width x height x depth, centred on the
/// origin) as a vertex file and its ".tri" triangle file.
inline bool WriteBoxModel(const std::string& file, const vusSequenceTruth& truth) {
  const double w = truth.width / 2, h = truth.height / 2, d = truth.depth / 2;
  std::ofstream vertices(file), triangles(file + ".tri");
  for (int i = 0; i < 8; ++i)
    vertices << (i & 1 ? w : -w) << ' ' << (i & 2 ? h : -h) << ' ' << (i & 4 ? d : -d) << '\n';
  // Two triangles per face, outwards.
  const int faces[6][4] = {{4, 5, 7, 6}, {1, 3, 7, 5}, {0, 2, 3, 1},
                           {0, 4, 6, 2}, {2, 6, 7, 3}, {0, 1, 5, 4}};
  for (const auto& f : faces)
    triangles << f[0] << ' ' << f[1] << ' ' << f[2] << '\n' << f[0] << ' ' << f[2] << ' ' << f[3] << '\n';
  return vertices.good() && triangles.good();
}

}  // namespace vuTest
