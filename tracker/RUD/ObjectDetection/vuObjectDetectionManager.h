#pragma once
// The object detectors of one tracked target and the search that runs them
// while the target has to be found again: one detector per auto-initialisation
// keyframe of a planar target, one for a face target. Each run builds an order
// from the search mode and runs the detectors until one is accepted; the pose
// of a detection is then computed through its detector, which renders the
// matching keyframe image. Runs on the calling (tracking) thread; no lock.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Config/vuCameraParameters.h"
#include "tracker/RUD/ObjectDetection/vuObjectDetector.h"
#include "tracker/RUD/Tracker/vuRUD_FeaturePoint.h"

enum class vucObjectDetectionSearchMode : int32_t {
  DECLAR_ORDER = 0,
  PREVIOUS_THEN_DECLAR_ORDER = 1,
  ONE_DETECTION_BY_TRAME = 2,
  N_DETECTIONS_BY_TRAME = 3,
  STATISTICS_BASED = 4,
  CALLBACK_BASED = 5,
};

/// The mode a configuration word names (exact match); any other word gives
/// DECLAR_ORDER. Without `knowsNDetections` (the older build's table)
/// "N_DETECTIONS_BY_TRAME" is unknown too.
vucObjectDetectionSearchMode ParseSearchMode(const std::string& word,
                                             bool knowsNDetections = true);

/// A detector kind registered by its configuration tag.
struct vucDetectorType {
  std::string name;  ///< "[PLANE]", "[FACE]"
  vucDetectorParamsFactory paramsFactory = nullptr;
  vucObjectDetectorFactory detectorFactory = nullptr;
  vusDetectorParameters parameters;
};

struct vucDetectionResult {
  int32_t detector = -1;  ///< position among the target's detectors
  double quality = 0.0;
};

/// Accepted-detection counts per detector, kept in a file between runs.
struct DetectionStatistics {
  std::vector<int32_t> counters;
  std::string fileName;

  /// All counters 0, then the file's integers in order (at most one per counter).
  void Load(int32_t count, const std::string& name);
  /// Creates or truncates the file with one counter per line; false when it cannot.
  bool Save() const;
  /// Counter + 1; positions outside the counters are ignored.
  void Increment(int32_t detector);
};

class vucTargetConfig;

class vucObjectDetectionManager {
 public:
  /// Quality above which a detection ends the pass under quality analysis.
  static constexpr double GoodQuality = 20.0;
  /// Largest double: the quality of detectors that do not rate theirs.
  static constexpr double UnratedQuality = 1.7976931348623157e308;

  /// Takes the next instance number of the process (the first manager gets 0).
  vucObjectDetectionManager();
  /// Saves the detection statistics when they exist.
  ~vucObjectDetectionManager();
  vucObjectDetectionManager(const vucObjectDetectionManager&) = delete;
  vucObjectDetectionManager& operator=(const vucObjectDetectionManager&) = delete;

  /// The type index of the tag; a known tag keeps its index and takes the new factories.
  int32_t RegisterDetectorType(const std::string& name, vucDetectorParamsFactory paramsFactory,
                               vucObjectDetectorFactory detectorFactory);
  /// Index of the parameter, appended when new; -1 for an unknown type.
  int32_t AddParameter(int32_t type, const std::string& name);
  /// Finds or appends the parameter and stores the value in its type.
  bool SetParameter(int32_t type, const std::string& name, uint8_t value);
  bool SetParameter(int32_t type, const std::string& name, int32_t value);
  bool SetParameter(int32_t type, const std::string& name, float value);
  bool SetParameter(int32_t type, const std::string& name, double value);
  void SetSearchMode(const std::string& word) { m_mode = ParseSearchMode(word); }
  void SetSearchMode(vucObjectDetectionSearchMode mode) { m_mode = mode; }
  vucObjectDetectionSearchMode GetSearchMode() const { return m_mode; }

  /// Decides the detectors of the target (one per auto-initialisation
  /// keyframe of a planar target, one for a face target) and keeps their
  /// parameter records; false when there is none.
  bool CreateDetectorParams(const vucTargetConfig& target);
  /// Creates and initialises the decided detectors with the camera (copied)
  /// and the folders; a detector whose Init fails is deleted and stays
  /// inactive. Nothing without detectors.
  void InitDetectors(const vusCameraParameters& camera, const std::string& autoInitFolder,
                     const std::string& baseFolder);

  /// One detection pass over `frame`; `mask` (may be null) goes to the detectors.
  void Run(const IplImage* frame, bool stopAtFirst, bool qualityAnalysis, const IplImage* mask);
  int32_t GetResultCount() const { return static_cast<int32_t>(m_results.size()); }
  /// Detector position of result i; -1 when there is no such result.
  int32_t GetResultDetector(int32_t result) const;
  const std::vector<vucDetectionResult>& GetResults() const { return m_results; }
  /// Positions of the last run's order, in run order.
  const std::vector<int32_t>& GetRunOrder() const { return m_order; }
  bool IsGoodDetection() const { return m_goodDetection; }
  /// Pose of result i through its detector, which then renders its keyframe
  /// into the keyframe image; false when there is no pose.
  bool ComputePose(int32_t result);

  int32_t GetDetectorCount() const { return static_cast<int32_t>(m_detectorTypes.size()); }
  /// Null outside the detectors or after a failed Init.
  vucObjectDetector* GetDetector(int32_t position) const;
  bool IsDetectorActive(int32_t position) const;
  /// Only a detector that has an instance becomes active.
  void ActivateDetector(int32_t position);
  void DeactivateDetector(int32_t position);
  void ActivateAll();
  void DeactivateAll();
  /// Landmarks of detector 0.
  void GetLandmarks(vusFaceLandmarks& landmarks) const;
  /// Save of every detector that has an instance, to
  /// folder/<detector name>_model.jpg.classifier; an empty folder is the
  /// auto-initialisation folder of InitDetectors, else the working folder.
  void SaveClassifiers(const std::string& folder) const;

  /// Order of CALLBACK_BASED: called with true, then false again and again;
  /// each call answers a detector position, one not below the detector count ends.
  void SetOrderCallback(std::function<int32_t(bool first)> callback) {
    m_callback = std::move(callback);
  }

  /// Pose of the last ComputePose, object to camera.
  const double* GetRotation() const { return m_rotation; }
  const double* GetTranslation() const { return m_translation; }
  /// Grey image of the camera's size; null before InitDetectors.
  const IplImage* GetKeyframeImage() const { return m_keyframeImage.get(); }
  const vusCameraParameters& GetCamera() const { return m_camera; }
  double GetFx() const { return m_fx; }
  double GetFy() const { return m_fy; }
  double GetCx() const { return m_cx; }
  double GetCy() const { return m_cy; }
  int32_t GetWidth() const { return m_width; }
  int32_t GetHeight() const { return m_height; }
  int32_t GetInstance() const { return m_instance; }
  int32_t GetFrameCounter() const { return m_frameCounter; }
  /// Null until the first STATISTICS_BASED run.
  const DetectionStatistics* GetStatistics() const { return m_statistics.get(); }
  /// "DetectionStatisitcs" + instance number, in the working directory.
  std::string GetStatisticsFileName() const;

  /// Verbose runs log their detections at info level.
  void SetVerbose(bool verbose) { m_verbose = verbose; }
  bool IsVerbose() const { return m_verbose; }
  /// Detectors per frame in N_DETECTIONS_BY_TRAME (lowered to the detector count by a run).
  void SetN(int32_t n) { m_N = n; }
  int32_t GetN() const { return m_N; }
  /// Kept for the owner only.
  void SetInitWithCurrentFrame(bool value) { m_initWithCurrentFrame = value; }
  bool GetInitWithCurrentFrame() const { return m_initWithCurrentFrame; }
  /// AUTO_INITIALIZATION FastInitialization, as configured; kept, read by no step.
  void SetFastInitialization(bool value) { m_fastInitialization = value; }
  bool GetFastInitialization() const { return m_fastInitialization; }

 private:
  template <class T>
  bool SetParameterValue(int32_t type, const std::string& name, T value);
  void SetCamera(const vusCameraParameters& camera);
  bool IsActive(int32_t position) const;
  void BuildRunOrder();
  void BuildOneByFrameOrder();
  void BuildNByFrameOrder();
  void BuildStatisticsOrder();
  void BuildCallbackOrder();

  std::vector<vucDetectorType> m_types;

  // Detectors, by position.
  std::vector<int32_t> m_detectorTypes;
  std::vector<std::unique_ptr<vucDetecParams>> m_params;  // until InitDetectors
  std::vector<std::unique_ptr<vucObjectDetector>> m_detectors;
  std::vector<uint8_t> m_active;

  vucObjectDetectionSearchMode m_mode = vucObjectDetectionSearchMode::PREVIOUS_THEN_DECLAR_ORDER;
  std::vector<int32_t> m_order;
  int32_t m_cursor = -1;
  std::function<int32_t(bool)> m_callback;
  std::vector<vucDetectionResult> m_results;
  std::vector<uint8_t> m_detected;
  bool m_qualityAnalysis = false;
  bool m_goodDetection = false;
  const IplImage* m_mask = nullptr;
  int32_t m_frameCounter = -1;
  bool m_verbose = false;
  int32_t m_N = 5;
  bool m_initWithCurrentFrame = false;
  bool m_fastInitialization = false;

  vusCameraParameters m_camera;
  std::string m_classifierFolder;  ///< auto-initialisation folder of the last InitDetectors
  double m_fx = 0.0, m_fy = 0.0, m_cx = 0.0, m_cy = 0.0;
  int32_t m_width = 0, m_height = 0;
  double m_rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  double m_translation[3] = {0, 0, 0};
  vuRUD_OwnedImage m_keyframeImage;
  std::unique_ptr<DetectionStatistics> m_statistics;
  int32_t m_instance;
};
