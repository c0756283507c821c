/*
 * Chooses the keyframe to track against, decides when a new one is learnt, and warps keyframes
 * toward the frame's pose for matching. ConfigureQuillon runs first, since the learning and map
 * modes it settles steer the later branches. During tracking a view direction becomes a cell of an
 * 8-bit map whose byte is a keyframe index; SelectKeyframe reads that map, and
 * ComputePoseFromKeyframe adds to it after the shared pose step when learning. Rendering writes
 * into the renderer's work image and flags the usable points as inside. Initialisation ranks
 * keyframes by a score the caller supplies.
 */
#include "apps/quillon/tracker/vuQuillonKeyframesManager.h"

#include <opencv2/core/core_c.h>
#include <opencv2/imgproc/imgproc_c.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "apps/quillon/tracker/vuRUDPathManager.h"
#include "apps/quillon/tracker/vuTDirFile.h"
#include "core/Configuration/vuPathManager.h"
#include "core/Error/vuErrorReporter.h"
#include "core/Error/vuReportErrorF.h"
#include "core/Image/vuImageFile.h"
#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "core/Log/vuRUD_MessageManager.h"
#include "core/System/vuFile.h"
#include "geometry/Geometry/FptProjectionMatrix.h"
#include "geometry/Geometry/vuRotation.h"
#include "tracker/RUD/Config/vuKeyframeDesc.h"
#include "tracker/RUD/Config/vuRUD_ContextSections.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/Config/vuTrackingContext.h"
#include "tracker/RUD/DebugView/vuRUD_CorrelationWindows.h"
#include "tracker/RUD/KeyframeRenders/vuKfRenderPlaneCPU.h"
#include "tracker/RUD/KeyframeRenders/vuRUD_PlanarKeyframeRenderer.h"
#include "tracker/RUD/Tracker/vuRUD_ExclusionMask.h"
#include "tracker/RUD/Tracker/vuRUD_FeaturePointTable.h"
#include "tracker/RUD/Tracker/vuRUD_FieldOfView.h"
#include "tracker/RUD/Tracker/vuRUD_InterestPointDetector.h"
#include "tracker/RUD/Tracker/vuRUD_Keyframe.h"
#include "tracker/RUD/Tracker/vuRUD_Picking.h"

namespace {

constexpr double kPi = 3.141592653589793;
// Shorter than kPi and used for the cull cosine in RewarpPatches; swapping in kPi would shift
// which points pass right at the cull limit.
constexpr double kCullPi = 3.14159;
constexpr double kKeyframeRadiansToDegrees = 180.0 / kPi;
constexpr int32_t kMsgTDirNotWritten = 112;
constexpr char kErrorBoxTitle[] = "ERROR MIRADOR";
constexpr char kModeInliers[] = "MODE_INLIERS";
constexpr char kModeFalse[] = "FALSE";
constexpr char kLearntKeyframe[] = "keyFrameOffline%04d";
/// Pose steps after tracking is regained before the minimal angles count.
constexpr int32_t kMinPoseSteps = 10;

// An empty folder stays empty, so a name appended to it is relative to the working directory
// instead of landing at the root.
std::string WithSeparator(std::string folder) {
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
  return folder;
}

}  // namespace

// cvReleaseImage takes the address of a pointer and nulls it; here that is the parameter's own
// copy, as the unique_ptr drops its pointer itself.
void vucQuillonKeyframesManager::MapRelease::operator()(IplImage* image) const {
  if (image) cvReleaseImage(&image);
}

// The candidate list gets its full size once, so AddCandidate can write by index without growing
// it; m_candidateCount tells how many entries belong to the current search.
vucQuillonKeyframesManager::vucQuillonKeyframesManager() : m_candidates(kMaxCandidates) {
  m_refitsOnImageSize = false;
  m_refusesMinorityPoses = false;
}

vucQuillonKeyframesManager::~vucQuillonKeyframesManager() = default;

void vucQuillonKeyframesManager::ConfigureQuillon(const vucTrackingContext& context,
                                                  int32_t target,
                                                  const vusQuillonTargetSettings& settings) {
  // The whole struct is copied before the target's section is read, so the LockXYZ and PANORAMA
  // values below replace what the caller passed.
  m_quillon = settings;
  m_justCreated = false;
  const vucTargetConfig* section = context.GetMultiTargetConfig()->GetTarget(target);
  if (section) {
    const vusRUD_TargetTrackingRecord& tracking = section->GetTargetTracking()->GetRecord();
    m_keyframeMode = tracking.onlineKeyframesEnabled;
    m_creationThreshold = tracking.onlineKeyframeCreationThreshold;
    // With the translation locked, a start pose corrected by shifting x and y would break the
    // lock, so the rotation correction replaces whatever mode was set.
    if (section->GetMinimization()->GetRecord().lockXYZ) m_quillon.initTranslationMode = 3;
    // The cast gives null when the section has no such child, and the caller's panorama settings
    // then stay. This must come before the overrides further down, because IsLearning and
    // IsMapMode read this record.
    if (const auto* panorama = dynamic_cast<const vucPanoramaConfig*>(section->FindChild("PANORAMA")))
      m_quillon.panorama = panorama->GetRecord();
  }
  // Calibration folder and path; the map in the keyframe folder.
  // The live CalibrationFile, its name resolved against CALIB_PATH.
  std::string calibration =
      context.GetGlobalConfig() ? context.GetGlobalConfig()->GetRecord().calibrationFile : "";
  if (!calibration.empty()) {
    if (const vucPathManager* paths = context.GetPathManager())
      paths->MakeAbsolute(calibration, VUMLTPATH_CALIB);
    std::string folder;
    // Path and folder change together or not at all: when no directory can be made out, both keep
    // their earlier values.
    if (GetFullDirectoryPath(calibration, folder)) {
      m_calibrationPath = calibration;
      m_calibrationFolder = WithSeparator(folder);
    }
  }
  std::string keyframes = "./";
  if (const vucPathManager* paths = context.GetPathManager()) {
    const std::string resolved = paths->GetResolvedPath(VUMLTPATH_KEYFRAME);
    if (!resolved.empty()) keyframes = WithSeparator(resolved);
  }
  m_mapPath = keyframes + kMapFile;

  // Panorama overrides: learning makes keyframes by inliers from handmade and
  // learnt ones; the map mode makes none and starts from the offline ones.
  vusRUD_KeyframesSettings& shared = GetSettings();
  if (IsLearning()) {
    m_keyframeMode = kModeInliers;
    shared.preferOffline = false;
    shared.initWithOffline = false;
    shared.initWithHandmade = true;
    shared.initWithOnline = true;
  }
  // With both modes on, this block runs last and wins: the keyframe mode ends as FALSE and
  // initialisation uses offline keyframes. IsLearning still holds then, so ShouldLearnKeyframe
  // goes by the maximal angles alone.
  if (IsMapMode()) {
    m_keyframeMode = kModeFalse;
    shared.preferOffline = false;
    shared.initWithOffline = true;
    shared.initWithHandmade = false;
    shared.initWithOnline = false;
  }
  // Learning makes its keyframes itself: the shared rule makes none then.
  if (section) {
    const vusRUD_TargetTrackingRecord& tracking = section->GetTargetTracking()->GetRecord();
    // Only the shared rule is told FALSE while learning; m_keyframeMode keeps its own value
    // because ShouldLearnKeyframe compares it with MODE_INLIERS.
    m_onlineRule.Configure(IsLearning() ? kModeFalse : m_keyframeMode,
                           tracking.onlineKeyframeCreationThreshold,
                           tracking.onlineKeyframeCreationAngle,
                           tracking.onlineKeyframeCreationDistance);
  }
}

double vucQuillonKeyframesManager::GetFieldOfViewX() const {
  // Without a positive focal length the result is 0, which makes the matching ring search in
  // SelectPanoramaKeyframe end before its first ring.
  return m_fx > 0 ? FieldOfViewDegrees(GetWidth(), m_fx) : 0.0;
}

double vucQuillonKeyframesManager::GetFieldOfViewY() const {
  return m_fy > 0 ? FieldOfViewDegrees(GetHeight(), m_fy) : 0.0;
}

// ---------------------------------------------------------------------------
// View directions and the map

void vucQuillonKeyframesManager::ViewDirection(const FptProjectionMatrix& pose, double& pitch,
                                               double& yaw) {
  double inverse[6];
  pose.GetInversePoseEuler(inverse);
  pitch = inverse[3];
  yaw = inverse[4];
}

bool vucQuillonKeyframesManager::MapCell(const FptProjectionMatrix& pose, int& x, int& y) {
  double pitch, yaw;
  ViewDirection(pose, pitch, yaw);
  // Half a turn spans the 360 cells, so one cell is half a degree. A yaw of 0 falls in column 180,
  // 45 degrees in (0.25 + 0.5) * 360 = 270, and +90 degrees in 360, one past the last column.
  const double fx = (yaw / kPi + 0.5) * kMapSize, fy = (pitch / kPi + 0.5) * kMapSize;
  // Far-off or undefined angles stay beyond the map rather than overflowing.
  const auto cell = [](double v) {
    return std::isfinite(v) && std::fabs(v) < 1e6 ? static_cast<int>(std::lround(v)) : -1000000;
  };
  x = cell(fx);
  y = cell(fy);
  return x >= 0 && x < kMapSize && y >= 0 && y < kMapSize;
}

uint8_t vucQuillonKeyframesManager::Cell(int x, int y) const {
  // Callers may pass any coordinates: the ring search runs over the map's edges and relies on
  // getting the empty value there.
  if (!m_map || x < 0 || x >= kMapSize || y < 0 || y >= kMapSize) return kEmptyCell;
  return CV_IMAGE_ELEM(m_map.get(), uint8_t, y, x);
}

void vucQuillonKeyframesManager::CreateEmptyKeyframesMap() {
  // The reset frees the former map, so a pointer obtained earlier from GetKeyframesMap is no
  // longer valid afterwards.
  m_map.reset(cvCreateImage(cvSize(kMapSize, kMapSize), IPL_DEPTH_8U, 1));
  if (!m_map) return;
  cvSet(m_map.get(), cvScalarAll(kEmptyCell));
  SaveImage(m_map.get(), m_mapPath, 0);
}

void vucQuillonKeyframesManager::FillKeyframesMap() {
  if (!m_map) return;
  // The cap keeps the stored indices at 0 to 254, since 255 marks an empty cell.
  const int32_t count = std::min<int32_t>(GetKeyframeCount(), kMaxLearntKeyframes);
  for (int32_t i = 0; i < count; ++i) {
    int x, y;
    // When two keyframes share a cell the later index replaces the earlier one. Cells of other
    // directions are left as they are, which is why ResetKeyframesMap empties the map before
    // filling it.
    if (MapCell(GetKeyframe(i)->GetPose(), x, y))
      CV_IMAGE_ELEM(m_map.get(), uint8_t, y, x) = static_cast<uint8_t>(i);
  }
  SaveImage(m_map.get(), m_mapPath, 0);
  LogConsole("CREATED : KeyframesMap.bmp\n");
}

void vucQuillonKeyframesManager::ResetKeyframesMap() {
  CreateEmptyKeyframesMap();
  FillKeyframesMap();
}

bool vucQuillonKeyframesManager::RestartKeyframesMap() {
  // Outside learning the map is not touched, but the return value still reports whether there is a
  // keyframe to go on with.
  if (IsLearning()) {
    CreateEmptyKeyframesMap();
    int x, y;
    if (GetKeyframeCount() > 0 && MapCell(m_keyframes.back()->GetPose(), x, y))
      MarkLearntKeyframe(x, y);
  }
  return GetKeyframeCount() > 0;
}

void vucQuillonKeyframesManager::MarkLearntKeyframe(int x, int y) {
  if (!m_map || x < 0 || x >= kMapSize || y < 0 || y >= kMapSize) return;
  // The cell gets the index at the end of the list, so this has to be called right after the
  // keyframe is appended and before another one is added or removed.
  const int32_t last = GetKeyframeCount() - 1;
  if (last < 0 || last >= kMaxLearntKeyframes) return;
  CV_IMAGE_ELEM(m_map.get(), uint8_t, y, x) = static_cast<uint8_t>(last);
  SaveImage(m_map.get(), m_mapPath, 0);
}

// ---------------------------------------------------------------------------
// Panorama choice

void vucQuillonKeyframesManager::AddCandidate(int x, int y) {
  // A cell naming a keyframe removed since it was mapped counts as empty.
  const uint8_t value = Cell(x, y);
  if (value == kEmptyCell || value >= GetKeyframeCount() || m_candidateCount >= kMaxCandidates)
    return;
  // Only the index is set here; the two differences still hold values of an earlier search until
  // SelectPanoramaKeyframe fills them for a list of two or more.
  m_candidates[m_candidateCount++].index = value;
}

int32_t PickPanoramaCandidate(std::vector<vusQuillonMapCandidate>& candidates, int count) {
  if (count <= 0) return -1;
  auto begin = candidates.begin();
  // Only the first count entries belong to the search, so the sorts stop there. With pitch
  // differences 0.1, 0.2, 0.3, 0.4 and yaw differences 0.5, 0.2, 0.3, 0.0 the second entry wins:
  // the fourth has the best yaw but is not among the three nearest in pitch. Ties keep the order
  // in which the cells were collected.
  std::stable_sort(begin, begin + count, [](const auto& a, const auto& b) {
    return a.pitchDiff < b.pitchDiff;
  });
  std::stable_sort(begin, begin + std::min(count, 3), [](const auto& a, const auto& b) {
    return a.yawDiff < b.yawDiff;
  });
  return static_cast<int32_t>(candidates[0].index);
}

int32_t vucQuillonKeyframesManager::SelectPanoramaKeyframe(int32_t previous,
                                                           const FptProjectionMatrix& pose) {
  if (!m_map) return previous;
  int x, y;
  // The result is not needed: a direction beyond the map reads as empty in Cell, and the rings
  // around it may still reach mapped cells.
  MapCell(pose, x, y);
  const uint8_t own = Cell(x, y);
  if (own != kEmptyCell && own < GetKeyframeCount()) return own;

  m_candidateCount = 0;
  const double fovY = GetFieldOfViewY(), fovX = GetFieldOfViewX();
  int r = 1;
  // Square rings of growing radius, stopping after the first one that holds a keyframe. The radius
  // counts half-degree cells but is compared with degrees, so a field of view of 40 allows radii
  // up to 39 cells, 19.5 degrees to each side.
  for (; r < fovY && m_candidateCount == 0; ++r) {
    for (int row = y - r; row <= y + r; ++row) {
      AddCandidate(x - r, row);
      AddCandidate(x + r, row);
    }
    // The two columns above already took the corners, so the rows leave them out and no cell is
    // added twice.
    for (int column = x - r + 1; column <= x + r - 1; ++column) {
      AddCandidate(column, y - r);
      AddCandidate(column, y + r);
    }
  }
  // Goes on from the radius the first search reached, and has work only when the horizontal field
  // of view is the larger one. From here on just the left and right sides of the square are looked
  // at.
  for (; r < fovX && m_candidateCount == 0; ++r) {
    for (int row = y - r; row <= y + r; ++row) {
      AddCandidate(x - r, row);
      AddCandidate(x + r, row);
    }
  }
  if (m_candidateCount == 0) return previous;
  if (m_candidateCount == 1) return static_cast<int32_t>(m_candidates[0].index);

  double pitch, yaw;
  ViewDirection(pose, pitch, yaw);
  for (int i = 0; i < m_candidateCount; ++i) {
    vusQuillonMapCandidate& candidate = m_candidates[i];
    if (candidate.index >= GetKeyframeCount()) {
      VU_REPORT_ERROR("%s", kPanoramaError);
      return previous;
    }
    double keyPitch, keyYaw;
    ViewDirection(GetKeyframe(static_cast<int32_t>(candidate.index))->GetPose(), keyPitch, keyYaw);
    candidate.yawDiff = std::fabs(keyYaw - yaw);
    candidate.pitchDiff = std::fabs(keyPitch - pitch);
  }
  return PickPanoramaCandidate(m_candidates, m_candidateCount);
}

void vucQuillonKeyframesManager::SelectKeyframe(FptProjectionMatrix& pose) {
  if (!IsLearning() && !IsMapMode()) {
    vucRUD_KeyframesManager::SelectKeyframe(pose);
    return;
  }
  // The current selection is passed as the fallback, so a search without a result keeps the
  // keyframe in use.
  m_selection.selected = SelectPanoramaKeyframe(m_selection.selected, pose);
}

// ---------------------------------------------------------------------------
// Learning

bool vucQuillonKeyframesManager::ShouldLearnKeyframe(const vucRUD_Keyframe& selected,
                                                     const FptProjectionMatrix& pose,
                                                     int32_t inliers, int& x, int& y) {
  double keyPitch, keyYaw, pitch, yaw;
  ViewDirection(selected.GetPose(), keyPitch, keyYaw);
  ViewDirection(pose, pitch, yaw);
  const double yawDiff = (keyYaw - yaw) * kKeyframeRadiansToDegrees;
  const double pitchDiff = (keyPitch - pitch) * kKeyframeRadiansToDegrees;
  const vusPanoramaRecord& p = m_quillon.panorama;
  bool pass = false;
  // First of two tests: the smaller angles count only when the pose has few inliers. With the
  // default threshold of 12, a pose with 11 inliers can pass here, while one with 12 has to turn
  // by the maximal angles.
  if (m_keyframeMode == kModeInliers && inliers < m_creationThreshold && !m_justCreated &&
      GetPoseSteps() >= kMinPoseSteps)
    pass = std::fabs(yawDiff) > p.minimalYaw || std::fabs(pitchDiff) > p.minimalPitch;
  if (!pass) {
    if (m_justCreated) return false;
    // The larger angles call for a keyframe however many inliers there are and whatever the
    // keyframe mode is.
    pass = std::fabs(yawDiff) > p.maximalYaw || std::fabs(pitchDiff) > p.maximalPitch;
  }
  if (!pass) return false;
  LogConsole("Relative rotations : Yaw %.2f | Pitch %.2f\n", yawDiff, pitchDiff);
  // A direction beyond the map has no cell: never learnt.
  const bool inside = MapCell(pose, x, y);
  // A direction that already has a keyframe is not learnt again, and the count limit keeps the new
  // index representable in a cell.
  return inside && m_map && Cell(x, y) == kEmptyCell && GetKeyframeCount() < kMaxLearntKeyframes;
}

bool vucQuillonKeyframesManager::DecideLearning(const vucRUD_Keyframe* selected,
                                                const FptProjectionMatrix& pose, int32_t inliers,
                                                bool noCreation, int& x, int& y) {
  // After a creation the set flag makes the test fail once, and that failure clears it here, so at
  // least one pose step lies between two learnt keyframes. x and y are meaningful only when the
  // test got as far as the map.
  if (!selected || !ShouldLearnKeyframe(*selected, pose, inliers, x, y)) {
    m_justCreated = false;
    return false;
  }
  return !noCreation;
}

vusRUD_KeyframeStepResult vucQuillonKeyframesManager::ComputePoseFromKeyframe(
    const vusRUD_KeyframeStepTools& tools, vucRUD_Keyframe& previous, vucRUD_Keyframe& current,
    int32_t& previousOnlyCount, bool previousOnlyBefore, vucRUD_MeshPicker& picker,
    vucMesh3D& mesh) {
  // The shared step comes first because the learning test needs the frame's refined pose and its
  // inlier count.
  vusRUD_KeyframeStepResult result = vucRUD_KeyframesManager::ComputePoseFromKeyframe(
      tools, previous, current, previousOnlyCount, previousOnlyBefore, picker, mesh);
  if (!IsLearning()) return result;
  int x = -1, y = -1;
  if (!DecideLearning(GetSelectedKeyframe(), current.GetPose(), result.inliers,
                      previousOnlyBefore, x, y))
    return result;
  const int32_t before = GetKeyframeCount();
  CreateOnlineKeyframe(previous, current, picker, mesh);
  // The creation is judged by the list's growth; if nothing was added, saving and marking would
  // act on an older keyframe.
  if (GetKeyframeCount() == before) {
    m_justCreated = false;
    return result;
  }
  m_justCreated = true;
  result.keyframeCreated = true;
  char name[64];
  // The file number is the count after the creation, one more than the index in the map: the fifth
  // keyframe is saved as keyFrameOffline0005 and its cell holds 4.
  std::snprintf(name, sizeof name, kLearntKeyframe, GetKeyframeCount());
  SaveLastKeyframe(std::string(name) + ".kf", std::string(name) + ".bmp", m_learningFolder);
  MarkLearntKeyframe(x, y);
  return result;
}

// ---------------------------------------------------------------------------
// Keyframe rendering

bool PatchSamplingMap(const double G[9], double x, double y, float map[6]) {
  // G leads from keyframe to frame, while sampling needs the keyframe position for a given frame
  // pixel, hence the inverse.
  double h[9];
  if (Matrix3dInverse(h, G) == 0.0) return false;
  const double w = h[6] * x + h[7] * y + h[8];
  if (w == 0.0) return false;
  const double u = (h[0] * x + h[1] * y + h[2]) / w;
  const double v = (h[3] * x + h[4] * y + h[5]) / w;
  // Value and partial derivatives of the projective map, by the quotient rule. For G = diag(2, 2,
  // 1) at (10, 20), w is 1, (u, v) is (5, 10) and the map is 0.5, 0, 5, 0, 0.5, 10: one frame
  // pixel steps half a keyframe pixel.
  const double values[6] = {(h[0] - u * h[6]) / w, (h[1] - u * h[7]) / w, u,
                            (h[3] - v * h[6]) / w, (h[4] - v * h[7]) / w, v};
  for (int i = 0; i < 6; ++i) {
    // Entries before a non-finite one are already written, so the map may be used only when the
    // function returns true.
    if (!std::isfinite(values[i])) return false;
    map[i] = static_cast<float>(values[i]);
  }
  return true;
}

void vucQuillonKeyframesManager::ComputePointRegion(vucRUD_Keyframe& keyframe, int window) {
  // A box once set is kept, even if a later call brings another window. The early returns below
  // leave -1 in place, so the next call tries again.
  if (keyframe.boundsX != -1) return;
  const vucRUD_FeaturePointTable& points = keyframe.GetPoints();
  const IplImage* image = keyframe.GetImage();
  double minU = 0, minV = 0, maxU = 0, maxV = 0;
  const bool any = points.MeasureValidBounds(minU, minV, maxU, maxV);
  if (!any || !image) return;
  // The corner is truncated and then widened: minU 100.7 with a window of 16 gives 84, and maxU
  // 300.2 gives 316, a width of 232.
  const int x0 = std::max(0, static_cast<int>(minU) - window);
  const int y0 = std::max(0, static_cast<int>(minV) - window);
  const int x1 = std::min(image->width, static_cast<int>(maxU) + window);
  const int y1 = std::min(image->height, static_cast<int>(maxV) + window);
  if (x1 <= x0 || y1 <= y0) return;
  keyframe.boundsX = x0;
  keyframe.boundsY = y0;
  keyframe.boundsWidth = x1 - x0;
  keyframe.boundsHeight = y1 - y0;
}

vusRUD_KeyframeRender vucQuillonKeyframesManager::RenderKeyframe(
    const vusRUD_KeyframeRenderCall& call) {
  // At the keyframe's own pose the whole-keyframe modes render only around its points.
  if (m_keyframePoseStandsIn && (m_reprojectionMode == 1 || m_reprojectionMode == 2))
    ComputePointRegion(call.keyframe, call.window);
  if (m_reprojectionMode == 3) {
    // Chosen as the rewarp of N x N squares chooses; each patch is rendered
    // at the correlation window's size, which the patch matcher reads centred.
    vucRUD_Keyframe& keyframe = call.keyframe;
    // Truncated to whole pixels: a window of 15 at the default ratio of 1.5 gives 22. The lower
    // bound of 1 in the call covers small ratios.
    const int N = static_cast<int>(call.window * m_quillon.reRenderWinSizeRatio);
    m_renderer->RewarpPatches(call.pose, keyframe.GetPose(), keyframe.GetPoints(),
                              keyframe.GetImage(), call.window, m_planar, std::max(N, 1));
    vusRUD_KeyframeRender render;
    render.points = &keyframe.GetPoints();
    render.patches = true;
    return render;
  }
  if (m_planar && m_reprojectionMode == 2) return RenderWithRenderedPoints(call);
  if (m_planar) return RenderWholeKeyframe(call, false);
  RewarpPatches(call.pose, call.keyframe, call.window);
  vusRUD_KeyframeRender render;
  render.points = &call.keyframe.GetPoints();
  return render;
}

vusRUD_KeyframeRender vucQuillonKeyframesManager::RenderWithRenderedPoints(
    const vusRUD_KeyframeRenderCall& call) {
  vusRUD_KeyframeRender render = RenderWholeKeyframe(call, false);
  const IplImage* image = m_renderer->GetImage();
  if (!image) return render;
  // The table is made on first use and reused; the returned render points into it, so its points
  // are good only until the next call.
  if (!m_renderedPoints) m_renderedPoints = std::make_unique<vucRUD_FeaturePointTable>();
  vucRUD_FeaturePointTable& rendered = *m_renderedPoints;
  // The mask is in the keyframe's pixels; the render has the processing size,
  // which the keyframe's image has too unless a description came in another size.
  const vucRUD_ExclusionMask* own = call.keyframe.GetMask();
  const IplImage* mask = own ? own->GetMask() : nullptr;
  if (mask && (mask->width != image->width || mask->height != image->height)) mask = nullptr;
  const bool atKeyframePose = m_keyframePoseStandsIn;
  call.detector.Detect(image, mask, rendered, atKeyframePose);
  rendered.BackProject(call.picker, call.mesh, call.pose, m_settings.useGpuBackProjection,
                       m_settings.pickNearestFacet);
  // Dropping comes before placing, so at the frame's pose only the points kept on the mesh are
  // placed for matching.
  if (!atKeyframePose) rendered.Compact();
  PlaceRenderedPoints(rendered, *image, call.window);
  render.points = &rendered;
  return render;
}

bool vucQuillonKeyframesManager::KeyframeRoiOf(const vusKeyframeDesc& desc) const {
  return desc.computeIpOnRoi;
}

void vucQuillonKeyframesManager::RewarpPatches(const FptProjectionMatrix& P,
                                               vucRUD_Keyframe& keyframe, int window) {
  vucRUD_FeaturePointTable& table = keyframe.GetPoints();
  table.ProjectAll(P);
  // Cleared before the early return below, so that without an image no point keeps an inside flag
  // from an earlier frame.
  for (int i = 0; i < table.GetCount(); ++i) table[i].inside = 0;
  IplImage* work = m_renderer->GetImage();
  const IplImage* image = keyframe.GetImage();
  const int N = static_cast<int>(window * m_quillon.reRenderWinSizeRatio);
  if (!work || !image || N < 1) return;
  cvSetZero(work);
  const FptProjectionMatrix& K = keyframe.GetPose();
  const int half = N / 2;
  double origin[3], view[3] = {0.0, 0.0, 0.0};
  // One ray through the middle of the frame stands for the viewing direction of every point in the
  // cull test.
  PickingViewRay(P, work->width / 2, work->height / 2, origin, view);
  // Comparing cosines avoids an acos per point: a cull angle of 60 degrees gives 0.5, and a plane
  // seen head-on has a facing of 1.
  const double cull = std::cos(m_renderer->GetCullAngle() * kCullPi / 180.0);
  int nearMargin = 0, farMargin = 0;
  vucRUD_PlanarKeyframeRenderer::PatchMargins(N, nearMargin, farMargin);
  // Keyframe pixels to keyframe camera rays, frame camera rays to frame pixels.
  const double KkInv[9] = {1.0 / K.fx, 0.0, -K.cx / K.fx, 0.0, 1.0 / K.fy, -K.cy / K.fy,
                           0.0,        0.0, 1.0};
  const double Kf[9] = {P.fx, 0.0, P.cx, 0.0, P.fy, P.cy, 0.0, 0.0, 1.0};
  for (int i = 0; i < table.GetCount(); ++i) {
    vucRUD_FeaturePoint& p = table[i];
    const double* n = p.normal;
    const double facing = -(n[0] * view[0] + n[1] * view[1] + n[2] * view[2]);
    // Each condition is a negated pass test, so a NaN coordinate or normal fails the comparison
    // and the point is skipped.
    if (!p.valid || !(cull <= facing) || !(p.u - half > 0) || !(p.u + half < image->width) ||
        !(p.v - half > 0) || !(p.v + half < image->height) || !(nearMargin < p.projU) ||
        !(p.projU < work->width - farMargin) || !(nearMargin < p.projV) ||
        !(p.projV < work->height - farMargin))
      continue;
    // Top left corner of the square around the rounded position: projU 100.3 with N = 24 gives 100
    // - 12 = 88, columns 88 to 111.
    const int x0 = static_cast<int>(p.projU + 0.5) - half;
    const int y0 = static_cast<int>(p.projV + 0.5) - half;
    if (x0 < 0 || y0 < 0 || x0 + N > work->width || y0 + N > work->height) continue;
    double M[9], MK[9], G[9];
    // M carries keyframe camera rays to frame camera rays by way of the point's plane. Multiplying
    // KkInv on the right and Kf on the left makes G a pixel-to-pixel map.
    KfPlaneInducedHomography(K, P, n, p.planeOffset, M);
    Matrix3dMultiply(MK, M, KkInv);
    Matrix3dMultiply(G, Kf, MK);
    float values[6];
    // The expansion point is the square's true centre, 99.5 for columns 88 to 111, because
    // cvGetQuadrangleSubPix measures destination pixels from (N - 1) / 2.
    if (!PatchSamplingMap(G, x0 + (N - 1) * 0.5, y0 + (N - 1) * 0.5, values)) continue;
    CvMat map = cvMat(2, 3, CV_32FC1, values);
    // The region makes the N x N square the whole destination, which sets both the size sampled
    // and where it is written. It is reset right after, so that later users of the work image see
    // all of it.
    cvSetImageROI(work, cvRect(x0, y0, N, N));
    cvGetQuadrangleSubPix(image, work, &map);
    cvResetImageROI(work);
    p.inside = 1;
  }
  if (vucRUD_DebugWindows* windows = m_renderer->GetDebugWindows())
    windows->ShowCopy(kRewarpPatchWindow, work);
}

// ---------------------------------------------------------------------------
// Files

bool vucQuillonKeyframesManager::WriteAutoGeneratedTrackingDirectory() {
  char name[128];
  std::snprintf(name, sizeof name, "autoGenerated%.0fx%.0f.tdir", m_fx, m_fy);
  const std::string path = WithSeparator(m_calibrationFolder) + name;
  std::ofstream file(path);
  if (file)
    file << FormatTDirText(GetWidth(), GetHeight(), m_fx, m_fy, GetWidth() * 0.5,
                           GetHeight() * 0.5);
  // Closing flushes the text, so the check below catches a failed write as well as a file that
  // could not be opened.
  file.close();
  if (!file) {
    std::string text = RUD_Message(kMsgTDirNotWritten);
    char message[1024];
    std::snprintf(message, sizeof message, text.empty() ? "%s" : text.c_str(), path.c_str());
    VU_LOG_WARNING("%s", message);
    ReportErrorF(kErrorBoxTitle, 0, "%s", message);
    return false;
  }
  m_calibrationPath = path;
  return true;
}

bool vucQuillonKeyframesManager::SaveLastKeyframe(const std::string& keyframeFile,
                                                  const std::string& imageFile,
                                                  const std::string& folder) {
  // A focal length of -1 means none is set. The result is not looked at: the keyframe is saved
  // even when the tracking directory could not be written.
  if (m_fx != -1.0) WriteAutoGeneratedTrackingDirectory();
  return vucRUD_KeyframesManager::SaveLastKeyframe(keyframeFile, imageFile, folder);
}

// ---------------------------------------------------------------------------
// Initialisation

int32_t vucQuillonKeyframesManager::InitKeyframeCount() const {
  const int32_t setting = m_settings.initFirstN, count = GetKeyframeCount();
  // With 10 keyframes a setting of 3 gives 3, 20 gives 10, 0 gives 10 and a negative one gives 0.
  if (setting >= 1) return std::min(setting, count);
  return setting < 0 ? 0 : count;
}

bool vucQuillonKeyframesManager::ChooseInitKeyframe(
    const std::function<int32_t(int32_t)>& score) {
  const int32_t n = InitKeyframeCount();
  if (n == 1) {
    m_selection.selected = 0;
    return true;
  }
  // Starting at -1 lets a keyframe with a score of 0 win when nothing better competes. Equal
  // scores keep the earlier one: 8, 12, 12 selects index 1.
  int32_t best = -1, bestIndex = -1;
  auto consider = [&](int32_t i) {
    const int32_t s = score(i);
    if (s > best) {
      best = s;
      bestIndex = i;
    }
  };
  for (int32_t i = 0; i < n; ++i) {
    const vucRUD_Keyframe& keyframe = *m_keyframes[i];
    if (!keyframe.active) continue;
    const bool allowed = keyframe.kind == VU_KEYFRAME_OFFLINE    ? m_settings.initWithOffline
                         : keyframe.kind == VU_KEYFRAME_HANDMADE ? m_settings.initWithHandmade
                         : keyframe.kind == VU_KEYFRAME_ONLINE   ? m_settings.initWithOnline
                                                                 : false;
    if (allowed) consider(i);
  }
  // The last keyframe competes here whatever its kind and even beyond the first N. If the loop
  // already scored it, an equal second score changes nothing.
  if (m_quillon.initWithLastOnlineKf && GetKeyframeCount() > 0) consider(GetKeyframeCount() - 1);
  // The previously tracked index may be unset or point past a shortened list, so its range is
  // checked before it is scored.
  const int32_t tracked = m_selection.previousSelected;
  if (m_quillon.initWithPreviouslyTrackedKf && tracked >= 0 && tracked < GetKeyframeCount() &&
      tracked != bestIndex)
    consider(tracked);
  if (bestIndex < 0) {
    m_selection.selected = 0;
    return false;
  }
  m_selection.selected = bestIndex;
  return true;
}
