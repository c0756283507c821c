/*
 * Connects a face target to a recognizer that the shared face manager runs under an integer
 * handle. The factory functions build the detector and copy the target's configuration into a
 * parameter record. Init turns that record into a mesh renderer, a handle and a set of engine
 * settings, and has to succeed before Detect is of use. Detect lets the engine write a pose into
 * the renderer's projection record, then copies it into the members that ComputePose hands out.
 * Most other calls pass the handle on to the manager, converting between its data layouts and the
 * caller's where they differ.
 */
#include "recognition/Input/FaceTracking/vuFaceDetector.h"

#include <opencv2/core/types_c.h>

#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "geometry/Geometry/vuMesh3D.h"
#include "geometry/Geometry/vuMesh3DTextured.h"
#include "recognition/Input/FaceTracking/vuFaceManager.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/Config/vuTrackingModels.h"
#include "tracker/RUD/KeyframeRenders/vuKfRenderMesh3D.h"

const char* const FaceDetectorSectionName = "[FACE]";

namespace {

const char* const kNoParameters = "Face detector: Init without face parameters\n";
const char* const kHeadModelNotLoaded =
    "Face detector: the head model '%s' of target '%s' cannot be loaded\n";
const char* const kIndexFileNotRead =
    "Face detector: the face engine of target '%s' cannot use its feature-point index file '%s'\n";

}  // namespace

std::unique_ptr<vucObjectDetector> CreateFaceDetector() {
  return std::make_unique<vucFaceDetector>();
}

// A section the target lacks is no error: its fields keep the record's defaults, for example
// engine type 2 and an accepted-points threshold of 20 without a face-tracking section.
std::unique_ptr<vucDetecParams> CreateFaceDetectorParams(const vucTargetConfig& target, int32_t,
                                                         const vusDetectorParameters&) {
  auto p = std::make_unique<vucDetecParamFace>();
  if (const vucTargetTrackingConfig* tracking = target.GetTargetTracking())
    p->headModelFile = tracking->GetRecord().model;
  if (const vucFaceTrackingConfig* face = target.GetFaceTracking()) {
    const vusRUD_FaceTrackingRecord& f = face->GetRecord();
    p->headCascadeFile = f.headCascadeClassifier;
    p->rightEyeCascadeFile = f.eyeRCascadeClassifier;
    p->leftEyeCascadeFile = f.eyeLCascadeClassifier;
    p->mouthCascadeFile = f.mouthCascadeClassifier;
    p->noseCascadeFile = f.noseCascadeClassifier;
    p->featureIndexFile = f.indicePointFeature;
    p->engineType = f.typeAutoInit;
    p->acceptedPointsThreshold = f.acceptedPointsThreshold;
    p->correlationThreshold = f.correlationThreshold;
    p->ipQuality = f.ipQuality;
    p->faceScaleFactor = f.faceScaleFactor;
    p->verticalAdjustment = f.faceZAdjust;
    p->rotationCode = static_cast<int32_t>(f.faceImageRotate);
    // The order min x, max x, min y, max y must match the four head-position setters in Init,
    // which read the array by index.
    p->headBox[0] = static_cast<int32_t>(f.faceHeadPosXMin);
    p->headBox[1] = static_cast<int32_t>(f.faceHeadPosXMax);
    p->headBox[2] = static_cast<int32_t>(f.faceHeadPosYMin);
    p->headBox[3] = static_cast<int32_t>(f.faceHeadPosYMax);
    p->orientationMode = f.faceOrientationMode;
    p->fixedPitch = f.faceFixedPitch;
    p->stableFrameThreshold = f.newInitDelay;
    p->minFaceWidth = static_cast<int32_t>(f.minFaceSize);
    p->useFullResolution = f.useFullResolution;
  }
  p->targetName = target.GetRecord().targetName;
  return p;
}

vucFaceDetector::vucFaceDetector() : m_faceManager(vucFaceManager::GetInstance()) {
  m_kind = VU_DETECTOR_KIND_FACE;
  m_initialised = false;
}

// The handle goes first, while this detector still holds its use of the manager. A handle below 0
// means Init never got as far as creating one.
vucFaceDetector::~vucFaceDetector() {
  if (m_handle >= 0) m_faceManager->DestroyFaceRecognizer(m_handle);
  vucFaceManager::ReleaseInstance();
}

bool vucFaceDetector::Init(int32_t, vucDetecParams* params, const std::string&,
                           const std::string&, const vusCameraParameters* camera) {
  // The cast gives null both for a null pointer and for a record of another detector type, so one
  // test covers both.
  auto* p = dynamic_cast<vucDetecParamFace*>(params);
  if (!p) {
    LogConsoleProgramError("%s", kNoParameters);
    return false;
  }
  // Without a camera the detector keeps the parameters it already has; the renderer's output size
  // and the turning of excluded regions both read them.
  if (camera) m_camera.Copy(*camera);
  m_name = p->targetName;

  SetRenderer(std::make_unique<vucKfRenderMesh3D>());
  vucKfRenderMesh3D* renderer = MeshRenderer();
  // An empty file name is allowed and leaves the renderer without a head model, whereas a named
  // file that fails to load or has no vertices ends Init.
  if (!p->headModelFile.empty()) {
    std::unique_ptr<vucMesh3D> model = LoadMesh(p->headModelFile);
    if (!model || model->GetNbVertices() == 0) {
      LogConsoleProgramError(kHeadModelNotLoaded, p->headModelFile.c_str(), m_name.c_str());
      return false;
    }
    renderer->SetMesh(*model);  // the renderer keeps its own textured copy
  }
  renderer->SetCamera(m_camera);
  renderer->SetOutputSize(m_camera.current.width, m_camera.current.height);

  // A repeated Init reuses the handle, so the destructor has just one to destroy.
  if (m_handle < 0) m_handle = m_faceManager->CreateFaceRecognizer();
  if (!m_faceManager->SetTypeFaceEngine(m_handle, p->engineType)) return false;

  vucFaceManager& m = *m_faceManager;
  m.SetFaceScaleFactor(m_handle, p->faceScaleFactor);
  m.SetFaceZAdjust(m_handle, p->verticalAdjustment);
  m.SetFaceRotate(m_handle, p->rotationCode);
  m.SetMinFaceSize(m_handle, p->minFaceWidth);
  m.SetHeadPosXMin(m_handle, p->headBox[0]);
  m.SetHeadPosXMax(m_handle, p->headBox[1]);
  m.SetHeadPosYMin(m_handle, p->headBox[2]);
  m.SetHeadPosYMax(m_handle, p->headBox[3]);
  m.SetFaceOrientationMode(m_handle, p->orientationMode);
  m.SetFaceFixedPitch(m_handle, p->fixedPitch);
  m.SetFaceNewInitDelay(m_handle, p->stableFrameThreshold);

  bool indexRead = true;
  // Each engine type gets only the files and thresholds it uses. Type 0 may go without an index
  // file: with an empty name indexRead stays true and Init succeeds. Types 3 and above hand the
  // name over even when empty, and the manager's answer decides.
  switch (p->engineType) {
    case 0:
      if (!p->featureIndexFile.empty())
        indexRead = m.SetIndicePointsFeatures(m_handle, p->featureIndexFile);
      break;
    case 1:
      if (!p->headCascadeFile.empty()) m.SetFaceClassifierName(m_handle, p->headCascadeFile);
      m.SetAcceptedPointsThreshold(m_handle, p->acceptedPointsThreshold);
      m.SetCorrelationThreshold(m_handle, p->correlationThreshold);
      m.SetIpQuality(m_handle, p->ipQuality);
      break;
    case 2:
      if (!p->headCascadeFile.empty()) m.SetFaceClassifierName(m_handle, p->headCascadeFile);
      break;
    case 3:
      m.SetFaceClassifierName(m_handle, p->headCascadeFile);
      m.SetREyeClassifierName(m_handle, p->rightEyeCascadeFile);
      m.SetLEyeClassifierName(m_handle, p->leftEyeCascadeFile);
      m.SetMouthClassifierName(m_handle, p->mouthCascadeFile);
      m.SetNoseClassifierName(m_handle, p->noseCascadeFile);
      indexRead = m.SetIndicePointsFeatures(m_handle, p->featureIndexFile);
      break;
    default:  // 4 and 5
      indexRead = m.SetIndicePointsFeatures(m_handle, p->featureIndexFile);
      break;
  }
  if (!indexRead) {
    LogConsoleProgramError(kIndexFileNotRead, m_name.c_str(), p->featureIndexFile.c_str());
    return false;
  }
  m_initialised = true;
  return true;
}

// The steps run from cheap to costly and each failure returns early. The stored pose is replaced
// only after the manager has accepted the new one, so after a false return ComputePose still gives
// the previous accepted pose.
bool vucFaceDetector::Detect(const IplImage* frame, int32_t, const IplImage*) {
  vucKfRenderMesh3D* renderer = MeshRenderer();
  if (m_handle < 0 || !renderer || !m_faceManager->IsDetectorReady(m_handle)) return false;
  if (!m_faceManager->Detect(m_handle, frame)) return false;
  FptProjectionMatrix* projection = renderer->GetProjection();
  if (!m_faceManager->ComputePose(m_handle, projection, renderer->GetMesh())) return false;
  projection->GetPose(m_rotation, m_translation);
  return true;
}

double vucFaceDetector::GetDetectQuality() { return m_faceManager->GetDetectQuality(m_handle); }

// Copies the stored pose without computing anything; before the first accepted detection that is
// the identity rotation and a zero translation.
bool vucFaceDetector::ComputePose(double rotation[9], double translation[3]) {
  for (int i = 0; i < 9; ++i) rotation[i] = m_rotation[i];
  for (int i = 0; i < 3; ++i) translation[i] = m_translation[i];
  return true;
}

vucMesh3D* vucFaceDetector::GenerateMesh() {
  vucKfRenderMesh3D* renderer = MeshRenderer();
  return renderer ? renderer->GetMesh() : nullptr;
}

FptProjectionMatrix* vucFaceDetector::GetProjection() const {
  vucKfRenderMesh3D* renderer = MeshRenderer();
  return renderer ? renderer->GetProjection() : nullptr;
}

// Null until Init has set a renderer, which is why the callers outside Init test the result.
vucKfRenderMesh3D* vucFaceDetector::MeshRenderer() const {
  // Init gives the detector no other renderer.
  return static_cast<vucKfRenderMesh3D*>(GetRenderer());
}

void vucFaceDetector::AddExcludedRegion(int32_t x, int32_t y, int32_t width, int32_t height) {
  // Given in frame pixels (the tracking camera's size); the engine compares
  // in its turned image.
  m_faceManager->AddExcludedFace(m_faceManager->TurnFrameRect(
      m_handle, m_camera.current.width, m_camera.current.height, {x, y, width, height}));
}

// No handle is passed here, nor when a region is added: the exclusions are kept by the manager,
// not by this detector.
void vucFaceDetector::ClearExcludedRegions() { m_faceManager->ClearExcludedFaces(); }

void vucFaceDetector::GetLandmarks(vusFaceLandmarks& landmarks) {
  // The manager takes x and y interleaved while the caller's record keeps them in separate arrays:
  // landmark 2 travels in points[4] and points[5]. The array is filled from the caller's values
  // first, so an entry the manager does not write comes back unchanged.
  int32_t points[10];
  for (int i = 0; i < 5; ++i) {
    points[2 * i] = landmarks.x[i];
    points[2 * i + 1] = landmarks.y[i];
  }
  m_faceManager->GetLandmarkPoints(m_handle, points);
  for (int i = 0; i < 5; ++i) {
    landmarks.x[i] = points[2 * i];
    landmarks.y[i] = points[2 * i + 1];
  }
}

// Without a face region the result stays all zeros, so a width of 0 tells the caller that there is
// none.
IplROI vucFaceDetector::GetFaceRegion(int32_t frameWidth, int32_t frameHeight) {
  IplROI roi{};
  roi.coi = 0;
  vusFaceRect r;
  if (m_faceManager->GetFaceRegion(m_handle, frameWidth, frameHeight, r)) {
    roi.xOffset = r.x;
    roi.yOffset = r.y;
    roi.width = r.width;
    roi.height = r.height;
  }
  return roi;
}

double vucFaceDetector::GetMeshScaleX() { return m_faceManager->GetMeshScaleX(m_handle); }
double vucFaceDetector::GetMeshScaleY() { return m_faceManager->GetMeshScaleY(m_handle); }
double vucFaceDetector::GetMeshScaleZ() { return m_faceManager->GetMeshScaleZ(m_handle); }
