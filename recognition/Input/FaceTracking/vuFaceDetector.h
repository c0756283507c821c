#pragma once
// Object detector of a face target: a face-tracking engine of the process-wide
// face manager finds a face in the camera frame and places the head model from
// it; the pose of an accepted detection starts frame-to-frame tracking. The
// detector's mesh renderer holds the head model and the projection record
// (the tracking camera) into which the engine writes the pose; it never
// renders through it.

#include <cstdint>
#include <memory>
#include <string>

#include "core/Config/vuCameraParameters.h"
#include "tracker/RUD/Config/vuPlanarDetectorParams.h"
#include "tracker/RUD/ObjectDetection/vuObjectDetector.h"

class FptProjectionMatrix;
class vucKfRenderMesh3D;
class vucFaceManager;
struct _IplROI;
typedef struct _IplROI IplROI;

/// Parameter record of a face detector, from the target's TARGET_TRACKING
/// and FACE_TRACKING sections.
class vucDetecParamFace : public vucDetecParams {
 public:
  std::string headModelFile;
  std::string headCascadeFile;
  std::string rightEyeCascadeFile;
  std::string leftEyeCascadeFile;
  std::string mouthCascadeFile;
  std::string noseCascadeFile;
  std::string featureIndexFile;
  int32_t engineType = 2;
  int32_t acceptedPointsThreshold = 20;
  double correlationThreshold = 0.6;
  double ipQuality = 0.1;
  int32_t faceScaleFactor = 180;  ///< real face width, model units
  int32_t verticalAdjustment = 0;
  int32_t rotationCode = 0;
  int32_t headBox[4] = {0, -1, 0, -1};  ///< left, right, top, bottom
  int32_t orientationMode = 0;
  double fixedPitch = 0.0;  ///< degrees
  int32_t stableFrameThreshold = 5;
  int32_t minFaceWidth = 20;
  bool useFullResolution = false;
  std::string targetName;
};

/// Tag under which the face detector type is registered.
extern const char* const FaceDetectorSectionName;
std::unique_ptr<vucObjectDetector> CreateFaceDetector();
/// Fills the record from the target's sections; position and parameters are not used.
std::unique_ptr<vucDetecParams> CreateFaceDetectorParams(const vucTargetConfig& target,
                                                         int32_t position,
                                                         const vusDetectorParameters& parameters);

class vucFaceDetector : public vucObjectDetector {
 public:
  /// Takes one use of the face manager.
  vucFaceDetector();
  /// Destroys the handle and gives the use back.
  ~vucFaceDetector() override;

  /// False when the engine type is unknown, the head model cannot be loaded
  /// or an engine cannot read its feature-point index file.
  bool Init(int32_t instance, vucDetecParams* params, const std::string& autoInitFolder,
            const std::string& baseFolder, const vusCameraParameters* camera) override;
  /// True once the engine has accepted a pose (the face held still long enough).
  bool Detect(const IplImage* frame, int32_t frameIndex, const IplImage* mask) override;
  double GetDetectQuality() override;
  /// The pose of the last accepted detection; always true.
  bool ComputePose(double rotation[9], double translation[3]) override;
  /// Nothing: a face detector has no keyframe to show.
  void RenderKeyframe(const double rotation[9], const double translation[3]) override {}
  /// The renderer's head model as the engine last stretched it; null without
  /// a model file.
  vucMesh3D* GenerateMesh() override;
  /// In frame pixels; kept turned like the image the engine searches.
  void AddExcludedRegion(int32_t x, int32_t y, int32_t width, int32_t height) override;
  void ClearExcludedRegions() override;
  void GetLandmarks(vusFaceLandmarks& landmarks) override;

  /// The last face found, in frame pixels (channel of interest 0).
  IplROI GetFaceRegion(int32_t frameWidth, int32_t frameHeight);
  double GetMeshScaleX();
  double GetMeshScaleY();
  double GetMeshScaleZ();
  int32_t GetHandle() const { return m_handle; }
  /// Where the engine writes the pose of the face: the renderer's projection
  /// record (camera of the tracking context); null before Init.
  FptProjectionMatrix* GetProjection() const;

 private:
  vucKfRenderMesh3D* MeshRenderer() const;

  vusCameraParameters m_camera;
  vucFaceManager* m_faceManager = nullptr;  // one use held from construction to destruction
  int32_t m_handle = -1;
  double m_rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  double m_translation[3] = {0, 0, 0};
};
