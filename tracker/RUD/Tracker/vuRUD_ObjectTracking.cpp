/*
 * Follows one target through the video and keeps its pose. Configure builds the model, the mask,
 * the keyframes and the solvers from the tracking context; a first pose then comes from
 * AutoInitialize or InitializeFromKeyframes. For a tracked frame, CopyCurrentToPrevious must save
 * the last result before TrackInterestPoints refills the current table; UpdatePose then corrects
 * the pose against a keyframe, the previous frame or both, and PostStep handles loss and the image
 * region. The steps share m_state, the two working frames and m_region, where the next points are
 * searched.
 */
#include "tracker/RUD/Tracker/vuRUD_ObjectTracking.h"

#include <opencv2/core/core_c.h>
#include <opencv2/core/types.hpp>

#include <algorithm>
#include <cmath>

#include "core/Configuration/vuPathManager.h"
#include "core/Error/vuErrorReporter.h"
#include "core/Error/vuReportErrorF.h"
#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "core/Log/vuRUD_MessageManager.h"
#include "geometry/Geometry/FptProjectionMatrix.h"
#include "geometry/Geometry/vuMesh3D.h"
#include "geometry/Geometry/vuVoxelBoundingTreeMesh.h"
#include "geometry/Minimizer/vuRUD_FlowPoints.h"
#include "geometry/Minimizer/vuRUD_MatchBuffers.h"
#include "tracker/RUD/Config/vuRUD_ContextSections.h"
#include "tracker/RUD/Config/vuRUD_KeyframeSections.h"
#include "tracker/RUD/Config/vuRUD_PreProcessingConfig.h"
#include "tracker/RUD/Config/vuRUD_SubImageConfig.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/Config/vuTrackingContext.h"
#include "tracker/RUD/Config/vuTrackingModels.h"
#include "tracker/RUD/ObjectDetection/vuObjectDetectionManager.h"
#include "tracker/RUD/PointingDetection/vuRUD_PointingDetectionManager.h"
#include "tracker/RUD/Tracker/vuProfiler.h"
#include "tracker/RUD/Tracker/vuRUD_CorrelationsDetector.h"
#include "tracker/RUD/Tracker/vuRUD_DetectorKinds.h"
#include "tracker/RUD/Tracker/vuRUD_ExclusionMask.h"
#include "tracker/RUD/Tracker/vuRUD_FieldOfView.h"
#include "tracker/RUD/Tracker/vuRUD_FeaturePointTable.h"
#include "tracker/RUD/Tracker/vuRUD_InterestPointDetector.h"
#include "tracker/RUD/Tracker/vuRUD_Keyframe.h"
#include "tracker/RUD/Tracker/vuRUD_KeyframesManager.h"
#include "tracker/RUD/Tracker/vuRUD_MoveDetector.h"
#include "tracker/RUD/Tracker/vuRUD_Picking.h"
#include "tracker/RUD/Tracker/vuRUD_TargetSettings.h"
#include "tracker/RUD/Tracker/vuRansacFitP3P.h"
#include "tracker/RUD/Tracker/vuTrackerStatistics.h"
#include "video/Input/vuRUD_SubImage.h"
#include "video/Video/vuImageBuffer.h"

namespace {

constexpr char kMsgBadModelScale[] = "Model scale %g refused for axis %c: a scale must be a finite number other than 0\n";
constexpr char kMsgNoVoxelTree[] = "Unable to build the voxel tree of the target's model\n";
constexpr char kMsgNoPlane[] = "Allocation error: could not create a 3D model";
constexpr char kMsgNoDetectorKind[] = "No detector kind %s registered: target '%s' cannot auto-initialise\n";
constexpr char kMsgDetectorBoxTitle[] = "ERROR MIRADOR";
/// Message numbers of the tracking message table.
constexpr int kMsgUnknownParameter = 121;  // "Warning ! the parameter '%s' in section '%s' is unknown"
constexpr int kMsgBadParameter = 115;      // "The parameter '%s' in section [%s] is not filled correctly"
constexpr int kMsgTranslatedKeyframe = 136;  // "<GenerateTranslatedKeyframe> must be true ..."

/// Cells per side of the plane model of a planar target.
constexpr int32_t kPlaneCells = 4;
/// Records of the flow points' destination.
constexpr int kFlowCapacity = 10000;
constexpr double kRadiansToDegrees = 180.0 / kFovPi;

/// A scale of 0 collapses the model for good (undoing it divides by 0) and a
/// non-finite one poisons every vertex; a negative one mirrors the model.
bool UsableScale(double s) { return std::isfinite(s) && s != 0.0; }

constexpr char kMsgFlatModelImage[] =
    "%s: PLANEWIDTH in <TARGET_TRACKING> of target '%s' is %g and PLANEHEIGHT %g: its model "
    "image, %u pixels wide, would be less than one pixel high\n";

/// A plane far wider than high (PLANEWIDTH 1e30) leaves the model image of an
/// auto-initialisation keyframe no row, and its detector says only that it
/// cannot load the image: beside that, the cause names the tracking file and
/// the plane's sizes.
void WarnOfFlatModelImage(const vucTrackingContext& context, const vucTargetConfig& target,
                          const vucObjectDetectionManager& detection, const std::string& name,
                          double width, double height) {
  bool failed = false;
  // A detector that could not be made shows as a null entry in the manager.
  for (int32_t i = 0; i < detection.GetDetectorCount(); ++i) failed |= !detection.GetDetector(i);
  const vucKeyframeManagerConfig* keyframes = target.GetKeyframeManager();
  // The plane's width is a divisor below, so sizes that are not positive end the check here.
  if (!failed || !keyframes || !(width > 0 && height > 0)) return;
  for (int32_t i = 0; i < keyframes->CountAutoInitKeyframes(); ++i) {
    const vucPlanarDetectorConfig* section = keyframes->GetAutoInitDetectorConfig(i);
    if (!section) continue;
    const uint32_t pixels = section->GetRecord().ModelImageWidth;
    // Rows of the model image: 640 pixels for a plane 1000 wide and 1 high give 0.64, truncated to
    // 0, and the warning follows; a height of 2 gives 1.28 and passes.
    if (std::trunc(pixels * height / width) >= 1) continue;
    // The detector's text has no line end: the cause starts a line of its own.
    LogConsoleError("\n");
    LogConsoleProgramError(kMsgFlatModelImage, context.GetFileName().c_str(), name.c_str(), width,
                           height, pixels);
    return;
  }
}

/// Subdivision argument of the voxel tree of a tracked model.
constexpr uint32_t kVoxelSubdivisions = 1;

/// The bounds of the table's valid points, each truncated to whole pixels.
vusRUD_Region PointBounds(const vucRUD_FeaturePointTable& points) {
  double minU, minV, maxU, maxV;
  points.GetBounds(minU, minV, maxU, maxV);
  return {static_cast<int>(minU), static_cast<int>(minV), static_cast<int>(maxU),
          static_cast<int>(maxV)};
}

}  // namespace

// Makes the helpers that live as long as the tracker. The mesh, its voxel tree, the minimiser, the
// keyframes and the detection come later, which is why the steps below test them for null.
vucRUD_ObjectTracking::vucRUD_ObjectTracking()
    : m_mask(std::make_unique<vucRUD_ExclusionMask>()),
      m_matchBuffers(std::make_unique<vucRUD_MatchBuffers>()),
      m_pairs(vucRUD_FeaturePointTable::kCapacity),
      m_interestPoints(std::make_unique<vucRUD_InterestPointDetector>()),
      m_correlations(std::make_unique<vucRUD_CorrelationsDetector>()),
      m_currentFrame(std::make_unique<vucRUD_Keyframe>()),
      m_previousFrame(std::make_unique<vucRUD_Keyframe>()),
      m_ransac(std::make_unique<vucRansacFitP3P>()),
      m_picker(std::make_unique<vucRUD_Picking>()),
      m_moveDetector(std::make_unique<vucRUD_MoveDetector>()) {
  // Three points leave up to four possible camera poses; a fourth is needed to tell them apart.
  m_ransac->SetSampleSize(4);
  // The working frames read the manager's buffers; their own are not used.
  m_currentFrame->SetImage(nullptr);
  m_previousFrame->SetImage(nullptr);
}

// Defined here, where the types held by the unique pointers are complete and can be deleted.
vucRUD_ObjectTracking::~vucRUD_ObjectTracking() = default;

// Translates the configured method into the steps UpdatePose runs: mode 0 uses the keyframe only,
// 2 the previous frame only, 4 both, and 5 both followed by one more two-frame solve. An unknown
// method is run as mode 4, while the minimiser receives the number as configured.
void vucRUD_ObjectTracking::SetTrackingMethod(int method) {
  switch (method) {
    case 0: m_trackingMode = 0; break;
    case 1: m_trackingMode = 2; break;
    case 2: m_trackingMode = 4; break;
    case 3: m_trackingMode = 5; break;
    default: m_trackingMode = 4; break;
  }
  // The minimiser weights (uses the previous matches) unless the method is 5.
  m_minimiserSettings.trackingMethod = method;
  // Configure calls this before it creates the minimiser; CreateMinimiser then brings the same
  // method in its own settings.
  if (m_minimiser) m_minimiser->Configure(m_minimiserSettings);
}

// Replaces any earlier minimiser. The settings are kept so that SetTrackingMethod can change one
// field and apply the rest again.
void vucRUD_ObjectTracking::CreateMinimiser(const FptProjectionMatrix& camera,
                                            const vusPoseProblemSettings& settings) {
  m_minimiser = std::make_unique<vucRUD_PoseProblem>(camera);
  m_minimiserSettings = settings;
  m_minimiser->Configure(m_minimiserSettings);
}

// Takes ownership of the mesh; a null one is ignored and the present model stays.
void vucRUD_ObjectTracking::SetMesh(std::unique_ptr<vucMesh3D> mesh) {
  if (!mesh) return;
  // The picker holds a plain pointer to the tree, and the tree was built from the old mesh. They
  // are let go in that order before the mesh itself is replaced.
  m_picker->SetVoxelTree(nullptr);
  m_voxelTree.reset();
  m_mesh = std::move(mesh);
  // The new vertices carry no scale yet, and ScaleAxis works from these values.
  m_scale[0] = m_scale[1] = m_scale[2] = 1.0;
  RebuildVoxelTree();
}

// Must follow every change of the vertices made here, or picks would hit the old shape. The picker
// is detached first so that it does not keep a pointer to a deleted tree; if building fails it is
// left with none.
void vucRUD_ObjectTracking::RebuildVoxelTree() {
  m_picker->SetVoxelTree(nullptr);
  m_voxelTree.reset();
  if (!m_mesh) return;
  m_mesh->ComputeBoundingBox();
  m_voxelTree = LoadOrCreateVoxelOBBTreeMesh(nullptr, m_mesh.get(), kVoxelSubdivisions);
  if (!m_voxelTree) LogConsoleProgramError(kMsgNoVoxelTree);
  m_picker->SetVoxelTree(m_voxelTree.get());
}

// Sets an absolute scale although the mesh can only be multiplied: going from 2 to 3 multiplies
// the vertices by 1.5. An unusable value leaves both the mesh and the stored scale as they are.
void vucRUD_ObjectTracking::ScaleAxis(int axis, double s) {
  if (!UsableScale(s)) {
    LogConsoleProgramError(kMsgBadModelScale, s, "xyz"[axis]);
    return;
  }
  // The factor is rounded to single precision before it is applied, so repeated changes may drift
  // by rounding.
  const double factor = static_cast<float>(s / m_scale[axis]);
  m_scale[axis] = s;
  if (!m_mesh) return;
  if (axis == 0) m_mesh->ScaleX(factor);
  if (axis == 1) m_mesh->ScaleY(factor);
  if (axis == 2) m_mesh->ScaleZ(factor);
  // Back-projection reads the tree: it must follow the scaled vertices.
  if (factor != 1.0) RebuildVoxelTree();
}

bool vucRUD_ObjectTracking::UsableModelScale(double s) { return UsableScale(s); }

void vucRUD_ObjectTracking::SetModelScaleX(double s) { ScaleAxis(0, s); }
void vucRUD_ObjectTracking::SetModelScaleY(double s) { ScaleAxis(1, s); }
void vucRUD_ObjectTracking::SetModelScaleZ(double s) { ScaleAxis(2, s); }

// Reads groups of four numbers up to the first one that truncates to -1. The values 10, 20, 30,
// 40, -1 give one rectangle; 10, 20, -1 give none, because two is not a multiple of four. A list
// without the end mark gives none either.
std::vector<std::array<int, 4>> vucRUD_ObjectTracking::ParseExclusionRectangles(
    const float (&values)[kExclusionValues]) {
  int end = -1;
  for (int i = 0; i < kExclusionValues && end < 0; ++i)
    if (static_cast<int>(values[i]) == -1) end = i;
  std::vector<std::array<int, 4>> rectangles;
  if (end < 0 || end % 4 != 0) return rectangles;
  for (int i = 0; i < end; i += 4)
    rectangles.push_back({static_cast<int>(values[i]), static_cast<int>(values[i + 1]),
                          static_cast<int>(values[i + 2]), static_cast<int>(values[i + 3])});
  return rectangles;
}

// The new mask is built aside and replaces the old one only when it could be created, so a failure
// keeps the former search region. Success deletes the old mask, and with it the image
// GetSearchRegion returned before.
bool vucRUD_ObjectTracking::CreateObjectMask(int width, int height,
                                             const float (&values)[kExclusionValues]) {
  auto mask = std::make_unique<vucRUD_ExclusionMask>();
  if (!mask->Create(width, height, false)) return false;
  for (const std::array<int, 4>& r : ParseExclusionRectangles(values))
    mask->ExcludeRect(r[0], r[1], r[2], r[3]);
  m_mask = std::move(mask);
  return true;
}

// The image belongs to m_mask; callers must not release it or hold it across CreateObjectMask.
IplImage* vucRUD_ObjectTracking::GetSearchRegion() const { return m_mask->GetMask(); }

vusRUD_Region vucRUD_ObjectTracking::PlaneRegion(const FptProjectionMatrix& pose,
                                                 double planeWidth, double planeHeight,
                                                 int width, int height, double corners[8]) {
  const double w = planeWidth / 2, h = planeHeight / 2;
  const double object[4][2] = {{w, h}, {-w, h}, {-w, -h}, {w, -h}};
  for (int i = 0; i < 4; ++i) pose.Project(corners[2 * i], corners[2 * i + 1], object[i][0], object[i][1], 0.0);
  double x0 = corners[0], x1 = corners[0], y0 = corners[1], y1 = corners[1];
  for (int i = 1; i < 4; ++i) {
    x0 = std::min(x0, corners[2 * i]);
    x1 = std::max(x1, corners[2 * i]);
    y0 = std::min(y0, corners[2 * i + 1]);
    y1 = std::max(y1, corners[2 * i + 1]);
  }
  // Truncated; x0, y0 raised to 0 and x1, y1 lowered to the last column and
  // row. A box that lies wholly outside keeps x0 > x1 (or y0 > y1), which
  // callers read as "beyond the image". Values past the int range (or not
  // finite) are held at a large bound rather than overflowing.
  constexpr double kFar = 1 << 28;
  auto trunc = [&](double v) {
    // A NaN has no order for clamp and no defined conversion to int, so it becomes 0.
    if (std::isnan(v)) return 0;
    return static_cast<int>(std::clamp(v, -kFar, kFar));
  };
  vusRUD_Region r;
  r.x0 = std::max(0, trunc(x0));
  r.y0 = std::max(0, trunc(y0));
  r.x1 = std::min(width - 1, trunc(x1));
  r.y1 = std::min(height - 1, trunc(y1));
  return r;
}

// ---------------------------------------------------------------------------
// Working frames and accessors

void vucRUD_ObjectTracking::SetCurrentFrameImage(vusImageBuffer* frame) {
  // The buffer is stored here for the image steps and in the working frame for the keyframe code;
  // both must name the same one. It is borrowed, so it has to outlive its use as the current
  // image.
  m_currentImage = frame;
  m_currentFrame->SetImage(frame);
}

void vucRUD_ObjectTracking::SetPreviousFrameImage(vusImageBuffer* frame) {
  // Same rule as for the current image. Matching and flow sampling read the previous pixels
  // through this pointer, so the buffer must still hold them when UpdatePose runs.
  m_previousImage = frame;
  m_previousFrame->SetImage(frame);
}

FptProjectionMatrix& vucRUD_ObjectTracking::GetPose() { return m_currentFrame->GetPose(); }
FptProjectionMatrix& vucRUD_ObjectTracking::GetPreviousPose() { return m_previousFrame->GetPose(); }
const FptProjectionMatrix& vucRUD_ObjectTracking::GetOutputPose() const {
  return m_currentFrame->GetPose();
}
vucRUD_FeaturePointTable& vucRUD_ObjectTracking::GetCurrentPoints() {
  return m_currentFrame->GetPoints();
}
vucRUD_FeaturePointTable& vucRUD_ObjectTracking::GetPreviousPoints() {
  return m_previousFrame->GetPoints();
}
// Null before Configure has made the keyframes manager, besides whatever the manager itself
// returns.
vucRUD_Keyframe* vucRUD_ObjectTracking::GetSelectedKeyframe() const {
  return m_keyframes ? m_keyframes->GetSelectedKeyframe() : nullptr;
}
int vucRUD_ObjectTracking::GetMaxDisparityU() const { return m_correlations->GetDisparityU(); }
int vucRUD_ObjectTracking::GetMaxDisparityV() const { return m_correlations->GetDisparityV(); }
// From then on PostStep skips the pointing update, until a Configure that asks for pointing
// detection creates it again.
void vucRUD_ObjectTracking::DeletePointingDetection() { m_pointing.reset(); }

// ---------------------------------------------------------------------------
// Configuration

namespace {

/// A message of the tracking table with its arguments filled in.
template <class... Args>
std::string TrackingMessage(int number, Args... args) {
  const std::string format = RUD_Message(number);
  if constexpr (sizeof...(Args) == 0) {
    return format;  // nothing to fill in: the text is not read as a format
  } else {
    // An empty text has nothing to fill. The format comes from the message table, so the arguments
    // must match its conversions in number and type.
    if (format.empty()) return std::string();
    // snprintf cuts a longer message at 511 characters and still ends it properly.
    char text[512];
    std::snprintf(text, sizeof text, format.c_str(), args...);
    return text;
  }
}

vusPoseProblemSettings MinimiserSettings(const vusRUD_MinimizationRecord& r) {
  vusPoseProblemSettings settings;
  settings.trackingMethod = r.trackingMethod;
  settings.lockXYZ = r.lockXYZ;
  settings.lockRoll = r.lockRoll;
  settings.nbIterations = r.nbIterations;
  settings.useWeightIterations = r.useWeightIterations;
  settings.toleranceThreshold = r.toleranceThreshold;
  settings.errorTolKF = r.errorTolKF;
  settings.errorTolPF = r.errorTolPF;
  return settings;
}

vusFlowSettings FlowSettings(const vusRUD_KLTEngineRecord& r) {
  vusFlowSettings settings;
  settings.processingImageWidth = r.processingImageWidth;
  settings.processingImageHeight = r.processingImageHeight;
  settings.ipQuality = r.ipQuality;
  settings.ipMinDist = r.ipMinDist;
  settings.kltWinSize = r.kltWinSize;
  settings.kltPyrLevelNumber = r.kltPyrLevelNumber;
  return settings;
}

}  // namespace

// Sets the mode that selects the model, the detector and the way the image region is found, along
// with the first state.
void vucRUD_ObjectTracking::ApplyTargetType(int targetType, int offState) {
  switch (targetType) {
    case VU_TARGET_PLANAR_AUTOINIT:
    case VU_TARGET_FACE_AUTOINIT:
      // The target type is stored as the mode itself. Other methods test the mode for 0 (plane)
      // and 1 (face), so the two constants must keep those values.
      m_autoInitMode = targetType;
      m_state = VU_RUD_STATE_AUTOINIT;
      break;
    case VU_TARGET_PLANAR:
      // Mode 2 is a plane without automatic detection: it gets the plane mesh and the plane
      // region, but no detector.
      m_autoInitMode = 2;
      m_state = offState;
      break;
    case VU_TARGET_UNDEFINED:
      // Mode 4 is a target of free shape, whose region comes from its points instead of plane
      // corners.
      m_autoInitMode = 4;
      m_state = offState;
      break;
    default: {
      const std::string text =
          TrackingMessage(kMsgUnknownParameter, "TargetType", "[TARGET_TRACKING]");
      VU_LOG_WARNING("%s", text.c_str());
      // An unknown type is reported and then treated like an undefined one.
      m_autoInitMode = 4;
      m_state = offState;
      break;
    }
  }
}

std::unique_ptr<vucRUD_KeyframesManager> vucRUD_ObjectTracking::CreateKeyframesManager() {
  return std::make_unique<vucRUD_KeyframesManager>();
}

// Builds the whole target from one entry of the context. Returns null, with no member changed,
// when the settings cannot be obtained; otherwise the returned manager stays owned by this object
// and lives until the next Configure. The order matters: the keyframes need the mask, the interest
// points, the mesh and its tree, and detection needs the plane's sizes.
vucRUD_KeyframesManager* vucRUD_ObjectTracking::Configure(const vucTrackingContext& context,
                                                          int index) {
  vusRUD_TargetSettings settings;
  if (!GetTargetSettings(context, index, settings)) return nullptr;
  const vucTargetConfig& target = *settings.target;
  const int width = settings.processingWidth, height = settings.processingHeight;
  const vusRUD_TargetTrackingRecord& tracking = target.GetTargetTracking()->GetRecord();
  const vusRUD_MinimizationRecord& minimization = target.GetMinimization()->GetRecord();
  const vusRUD_CorrelationRecord& correlation = target.GetCorrelation()->GetRecord();
  const vusRUD_InitializationRecord& init = target.GetInitialization()->GetRecord();
  m_targetName = target.GetRecord().targetName;

  // Kind and first state.
  m_targetType = tracking.targetType;
  // Only targets without automatic detection use this; the others start in the auto-initialisation
  // state whatever doTrackingInit says.
  const int offState = context.GetGlobalConfig()->GetRecord().doTrackingInit ? VU_RUD_STATE_INIT
                                                                             : VU_RUD_STATE_OFF;
  ApplyTargetType(tracking.targetType, offState);

  SetTrackingMethod(minimization.trackingMethod);
  m_maxIterPreviousOnly = tracking.maxIterNbPreviousOnly;
  m_failureThresholdP = tracking.failureThresholdP;
  m_useGpuBackProjection = tracking.useGPUforBackProjection;
  m_pickNearestFacet = tracking.pickNearestFacet;
  m_autoInitUseQuality = tracking.autoInitUseQualityAnalysis;
  // A negative number of frames is held at 0, which also turns the drawing off.
  m_drawAutoInitFrames = std::max(0, tracking.nbFrameToDrawAutoInitObject);
  m_drawAutoInit = m_drawAutoInitFrames > 0;
  m_drawAutoInitCounter = 0;
  m_autoDeleteOnline = tracking.autoDeleteOnlineKeyframes;
  m_errorTolKF = minimization.errorTolKF;
  m_reprojectionThresholdKF = correlation.reprojectionErrorThresholdKF;
  m_reprojectionThresholdPF = correlation.reprojectionErrorThresholdPF;
  m_correlationWindow = correlation.correlationWindowSize;
  m_useSubImageMode = context.GetSubImageConfig()->GetRecord().useSubImageMode;

  SetMoveDetector(context, index, target.GetMoveDetector()->GetRecord().useMovementDetector);

  // Model.
  const bool planar = m_autoInitMode == 0 || m_autoInitMode == 2;
  // A planar target gets its generated mesh even without a model name. With neither a plane nor a
  // name, the mesh given earlier through SetMesh stays in use, scales included.
  if (!tracking.model.empty() || planar) {
    m_modelName = tracking.model;
    m_planeWidth = tracking.planeWidth;
    m_planeHeight = tracking.planeHeight;
    // Same order as in SetMesh: first the picker's pointer, then the tree, then the mesh it was
    // built from.
    m_picker->SetVoxelTree(nullptr);
    m_voxelTree.reset();
    m_mesh.reset();
    m_scale[0] = m_scale[1] = m_scale[2] = 1.0;
    std::unique_ptr<vucMesh3D> mesh;
    if (planar) {
      mesh = CreatePlaneMesh(m_planeWidth, m_planeHeight, kPlaneCells, kPlaneCells);
      if (!mesh) VU_REPORT_ERROR("%s", kMsgNoPlane);
    } else {
      mesh = LoadMesh(tracking.model);
      if (!mesh) {
        const std::string text = TrackingMessage(kMsgBadParameter, "Model", "TARGET_TRACKING");
        VU_REPORT_ERROR("%s", text.c_str());
      }
      m_modelFromFile = true;
    }
    m_mesh = std::move(mesh);
    const double scales[3] = {tracking.modelScaleX, tracking.modelScaleY, tracking.modelScaleZ};
    // With modelScalesXYInDouble only x and y are scaled, in double precision, and z keeps scale
    // 1. Otherwise all three axes are scaled, each factor rounded to float first.
    const int axes = m_variant.modelScalesXYInDouble ? 2 : 3;
    for (int axis = 0; axis < axes; ++axis) {
      if (!UsableScale(scales[axis])) {
        LogConsoleProgramError(kMsgBadModelScale, scales[axis], "xyz"[axis]);
        // A refused scale affects its own axis only, which stays at 1.
        continue;
      }
      const double factor = m_variant.modelScalesXYInDouble
                                ? scales[axis]
                                : static_cast<double>(static_cast<float>(scales[axis]));
      if (axis == 0) m_mesh->ScaleX(factor);
      if (axis == 1) m_mesh->ScaleY(factor);
      if (axis == 2) m_mesh->ScaleZ(factor);
      m_scale[axis] = scales[axis];
    }
    // One build after all the axes; a tree made earlier would not match the scaled vertices.
    RebuildVoxelTree();
  }

  m_initMatchThreshold = init.initMatchThreshold;

  const vusCameraParameters camera = m_variant.processingCameraOnly
                                         ? context.GetProcessingCamera()
                                         : context.GetTrackingCamera();

  // Done before the keyframes, whose points are computed inside this search region.
  CreateObjectMask(width, height, tracking.exclusionRectangles);

  m_interestPoints->Configure(context, index);
  m_correlations->Configure(context, index);
  m_useFlowTracking = tracking.useKLTRecursiveTracking;
  // Kept across calls of Configure; only its settings are renewed.
  if (!m_flowPoints) m_flowPoints = std::make_unique<vucRUD_FlowPoints>();
  m_flowPoints->Configure(FlowSettings(target.GetKLTEngine()->GetRecord()), width, height);
  m_flowPoints->SetPickFunction(PickMeshPointFlow);

  // Keyframes.
  m_keyframes = CreateKeyframesManager();
  m_keyframes->Configure(target, camera, width, height);
  m_keyframes->SetPlanar(planar);
  // Without a mesh there is nothing to place the keyframe points on, so they are not computed;
  // RebuildKeyframes can do it once SetMesh has supplied one.
  if (m_mesh)
    m_keyframes->ComputeKeyframePoints(*m_interestPoints, GetSearchRegion(), *m_picker, *m_mesh);

  // Poses, minimiser and RANSAC on the tracking camera.
  FptProjectionMatrix& pose = m_currentFrame->GetPose();
  // The camera goes in first: the minimiser, the RANSAC intrinsics and the work pose on the next
  // lines are all derived from this pose.
  pose.SetCamera(camera);
  CreateMinimiser(pose, MinimiserSettings(minimization));
  m_ransac->SetIntrinsics(pose.fx, pose.fy, pose.cx, pose.cy);
  // Copies the camera as well. TrackWithFlow later replaces only the rotation and translation
  // before it projects with this pose.
  m_workPose = pose;

  // The thresholds are configured in plain units and stored squared, like the two below: 3 becomes
  // 9.
  m_initRansacThreshold2 = init.ransacInlierThreshold * init.ransacInlierThreshold;
  m_initRansacMaxIter = init.maxRansacIterations;
  m_useRansacKF = tracking.useP3PRansacKFPoseEst;
  m_kfRansacThreshold2 = tracking.kfPoseEstRansacThresh * tracking.kfPoseEstRansacThresh;
  m_kfRansacMaxIter = tracking.kfPoseEstMaxRansacIter;
  m_useRansacPKF = tracking.useP3PRansacPKFPoseEst;
  m_pkfRansacThreshold2 = tracking.pkfPoseEstRansacThresh * tracking.pkfPoseEstRansacThresh;
  m_pkfRansacMaxIter = tracking.pkfPoseEstMaxRansacIter;

  // Dropped first, so a new configuration without pointing detection does not keep the old
  // manager.
  m_pointing.reset();
  if (target.GetPointingDetection()->GetRecord().usePointingDetection) {
    m_pointing = std::make_unique<vucRUD_PointingDetectionManager>();
    m_pointing->Configure(context, index);
  }

  ConfigureObjectDetection(context, index, camera);

  // The configured mode is remembered because PostStep switches the manager between it and 0 as
  // the target's size in the image changes.
  m_reprojectionMode = m_keyframes->GetReprojectionMode();
  return m_keyframes.get();
}

// Creates the detection manager for modes 0 (plane) and 1 (face) and leaves none for the others,
// which makes AutoInitialize return false. Configure must have stored the plane's sizes and the
// target's name before this call.
void vucRUD_ObjectTracking::ConfigureObjectDetection(const vucTrackingContext& context, int index,
                                                     const vusCameraParameters& camera) {
  m_detection.reset();
  if (m_autoInitMode != 0 && m_autoInitMode != 1) return;
  const vucTargetConfig& target = *context.GetMultiTargetConfig()->GetTarget(index);
  const vusRUD_AutoInitializationRecord& autoInit = target.GetAutoInitialization()->GetRecord();
  const char* tag = m_autoInitMode == 0 ? VU_DETECTOR_TAG_PLANE : VU_DETECTOR_TAG_FACE;
  vusRUD_DetectorKind kind;
  if (!FindDetectorKind(tag, kind))
    LogConsoleProgramError(kMsgNoDetectorKind, tag, m_targetName.c_str());
  m_detection = std::make_unique<vucObjectDetectionManager>();
  const int32_t type = m_detection->RegisterDetectorType(tag, kind.paramsFactory,
                                                         kind.detectorFactory);
  m_detection->SetFastInitialization(autoInit.fastInitialization);
  if (m_autoInitMode == 1) {
    // A face is initialised by detection whatever useObjectDetectionForAutoInit says; that switch
    // is read for planes only, further down.
    m_autoInitEnabled = true;
    m_detection->CreateDetectorParams(target);
    m_detection->InitDetectors(camera, std::string(), std::string());
    return;
  }
  m_detection->SetVerbose(autoInit.verboseComputation);
  m_autoInitEnabled = autoInit.useObjectDetectionForAutoInit;
  // The parameters are addressed by the type number that registration returned.
  m_detection->SetParameter(type, "GenerateTranslatedKeyframe",
                            static_cast<uint8_t>(autoInit.generateTranslatedKeyframe));
  m_detection->SetParameter(type, "useGpu", static_cast<uint8_t>(autoInit.useGpu));
  m_detection->SetParameter(type, "planeWidth", m_planeWidth);
  m_detection->SetParameter(type, "planeHeight", m_planeHeight);
  m_detection->SetSearchMode(
      ParseSearchMode(autoInit.searchMode, m_variant.searchesNDetectionsByFrame));
  m_detection->SetInitWithCurrentFrame(autoInit.initWithCurrentFrame);
  if (m_variant.searchesNDetectionsByFrame) m_detection->SetN(autoInit.nbrOfDetectionByFrame);
  m_detection->CreateDetectorParams(target);
  const vucPathManager* paths = context.GetPathManager();
  m_detection->InitDetectors(camera, paths->GetResolvedPath(VUMLTPATH_AUTOINIT),
                             paths->GetResolvedPath(VUPATH_BASEPATH));
  // Runs after InitDetectors because it recognises a failed model image by a null detector.
  WarnOfFlatModelImage(context, target, *m_detection, m_targetName, m_planeWidth, m_planeHeight);
  if (WarnsOfUntranslatedKeyframe(autoInit.generateTranslatedKeyframe,
                                  autoInit.fastInitialization)) {
    const std::string text = TrackingMessage(kMsgTranslatedKeyframe);
    VU_LOG_WARNING("%s", text.c_str());
    ReportErrorF(kMsgDetectorBoxTitle, 0, "%s", text.c_str());
  }
}

// The flag is only stored: the detector is configured whether enabled or not. Each call therefore
// drops what it has learned, and switching detection on in mid-sequence starts with new learning.
void vucRUD_ObjectTracking::SetMoveDetector(const vucTrackingContext& context, int index,
                                            bool enabled) {
  const vucTargetConfig* target = context.GetMultiTargetConfig()->GetTarget(index);
  m_moveDetectorEnabled = enabled;
  if (target) m_moveDetector->Configure(target->GetMoveDetector()->GetRecord());
}

// Not a plain query, as a negative answer can restart learning. Neither this method nor the next
// two look at m_moveDetectorEnabled, so a caller that wants the flag respected has to test it.
bool vucRUD_ObjectTracking::IsStill(const vucRUD_FeaturePointTable& points) {
  return m_moveDetector->IsStill(points);
}

// Give it only points of a well-tracked frame: whatever stays in place during learning becomes the
// reference for stillness.
void vucRUD_ObjectTracking::FeedMoveDetector(const vucRUD_FeaturePointTable& points) {
  m_moveDetector->Update(points);
}

// Null until learning is complete or when the current frame has no points; the caller owns the
// returned table.
std::unique_ptr<vucRUD_FeaturePointTable> vucRUD_ObjectTracking::GetMoveDetectorPoints() const {
  return m_moveDetector->GetStillPoints(m_currentFrame->GetPoints());
}

// Writes one focal length into the keyframes, both working poses and the minimiser, so that they
// project alike. Neither value may be 0, since both are divisors below.
void vucRUD_ObjectTracking::SetFocal(double fx, double fy) {
  if (m_keyframes) m_keyframes->SetFocal(fx, fy);
  for (FptProjectionMatrix* pose : {&m_currentFrame->GetPose(), &m_previousFrame->GetPose()}) {
    // Both the focal length in use and its fx0 counterpart are set, so the two do not disagree
    // afterwards.
    pose->fx = pose->fx0 = fx;
    pose->fy = pose->fy0 = fy;
  }
  if (m_minimiser) m_minimiser->SetFocal(fx, fy);
  const FptProjectionMatrix& previous = m_previousFrame->GetPose();
  // Full angle from the half width: 640 pixels with fx = 554.26 give 2 * atan(0.577), about 60
  // degrees.
  m_fovX = 2.0 * std::atan(previous.width / (2.0 * fx)) * kRadiansToDegrees;
  m_fovY = 2.0 * std::atan(previous.height / (2.0 * fy)) * kRadiansToDegrees;
}

// ---------------------------------------------------------------------------
// Auto-initialisation and reset

bool vucRUD_ObjectTracking::AutoInitialize(bool& faceDone, vucRUD_SubImage* subImage,
                                           int forcedDetector, const IplImage* mask) {
  // Matches of an earlier pose are dropped first, even when the call then gives up.
  m_matchBuffers->Reset();
  if (m_autoInitMode == 1) {
    // The caller's flag allows one face attempt until the caller clears it; it is set before the
    // other conditions are tested, so a call that fails them uses up the attempt too.
    if (faceDone) return false;
    faceDone = true;
  } else if (m_autoInitMode != 0) {
    return false;
  }
  if (!m_autoInitEnabled || !m_detection || !m_currentImage || !m_mesh) return false;
  // -1 leaves the active detectors as they are. Any other number leaves that detector as the only
  // active one, also after this call.
  if (forcedDetector != -1) {
    m_detection->DeactivateAll();
    m_detection->ActivateDetector(forcedDetector);
  }
  IplImage* frame = m_currentImage->image;
  m_detection->Run(frame, true, m_autoInitUseQuality, mask);
  // The sub-image record's own flags: UseSubImageMode, AdjustSubImageWithAI.
  const bool subImageMode = subImage && subImage->IsEnabled();
  const bool adjustWithAI = subImageMode && subImage->IsAdjustWithAI();
  // With nothing found, the sub-image is released from its hold, so the next detection may move
  // the window again.
  if (m_detection->GetResultCount() == 0) {
    if (adjustWithAI) subImage->SetHold(false);
    m_detectedIndex = -1;
    return false;
  }
  // Only the first result is used, however many the run returned.
  m_detectedIndex = m_detection->GetResultDetector(0);
  if (!m_detection->ComputePose(0)) return false;
  const double* R = m_detection->GetRotation();
  const double* T = m_detection->GetTranslation();
  const vusCameraParameters& camera = m_detection->GetCamera();
  vusRUD_DetectorKind kind;
  FindDetectorKind(m_autoInitMode == 1 ? VU_DETECTOR_TAG_FACE : VU_DETECTOR_TAG_PLANE, kind);
  vucObjectDetector* detector = m_detection->GetDetector(m_detectedIndex);

  if (m_drawAutoInit) {
    // At least 1, so that an initialisation is drawn for one frame even if the configured number
    // is 0 while drawing is on.
    m_drawAutoInitCounter = std::max(1, m_drawAutoInitFrames);
    m_autoInitPose.SetCamera(camera);
    m_autoInitPose.SetPose(R, T);
  }
  if (m_autoInitMode == 1 && m_variant.rescalesFaceMesh && kind.modelScales && detector) {
    double scales[3];
    // All three scales must be usable before any is applied, because the next detection divides by
    // them to undo them.
    if (kind.modelScales(*detector, scales) && UsableScale(scales[0]) &&
        UsableScale(scales[1]) && UsableScale(scales[2])) {
      // Back to the model's own size, then the detected face's.
      m_mesh->ScaleX(static_cast<float>(1.0 / m_scale[0]));
      m_mesh->ScaleY(static_cast<float>(1.0 / m_scale[1]));
      m_mesh->ScaleZ(static_cast<float>(1.0 / m_scale[2]));
      // The old scales may be overwritten only now that they have been undone. A mesh at scale 2
      // is first multiplied by 0.5, then by the new scale.
      for (int axis = 0; axis < 3; ++axis) m_scale[axis] = scales[axis];
      m_mesh->ScaleX(static_cast<float>(scales[0]));
      m_mesh->ScaleY(static_cast<float>(scales[1]));
      m_mesh->ScaleZ(static_cast<float>(scales[2]));
      // SetAutoInitKeyframe below receives the picker, which must see the resized face.
      RebuildVoxelTree();
    }
  }
  if (subImageMode) {
    if (adjustWithAI && !subImage->GetHold()) {
      // The window moves onto the detection; the next frame's detection counts.
      const double fx = m_detection->GetFx(), fy = m_detection->GetFy();
      // The shift is the pixel offset of the model's origin from the principal point: fx = 800,
      // T[0] = 0.1 and T[2] = 2 give 40 pixels. A depth of 0 has no projection, so the window
      // stays where it is.
      if (T[2] != 0.0)
        subImage->MoveBy(static_cast<int>(fx * T[0] / T[2]), static_cast<int>(fy * T[1] / T[2]));
      m_detectedIndex = -1;
      return false;
    }
    // Reached when this detection is the one that counts; releasing the hold lets a later loss
    // move the window again.
    if (subImage->GetHold()) subImage->SetHold(false);
  }

  // The image the keyframe is made of: the current frame, or the keyframe
  // image the detection manager rendered with the pose.
  const IplImage* image = frame;
  if (!(m_detection->GetInitWithCurrentFrame() || m_autoInitMode == 1))
    image = m_detection->GetKeyframeImage();
  if (!image) return false;

  // The image's region of interest during the keyframe's creation is set on a
  // header of its own: the image itself keeps its own.
  IplImage creation = *image;
  // Declared beside the header that may point to it: it has to stay alive until
  // SetAutoInitKeyframe has returned.
  IplROI faceRoi{};
  // The copied header may carry the source's region; without one the whole image is used.
  creation.roi = nullptr;
  vucRUD_ExclusionMask keyframeMask;
  if (!keyframeMask.Create(image->width, image->height, false)) return false;
  const int frameWidth = frame->width, frameHeight = frame->height;
  if (m_autoInitMode == 1) {
    // Position, width and height. The whole image stands in when the detector kind offers no face
    // region.
    int face[4] = {0, 0, image->width, image->height};
    if (kind.faceRegion && detector) kind.faceRegion(*detector, frameWidth, frameHeight, face);
    // Stored as two opposite corners: a face at 100, 50 of size 80 by 90 becomes 100 to 180 and 50
    // to 140.
    m_region = {face[0], face[1], face[0] + face[2], face[1] + face[3]};
    // The face rectangle as region of interest, held inside the image.
    const cv::Rect roi =
        cv::Rect(face[0], face[1], face[2], face[3]) & cv::Rect(0, 0, image->width, image->height);
    // A rectangle wholly outside the image leaves no region set, so the keyframe is made from the
    // full image.
    if (roi.area() > 0) {
      faceRoi.xOffset = roi.x;
      faceRoi.yOffset = roi.y;
      faceRoi.width = roi.width;
      faceRoi.height = roi.height;
      creation.roi = &faceRoi;
    }
  } else {
    FptProjectionMatrix detected;
    detected.SetCamera(camera);
    detected.SetPose(R, T);
    double corners[8];
    m_region = PlaneRegion(detected, m_planeWidth, m_planeHeight, frameWidth, frameHeight, corners);
    // Each bound inside the frame, a box beyond it included.
    m_region.x0 = std::clamp(m_region.x0, 0, std::max(0, frameWidth - 1));
    m_region.x1 = std::clamp(m_region.x1, 0, std::max(0, frameWidth - 1));
    m_region.y0 = std::clamp(m_region.y0, 0, std::max(0, frameHeight - 1));
    m_region.y1 = std::clamp(m_region.y1, 0, std::max(0, frameHeight - 1));
    // Everything is closed, the plane's outline is opened, and the configured exclusions are taken
    // out again. What remains is the visible plane without the excluded rectangles; in another
    // order the exclusions would be lost.
    keyframeMask.ExcludeRect(0, 0, image->width, image->height);
    keyframeMask.IncludeQuad(corners[0], corners[1], corners[2], corners[3], corners[4],
                             corners[5], corners[6], corners[7]);
    keyframeMask.Intersect(GetSearchRegion());
  }
  vucRUD_Keyframe* keyframe = m_keyframes->SetAutoInitKeyframe(
      *m_interestPoints, keyframeMask.GetMask(), &creation, *m_picker, *m_mesh, R, T, camera);
  if (!keyframe) return false;

  // In this variant a detection that fails the quality test still leaves its keyframe behind, but
  // the tracker goes to the keyframe initialisation state instead of tracking. The current pose
  // and points are not touched, and the call still returns true.
  if (m_variant.unacceptedDetectionInitialises && !IsDetectionAccepted()) {
    m_state = VU_RUD_STATE_INIT;
    return true;
  }

  vucRUD_FeaturePointTable& points = m_currentFrame->GetPoints();
  points.SetCount(0);
  // The target counts as tracked from here, so the current frame takes over the keyframe's points
  // and pose as the starting position for the next step.
  points.CopyPoints(keyframe->GetPoints(), false);
  m_currentFrame->CopyPose(keyframe->GetPose());
  const IplImage* kept = m_variant.autoInitKeepsFrameImage ? frame : keyframe->GetImage();
  // A copy of its own, since the next frame's matching reads it after the source may have changed.
  // MatchWithPreviousFrame uses it as the previous image, as the points just copied may lie there
  // and not in the video frame.
  m_autoInitImage.reset(kept ? cvCloneImage(kept) : nullptr);
  m_state = m_trackedState;
  // A plane that is being tracked is not searched for again; Reset activates all detectors after a
  // loss.
  if (m_autoInitMode == 0) m_detection->DeactivateDetector(m_detectedIndex);
  return true;
}

// The quality verdict counts only when m_autoInitUseQuality is set; otherwise any result is
// enough.
bool vucRUD_ObjectTracking::IsDetectionAccepted() const {
  return m_detection && m_detection->GetResultCount() > 0 &&
         (!m_autoInitUseQuality || m_detection->IsGoodDetection());
}

// Modes without detection only go back to keyframe initialisation and keep their keyframes and
// matches. Modes 0 and 1 return to detection and clear what the last one left.
void vucRUD_ObjectTracking::Reset() {
  if (m_autoInitMode != 0 && m_autoInitMode != 1) {
    m_state = VU_RUD_STATE_INIT;
    return;
  }
  m_state = VU_RUD_STATE_AUTOINIT;
  // The matches point into keyframe points, so they are cut before those keyframes are removed.
  ClearPointMatches();
  if (m_keyframes) {
    // With m_autoDeleteOnline nothing survives; otherwise the online keyframes stay available for
    // the next initialisation.
    if (m_autoDeleteOnline)
      m_keyframes->RemoveAllKeyframes();
    else
      m_keyframes->RemoveOfflineKeyframes();
  }
  m_detectedIndex = -1;
  if (m_detection) m_detection->ActivateAll();
}

// Cuts only the links to keyframe points; MatchWithPreviousFrame clears the links to the previous
// frame itself. To be called before keyframe points are deleted or rebuilt, or the links would
// dangle.
void vucRUD_ObjectTracking::ClearPointMatches() {
  vucRUD_FeaturePointTable& points = m_currentFrame->GetPoints();
  for (int i = 0; i < points.GetCount(); ++i) points[i].firstReference = nullptr;
}

// ---------------------------------------------------------------------------
// Initialisation from keyframes

void vucRUD_ObjectTracking::SetCurrentPoints(const vucRUD_FeaturePointTable& table) {
  m_currentFrame->GetPoints().CopyFrom(table);
}

// Gives the current points their positions on the model as seen from the current pose. It belongs
// after each pose change, because the next frame takes its 3D positions from these points.
void vucRUD_ObjectTracking::BackProjectCurrentPoints() {
  if (!m_mesh) return;
  vucProfilerScope timer(vucProfilerSlot_BackProjection);
  m_currentFrame->GetPoints().BackProject(*m_picker, *m_mesh, m_currentFrame->GetPose(),
                                          m_useGpuBackProjection, m_pickNearestFacet);
}

// Finds the keyframe that suits the current points, fits a pose to its matches and accepts it from
// m_initMatchThreshold inliers on. The fit works directly on the current frame's pose, so a false
// result does not promise the old one. m_state is left to the caller.
bool vucRUD_ObjectTracking::InitializeFromKeyframes() {
  m_matchBuffers->Reset();
  if (!m_keyframes || m_keyframes->GetKeyframeCount() == 0 || !m_mesh) return false;
  if (!m_keyframes->ChooseInitKeyframe(*m_correlations, *m_currentFrame)) return false;
  int inliers = 0;
  {
    vucProfilerScope timer(vucProfilerSlot_InitPoseEstimation);
    inliers = m_keyframes->EstimatePoseRansac(m_currentFrame->GetPose(),
                                              m_currentFrame->GetPoints(), *m_matchBuffers,
                                              *m_ransac, m_initRansacMaxIter,
                                              m_initRansacThreshold2);
  }
  if (inliers < m_initMatchThreshold) return false;
  BackProjectCurrentPoints();
  // The region has to be set here, as TrackInterestPoints searches the next frame around it.
  m_region = PointBounds(m_currentFrame->GetPoints());
  m_keyframes->PrepareSelectedKeyframe(m_correlationWindow);
  return true;
}

// Returns true when there is nothing to refine with, so a caller does not take that for a failure.
bool vucRUD_ObjectTracking::RefineInitialisedPose(vusImageBuffer* frame) {
  if (!m_keyframes || !m_mesh || !m_minimiser || !m_keyframes->RefinesInitialPoses()) return true;
  // The initialised frame plays both roles: its pose and points are saved as the previous frame
  // before detection replaces the current points.
  CopyCurrentToPrevious();
  // The points around the target's region, as a tracked frame has them.
  TrackInterestPoints(frame);
  const bool refined =
      m_keyframes->RefineInitialPose(KeyframeStepTools(), *m_previousFrame, *m_currentFrame);
  // Done even if the refinement failed, so that the points agree with whatever pose is now
  // current.
  BackProjectCurrentPoints();
  return refined;
}

// Bundles borrowed pointers and a callback that captures this object. It is meant for one call and
// must not be kept across Configure, which replaces the minimiser.
vusRUD_KeyframeStepTools vucRUD_ObjectTracking::KeyframeStepTools() {
  vusRUD_KeyframeStepTools tools;
  tools.minimiser = m_minimiser.get();
  tools.buffers = m_matchBuffers.get();
  tools.fitter = m_ransac.get();
  tools.work = &m_workPose;
  tools.useRansac = m_useRansacKF;
  tools.ransacTrials = m_kfRansacMaxIter;
  tools.ransacThreshold2 = m_kfRansacThreshold2;
  tools.errorTolKF = m_errorTolKF;
  tools.reprojectionThresholdKF = m_reprojectionThresholdKF;
  // Runs when it is called, not when the bundle is made, and so sees the frames and the selected
  // keyframe as they are at that moment.
  tools.matchWithKeyframe = [this]() {
    vucProfilerScope timer(vucProfilerSlot_CorrelationsWithKF);
    return m_keyframes->MatchWithKeyframe(*m_correlations, *m_currentFrame,
                                          m_previousFrame->GetPose(), *m_interestPoints,
                                          *m_picker, *m_mesh, true);
  };
  return tools;
}

// ---------------------------------------------------------------------------
// Pose update

void vucRUD_ObjectTracking::CopyCurrentToPrevious() {
  // Must run before detection in the new frame, since that writes to the same current table.
  vucProfilerScope timer(vucProfilerSlot_RecopyPreviousObject);
  // The current frame's keyframe matches that both reprojection checks kept,
  // the previous observations of the next frame step.
  const vucRUD_FeaturePointTable& current = m_currentFrame->GetPoints();
  m_matchBuffers->CollectCurrentMatches(current.GetCount(), [&current](int i) {
    const vucRUD_FeaturePoint& p = current[i];
    vusObservedPoint o;
    o.u = p.u;
    o.v = p.v;
    // The 3D position is the keyframe point's, not the one this frame's own back-projection found.
    // A point without a match keeps the default flags of vusObservedPoint.
    if (const vucRUD_FeaturePoint* matched = p.firstReference) {
      o.matched = true;
      o.checked = p.referenceConsistent && p.matchConsistent;
      o.X = matched->X;
      o.Y = matched->Y;
      o.Z = matched->Z;
    }
    return o;
  });
  vucRUD_FeaturePointTable& previous = m_previousFrame->GetPoints();
  previous.SetCount(0);
  previous.CopyPoints(current, false);
  m_previousFrame->CopyPose(m_currentFrame->GetPose());
}

// Searches only near the target: a region from 100 to 300 with a disparity of 40 is searched from
// 60 to 340, which covers how far a match may move. Returns 0 without an image.
int vucRUD_ObjectTracking::TrackInterestPoints(vusImageBuffer* frame) {
  if (!frame || !frame->image) return 0;
  const int mU = GetMaxDisparityU(), mV = GetMaxDisparityV();
  return m_interestPoints->DetectInRect(frame->image, GetSearchRegion(),
                                        m_currentFrame->GetPoints(), m_region.x0 - mU,
                                        m_region.y0 - mV, m_region.x1 + mU, m_region.y1 + mV);
}

// Computes the new pose in up to two steps, first against a keyframe, then against the previous
// frame, which refines the first result or can rescue a failed one. The returned value is the
// state after both.
bool vucRUD_ObjectTracking::UpdatePose() {
  // The last frame's flag is saved before it is cleared; the keyframe step needs to know whether
  // that frame had to do without a keyframe.
  m_previousOnlyBefore = m_previousOnly;
  m_previousOnly = false;
  // A copy, because the two-frame solvers are handed the previous pose itself, while the
  // statistics want it as it was.
  const FptProjectionMatrix previousPose = m_previousFrame->GetPose();
  int keyframeMatches = 0, keyframeInliers = 0, frameInliers = 0;
  m_frameMatches = 0;
  const bool keyframeStep = m_trackingMode == 0 || m_trackingMode == 4 || m_trackingMode == 5;
  if (keyframeStep && m_keyframes && m_mesh && m_minimiser) {
    {
      vucProfilerScope timer(vucProfilerSlot_KeyFrameSelection);
      // The new pose is not known yet, so the keyframe is chosen by the last one.
      m_keyframes->SelectKeyframe(m_previousFrame->GetPose());
    }
    const vusRUD_KeyframeStepResult result =
        m_keyframes->ComputePoseFromKeyframe(KeyframeStepTools(), *m_previousFrame, *m_currentFrame,
                                             m_previousOnlyCount, m_previousOnlyBefore,
                                             *m_picker, *m_mesh);
    keyframeMatches = result.matches;  // -1 without a keyframe to match
    keyframeInliers = result.inliers;
    m_previousOnly = result.previousOnly;
    // Flow samples serve an unbroken run of frames without keyframe support. Once the keyframe
    // works again they are stale, and the next run draws new ones.
    if (!m_previousOnly) m_flowSampled = false;
    // Not final: TrackFrameToFrame sets the tracked state again when enough points of the previous
    // frame agree.
    if (!result.tracked) m_state = VU_RUD_STATE_INIT;
    m_lastKeyframePose = m_currentFrame->GetPose();
  }
  // Taken between the two steps, so the statistics can show what each of them contributed.
  const FptProjectionMatrix afterKeyframe = m_currentFrame->GetPose();
  if (m_trackingMode == 2 || m_trackingMode == 4 || m_trackingMode == 5)
    frameInliers = TrackFrameToFrame();
  RecordPoseStatistics(previousPose, afterKeyframe, keyframeMatches, keyframeInliers,
                       m_frameMatches, frameInliers);
  return IsTracked();
}

void vucRUD_ObjectTracking::RecordPoseStatistics(const FptProjectionMatrix& previous,
                                                 const FptProjectionMatrix& afterKeyframe,
                                                 int keyframeMatches, int keyframeInliers,
                                                 int frameMatches, int frameInliers) const {
  vucTrackerStatistics* statistics = vucTrackerStatistics::Get();
  // Statistics are optional; without a collector no pose is converted.
  if (!statistics) return;
  statistics->Record(vucStatisticsCategory_Correlation,
                     vusStatInt6{{keyframeMatches, keyframeInliers, 0, frameMatches,
                                  frameInliers, 0}});
  vusStatPoses poses;
  previous.GetOutputPose(poses.previous);
  afterKeyframe.GetOutputPose(poses.afterKeyframe);
  m_currentFrame->GetPose().GetOutputPose(poses.current);
  statistics->Record(vucStatisticsCategory_Minimization, poses);
}

// Runs the step against the previous frame and returns its inliers. It can confirm or restore
// tracking but does not declare a loss; that comes from the keyframe step.
int vucRUD_ObjectTracking::TrackFrameToFrame() {
  m_frameMatches = 0;
  // Limits how long a target may be followed without a keyframe, since errors add up from frame to
  // frame. A limit of 0 turns this step off.
  if (m_previousOnlyCount >= m_maxIterPreviousOnly) return 0;
  int result = 0;
  // Flow is used only when the keyframe step failed to contribute and the configuration allows it;
  // in the other cases interest points are matched.
  if (!m_previousOnly || !m_useFlowTracking)
    result = TrackWithPreviousMatches();
  else
    result = TrackWithFlow();
  if (m_trackingMode == 5 && IsTracked() && m_minimiser)
    m_minimiser->Solve2FramesRobust2(m_currentFrame->GetPose(), m_previousFrame->GetPose());
  BackProjectCurrentPoints();
  // Strictly more than the threshold: with 10, eleven inliers are needed.
  if (result > m_failureThresholdP) m_state = m_trackedState;
  return result;
}

// Matches interest points with the previous frame, optionally filters the pairs by RANSAC, solves
// for the pose and returns how many pairs reproject well under it.
int vucRUD_ObjectTracking::TrackWithPreviousMatches() {
  {
    vucProfilerScope timer(vucProfilerSlot_CorrelationsWithPF);
    m_frameMatches = MatchWithPreviousFrame();
  }
  // Pairs of the current points with their previous-frame points.
  vucRUD_FeaturePointTable& points = m_currentFrame->GetPoints();
  // Each pair joins the measured pixel with the 3D position taken over from the previous point,
  // that point's pixel, and the plane of the model around it. Unmatched points are passed too,
  // without the matched flag.
  m_matchBuffers->CollectPreviousFrameMatches(points.GetCount(), [&points](int i) {
    const vucRUD_FeaturePoint& p = points[i];
    vusObservedPoint o;
    o.u = p.u;
    o.v = p.v;
    o.X = p.X;
    o.Y = p.Y;
    o.Z = p.Z;
    if (const vucRUD_FeaturePoint* q = p.secondReference) {
      o.matched = true;
      o.uMatched = q->u;
      o.vMatched = q->v;
      for (int k = 0; k < 3; ++k) o.normal[k] = q->normal[k];
      o.planeOffset = q->planeOffset;
    }
    return o;
  });
  const int pairs = m_matchBuffers->PairCount();
  // The pose RANSAC finds is not read here; CopyInliers carries its verdict to the pairs, and the
  // minimiser starts from the pose already in the current frame.
  if (m_useRansacPKF) {
    vucProfilerScope timer(vucProfilerSlot_RansacSecndPoseEst);
    m_ransac->SetData(m_matchBuffers->PreviousMatches(), pairs);
    m_ransac->SetMaxTrials(m_pkfRansacMaxIter);
    m_ransac->SetDistanceThreshold(m_pkfRansacThreshold2);
    m_ransac->Run();
    m_matchBuffers->CopyInliers();
  }
  if (!m_minimiser) return 0;
  // Both frames are solved for together. CurrentMatches were collected by CopyCurrentToPrevious,
  // so by now they are the previous frame's observations of the keyframe.
  m_minimiser->SetObservations2(m_matchBuffers->PairMatches(), pairs,
                                m_matchBuffers->CurrentMatches(), m_matchBuffers->CurrentCount());
  {
    vucProfilerScope timer(vucProfilerSlot_MinimizationStep2);
    // The robust solver is kept for modes 4 and 5. A frame without keyframe support takes the
    // plain one, unless the variant asks for the same treatment.
    if ((!m_previousOnly || m_variant.previousOnlySolvesBothFrames) &&
        (m_trackingMode == 4 || m_trackingMode == 5))
      m_minimiser->Solve2FramesRobust(m_currentFrame->GetPose(), m_previousFrame->GetPose());
    else
      m_minimiser->Solve2Frames(m_currentFrame->GetPose(), m_previousFrame->GetPose());
  }
  vucProfilerScope timer(vucProfilerSlot_OutlierDetectionPF);
  // Counted under the pose just solved, so the number measures the final result rather than the
  // matcher's yield.
  return points.CountMatchReprojections(m_currentFrame->GetPose(), m_reprojectionThresholdPF);
}

int vucRUD_ObjectTracking::MatchWithPreviousFrame() {
  // Right after auto-initialisation the previous points lie in the
  // keyframe's image, not in the previous frame.
  const IplImage* previousImage = m_previousImage ? m_previousImage->image : nullptr;
  if (m_autoInitImage && !m_variant.autoInitKeepsFrameImage) previousImage = m_autoInitImage.get();
  std::vector<vusRUD_FeatureMatch>& matches = m_pairs;
  // Back to full size so that the matcher can fill any number of pairs up to the table's capacity;
  // as a member the array keeps its memory between frames.
  matches.resize(vucRUD_FeaturePointTable::kCapacity);
  int count = 0;
  vucRUD_FeaturePointTable& previous = m_previousFrame->GetPoints();
  vucRUD_FeaturePointTable& current = m_currentFrame->GetPoints();
  // Old links point into the previous table, which has been refilled since. Points that find no
  // match now must not keep them.
  for (int i = 0; i < current.GetCount(); ++i) current[i].secondReference = nullptr;
  if (previousImage && m_currentImage)
    m_correlations->matchPoints(previousImage, previous, m_currentImage->image, current,
                                matches.data(), static_cast<int>(matches.size()), count,
                                FptPointMatcher::Mode_ImagePositions, true);
  // Serves one frame only: from the next one on, the previous points do lie in the previous video
  // frame.
  if (!m_variant.autoInitKeepsFrameImage) m_autoInitImage.reset();
  for (int m = 0; m < count; ++m) {
    // The pair keeps the order of the arguments: first is the previous point, second the current
    // one.
    vucRUD_FeaturePoint* p = matches[m].second;
    vucRUD_FeaturePoint* q = matches[m].first;
    if (!p || !q) continue;
    p->secondReference = q;
    // The current point inherits the model position, which is what makes the pair usable for a
    // pose. Without a valid source its old coordinates stay, but it is marked invalid below.
    if (q->valid) {
      p->X = q->X;
      p->Y = q->Y;
      p->Z = q->Z;
    }
    p->valid = q->valid;
  }
  return count;
}

// Follows points sampled on the model by optical flow, for frames in which no keyframe helps. The
// points are drawn once from the previous image and then followed from frame to frame, while
// RANSAC and the minimiser turn them into a pose. Returns the RANSAC inliers, or 0 when an image,
// the mesh or the flow points are absent.
int vucRUD_ObjectTracking::TrackWithFlow() {
  if (!m_flowPoints || !m_mesh || !m_previousImage || !m_currentImage) return 0;
  const int width = m_previousImage->image->width, height = m_previousImage->image->height;
  if (!m_flowSampled) {
    // The flow points write straight into the match buffers, which RANSAC and the minimiser read
    // below.
    m_flowPoints->SetDestination(m_matchBuffers->FlowMatches());
    m_flowPoints->SetPointCount(kFlowCapacity);
    int x = m_region.x0, y = m_region.y0;
    int w = m_region.x1 - m_region.x0, h = m_region.y1 - m_region.y0;
    // A region beyond the right edge has x0 past the last column and a negative width. With x0 =
    // 700 and x1 = 639 in 640 columns the width is -61, so the whole width is sampled instead; the
    // rows follow the same rule.
    if (x >= width) {
      x = 0;
      w = width;
    }
    if (y >= height) {
      y = 0;
      h = height;
    }
    // The samples get their 3D positions from the model under the previous pose, the last one
    // known to fit that image.
    m_flowPoints->Sample(m_previousImage->image, x, y, w, h, m_previousFrame->GetPose(),
                         m_mesh.get(), m_voxelTree.get(), m_pickNearestFacet ? 1 : 0);
    m_flowSampled = true;
  }
  int n = 0;
  {
    vucProfilerScope timer(vucProfilerSlot_KLTFeatureTracking);
    n = m_flowPoints->Track(m_currentImage->image);
  }
  // The count must match what Track has just written, since points can be lost on the way.
  m_matchBuffers->SetFlowCount(n);
  int inliers = 0;
  {
    vucProfilerScope timer(vucProfilerSlot_RansacSecndPoseEst);
    m_ransac->SetData(m_matchBuffers->FlowMatches(), n);
    m_ransac->SetMaxTrials(m_pkfRansacMaxIter);
    m_ransac->SetDistanceThreshold(m_pkfRansacThreshold2);
    inliers = m_ransac->Run();
  }
  double R[9], T[3];
  m_ransac->GetBestPose(R, T);
  m_workPose.SetPose(R, T);
  if (!m_minimiser) return inliers;
  m_minimiser->SetObservationsKF(m_matchBuffers->FlowMatches(), n);
  // Starts from the previous pose, as motion between two frames is small. Its rotation and depth
  // are kept in either case.
  FptProjectionMatrix start = m_previousFrame->GetPose();
  double u0, v0, u1, v1;
  start.Project(u0, v0, 0.0, 0.0, 0.0);
  m_workPose.Project(u1, v1, 0.0, 0.0, 0.0);
  // Only a clear shift of the model's origin is taken from RANSAC, and only in x and y. From (320,
  // 240) to (323, 244) the distance is 5: with a tolerance of 4 the translation is replaced, with
  // 6 it is not.
  if (std::hypot(u1 - u0, v1 - v0) > m_errorTolKF) {
    start.T[0] = m_workPose.T[0];
    start.T[1] = m_workPose.T[1];
  }
  vucProfilerScope timer(vucProfilerSlot_MinimizationStep2);
  m_minimiser->Solve(m_currentFrame->GetPose(), start);
  return inliers;
}

// ---------------------------------------------------------------------------
// Reference-pose mode

void vucRUD_ObjectTracking::SaveCurrentPose() {
  // A copy, so later tracking does not change the reference.
  m_referencePose = m_currentFrame->GetPose();
  m_referencePoseMode = true;
}

// Holds the view at the saved pose and shows a change of distance as a change of focal length
// instead.
void vucRUD_ObjectTracking::ApplyReferencePose() {
  double current[6], reference[6];
  m_currentFrame->GetPose().GetInversePoseEuler(current);
  m_referencePose.GetInversePoseEuler(reference);
  const FptProjectionMatrix& previous = m_previousFrame->GetPose();
  const double zc = current[2], zr = reference[2];
  // Copied by value before CopyPose below writes to the pose that previous refers to.
  double fx = previous.fx, fy = previous.fy;
  // The focal length grows as the depth shrinks: fx = 800 with a reference depth of 1000 and a
  // current one of 500 gives 1600. A current depth of 0 leaves it unchanged.
  if (zc != 0.0) {
    fx = fx * zr / zc;
    fy = fy * zr / zc;
  }
  m_currentFrame->CopyPose(m_referencePose);
  m_previousFrame->CopyPose(m_referencePose);
  // Comes last, so the copied reference poses end up with the new focal length too.
  SetFocal(fx, fy);
}

// ---------------------------------------------------------------------------
// End of frame

void vucRUD_ObjectTracking::PostStep(vucRUD_ExclusionMask* exclusion) {
  // Closes the frame: a tracked target remembers its keyframe, a lost one is reset. Detectors,
  // pointing and keyframes then follow the new state, and a tracked target finally marks its area
  // in the shared mask. m_previousState must still hold the state of the frame before.
  if (IsTracked()) {
    if (m_keyframes) m_keyframes->GetSelection().previousSelected =
        m_keyframes->GetSelection().selected;
  } else {
    Reset();
  }
  // Read again, because Reset has just changed the state.
  const bool isTracked = IsTracked();
  if (m_detection && m_autoInitMode == 0 && m_detectedIndex != -1) {
    if (isTracked) {
      m_detection->DeactivateDetector(m_detectedIndex);
    } else if (m_previousState == m_trackedState) {
      m_detection->ActivateDetector(m_detectedIndex);
      m_detectedIndex = -1;
    }
  }
  if (m_pointing && m_currentImage) {
    // Page 0 is used for targets without plane detection; a planar one passes the detector that
    // was recognised, and -1 if there is no detection manager.
    int page = 0;
    if (m_variant.pointingPageIsDetectedIndex)
      page = m_detectedIndex;
    else if (m_autoInitMode == 0)
      page = m_detection ? m_detection->GetResultDetector(0) : -1;
    m_pointing->Update(page, isTracked, m_currentFrame->GetPose(), m_currentImage->image);
  }
  // True only in the frame in which tracking is lost, so the clean-up is not repeated while the
  // target stays lost.
  if (m_previousState == m_trackedState && !isTracked && m_keyframes) {
    if (m_autoDeleteOnline) {
      // Again the links are cut before the keyframes they point into are removed.
      ClearPointMatches();
      m_keyframes->RemoveOnlineKeyframes();
    }
    m_keyframes->ResetPoseSteps();
  }
  if (!isTracked) return;

  const int width = m_currentImage ? m_currentImage->image->width : 0;
  const int height = m_currentImage ? m_currentImage->image->height : 0;
  double area = 0.0;
  if (!ExcludeTrackedRegion(exclusion, width, height, area)) return;
  // Without a mask no area was measured, and without an image size there is nothing to divide by;
  // the reprojection mode then stays as it was.
  if (!exclusion || !m_keyframes || width <= 0 || height <= 0) return;
  // Share of the image the target covers: 15360 pixels of 640 by 480 are 0.05. With a switch
  // threshold of 0.1 such a small target uses the configured reprojection mode, a larger one mode
  // 0.
  const double fraction = area / (static_cast<double>(width) * height);
  m_keyframes->SetReprojectionMode(
      fraction < m_keyframes->GetSettings().switchThreshold ? m_reprojectionMode : 0);
}

// Chooses the outline by mode: the projected plane for 0 and 2, the bounds of the points for 1 and
// 4. Other modes return false and leave the region and area alone.
bool vucRUD_ObjectTracking::ExcludeTrackedRegion(vucRUD_ExclusionMask* exclusion, int width,
                                                 int height, double& area) {
  if (m_autoInitMode == 0 || m_autoInitMode == 2) {
    ExcludePlaneRegion(exclusion, width, height, area);
  } else if (m_autoInitMode == 1 || m_autoInitMode == 4) {
    ExcludePointRegion(exclusion, area);
  } else {
    return false;
  }
  return true;
}

void vucRUD_ObjectTracking::ExcludePlaneRegion(vucRUD_ExclusionMask* exclusion, int width,
                                               int height, double& area) {
  double corners[8];
  // The region is renewed even without a mask to write to, because the next frame's point search
  // depends on it. It is clipped to the image, while the mask gets the unclipped corners and so
  // the plane's true outline.
  m_region = PlaneRegion(m_currentFrame->GetPose(), m_planeWidth, m_planeHeight, width, height,
                         corners);
  if (exclusion)
    area = exclusion->ExcludeQuad(corners[0], corners[1], corners[2], corners[3], corners[4],
                                  corners[5], corners[6], corners[7]);
}

void vucRUD_ObjectTracking::ExcludePointRegion(vucRUD_ExclusionMask* exclusion, double& area) {
  // A target without plane corners is delimited by its valid points, so the box follows what was
  // detected and can be smaller than the object.
  m_region = PointBounds(m_currentFrame->GetPoints());
  if (exclusion) area = exclusion->ExcludeRect(m_region.x0, m_region.y0, m_region.x1, m_region.y1);
}

// ---------------------------------------------------------------------------
// Operations on keyframes

void vucRUD_ObjectTracking::DetectInterestPoints(vusImageBuffer* image, bool initialisation) {
  // A null image means the one already set. A new one stays current after this call.
  if (image) SetCurrentFrameImage(image);
  if (!m_currentImage) return;
  // Searches the whole search region, unlike TrackInterestPoints, since the target's place may not
  // be known yet.
  m_interestPoints->Detect(m_currentImage->image, GetSearchRegion(), m_currentFrame->GetPoints(),
                           initialisation);
  // The positions are only as good as the pose the current frame holds at this moment.
  BackProjectCurrentPoints();
}

void vucRUD_ObjectTracking::CreateKeyframeFromCurrentFrame() {
  // Uses the current frame's pose and points as they stand, so the caller should make sure they
  // fit the image first.
  if (m_keyframes && m_mesh) m_keyframes->AddHandmadeKeyframe(*m_currentFrame, *m_picker, *m_mesh);
}

void vucRUD_ObjectTracking::RebuildKeyframes() {
  // Needed after the mesh or the search region has changed, as the keyframe points were computed
  // from the former ones.
  if (m_keyframes && m_mesh)
    m_keyframes->ComputeKeyframePoints(*m_interestPoints, GetSearchRegion(), *m_picker, *m_mesh);
}

void vucRUD_ObjectTracking::ResetPoseToKeyframe() {
  if (!m_keyframes) return;
  // The pose is taken before the selection is cleared, since the selected keyframe is looked up
  // through it. Without a selected keyframe the pose stays and only the selection is reset.
  if (const vucRUD_Keyframe* keyframe = m_keyframes->GetSelectedKeyframe())
    m_currentFrame->CopyPose(keyframe->GetPose());
  vucRUD_KeyframeSelection& selection = m_keyframes->GetSelection();
  selection.selected = selection.bestOther = selection.bestOffline = selection.previousSelected =
      -1;
}

void vucRUD_ObjectTracking::RefreshKeyframePoints() {
  // The current matches refer to points that the rebuild replaces, so they go first, even if no
  // rebuild follows.
  ClearPointMatches();
  if (m_keyframes && m_mesh)
    m_keyframes->RebuildKeyframePoints(*m_interestPoints, GetSearchRegion(), *m_picker, *m_mesh);
}
