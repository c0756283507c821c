/*
 * Recognises a textured rectangle in camera frames and reports its pose.
 * CreatePlanarDetectorParams gathers a keyframe's settings, image and pose; Init uses them to set
 * up a renderer and a recogniser inside the shared manager, loading its model from a cache or
 * training it; Detect and then ComputePose run per frame. The recogniser is known only by
 * m_handle, and a negative handle makes the later calls answer with false, zero or nothing. The
 * renderer supplies the plane size and camera that ComputePose and GenerateMesh work with.
 */
#include "recognition/PlanarDetection/vuPlanarTexturedRectangleDetector.h"

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>

#include "core/Image/vuImageFile.h"
#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "geometry/Geometry/FptProjectionMatrix.h"
#include "geometry/Geometry/vuMesh3D.h"
#include "platform/vuPlatformFileSystem.h"
#include "recognition/PlanarDetection/vuPlanarDetectorSupport.h"
#include "recognition/PlanarDetection/vuPlanarTexturedRectangleManager.h"
#include "tracker/RUD/Config/vuKeyframeDesc.h"
#include "tracker/RUD/Config/vuRUD_KeyframeSections.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/Config/vuTrackingModels.h"
#include "tracker/RUD/KeyframeRenders/vuKfRenderPlaneCPU.h"
#include "tracker/RUD/KeyframeRenders/vuKfRenderPlaneGPU.h"

const char* const PlanarDetectorSectionName = "[PLANE]";

namespace {

const char* const kUnableToLoadModel = "Unable to load the model image ";
const char* const kDebugPoseFile = "bitmap_pose%02d_%03d.bmp";
const char* const kDebugPoseNotSaved = "Planar detector: unable to save the debug pose picture %s\n";
const char* const kNotAPlanarRecord = "Planar detector: the parameter record is not a planar detector record\n";
/// Set to 1, the recognisers train and detect robustly (planar_object_recognizer::robust_recognition).
const char* const kRobustRecognitionVariable = "VU_ROBUST_RECOGNITION";
/// Set to 0, the recognisers give their fits unchecked (planar_object_recognizer::confirm_detections).
const char* const kConfirmDetectionsVariable = "VU_CONFIRM_DETECTIONS";

// A projection record with a camera and a keyframe pose (x, y, z, three angles).
FptProjectionMatrix KeyframeProjection(const vusCameraParameters& camera, const double pose[6]) {
  FptProjectionMatrix p;
  KfSetCamera(p, camera.current);
  p.SetPoseEuler(pose[0], pose[1], pose[2], pose[3], pose[4], pose[5]);
  return p;
}

}  // namespace

// Off by default: only the exact text "1" turns it on, so "true" has no effect.
bool PlanarRobustRecognitionRequested() {
  std::string value;
  return PlatformGetEnvironment(kRobustRecognitionVariable, value) && value == "1";
}

// The default is the reverse of the robust switch: an unset variable, or any text but "0", keeps
// the check on.
bool PlanarConfirmDetectionsRequested() {
  std::string value;
  return !(PlatformGetEnvironment(kConfirmDetectionsVariable, value) && value == "0");
}

// Returns null when the target has no keyframe manager, or no detector section or keyframe at this
// position. Values are layered: record defaults, then the section, then the named parameters.
std::unique_ptr<vucDetecParams> CreatePlanarDetectorParams(const vucTargetConfig& target,
                                                           int32_t position,
                                                           const vusDetectorParameters& parameters) {
  const vucKeyframeManagerConfig* keyframes = target.GetKeyframeManager();
  if (!keyframes) return nullptr;
  const vucPlanarDetectorConfig* section = keyframes->GetAutoInitDetectorConfig(position);
  const vusKeyframeDesc* keyframe = keyframes->GetAutoInitKeyframe(position);
  if (!section || !keyframe) return nullptr;

  auto record = std::make_unique<vucPlanarDetectorRecord>();
  // Assigns the base part only, so the fields added by the derived record, such as the plane size,
  // keep their defaults until the parameters are applied. Swapping these two lines would let the
  // section overwrite the parameters.
  static_cast<vucPlanarDetectorParams&>(*record) = section->GetRecord();
  ApplyPlanarParameters(*record, parameters);
  // cvarrToMat shares the keyframe's pixels; the clone gives the record an image of its own, which
  // may be replaced below without touching the keyframe.
  if (keyframe->GetImage()) record->keyframeImage = std::make_unique<cv::Mat>(cv::cvarrToMat(keyframe->GetImage()).clone());
  double* pose = record->keyframePose;
  keyframe->GetPoseEuler(pose[0], pose[1], pose[2], pose[3], pose[4], pose[5]);
  record->Keyframe = keyframe->name;

  // A keyframe taken with another camera is first made to look as the tracking camera would see it.
  const vusCameraParameterSet& tracking = keyframes->GetCamera().current;
  const bool otherCamera = !vusCameraParameters::IsEqual(keyframe->camera, tracking);
  // The image itself can differ in size from the tracking camera even when the camera records
  // agree, so both are tested.
  const bool otherSize = record->keyframeImage && (record->keyframeImage->cols != tracking.width ||
                                                   record->keyframeImage->rows != tracking.height);
  // With VU_PLANAR_USE_ONLY_IMAGE the picture is used as it stands and not as a camera view, so it
  // is not adapted. The plane size needed here was set by ApplyPlanarParameters above.
  if ((otherCamera || otherSize) && record->Method != VU_PLANAR_USE_ONLY_IMAGE && record->keyframeImage) {
    // A separate array, since AdaptKeyframeToCamera still reads the old pose after writing the new
    // one.
    double adapted[6];
    cv::Mat image = AdaptKeyframeToCamera(pose, *record->keyframeImage, keyframe->camera, record->planeWidth,
                                          record->planeHeight, tracking, adapted);
    if (!image.empty()) {
      *record->keyframeImage = image;
      // Image and pose are replaced together or not at all; a new image with the old pose would
      // describe a different view.
      std::copy(adapted, adapted + 6, pose);
    }
  }
  return record;
}

std::unique_ptr<vucObjectDetector> CreatePlanarDetector() {
  return std::make_unique<vucPlanarTexturedRectangleDetector>();
}

vucPlanarTexturedRectangleDetector::vucPlanarTexturedRectangleDetector()
    : m_manager(vucPlanarTexturedRectangleManager::GetInstance()) {
  m_kind = VU_DETECTOR_KIND_PLANAR;
}

vucPlanarTexturedRectangleDetector::~vucPlanarTexturedRectangleDetector() {
  // The recogniser lives in the manager, so it is destroyed before this detector gives up its hold
  // on the instance taken in the constructor.
  if (m_handle >= 0) m_manager->DestroyPlanarRecognizer(m_handle);
  m_mesh.reset();
  vucPlanarTexturedRectangleManager::ReleaseInstance();
}

// Works in a fixed order: copy the rules, build the renderer, create and configure the recogniser,
// then load or train the model, so that the settings are in place when training starts. The result
// says whether a model is available.
bool vucPlanarTexturedRectangleDetector::Init(int32_t instance, vucDetecParams* params,
                                              const std::string& autoInitFolder,
                                              const std::string& baseFolder,
                                              const vusCameraParameters* camera) {
  // A null pointer and a record of another detector both give null here, and Init returns before
  // changing anything.
  vucPlanarDetectorRecord* P = dynamic_cast<vucPlanarDetectorRecord*>(params);
  if (!P || !camera) {
    LogConsoleProgramError("%s", kNotAPlanarRecord);
    return false;
  }
  // -1 means no debug pictures; 0 only switches them on, and Detect then stores the real frame
  // number.
  m_debugFrameNumber = P->use_debug_keyframe ? 0 : -1;
  m_camera = *camera;
  m_translatedKeyframe = P->GenerateTranslatedKeyframe;
  m_orientationAngleLimit = P->orientationAngleLimit;
  m_projectedAreaRatioLimit = P->projectedAreaRatioLimit;
  m_rectify = P->unboundFlag;

  // Written back into the caller's record, so the name is visible there as well: "views/card"
  // becomes "card".
  if (P->objectName.empty()) {
    const size_t slash = P->Keyframe.find_last_of("\\/");
    P->objectName = slash == std::string::npos ? P->Keyframe : P->Keyframe.substr(slash + 1);
  }
  m_name = P->objectName;

  const double W = P->planeWidth, H = P->planeHeight;
  cv::Mat keyframe = P->keyframeImage ? *P->keyframeImage : cv::Mat();
  IplImage keyframeHeader;
  const IplImage* keyframeImage = nullptr;
  if (!keyframe.empty()) {
    // A header over the same pixels, without a copy. It is declared outside the block because
    // keyframeImage points to it until the model has been built.
    keyframeHeader = cvIplImage(keyframe);
    keyframeImage = &keyframeHeader;
  }
  // The GPU renderer draws into the tracking thread's current OpenGL context.
  std::unique_ptr<vucKfRenderPlane> renderer;
  if (P->useGpu)
    renderer = std::make_unique<vucKfRenderPlaneGPU>();
  else
    renderer = std::make_unique<vucKfRenderPlaneCPU>();
  // The renderer draws either the keyframe seen from its pose or a frontal picture. The remaining
  // method, VU_PLANAR_USE_IMAGE_FROM_KEYFRAME, gets its picture only after the model exists,
  // further down.
  if (P->Method == VU_PLANAR_USE_ONLY_KEYFRAME) {
    // The keyframe is projected with the tracking camera, which relies on
    // CreatePlanarDetectorParams having adapted a keyframe taken with another one.
    renderer->SetKeyframeProjection(KeyframeProjection(m_camera, P->keyframePose));
    renderer->SetKeyframeImage(keyframeImage);
    renderer->SetPlaneSize(W, H);
  } else if (P->Method == VU_PLANAR_USE_ONLY_IMAGE && keyframeImage) {
    renderer->SetFrontalKeyframe(keyframeImage, W, H);
  }
  renderer->SetCamera(m_camera);
  renderer->SetOutputSize(m_camera.current.width, m_camera.current.height);
  // Taken before the move, which leaves the local pointer null; the object itself stays where it
  // is.
  vucKfRenderPlane& plane = *renderer;
  SetRenderer(std::move(renderer));

  vucPlanarTexturedRectangleManager& m = *m_manager;
  m_handle = m.CreatePlanarRecognizer(instance, P->shareable);
  const int32_t h = m_handle;
  // The two environment switches act only when they depart from the default; otherwise the
  // recogniser keeps its own setting.
  if (PlanarRobustRecognitionRequested()) m.SetRobustRecognition(h, true);
  if (!PlanarConfirmDetectionsRequested()) m.SetConfirmDetections(h, false);
  m.SetMatchScoreThreshold(h, P->match_score_threshold);
  m.SetMaxRansacIterations(h, P->max_ransac_iterations);
  m.SetRansacDistThreshold(h, P->ransac_dist_threshold);
  m.SetRansacStopSupport(h, static_cast<int>(P->ransac_stop_support));
  m.SetMinSupportAffine(h, static_cast<int>(P->min_support_affine));
  m.SetMinSupportHomography(h, static_cast<int>(P->min_support_homography));
  m.SetNbIterEstimateHomography(h, static_cast<int>(P->nb_iter_estimate_homography));
  m.SetNonLinearRefineThreshold(h, P->non_linear_refine_threshold);
  m.SetMinViewRate(h, P->min_view_rate);
  m.SetViewsNumber(h, P->views_number);
  m.SetPatchSize(h, P->patch_size);
  if (!P->use_bins_when_creating_model) m.DontUseBinsWhenCreatingModelPoints(h);
  if (!P->use_bins_when_detecting_pts) m.DontUseBinsWhenDetectingInputImagePoints(h);
  m.SetNoiseLevel(h, P->noise_level);
  m.SetUseRandomBackground(h, P->use_random_background);
  m.SetRangeVariationForTheta(h, P->min_theta, P->max_theta);
  m.SetRangeVariationForPhi(h, P->min_phi, P->max_phi);
  m.IndependentScaling(h, P->min_scale1, P->max_scale1, P->min_scale2, P->max_scale2);
  if (!P->use_orientation_correction) m.DontUseOrientationCorrection(h);
  m.SetSampleNumberForRefining(h, P->sample_number_for_refining);

  // The model's cache is looked for beside the base folder, then the auto-initialisation folder.
  const std::string modelName = PlanarModelName(P->Keyframe);
  m_imageName = PlanarJoinPath(baseFolder, modelName);
  bool cached = vucPlanarTexturedRectangleManager::isCached(m_imageName);
  if (!cached) {
    // When neither folder has a cache, m_imageName stays on this path, and the model is then built
    // under that name: keyframe "views/card" with folder "init" gives "init/card_model.jpg".
    m_imageName = PlanarJoinPath(autoInitFolder, modelName);
    cached = vucPlanarTexturedRectangleManager::isCached(m_imageName);
  }

  bool ok = false;
  // The picture already shows the plane from the front, so it is passed on without rendering; with
  // no picture, null is passed.
  if (P->Method == VU_PLANAR_USE_ONLY_IMAGE) {
    ok = m.loadFromCacheOrBuild(h, false, true, nullptr, m_imageName, keyframe.empty() ? nullptr : &keyframe,
                                P->patch_size, P->max_keypoint_number, P->yape_radius, P->tree_number,
                                P->level_number_gausspyr, nullptr, nullptr);
  } else {
    // The cache is used when it was trained from this keyframe's view; the
    // view is rendered first so that a changed keyframe trains again.
    bool cacheTried = false;
    if (cached && (PlanarRecognitionVariant().cacheFirst || !(W > 0 && H > 0 && keyframeImage))) {
      ok = m.loadFromCache(h, m_imageName);
      // Remembers the attempt, so that a cache that failed to load is not tried a second time
      // below.
      cacheTried = true;
    }
    // Entered without a cache, after a failed load, or when the cache must be compared with the
    // view. Checking W here also protects the division by W below.
    if (!ok && W > 0 && H > 0 && keyframeImage) {
      // A frontal view of the keyframe's plane, ModelImageWidth pixels wide.
      vucKfRenderPlaneCPU view;
      view.SetKeyframeProjection(KeyframeProjection(m_camera, P->keyframePose));
      view.SetKeyframeImage(keyframeImage);
      view.SetPlaneSize(W, H);
      const int width = static_cast<int>(P->ModelImageWidth);
      // Keeps the plane's proportions, so that the pixel scales along x and y agree when
      // ComputePose converts the pose: width 400 for a plane of 2 x 1.5 gives height 300.
      view.SetRenderSize(width, static_cast<int>(std::trunc(width * H / W)));
      view.Render(true);
      const IplImage* rendered = view.GetRenderedImage();
      if (rendered) {
        // Wraps the pixels of the rendered image, so view must stay alive until the call below
        // returns.
        const cv::Mat image = cv::cvarrToMat(rendered);
        ok = m.loadFromCacheOrBuild(h, !cached, true, &image, m_imageName, nullptr, P->patch_size,
                                    P->max_keypoint_number, P->yape_radius, P->tree_number,
                                    P->level_number_gausspyr, nullptr, nullptr);
      } else if (cached && !cacheTried) {
        // No view to compare the cache with: the valid cache is the model.
        ok = m.loadFromCache(h, m_imageName);
      }
    }
    // The model image, whether cached or just trained, becomes the renderer's frontal picture, so
    // tracking and detection use the same texture.
    if (ok && P->Method == VU_PLANAR_USE_IMAGE_FROM_KEYFRAME) {
      const cv::Mat* model = m.GetPlanarModelImage(h);
      if (model) {
        IplImage header = cvIplImage(*model);
        plane.SetFrontalKeyframe(&header, W, H);
      }
    }
  }
  // Giving up the recogniser and setting the handle to -1 is what later calls test; the renderer
  // stays in place, so GenerateMesh still works.
  if (!ok) {
    m.DestroyPlanarRecognizer(h);
    m_handle = -1;
    LogConsoleError("%s", kUnableToLoadModel);
  }
  // Set even when no model was loaded: it records that Init ran to its end, while m_handle tells
  // whether there is a recogniser.
  m_initialised = true;
  if (m_handle >= 0) m.SetCamera(m_handle, m_camera);
  return ok;
}

bool vucPlanarTexturedRectangleDetector::Detect(const IplImage* frame, int32_t frameIndex,
                                                const IplImage* mask) {
  // Handled before the early return, so the kept frame always belongs to the latest call. The
  // frame is cloned because ComputePose needs it after the caller may have reused the buffer.
  if (m_debugFrameNumber != -1) {
    m_debugFrameNumber = frameIndex;
    m_debugFrame = frame ? std::make_unique<cv::Mat>(cv::cvarrToMat(frame).clone()) : nullptr;
  } else {
    m_debugFrame.reset();
  }
  if (m_handle < 0 || !frame) return false;
  const cv::Mat image = cv::cvarrToMat(frame);
  cv::Mat maskView;
  if (mask) maskView = cv::cvarrToMat(mask);
  return m_manager->Detect(m_handle, image, frameIndex, mask ? &maskView : nullptr);
}

double vucPlanarTexturedRectangleDetector::GetDetectQuality() {
  return m_handle < 0 ? 0.0 : static_cast<double>(m_manager->GetDetectQuality(m_handle));
}

// Joins the recogniser's two transforms with the model image's size in pixels and the renderer's
// plane size in object units, which together fix the scale. False means no recogniser, no pose, no
// model image, no plane renderer or a refused pose; rotation and translation are then left as they
// were.
bool vucPlanarTexturedRectangleDetector::ComputePose(double rotation[9], double translation[3]) {
  if (m_handle < 0) return false;
  double A[9], b[3], C[9], t[3];
  if (!m_manager->ComputePose(m_handle, A, b, C, t)) return false;
  const cv::Mat* model = m_manager->GetPlanarModelImage(m_handle);
  const vucKfRenderPlane* plane = dynamic_cast<const vucKfRenderPlane*>(GetRenderer());
  if (!model || !plane) return false;
  vusPlanarPoseRules rules;
  rules.orientationAngleLimit = m_orientationAngleLimit;
  rules.projectedAreaRatioLimit = m_projectedAreaRatioLimit;
  rules.rectify = m_rectify;
  rules.translated = m_translatedKeyframe;
  // Init gave the renderer the tracking camera and its size, so the area rule measures against the
  // tracking image.
  const FptProjectionMatrix* p = GetRenderer()->GetProjection();
  vusPlanarRenderCamera camera;
  camera.fx = p->fx, camera.fy = p->fy, camera.cx = p->cx, camera.cy = p->cy;
  camera.width = p->width, camera.height = p->height;
  double debug[6][2];
  if (!PlanarPoseFromRecognizer(A, b, C, t, model->cols, model->rows, plane->GetPlaneWidth(),
                                plane->GetPlaneHeight(), rules, camera, rotation, translation, debug))
    return false;
  // The frame is present only in debug mode, so one picture is written per accepted pose, and none
  // for a refused one.
  if (m_debugFrame) SaveDebugPose(debug);
  return true;
}

// Needs m_debugFrame and draws on a clone, leaving the kept frame unmarked. The points come in the
// order PlanarPoseFromRecognizer writes them: four corners, then one point on each edge from
// corner 0.
void vucPlanarTexturedRectangleDetector::SaveDebugPose(const double points[6][2]) {
  cv::Mat picture = m_debugFrame->clone();
  auto at = [&](int i) { return cv::Point(cvRound(points[i][0]), cvRound(points[i][1])); };
  // The modulo joins corner 3 to corner 0 and closes the outline, red in a BGR picture.
  for (int i = 0; i < 4; ++i)
    cv::line(picture, at(i), at((i + 1) % 4), cv::Scalar(0, 0, 255), 3, cv::LINE_8);
  // Blue marks the width direction and green the height direction from corner 0, which shows how
  // the plane is turned.
  cv::line(picture, at(0), at(4), cv::Scalar(255, 0, 0), 5, cv::LINE_8);
  cv::line(picture, at(0), at(5), cv::Scalar(0, 255, 0), 5, cv::LINE_8);
  char name[64];
  // Handle 3 and frame 127 give "bitmap_pose03_127.bmp", so detectors with different handles do
  // not overwrite each other's pictures.
  std::snprintf(name, sizeof(name), kDebugPoseFile, m_handle, m_debugFrameNumber);
  IplImage header = cvIplImage(picture);
  if (!SaveImage(&header, name, 0)) LogConsoleError(kDebugPoseNotSaved, name);
}

// The detector owns the mesh: the returned pointer is valid until the next call or the detector's
// destruction. A plane of 20 x 10 gets 8 x 4 cells. Null is returned when the renderer is not a
// plane renderer.
vucMesh3D* vucPlanarTexturedRectangleDetector::GenerateMesh() {
  const vucKfRenderPlane* plane = dynamic_cast<const vucKfRenderPlane*>(GetRenderer());
  if (!plane) return nullptr;
  const double W = plane->GetPlaneWidth(), H = plane->GetPlaneHeight();
  m_mesh = CreatePlaneMesh(W, H, PlanarMeshCells(W), PlanarMeshCells(H));
  return m_mesh.get();
}

void vucPlanarTexturedRectangleDetector::Save(const std::string& name, int32_t frameIndex) {
  if (m_handle >= 0) m_manager->Save(m_handle, name, frameIndex);
}
