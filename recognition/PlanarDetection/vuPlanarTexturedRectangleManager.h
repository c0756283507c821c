#pragma once
// Process-wide owner of the planar recognisers and of what they share, behind
// integer handles. Four pools, each entry looked up by a key:
// - camera: one pose estimator per camera geometry (all handles);
// - recogniser: one recogniser per group (object-detection manager) for the
//   handles that allow sharing, one per handle otherwise;
// - model: one trained model per set of training parameters or cache folder
//   (all handles), so a target is trained or loaded once;
// - frame: one frame's pyramid, keypoints and patches per group and frame
//   settings, computed once per frame number.
//
// Threads: the tracking threads of several contexts call it at once, each with
// its own groups. A re-entrant lock guards the tables; a frame entry's lock
// serialises detection of the handles that share it; a camera entry's lock
// serialises their pose estimation. Handles must be live (see IsValidHandle).

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "recognition/viewsets/vuPlanarObjectRecognizer.h"

struct vusCameraParameters;
class CamAugmentation;

/// How a program's build of the planar recognition differs; set once at start-up.
struct vusPlanarRecognitionVariant {
  /// The region-of-interest file read while training is named on the console
  /// in place of the log.
  bool roiOnConsole = false;
  /// The detector loads an existing cache before rendering the keyframe
  /// (a changed keyframe then keeps its old model until the cache is removed).
  bool cacheFirst = false;
};
void PlanarSetRecognitionVariant(const vusPlanarRecognitionVariant& variant);
const vusPlanarRecognitionVariant& PlanarRecognitionVariant();

class vucPlanarTexturedRectangleManager {
 public:
  /// Attachment bits of a handle.
  enum : uint32_t {
    kCreated = 1,
    kCamera = 2,
    kRecognizer = 4,
    kModel = 8,
    kTrained = 16,
    kFrame = 32,
  };
  enum Pool { kCameraPool = 0, kRecognizerPool, kModelPool, kFramePool, kPoolCount };

  /// Takes one use of the process-wide manager, created at the first.
  static vucPlanarTexturedRectangleManager* GetInstance();
  /// Drops one use; the last destroys the remaining handles and the manager.
  static void ReleaseInstance();

  vucPlanarTexturedRectangleManager();
  ~vucPlanarTexturedRectangleManager();
  vucPlanarTexturedRectangleManager(const vucPlanarTexturedRectangleManager&) = delete;
  vucPlanarTexturedRectangleManager& operator=(const vucPlanarTexturedRectangleManager&) = delete;

  // Handles.
  /// group: the object-detection manager's instance number.
  int32_t CreatePlanarRecognizer(int32_t group, bool shareable);
  void DestroyPlanarRecognizer(int32_t handle);
  bool IsValidHandle(int32_t handle) const;
  void SetCamera(int32_t handle, const vusCameraParameters& camera);

  // Training parameters: the handle moves to the model entry of the new key
  // (untrained unless another entry already has that key).
  void SetMinViewRate(int32_t handle, double rate);
  void SetViewsNumber(int32_t handle, int views);
  void SetSampleNumberForRefining(int32_t handle, int samples);
  void DontUseBinsWhenCreatingModelPoints(int32_t handle);
  void SetMaxPointNumberOnModel(int32_t handle, int points);
  void SetTreeNumber(int32_t handle, int trees);
  /// Eight corners u, v (top-left, top-right, bottom-right, bottom-left); null: whole image.
  void SetROI(int32_t handle, const int32_t* corners);
  void SetNoiseLevel(int32_t handle, int level);
  void SetUseRandomBackground(int32_t handle, bool use);
  void SetRangeVariationForTheta(int32_t handle, float min, float max);
  void SetRangeVariationForPhi(int32_t handle, float min, float max);
  void IndependentScaling(int32_t handle, float min1, float max1, float min2, float max2);
  // Training and frame parameters.
  void SetPatchSize(int32_t handle, int size);
  void SetYapeRadius(int32_t handle, int radius);
  void SetNbLevel(int32_t handle, int levels);
  void DontUseOrientationCorrection(int32_t handle);
  // Frame parameter only.
  void DontUseBinsWhenDetectingInputImagePoints(int32_t handle);

  // Detection settings, written into the handle's recogniser (and so into
  // every handle that shares it).
  void SetMatchScoreThreshold(int32_t handle, float value);
  void SetMaxRansacIterations(int32_t handle, int value);
  void SetRansacDistThreshold(int32_t handle, float value);
  void SetRansacStopSupport(int32_t handle, int value);
  void SetMinSupportAffine(int32_t handle, int value);
  void SetMinSupportHomography(int32_t handle, int value);
  void SetNbIterEstimateHomography(int32_t handle, int value);
  void SetNonLinearRefineThreshold(int32_t handle, float value);
  /// planar_object_recognizer::robust_recognition; set before the model is
  /// loaded or trained (it says how a model is trained).
  void SetRobustRecognition(int32_t handle, bool value);
  /// planar_object_recognizer::confirm_detections (on unless turned off).
  void SetConfirmDetections(int32_t handle, bool value);

  // Model.
  /// Whether the complete cache folder `name`.classifier exists.
  static bool isCached(const std::string& name);
  bool loadFromCache(int32_t handle, const std::string& name);
  /// rendered: a view to train from (not kept); model: the image to train from
  /// when no cache folder gives one; corners: eight values or null.
  bool loadFromCacheOrBuild(int32_t handle, bool skip_cache, bool save, const cv::Mat* rendered,
                            const std::string& name, const cv::Mat* model, int patch_size,
                            int keypoint_number, int yape_radius, int tree_number, int level_number,
                            const int32_t* corners, ProgressCallback progress);
  /// The trained model's image (owned by the manager); null without a trained model.
  const cv::Mat* GetPlanarModelImage(int32_t handle);
  /// Writes the handle's model into the cache folder; frame number -1: no lock.
  bool Save(int32_t handle, const std::string& folder, int32_t frame_number);

  // Per frame.
  /// frame: 8-bit grey; mask: 8-bit, frame size, or null. Frame number -1
  /// detects with the handle's own frame data.
  bool Detect(int32_t handle, const cv::Mat& frame, int32_t frame_number, const cv::Mat* mask);
  /// Inliers of the handle's recogniser's last detection.
  uint32_t GetDetectQuality(int32_t handle);
  /// Refines the last detection into a pose: object rotation A (row-major) and
  /// translation b map model-image pixels (u, v, 0) to the world; camera 0's
  /// rotation C and translation t map the world to the camera. False without a
  /// detection, a camera or a pose.
  bool ComputePose(int32_t handle, double A[9], double b[3], double C[9], double t[3]);

  // State, for diagnostics and tests.
  int32_t GetEntryCount() const;
  int32_t GetCapacity() const;
  uint32_t GetBits(int32_t handle) const;
  /// The handle's position in a pool, -1 when not attached.
  int32_t GetPoolPosition(int32_t handle, Pool pool) const;
  int32_t GetPoolCount(Pool pool) const;
  /// Keypoint computations of the handle's frame entry (counts SetInputImage calls).
  int32_t GetFramePreparations(int32_t handle) const;
  /// The handle's recogniser's confirm_detections; false for an invalid handle.
  bool GetConfirmDetections(int32_t handle) const;

 private:
  struct CameraEntry;
  struct RecognizerEntry;
  struct ModelEntry;
  struct FrameEntry;
  struct Entry {
    int32_t group = 0;
    uint32_t bits = 0;
    int32_t position[kPoolCount] = {-1, -1, -1, -1};
  };
  struct ModelSnapshot;

  Entry& EntryOf(int32_t handle);
  const Entry& EntryOf(int32_t handle) const;
  bool UsedByOther(int pool, int32_t position, int32_t except) const;
  int32_t PoolSize(int pool) const;
  void RemovePoolEntry(int pool, int32_t position);
  template <class Matches, class Create, class Update>
  void AttachToPool(int32_t entry, int pool, uint32_t bit, bool group_search, Matches matches,
                    Create create, Update update);
  void AttachModel(int32_t handle, const vusRecognizerParameters& key);
  void AttachFrame(int32_t handle, const vusRecognizerFrameParameters& key);
  vusRecognizerParameters ModelKey(int32_t handle) const;
  vusRecognizerFrameParameters FrameKey(int32_t handle) const;
  template <class Change>
  void ChangeTraining(int32_t handle, Change change);
  template <class Change>
  void ChangeTrainingAndFrame(int32_t handle, Change change);
  planar_object_recognizer& RecognizerOf(int32_t handle);
  void TakeOverModel(int32_t handle, planar_object_recognizer& trained, int32_t found);
  void ConfigureRecognizer(int32_t handle);
  void TearDown();

  mutable std::recursive_mutex m_lock;
  std::vector<int32_t> m_handles;  ///< handle -> entry position, -1 when free
  std::vector<Entry> m_entries;    ///< packed
  std::vector<std::shared_ptr<CameraEntry>> m_cameras;
  std::vector<std::shared_ptr<RecognizerEntry>> m_recognizers;
  std::vector<std::shared_ptr<ModelEntry>> m_models;
  std::vector<std::shared_ptr<FrameEntry>> m_frames;
};
