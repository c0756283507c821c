#pragma once
// Recognition of one flat textured target (a model image, or a quadrilateral
// region of it) in camera frames. Trained once from the model image alone:
// random affine views select the model keypoints that come back in many views,
// and a forest of randomized trees learns to map a patch around a keypoint to
// its model keypoint. At run time the frame's keypoints are classified, an
// affinity is fitted to the model-to-frame matches by RANSAC and, on request,
// refined into a homography by non-linear least squares.
//
// All coordinates are pixels; a point of pyramid level L has coordinates in
// that level's image (x 2^L to level 0). A trained model (generator, model
// points, forest) can be shared between recognisers; frame data (pyramid,
// detector, keypoints, patches) can be shared between recognisers with equal
// frame settings. One recogniser is used from one thread at a time.
//
// A frame's detection depends on nothing of earlier frames but the
// process-wide generator (vuRand), which training and RANSAC draw from:
// seeded once by the application, a run repeats as a whole.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "recognition/viewsets/vuAffineImageGenerator.h"
#include "recognition/viewsets/vuImageClassificationForest.h"

struct _IplImage;
typedef struct _IplImage IplImage;
namespace cv {
class Mat;
template <typename T>
class Point_;
typedef Point_<float> Point2f;
}
class affinity;
class homography;
class ls_minimizer2;
class gradient_pyramid;
class pyr_yape;
class image_pyramid;
class keypoint_orientation_corrector;

/// Training parameters of a recogniser, as kept in its cache folder.
struct vusRecognizerParameters {
  int32_t max_keypoint_number = 400;
  int32_t tree_number = 16;
  int32_t patch_size = 32;
  int32_t views_number = 100;
  double min_view_rate = 0.1;
  int32_t sample_number_for_refining = 1000;
  int32_t tree_depth = 10;
  bool use_bins_when_creating_model = true;
  int32_t noise_level = 20;
  int32_t level_number_gausspyr = 3;
  int32_t yape_radius = 3;
  bool use_random_background = false;
  bool use_orientation_correction = true;
  float min_theta = 0.0f, max_theta = 6.283185f;
  float min_phi = 0.0f, max_phi = 3.141593f;
  int32_t use_scale_product_range = 0;
  float min_scale1 = 0.5f, max_scale1 = 1.5f, min_scale2 = 0.5f, max_scale2 = 1.5f;
  float min_scale_product = 0.0f, max_scale_product = 0.0f;
  /// The training of planar_object_recognizer::robust_recognition; not in
  /// the parameter file (the cache's digest holds it).
  bool robust_recognition = false;
  /// u, v of the corners top-left, top-right, bottom-right, bottom-left; -1: whole image.
  int32_t roi[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  const cv::Mat* model_image = nullptr;  ///< not owned
  /// The cache folder followed by "/original_image.bmp" once cached, else empty.
  std::string model_image_path;

  /// Equal paths when both have one; without paths, equal numbers and images.
  bool IsEqual(const vusRecognizerParameters& other) const;
  void Copy(const vusRecognizerParameters& other) { *this = other; }
};

/// Both absent, the same image, or the same size and bytes.
bool ModelImagesEqual(const cv::Mat* a, const cv::Mat* b);

/// Frame-detection settings; recognisers with equal ones can share frame data.
struct vusRecognizerFrameParameters {
  int32_t level_number_gausspyr = 3;
  int32_t patch_size = 32;
  int32_t yape_radius = 3;
  bool use_bins_when_detecting_pts = false;
  bool use_orientation_correction = true;

  bool IsEqual(const vusRecognizerFrameParameters& other) const;
  void Copy(const vusRecognizerFrameParameters& other) { *this = other; }
};

/// A frame keypoint matched to the model point of its most probable class.
struct point_match {
  const keypoint* frame_point = nullptr;
  const model_point* model = nullptr;
  float score = 0;  ///< the class probability
  bool inlier = false;
};

/// A frame's pyramid, detector, keypoints and patches: computed by one
/// recogniser, readable by others with equal frame settings.
struct vusRecognizerFrameData {
  vusRecognizerFrameData();
  ~vusRecognizerFrameData();
  enum { max_keypoints = 1500 };
  std::unique_ptr<gradient_pyramid> pyramid;
  std::unique_ptr<pyr_yape> detector;
  std::vector<keypoint> keypoints;
  int keypoint_count = 0;
  std::vector<std::unique_ptr<example_patch>> patches;
  int patch_count = 0;
};

/// The keypoint detection of a frame's preparation as a job of its own: the
/// detector's bins mode and intensity threshold 10 set, up to `maximum`
/// keypoints of the frame (8-bit grey) written to `keypoints`, the pyramid
/// built, and their number stored in `count`.
struct KeypointDetectionJob {
  pyr_yape* detector = nullptr;
  const cv::Mat* frame = nullptr;
  keypoint* keypoints = nullptr;
  int maximum = 0;
  image_pyramid* pyramid = nullptr;
  int* count = nullptr;
  bool use_bins = false;
  void Run();
};

class planar_object_recognizer {
 public:
  planar_object_recognizer();
  /// Loads the cache folder; match score 0.05, 500 RANSAC iterations, RANSAC
  /// distance 10 and refinement distance 3, the rest as the first constructor.
  explicit planar_object_recognizer(const std::string& cache_folder);
  ~planar_object_recognizer();
  planar_object_recognizer(const planar_object_recognizer&) = delete;
  planar_object_recognizer& operator=(const planar_object_recognizer&) = delete;

  /// Loads the cache named after `name` unless skipped, else trains from the
  /// model image (or the image file `name`, or the cache folder's image), and
  /// saves the cache when asked. corners: four (u, v), null for the whole image.
  /// A cache trained from another image than the model passed (or the image
  /// file `name`) is not used: the new image is trained, with a log line.
  /// True when the recogniser holds a trained model.
  bool BuildOrLoad(bool skip_cache, bool save, const cv::Mat* model, const std::string& name,
                   int patch_size, int keypoint_number, int radius, int tree_number,
                   int level_number, const int* corners, ProgressCallback progress = nullptr);
  bool BuildOrLoad(bool skip_cache, bool save, const IplImage* model, const std::string& name,
                   int patch_size, int keypoint_number, int radius, int tree_number,
                   int level_number, const int* corners, ProgressCallback progress = nullptr);

  // Classifier cache folder: the model name followed by ".classifier".
  bool LoadCache(const std::string& name);
  /// Replaces the model by the folder's; false (model unchanged) when a file is
  /// missing, short or inconsistent.
  bool LoadCacheFiles(const std::string& folder);
  bool SaveCache(const std::string& folder);
  /// True when the five files open, tested in their order; `missing` gets the
  /// first one that does not.
  static bool IsCached(const std::string& name, std::string* missing = nullptr);
  /// Digest of a model image's content (size and pixels), 16 hex digits.
  static std::string ModelDigest(const cv::Mat& grey);
  /// The model digest followed by the training's kind (robust or plain);
  /// kept beside the cache as "model_digest.txt".
  static std::string TrainingDigest(const cv::Mat& grey, bool robust);
  /// Whether the cache named after `name` was trained from this grey image,
  /// robust or not as asked (true when the image is empty: nothing to compare with).
  static bool CacheMatches(const std::string& name, const cv::Mat& grey, bool robust);
  /// The grey image a model is trained from: the image given, else the image
  /// file `name`; empty when there is neither.
  static cv::Mat SourceImage(const cv::Mat* model, const std::string& name);
  /// An 8-bit grey image file; empty when it cannot be read.
  static cv::Mat ReadGreyImage(const std::string& path);
  /// Eight corner values of a corner or ".roi" file; false (corners unchanged) when unreadable.
  static bool ReadCornerFile(const std::string& path, int corners[8]);
  /// Whether BuildOrLoad names the ".roi" file it reads on standard output
  /// ("Reading ROI from file <path>.") instead of the log; process-wide, set
  /// once at start-up by a program whose build does so.
  static void SetRoiOnConsole(bool value);

  /// The fewest model points a training may keep: a frame must show enough
  /// of them for the final support (3 x min_support_homography).
  int MinimumModelPoints() const;

  /// Training; false (with a logged message) when the views cannot be drawn.
  bool Learn(int keypoint_number, int radius, int tree_number, int level_number,
             ProgressCallback progress);
  bool GenerateAutoInitViews(int keypoint_number, ProgressCallback progress);

  /// Adopts a model trained by another recogniser, shared.
  void Configure(const vusRecognizerParameters& parameters, const std::string& model_image_path,
                 int class_count, std::shared_ptr<std::vector<model_point>> points,
                 std::shared_ptr<image_classification_forest> forest,
                 std::shared_ptr<affine_image_generator> generator);
  /// Configure, then every generator setting of the record, the model image and
  /// its corners, and a new orientation corrector.
  void ConfigureWithImage(const vusRecognizerParameters& parameters,
                          const std::string& model_image_path, int class_count,
                          std::shared_ptr<std::vector<model_point>> points,
                          std::shared_ptr<image_classification_forest> forest,
                          std::shared_ptr<affine_image_generator> generator);

  /// Prepares the frame data for the frame (8-bit grey; BGR and BGRA frames are
  /// converted) and detects its keypoints and patches, where the mask (8-bit,
  /// frame size) is non-zero. With reuse set and a frame of the previous size,
  /// nothing is recomputed. False, with a logged message, for another frame or
  /// mask type.
  bool SetInputImage(const cv::Mat& frame, bool reuse = false, const cv::Mat* mask = nullptr);
  bool SetInputImage(const IplImage* frame, bool reuse = false, const IplImage* mask = nullptr);
  /// Recreates the frame data for a frame size; true when it was unchanged.
  bool PrepareFrameData(int width, int height);
  /// Uses another recogniser's frame data (not recomputed by this one).
  void ShareFrameData(std::shared_ptr<vusRecognizerFrameData> data);
  std::shared_ptr<vusRecognizerFrameData> GetFrameData() const { return m_frame; }

  /// Matches the frame's keypoints and fits the affinity by RANSAC; the
  /// detected flag. With robust_recognition: also refines it into a
  /// homography (and polishes it when asked), and reports the target only
  /// when that final homography is plausible and supported by at least
  /// MinimumFinalSupport distinct model points spread over min_inlier_coverage
  /// of the target, a view some camera gives of a rectangular region
  /// (max_camera_inconsistency), and, polished, keeps min_polish_confirmation
  /// of the target's other model points on its fit. When that fails after
  /// an affinity was found, and polishing is on, the keypoints are matched
  /// again near where that fit puts the model points (GuidedMatches) and the
  /// homography fitted to them, then checked as the first one was: over the
  /// classifier's own matches, which the detection reports.
  bool Detect();
  bool DetectInImage(const cv::Mat& frame, bool reuse = false, const cv::Mat* mask = nullptr);
  /// When detected, the flag becomes RefineHomography's (with
  /// robust_recognition, Detect has refined and checked the homography already).
  bool RefineDetection();
  bool DetectAndRefine(const cv::Mat& frame, bool reuse = false);
  /// Distinct model points whose frame keypoint lies within
  /// non_linear_refine_threshold of the homography's mapping; sets the
  /// matches' inlier flags.
  int CountFinalSupport();
  /// The final support a detection needs: min_support_homography, or
  /// min_support_ratio of the model points when that is more.
  int MinimumFinalSupport() const;
  /// Whether the homography maps the target region to a convex, unmirrored
  /// quadrilateral in front of the camera, larger than a few pixels.
  bool PlausibleHomography() const;
  /// Area of the inliers' convex hull in the model over the target region's:
  /// a homography held by one corner of the target extrapolates poorly.
  double InlierCoverage() const;
  /// How far the homography is from any pinhole camera (principal point at
  /// the frame's centre, focal length from a quarter to eight frame widths)
  /// seeing a flat rectangle of square pixels: the least, over the focal
  /// lengths, of the larger of |cos| of the angle between the model's axes
  /// and |log| of their length ratio. 0 for a true view.
  double CameraInconsistency() const;
  /// Whether the target region is an axis-aligned rectangle of the model image.
  bool RegionIsRectangle() const;
  /// Standard deviation, in frame pixels, of the worst-placed target corner
  /// as the inliers fix the homography (their spread and residuals): a
  /// homography held by a few points on part of a steep view is imprecise.
  double CornerUncertainty() const;
  /// After a refined detection: moves every inlier's frame position to where
  /// the model around it correlates best with the frame (sub-pixel), then fits
  /// the homography to them again. Refines the homography only; the matches
  /// keep their keypoints. False (homography unchanged) with too few points.
  bool PolishHomography();

  /// Of the model points beside the inliers' that the last whole-target
  /// polishing correlated: how many it tried, and how many it kept on the fit.
  int GetPolishTried() const { return m_polishTried; }
  int GetPolishConfirmed() const { return m_polishConfirmed; }

  void MatchKeypoints();
  /// Affine RANSAC: at most max_ransac_iterations triples (PickThreeMatches);
  /// true when the best affinity holds over min_support_affine matches. The
  /// best affinity persists from one call to the next. With
  /// robust_recognition: FitAffineRansac(threshold, iterations) over the
  /// matches scored match_score_threshold or more and, without consensus,
  /// again over those scored retry_score_threshold or more.
  bool FitAffineRansac();
  /// One affine RANSAC: at most `iterations` triples of matches scored
  /// `threshold` or more; true when the best holds over min_support_affine.
  /// A pass that fits nothing leaves the identity, no inlier and quality 0.
  bool FitAffineRansac(float threshold, int iterations);
  bool RefineHomography();
  /// After RefineHomography: fits the homography again to every match it
  /// brings within non_linear_refine_threshold, while that set grows (the
  /// affinity's inliers cover only the part of a steep view where it holds).
  bool GrowHomography();
  /// Linear homography from the inlier matches (more than nine needed).
  bool EstimateHomographyFromInliers();
  /// Matches every frame keypoint again, to the model point of highest
  /// probability among those the homography brings within `radius` (level-0
  /// pixels, grown per level as the final support's distance); false with
  /// fewer than min_support_homography matches.
  bool GuidedMatches(double radius);
  /// Polishing and the checks of a detection over the current homography
  /// (see Detect); the detection quality becomes the final support.
  bool ConfirmDetection();
  /// Farthest of the region's corners between the homography and `other` (9 values).
  double RegionShift(const float* other) const;
  /// Not detected, the identity homography, no support or polishing counts: nothing
  /// of an earlier frame's fit outlives a detection that fails early.
  void ForgetFit();
  bool PickThreeMatches(int& a, int& b, int& c);
  /// Three distinct matches drawn among those scored `threshold` or more.
  bool PickThreeMatches(float threshold, int& a, int& b, int& c);
  int CountAffineInliers(const affinity& a);
  /// CountAffineInliers without the flags; once it cannot exceed `beat`, any
  /// count not above it.
  int CountAffineSupport(const affinity& a, int beat) const;

  void UseBinsWhenDetecting();
  void DontUseBinsWhenDetecting();
  int GetTreeNumber() const;
  void SetDefaultTrainingValues();
  /// The training settings the manager configures, in one call.
  void SetTrainingValues(int views, double view_rate, int refining_samples, int depth,
                         bool bins_when_creating_model);
  /// The view generator's settings of a training record (noise, background,
  /// angle and scale ranges, patch size, levels, smoothing).
  void ApplyGeneratorSettings(const vusRecognizerParameters& p);
  void AllocatePosteriorBuffer(bool grow);
  bool SaveModelPointsImage(const std::string& file_name = "") const;

  // Results.
  bool IsDetected() const { return m_detected; }
  /// After Detect: the affine RANSAC's best inlier count; with
  /// robust_recognition, the final support (CountFinalSupport) of the last
  /// frame whose affinity was refined.
  int GetDetectionQuality() const { return m_bestSupport; }
  const std::vector<point_match>& GetMatches() const { return m_matches; }
  int GetMatchCount() const { return static_cast<int>(m_matches.size()); }
  /// The last Detect's homography; the identity when it fitted none.
  const homography& GetHomography() const { return *m_homography; }
  const affinity& GetBestAffinity() const { return *m_bestAffinity; }
  /// Maps a model point (level 0) into the frame through the homography.
  void ModelToFrame(double u, double v, double& x, double& y) const;

  // Model.
  bool HasModel() const { return m_forest && m_points; }
  bool OwnsModel() const { return m_ownsModel; }
  int GetModelPointCount() const { return m_points ? static_cast<int>(m_points->size()) : 0; }
  const std::vector<model_point>* GetModelPoints() const { return m_points.get(); }
  std::shared_ptr<std::vector<model_point>> ShareModelPoints() const { return m_points; }
  std::shared_ptr<image_classification_forest> ShareForest() const { return m_forest; }
  std::shared_ptr<affine_image_generator> ShareGenerator() const { return m_generator; }
  const image_classification_forest* GetForest() const { return m_forest.get(); }
  affine_image_generator& GetGenerator() { return *m_generator; }
  const vusRecognizerParameters& GetParameters() const { return m_parameters; }
  const vusRecognizerFrameParameters& GetFrameParameters() const { return m_frameParameters; }

  /// Off: the recogniser trains and detects as the plain method does (one
  /// affine RANSAC, the homography refined on request). On: training views
  /// degraded and steep, a leaf probability floor, at least
  /// MinimumModelPoints model points; detection draws among the well-scored
  /// matches with a second, wider RANSAC, refines, grows, guides, polishes
  /// and confirms the homography, and frame patches reaching beyond the frame
  /// take a fixed texture there. Kept with the model's digest (a cache
  /// trained one way does not answer for the other).
  bool robust_recognition = false;
  // Training settings (the manager writes them before training; until then
  // those of a recogniser used alone).
  int views_number = 1000;
  double min_view_rate = 0.4;
  const double merge_radius = 1.5;
  int sample_number_for_refining = 1000;
  int tree_depth = 10;
  bool use_bins_when_creating_model = false;
  bool use_orientation_correction = true;
  int patch_size = 32;
  // The robust training settings (robust_recognition).
  /// Training views blurred at random and noisy (noise_level), as camera
  /// frames are. Training only: not kept with the model.
  bool degrade_training_views = true;
  /// Training views seen at a steep tilt (uniform between the two tilts, in
  /// radians) for each view drawn from the scale ranges: the forest learns
  /// from sample_number_for_refining x (1 + steep_view_ratio) views. See
  /// affine_image_generator::SetSteepViews. Training only: not kept with the model.
  float steep_view_ratio = 2.0f;
  float min_steep_tilt = 0.61f, max_steep_tilt = 1.31f;
  /// Leaf entries of a lower probability are dropped from the trained forest
  /// (see image_classification_forest::set_leaf_probability_floor).
  float leaf_probability_floor = 0.01f;
  // Detection settings.
  int max_frame_keypoints = 1000;
  // The robust detection settings (robust_recognition).
  /// Search radius of the guided matching that follows a failed detection (0: none).
  double guided_match_radius = 8.0;
  /// Least probability of a guided match.
  float guided_score_threshold = 0.0f;
  /// The second affine RANSAC of FitAffineRansac (0 iterations: none).
  float retry_score_threshold = 0.012f;
  int retry_ransac_iterations = 1500;
  // The plain method's detection settings.
  bool use_bins_when_detecting_pts = false;
  float match_score_threshold = 0.03f;
  int max_ransac_iterations = 800;
  double ransac_dist_threshold = 5.0;
  int ransac_stop_support = 50;
  int min_support_affine = 10;
  int min_support_homography = 10;
  int nb_iter_estimate_homography = 2;
  double non_linear_refine_threshold = 4.0;
  /// RefineDetection of the plain recogniser ends with ConfirmDetection (the
  /// homography polished and checked as the robust recogniser's) before a
  /// pose is given: without it chance fits of scattered matches, and near
  /// misses, are reported as the target many pixels off.
  bool confirm_detections = true;
  /// Most distance, in frame pixels, between a region corner placed by the
  /// refined homography and by the checks' polished copy of it (confirm_detections).
  double max_confirmed_shift = 8.0;
  // The checks of a detection (ConfirmDetection; robust_recognition or confirm_detections).
  /// Final support needed, as a fraction of the model points (see MinimumFinalSupport).
  double min_support_ratio = 0.03;
  /// Least InlierCoverage of a detection.
  double min_inlier_coverage = 0.25;
  /// Detect ends with two passes of PolishHomography; a homography whose
  /// first pass finds too few clear correlation peaks is no detection.
  bool polish_homography = true;
  /// Detect's second PolishHomography pass correlates every model point the
  /// confirmed homography brings into the frame, not only the inliers' (their
  /// spread fixes the far corners), and drops peaks off the fit.
  bool polish_model_points = true;
  /// Most model points besides the inliers' that this pass correlates.
  int polish_point_limit = 80;
  /// Least share of those (when 20 or more) the final fit must keep. A right
  /// detection keeps most of them (over half, on the project's fixtures); a
  /// near miss, a few pixels off at one side, keeps a third to 45 %.
  double min_polish_confirmation = 0.5;
  /// Least CameraInconsistency of a detection whose target region is the
  /// model's rectangle (a quadrilateral region may be a slanted photograph).
  double max_camera_inconsistency = 0.25;
  /// Correlation window side and search radius of PolishHomography, in frame pixels.
  int polish_window = 9;
  int polish_radius = 2;

 private:
  void ExtractFramePatches();
  /// The matches scored `threshold` or more, the ones RANSAC draws from.
  void ListDrawable(float threshold);
  /// Empties the match lists; appends one match with its level-0 coordinates.
  void ClearMatches();
  void AddMatch(const example_patch& e, int model, float score);
  bool DrawThree(int& a, int& b, int& c);
  void AddHomographyObservation(int match);
  void RefreshRecords();
  /// Model image and corners from the cache folder (when useCache) or from the image file `name`.
  bool ReadModelFromFiles(const std::string& name, bool useCache, cv::Mat& image, int corners[8]);

  std::shared_ptr<affine_image_generator> m_generator;
  std::shared_ptr<std::vector<model_point>> m_points;
  std::shared_ptr<image_classification_forest> m_forest;
  bool m_ownsModel = false;
  std::unique_ptr<keypoint_orientation_corrector> m_corrector;
  std::unique_ptr<pyr_yape> m_trainingDetector;
  std::shared_ptr<vusRecognizerFrameData> m_frame;
  bool m_ownsFrameData = true;
  std::vector<point_match> m_matches;
  std::vector<float> m_posterior;
  // Level-0 positions of the matches' model and frame points.
  std::vector<float> m_modelXY, m_frameXY;
  /// Per match: the squared growth of the final inlier distance for its level.
  std::vector<float> m_levelTolerance;
  std::unique_ptr<affinity> m_bestAffinity, m_candidate;
  std::unique_ptr<homography> m_homography;
  std::unique_ptr<ls_minimizer2> m_minimizer;
  std::unique_ptr<cv::Mat> m_greyFrame;  ///< a colour frame converted
  /// The model as frames are smoothed, then halved per level (PolishHomography).
  std::vector<cv::Mat> m_polishPyramid;
  // Per-frame scratch, kept between frames.
  std::vector<uint8_t> m_seen;
  std::vector<int> m_drawable;
  std::vector<uint8_t> m_refinedInliers;  ///< RefineDetection's flags while the checks run
  /// Frame patch pixels beyond the image take this texture's (patch_size^2, row by row).
  std::vector<uint8_t> m_outsideTexture;
  mutable std::vector<cv::Point2f> m_hullPoints, m_hull;
  std::vector<float> m_polishTemplate, m_polishGrid;
  std::vector<double> m_polishData, m_polishMeasures;
  std::vector<float> m_polishSources;
  std::vector<uint8_t> m_polishExtra;
  int m_polishTried = 0, m_polishConfirmed = 0;
  bool m_polishAll = false;  ///< PolishHomography over every model point (Detect's second pass)
  std::vector<float> m_guidedProjected;
  std::vector<int> m_guidedStarts, m_guidedCells, m_guidedOrder, m_guidedFill;
  int m_bestSupport = 0;
  bool m_detected = false;
  vusRecognizerParameters m_parameters;
  vusRecognizerFrameParameters m_frameParameters;
};
