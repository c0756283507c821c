/*
 * Keeps the list of keyframes a target is tracked against and turns matches with one of them into
 * a camera pose. ReloadKeyframes fills the list and the Compute or Rebuild step gives its entries
 * points. Per frame the nearest keyframe is selected by camera centre, its view is warped to the
 * previous pose, the matches are linked to its 3D points, and the pose is refined from those
 * links. The steps share the selection indices and the link pointers in the current frame's point
 * table, so selecting, preparing, matching and refining have to follow in that order. A pose with
 * too little support is replaced by the previous one, and the online rule may then add a new
 * keyframe to the list.
 */
#include "tracker/RUD/Tracker/vuRUD_KeyframesManager.h"

#include <algorithm>
#include <cmath>

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "core/Log/vuRUD_MessageManager.h"
#include "platform/vuPlatformFileSystem.h"
#include "geometry/Geometry/FptProjectionMatrix.h"
#include "geometry/Geometry/vuRotation.h"
#include "geometry/Minimizer/vuRUD_MatchBuffers.h"
#include "geometry/Minimizer/vuRUD_PoseProblem.h"
#include "tracker/RUD/Config/vuKeyframeDesc.h"
#include "tracker/RUD/Config/vuPlanarDetectorParams.h"
#include "tracker/RUD/Config/vuRUD_KeyframeSections.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/KeyframeRenders/vuKfRenderPlaneCPU.h"
#include "tracker/RUD/KeyframeRenders/vuRUD_PlanarKeyframeRenderer.h"
#include "tracker/RUD/Tracker/vuRUD_FeaturePoint.h"
#include "tracker/RUD/Tracker/vuRUD_FeaturePointTable.h"
#include "tracker/RUD/Tracker/vuRUD_Keyframe.h"
#include "tracker/RUD/Tracker/vuProfiler.h"
#include "tracker/RUD/Tracker/vuRUD_CorrelationsDetector.h"
#include "tracker/RUD/Tracker/vuRUD_ExclusionMask.h"
#include "video/Video/vuImageBuffer.h"
#include "tracker/RUD/Tracker/vuRUD_InterestPointDetector.h"
#include "tracker/RUD/Tracker/vuTrackerStatistics.h"
#include "tracker/RUD/Tracker/vuRansacFitP3P.h"

namespace {

constexpr double kDegreesToRadians = 0.017453292519943295;
// An absolute difference between ratios, not pixels: with a scale of 0.5, 400.1 against 800 gives
// 0.500125, which is 0.000125 off and does not match.
constexpr double kCameraRatioTolerance = 0.0001;
constexpr float kPi = 3.14159265358979f;

/// |a / b - ratio| within the tolerance (a zero b never matches).
bool RatioMatches(double a, double b, double ratio) {
  return b != 0.0 && std::fabs(a / b - ratio) <= kCameraRatioTolerance;
}

}  // namespace

// ---------------------------------------------------------------------------
// Selection

void vucRUD_KeyframeSelection::SelectNearest(const std::vector<vusRUD_KeyframeView>& keyframes,
                                             const double centre[3]) {
  // A single keyframe is selected without looking at its active flag or its distance, and both
  // best indices stay -1 in that case. Code that relies on bestOffline therefore sees none.
  bestOther = bestOffline = -1;
  if (keyframes.size() == 1) {
    selected = 0;
    return;
  }
  // The starting values stand for "nothing found yet". Distances are compared squared, so no root
  // is taken.
  double dOther = 2147483647.0, dOffline = 2147483647.0;
  for (size_t k = 0; k < keyframes.size(); ++k) {
    const vusRUD_KeyframeView& keyframe = keyframes[k];
    // Inactive keyframes keep their place in the list, so the index k still names the same
    // keyframe for the manager.
    if (!keyframe.active) continue;
    const int32_t i = static_cast<int32_t>(k);
    double d = 0.0;
    for (int axis = 0; axis < 3; ++axis) {
      double delta = keyframe.centre[axis] - centre[axis];
      d += delta * delta;
    }
    // The bias is taken off a squared distance, so it is in squared units too. With a bias of 100,
    // a selected keyframe at 450 is compared as 350 and holds against an earlier candidate at 400,
    // which stops the choice from flickering between two near views.
    const double bias = i == selected ? m_switchBias : 0.0;
    // The stored distance is the unbiased one.
    if (keyframe.kind == VU_KEYFRAME_OFFLINE) {
      if (d - bias < dOffline) {
        bestOffline = i;
        dOffline = d;
      }
    } else if (d - bias < dOther) {
      bestOther = i;
      dOther = d;
    }
  }
  // On equal distances the offline keyframe wins. Without another candidate the offline index is
  // taken, and that is -1 when nothing was active, so selected can end as "none".
  selected = bestOther >= 0 && dOther < dOffline ? bestOther : bestOffline;
}

// With the index at 5, removing keyframe 2 moves it to 4, removing 5 makes it -1, and removing 7
// leaves it alone.
void vucRUD_KeyframeSelection::Removed(int32_t index) {
  // The auto-initialisation keyframe is refreshed in place by its index: it
  // follows the gap, or SetAutoInitKeyframe would overwrite another keyframe.
  if (autoInitIndex == index)
    autoInitIndex = -1;
  else if (autoInitIndex > index)
    --autoInitIndex;
}

// The value -1 means "none" for these indices; GetKeyframe answers it with a null pointer.
void vucRUD_KeyframeSelection::Clear() { selected = previousSelected = autoInitIndex = -1; }

// ---------------------------------------------------------------------------
// Online keyframes

void vucRUD_OnlineKeyframeRule::Configure(const std::string& mode, int32_t creationThreshold,
                                          double angleDegrees, int32_t distance) {
  // A text that is neither of the two known modes, an empty one included, ends as None, and Decide
  // then refuses every keyframe.
  m_mode = mode == ModeRotation ? Mode::Rotation
                                : mode == ModeInliers ? Mode::Inliers : Mode::None;
  m_creationThreshold = creationThreshold;
  // Converted once here, because IsDue compares it directly with differences of Euler angles: 10
  // degrees become about 0.1745.
  m_creationAngle = angleDegrees * kDegreesToRadians;
  m_creationDistance = distance;
  m_justCreated = false;
}

// The first angle is kept without its sign because an angle near half a turn can flip between plus
// and minus: 3.13 and -3.13 would differ by 6.26, while their absolute values do not differ at
// all. The second angle keeps its sign. IsDue has to treat the angles in the same way.
void vucRUD_OnlineKeyframeRule::SetReference(const FptProjectionMatrix& keyframePose) {
  double angles[3], translation[3];
  keyframePose.GetEuler(angles, translation);
  m_refZ = translation[2];
  m_refAngle0 = std::fabs(angles[0]);
  m_refAngle1 = angles[1];
  m_refAngle2 = std::fabs(angles[2]);
}

// The same threshold works in opposite directions. With 50, Inliers mode is due at 49 or fewer,
// when the present keyframe no longer serves well. Rotation mode needs at least 51, so that a new
// keyframe rests on a well supported pose, and also a move in depth or in one of the first two
// angles beyond its limit.
bool vucRUD_OnlineKeyframeRule::IsDue(int32_t inliers, const FptProjectionMatrix& pose) const {
  if (m_mode == Mode::Inliers) return inliers < m_creationThreshold;
  // The moves away from the reference are kept apart from it, so that the
  // reference holds until the next keyframe step resets it.
  double angles[3], translation[3];
  pose.GetEuler(angles, translation);
  double dz = std::fabs(translation[2] - m_refZ);
  double d0 = std::fabs(std::fabs(angles[0]) - m_refAngle0);
  double d1 = std::fabs(angles[1] - m_refAngle1);
  return inliers > m_creationThreshold &&
         (dz > m_creationDistance || d0 > m_creationAngle || d1 > m_creationAngle);
}

// The flag keeps two steps in a row from both creating a keyframe. If a keyframe is due at steps
// 20, 21 and 22 and the minimum step count is reached, step 20 creates one, step 21 is refused and
// clears the flag, and step 22 may create again.
bool vucRUD_OnlineKeyframeRule::Decide(int32_t inliers, const FptProjectionMatrix& currentPose,
                                       int32_t poseSteps, bool previousOnlyBefore) {
  if (m_mode == Mode::None) return false;
  if (!IsDue(inliers, currentPose)) {
    m_justCreated = false;
    return false;
  }
  if (m_justCreated || poseSteps < MinPoseSteps) {
    m_justCreated = false;
    return false;
  }
  // When the caller reports that the step before fell back on its previous pose, no keyframe is
  // made, since keyframes are built from the previous frame's pose.
  if (previousOnlyBefore) return false;
  m_justCreated = true;
  return true;
}

// ---------------------------------------------------------------------------
// Fitting keyframe descriptions to the tracking camera

bool KeyframeCameraMatches(const vusCameraParameterSet& c1, const vusCameraParameterSet& c0) {
  // A description without a size cannot be scaled, and the divisions below would have a zero
  // divisor.
  if (c0.width == 0 || c0.height == 0) return false;
  // A camera matches when its intrinsics scale with its image size. Going from 640 to 320 pixels
  // gives 0.5, so a focal length of 600 has to become 300 and a principal point of 320 has to
  // become 160. The two axes have their own scale.
  double sx = static_cast<double>(c1.width) / c0.width;
  double sy = static_cast<double>(c1.height) / c0.height;
  return RatioMatches(c1.px, c0.px, sx) && RatioMatches(c1.fx, c0.fx, sx) &&
         RatioMatches(c1.py, c0.py, sy) && RatioMatches(c1.fy, c0.fy, sy);
}

// Makes the described image look as if the camera in copy had taken it. The caller sets
// copy.camera first, since the target size and intrinsics are read from there. Cameras that differ
// by scale alone get a plain resize; otherwise the plane is rendered anew at a distance that keeps
// its width in pixels.
bool FitKeyframeToCamera(vusKeyframeDesc& copy, const vusKeyframeDesc& described,
                         double planeWidth, double planeHeight) {
  const IplImage* image = described.GetImage();
  const vusCameraParameterSet& c0 = described.camera;
  const vusCameraParameterSet& c1 = copy.camera;
  if (!image || c1.width <= 0 || c1.height <= 0) return false;

  // Width in pixels of the plane seen face on from the description's distance.
  double w = 0.0;
  // For matching cameras w stays 0, and this is what later selects the resize path.
  if (!KeyframeCameraMatches(c1, c0)) {
    double facing[9];
    EulerToRotationMatrix(kPi, 0.0f, kPi, facing);
    FptProjectionMatrix projection;
    projection.fx = c0.fx;
    projection.fy = c0.fy;
    projection.cx = c0.px;
    projection.cy = c0.py;
    projection.SetPose(facing, described.translation);
    // The start values are limits for the search over the four corners, which replaces them with
    // the extreme horizontal positions.
    double maxX = 0.0, minX = 10000.0;
    for (int corner = 0; corner < 4; ++corner) {
      double u, v;
      // The two low bits of corner choose the signs: 0 is (-,-), 1 is (+,-), 2 is (-,+) and 3 is
      // (+,+). The plane is centred on the model origin and lies at Z = 0.
      projection.Project(u, v, (corner & 1 ? 0.5 : -0.5) * planeWidth,
                         (corner & 2 ? 0.5 : -0.5) * planeHeight, 0.0);
      maxX = std::max(maxX, u);
      minX = std::min(minX, u);
    }
    w = maxX - std::fabs(minX);
  }

  double f = (c1.fx + c1.fy) / 2.0;
  // The tests also keep zero out of the divisions by w and f below, and a plane size of zero or
  // less would put the plane at no usable distance.
  if (w <= 0.0 || f <= 0.0 || planeWidth <= 0.0 || planeHeight <= 0.0) {
    // Same camera at another size (or nothing to render with): resize.
    vuRUD_OwnedImage resized(
        cvCreateImage(cvSize(c1.width, c1.height), image->depth, image->nChannels));
    // The matrix is a header over the pixels of the new image. Size, depth and channels already
    // fit, so cv::resize writes into that buffer instead of allocating another one.
    cv::Mat target = cv::cvarrToMat(resized.get());
    cv::resize(cv::cvarrToMat(image), target, target.size(), 0, 0, cv::INTER_LINEAR);
    copy.SetImage(resized.get());
    return true;
  }

  // K is the depth at which the plane spans w pixels in the new camera, from w = f * planeWidth /
  // K. With f = 800, a plane 200 wide and w = 400, K is 400.
  double K = f * planeWidth / w;
  // The sideways shift puts the model origin in the middle of the image even if the principal
  // point is elsewhere. With a width of 640 and px = 300, the shift is K * 20 / f, which projects
  // to 20 + 300 = 320 when fx equals f.
  double translation[3] = {K * (c1.width / 2.0 - c1.px) / f, K * (c1.height / 2.0 - c1.py) / f,
                           K};
  vucKfRenderPlaneCPU renderer;
  vusCameraParameters target;
  target.SetCurrent(c1);
  renderer.SetCamera(target);
  renderer.SetOutputSize(c1.width, c1.height);
  // Two cameras and two poses are in play: the described ones say how the source image was taken,
  // the target ones how it is to be seen. Swapping them would warp in the wrong direction.
  renderer.SetKeyframeCameraFromRecord(c0);
  renderer.SetKeyframePose(described.rotation, described.translation);
  renderer.SetPlaneSize(planeWidth, planeHeight);
  renderer.SetKeyframeImage(image);
  // The described rotation is kept, so the new view differs from the old one by its translation
  // and camera alone.
  renderer.SetPose(described.rotation, translation);
  renderer.Render(true);
  const IplImage* rendered = renderer.GetRenderedImage();
  // A failed render leaves the translation and image of copy as they were.
  if (!rendered) return false;
  // Translation and image change together, because the new image is true only for the new
  // translation.
  copy.SetTranslation(translation);
  copy.SetImage(rendered);
  return true;
}

// ---------------------------------------------------------------------------
// Keyframes manager

namespace {

const char* const kMsgKeyframeWithoutImage = "Keyframe '%d - %s' has no image: left out\n";
constexpr int32_t kMsgKeyframeLoaded = 123;   // "Keyframe '%d - %s' loaded. ..."
constexpr int32_t kMsgKeyframeCreated = 124;  // "Online Keyframe '%d' created. ..."
constexpr char kStrictPosesVariable[] = "VU_STRICT_KEYFRAME_POSES";

void LogKeyframeCreated(int32_t number, int32_t points) {
  if (!LogLevelEnabled(vucLogLevel_Info)) return;
  // The format is looked up at run time, so its conversions have to fit the two integers passed
  // here, in this order. An empty text logs nothing.
  std::string format = RUD_Message(kMsgKeyframeCreated);
  if (!format.empty()) VU_LOG_INFO(format.c_str(), number, points);
}

}  // namespace

// Turns the links left by LinkMatches into observations: the image position comes from the frame's
// point, the 3D position from the keyframe point it is linked to. The links are plain pointers, so
// the keyframe's table must still be alive and unchanged. Points without a link are handed over
// with matched left at its default.
int CollectKeyframeMatches(vucRUD_MatchBuffers& buffers, const vucRUD_FeaturePointTable& points) {
  buffers.CollectKeyframeMatches(points.GetCount(), [&points](int i) {
    const vucRUD_FeaturePoint& point = points[i];
    vusObservedPoint o;
    o.u = point.u;
    o.v = point.v;
    if (const vucRUD_FeaturePoint* linked = point.firstReference) {
      o.matched = true;
      o.X = linked->X;
      o.Y = linked->Y;
      o.Z = linked->Z;
    }
    return o;
  });
  return buffers.KeyframeCount();
}

bool StrictKeyframePosesRequested() {
  std::string value;
  // Just the exact text "1" switches the strict checks on; an unset variable, "true" or "01" does
  // not.
  return PlatformGetEnvironment(kStrictPosesVariable, value) && value == "1";
}

vucRUD_KeyframesManager::vucRUD_KeyframesManager()
    : m_initPoints(std::make_unique<vucRUD_FeaturePointTable>()),
      m_matches(vucRUD_FeaturePointTable::kCapacity),
      m_renderer(std::make_unique<vucRUD_PlanarKeyframeRenderer>()) {
  // The list holds owning pointers, so a keyframe keeps its address when the list grows. The
  // reserve merely avoids regrowth.
  m_keyframes.reserve(ReservedKeyframes);
  // One variable sets both flags: the first is read by ComputePoseFromKeyframe for running frames,
  // the second by RefineInitialPose for the first pose.
  m_refusesMinorityPoses = m_refusesWeakFirstPoses = StrictKeyframePosesRequested();
}

// Stores the pairs from m_matches in the frame's point table. If a point occurs in two pairs, the
// later one wins. The count handed in is returned unchanged, so pairs skipped for a null pointer
// are still in it.
int32_t vucRUD_KeyframesManager::LinkMatches(vucRUD_FeaturePointTable& points, int32_t count) {
  // Links from an earlier keyframe would otherwise pass as matches of this one in
  // CollectKeyframeMatches and in the inlier count.
  for (int i = 0; i < points.GetCount(); ++i) points[i].firstReference = nullptr;
  for (int32_t m = 0; m < count; ++m) {
    vucRUD_FeaturePoint* point = m_matches[m].second;
    const vucRUD_FeaturePoint* keyframePoint = m_matches[m].first;
    if (!point || !keyframePoint) continue;
    point->firstReference = const_cast<vucRUD_FeaturePoint*>(keyframePoint);
    point->X = keyframePoint->X;
    point->Y = keyframePoint->Y;
    point->Z = keyframePoint->Z;
    point->valid = 1;
  }
  return count;
}

// Fills a keyframe's table from its image and finds where the points lie on the mesh. The pose
// must be set before the call, because the back-projection casts the points from it, and the
// facets are computed last.
void vucRUD_KeyframesManager::DetectAndPlace(vucRUD_Keyframe& keyframe,
                                             vucRUD_InterestPointDetector& detector,
                                             const IplImage* mask, bool initialisation,
                                             vucRUD_MeshPicker& picker, vucMesh3D& mesh) {
  vucRUD_FeaturePointTable& points = keyframe.GetPoints();
  // Emptied first, so that a keyframe without an image ends with no points rather than with old
  // ones.
  points.SetCount(0);
  if (keyframe.GetImage()) detector.Detect(keyframe.GetImage(), mask, points, initialisation);
  points.BackProject(picker, mesh, keyframe.GetPose(), m_settings.useGpuBackProjection,
                     m_settings.pickNearestFacet);
  keyframe.ComputeFacets(picker, mesh, m_settings.useGpuBackProjection,
                         m_settings.pickNearestFacet);
}

vucRUD_Keyframe* vucRUD_KeyframesManager::SetAutoInitKeyframe(
    vucRUD_InterestPointDetector& detector, const IplImage* mask, const IplImage* image,
    vucRUD_MeshPicker& picker, vucMesh3D& mesh, const double rotation[9],
    const double translation[3], const vusCameraParameters& camera) {
  if (!image) return nullptr;
  // The copy is made of the whole image, its region of interest put aside.
  IplImage header = *image;
  // The change is made on a local header that shares the pixels, so the caller's image keeps its
  // region.
  header.roi = nullptr;
  vucRUD_Keyframe* keyframe = GetKeyframe(m_selection.autoInitIndex);
  // With the index at -1 the lookup gives null and a keyframe is appended; its index is the count
  // before the push. Later calls refresh that same keyframe, so the list does not grow with each
  // initialisation.
  if (!keyframe) {
    m_selection.autoInitIndex = GetKeyframeCount();
    m_keyframes.push_back(std::make_unique<vucRUD_Keyframe>(header.width, header.height, &header));
    keyframe = m_keyframes.back().get();
  } else if (vusImageBuffer* buffer = keyframe->GetImageBuffer()) {
    buffer->SetGrayFrom(&header);
  }
  // The pose comes before DetectAndPlace, which back-projects the new points with it.
  keyframe->SetPose(camera, rotation, translation);
  DetectAndPlace(*keyframe, detector, mask, false, picker, mesh);
  // The offline kind makes it compete as an offline keyframe in the selection and makes
  // RemoveOfflineKeyframes take it away.
  keyframe->kind = VU_KEYFRAME_OFFLINE;
  keyframe->active = true;
  LogKeyframeCreated(m_onlineCount, keyframe->GetPoints().GetCount());
  return keyframe;
}

// Computes the points of the named keyframes and drops the nameless ones. With A, an unnamed one
// and B, the second is removed at i = 1, B moves to 1, and the unchanged i then reaches it.
// Indices taken before the call may no longer fit.
void vucRUD_KeyframesManager::ComputeKeyframePoints(vucRUD_InterestPointDetector& detector,
                                                    const IplImage* mask,
                                                    vucRUD_MeshPicker& picker, vucMesh3D& mesh) {
  for (int32_t i = 0; i < GetKeyframeCount();) {
    vucRUD_Keyframe& keyframe = *m_keyframes[i];
    if (keyframe.name.empty()) {
      RemoveKeyframe(i);  // the next one takes its place
      continue;
    }
    keyframe.ComputePoints(detector, mesh, picker, mask, m_settings.useGpuBackProjection,
                           m_settings.pickNearestFacet);
    if (LogLevelEnabled(vucLogLevel_Info)) {
      std::string format = RUD_Message(kMsgKeyframeLoaded);
      if (!format.empty())
        VU_LOG_INFO(format.c_str(), i, keyframe.name.c_str(), keyframe.GetPoints().GetCount());
    }
    ++i;
  }
}

void vucRUD_KeyframesManager::RebuildKeyframePoints(vucRUD_InterestPointDetector& detector,
                                                    const IplImage* mask,
                                                    vucRUD_MeshPicker& picker, vucMesh3D& mesh) {
  for (auto& keyframe : m_keyframes) {
    // A keyframe's own mask takes precedence; the common one is used where it has none.
    const IplImage* own = keyframe->GetMask() ? keyframe->GetMask()->GetMask() : nullptr;
    DetectAndPlace(*keyframe, detector, own ? own : mask, true, picker, mesh);
  }
}

// Tries the current frame against every allowed keyframe and keeps the one with the most matches.
// On success the current table holds that keyframe's result and selected names it; without any
// match selected becomes -1.
bool vucRUD_KeyframesManager::ChooseInitKeyframe(FptPointMatcher& matcher,
                                                 vucRUD_Keyframe& current) {
  int32_t n = GetKeyframeCount();
  // A limit of 3 with ten keyframes tries indices 0 to 2, inactive ones counted. Zero, or a limit
  // beyond the list, tries them all.
  if (m_settings.initFirstN > 0 && m_settings.initFirstN < n) n = m_settings.initFirstN;
  m_matches.resize(vucRUD_FeaturePointTable::kCapacity);
  vucRUD_FeaturePointTable& points = current.GetPoints();
  int32_t bestCount = 0, bestIndex = -1;
  for (int32_t i = 0; i < n; ++i) {
    vucRUD_Keyframe& keyframe = *m_keyframes[i];
    if (!keyframe.active) continue;
    // The kinds are enabled one by one in the settings, and an unknown kind is refused.
    const bool allowed = keyframe.kind == VU_KEYFRAME_OFFLINE    ? m_settings.initWithOffline
                         : keyframe.kind == VU_KEYFRAME_HANDMADE ? m_settings.initWithHandmade
                         : keyframe.kind == VU_KEYFRAME_ONLINE   ? m_settings.initWithOnline
                                                                 : false;
    if (!allowed) continue;
    int count = 0;
    matcher.matchPoints(keyframe.GetImage(), keyframe.GetPoints(), current.GetImage(), points,
                        m_matches.data(), static_cast<int>(m_matches.size()), count,
                        FptPointMatcher::Mode_ImagePositions, true);
    LinkMatches(points, count);
    // The comparison is strict, so the earlier keyframe wins a tie and a count of zero never wins.
    if (count > bestCount) {
      // The table is saved at once because the next round's LinkMatches clears and rewrites the
      // links in it.
      m_initPoints->CopyFrom(points);
      bestCount = count;
      bestIndex = i;
    }
  }
  if (bestIndex < 0) {
    m_selection.selected = -1;
    return false;
  }
  m_selection.selected = bestIndex;
  // By now the table shows the last keyframe tried, so the saved state of the best one is put
  // back.
  points.SetCount(0);
  points.CopyPoints(*m_initPoints, false);
  return true;
}

// Gives -1 when no keyframe is selected, which differs from 0 for a keyframe without matches. The
// points of the current frame must have been detected already; afterwards their links refer to the
// selected keyframe.
int32_t vucRUD_KeyframesManager::MatchWithKeyframe(vucRUD_CorrelationsDetector& correlations,
                                                   vucRUD_Keyframe& current,
                                                   const FptProjectionMatrix& previousPose,
                                                   vucRUD_InterestPointDetector& detector,
                                                   vucRUD_MeshPicker& picker, vucMesh3D& mesh,
                                                   bool useBuckets) {
  vucRUD_Keyframe* keyframe = GetSelectedKeyframe();
  if (!keyframe) return -1;
  // Brought back to full capacity, since its size is the limit handed to the matchers.
  m_matches.resize(vucRUD_FeaturePointTable::kCapacity);
  const vusRUD_KeyframeRenderCall call{*keyframe, previousPose, correlations.GetWindow(),
                                       detector,  picker,       mesh};
  vusRUD_KeyframeRender render;
  {
    // The braces end the timer with the rendering, so that its time is not counted with the
    // correlation.
    vucProfilerScope timer(vucProfilerSlot_KeyFrameReprojection);
    render = RenderKeyframe(call);
  }
  int count = 0;
  {
    vucProfilerScope timer(vucProfilerSlot_CorrelationsWithKF);
    const int capacity = static_cast<int>(m_matches.size());
    // The order of the tests matters: a patch render also returns the keyframe's own points and
    // would otherwise pass for the second case. The second matches those points in the whole
    // warped image, the third matches points detected in that image by their projected positions.
    if (render.points && render.patches)
      correlations.MatchPatchesToImage(*render.points, current.GetImage(), current.GetPoints(),
                                       m_matches.data(), capacity, count, useBuckets);
    else if (render.points == &keyframe->GetPoints())
      correlations.MatchKeyframePoints(m_renderer->GetImage(), *render.points, current.GetImage(),
                                       current.GetPoints(), m_matches.data(), capacity, count,
                                       useBuckets);
    else if (render.points)
      correlations.matchPoints(m_renderer->GetImage(), *render.points, current.GetImage(),
                               current.GetPoints(), m_matches.data(), capacity, count,
                               FptPointMatcher::Mode_ProjectedPositions, useBuckets);
  }
  return LinkMatches(current.GetPoints(), count);
}

vusRUD_KeyframeRender vucRUD_KeyframesManager::RenderKeyframe(
    const vusRUD_KeyframeRenderCall& call) {
  // Modes 1 and 2 warp the keyframe as a whole, and 2 also detects new points in the result. Any
  // other value warps a small patch around the points.
  if (m_reprojectionMode == 1 || m_reprojectionMode == 2) {
    vusRUD_KeyframeRender render = RenderWholeKeyframe(call, m_reprojectionMode == 2);
    // Mode 2 always finds points in the render; only a plane matches them.
    if (!m_planar) render.points = &call.keyframe.GetPoints();
    return render;
  }
  return RenderPointPatches(call);
}

// The image was rendered from the pose the points are matched at, so a point's detected position
// is also its projected one.
void vucRUD_KeyframesManager::PlaceRenderedPoints(vucRUD_FeaturePointTable& points,
                                                  const IplImage& image, int window) {
  for (int i = 0; i < points.GetCount(); ++i) {
    vucRUD_FeaturePoint& p = points[i];
    p.projU = p.u;
    p.projV = p.v;
    const int x = static_cast<int>(std::lround(p.u)), y = static_cast<int>(std::lround(p.v));
    // Keeps the correlation window and a pixel more within the image. With a window of 7 and a
    // width of 640, x may run from 9 to 631.
    p.inside = p.valid && x > window + 1 && y > window + 1 && x < image.width - window - 1 &&
               y < image.height - window - 1;
  }
}

vusRUD_KeyframeRender vucRUD_KeyframesManager::RenderWholeKeyframe(
    const vusRUD_KeyframeRenderCall& call, bool freshPoints, const vusRUD_Rect* output) {
  vucRUD_Keyframe& keyframe = call.keyframe;
  const int window = call.window;
  vusRUD_Rect region;
  // The bounds come from PrepareSelectedKeyframe, which has to run before this for a keyframe
  // whose bounds are still -1.
  region.x = keyframe.boundsX;
  region.y = keyframe.boundsY;
  region.width = keyframe.boundsWidth;
  region.height = keyframe.boundsHeight;
  m_renderer->RewarpKeyframe(call.pose, keyframe.GetPose(), keyframe.GetPoints(),
                             keyframe.GetImage(), region, window, output);
  if (freshPoints && m_renderer->GetImage()) {
    if (!m_renderedPoints) m_renderedPoints = std::make_unique<vucRUD_FeaturePointTable>();
    vucRUD_FeaturePointTable& rendered = *m_renderedPoints;
    const IplImage* image = m_renderer->GetImage();
    call.detector.Detect(image, nullptr, rendered, false);
    // The points are cast from the pose the image was rendered at, not from the keyframe's pose,
    // because their positions belong to the rendered view.
    rendered.BackProject(call.picker, call.mesh, call.pose, m_settings.useGpuBackProjection,
                         m_settings.pickNearestFacet);
    rendered.Compact();
    PlaceRenderedPoints(rendered, *image, window);
  }
  vusRUD_KeyframeRender render;
  // Without a new image the rendered table keeps what it held, such as the copy
  // PrepareSelectedKeyframe puts there in mode 2. The keyframe's own points serve when no such
  // table exists.
  render.points = freshPoints && m_renderedPoints ? m_renderedPoints.get() : &keyframe.GetPoints();
  return render;
}

vusRUD_KeyframeRender vucRUD_KeyframesManager::RenderPointPatches(
    const vusRUD_KeyframeRenderCall& call) {
  vucRUD_Keyframe& keyframe = call.keyframe;
  m_renderer->RewarpPatches(call.pose, keyframe.GetPose(), keyframe.GetPoints(),
                            keyframe.GetImage(), call.window, m_planar);
  vusRUD_KeyframeRender render;
  render.points = &keyframe.GetPoints();
  // Tells MatchWithKeyframe to compare the warped patches and not a whole rendered image.
  render.patches = true;
  return render;
}

vucRUD_KeyframesManager::~vucRUD_KeyframesManager() = default;

bool vucRUD_KeyframesManager::KeyframeRoiOf(const vusKeyframeDesc&) const { return true; }

// Copies the settings the other steps read, sets up the rule, the selection and the renderer, and
// rebuilds the list. Calling it again discards online and handmade keyframes as well as the
// configured ones.
void vucRUD_KeyframesManager::Configure(const vucTargetConfig& target,
                                        const vusCameraParameters& camera, int width,
                                        int height) {
  const vusRUD_TargetTrackingRecord& tracking = target.GetTargetTracking()->GetRecord();
  const vusRUD_InitializationRecord& init = target.GetInitialization()->GetRecord();
  m_settings.autoDeleteOnline = tracking.autoDeleteOnlineKeyframes;
  m_settings.maxOnline = tracking.maxNumberOfOnlineKeyframes;
  m_settings.initFirstN = init.numberOfFirstKeyframesToInitWith;
  m_settings.initWithOffline = init.initWithOfflineKfs;
  m_settings.initWithHandmade = init.initWithHandmadeOnlineKfs;
  m_settings.initWithOnline = init.initWithOnlineKfs;
  m_settings.failureKMatch = tracking.failureThresholdKMatch;
  m_settings.failureKPoseEst = tracking.failureThresholdKPoseEst;
  m_settings.useGpuBackProjection = tracking.useGPUforBackProjection;
  m_settings.pickNearestFacet = tracking.pickNearestFacet;
  m_settings.preferOffline = tracking.preferOfflineInfo;
  m_settings.differenceOnOff = tracking.differenceOnOff;
  m_settings.reprojectionMode = tracking.integralPlanarReprojection;
  m_settings.switchThreshold = tracking.switchReprojectionModeThreshold;
  m_onlineRule.Configure(tracking.onlineKeyframesEnabled, tracking.onlineKeyframeCreationThreshold,
                         tracking.onlineKeyframeCreationAngle,
                         tracking.onlineKeyframeCreationDistance);
  m_selection.SetSwitchBias(tracking.keyframeSwitchBias);
  m_width = width;
  m_height = height;
  m_renderer->Configure(tracking, width, height);
  ReloadKeyframes(target, camera);
  // The working mode is kept apart from the configured one, and the rendering steps read the
  // working one.
  m_reprojectionMode = m_settings.reprojectionMode;
}

// Builds the running list from the target's descriptions. Because some are skipped, the index of a
// keyframe here can be lower than that of its description.
void vucRUD_KeyframesManager::ReloadKeyframes(const vucTargetConfig& target,
                                              const vusCameraParameters& camera) {
  const vusRUD_TargetTrackingRecord& tracking = target.GetTargetTracking()->GetRecord();
  RemoveAllKeyframes();
  const bool planar = IsPlanarTargetType(tracking.targetType);
  const vucKeyframeManagerConfig* list = target.GetKeyframeManager();
  for (int32_t k = 0; list && k < list->GetChildCount(); ++k) {
    const vusKeyframeDesc& desc = list->GetKeyframe(k)->GetDesc();
    if (desc.IsAutoInitKeyframe()) continue;
    // The fit changes camera, translation and image, so it works on a copy and the target's
    // configuration stays as it is.
    vusKeyframeDesc copy(desc);
    const IplImage* image = desc.GetImage();
    const bool sizeDiffers =
        m_refitsOnImageSize && image && (image->width != camera.current.width || image->height != camera.current.height);
    // Refitting needs a plane to render, so it is limited to planar targets, and the image-only
    // method opts out of it. An image whose size differs from the camera's counts as a mismatch
    // only when that check is enabled.
    if (planar && desc.detectorParams->Method != VU_PLANAR_USE_ONLY_IMAGE &&
        (!vusCameraParameters::IsEqual(desc.camera, camera.current) || sizeDiffers)) {
      // Set before the fit, which reads its goal from copy.camera.
      copy.camera = camera.current;
      FitKeyframeToCamera(copy, desc, tracking.planeWidth, tracking.planeHeight);
    }
    auto keyframe = std::make_unique<vucRUD_Keyframe>();
    if (!keyframe->InitFromDesc(copy)) {
      // Left out: a keyframe without an image has nothing to detect points in
      // nor to match against.
      LogConsoleProgramError(kMsgKeyframeWithoutImage, k, desc.name.c_str());
      continue;
    }
    keyframe->computeIpOnRoi = KeyframeRoiOf(desc);
    m_keyframes.push_back(std::move(keyframe));
  }
}

// Fits description k to the camera that the caller has put in copy, and rebuilds the running
// keyframe if it is the same one. The result is true once the fit succeeds, even if no running
// keyframe was touched.
bool vucRUD_KeyframesManager::LoadKeyframe(const vucTargetConfig& target, int32_t k,
                                           vusKeyframeDesc& copy) {
  const vucKeyframeManagerConfig* list = target.GetKeyframeManager();
  const vusKeyframeDesc* described = list ? list->GetKeyframeDesc(k) : nullptr;
  if (!described) return false;
  const vusRUD_TargetTrackingRecord& tracking = target.GetTargetTracking()->GetRecord();
  if (!FitKeyframeToCamera(copy, *described, tracking.planeWidth, tracking.planeHeight))
    return false;
  // Running keyframes skip auto-initialisation and image-less descriptions,
  // so index k may hold another keyframe: only the one made from k is rebuilt.
  vucRUD_Keyframe* running = GetKeyframe(k);
  if (running && running->name == described->name) {
    // The kind is put back after the rebuild, so that the keyframe goes on being selected and
    // removed as before.
    const int32_t kind = running->kind;
    running->InitFromDesc(copy);
    running->kind = kind;
  }
  return true;
}

// An index outside the list gives null, so callers may pass -1 and test the pointer. The manager
// stays the owner.
vucRUD_Keyframe* vucRUD_KeyframesManager::GetKeyframe(int32_t index) const {
  if (index < 0 || index >= GetKeyframeCount()) return nullptr;
  return m_keyframes[index].get();
}

vucRUD_Keyframe* vucRUD_KeyframesManager::GetSelectedKeyframe() const {
  return GetKeyframe(m_selection.selected);
}

void vucRUD_KeyframesManager::SelectKeyframe(FptProjectionMatrix& pose) {
  m_selection.bestOther = -1;
  SelectNearestKeyframe(pose);
}

void vucRUD_KeyframesManager::SelectNearestKeyframe(FptProjectionMatrix& pose) {
  // The selection compares camera centres, so the centre has to be brought up to date with the
  // pose first.
  pose.UpdateCameraCenter();
  // One view is made per keyframe in list order, inactive ones included, so the index the
  // selection returns fits m_keyframes directly.
  std::vector<vusRUD_KeyframeView> views(m_keyframes.size());
  for (size_t i = 0; i < m_keyframes.size(); ++i) {
    const vucRUD_Keyframe& keyframe = *m_keyframes[i];
    std::copy(keyframe.GetPose().C, keyframe.GetPose().C + 3, views[i].centre);
    views[i].kind = keyframe.kind;
    views[i].active = keyframe.active;
  }
  m_selection.SelectNearest(views, pose.C);
}

// Refines the current pose from the linked matches, starting at the previous frame's pose, and
// returns how many linked points agree with the result. RANSAC does not supply the final pose; it
// can only move the starting point. The pose is written even when few points agree, so the caller
// has to judge the count and restore the pose if needed.
int32_t vucRUD_KeyframesManager::RefineFromMatches(const vusRUD_KeyframeStepTools& tools,
                                                   vucRUD_Keyframe& previous,
                                                   vucRUD_Keyframe& current, bool withRansac) {
  FptProjectionMatrix& pose = current.GetPose();
  vucRUD_FeaturePointTable& points = current.GetPoints();
  const int count = CollectKeyframeMatches(*tools.buffers, points);
  FptProjectionMatrix start = previous.GetPose();
  if (withRansac && tools.useRansac && tools.fitter && tools.work) {
    int32_t ransacInliers = 0;
    {
      vucProfilerScope timer(vucProfilerSlot_RansacFirstPoseEst);
      tools.fitter->SetData(tools.buffers->KeyframeMatches(), count);
      tools.fitter->SetMaxTrials(tools.ransacTrials);
      tools.fitter->SetDistanceThreshold(tools.ransacThreshold2);
      ransacInliers = tools.fitter->Run();
    }
    double R[9], T[3];
    tools.fitter->GetBestPose(R, T);
    tools.work->SetPose(R, T);
    // A far jump of the model origin moves the start, rotation and depth kept.
    double u0, v0, u1, v1;
    // The model origin is projected with both poses, which expresses their disagreement in pixels.
    start.Project(u0, v0, 0.0, 0.0, 0.0);
    tools.work->Project(u1, v1, 0.0, 0.0, 0.0);
    // If the origin moves from (320, 240) to (350, 280), the jump is 50 pixels; with a tolerance
    // of 20 and at least 11 inliers the start is moved. With 10 inliers or fewer the RANSAC pose
    // is not believed and the previous start holds.
    if (std::hypot(u1 - u0, v1 - v0) > tools.errorTolKF && ransacInliers > 10) {
      start.T[0] = tools.work->T[0];
      start.T[1] = tools.work->T[1];
    }
  } else {
    // Without RANSAC every match is observed.
    for (int i = 0; i < count; ++i) tools.buffers->KeyframeMatches()[i].flag = 1;
  }
  tools.minimiser->SetObservationsKF(tools.buffers->KeyframeMatches(), count);
  {
    vucProfilerScope timer(vucProfilerSlot_MinimizationStep1);
    // The start is a separate copy, so writing the result into the current pose does not disturb
    // it.
    tools.minimiser->Solve(pose, start);
  }
  vucProfilerScope timer(vucProfilerSlot_OutlierDetectionKF);
  // Counted afresh with the refined pose over the linked points, so the result can differ from the
  // RANSAC count.
  return points.CountReferenceReprojections(pose, tools.reprojectionThresholdKF);
}

bool vucRUD_KeyframesManager::RefineInitialPose(const vusRUD_KeyframeStepTools& tools,
                                                vucRUD_Keyframe& initial,
                                                vucRUD_Keyframe& current) {
  // A missing callback counts as -1 matches, the same answer MatchWithKeyframe gives without a
  // keyframe.
  const int32_t matches = tools.matchWithKeyframe ? tools.matchWithKeyframe() : -1;
  const int32_t inliers =
      matches > m_settings.failureKMatch ? RefineFromMatches(tools, initial, current, true) : 0;
  // Strict poses: a first pose is believed only when two thirds of the
  // keyframe's matches agree with it: a pose drawn from a few chance matches
  // still gathers a few dozen inliers among the matches searched around it,
  // about half of them.
  if (inliers >= m_settings.failureKPoseEst &&
      (!m_refusesWeakFirstPoses || 3 * inliers >= 2 * matches))
    return true;
  // RefineFromMatches may already have written a poor pose into current, so the initial one is put
  // back. In the strict case, 60 matches need 40 inliers: 39 give 117 against 120 and end here.
  current.GetPose() = initial.GetPose();
  return false;
}

// Runs the keyframe step of one frame: match, refine, judge the pose, then ask whether a new
// keyframe is due. A selected keyframe and linked points are not required beforehand, as too few
// matches simply end in the fallback.
vusRUD_KeyframeStepResult vucRUD_KeyframesManager::ComputePoseFromKeyframe(
    const vusRUD_KeyframeStepTools& tools, vucRUD_Keyframe& previous, vucRUD_Keyframe& current,
    int32_t& previousOnlyCount, bool previousOnlyBefore, vucRUD_MeshPicker& picker,
    vucMesh3D& mesh) {
  vusRUD_KeyframeStepResult result;
  // Counted even for steps that fail, since the online rule uses it to hold back keyframes during
  // the first steps.
  ++m_poseSteps;
  auto match = [&tools]() { return tools.matchWithKeyframe ? tools.matchWithKeyframe() : -1; };
  const vucRUD_Keyframe* selected = GetSelectedKeyframe();
  // This branch needs a true alternative: the selected keyframe is online and the last selection
  // also found an offline one. Its refinements run without RANSAC.
  if (m_settings.preferOffline && selected && selected->kind == VU_KEYFRAME_ONLINE &&
      m_selection.bestOffline != -1) {
    // The online keyframe's result must beat the limit by a margin, else the
    // offline keyframe is tried. The offline one is the selection either way
    // but after a retry, which hands it back to the nearest other keyframe.
    result.matches = match();
    if (result.matches > m_settings.failureKMatch)
      result.inliers = RefineFromMatches(tools, previous, current, false);
    m_selection.selected = m_selection.bestOffline;
    // With a limit of 20 and a margin of 10, an online result of 25 inliers would be enough by
    // itself but still leads to a try with the offline keyframe; 30 does not.
    if (result.inliers < m_settings.failureKPoseEst + m_settings.differenceOnOff) {
      // The matching is repeated because selected has changed, and the new links replace those of
      // the online keyframe.
      result.matches = match();
      if (result.matches > m_settings.failureKMatch)
        result.inliers = RefineFromMatches(tools, previous, current, false);
      m_selection.selected = m_selection.bestOther;
    }
  } else {
    result.matches = match();
    if (result.matches > m_settings.failureKMatch) {
      result.inliers = RefineFromMatches(tools, previous, current, true);
      // The rule measures later moves from the keyframe just matched, so the reference is renewed
      // before Decide is asked below.
      if (const vucRUD_Keyframe* keyframe = GetSelectedKeyframe())
        m_onlineRule.SetReference(keyframe->GetPose());
    }
  }

  if (vucTrackerStatistics* statistics = vucTrackerStatistics::Get()) {
    // Looked up again, because the branch above may have changed the selection.
    const vucRUD_Keyframe* keyframe = GetSelectedKeyframe();
    statistics->Record(vucStatisticsCategory_KeyFrame,
                       vusStatInt4{{m_selection.selected,
                                    keyframe ? keyframe->GetPoints().GetCount() : 0,
                                    result.matches, result.inliers}});
  }

  // Strict poses: a pose is believed only when a third of the keyframe's
  // matches agree with it. When the target moves fast, RANSAC's capped trials can end on a chance
  // consensus near the predicted pose (a quarter of the matches, the pose tens
  // of pixels off) where the right one holds nearly half; the frame step then
  // goes on from the previous pose instead.
  if (result.inliers < m_settings.failureKPoseEst ||
      (m_refusesMinorityPoses && 3 * result.inliers < result.matches)) {
    // The refinement has already overwritten the current pose. In the strict case, 90 matches with
    // 29 inliers give 87 against 90 and come here, while 30 inliers pass.
    current.GetPose() = previous.GetPose();
    result.previousOnly = true;
    result.tracked = false;
    ++previousOnlyCount;
  } else {
    // The counter thus holds the number of fallbacks in a row, not their total.
    previousOnlyCount = 0;
  }

  if (m_onlineRule.Decide(result.inliers, current.GetPose(), m_poseSteps, previousOnlyBefore)) {
    const int32_t before = GetKeyframeCount();
    CreateOnlineKeyframe(previous, current, picker, mesh);
    // The creation may be declined at the maximum number of online keyframes, so success is read
    // from the growth of the list.
    result.keyframeCreated = GetKeyframeCount() > before;
  }
  return result;
}

// Fills the keyframe from the source points, using the viewing direction through the image centre.
// The keyframe's pose must be set first, as both that direction and the facets depend on it.
void vucRUD_KeyframesManager::TakeFacingPoints(vucRUD_Keyframe& keyframe,
                                               const vucRUD_FeaturePointTable& source,
                                               vucRUD_MeshPicker& picker, vucMesh3D& mesh) {
  double origin[3], direction[3] = {0.0, 0.0, 1.0};
  keyframe.GetPose().GetViewRay(origin, direction, m_width / 2, m_height / 2);
  keyframe.SelectFacingPoints(source, m_renderer->GetCullAngle(), direction);
  keyframe.ComputeFacets(picker, mesh, m_settings.useGpuBackProjection,
                         m_settings.pickNearestFacet);
}

// Builds the keyframe from the previous frame, whose image, pose and points belong together.
// Nothing is created once the online maximum is reached.
void vucRUD_KeyframesManager::CreateOnlineKeyframe(vucRUD_Keyframe& previous,
                                                   vucRUD_Keyframe& current,
                                                   vucRUD_MeshPicker& picker, vucMesh3D& mesh) {
  if (m_onlineCount >= m_settings.maxOnline) return;
  auto keyframe = previous.GetImage()
                      ? std::make_unique<vucRUD_Keyframe>(m_width, m_height, previous.GetImage())
                      : std::make_unique<vucRUD_Keyframe>(m_width, m_height);
  keyframe->CopyPose(previous.GetPose());
  TakeFacingPoints(*keyframe, previous.GetPoints(), picker, mesh);
  keyframe->GetPoints().Compact();
  current.CopyPose(previous.GetPose());
  keyframe->kind = VU_KEYFRAME_ONLINE;
  keyframe->active = true;
  // Read before the move, after which the local pointer is null.
  const int32_t points = keyframe->GetPoints().GetCount();
  m_keyframes.push_back(std::move(keyframe));
  ++m_onlineCount;
  LogKeyframeCreated(m_onlineCount, points);
}

// Unlike an online keyframe it is taken from the current frame and neither checked against nor
// added to the online count. The returned pointer belongs to the manager and is valid until the
// keyframe is removed or replaced.
vucRUD_Keyframe* vucRUD_KeyframesManager::AddHandmadeKeyframe(const vucRUD_Keyframe& current,
                                                              vucRUD_MeshPicker& picker,
                                                              vucMesh3D& mesh) {
  auto keyframe = current.GetImage()
                      ? std::make_unique<vucRUD_Keyframe>(m_width, m_height, current.GetImage())
                      : std::make_unique<vucRUD_Keyframe>(m_width, m_height);
  keyframe->CopyPose(current.GetPose());
  TakeFacingPoints(*keyframe, current.GetPoints(), picker, mesh);
  keyframe->kind = VU_KEYFRAME_HANDMADE;
  keyframe->active = true;
  const int32_t points = keyframe->GetPoints().GetCount();
  m_keyframes.push_back(std::move(keyframe));
  LogKeyframeCreated(GetKeyframeCount(), points);
  return m_keyframes.back().get();
}

// Gives the keyframe at an index new points, pose and, if one is passed, a new image, and turns it
// into a handmade one. The index does not change, so the selection indices stay valid. An index
// outside the list does nothing.
void vucRUD_KeyframesManager::ReplaceKeyframe(int32_t index,
                                              const vucRUD_FeaturePointTable& source,
                                              const FptProjectionMatrix& pose,
                                              const IplImage* image, vucRUD_MeshPicker& picker,
                                              vucMesh3D& mesh) {
  if (index < 0 || index >= GetKeyframeCount()) return;
  std::unique_ptr<vucRUD_Keyframe>& slot = m_keyframes[index];
  if (image && !slot->OwnsImage()) {
    // A keyframe over an outside frame buffer gets a buffer of its own for
    // the copy: the outside frame is not written.
    auto own = std::make_unique<vucRUD_Keyframe>(image->width, image->height);
    // These values are carried over because nothing below sets them again; pose, points, image and
    // kind are.
    own->name = slot->name;
    own->active = slot->active;
    own->computeIpOnRoi = slot->computeIpOnRoi;
    slot = std::move(own);
  }
  // Taken after the possible exchange, since a reference to the old keyframe would dangle.
  vucRUD_Keyframe& keyframe = *slot;
  keyframe.CopyPose(pose);
  keyframe.GetPoints().SetCount(0);
  TakeFacingPoints(keyframe, source, picker, mesh);
  if (image && keyframe.GetImageBuffer()) keyframe.GetImageBuffer()->SetGrayCopy(image);
  keyframe.GetPoints().Compact();
  keyframe.kind = VU_KEYFRAME_HANDMADE;
}

// A pose from RANSAC alone, without the minimiser. The points must already be linked. The pose is
// overwritten whatever the outcome, so the returned inlier count decides whether it can be used.
int32_t vucRUD_KeyframesManager::EstimatePoseRansac(FptProjectionMatrix& pose,
                                                    const vucRUD_FeaturePointTable& points,
                                                    vucRUD_MatchBuffers& buffers,
                                                    vucRansacFitP3P& fitter, int32_t trials,
                                                    double threshold2) {
  const int count = CollectKeyframeMatches(buffers, points);
  fitter.SetData(buffers.KeyframeMatches(), count);
  fitter.SetMaxTrials(trials);
  fitter.SetDistanceThreshold(threshold2);
  const int inliers = fitter.Run();
  double R[9], T[3];
  fitter.GetBestPose(R, T);
  pose.SetPose(R, T);
  return inliers;
}

// Prepares the selected keyframe for the whole-image modes; the patch mode needs nothing from
// here.
void vucRUD_KeyframesManager::PrepareSelectedKeyframe(int32_t margin) {
  vucRUD_Keyframe* keyframe = GetSelectedKeyframe();
  if (!keyframe) return;
  if (m_reprojectionMode == 2) {
    if (!m_renderedPoints) m_renderedPoints = std::make_unique<vucRUD_FeaturePointTable>();
    // Gives the rendered table usable content before the first render has detected points of its
    // own.
    m_renderedPoints->CopyFrom(keyframe->GetPoints());
  }
  if (m_reprojectionMode != 1 && m_reprojectionMode != 2) return;
  // The value -1 marks bounds not yet measured, so the work is done once per keyframe and not in
  // every frame.
  if (keyframe->boundsX != -1) return;
  // The smallest rectangle holding the valid points, widened by the margin.
  const vucRUD_FeaturePointTable& points = keyframe->GetPoints();
  // The start values describe an empty rectangle.
  double minU = 0, minV = 0, maxU = -1, maxV = -1;
  const bool any = points.MeasureValidBounds(minU, minV, maxU, maxV);
  const IplImage* image = keyframe->GetImage();
  if (!any || !image) {
    // Left at -1, so that a later call measures again once the keyframe has valid points and an
    // image.
    keyframe->boundsX = keyframe->boundsY = keyframe->boundsWidth = keyframe->boundsHeight = -1;
    return;
  }
  // With points from 100 to 300, a margin of 20 and an image 640 wide, x is 80 and the width is
  // the smaller of 240 and 560, which covers 80 to 320.
  const int x = std::max(0, static_cast<int>(minU) - margin);
  const int y = std::max(0, static_cast<int>(minV) - margin);
  keyframe->boundsX = x;
  keyframe->boundsY = y;
  // The second limit stops the rectangle at the image's right border, counted from the already
  // clamped x.
  keyframe->boundsWidth = std::min(static_cast<int>(maxU - minU) + 2 * margin, image->width - x);
  keyframe->boundsHeight =
      std::min(static_cast<int>(maxV - minV) + 2 * margin, image->height - y);
}

bool vucRUD_KeyframesManager::SaveLastKeyframe(const std::string& keyframeFile,
                                               const std::string& imageFile,
                                               const std::string& folder) {
  if (m_keyframes.empty()) return false;
  return m_keyframes.back()->Save(keyframeFile, imageFile, folder);
}

// Takes ownership and returns the new index, or -1 for null. Online keyframes are counted, so that
// the maximum in CreateOnlineKeyframe also covers those added from outside.
int32_t vucRUD_KeyframesManager::AddKeyframe(std::unique_ptr<vucRUD_Keyframe> keyframe) {
  if (!keyframe) return -1;
  if (keyframe->kind == VU_KEYFRAME_ONLINE) ++m_onlineCount;
  m_keyframes.push_back(std::move(keyframe));
  return GetKeyframeCount() - 1;
}

// The keyframe is destroyed, so pointers to it or its points end here. Later keyframes move down
// by one, and the selection is told so that its auto-initialisation index follows.
void vucRUD_KeyframesManager::RemoveKeyframe(int32_t index) {
  if (index < 0 || index >= GetKeyframeCount()) return;
  m_keyframes.erase(m_keyframes.begin() + index);
  m_selection.Removed(index);
}

void vucRUD_KeyframesManager::RemoveOnlineKeyframes() {
  // Runs backwards, so a removal shifts just the keyframes already visited.
  for (int32_t i = GetKeyframeCount() - 1; i >= 0; --i) {
    if (m_keyframes[i]->kind != VU_KEYFRAME_ONLINE) continue;
    RemoveKeyframe(i);
    --m_onlineCount;
  }
  // Falls back on the first remaining keyframe; if the list is empty, GetSelectedKeyframe gives
  // null for this index.
  m_selection.selected = 0;
  m_selection.autoInitIndex = -1;
}

void vucRUD_KeyframesManager::RemoveOfflineKeyframes() {
  for (int32_t i = GetKeyframeCount() - 1; i >= 0; --i)
    if (m_keyframes[i]->kind == VU_KEYFRAME_OFFLINE) RemoveKeyframe(i);
  // No keyframe is selected until the next selection, even if online or handmade ones remain.
  m_selection.selected = -1;
  m_selection.autoInitIndex = -1;
}

void vucRUD_KeyframesManager::RemoveAllKeyframes() {
  m_keyframes.clear();
  // The count must return to zero with the list, or CreateOnlineKeyframe would reach its maximum
  // too early.
  m_onlineCount = 0;
  m_selection.Clear();
}
