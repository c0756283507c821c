// TrackingApp's operations for a C++ host that no command reaches: object
// states and poses, scales, keyframe poses, capture steps, the
// auto-initialisation folder, the sections' COMMENTS texts and the targets.

#include <cmath>
#include <cstdint>
#include <set>

#include "core/Config/vuCameraBaseConfig.h"
#include "core/Config/vuVideoCaptureConfig.h"
#include "core/Error/vuStructuredException.h"
#include "core/System/vuFile.h"
#include "geometry/Geometry/FptProjectionMatrix.h"
#include "tracker/RUD/App/Commands/vuDebugViewCommands.h"
#include "tracker/RUD/App/Commands/vuTrackedObjectCommands.h"
#include "tracker/RUD/Config/vuKeyframeDesc.h"
#include "tracker/RUD/DebugView/vuRUD_DebugView.h"
#include "tracker/RUD/ObjectDetection/vuObjectDetectionManager.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTracking.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTrackingManager.h"
#include "video/Input/vuRUD_FrameFlip.h"
#include "video/Input/vuRUD_GraphInputManager.h"
#include "video/Input/vuRUD_VideoCapture.h"
#include "core/Configuration/vuPathManager.h"
#include "tracker/RUD/App/vuTrackingApp.h"
#include "tracker/RUD/Config/vuRUD_ContextSections.h"
#include "tracker/RUD/Config/vuRUD_KeyframeSections.h"
#include "tracker/RUD/Config/vuRUD_PreProcessingConfig.h"
#include "tracker/RUD/Config/vuRUD_SubImageConfig.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/Config/vuTrackingContext.h"
#include "video/Video/vuVideoChannel.h"

namespace {

const char* const kNoSectionToComment = "No section to comment";
const char* const kScenarioContextFile = "tracker.ini";
const char* const kStateTexts[4] = {"Tracking Off", "Auto Initialization", "Initialization",
                                    "Object Tracked"};
const char* const kPoseAxes[6] = {"X", "Y", "Z", "YAW", "PITCH", "ROLL"};
const char* const kCopyPrefix = "copy_";
const char* const kFeatureIndexExtension = ".txt";

}  // namespace

bool TrackingApp::IsSameScenario(const std::string& folder) {
  const vucCameraBaseConfig* camera = GetCameraBaseConfig();
  if (!camera) return false;
  const vusCameraParameterSet cameraInUse = camera->parameters;
  vucVideoCaptureConfig defaultCapture;
  const vucVideoCaptureConfig* captureInUse = VideoChannelGetConfig(0);
  if (!captureInUse) captureInUse = &defaultCapture;

  vucTrackingContext stored;
  vucCameraBaseConfig storedCamera;
  vucVideoCaptureConfig storedCapture;
  if (!folder.empty()) {
    const std::string file = folder + kScenarioContextFile;
    if (!FileExists(file)) return false;
    // The load sets the process-wide camera: the one in use comes back.
    vucProcessCameraKeeper keepCamera;
    try {
      if (!stored.Load(file)) return false;
    } catch (const vucStructuredException&) {
      return false;
    }
    storedCamera.parameters = camera->parameters;
    std::string captureFile = stored.GetPreProcessingConfig()->GetRecord().videoCapFile;
    if (captureFile.empty()) captureFile = file;
    if (!storedCapture.LoadFile(captureFile)) return false;
  }
  return vusCameraParameters::IsEqual(cameraInUse, storedCamera.parameters) &&
         captureInUse->IsEqual(storedCapture) && m_context->IsEqual(stored);
}

void TrackingApp::SetAutoInitPath(const std::string& folder) {
  vucPathManager* paths = m_context->GetPathManager();
  if (!paths) return;
  paths->SetPath(VUMLTPATH_AUTOINIT, folder);
  paths->ResolveAll();
}

vucConfigSection* TrackingApp::CommentSection(int32_t type, int32_t target, int32_t keyframe) {
  vucTrackingContext& c = *m_context;
  switch (type) {
    case VU_COMMENT_CAPTURE: return VideoChannelGetConfig(m_captureChannel);
    case VU_COMMENT_SUBIMAGE: return c.GetSubImageConfig();
    case VU_COMMENT_PREPROCESSING: return c.GetPreProcessingConfig();
    case VU_COMMENT_RENDERING: return c.GetRenderingConfig();
    case VU_COMMENT_GLOBAL: return c.GetGlobalConfig();
    case VU_COMMENT_MULTI_TARGET: return c.GetMultiTargetConfig();
    default: break;
  }
  vucTargetConfig* t = c.GetMultiTargetConfig()->GetTarget(target);
  if (!t) return nullptr;
  switch (type) {
    case VU_COMMENT_TARGET: return t;
    case VU_COMMENT_TARGET_TRACKING: return t->GetTargetTracking();
    case VU_COMMENT_AUTO_INITIALIZATION: return t->GetAutoInitialization();
    case VU_COMMENT_FACE_TRACKING: return t->GetFaceTracking();
    case VU_COMMENT_KEYFRAME_MANAGER: return t->GetKeyframeManager();
    case VU_COMMENT_INITIALIZATION: return t->GetInitialization();
    case VU_COMMENT_INTEREST_POINTS: return t->GetInterestPoints();
    case VU_COMMENT_CORRELATION: return t->GetCorrelation();
    case VU_COMMENT_MINIMIZATION: return t->GetMinimization();
    case VU_COMMENT_MOVE_DETECTOR: return t->GetMoveDetector();
    case VU_COMMENT_POINTING_DETECTION: return t->GetPointingDetection();
    case VU_COMMENT_KLTENGINE: return t->GetKLTEngine();
    case VU_COMMENT_KEYFRAME:
      return t->GetKeyframeManager() ? t->GetKeyframeManager()->GetKeyframe(keyframe) : nullptr;
    default: return nullptr;
  }
}

std::string TrackingApp::GetSectionComment(int32_t type, int32_t target, int32_t keyframe) {
  const vucConfigSection* section = CommentSection(type, target, keyframe);
  return section ? section->GetComment() : kNoSectionToComment;
}

std::string TrackingApp::SetSectionComment(int32_t type, int32_t target, int32_t keyframe,
                                           const std::string& text) {
  vucConfigSection* section = CommentSection(type, target, keyframe);
  if (!section) return kNoSectionToComment;
  section->GetComment() = text;
  return std::string();
}

std::string TrackingApp::GetStateText(int32_t i) const {
  const vucRUD_ObjectTracking* object =
      m_trackingManager ? m_trackingManager->GetObject(i) : nullptr;
  const int32_t state = object ? object->GetState() : 0;
  if (m_stopped || !m_trackingEnabled || state < 0 || state > 3) return kStateTexts[0];
  return kStateTexts[state];
}

double TrackingApp::GetPoseComponent(int32_t i, const std::string& axis) {
  double pose[6];
  for (int k = 0; k < 6; ++k)
    if (axis == kPoseAxes[k]) return ObjectPoseAnswer(*this, i, pose) ? pose[k] : 0.0;
  return 0.0;
}

bool TrackingApp::HasClassicTargetKeyframes() const {
  const vucMultiTargetConfig* targets = m_context->GetMultiTargetConfig();
  for (int32_t i = 0; i < targets->GetChildCount(); ++i) {
    const vucTargetConfig* target = targets->GetTarget(i);
    if (!target) continue;
    const int32_t type = target->GetTargetTracking()->GetRecord().targetType;
    if ((type == VU_TARGET_CLASSIC_3D || type == VU_TARGET_UNDEFINED) &&
        target->GetKeyframeManager() && target->GetKeyframeManager()->GetKeyframeCount() > 0)
      return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Display, camera and capture accessors the commands run

bool TrackingApp::GetViewOption(bool vusRUD_DebugViewOptions::*option) const {
  const vucRUD_DebugView* view = m_viewState.debugView.get();
  return view && view->Options().*option;
}

void TrackingApp::SetViewOption(bool vusRUD_DebugViewOptions::*option, bool on) {
  if (vucRUD_DebugView* view = m_viewState.debugView.get()) view->Options().*option = on;
}

void TrackingApp::ToggleViewOption(bool vusRUD_DebugViewOptions::*option) {
  SetViewOption(option, !GetViewOption(option));
}

double TrackingApp::GetFrontClippingPlane() const {
  const vucRUD_DebugView* view = m_viewState.debugView.get();
  return view ? view->GetFrontClippingPlane() : 0.0;
}

double TrackingApp::GetBackClippingPlane() const {
  const vucRUD_DebugView* view = m_viewState.debugView.get();
  return view ? view->GetBackClippingPlane() : 0.0;
}

void TrackingApp::SetFrontClippingPlane(double plane) {
  vucRUD_DebugView* view = m_viewState.debugView.get();
  if (!view) return;
  m_context->GetRenderingConfig()->GetRecord().frontClippingPlane = plane;
  view->SetFrontClippingPlane(plane);
  if (MakeViewCurrent(*this)) InitViewGLState(*this);
}

void TrackingApp::SetBackClippingPlane(double plane) {
  vucRUD_DebugView* view = m_viewState.debugView.get();
  if (!view) return;
  m_context->GetRenderingConfig()->GetRecord().backClippingPlane = plane;
  view->SetBackClippingPlane(plane);
  if (MakeViewCurrent(*this)) InitViewGLState(*this);
}

const vusRUD_SubImageRecord& TrackingApp::GetSubImageSettings() const {
  return m_context->GetSubImageConfig()->GetRecord();
}

void TrackingApp::SetSubImageSettings(const vusRUD_SubImageRecord& settings) {
  m_context->GetSubImageConfig()->GetRecord() = settings;
}

const vusRUD_PreProcessingRecord& TrackingApp::GetPreProcessingSettings() const {
  return m_context->GetPreProcessingConfig()->GetRecord();
}

void TrackingApp::SetPreProcessingSettings(const vusRUD_PreProcessingRecord& settings) {
  m_context->GetPreProcessingConfig()->GetRecord() = settings;
}

const vusRUD_RenderingRecord& TrackingApp::GetRenderingSettings() const {
  return m_context->GetRenderingConfig()->GetRecord();
}

void TrackingApp::SetRenderingSettings(const vusRUD_RenderingRecord& settings) {
  m_context->GetRenderingConfig()->GetRecord() = settings;
}

const vusRUD_ProcessRecord& TrackingApp::GetProcessSettings() const {
  return m_context->GetProcessConfig()->GetRecord();
}

void TrackingApp::SetProcessSettings(const vusRUD_ProcessRecord& settings) {
  m_context->GetProcessConfig()->GetRecord() = settings;
}

int TrackingApp::GetFrameFlip() const { return m_inputGraph ? m_inputGraph->GetFlipMode() : -1; }

void TrackingApp::SetFrameFlip(int mode) {
  if (!m_inputGraph) return;
  if (vucRUD_FrameFlip* flip = m_inputGraph->GetFlip()) flip->SetMode(mode);
  if (vucRUD_FrameFlip* flip = m_inputGraph->GetHighQualityFlip()) flip->SetMode(mode);
}

vucRUD_ExclusionMask* TrackingApp::GetExclusionMask() const {
  return m_trackingManager ? m_trackingManager->GetExclusionMask() : nullptr;
}

void TrackingApp::SetExclusionMask(bool use) {
  m_context->GetMultiTargetConfig()->GetRecord().useExclusionImage = use;
  if (!m_trackingManager) return;
  if (use)
    m_trackingManager->CreateExclusionMask(m_processWidth, m_processHeight);
  else
    m_trackingManager->DeleteExclusionMask();
}

void TrackingApp::PauseCapture() {
  if (vucRUD_VideoCapture* capture = m_inputGraph ? m_inputGraph->GetCapture() : nullptr)
    capture->Pause();
}

void TrackingApp::ResumeCapture() {
  if (vucRUD_VideoCapture* capture = m_inputGraph ? m_inputGraph->GetCapture() : nullptr)
    capture->Resume();
}

bool TrackingApp::RebuildForScaledCapture(double factor) {
  const vucVideoCaptureConfig* capture =
      m_captureChannel >= 0 ? VideoChannelGetConfig(m_captureChannel) : nullptr;
  if (!capture || !(factor > 0.0) || !std::isfinite(factor)) return false;
  const double w = capture->width * factor, h = capture->height * factor;
  if (!(w >= 1.0 && h >= 1.0 && w <= INT32_MAX && h <= INT32_MAX)) return false;
  const auto width = static_cast<int32_t>(w), height = static_cast<int32_t>(h);
  if (m_trackingManager) m_trackingManager->ResizeFrames(width, height);
  vusRUD_PreProcessingRecord& pre = m_context->GetPreProcessingConfig()->GetRecord();
  pre.processingWidth = width;
  pre.processingHeight = height;
  InitVideoInput(true, width, height);
  InitDebugView(*this, true);
  return true;
}

bool TrackingApp::IsObjectTracked(int32_t i) const {
  const vucRUD_ObjectTracking* object = m_trackingManager ? m_trackingManager->GetObject(i) : nullptr;
  return object && object->GetState() == VU_RUD_STATE_TRACKED;
}

void TrackingApp::MarkCapturePaused() {
  if (vucRUD_VideoCapture* capture = m_inputGraph ? m_inputGraph->GetCapture() : nullptr)
    capture->MarkPaused();
}

void TrackingApp::StepCapture(int n) {
  vucRUD_VideoCapture* capture = m_inputGraph ? m_inputGraph->GetCapture() : nullptr;
  if (capture && capture->IsPaused()) capture->Step(n);
}

void TrackingApp::SetModelScaleXY(int32_t i, double x, double y) {
  if (vucRUD_ObjectTracking* object = m_trackingManager ? m_trackingManager->GetObject(i) : nullptr) {
    object->SetModelScaleX(x);
    object->SetModelScaleY(y);
  }
}

namespace {

// The running object's scale setter and the TARGET_TRACKING field of one axis.
// A scale the object refuses (0, not finite) stays out of the section: every
// rebuild would refuse it again, and a saved context would hold it.
template <void (vucRUD_ObjectTracking::*SetScale)(double), double vusRUD_TargetTrackingRecord::*Field>
void SetOneScale(TrackingApp& app, int32_t i, double s) {
  if (vucRUD_ObjectTracking* object = CommandObject(app, i)) (object->*SetScale)(s);
  vucTargetConfig* target = CommandTarget(app, i);
  if (target && vucRUD_ObjectTracking::UsableModelScale(s))
    target->GetTargetTracking()->GetRecord().*Field = s;
}

}  // namespace

void TrackingApp::SetModelScaleX(int32_t i, double s) {
  SetOneScale<&vucRUD_ObjectTracking::SetModelScaleX, &vusRUD_TargetTrackingRecord::modelScaleX>(
      *this, i, s);
}

void TrackingApp::SetModelScaleY(int32_t i, double s) {
  SetOneScale<&vucRUD_ObjectTracking::SetModelScaleY, &vusRUD_TargetTrackingRecord::modelScaleY>(
      *this, i, s);
}

void TrackingApp::SetModelScaleZ(int32_t i, double s) {
  SetOneScale<&vucRUD_ObjectTracking::SetModelScaleZ, &vusRUD_TargetTrackingRecord::modelScaleZ>(
      *this, i, s);
}

void TrackingApp::StoreViewPoseInKeyframe(int32_t i, int32_t k) {
  vucRUD_DebugView* view = m_viewState.debugView.get();
  vucTargetConfig* target = CommandTarget(*this, i);
  vusKeyframeDesc* keyframe = target && target->GetKeyframeManager()
                                  ? target->GetKeyframeManager()->GetKeyframeDesc(k)
                                  : nullptr;
  if (!view || !keyframe) return;
  const FptProjectionMatrix& camera = view->GetCamera();
  keyframe->SetRotation(camera.R);
  keyframe->SetTranslation(camera.T);
  if (vucRUD_ObjectTracking* object = CommandObject(*this, i)) object->Configure(*m_context, i);
}

// ---------------------------------------------------------------------------
// Pointing operations no command reaches

namespace {

vusPointingPage* PointingPageOf(TrackingApp& app, int32_t target, int32_t rank) {
  vucTargetConfig* config = CommandTarget(app, target);
  vusKeyframeDesc* keyframe =
      config ? config->GetKeyframeManager()->GetPointingKeyframe(rank) : nullptr;
  return keyframe ? keyframe->pointing.get() : nullptr;
}

vusPointingZone* PointingZoneOf(TrackingApp& app, int32_t target, int32_t rank, int32_t zone) {
  vusPointingPage* page = PointingPageOf(app, target, rank);
  if (!page || zone < 0 || zone >= static_cast<int32_t>(page->zones.size())) return nullptr;
  return page->zones[static_cast<size_t>(zone)].get();
}

}  // namespace

void TrackingApp::SetCurrentZone(double x, double y, double width, double height) {
  m_pointingZone.x = x;
  m_pointingZone.y = y;
  m_pointingZone.width = width;
  m_pointingZone.height = height;
}

void TrackingApp::GetCurrentZone(double& x, double& y, double& width, double& height) const {
  x = m_pointingZone.x;
  y = m_pointingZone.y;
  width = m_pointingZone.width;
  height = m_pointingZone.height;
}

const vusPointingZone* TrackingApp::GetPointingZone(int32_t target, int32_t rank, int32_t zone) {
  return PointingZoneOf(*this, target, rank, zone);
}

bool TrackingApp::SetPointingZone(int32_t target, int32_t rank, int32_t zone,
                                  const vusPointingZone& value) {
  vusPointingZone* stored = PointingZoneOf(*this, target, rank, zone);
  if (!stored) return false;
  *stored = value;
  ReconfigureObject(*this, target);
  return true;
}

const vusRUD_PointingDetectionRecord* TrackingApp::GetPointingDetectionSettings(int32_t target) {
  vucTargetConfig* config = CommandTarget(*this, target);
  return config ? &config->GetPointingDetection()->GetRecord() : nullptr;
}

bool TrackingApp::SetPointingDetectionSettings(int32_t target,
                                               const vusRUD_PointingDetectionRecord& value) {
  vucTargetConfig* config = CommandTarget(*this, target);
  if (!config) return false;
  config->GetPointingDetection()->GetRecord() = value;
  ReconfigureObject(*this, target);
  return true;
}

int32_t TrackingApp::GetPointingZoneCount(int32_t target, int32_t rank) {
  const vusPointingPage* page = PointingPageOf(*this, target, rank);
  return page ? static_cast<int32_t>(page->zones.size()) : -1;
}

// ---------------------------------------------------------------------------
// Targets

bool TrackingApp::ActivateObjectDetectors(int32_t i, bool enable) {
  vucRUD_ObjectTracking* object = CommandObject(*this, i);
  vucObjectDetectionManager* detection = object ? object->GetDetectionManager() : nullptr;
  if (!detection) return false;
  if (enable)
    detection->ActivateAll();
  else
    detection->DeactivateAll();
  return true;
}

bool TrackingApp::ResetTarget(int32_t i) {
  vucTargetConfig* target = CommandTarget(*this, i);
  if (!target) return false;
  target->Reset();
  ReconfigureObject(*this, i);
  return true;
}

bool TrackingApp::ResetObject(int32_t i) {
  vucRUD_ObjectTracking* object = CommandObject(*this, i);
  if (!object) return false;
  object->Reset();
  return true;
}

int32_t TrackingApp::GetMaxTargetsToTrack() const {
  return m_context->GetMultiTargetConfig()->GetRecord().nbMaxTargetToTrack;
}

int32_t TrackingApp::GetTargetType(int32_t i) const {
  const vucTargetConfig* target = m_context->GetMultiTargetConfig()->GetTarget(i);
  return target ? target->GetTargetTracking()->GetRecord().targetType : -1;
}

double TrackingApp::GetTargetPlaneWidth(int32_t i) const {
  const vucTargetConfig* target = m_context->GetMultiTargetConfig()->GetTarget(i);
  return target ? target->GetTargetTracking()->GetRecord().planeWidth : 0.0;
}

double TrackingApp::GetTargetPlaneHeight(int32_t i) const {
  const vucTargetConfig* target = m_context->GetMultiTargetConfig()->GetTarget(i);
  return target ? target->GetTargetTracking()->GetRecord().planeHeight : 0.0;
}

std::string TrackingApp::GetTargetName(int32_t i) const {
  const vucTargetConfig* target = m_context->GetMultiTargetConfig()->GetTarget(i);
  return target ? target->GetRecord().targetName : std::string();
}

int32_t TrackingApp::CopyTarget(int32_t i) {
  const vucTargetConfig* source = CommandTarget(*this, i);
  if (!source) return -1;
  auto copy = std::make_unique<vucTargetConfig>();
  copy->CopyFrom(*source);
  std::string name = kCopyPrefix + source->GetRecord().targetName;
  while (IsTargetNameUsed(name)) name = kCopyPrefix + name;
  copy->GetRecord().targetName = name;
  const int32_t index = m_context->AddTarget(copy.get());
  if (index < 0) return -1;
  copy.release();  // the context owns it now
  RebuildObjects();
  return index;
}

bool TrackingApp::SetTargetModelFile(int32_t i, const std::string& file) {
  vucTargetConfig* target = CommandTarget(*this, i);
  if (!target) return false;
  target->GetTargetTracking()->GetRecord().model = file;
  return true;
}

bool TrackingApp::SetTargetFaceFile(int32_t i, const std::string& file) {
  vucTargetConfig* target = CommandTarget(*this, i);
  if (!target) return false;
  target->GetTargetTracking()->GetRecord().model = file;
  target->GetFaceTracking()->GetRecord().indicePointFeature = file + kFeatureIndexExtension;
  return true;
}

bool TrackingApp::IsTargetNameUsed(const std::string& name) const {
  const vucMultiTargetConfig* targets = m_context->GetMultiTargetConfig();
  for (int32_t i = 0; const vucTargetConfig* target = targets->GetTarget(i); ++i)
    if (target->GetRecord().targetName == name) return true;
  return false;
}

bool TrackingApp::HasDuplicateTargetNames() const {
  const vucMultiTargetConfig* targets = m_context->GetMultiTargetConfig();
  std::set<std::string> names;
  for (int32_t i = 0; const vucTargetConfig* target = targets->GetTarget(i); ++i)
    if (!names.insert(target->GetRecord().targetName).second) return true;
  return false;
}
