#pragma once
// Detector of a planar textured target, one per auto-initialisation keyframe:
// holds a handle of the process-wide planar recogniser manager, makes sure it
// has a trained model (its cache folder, or trained from a rendered view of
// the keyframe and saved), detects the target in frames through the manager
// and turns the recogniser's pose, in model-image pixels, into a pose of the
// physical plane. Registered under the detector type "[PLANE]".

#include <cstdint>
#include <memory>
#include <string>

#include "core/Config/vuCameraParameters.h"
#include "tracker/RUD/ObjectDetection/vuObjectDetector.h"

class vucPlanarTexturedRectangleManager;
namespace cv {
class Mat;
}
class vucTargetConfig;

/// The detector type name.
extern const char* const PlanarDetectorSectionName;
/// Detector factory of the type.
std::unique_ptr<vucObjectDetector> CreatePlanarDetector();
/// Parameter factory of the type: the record of the position-th
/// auto-initialisation keyframe of the target, with the named parameters
/// applied; null when there is no such keyframe.
std::unique_ptr<vucDetecParams> CreatePlanarDetectorParams(const vucTargetConfig& target,
                                                           int32_t position,
                                                           const vusDetectorParameters& parameters);
/// Whether the environment variable VU_ROBUST_RECOGNITION is 1: every planar
/// detector's recogniser then trains and detects robustly (off otherwise).
bool PlanarRobustRecognitionRequested();
/// False when the environment variable VU_CONFIRM_DETECTIONS is 0: every planar
/// detector's recogniser then gives its fits without checking them (checked otherwise).
bool PlanarConfirmDetectionsRequested();

class vucPlanarTexturedRectangleDetector : public vucObjectDetector {
 public:
  vucPlanarTexturedRectangleDetector();
  /// Destroys the handle, then releases the manager.
  ~vucPlanarTexturedRectangleDetector() override;

  /// params must be a vucPlanarDetectorRecord. False, with the handle
  /// destroyed, when no model could be loaded or trained.
  bool Init(int32_t instance, vucDetecParams* params, const std::string& autoInitFolder,
            const std::string& baseFolder, const vusCameraParameters* camera) override;
  bool Detect(const IplImage* frame, int32_t frameIndex, const IplImage* mask) override;
  /// Inliers of the last detection.
  double GetDetectQuality() override;
  /// Plane pose (object units) of the last detection; false without one, or
  /// when the orientation or area limit refuses it.
  bool ComputePose(double rotation[9], double translation[3]) override;
  /// Grid over the plane, 2 to 10 cells a side; owned by the detector.
  vucMesh3D* GenerateMesh() override;
  void Save(const std::string& name, int32_t frameIndex) override;

  int32_t GetHandle() const { return m_handle; }
  /// The model image name the last Init looked for (folder and name).
  const std::string& GetModelImageName() const { return m_imageName; }

 private:
  void SaveDebugPose(const double points[6][2]);

  vusCameraParameters m_camera;
  vucPlanarTexturedRectangleManager* m_manager = nullptr;
  int32_t m_handle = -1;
  bool m_translatedKeyframe = true;
  double m_orientationAngleLimit = -1.0;
  double m_projectedAreaRatioLimit = -1.0;
  bool m_rectify = false;
  int32_t m_debugFrameNumber = -1;
  std::unique_ptr<cv::Mat> m_debugFrame;  ///< copy of the last frame while debugging
  std::unique_ptr<vucMesh3D> m_mesh;
  std::string m_imageName;
};
