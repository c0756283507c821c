/*
 * Trains, caches and runs a detector for one flat target. BuildOrLoad loads a cache folder or
 * picks model points from warped views of the model image, then grows and refines a forest that
 * tells which model point a patch shows. For a frame, SetInputImage fills the frame data with
 * keypoints and patches, Detect classifies these into m_matches, and RANSAC followed by
 * least-squares fits turns the matches into m_homography; robust mode adds guided matching and
 * correlation checks. The inlier flags in m_matches carry one step's outcome to the next. A model
 * and a frame must be in place before Detect, and RefineDetection builds on Detect's result.
 */
#include "recognition/viewsets/vuPlanarObjectRecognizer.h"

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <climits>
#include <cstdio>
#include <limits>

#include "core/Base/vuByteOrder.h"
#include "core/Base/vuRandom.h"
#include "core/Image/vuImageFile.h"
#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "core/System/vuFile.h"
#include "geometry/Image/vuHomography.h"
#include "geometry/Image/vuImageUtils.h"
#include "geometry/Minimizer/vuLsMinimizer2.h"
#include "recognition/viewsets/vuImagePyramid.h"
#include "recognition/viewsets/vuKeypointOrientationCorrector.h"
#include "recognition/viewsets/vuYape.h"

namespace {

const char* const kReadingRoi = "Reading ROI from file %s\n";
const char* const kReadingRoiConsole = "Reading ROI from file %s.\n";
// One switch for the whole process, not one per recogniser; being atomic, it can be flipped by
// SetRoiOnConsole while another thread is reading a model.
std::atomic<bool> g_roiOnConsole{false};
const char* const kGeneratingViews = "Generating Auto Initialization Views...\n";
const char* const kTrainingFailed = "planar_object_recognizer: training of %s failed: %s\n";
const char* const kNoViews = "the training views cannot be drawn";
const char* const kNoForest = "the forest cannot be grown or refined";
const char* const kDefaultPointsImage = "model_points.bmp";
// Level counts and smoothing kernels, from configurations and caches, size
// allocations: one pyramid level each, a kernel of that side. Past 32 levels
// every level of any image is empty.
const int kMostPyramidLevels = 32;
const int kLargestSmoothingKernel = 1023;
// Tests upper bounds only. A caller that also needs at least one level tests that itself, as
// LoadCacheFiles does.
bool UsableLevelsAndKernel(int levels, int kernel) {
  return levels <= kMostPyramidLevels && kernel <= kLargestSmoothingKernel;
}
/// Growth of the final inlier distance per pyramid level of the frame keypoint.
const double kLevelTolerance = 1.5;
const char* const kTooFewPoints =
    "planar_object_recognizer: training of %s kept %d model points, fewer than the %d needed to "
    "detect it (a model image with more texture, or more training views)\n";
const char* const kUnnamedModel = "the model image";
const char* const kBadFrame =
    "planar_object_recognizer: frame refused: 8-bit grey, BGR or BGRA wanted (type %d, %dx%d)\n";
const char* const kBadMask =
    "planar_object_recognizer: mask refused: 8-bit grey of the frame's size wanted (type %d, %dx%d)\n";

// Cache folder files.
const char* const kCacheExtension = ".classifier";
const char* const kImageFile = "/original_image.bmp";
const char* const kCornersFile = "/corners.txt";
const char* const kParametersFile = "/parameters.bin";
const char* const kKeypointsFile = "/keypoints.bin";
const char* const kForestFile = "/forest.bin";
/// Beside the five files: the digest of the model image the cache was trained from.
const char* const kDigestFile = "/model_digest.txt";
const char* const kCacheNotKept =
    "%s: the classifier cache cannot be kept (the folder cannot be made or written); every "
    "start trains the classifier again\n";
const char* const kStaleCache =
    "planar_object_recognizer: the model image of %s, or the kind of training (robust or "
    "plain), differs from the one its cache was trained from; training again\n";
/// The order in which IsCached tests the files.
const char* const kCacheFiles[5] = {kParametersFile, kImageFile, kCornersFile, kKeypointsFile,
                                    kForestFile};
// Size of one record as SaveCache writes it: u, v, w and level. LoadCacheFiles multiplies the
// stored count by it to refuse a short file before it allocates anything; a count of 100 needs
// 2800 bytes after the count itself.
const size_t kKeypointRecordBytes = 28;

// Owns the image that LoadImage hands out, so that each return of ReadGrey releases it, the early
// ones for a failed load or a wrong type included.
struct ImageSlot {
  IplImage* image = nullptr;
  ~ImageSlot() {
    if (image) cvReleaseImage(&image);
  }
};

/// An 8-bit grey image file as a matrix (empty when it does not load).
cv::Mat ReadGrey(const std::string& path) {
  ImageSlot slot;
  if (!LoadImage(path, slot.image, 0) || !slot.image) return cv::Mat();
  // cvarrToMat only wraps the pixels of the IplImage, which the slot releases on return; the clone
  // gives the result pixels of its own.
  cv::Mat grey = cv::cvarrToMat(slot.image).clone();
  if (grey.type() != CV_8UC1) return cv::Mat();
  return grey;
}

/// Up to eight integers separated by white space; those the file does not hold
/// keep the caller's values. False when the file cannot be opened, or when a
/// value lies beyond an int (no int holds it).
bool ReadCorners(const std::string& path, int corners[8]) {
  FILE* file = std::fopen(path.c_str(), "r");
  if (!file) return false;
  // Read wider than an int so that a number too large for one can be recognised below instead of
  // arriving already wrapped.
  long long values[8];
  int read = 0;
  while (read < 8 && std::fscanf(file, "%lld", &values[read]) == 1) ++read;
  std::fclose(file);
  // The values are all tested before the first is stored, so a refusal leaves the caller's corners
  // as they were. A file with only "10 20" is accepted and changes corners[0] and corners[1]
  // alone.
  for (int i = 0; i < read; ++i)
    if (values[i] < INT_MIN || values[i] > INT_MAX) return false;
  for (int i = 0; i < read; ++i) corners[i] = static_cast<int>(values[i]);
  return true;
}

/// An 8-bit grey copy (or view) of a grey, BGR or BGRA image; empty for other types.
cv::Mat ToGrey(const cv::Mat& image) {
  // A grey input is not copied: the result is a second header on the same pixels, so writing
  // through it would change the caller's image. An unsupported type leaves the matrix empty, which
  // callers take as the refusal.
  cv::Mat grey;
  if (image.type() == CV_8UC1)
    grey = image;
  else if (image.type() == CV_8UC3)
    cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
  else if (image.type() == CV_8UC4)
    cv::cvtColor(image, grey, cv::COLOR_BGRA2GRAY);
  return grey;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes) {
  std::string text;
  if (!ReadWholeFile(path.c_str(), text, "rb")) return false;
  // Reached only after a complete read, so on failure the caller's bytes keep their old content.
  bytes.assign(text.begin(), text.end());
  return true;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose is evaluated first, so the file is closed after a short write too. Its result counts
  // because buffered bytes may reach the disk only then, and a full disk would otherwise go
  // unnoticed.
  return (std::fclose(file) == 0) && written;
}

/// Homography with parameters p0..p7 (p8 = 1) applied to a model point, and
/// its Jacobian.
void ProjectHomographyObservation(const double* p, const double* data, int, double* f,
                                  double* J, void**) {
  const double x = data[0], y = data[1];
  // Reciprocal of the projective denominator. With p8 fixed at 1 there are eight free parameters;
  // p6 = p7 = 0 makes w = 1 and the mapping affine, which is how RefineHomography starts.
  const double w = 1.0 / (p[6] * x + p[7] * y + 1.0);
  const double r0 = w * (p[0] * x + p[1] * y + p[2]);
  const double r1 = w * (p[3] * x + p[4] * y + p[5]);
  f[0] = r0;
  f[1] = r1;
  // Callers that want only the mapped point pass no Jacobian, as the outlier test of
  // PolishHomography does.
  if (!J) return;
  // Derivatives of r0 by p0..p7. The last two come from w itself: its derivative by p6 is -w * w *
  // x, which times the numerator gives -r0 * w * x. For the identity at (10, 20), w = 1 and r0 =
  // 10, so the row is 10, 20, 1, 0, 0, 0, -100, -200. J holds this row first and the row of r1
  // from J + 8.
  const double row0[8] = {w * x, w * y, w, 0, 0, 0, -r0 * w * x, -r0 * w * y};
  const double row1[8] = {0, 0, 0, w * x, w * y, w, -r1 * w * x, -r1 * w * y};
  std::copy(row0, row0 + 8, J);
  std::copy(row1, row1 + 8, J + 8);
}

// A position seen in one or more views. u and v are the running mean of the merged positions, in
// pixels of the candidate's own level, and count is how many were merged, by which candidates are
// ranked.
struct Candidate {
  double u, v;
  int level;
  int count;
};

/// Candidates of model point selection, looked up through a grid of 2-pixel
/// cells per level; the earliest-created candidate within the radius wins.
class CandidateSet {
 public:
  // Cells are 2 pixels wide and Add looks one cell to each side, which covers a merge radius of up
  // to 2. The two spare columns and rows leave room at the far edge: a level 320 pixels wide gets
  // 162 columns.
  CandidateSet(int width, int height, int levels, double radius) : m_radius(radius) {
    for (int l = 0; l < levels; ++l) {
      Grid g;
      g.columns = std::max((width >> l) / 2 + 2, 1);
      g.rows = std::max((height >> l) / 2 + 2, 1);
      g.cells.resize(static_cast<size_t>(g.columns) * g.rows);
      m_grids.push_back(std::move(g));
    }
  }

  void Add(double u, double v, int level) {
    if (level < 0 || level >= static_cast<int>(m_grids.size())) return;
    Grid& g = m_grids[level];
    const int cx = Cell(u, g.columns), cy = Cell(v, g.rows);
    int found = -1;
    for (int y = std::max(cy - 1, 0); y <= std::min(cy + 1, g.rows - 1); ++y)
      for (int x = std::max(cx - 1, 0); x <= std::min(cx + 1, g.columns - 1); ++x)
        for (int index : g.cells[static_cast<size_t>(y) * g.columns + x]) {
          const Candidate& c = m_candidates[index];
          const double du = c.u - u, dv = c.v - v;
          if (du * du + dv * dv < m_radius * m_radius && (found < 0 || index < found)) found = index;
        }
    if (found < 0) {
      m_candidates.push_back({u, v, level, 1});
      // The new index is the largest so far, so appending keeps the cell's list ascending, as the
      // lower_bound further down needs.
      g.cells[static_cast<size_t>(cy) * g.columns + cx].push_back(
          static_cast<int>(m_candidates.size() - 1));
      return;
    }
    Candidate& c = m_candidates[found];
    // The cell must be worked out before the mean moves: it is the one where the index is filed
    // now, and the erase below relies on finding it there.
    const int before = CellIndex(g, c.u, c.v);
    ++c.count;
    // Running mean without a stored sum. A candidate at u = 10 with two hits that receives u = 13
    // becomes count 3 and u = (2 * 10 + 13) / 3 = 11.
    c.u = ((c.count - 1) * c.u + u) / c.count;
    c.v = ((c.count - 1) * c.v + v) / c.count;
    const int after = CellIndex(g, c.u, c.v);
    // A mean that drifts over a cell border, say from 3.9 to 4.1, belongs to another cell. Left in
    // the old one, it would be missed by later lookups near its new position, and a duplicate
    // candidate would split the hits.
    if (after != before) {
      std::vector<int>& from = g.cells[before];
      from.erase(std::find(from.begin(), from.end(), found));
      std::vector<int>& to = g.cells[after];
      to.insert(std::lower_bound(to.begin(), to.end(), found), found);
    }
  }

  std::vector<Candidate>& candidates() { return m_candidates; }

 private:
  struct Grid {
    int columns = 1, rows = 1;
    std::vector<std::vector<int>> cells;
  };
  // Clamps to the border cells, so a position slightly outside the level is still filed and found
  // instead of indexing past the grid. Clamping keeps the order of positions, so neighbours stay
  // in the same or adjoining cells.
  static int Cell(double x, int cells) {
    return std::min(std::max(static_cast<int>(std::floor(x / 2.0)), 0), cells - 1);
  }
  int CellIndex(const Grid& g, double u, double v) const {
    return Cell(v, g.rows) * g.columns + Cell(u, g.columns);
  }
  double m_radius;
  std::vector<Grid> m_grids;
  std::vector<Candidate> m_candidates;
};

template <class T>
bool Take(const std::vector<uint8_t>& bytes, size_t& pos, T& value) {
  return vuByteOrder::Read(bytes, pos, value);
}

/// Matches (level-0 model and frame points, x y pairs) that the affinity a0..a5
/// maps within sqrt(limit) of their frame point. Marking sets every match's
/// inlier flag; counting stops, block by block, once the matches left cannot
/// lift the count above `beat` (the count returned is then not above it).
template <bool Mark>
int AffineSupport(const float* a, const float* model, const float* frame, int n, float limit,
                  int beat, point_match* matches) {
  // Determinant of the linear part, the factor by which the affinity scales areas. Below 0 the
  // model would be mirrored, above 16 it would be enlarged by more than 4 x 4; both get no support
  // without any distance being computed.
  const float det = a[4] * a[0] - a[3] * a[1];
  if (det < 0 || det > 16) {
    if (Mark)
      for (int i = 0; i < n; ++i) matches[i].inlier = false;
    return 0;
  }
  int count = 0;
  // Blocks of 64 keep the inner loop free of the early exit, which is tested once per block only.
  for (int start = 0; start < n; start += 64) {
    const int end = std::min(n, start + 64);
    for (int i = start; i < end; ++i) {
      const float x = model[2 * i], y = model[2 * i + 1];
      const float dx = a[0] * x + a[1] * y + a[2] - frame[2 * i];
      const float dy = a[3] * x + a[4] * y + a[5] - frame[2 * i + 1];
      const bool in = dx * dx + dy * dy < limit;
      if (Mark) matches[i].inlier = in;
      count += in;
    }
    // With 200 matches and beat = 150, a first block holding 10 inliers can reach at most 10 + 136
    // = 146, so the count stops there. The value returned is then partial and good only for the
    // comparison with beat.
    if (!Mark && count + (n - end) <= beat) return count;
  }
  return count;
}

}  // namespace

// ---------------------------------------------------------------- records

bool ModelImagesEqual(const cv::Mat* a, const cv::Mat* b) {
  if (!a && !b) return true;
  if (!a || !b) return false;
  if (a == b) return true;
  if (a->size() != b->size() || a->type() != b->type()) return false;
  // Row by row, because the two matrices may pad their rows differently; padding bytes are not
  // part of the image and must not decide the result.
  for (int y = 0; y < a->rows; ++y)
    if (std::memcmp(a->ptr(y), b->ptr(y), a->cols * a->elemSize()) != 0) return false;
  return true;
}

// The robust flag must agree in every case. After that, a path on either side makes the paths
// decide alone, and a record with a path never equals one without. Only two records without paths
// are compared value by value and pixel by pixel.
bool vusRecognizerParameters::IsEqual(const vusRecognizerParameters& o) const {
  if (robust_recognition != o.robust_recognition) return false;
  if (!model_image_path.empty() || !o.model_image_path.empty())
    return !model_image_path.empty() && model_image_path == o.model_image_path;
  return max_keypoint_number == o.max_keypoint_number && tree_number == o.tree_number &&
         patch_size == o.patch_size && views_number == o.views_number &&
         min_view_rate == o.min_view_rate &&
         sample_number_for_refining == o.sample_number_for_refining &&
         tree_depth == o.tree_depth &&
         use_bins_when_creating_model == o.use_bins_when_creating_model &&
         noise_level == o.noise_level && level_number_gausspyr == o.level_number_gausspyr &&
         yape_radius == o.yape_radius && use_random_background == o.use_random_background &&
         use_orientation_correction == o.use_orientation_correction &&
         min_theta == o.min_theta && max_theta == o.max_theta && min_phi == o.min_phi &&
         max_phi == o.max_phi && use_scale_product_range == o.use_scale_product_range &&
         min_scale1 == o.min_scale1 && max_scale1 == o.max_scale1 &&
         min_scale2 == o.min_scale2 && max_scale2 == o.max_scale2 &&
         min_scale_product == o.min_scale_product && max_scale_product == o.max_scale_product &&
         std::equal(roi, roi + 8, o.roi) && ModelImagesEqual(model_image, o.model_image);
}

bool vusRecognizerFrameParameters::IsEqual(const vusRecognizerFrameParameters& o) const {
  return level_number_gausspyr == o.level_number_gausspyr && patch_size == o.patch_size &&
         yape_radius == o.yape_radius &&
         use_bins_when_detecting_pts == o.use_bins_when_detecting_pts &&
         use_orientation_correction == o.use_orientation_correction;
}

vusRecognizerFrameData::vusRecognizerFrameData() = default;
vusRecognizerFrameData::~vusRecognizerFrameData() = default;

// ---------------------------------------------------------------- recogniser

planar_object_recognizer::planar_object_recognizer()
    : m_generator(std::make_shared<affine_image_generator>()),
      m_bestAffinity(std::make_unique<affinity>()),
      m_candidate(std::make_unique<affinity>()),
      m_homography(std::make_unique<homography>()),
      m_minimizer(std::make_unique<ls_minimizer2>(8)) {
  // A patch gives at most one match, and a frame prepared here has at most this many patches, so
  // filling the list needs no reallocation from frame to frame.
  m_matches.reserve(vusRecognizerFrameData::max_keypoints);
}

planar_object_recognizer::planar_object_recognizer(const std::string& cache_folder)
    : planar_object_recognizer() {
  match_score_threshold = 0.05f;
  max_ransac_iterations = 500;
  ransac_dist_threshold = 10.0;
  non_linear_refine_threshold = 3.0;
  // A constructor cannot return the outcome of the load. After a failure the recogniser simply has
  // no forest, and GetTreeNumber returns 0.
  LoadCacheFiles(cache_folder);
}

planar_object_recognizer::~planar_object_recognizer() = default;

void planar_object_recognizer::SetDefaultTrainingValues() {
  // A freshly built recogniser supplies the values, so the defaults are written down in one place
  // only. The six fields below are reset; patch size, thresholds and the model stay as they are.
  const planar_object_recognizer defaults;
  views_number = defaults.views_number;
  min_view_rate = defaults.min_view_rate;
  sample_number_for_refining = defaults.sample_number_for_refining;
  tree_depth = defaults.tree_depth;
  use_bins_when_creating_model = defaults.use_bins_when_creating_model;
  use_orientation_correction = defaults.use_orientation_correction;
}

void planar_object_recognizer::SetTrainingValues(int views, double view_rate,
                                                 int refining_samples, int depth,
                                                 bool bins_when_creating_model) {
  views_number = views;
  min_view_rate = view_rate;
  sample_number_for_refining = refining_samples;
  tree_depth = depth;
  use_bins_when_creating_model = bins_when_creating_model;
}

void planar_object_recognizer::UseBinsWhenDetecting() {
  // Both copies must change. The detector reads the one in m_frameParameters, while RefreshRecords
  // overwrites that one from the member, so either alone would take effect late or be lost.
  use_bins_when_detecting_pts = true;
  m_frameParameters.use_bins_when_detecting_pts = true;
}

void planar_object_recognizer::DontUseBinsWhenDetecting() {
  use_bins_when_detecting_pts = false;
  m_frameParameters.use_bins_when_detecting_pts = false;
}

int planar_object_recognizer::GetTreeNumber() const {
  return m_forest ? m_forest->get_tree_number() : 0;
}

void planar_object_recognizer::AllocatePosteriorBuffer(bool grow) {
  // At least one entry, so the buffer is usable before there is a model. Without `grow` a buffer
  // that is already long enough is kept; with it the buffer is sized anew to the current number of
  // classes and zeroed.
  const size_t classes = static_cast<size_t>(std::max(GetModelPointCount(), 1));
  if (m_posterior.empty() || grow || m_posterior.size() < classes) m_posterior.assign(classes, 0.0f);
}

// Looks first for the image kept in the cache folder, with its corners file, then for the image
// called `name` with an optional .roi file beside it. The result of ReadCorners is not tested:
// corners that cannot be read keep the values the caller put in, so only a missing image makes
// this fail.
bool planar_object_recognizer::ReadModelFromFiles(const std::string& name, bool useCache,
                                                  cv::Mat& image, int corners[8]) {
  const std::string folder = name + kCacheExtension;
  if (useCache && FileExists(folder + kImageFile)) image = ReadGrey(folder + kImageFile);
  if (!image.empty()) {
    ReadCorners(folder + kCornersFile, corners);
    return true;
  }
  image = ReadGrey(name);
  if (image.empty()) return false;
  const std::string roi = name + ".roi";
  if (FileExists(roi)) {
    if (g_roiOnConsole)
      LogConsole(kReadingRoiConsole, roi.c_str());
    else
      VU_LOG_INFO(kReadingRoi, roi.c_str());
    ReadCorners(roi, corners);
  }
  return true;
}

bool planar_object_recognizer::BuildOrLoad(bool skip_cache, bool save, const IplImage* model,
                                           const std::string& name, int patch, int keypoints,
                                           int radius, int trees, int levels, const int* corners,
                                           ProgressCallback progress) {
  cv::Mat view;
  // Only a header on the caller's pixels, which must stay alive until the training has returned.
  if (model) view = cv::cvarrToMat(model);
  return BuildOrLoad(skip_cache, save, model ? &view : nullptr, name, patch, keypoints, radius,
                     trees, levels, corners, progress);
}

// Returns true from the cache when it matches and loads, otherwise trains. On a cache hit the
// arguments for patch, keypoints, radius, trees, levels and corners are not used: the values
// stored with the cache apply. For training, the image comes from a cache folder that matched but
// did not load, else from `model`, else from the file called `name`.
bool planar_object_recognizer::BuildOrLoad(bool skip_cache, bool save, const cv::Mat* model,
                                           const std::string& name, int patch, int keypoints,
                                           int radius, int trees, int levels, const int* corners,
                                           ProgressCallback progress) {
  bool cacheTried = false, stale = false;
  if (!name.empty() && !skip_cache) {
    // The cache answers for the image it was trained from: the image passed,
    // else the image file of that name, when there is one to compare.
    stale = IsCached(name) && !CacheMatches(name, SourceImage(model, name), robust_recognition);
    if (stale) LogConsoleProgramError(kStaleCache, name.c_str());
    if (!stale && LoadCache(name)) return true;
    cacheTried = true;
  }
  // The cache folder's name is built from `name`, so without one there is nowhere to save.
  if (name.empty()) save = false;
  // A forest without a tree divides its posterior by zero, and a patch
  // without pixels has nothing for its tests to read.
  if (patch < 1 || trees < 1 || !UsableLevelsAndKernel(levels, radius)) return false;
  patch_size = patch;
  // Corners that no source supplies stay -1 and reach SetImage like that.
  int region[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  cv::Mat image;
  // A cache that matches but did not load, for example for want of its forest, may still hold a
  // readable image. That image is then preferred to the one passed in, along with the corners
  // stored beside it.
  bool have = cacheTried && !stale && ReadModelFromFiles(name, true, image, region);
  if (!have) {
    if (model && !model->empty()) {
      image = ToGrey(*model);
      if (image.empty()) return false;
      if (corners) std::copy(corners, corners + 8, region);
    } else {
      // When the cache was tried and was not stale, the read above has already looked in both
      // places and failed, so a second attempt would find nothing.
      if ((cacheTried && !stale) || name.empty()) return false;
      // After a stale cache its own image must be passed over, since it shows the model that has
      // just been found to differ; only the file called `name` is read then.
      if (!ReadModelFromFiles(name, !stale, image, region)) return false;
    }
  }
  // A generator shared with other recognisers keeps their model.
  if (!m_generator || m_generator.use_count() > 1)
    m_generator = std::make_shared<affine_image_generator>();
  m_generator->SetPatchSize(patch_size);
  m_corrector = std::make_unique<keypoint_orientation_corrector>(image.cols, image.rows,
                                                                 patch_size, levels);
  if (!m_generator->SetImage(image, region)) return false;
  m_generator->SetLevelNumber(levels);
  m_generator->SetSmoothingKernel(radius);
  if (!Learn(keypoints, radius, trees, levels, progress)) return false;
  // Checked after training because the number of points is known only then. Fewer points than this
  // could hardly give the matches that the final tests of a robust detection ask for.
  if (robust_recognition && GetModelPointCount() < MinimumModelPoints()) {
    LogConsoleProgramError(kTooFewPoints, name.empty() ? kUnnamedModel : name.c_str(), GetModelPointCount(),
                 MinimumModelPoints());
    return false;
  }
  AllocatePosteriorBuffer(false);
  // The result is not passed on: a cache that cannot be written costs another training at the next
  // start but does not spoil the model just trained.
  if (save) SaveCache(name + kCacheExtension);
  return true;
}

// Works in a fixed order: the generator's degradation and steep-view settings first, since they
// shape every view drawn; then the model points, whose number is the forest's class count; then
// the forest, grown, refined and tested on views from the same generator. The forest is adopted
// only when all of that succeeded.
bool planar_object_recognizer::Learn(int keypoints, int radius, int trees, int levels,
                                     ProgressCallback progress) {
  if (!m_generator || !m_generator->HasImage()) return false;
  const cv::Mat& model = m_generator->GetModel();
  if (!m_corrector)
    m_corrector = std::make_unique<keypoint_orientation_corrector>(model.cols, model.rows,
                                                                   patch_size, levels);
  const bool degrade = robust_recognition && degrade_training_views;
  m_generator->SetDegradation(degrade, false);
  // The noise table is drawn now: a training depends on the generator's seed
  // at its start only, not on when the recogniser was made.
  if (degrade) m_generator->SetNoiseLevel(m_generator->GetNoiseLevel());
  const double steep =
      robust_recognition ? std::min(std::max(static_cast<double>(steep_view_ratio), 0.0), 100.0) : 0.0;
  // A ratio of r steep views to each ordinary one is a share of r / (1 + r) of the whole. With a
  // ratio of 0.5 the share is 1/3, and the refining below asks for 1.5 times the samples: 1500
  // instead of 1000, which leaves about 1000 ordinary ones.
  m_generator->SetSteepViews(static_cast<float>(steep / (1 + steep)), min_steep_tilt, max_steep_tilt);
  m_trainingDetector = std::make_unique<pyr_yape>(model.cols, model.rows, levels);
  m_trainingDetector->set_radius(radius);
  m_trainingDetector->set_use_bins(use_bins_when_creating_model);
  const bool selected = GenerateAutoInitViews(keypoints, progress);
  // The detector serves only to select the model points; its buffers are given back before the
  // forest is grown.
  m_trainingDetector.reset();
  if (!selected) {
    LogConsoleProgramError(kTrainingFailed, "model", kNoViews);
    return false;
  }
  auto forest = std::make_shared<image_classification_forest>(
      patch_size, patch_size, GetModelPointCount(), tree_depth, trees, progress);
  forest->set_leaf_probability_floor(robust_recognition ? leaf_probability_floor : 0.0f);
  if (!forest->create_trees_at_random() ||
      !forest->refine(m_generator.get(), use_orientation_correction, m_corrector.get(),
                      static_cast<int>(std::lround(sample_number_for_refining * (1 + steep)))) ||
      !forest->test(m_generator.get(), use_orientation_correction, m_corrector.get(), 50)) {
    LogConsoleProgramError(kTrainingFailed, "model", kNoForest);
    return false;
  }
  m_forest = forest;
  m_ownsModel = true;
  // The polishing pyramid was built from the previous model image. PolishHomography checks only
  // its size, so a new image of the same size would go unnoticed if this were not cleared.
  m_polishPyramid.clear();

  vusRecognizerParameters& p = m_parameters;
  p = vusRecognizerParameters();
  p.max_keypoint_number = keypoints;
  p.tree_number = trees;
  p.patch_size = patch_size;
  p.views_number = views_number;
  p.min_view_rate = min_view_rate;
  p.sample_number_for_refining = sample_number_for_refining;
  p.tree_depth = tree_depth;
  p.use_bins_when_creating_model = use_bins_when_creating_model;
  p.use_orientation_correction = use_orientation_correction;
  p.robust_recognition = robust_recognition;
  // Comes after the fields above because it copies the patch size from this record into the frame
  // parameters, which PrepareFrameData reads.
  RefreshRecords();
  p.model_image_path.clear();
  return true;
}

// Copies the generator's current settings into the model's record, then the part that concerns
// frames into m_frameParameters. It has to run again after each change to the generator, or the
// records describe the old state.
void planar_object_recognizer::RefreshRecords() {
  vusRecognizerParameters& p = m_parameters;
  const affine_image_generator& g = *m_generator;
  p.noise_level = g.GetNoiseLevel();
  p.level_number_gausspyr = g.GetLevelNumber();
  // The detector radius and the smoothing kernel are one number here: BuildOrLoad passes its
  // radius to SetSmoothingKernel, and the record keeps it under this name.
  p.yape_radius = g.GetSmoothingKernel();
  p.use_random_background = g.GetUseRandomBackground();
  p.min_theta = g.min_theta(), p.max_theta = g.max_theta();
  p.min_phi = g.min_phi(), p.max_phi = g.max_phi();
  p.use_scale_product_range = g.use_scale_product() ? 1 : 0;
  p.min_scale1 = g.scale_ranges()[0], p.max_scale1 = g.scale_ranges()[1];
  p.min_scale2 = g.scale_ranges()[2], p.max_scale2 = g.scale_ranges()[3];
  p.min_scale_product = g.min_scale_product(), p.max_scale_product = g.max_scale_product();
  if (g.HasImage()) {
    g.GetCorners(p.roi);
    // A borrowed pointer to the generator's own matrix, valid only as long as the generator keeps
    // that image. Copies of the record carry the same pointer.
    p.model_image = &g.GetModel();
  }
  m_frameParameters.level_number_gausspyr = p.level_number_gausspyr;
  m_frameParameters.patch_size = p.patch_size;
  m_frameParameters.yape_radius = p.yape_radius;
  m_frameParameters.use_bins_when_detecting_pts = use_bins_when_detecting_pts;
  m_frameParameters.use_orientation_correction = use_orientation_correction;
}

// Ranks image positions by how often the detector finds them again. Keypoints of the model image
// and of views_number random views are mapped back onto the model and merged in a CandidateSet;
// the most frequent ones become the model points, in that order.
bool planar_object_recognizer::GenerateAutoInitViews(int n, ProgressCallback progress) {
  if (!m_generator || !m_generator->HasImage() || !m_trainingDetector) return false;
  affine_image_generator& g = *m_generator;
  pyr_yape& detector = *m_trainingDetector;
  const cv::Mat& model = g.GetModel();
  // Up to n keypoints: none for n of 0 or less, and then no model point. An
  // image (the views have the model's size) has fewer keypoints over its
  // pyramid than twice its pixels, and the buffer no more records.
  const int most = static_cast<int>(
      std::min<int64_t>(std::max(n, 0), 2 * static_cast<int64_t>(model.cols) * model.rows));
  std::vector<keypoint> found(static_cast<size_t>(most));
  CandidateSet candidates(model.cols, model.rows, detector.level_count(), merge_radius);

  // The untransformed model is searched first. Its keypoints open the candidates with a count of
  // 1, and since the earliest candidate within the radius wins, later hits from views gather
  // around them.
  int count = detector.detect(model, found.data(), most);
  for (int i = 0; i < count; ++i) {
    const keypoint& k = found[i];
    const int level = static_cast<int>(k.level);
    if (g.InRegion(ScaleToLevel(k.u, level, 0), ScaleToLevel(k.v, level, 0)))
      candidates.Add(k.u, k.v, level);
  }

  const bool background = g.GetUseRandomBackground();
  // Views for the selection are drawn without the random background. The earlier setting is
  // restored after the loop, and a failed affinity leaves by break, so it is restored in that case
  // too.
  g.SetUseRandomBackground(false);
  VU_LOG_INFO("%s", kGeneratingViews);
  bool ok = true;
  for (int i = 0; i < views_number && ok; ++i) {
    if (progress) progress(0, i, views_number);
    if (!g.RandomAffinity()) {
      ok = false;
      break;
    }
    g.GenerateView();
    count = detector.detect(g.GetView(), found.data(), most, &g.GetViewPyramid()->image());
    for (int j = 0; j < count; ++j) {
      const keypoint& k = found[j];
      const int level = static_cast<int>(k.level);
      const float x = ScaleToLevel(k.u, level, 0), y = ScaleToLevel(k.v, level, 0);
      float u, v;
      // The affinity works on level-0 coordinates, so a view point goes to level 0, back through
      // the affinity onto the model, and then to the level it was found on. Hits on the same
      // corner from different views thus fall together, separately for each level.
      g.ViewToModel(x, y, u, v);
      // The robust recogniser tests the model position the view point comes
      // from (the region's outline against the views' grey gives none).
      const bool inside = robust_recognition ? g.InRegion(u, v) : g.InRegion(x, y);
      if (inside) candidates.Add(ScaleToLevel(u, 0, level), ScaleToLevel(v, 0, level), level);
    }
  }
  g.SetUseRandomBackground(background);
  if (!ok) return false;

  std::vector<Candidate>& all = candidates.candidates();
  // Stable, so that candidates with equal counts stay in order of creation and one sequence of
  // views gives one order of points. The order matters beyond ranking: the position becomes the
  // class index.
  std::stable_sort(all.begin(), all.end(),
                   [](const Candidate& a, const Candidate& b) { return a.count > b.count; });
  // The fraction is cut off: 30 views at a rate of 0.25 give 7.5, so 7 hits are enough. Because
  // the list is sorted by falling count, the loop below can stop at the first candidate under
  // this.
  const int minimum = static_cast<int>(views_number * min_view_rate);
  auto points = std::make_shared<std::vector<model_point>>();
  for (const Candidate& c : all) {
    if (static_cast<int>(points->size()) >= n || c.count < minimum) break;
    model_point p;
    p.u = c.u, p.v = c.v, p.w = 0, p.level = static_cast<float>(c.level);
    // The class index is the position in the list. The forest's answers are used directly as
    // positions in m_points, so the list must not be reordered afterwards.
    p.class_index = static_cast<int32_t>(points->size());
    points->push_back(p);
  }
  m_points = points;
  g.SetModelPoints(m_points->data(), static_cast<int>(m_points->size()));
  return true;
}

// Installs a model whose points, forest and generator are shared with other holders, and notes
// that it is not this recogniser's own. A null generator keeps the present one.
void planar_object_recognizer::Configure(const vusRecognizerParameters& parameters,
                                         const std::string& model_image_path, int class_count,
                                         std::shared_ptr<std::vector<model_point>> points,
                                         std::shared_ptr<image_classification_forest> forest,
                                         std::shared_ptr<affine_image_generator> generator) {
  m_ownsModel = false;
  // Must be compared before the generator is moved in below. Another generator may bring another
  // model image, for which the polishing pyramid is no longer right.
  if (generator != m_generator) m_polishPyramid.clear();
  patch_size = parameters.patch_size;
  views_number = parameters.views_number;
  min_view_rate = parameters.min_view_rate;
  sample_number_for_refining = parameters.sample_number_for_refining;
  tree_depth = parameters.tree_depth;
  use_bins_when_creating_model = parameters.use_bins_when_creating_model;
  m_points = std::move(points);
  m_forest = std::move(forest);
  if (generator) m_generator = std::move(generator);
  if (m_points) m_generator->SetModelPoints(m_points->data(), static_cast<int>(m_points->size()));
  m_parameters = parameters;
  m_parameters.model_image_path = model_image_path;
  RefreshRecords();
  AllocatePosteriorBuffer(class_count > static_cast<int>(m_posterior.size()));
}

void planar_object_recognizer::ConfigureWithImage(
    const vusRecognizerParameters& parameters, const std::string& model_image_path,
    int class_count, std::shared_ptr<std::vector<model_point>> points,
    std::shared_ptr<image_classification_forest> forest,
    std::shared_ptr<affine_image_generator> generator) {
  Configure(parameters, model_image_path, class_count, std::move(points), std::move(forest),
            std::move(generator));
  ApplyGeneratorSettings(parameters);
  if (parameters.model_image && !parameters.model_image->empty()) {
    // The record's image is a borrowed pointer and may be the matrix inside the very generator
    // that is about to get a new image; the copy is independent of what SetImage does to it.
    const cv::Mat image = parameters.model_image->clone();
    m_generator->SetImage(image, parameters.roi);
    m_polishPyramid.clear();
    m_corrector = std::make_unique<keypoint_orientation_corrector>(
        image.cols, image.rows, patch_size, parameters.level_number_gausspyr);
  }
  // Configure recorded the generator as it was before the settings and the image above were
  // applied, so the records are taken again.
  RefreshRecords();
}

// The reverse of RefreshRecords: writes the settings of a record into the generator. Image,
// corners and model points are not touched and must be set separately.
void planar_object_recognizer::ApplyGeneratorSettings(const vusRecognizerParameters& p) {
  affine_image_generator& g = *m_generator;
  g.SetNoiseLevel(p.noise_level);
  g.SetUseRandomBackground(p.use_random_background);
  g.SetThetaRange(p.min_theta, p.max_theta);
  g.SetPhiRange(p.min_phi, p.max_phi);
  if (p.use_scale_product_range)
    g.SetScaleRangesWithProduct(p.min_scale1, p.max_scale1, p.min_scale2, p.max_scale2,
                                p.min_scale_product, p.max_scale_product);
  else
    g.SetScaleRanges(p.min_scale1, p.max_scale1, p.min_scale2, p.max_scale2);
  g.SetPatchSize(p.patch_size);
  g.SetLevelNumber(p.level_number_gausspyr);
  g.SetSmoothingKernel(p.yape_radius);
}

// ---------------------------------------------------------------- frames

bool planar_object_recognizer::PrepareFrameData(int width, int height) {
  // Returns true when the buffers already fit the size, level count and patch size, in which case
  // their keypoints and patches are still those of the last frame. It returns false after building
  // new ones, and a caller that hoped to reuse must then detect again.
  const int levels = std::max(m_frameParameters.level_number_gausspyr, 1);
  const int patch = std::max(m_frameParameters.patch_size, 1);
  if (m_frame && m_frame->pyramid && m_frame->pyramid->width() == width &&
      m_frame->pyramid->height() == height && m_frame->pyramid->level_count() == levels &&
      !m_frame->patches.empty() && m_frame->patches[0]->patch->cols == patch)
    return true;
  m_corrector = std::make_unique<keypoint_orientation_corrector>(width, height, patch, levels);
  if (!m_frame) m_frame = std::make_shared<vusRecognizerFrameData>();
  m_frame->pyramid = std::make_unique<gradient_pyramid>(width, height, levels);
  m_frame->detector = std::make_unique<pyr_yape>(width, height, levels);
  m_frame->detector->set_radius(m_frameParameters.yape_radius);
  if (m_frame->keypoints.empty()) m_frame->keypoints.resize(vusRecognizerFrameData::max_keypoints);
  // The patches are by far the most numerous allocations, one for each possible keypoint, so a
  // change of frame size alone keeps them and only a new patch size replaces them.
  if (m_frame->patches.empty() || m_frame->patches[0]->patch->cols != patch) {
    m_frame->patches.clear();
    for (int i = 0; i < vusRecognizerFrameData::max_keypoints; ++i)
      m_frame->patches.push_back(std::make_unique<example_patch>(patch));
  }
  // The old keypoints belong to a frame of another geometry; with the counts at zero nothing reads
  // them before the next detection.
  m_frame->keypoint_count = m_frame->patch_count = 0;
  m_ownsFrameData = true;
  return false;
}

void planar_object_recognizer::ShareFrameData(std::shared_ptr<vusRecognizerFrameData> data) {
  // Both recognisers now hold the same keypoints and patches. One detection can serve both when
  // the second calls SetInputImage with `reuse` and its own frame parameters fit the buffers.
  m_frame = std::move(data);
  m_ownsFrameData = false;
}

bool planar_object_recognizer::SetInputImage(const IplImage* frame, bool reuse,
                                             const IplImage* mask) {
  if (!frame) return false;
  const cv::Mat view = cv::cvarrToMat(frame);
  cv::Mat maskView;
  if (mask) maskView = cv::cvarrToMat(mask);
  return SetInputImage(view, reuse, mask ? &maskView : nullptr);
}

bool planar_object_recognizer::SetInputImage(const cv::Mat& input, bool reuse,
                                             const cv::Mat* mask) {
  const int type = input.type();
  if (input.empty() || (type != CV_8UC1 && type != CV_8UC3 && type != CV_8UC4)) {
    LogConsoleProgramError(kBadFrame, input.type(), input.cols, input.rows);
    return false;
  }
  if (mask && (mask->type() != CV_8UC1 || mask->size() != input.size())) {
    LogConsoleProgramError(kBadMask, mask->type(), mask->cols, mask->rows);
    return false;
  }
  if (type != CV_8UC1) {
    // Kept as a member so that its buffer is reused from frame to frame; `frame` below refers to
    // it until the call ends.
    if (!m_greyFrame) m_greyFrame = std::make_unique<cv::Mat>();
    cv::cvtColor(input, *m_greyFrame, type == CV_8UC3 ? cv::COLOR_BGR2GRAY : cv::COLOR_BGRA2GRAY);
  }
  const cv::Mat& frame = type == CV_8UC1 ? input : *m_greyFrame;
  const bool unchanged = PrepareFrameData(frame.cols, frame.rows);
  // The pixels of `input` are not looked at here: the keypoints and patches already held are taken
  // to be those of this frame. Buffers that were just rebuilt hold none, hence the second
  // condition.
  if (reuse && unchanged) return true;
  pyr_yape& detector = *m_frame->detector;
  detector.set_use_bins(m_frameParameters.use_bins_when_detecting_pts);
  detector.set_threshold(10);
  // The keypoint buffer has max_keypoints entries, so a larger setting must not reach the
  // detector.
  const int most = std::min(max_frame_keypoints, static_cast<int>(vusRecognizerFrameData::max_keypoints));
  // Besides the keypoints, the detector fills the image levels of the frame's pyramid, from which
  // ExtractFramePatches takes its gradients and patches. The two calls must therefore stay in this
  // order.
  m_frame->keypoint_count =
      detector.detect(frame, m_frame->keypoints.data(), most, &m_frame->pyramid->image(), mask);
  ExtractFramePatches();
  return true;
}

void KeypointDetectionJob::Run() {
  // The detection step of SetInputImage as a job of its own, with the same threshold but without a
  // mask. The result goes out through pointers, so whatever they point to must live until Run has
  // returned.
  if (!detector || !frame || !count) return;
  detector->set_use_bins(use_bins);
  detector->set_threshold(10);
  *count = detector->detect(*frame, keypoints, maximum, pyramid);
}

void planar_object_recognizer::ExtractFramePatches() {
  vusRecognizerFrameData& f = *m_frame;
  // The gradients come first: the direction map reads them, and so does the orientation of each
  // patch.
  f.pyramid->compute_gradients();
  const bool orientation = m_frameParameters.use_orientation_correction && m_corrector;
  // One pass over the pyramid serves all keypoints of the frame. The `true` passed to ExtractPatch
  // below vouches for it, so nothing may change the pyramid in between.
  if (orientation) m_corrector->map_directions(*f.pyramid);
  const int patch = m_frameParameters.patch_size, half = patch / 2;
  if (robust_recognition && m_outsideTexture.size() != static_cast<size_t>(patch) * patch) {
    // A fixed pseudo-random texture of its own generator (the process-wide
    // one is left alone): unlike one grey, it splits the forest's pixel
    // comparisons there as an unseen scene would.
    m_outsideTexture.resize(static_cast<size_t>(patch) * patch);
    uint32_t x = 12345;
    for (uint8_t& v : m_outsideTexture) {
      // A linear congruential step modulo 2^32. The byte is taken from bit 16 upwards because the
      // low bits of such a sequence repeat after short periods. With a fixed start the texture is
      // the same in every run.
      x = x * 1103515245u + 12345u;
      v = static_cast<uint8_t>(x >> 16);
    }
  }
  // Kept patches are packed at the front, so entries 0 to patch_count - 1 are valid with no gaps.
  // Skipped keypoints make the patch index differ from the keypoint index.
  int kept = 0;
  for (int i = 0; i < f.keypoint_count; ++i) {
    const keypoint& k = f.keypoints[i];
    const int level = static_cast<int>(k.level);
    if (level < 0 || level >= f.pyramid->level_count()) continue;
    // The patch must fit in its level: with a patch of 32 and a level 320 pixels wide, u must lie
    // strictly between 16 and 304. Written as a negated conjunction, the test also drops a
    // position that is not a number.
    if (!(half < k.u && k.u < f.pyramid->width(level) - half && half < k.v &&
          k.v < f.pyramid->height(level) - half))
      continue;
    example_patch& e = *f.patches[kept++];
    // The patch gets its own copy of the keypoint. Matches point at this copy, so they stay usable
    // only until the next frame's patches overwrite it.
    e.point = k;
    e.class_index = -1;
    e.pyramid = f.pyramid.get();
    // Pixels a turned patch reads beyond the level (it reaches less than
    // P + 1 pixels from its keypoint) keep the patch's value: the fixed
    // texture's, not the previous frame's.
    const int reach = patch + 1;
    // The texture is copied only where a turned patch can reach over the edge. For a patch of 32
    // the reach is 33, so in a level 320 pixels wide a keypoint with u from 33 to below 287 needs
    // no copy on that axis.
    if (robust_recognition &&
        !(reach <= k.u && k.u < f.pyramid->width(level) - reach && reach <= k.v &&
          k.v < f.pyramid->height(level) - reach) &&
        e.patch->rows == patch && e.patch->cols == patch)
      cv::Mat(patch, patch, CV_8UC1, m_outsideTexture.data()).copyTo(*e.patch);
    ExtractPatch(orientation, m_corrector.get(), e, *f.pyramid, true);
  }
  f.patch_count = kept;
}

void planar_object_recognizer::MatchKeypoints() {
  ClearMatches();
  if (!m_frame || !m_forest || !m_points || m_points->empty()) return;
  const int classes = m_forest->get_class_number();
  // A class index is used as a position in m_points, so a forest with more classes than points
  // could lead past the end of the list.
  if (classes <= 0 || classes > static_cast<int>(m_points->size())) return;
  if (static_cast<int>(m_posterior.size()) < classes) m_posterior.assign(classes, 0.0f);
  float score = 0;
  for (int i = 0; i < m_frame->patch_count; ++i) {
    const example_patch& e = *m_frame->patches[i];
    // The forest reads the pixels through one pointer, which is right only for a patch of its own
    // width whose rows follow each other without gaps. Other patches give no match.
    if (e.patch->cols != m_forest->get_width() || !e.patch->isContinuous()) continue;
    const int best = m_forest->classify(e.patch->ptr<uint8_t>(0), &score);
    AddMatch(e, best, score);
  }
}

void planar_object_recognizer::ClearMatches() {
  // These four lists run in step: match i owns entries 2i and 2i + 1 of the coordinates and entry
  // i of the tolerances. AddMatch extends all of them, and clearing one alone would pair matches
  // with foreign positions.
  m_matches.clear();
  m_modelXY.clear();
  m_frameXY.clear();
  m_levelTolerance.clear();
}

void planar_object_recognizer::AddMatch(const example_patch& e, int model, float score) {
  point_match m;
  // Pointers into the frame's patch and into m_points, not copies. Matches must be cleared or
  // rebuilt before either of these is replaced.
  m.frame_point = &e.point;
  m.model = &(*m_points)[model];
  m.score = score;
  m_matches.push_back(m);
  const int ml = static_cast<int>(m.model->level), fl = static_cast<int>(e.point.level);
  m_modelXY.push_back(static_cast<float>(ScaleToLevel(m.model->u, ml, 0)));
  m_modelXY.push_back(static_cast<float>(ScaleToLevel(m.model->v, ml, 0)));
  m_frameXY.push_back(static_cast<float>(ScaleToLevel(e.point.u, fl, 0)));
  m_frameXY.push_back(static_cast<float>(ScaleToLevel(e.point.v, fl, 0)));
  // A keypoint found on a coarser level is placed less precisely at level 0.
  m_levelTolerance.push_back(static_cast<float>(std::pow(kLevelTolerance, 2 * fl)));
}

bool planar_object_recognizer::PickThreeMatches(int& a, int& b, int& c) {
  const int n = static_cast<int>(m_matches.size());
  if (n == 0) return false;
  // Each index drawn among all matches until one scored well enough comes up.
  auto draw = [&](int& out, int not1, int not2) {
    // The number of tries bounds the search. With fewer than three matches at or above the score
    // threshold the last index can never be found, and the false returned then ends the RANSAC
    // loop instead of hanging it.
    for (int tries = 0; tries < 100; ++tries) {
      const int i = vuRand() % n;
      if (m_matches[i].score >= match_score_threshold && i != not1 && i != not2) {
        out = i;
        return true;
      }
    }
    return false;
  };
  return draw(a, -1, -1) && draw(b, a, -1) && draw(c, a, b);
}

bool planar_object_recognizer::PickThreeMatches(float threshold, int& a, int& b, int& c) {
  ListDrawable(threshold);
  return DrawThree(a, b, c);
}

// Lists the matches good enough to draw from, so that DrawThree need not reject by score at every
// draw. The list holds positions in m_matches and must be built again whenever the matches or the
// threshold change.
void planar_object_recognizer::ListDrawable(float threshold) {
  m_drawable.clear();
  for (size_t i = 0; i < m_matches.size(); ++i)
    if (m_matches[i].score >= threshold) m_drawable.push_back(static_cast<int>(i));
}

bool planar_object_recognizer::DrawThree(int& a, int& b, int& c) {
  const int n = static_cast<int>(m_drawable.size());
  if (n < 3) return false;
  auto draw = [&](int& out, int not1, int not2) {
    // Only repeated indices are rejected here. Even with just three entries the third draw hits a
    // free one with probability 1/3 each time, so a hundred misses in a row practically do not
    // occur.
    for (int tries = 0; tries < 100; ++tries) {
      const int i = m_drawable[vuRand() % n];
      if (i != not1 && i != not2) {
        out = i;
        return true;
      }
    }
    return false;
  };
  return draw(a, -1, -1) && draw(b, a, -1) && draw(c, a, b);
}

// Marks every match as inlier or not and so decides what RefineHomography starts from. It is meant
// for the affinity that was chosen, not for candidates.
int planar_object_recognizer::CountAffineInliers(const affinity& a) {
  return AffineSupport<true>(a.data(), m_modelXY.data(), m_frameXY.data(),
                             static_cast<int>(m_matches.size()),
                             static_cast<float>(ransac_dist_threshold * ransac_dist_threshold), -1,
                             m_matches.data());
}

// Counts without touching the flags and may stop early. A result not above `beat` says only that
// the candidate does not win; it need not be its true support.
int planar_object_recognizer::CountAffineSupport(const affinity& a, int beat) const {
  return AffineSupport<false>(a.data(), m_modelXY.data(), m_frameXY.data(),
                              static_cast<int>(m_matches.size()),
                              static_cast<float>(ransac_dist_threshold * ransac_dist_threshold),
                              beat, nullptr);
}

// The plain recogniser runs the loop below. The robust one uses the overload with a threshold, and
// when that fails tries once more with a lower score threshold, provided retries are set and that
// threshold really is lower.
bool planar_object_recognizer::FitAffineRansac() {
  if (!robust_recognition) {
    m_bestSupport = 0;
    int best = 0;
    const float* m = m_modelXY.data();
    const float* f = m_frameXY.data();
    for (int iteration = 0; iteration < max_ransac_iterations; ++iteration) {
      int i, j, k;
      if (!PickThreeMatches(i, j, k)) break;
      // Three model points on a line (often one point twice) give no
      // affinity: the solver says so, and the candidate left from an earlier
      // draw is not counted again.
      if (!m_candidate->estimate(m[2 * i], m[2 * i + 1], f[2 * i], f[2 * i + 1], m[2 * j],
                                 m[2 * j + 1], f[2 * j], f[2 * j + 1], m[2 * k], m[2 * k + 1],
                                 f[2 * k], f[2 * k + 1]))
        continue;
      const int support = CountAffineSupport(*m_candidate, best);
      if (support <= best) continue;
      best = m_bestSupport = support;
      *m_bestAffinity = *m_candidate;
      // Support this high ends the search at once. The flags still have to be set, because the
      // counting in the loop leaves them alone.
      if (best > ransac_stop_support) {
        CountAffineInliers(*m_bestAffinity);
        return true;
      }
    }
    // The best affinity kept from an earlier call counts when nothing was drawn.
    m_bestSupport = CountAffineInliers(*m_bestAffinity);
    return m_bestSupport > min_support_affine;
  }
  if (FitAffineRansac(match_score_threshold, max_ransac_iterations)) return true;
  // A steep view's right matches mostly score low: drawn among the
  // better-scored ones only, they rarely come three together.
  if (retry_ransac_iterations <= 0 || !(retry_score_threshold < match_score_threshold))
    return false;
  return FitAffineRansac(retry_score_threshold, retry_ransac_iterations);
}

// Starts from a clean affinity, so a failure cannot hand on that of an earlier frame. Drawing ends
// at `iterations`, at ransac_stop_support, or as soon as the consensus found makes further draws
// needless.
bool planar_object_recognizer::FitAffineRansac(float threshold, int iterations) {
  m_bestSupport = 0;
  *m_bestAffinity = affinity();
  int best = 0;
  int draws = iterations;
  ListDrawable(threshold);
  for (int iteration = 0; iteration < draws; ++iteration) {
    int i, j, k;
    if (!DrawThree(i, j, k)) break;
    const float* m = m_modelXY.data();
    const float* f = m_frameXY.data();
    // Three model points on a line (often twice the same point) give no affinity.
    const float area = (m[2 * j] - m[2 * i]) * (m[2 * k + 1] - m[2 * i + 1]) -
                       (m[2 * k] - m[2 * i]) * (m[2 * j + 1] - m[2 * i + 1]);
    // `area` is twice the area of the triangle of model points in level-0 pixels. For (0, 0), (10,
    // 0) and (5, 0.05) it is 10 * 0.05 = 0.5, too flat to fix an affinity, and the draw is
    // skipped.
    if (std::fabs(area) < 1.0f) continue;
    if (!m_candidate->estimate(m[2 * i], m[2 * i + 1], f[2 * i], f[2 * i + 1], m[2 * j],
                               m[2 * j + 1], f[2 * j], f[2 * j + 1], m[2 * k], m[2 * k + 1],
                               f[2 * k], f[2 * k + 1]))
      continue;
    const int support = CountAffineSupport(*m_candidate, best);
    if (support > best) {
      best = support;
      *m_bestAffinity = *m_candidate;
      if (best > ransac_stop_support) {
        m_bestSupport = CountAffineInliers(*m_bestAffinity);
        return true;
      }
      // Draws needed to find an all-inlier triple with 99 % confidence at the
      // best consensus's inlier share among all matches (drawable ones hold more).
      const double share = double(best) / static_cast<int>(m_matches.size());
      // Probability that one triple contains an outlier. With 30 supporters among 100 matches the
      // share is 0.3, miss is 1 - 0.027 = 0.973, and log(0.01) / log(0.973) is about 168.3, so 169
      // draws are enough.
      const double miss = 1.0 - share * share * share;
      // A consensus too small to be accepted must not shorten the search, and a miss of exactly 1
      // would divide by log(1) = 0. The number of draws can only fall, never rise again.
      if (best > min_support_affine && miss < 1.0) {
        const double needed = miss <= 0.0 ? 1.0 : std::log(0.01) / std::log(miss);
        if (needed < draws) draws = static_cast<int>(std::ceil(needed));
      }
    }
  }
  if (best == 0) {
    // Nothing drawn, or no triple held: no affinity (not the identity's count).
    for (point_match& m : m_matches) m.inlier = false;
    return false;
  }
  // The loop only counted; this pass sets the inlier flags for the winner and gives its full
  // support.
  m_bestSupport = CountAffineInliers(*m_bestAffinity);
  return m_bestSupport > min_support_affine;
}

void planar_object_recognizer::ForgetFit() {
  m_detected = false;
  m_bestSupport = m_polishTried = m_polishConfirmed = 0;
  // The identity, so that after a failed robust detection the homography does not show the
  // previous frame's position.
  float* h = m_homography->data();
  std::fill(h, h + 9, 0.0f);
  h[0] = h[4] = h[8] = 1.0f;
}

// In plain mode this ends with the affine fit, and m_homography is left to RefineDetection. In
// robust mode it goes all the way: affine fit, homography, growth and confirmation, and if the
// confirmation fails a second attempt through matches guided by the first fit.
bool planar_object_recognizer::Detect() {
  if (!robust_recognition) {
    m_detected = false;
    if (!HasModel() || !m_frame) return false;
    MatchKeypoints();
    m_detected = FitAffineRansac();
    return m_detected;
  }
  ForgetFit();
  if (!HasModel() || !m_frame) return false;
  MatchKeypoints();
  m_detected = FitAffineRansac();
  if (!m_detected) return false;
  const bool refined = RefineHomography();
  // Growth starts from the refined homography, so it is skipped when the refinement found too
  // little support.
  m_detected = refined && GrowHomography();
  // Guided matches lie near the fit by construction: only polishing's
  // correlation checks tell a right guided fit from a chance one.
  if (ConfirmDetection() || guided_match_radius <= 0 || !polish_homography) return m_detected;
  // A steep view's right matches are few and often on one part of the
  // target: matched again near where the first fit puts the model points,
  // the frame's keypoints give more of them.
  if (!refined) {
    // A failed refinement may have left any values in m_homography. The affinity that passed the
    // RANSAC is the better guide, written as a homography whose last row is 0, 0, 1.
    float* h = m_homography->data();
    const float* a = m_bestAffinity->data();
    for (int i = 0; i < 6; ++i) h[i] = a[i];
    h[6] = h[7] = 0.0f, h[8] = 1.0f;
  }
  // The confirmation above has cleared the flag. It is set again because the chain below uses it
  // to stop at the first step that fails, and ConfirmDetection polishes only while it is set.
  m_detected = true;
  // The second pass, through the first's better homography, needs less room.
  for (double radius : {guided_match_radius, guided_match_radius / 2})
    m_detected = m_detected && GuidedMatches(radius) && GrowHomography();
  // With the flag cleared this polishes nothing and returns false, but it still brings
  // m_bestSupport and the inlier flags in line with the homography that is left.
  if (!m_detected) return ConfirmDetection();
  // Guided matches lie near the fit they were chosen by, and so support it
  // whatever it is worth: the fit is confirmed, as the first one was, over
  // the classifier's own matches.
  MatchKeypoints();
  // Called for the inlier flags it sets on the fresh matches, which PolishHomography takes as its
  // points. The count itself is made again by the confirmation.
  CountFinalSupport();
  return ConfirmDetection();
}

// Decides whether the current homography is a detection, and changes it on the way: polishing
// replaces m_homography, and the last count rewrites the inlier flags and m_bestSupport.
// RefineDetection therefore saves these three before calling it.
bool planar_object_recognizer::ConfirmDetection() {
  if (m_detected && polish_homography) {
    // A homography the picture does not confirm (too few clear correlation
    // peaks around its inliers) is no detection. The second pass correlates
    // through the first one's better homography.
    m_polishAll = false;
    m_detected = PolishHomography();
    // The confirmed homography then correlates over the whole target.
    m_polishAll = polish_model_points;
    // Zeroed so that counts from the first pass cannot be judged. Below 20 points tried, the share
    // confirmed is not judged at all; with 40 tried and a minimum of 0.5, fewer than 20 confirmed
    // end the detection.
    m_polishTried = m_polishConfirmed = 0;
    // The result is not tested: a pass that fails returns before it writes m_homography, so the
    // fit of the first pass stands and only the two counters speak.
    if (m_detected) PolishHomography();
    m_polishAll = false;
    // A near miss leaves most of the target's other points off its fit.
    if (m_polishTried >= 20 && m_polishConfirmed < min_polish_confirmation * m_polishTried)
      m_detected = false;
  }
  // Only the final homography counts: a chance affinity of a dozen scattered
  // matches must not be reported as the target.
  m_bestSupport = CountFinalSupport();
  m_detected = m_detected && m_bestSupport >= MinimumFinalSupport() && PlausibleHomography() &&
               InlierCoverage() >= min_inlier_coverage;
  // A rectangle of the model seen through no camera is a chance fit.
  if (m_detected && RegionIsRectangle())
    m_detected = CameraInconsistency() <= max_camera_inconsistency;
  return m_detected;
}

// Matches the frame's patches again, this time only against model points that the current
// homography puts nearby. Each patch takes the most probable of these, even where the forest's
// overall favourite is a point elsewhere. Model points are sorted into a grid first, so a patch
// looks at nine cells instead of all points.
bool planar_object_recognizer::GuidedMatches(double radius) {
  if (!m_frame || !m_frame->pyramid || !m_points || !m_forest) return false;
  const int count = GetModelPointCount();
  const int classes = m_forest->get_class_number();
  // The posterior is indexed by model point below, which is right only if the forest has exactly
  // one class per point.
  if (classes != count) return false;
  const int width = m_frame->pyramid->width(0), height = m_frame->pyramid->height(0);
  const int levels = m_frame->pyramid->level_count();
  const double widest = radius * std::pow(kLevelTolerance, std::max(levels - 1, 0));
  // A cell is at least as wide as the largest search distance, so the cells around a keypoint hold
  // every point it may match. With a radius of 10 and three levels that distance is 10 * 1.5^2 =
  // 22.5. The lower bound of 4 keeps a tiny radius from creating a huge grid.
  const double cell = std::max(widest, 4.0);
  const int columns = static_cast<int>(width / cell) + 1, rows = static_cast<int>(height / cell) + 1;
  // The model points the homography brings into the frame, by grid cell.
  std::vector<float>& projected = m_guidedProjected;
  projected.assign(2 * static_cast<size_t>(count), 0.0f);
  std::vector<int>& starts = m_guidedStarts;
  std::vector<int>& cellOf = m_guidedCells;
  std::vector<int>& order = m_guidedOrder;
  starts.assign(static_cast<size_t>(columns) * rows + 1, 0);
  cellOf.assign(count, -1);
  for (int j = 0; j < count; ++j) {
    const model_point& mp = (*m_points)[j];
    const int level = static_cast<int>(mp.level);
    double x, y;
    m_homography->transform_point(ScaleToLevel(mp.u, level, 0), ScaleToLevel(mp.v, level, 0), &x, &y);
    // Negated so that a point mapped to something that is not a number is dropped as well. Such
    // points keep cell -1 and never enter the grid.
    if (!(x >= 0 && y >= 0 && x < width && y < height)) continue;
    projected[2 * j] = static_cast<float>(x), projected[2 * j + 1] = static_cast<float>(y);
    cellOf[j] = static_cast<int>(y / cell) * columns + static_cast<int>(x / cell);
    // Counts are kept one entry ahead, so that the running sum turns them into start positions.
    // Cells with 2, 0 and 3 points give starts 0, 2, 2, 5, and cell c owns order[starts[c]] up to
    // order[starts[c + 1]].
    ++starts[cellOf[j] + 1];
  }
  for (size_t c = 1; c < starts.size(); ++c) starts[c] += starts[c - 1];
  order.assign(starts.back(), 0);
  std::vector<int>& fill = m_guidedFill;
  // A moving write position for each cell; `starts` itself must stay intact for the lookups below.
  fill.assign(starts.begin(), starts.end() - 1);
  for (int j = 0; j < count; ++j)
    if (cellOf[j] >= 0) order[fill[cellOf[j]]++] = j;
  if (static_cast<int>(m_posterior.size()) < classes) m_posterior.assign(classes, 0.0f);
  ClearMatches();
  for (int i = 0; i < m_frame->patch_count; ++i) {
    const example_patch& e = *m_frame->patches[i];
    if (e.patch->cols != m_forest->get_width() || !e.patch->isContinuous()) continue;
    const int fl = static_cast<int>(e.point.level);
    const double x = ScaleToLevel(e.point.u, fl, 0), y = ScaleToLevel(e.point.v, fl, 0);
    const double tolerance = std::pow(kLevelTolerance, 2 * fl);
    const double limit = radius * radius * tolerance;
    const int cx = static_cast<int>(x / cell), cy = static_cast<int>(y / cell);
    // Running the forest is the costly part, so it waits until a model point really lies within
    // reach, and its result then serves all the others near this patch.
    bool posterior = false;
    int best = -1;
    // Starting at the threshold makes one comparison do two jobs: a point must exceed the
    // threshold and the best found so far. If none does, `best` stays -1 and the patch gives no
    // match.
    float top = guided_score_threshold;
    for (int gy = std::max(cy - 1, 0); gy <= std::min(cy + 1, rows - 1); ++gy)
      for (int gx = std::max(cx - 1, 0); gx <= std::min(cx + 1, columns - 1); ++gx) {
        const int c = gy * columns + gx;
        for (int k = starts[c]; k < starts[c + 1]; ++k) {
          const int j = order[k];
          const double dx = projected[2 * j] - x, dy = projected[2 * j + 1] - y;
          if (dx * dx + dy * dy >= limit) continue;
          if (!posterior) {
            m_forest->posterior(e.patch->ptr<uint8_t>(0), m_posterior.data());
            posterior = true;
          }
          if (m_posterior[j] > top) top = m_posterior[j], best = j;
        }
      }
    if (best >= 0) AddMatch(e, best, top);
  }
  return static_cast<int>(m_matches.size()) >= min_support_homography;
}

bool planar_object_recognizer::DetectInImage(const cv::Mat& frame, bool reuse,
                                             const cv::Mat* mask) {
  if (!SetInputImage(frame, reuse, mask)) {
    // As a failed detection: the robust recogniser forgets its fit, the
    // plain one keeps it for inspection.
    if (robust_recognition)
      ForgetFit();
    else
      m_detected = false;
    return false;
  }
  return Detect();
}

namespace {
std::array<float, 9> HomographyValues(const homography& h) {
  std::array<float, 9> values;
  std::copy(h.data(), h.data() + 9, values.begin());
  return values;
}
}  // namespace

// How far the two homographies disagree over the target: the largest distance, in frame pixels,
// between the places they give one of the region's corners. Without a model image the answer is 0.
double planar_object_recognizer::RegionShift(const float* other) const {
  if (!m_generator || !m_generator->HasImage()) return 0;
  int c[8];
  m_generator->GetCorners(c);
  const float* h = m_homography->data();
  auto map = [](const float* m, double u, double v, double& x, double& y) {
    const double w = m[6] * u + m[7] * v + m[8];
    x = (m[0] * u + m[1] * v + m[2]) / w;
    y = (m[3] * u + m[4] * v + m[5]) / w;
  };
  double worst = 0;
  for (int i = 0; i < 4; ++i) {
    double x0, y0, x1, y1;
    map(h, c[2 * i], c[2 * i + 1], x0, y0);
    map(other, c[2 * i], c[2 * i + 1], x1, y1);
    const double d = std::hypot(x1 - x0, y1 - y0);
    // A corner sent to infinity by either homography must count as the worst case. std::max would
    // silently drop a distance that is not a number and report agreement.
    if (!std::isfinite(d)) return std::numeric_limits<double>::infinity();
    worst = std::max(worst, d);
  }
  return worst;
}

bool planar_object_recognizer::RefineDetection() {
  // The robust recogniser has already refined and confirmed inside Detect, so its result is passed
  // through.
  if (!m_detected || robust_recognition) return m_detected;
  m_detected = RefineHomography();
  if (m_detected && confirm_detections) {
    // The checks polish and recount a copy: a detection they accept keeps the
    // refined homography, its inlier flags and the affine RANSAC's quality.
    const int quality = m_bestSupport;
    const std::array<float, 9> refined = HomographyValues(*m_homography);
    std::vector<uint8_t>& flags = m_refinedInliers;
    flags.resize(m_matches.size());
    // The confirmation recounts the inliers with wider limits on coarse levels and overwrites
    // these flags. It leaves the list of matches itself alone, so position i still means the same
    // match when they are put back.
    for (size_t i = 0; i < m_matches.size(); ++i) flags[i] = m_matches[i].inlier;
    m_detected = ConfirmDetection();
    // A refined fit whose corners lie far from where the picture puts them
    // is a near miss: refused, as it would be reported many pixels off.
    if (m_detected && RegionShift(refined.data()) > max_confirmed_shift) m_detected = false;
    // Restored whether the detection was accepted or refused, so that callers find the refined fit
    // and not the polished one in both cases.
    std::copy(refined.begin(), refined.end(), m_homography->data());
    for (size_t i = 0; i < m_matches.size(); ++i) m_matches[i].inlier = flags[i] != 0;
    m_bestSupport = quality;
  }
  return m_detected;
}

bool planar_object_recognizer::DetectAndRefine(const cv::Mat& frame, bool reuse) {
  // The result is not needed here: a failure leaves m_detected false, and RefineDetection returns
  // exactly that.
  DetectInImage(frame, reuse, nullptr);
  return RefineDetection();
}

int planar_object_recognizer::MinimumModelPoints() const {
  // Leaves room for points that are hidden or misclassified in a frame: with a minimum support of
  // 10 the model must have 30 points.
  return 3 * std::max(min_support_homography, 1);
}

int planar_object_recognizer::MinimumFinalSupport() const {
  // Rounded up, so that the share is really reached: a ratio of 0.1 of 205 points asks for 21.
  // Small models fall back on the fixed minimum.
  const int scaled = static_cast<int>(std::ceil(min_support_ratio * GetModelPointCount()));
  return std::max(min_support_homography, scaled);
}

// Sets the inlier flags anew for the present homography, and counts each model point once however
// many frame keypoints match it: three keypoints on one model point are three inliers but a
// support of 1.
int planar_object_recognizer::CountFinalSupport() {
  const int n = static_cast<int>(m_matches.size());
  const double limit = non_linear_refine_threshold * non_linear_refine_threshold;
  // Scratch memory shared with PolishHomography, which marks other things in it. Each of the two
  // fills it before use, so nothing carries over.
  std::vector<uint8_t>& seen = m_seen;
  seen.assign(static_cast<size_t>(std::max(GetModelPointCount(), 1)), 0);
  int support = 0;
  for (int i = 0; i < n; ++i) {
    double x, y;
    m_homography->transform_point(static_cast<double>(m_modelXY[2 * i]),
                                  static_cast<double>(m_modelXY[2 * i + 1]), &x, &y);
    const double dx = x - m_frameXY[2 * i], dy = y - m_frameXY[2 * i + 1];
    const bool in =
        std::isfinite(x) && std::isfinite(y) && dx * dx + dy * dy < limit * m_levelTolerance[i];
    m_matches[i].inlier = in;
    const int c = m_matches[i].model->class_index;
    if (in && c >= 0 && c < static_cast<int>(seen.size()) && !seen[c]) {
      seen[c] = 1;
      ++support;
    }
  }
  return support;
}

// Share of the model region spanned by the convex hull of the inliers' model points. Matches
// crowded into one part fix the homography badly elsewhere: a hull of 100 x 100 in a region of 200
// x 200 gives 0.25. Fewer than three inliers give 0.
double planar_object_recognizer::InlierCoverage() const {
  if (!m_generator || !m_generator->HasImage()) return 0;
  std::vector<cv::Point2f>& points = m_hullPoints;
  points.clear();
  for (size_t i = 0; i < m_matches.size(); ++i)
    if (m_matches[i].inlier) points.emplace_back(m_modelXY[2 * i], m_modelXY[2 * i + 1]);
  if (points.size() < 3) return 0;
  cv::convexHull(points, m_hull);
  int c[8];
  m_generator->GetCorners(c);
  // The region's area by the shoelace formula.
  double whole = 0;
  for (int i = 0; i < 4; ++i) {
    const int j = (i + 1) % 4;
    whole += double(c[2 * i]) * c[2 * j + 1] - double(c[2 * j]) * c[2 * i + 1];
  }
  whole = std::fabs(whole) / 2;
  return whole > 0 ? cv::contourArea(m_hull) / whole : 0;
}

bool planar_object_recognizer::RegionIsRectangle() const {
  if (!m_generator || !m_generator->HasImage()) return false;
  int c[8];
  m_generator->GetCorners(c);
  // True only for an upright rectangle whose corners 0 and 1 share one y, 2 and 3 the other, and
  // whose corners 0 and 3 share an x, as do 1 and 2. For any other region ConfirmDetection skips
  // the camera test.
  return c[0] == c[6] && c[2] == c[4] && c[1] == c[3] && c[5] == c[7];
}

// Measures how badly the homography fits a view of a flat rectangle by a plain camera whose focal
// length is unknown. Smaller is better; 0 comes back when there is no frame to take a centre from,
// and 1e9 when no focal length gave usable axes.
double planar_object_recognizer::CameraInconsistency() const {
  if (!m_frame || !m_frame->pyramid) return 0;
  const float* h = m_homography->data();
  // Frame coordinates about the frame's centre, taken as the principal point.
  const double cx = m_frame->pyramid->width(0) / 2.0, cy = m_frame->pyramid->height(0) / 2.0;
  // Subtracting cx and cy times the last row moves the origin of frame coordinates to the centre.
  // The third column, the translation, plays no part in the directions of the axes.
  const double g[3][2] = {{h[0] - cx * h[6], h[1] - cx * h[7]},
                          {h[3] - cy * h[6], h[4] - cy * h[7]},
                          {h[6], h[7]}};
  // For a focal length f, the model axes seen by the camera are
  // (g00 / f, g10 / f, g20) and (g01 / f, g11 / f, g21): a flat rectangle of
  // square pixels makes them orthogonal and of one length.
  double best = 1e9;
  const double width = 2 * cx;
  for (int k = 0; k <= 40; ++k) {
    // Tries 41 focal lengths from 0.25 to 8 frame widths, each about 9 % longer than the one
    // before; the middle one, k = 20, is about 1.41 widths.
    const double f = width * 0.25 * std::pow(32.0, k / 40.0);
    const double a[3] = {g[0][0] / f, g[1][0] / f, g[2][0]};
    const double b[3] = {g[0][1] / f, g[1][1] / f, g[2][1]};
    const double aa = a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
    const double bb = b[0] * b[0] + b[1] * b[1] + b[2] * b[2];
    if (!(aa > 0 && bb > 0)) continue;
    const double cosine = (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / std::sqrt(aa * bb);
    // Half the logarithm of the ratio of squares is the logarithm of the ratio of lengths: axes of
    // lengths 1.1 and 1 give about 0.095, whichever is the longer. That puts it on a scale
    // comparable with the cosine, and the worse of the two counts.
    const double lengths = 0.5 * std::fabs(std::log(aa / bb));
    best = std::min(best, std::max(std::fabs(cosine), lengths));
  }
  return best;
}

// Estimates how many frame pixels the worst corner of the region may be off, as a standard
// deviation carried over from the scatter of the inliers. 1e9 means that no estimate is possible.
double planar_object_recognizer::CornerUncertainty() const {
  if (!m_generator || !m_generator->HasImage()) return 1e9;
  const float* hf = m_homography->data();
  double p[8];
  // The projection used below takes the ninth parameter as 1, so the matrix is scaled to that form
  // first.
  for (int i = 0; i < 8; ++i) p[i] = hf[i] / hf[8];
  // Normal matrix of the homography's eight parameters over the inliers, and
  // their residual variance (keypoint positions, level 0).
  cv::Matx<double, 8, 8> N = cv::Matx<double, 8, 8>::zeros();
  double sum = 0;
  int n = 0;
  double f[2], J[16];
  for (size_t i = 0; i < m_matches.size(); ++i) {
    if (!m_matches[i].inlier) continue;
    const double data[2] = {m_modelXY[2 * i], m_modelXY[2 * i + 1]};
    ProjectHomographyObservation(p, data, 0, f, J, nullptr);
    const double dx = f[0] - m_frameXY[2 * i], dy = f[1] - m_frameXY[2 * i + 1];
    // Dividing by the level tolerance gives keypoints from coarse levels less weight, here and in
    // the normal matrix alike; the two must use the same weights for the variance to fit the
    // matrix.
    sum += (dx * dx + dy * dy) / m_levelTolerance[i];
    for (int a = 0; a < 8; ++a)
      for (int b = 0; b < 8; ++b) N(a, b) += (J[a] * J[b] + J[8 + a] * J[8 + b]) / m_levelTolerance[i];
    ++n;
  }
  // Four points give eight equations for eight unknowns and leave no residual to judge by; the
  // divisor 2n - 8 below would be 0.
  if (n <= 4) return 1e9;
  // Residuals summing to 32 over 12 inliers give 32 / 16 = 2. The floor of 0.25, half a pixel
  // squared, keeps a few matches that happen to agree perfectly from claiming a corner without
  // error.
  const double variance = std::max(sum / (2 * n - 8), 0.25);
  cv::Matx<double, 8, 8> C;
  // The decomposition fails when the matrix is not positive definite, as with inliers on one line,
  // which leave the homography undetermined.
  if (cv::invert(N, C, cv::DECOMP_CHOLESKY) == 0) return 1e9;
  int c[8];
  m_generator->GetCorners(c);
  double worst = 0;
  for (int k = 0; k < 4; ++k) {
    const double data[2] = {double(c[2 * k]), double(c[2 * k + 1])};
    ProjectHomographyObservation(p, data, 0, f, J, nullptr);
    // Covariance of the mapped corner: J C J^T, its larger eigenvalue.
    double s[3] = {0, 0, 0};
    for (int a = 0; a < 8; ++a)
      for (int b = 0; b < 8; ++b) {
        s[0] += J[a] * C(a, b) * J[b];
        s[1] += J[a] * C(a, b) * J[8 + b];
        s[2] += J[8 + a] * C(a, b) * J[8 + b];
      }
    const double mean = (s[0] + s[2]) / 2, d = (s[0] - s[2]) / 2;
    // Larger eigenvalue of the symmetric 2 x 2 matrix s0, s1, s1, s2. For 4, 0 and 1 the mean is
    // 2.5 and d is 1.5, so it is 4; with a variance of 0.25 the corner's deviation is 1 pixel.
    const double largest = mean + std::sqrt(d * d + s[1] * s[1]);
    if (!std::isfinite(largest)) return 1e9;
    worst = std::max(worst, std::sqrt(std::max(largest, 0.0) * variance));
  }
  return worst;
}

// Checks that the homography maps the region onto a shape the target could have in a frame: wholly
// in front of the camera, not folded, not mirrored and not vanishingly small.
bool planar_object_recognizer::PlausibleHomography() const {
  if (!m_generator || !m_generator->HasImage()) return false;
  const float* h = m_homography->data();
  int c[8];
  m_generator->GetCorners(c);
  double x[4], y[4];
  for (int i = 0; i < 4; ++i) {
    // Behind the camera (or at infinity) when the denominator is not positive.
    if (!(h[6] * c[2 * i] + h[7] * c[2 * i + 1] + h[8] > 1e-6)) return false;
    m_homography->transform_point(double(c[2 * i]), double(c[2 * i + 1]), &x[i], &y[i]);
    if (!std::isfinite(x[i]) || !std::isfinite(y[i])) return false;
  }
  // Every turn of the mapped corners has the sign of the region's own turns.
  double area = 0, modelArea = 0;
  for (int i = 0; i < 4; ++i) {
    const int j = (i + 1) % 4, k = (i + 2) % 4;
    // Cross product of two successive edges, whose sign tells which way the outline bends at
    // corner j. A product of signs below zero means a folded or mirrored outline, and zero means
    // three corners on a line.
    const double turn = (x[j] - x[i]) * (y[k] - y[j]) - (y[j] - y[i]) * (x[k] - x[j]);
    const double modelTurn = (double(c[2 * j]) - c[2 * i]) * (double(c[2 * k + 1]) - c[2 * j + 1]) -
                             (double(c[2 * j + 1]) - c[2 * i + 1]) * (double(c[2 * k]) - c[2 * j]);
    if (turn * modelTurn <= 0) return false;
    area += x[i] * y[j] - x[j] * y[i];
    modelArea += double(c[2 * i]) * c[2 * j + 1] - double(c[2 * j]) * c[2 * i + 1];
  }
  // `area` is twice the enclosed area, so the mapped region must cover at least 64 square pixels,
  // for example 8 x 8.
  return std::fabs(area) / 2 >= 64.0 && area * modelArea > 0;
}

namespace {

/// x, y non-negative: truncation is their floor.
inline float Bilinear(const cv::Mat& image, double x, double y) {
  // Reads the pixel to the right and the row below as well, so callers must keep x under cols - 1
  // and y under rows - 1; PolishHomography tests this before the call.
  const int ix = static_cast<int>(x), iy = static_cast<int>(y);
  const float fx = static_cast<float>(x - ix), fy = static_cast<float>(y - iy);
  const uint8_t* r0 = image.ptr<uint8_t>(iy) + ix;
  const uint8_t* r1 = r0 + image.step[0];
  return (1 - fy) * ((1 - fx) * r0[0] + fx * r0[1]) + fy * ((1 - fx) * r1[0] + fx * r1[1]);
}

/// The cross sums of rows oy0 .. oy0 + Rows - 1 of offsets, Offsets each, in
/// registers: each sum adds its products in the order b, then a.
template <int Offsets, int Rows>
void CrossSums(const float* grid, int gridSide, const float* t, int side, int oy0,
               double (*cross)[15]) {
  double c[Rows][Offsets] = {};
  for (int b = 0; b < side; ++b) {
    const float* tt = t + b * side;
    for (int a = 0; a < side; ++a) {
      const float tv = tt[a];
#pragma GCC unroll 4
      for (int r = 0; r < Rows; ++r) {
        // The window at offset (ox, oy) has its pixel (a, b) at grid column ox + a and row oy + b.
        // Handling several offsets per template pixel lets one pass over the template serve them
        // all.
        const float* g = grid + (oy0 + r + b) * gridSide + a;
#pragma GCC unroll 16
        for (int ox = 0; ox < Offsets; ++ox) c[r][ox] += g[ox] * tv;
      }
    }
  }
  for (int r = 0; r < Rows; ++r)
    for (int ox = 0; ox < Offsets; ++ox) cross[oy0 + r][ox] = c[r][ox];
}

/// Normalised cross-correlation of a side x side template with every window
/// of a (side + 2R)^2 grid, scores[oy][ox] for offsets 0..2R. A window's sum
/// and sum of squares come from its rows' sums (the grid's values and squares
/// are floats, their sums exact in double in any order); each cross sum adds
/// its products in the order b, then a.
void Correlations(const float* grid, int gridSide, const float* t, int side, int R, double tMean,
                  double tNorm, float (*scores)[15]) {
  // At most 15, the side of `cross` and `scores`, because PolishHomography keeps R within 1 to 7.
  // A larger R would write past these arrays.
  const int offsets = 2 * R + 1;
  const double n = side * side;
  // Per thread: recognisers of several contexts polish at once.
  thread_local std::vector<double> rows;
  rows.resize(2 * static_cast<size_t>(gridSide) * offsets);
  double* rowSum = rows.data();
  double* rowSq = rowSum + static_cast<size_t>(gridSide) * offsets;
  for (int y = 0; y < gridSide; ++y) {
    const float* g = grid + y * gridSide;
    // The first window's sums, then each next one slid by a pixel (exact too).
    double sum = 0, sumSq = 0;
    for (int a = 0; a < side; ++a) {
      const float gv = g[a];
      sum += gv;
      sumSq += gv * gv;
    }
    // Entry (y, ox) holds the sum of `side` pixels of grid row y from column ox on. A window's
    // total then needs only `side` additions: 9 instead of 81 for a window of side 9.
    rowSum[y * offsets] = sum, rowSq[y * offsets] = sumSq;
    for (int ox = 1; ox < offsets; ++ox) {
      const float in = g[ox + side - 1], out = g[ox - 1];
      sum += in - static_cast<double>(out);
      sumSq += in * in - static_cast<double>(out * out);
      rowSum[y * offsets + ox] = sum, rowSq[y * offsets + ox] = sumSq;
    }
  }
  double cross[15][15];
  if (R == 2) {
    // Two rows of offsets at a time: ten independent sums.
    CrossSums<5, 2>(grid, gridSide, t, side, 0, cross);
    CrossSums<5, 2>(grid, gridSide, t, side, 2, cross);
    CrossSums<5, 1>(grid, gridSide, t, side, 4, cross);
  } else {
    for (int oy = 0; oy < offsets; ++oy) {
      double* c = cross[oy];
      std::fill(c, c + offsets, 0.0);
      for (int b = 0; b < side; ++b) {
        const float* row = grid + (oy + b) * gridSide;
        const float* tt = t + b * side;
        for (int a = 0; a < side; ++a) {
          const float tv = tt[a];
          const float* g = row + a;
          for (int ox = 0; ox < offsets; ++ox) c[ox] += g[ox] * tv;
        }
      }
    }
  }
  for (int oy = 0; oy < offsets; ++oy) {
    double sum[15] = {}, sumSq[15] = {};
    for (int b = 0; b < side; ++b) {
      const double* rs = rowSum + (oy + b) * offsets;
      const double* rq = rowSq + (oy + b) * offsets;
      for (int ox = 0; ox < offsets; ++ox) sum[ox] += rs[ox], sumSq[ox] += rq[ox];
    }
    for (int ox = 0; ox < offsets; ++ox) {
      // Sum of squared deviations of the window from its own mean, obtained from the two running
      // totals without another pass over the pixels.
      const double var = sumSq[ox] - sum[ox] * sum[ox] / n;
      // A window or template without contrast has no defined correlation. It gets -1, the lowest
      // possible value, so it cannot pass as a peak. Subtracting sum * tMean from the cross sum
      // removes the brightness of both sides.
      scores[oy][ox] = var <= 1e-6 || tNorm <= 1e-6
                           ? -1.0f
                           : static_cast<float>((cross[oy][ox] - sum[ox] * tMean) / std::sqrt(var * tNorm));
    }
  }
}

}  // namespace

// Moves the homography onto the picture itself. For each model point the model is drawn as the
// present homography would show it, that template is searched for in the frame around the
// predicted place, and the peaks found become new measurements for a least-squares fit. Every
// failure returns before m_homography is written.
bool planar_object_recognizer::PolishHomography() {
  if (!m_detected || !m_frame || !m_frame->pyramid || !m_generator || !m_generator->HasImage())
    return false;
  const cv::Mat& model = m_generator->GetModel();
  // The model smoothed as frames are, and halved level by level: a point is
  // correlated at the level whose pixels are closest to the frame's there.
  if (m_polishPyramid.empty() || m_polishPyramid[0].size() != model.size()) {
    // Built on first use and kept between frames. The methods that install another model or image
    // clear it, and a difference in size rebuilds it here as well.
    m_polishPyramid.assign(1, cv::Mat());
    SmoothImage(model, m_polishPyramid[0], yape::smoothing_kernel(m_frameParameters.yape_radius));
    // At most five levels, and no halving once a side is below 32 pixels, since a window would
    // hardly fit into what is left.
    while (m_polishPyramid.size() < 5 && m_polishPyramid.back().cols >= 32 &&
           m_polishPyramid.back().rows >= 32) {
      cv::Mat half;
      cv::pyrDown(m_polishPyramid.back(), half);
      m_polishPyramid.push_back(half);
    }
  }
  const cv::Matx33d H(m_homography->data()[0], m_homography->data()[1], m_homography->data()[2],
                      m_homography->data()[3], m_homography->data()[4], m_homography->data()[5],
                      m_homography->data()[6], m_homography->data()[7], m_homography->data()[8]);
  cv::Matx33d Hinv;
  if (cv::invert(H, Hinv, cv::DECOMP_LU) == 0) return false;
  const cv::Mat& frame = m_frame->pyramid->image()[0];
  // Window and search radius in frame pixels, whatever the model's size on screen.
  const int h = std::max(polish_window / 2, 2), side = 2 * h + 1;
  const int R = std::min(std::max(polish_radius, 1), 7);
  const int gridSide = side + 2 * R;
  std::vector<float>& t = m_polishTemplate;
  std::vector<float>& grid = m_polishGrid;
  t.resize(side * side);
  grid.resize(gridSide * gridSide);
  std::vector<double>& data = m_polishData;
  std::vector<double>& measures = m_polishMeasures;
  data.clear();
  measures.clear();
  // The inliers' model points, then (when asked) every other model point:
  // points over the whole target fix its far corners too.
  std::vector<float>& sources = m_polishSources;
  sources.clear();
  std::vector<uint8_t>& taken = m_seen;
  taken.assign(static_cast<size_t>(std::max(GetModelPointCount(), 1)), 0);
  for (size_t i = 0; i < m_matches.size(); ++i) {
    if (!m_matches[i].inlier) continue;
    sources.push_back(m_modelXY[2 * i]), sources.push_back(m_modelXY[2 * i + 1]);
    const int c = m_matches[i].model->class_index;
    if (c >= 0 && c < static_cast<int>(taken.size())) taken[c] = 1;
  }
  // The model points come most stable first; those the frame shows are
  // correlated, up to polish_point_limit of them.
  int added = 0;
  if (m_polishAll && m_points)
    for (const model_point& mp : *m_points) {
      if (added >= polish_point_limit) break;
      if (mp.class_index >= 0 && mp.class_index < static_cast<int>(taken.size()) &&
          taken[mp.class_index])
        continue;
      {
        const int level = static_cast<int>(mp.level);
        const cv::Vec3d q = H * cv::Vec3d(ScaleToLevel(mp.u, level, 0), ScaleToLevel(mp.v, level, 0), 1);
        if (!(q[2] > 1e-9)) continue;
        const double x = q[0] / q[2], y = q[1] / q[2];
        // Points whose window or search area would leave the frame are passed over before they are
        // counted. Otherwise a target partly out of view would collect failures that say nothing
        // about the fit.
        const int margin = polish_window / 2 + polish_radius + 2;
        if (!(x >= margin && y >= margin && x < frame.cols - margin && y < frame.rows - margin))
          continue;
      }
      ++added;
      const int level = static_cast<int>(mp.level);
      sources.push_back(static_cast<float>(ScaleToLevel(mp.u, level, 0)));
      sources.push_back(static_cast<float>(ScaleToLevel(mp.v, level, 0)));
    }
  // The first so many sources come from inliers, the rest were added from the other model points.
  // Only the latter are counted as tried and confirmed, because the inliers agree with the fit by
  // the way they were chosen.
  const size_t inlierSources = sources.size() / 2 - added;
  std::vector<uint8_t>& extra = m_polishExtra;
  extra.clear();
  m_polishTried = added;
  m_polishConfirmed = 0;
  for (size_t i = 0; i < sources.size() / 2; ++i) {
    const double mx = sources[2 * i], my = sources[2 * i + 1];
    const cv::Vec3d q = H * cv::Vec3d(mx, my, 1);
    if (!(q[2] > 1e-9)) continue;
    const double px = q[0] / q[2], py = q[1] / q[2];
    // Local scale of the model in the frame: the root of the Jacobian's determinant.
    const double w = 1.0 / q[2];
    // Derivatives of the mapped point by the model coordinates, by the quotient rule: the x of the
    // frame changes with the x of the model by (H00 - px * H20) / q2.
    const double j00 = w * (H(0, 0) - px * H(2, 0)), j01 = w * (H(0, 1) - px * H(2, 1));
    const double j10 = w * (H(1, 0) - py * H(2, 0)), j11 = w * (H(1, 1) - py * H(2, 1));
    const double scale = std::sqrt(std::fabs(j00 * j11 - j01 * j10));
    if (!(scale > 1e-3)) continue;
    // Rounds to the nearest halving. A model shown at a quarter of its size gives log2(4) = 2 and
    // level 2; a scale of 0.3 gives 1.74, which also rounds to 2. An enlarged model gives a
    // negative number and uses level 0.
    const int level = std::min(std::max(static_cast<int>(std::floor(std::log2(1.0 / scale) + 0.5)), 0),
                               static_cast<int>(m_polishPyramid.size()) - 1);
    const cv::Mat& source = m_polishPyramid[level];
    const double toLevel = 1.0 / (1 << level);
    // The frame's grid around the point: every pixel has the point's
    // fractions, so one set of bilinear weights.
    const double left = px - h - R, top = py - h - R;
    // The grid's last sample reads one pixel further for the interpolation, hence cols - 1 and
    // rows - 1. Points too near the edge give no measurement.
    if (!(left >= 0 && top >= 0 && px + h + R < frame.cols - 1 && py + h + R < frame.rows - 1))
      continue;
    {
      const int ix = static_cast<int>(left), iy = static_cast<int>(top);  // both non-negative
      const float fx = static_cast<float>(left - ix), fy = static_cast<float>(top - iy);
      for (int b = 0; b < gridSide; ++b) {
        const uint8_t* r0 = frame.ptr<uint8_t>(iy + b) + ix;
        const uint8_t* r1 = r0 + frame.step[0];
        float* g = &grid[b * gridSide];
        for (int a = 0; a < gridSide; ++a)
          g[a] = (1 - fy) * ((1 - fx) * r0[a] + fx * r0[a + 1]) +
                 fy * ((1 - fx) * r1[a] + fx * r1[a + 1]);
      }
    }
    // The model under the window, through the inverse homography stepped
    // along each row.
    bool inside = true;
    double tSum = 0, tSq = 0;
    for (int b = -h; b <= h && inside; ++b) {
      double m0 = Hinv(0, 0) * (px - h) + Hinv(0, 1) * (py + b) + Hinv(0, 2);
      double m1 = Hinv(1, 0) * (px - h) + Hinv(1, 1) * (py + b) + Hinv(1, 2);
      double m2 = Hinv(2, 0) * (px - h) + Hinv(2, 1) * (py + b) + Hinv(2, 2);
      for (int a = -h; a <= h; ++a, m0 += Hinv(0, 0), m1 += Hinv(1, 0), m2 += Hinv(2, 0)) {
        // pyrDown centres a level's pixel i on pixel 2i of the level below.
        const double w = toLevel / m2;
        const double u = m0 * w, v = m1 * w;
        // One window pixel outside the model is enough to drop the point: the template would have
        // a hole there, and correlating what lies around the target would prove nothing.
        if (!(u >= 0 && v >= 0 && u < source.cols - 1 && v < source.rows - 1)) {
          inside = false;
          break;
        }
        const float value = Bilinear(source, u, v);
        t[(b + h) * side + a + h] = value;
        tSum += value, tSq += value * value;
      }
    }
    if (!inside) continue;
    // tNorm is the template's sum of squared deviations from its mean, the counterpart of `var` in
    // Correlations.
    const double tMean = tSum / (side * side), tNorm = tSq - tSum * tMean;
    float scores[15][15];
    int bx = 0, by = 0;
    Correlations(grid.data(), gridSide, t.data(), side, R, tMean, tNorm, scores);
    for (int oy = 0; oy <= 2 * R; ++oy)
      for (int ox = 0; ox <= 2 * R; ++ox)
        if (scores[oy][ox] > scores[by][bx]) bx = ox, by = oy;
    // A clear peak inside the search area, refined by a parabola on each axis.
    if (scores[by][bx] < 0.8f || bx == 0 || by == 0 || bx == 2 * R || by == 2 * R) continue;
    // Offset of the top of the parabola through three neighbouring scores. For 0.80, 0.90 and 0.86
    // it is 0.5 * (-0.06) / (-0.14), about 0.21 pixel towards the higher neighbour. Without
    // downward curvature there is no top, and the offset is 0.
    auto vertex = [](float l, float c, float r) {
      const float d = l - 2 * c + r;
      return d < 0 ? 0.5f * (l - r) / d : 0.0f;
    };
    // Offset R is the predicted position itself, so bx - R is the shift in whole pixels. The
    // neighbours on both sides exist because a peak on the rim of the search area was dropped
    // above.
    const double sx = bx - R + vertex(scores[by][bx - 1], scores[by][bx], scores[by][bx + 1]);
    const double sy = by - R + vertex(scores[by - 1][bx], scores[by][bx], scores[by + 1][bx]);
    data.push_back(mx), data.push_back(my);
    // The new measurement is the predicted place plus the shift found; the model point that
    // belongs to it goes into `data` at the same index.
    measures.push_back(px + sx), measures.push_back(py + sy);
    extra.push_back(i >= inlierSources);
  }
  const int n = static_cast<int>(data.size() / 2);
  if (n < min_support_homography) return false;
  ls_minimizer2& lm = *m_minimizer;
  lm.reset_observations();
  for (int i = 0; i < n; ++i)
    lm.add_observation_2data_2measures(ProjectHomographyObservation, &data[2 * i], &measures[2 * i]);
  float* hv = m_homography->data();
  double state[8];
  for (int i = 0; i < 8; ++i) state[i] = hv[i];
  lm.minimize_using_levenberg_marquardt_from(state);
  // Emptied before the tests that may return, so that no observation is left behind for the next
  // user of the shared minimizer.
  lm.reset_observations();
  for (int i = 0; i < 8; ++i)
    if (!std::isfinite(lm.state[i])) return false;
  if (m_polishAll) {
    // Peaks on a look-alike patch away from the fit are dropped, and the
    // homography fitted again to the others.
    double p[8], f[2];
    for (int i = 0; i < 8; ++i) p[i] = lm.state[i];
    // Peaks more than a pixel away from the fit just made are left out of the second fit. Those
    // that stay are counted, and the ones from non-inlier points raise m_polishConfirmed, which
    // ConfirmDetection compares with the number tried.
    int kept = 0;
    for (int i = 0; i < n; ++i) {
      ProjectHomographyObservation(p, &data[2 * i], 0, f, nullptr, nullptr);
      const double dx = f[0] - measures[2 * i], dy = f[1] - measures[2 * i + 1];
      if (dx * dx + dy * dy < 1.0) {
        lm.add_observation_2data_2measures(ProjectHomographyObservation, &data[2 * i],
                                           &measures[2 * i]);
        ++kept;
        m_polishConfirmed += extra[i];
      }
    }
    if (kept < min_support_homography) {
      lm.reset_observations();
      return false;
    }
    lm.minimize_using_levenberg_marquardt_from(p);
    lm.reset_observations();
    for (int i = 0; i < 8; ++i)
      if (!std::isfinite(lm.state[i])) return false;
  }
  // The only place where the result is stored, after all tests have passed; a caller can rely on
  // the old homography after a false return.
  for (int i = 0; i < 8; ++i) hv[i] = static_cast<float>(lm.state[i]);
  return true;
}

void planar_object_recognizer::AddHomographyObservation(int i) {
  const double data[2] = {m_modelXY[2 * i], m_modelXY[2 * i + 1]};
  const double measure[2] = {m_frameXY[2 * i], m_frameXY[2 * i + 1]};
  m_minimizer->add_observation_2data_2measures(ProjectHomographyObservation, data, measure);
}

bool planar_object_recognizer::RefineHomography() {
  const int n = static_cast<int>(m_matches.size());
  int flagged = 0;
  for (const point_match& m : m_matches) flagged += m.inlier;
  // The flags are those left by the affine RANSAC, so that step must have run on these same
  // matches.
  if (flagged < min_support_affine) {
    m_detected = false;
    return false;
  }
  ls_minimizer2& lm = *m_minimizer;
  lm.set_verbose_level(0);
  lm.reset_observations();
  for (int i = 0; i < n; ++i)
    if (m_matches[i].inlier) AddHomographyObservation(i);
  const float* a = m_bestAffinity->data();
  // The affinity as a homography, with both perspective terms at zero. The minimizer improves a
  // start close to the answer and is not meant to find one from nothing.
  double state[8] = {a[0], a[1], a[2], a[3], a[4], a[5], 0, 0};
  lm.minimize_using_levenberg_marquardt_from(state);
  float* h = m_homography->data();
  for (int i = 0; i < 8; ++i) h[i] = static_cast<float>(lm.state[i]);
  h[8] = 1.0f;
  lm.reset_observations();

  int last = flagged;
  const double limit = non_linear_refine_threshold * non_linear_refine_threshold;
  // Each round marks the inliers of the present homography and, except in the last, fits again.
  // With three rounds there are fits after the first and second, and the third only counts, so the
  // flags and `last` belong to the homography that is returned.
  for (int k = 0; k < nb_iter_estimate_homography; ++k) {
    int count = 0;
    for (int i = 0; i < n; ++i) {
      double x, y;
      m_homography->transform_point(static_cast<double>(m_modelXY[2 * i]),
                                    static_cast<double>(m_modelXY[2 * i + 1]), &x, &y);
      const double dx = x - m_frameXY[2 * i], dy = y - m_frameXY[2 * i + 1];
      const bool in = dx * dx + dy * dy < limit;
      m_matches[i].inlier = in;
      count += in;
      // The matches to fit are fixed in the first round. Later rounds start from the improved
      // values but minimise over the same observations; only the flags and the count follow the
      // new homography.
      if (k == 0 && in) AddHomographyObservation(i);
    }
    last = count;
    if (k < nb_iter_estimate_homography - 1 && count > min_support_homography) {
      for (int i = 0; i < 8; ++i) state[i] = h[i];
      lm.minimize_using_levenberg_marquardt_from(state);
      for (int i = 0; i < 8; ++i) h[i] = static_cast<float>(lm.state[i]);
    }
  }
  lm.reset_observations();
  if (last >= min_support_homography) return true;
  m_detected = false;
  return false;
}

// Lets the set of inliers grow with the fit: each round takes every match now within reach, with
// more room for coarse levels, and fits again to all of them. RefineHomography, by contrast, keeps
// the matches of its first round.
bool planar_object_recognizer::GrowHomography() {
  const int n = static_cast<int>(m_matches.size());
  const double limit = non_linear_refine_threshold * non_linear_refine_threshold;
  ls_minimizer2& lm = *m_minimizer;
  float* h = m_homography->data();
  int previous = -1;
  for (int round = 0; round < 6; ++round) {
    lm.reset_observations();
    int count = 0;
    for (int i = 0; i < n; ++i) {
      double x, y;
      m_homography->transform_point(static_cast<double>(m_modelXY[2 * i]),
                                    static_cast<double>(m_modelXY[2 * i + 1]), &x, &y);
      const double dx = x - m_frameXY[2 * i], dy = y - m_frameXY[2 * i + 1];
      const bool in = dx * dx + dy * dy < limit * m_levelTolerance[i];
      m_matches[i].inlier = in;
      if (in) {
        AddHomographyObservation(i);
        ++count;
      }
    }
    if (count < min_support_homography) break;
    // Stops once a round gains nothing. Counts of 20, 31, 35 and 35 give three fits, and the
    // fourth round ends the loop. This also rules out swinging between two sets of equal size.
    if (count <= previous) break;
    previous = count;
    double state[8];
    for (int i = 0; i < 8; ++i) state[i] = h[i];
    lm.minimize_using_levenberg_marquardt_from(state);
    bool finite = true;
    for (int i = 0; i < 8; ++i) finite = finite && std::isfinite(lm.state[i]);
    // A fit that ran away is dropped and m_homography keeps the values of the round before.
    if (!finite) break;
    for (int i = 0; i < 8; ++i) h[i] = static_cast<float>(lm.state[i]);
  }
  lm.reset_observations();
  // `previous` is the number of matches in the last set considered large enough to fit; it is
  // still -1 when even the first round was too small.
  return previous >= min_support_homography;
}

bool planar_object_recognizer::EstimateHomographyFromInliers() {
  int flagged = 0;
  for (const point_match& m : m_matches) flagged += m.inlier;
  // Asks for ten matches or more, well above the four that determine a homography, so that single
  // errors weigh less.
  if (flagged <= 9) {
    m_detected = false;
    return false;
  }
  // The number of matches is announced before they are added, and it must equal the number of
  // flagged ones, which is why they are counted first.
  m_homography->set_match_number(flagged);
  for (size_t i = 0; i < m_matches.size(); ++i)
    if (m_matches[i].inlier)
      m_homography->add_match(m_modelXY[2 * i], m_modelXY[2 * i + 1], m_frameXY[2 * i],
                              m_frameXY[2 * i + 1]);
  return m_homography->estimate();
}

void planar_object_recognizer::ModelToFrame(double u, double v, double& x, double& y) const {
  // Both points are in level-0 coordinates; a model point of a coarser level must be scaled before
  // it is passed in.
  m_homography->transform_point(u, v, &x, &y);
}

bool planar_object_recognizer::SaveModelPointsImage(const std::string& file_name) const {
  if (!m_generator || !m_generator->HasImage()) return false;
  cv::Mat colour;
  cv::cvtColor(m_generator->GetModel(), colour, cv::COLOR_GRAY2BGR);
  if (m_points)
    for (const model_point& p : *m_points) {
      double c[4];
      RandomColor(c, -1, 1.0);
      // Positions and the half patch size are brought from the point's level to level 0, so the
      // circle shows the part of the image its patch covers, and points from coarse levels get
      // larger circles.
      const int level = static_cast<int>(p.level);
      cv::circle(colour,
                 cv::Point(static_cast<int>(ScaleToLevel(p.u, level, 0)),
                           static_cast<int>(ScaleToLevel(p.v, level, 0))),
                 static_cast<int>(ScaleToLevel(static_cast<float>(patch_size / 2), level, 0)),
                 cv::Scalar(c[0], c[1], c[2]));
    }
  // The header borrows the pixels of `colour`, which must stay alive until the image is saved.
  IplImage header = cvIplImage(colour);
  const std::string path = file_name.empty() ? kDefaultPointsImage : file_name;
  return SaveImage(&header, path, 1) && FileExists(path);
}

// ---------------------------------------------------------------- cache folder

bool planar_object_recognizer::IsCached(const std::string& name, std::string* missing) {
  // Opens each file for reading, so one that exists but may not be read counts as absent. The
  // digest is not in the list: a folder without it still counts as a cache, and CacheMatches has
  // its own way of judging it.
  const std::string folder = name + kCacheExtension;
  for (const char* file : kCacheFiles) {
    FILE* f = std::fopen((folder + file).c_str(), "rb");
    if (!f) {
      if (missing) *missing = file;
      return false;
    }
    std::fclose(f);
  }
  if (missing) missing->clear();
  return true;
}

cv::Mat planar_object_recognizer::ReadGreyImage(const std::string& path) { return ReadGrey(path); }

cv::Mat planar_object_recognizer::SourceImage(const cv::Mat* model, const std::string& name) {
  // The image passed in goes before the file. An empty result tells CacheMatches that there is
  // nothing to compare.
  if (model && !model->empty()) return ToGrey(*model);
  return !name.empty() && FileExists(name) ? ReadGrey(name) : cv::Mat();
}

std::string planar_object_recognizer::TrainingDigest(const cv::Mat& grey, bool robust) {
  // The kind of training is part of the text, so a cache trained in the other mode for the same
  // image is seen as stale.
  return ModelDigest(grey) + (robust ? " robust" : " plain");
}

std::string planar_object_recognizer::ModelDigest(const cv::Mat& grey) {
  // FNV-1a over the size and the pixels, row by row.
  uint64_t h = 1469598103934665603ull;
  auto add = [&h](const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  };
  // Size and type go in first, so that images with the same bytes but different shapes, such as 10
  // x 20 and 20 x 10, give different digests.
  const int32_t size[3] = {grey.cols, grey.rows, grey.type()};
  add(reinterpret_cast<const uint8_t*>(size), sizeof(size));
  // Only the pixels of each row are taken, so padding does not change the digest and a view of an
  // image gives the same one as its compact copy.
  for (int y = 0; y < grey.rows; ++y) add(grey.ptr(y), grey.cols * grey.elemSize());
  char text[24];
  std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(h));
  return text;
}

bool planar_object_recognizer::CacheMatches(const std::string& name, const cv::Mat& grey,
                                            bool robust) {
  if (grey.empty()) return true;  // nothing to compare with
  const std::string folder = name + kCacheExtension;
  std::string stored;
  if (ReadWholeFile((folder + kDigestFile).c_str(), stored, "rb")) {
    // Cuts at the first line end: SaveCache finishes the text with a newline that the digest it is
    // compared with does not have.
    stored.erase(std::find_if(stored.begin(), stored.end(), [](char c) { return c == '\n' || c == '\r'; }),
                 stored.end());
  } else {
    // A cache written without its digest: the folder's own image stands for
    // it, and the kind of training asked for.
    const cv::Mat cached = ReadGrey(folder + kImageFile);
    if (cached.empty()) return false;
    stored = TrainingDigest(cached, robust);
  }
  return stored == TrainingDigest(grey, robust);
}

bool planar_object_recognizer::ReadCornerFile(const std::string& path, int corners[8]) {
  return ReadCorners(path, corners);
}

void planar_object_recognizer::SetRoiOnConsole(bool value) { g_roiOnConsole = value; }

bool planar_object_recognizer::LoadCache(const std::string& name) {
  return LoadCacheFiles(name + kCacheExtension);
}

// Writes the folder file by file, goes on after a failure, and reports once at the end, so that a
// cache missing one file is still as complete as it can be. It needs a full model: image, points
// and forest.
bool planar_object_recognizer::SaveCache(const std::string& folder) {
  if (!m_generator || !m_generator->HasImage() || !m_forest || !m_points) return false;
  CreateDirectoryRecursive(folder);
  if (!DirectoryExists(folder)) {
    LogConsoleProgramError(kCacheNotKept, folder.c_str());
    return false;
  }
  bool ok = true;
  const cv::Mat& model = m_generator->GetModel();
  IplImage header = cvIplImage(model);
  const std::string imagePath = folder + kImageFile;
  // With the old file gone, the existence test after saving can only be satisfied by the file just
  // written.
  std::remove(imagePath.c_str());
  ok &= SaveImage(&header, imagePath, 0) && FileExists(imagePath);

  int corners[8];
  m_generator->GetCorners(corners);
  std::string text;
  char line[64];
  for (int i = 0; i < 4; ++i) {
    std::snprintf(line, sizeof(line), "%d %d\n", corners[2 * i], corners[2 * i + 1]);
    text += line;
  }
  ok &= WriteFile(folder + kCornersFile, std::vector<uint8_t>(text.begin(), text.end()));

  const vusRecognizerParameters& p = m_parameters;
  std::vector<uint8_t> bytes;
  using vuByteOrder::Append;
  // The fields have no names or tags in the file, so this order and these widths are the format.
  // LoadCacheFiles reads the same sequence, and a new field can only go at the end. Flags are
  // stored as 32-bit integers.
  Append(bytes, p.max_keypoint_number);
  Append(bytes, p.tree_number);
  Append(bytes, p.patch_size);
  Append(bytes, p.views_number);
  Append(bytes, p.min_view_rate);
  Append(bytes, p.sample_number_for_refining);
  Append(bytes, p.tree_depth);
  Append(bytes, int32_t(p.use_bins_when_creating_model ? 1 : 0));
  Append(bytes, p.noise_level);
  Append(bytes, int32_t(p.use_random_background ? 1 : 0));
  Append(bytes, int32_t(p.use_orientation_correction ? 1 : 0));
  Append(bytes, p.min_theta);
  Append(bytes, p.max_theta);
  Append(bytes, p.min_phi);
  Append(bytes, p.max_phi);
  Append(bytes, p.use_scale_product_range);
  Append(bytes, p.min_scale1);
  Append(bytes, p.max_scale1);
  Append(bytes, p.min_scale2);
  Append(bytes, p.max_scale2);
  Append(bytes, p.min_scale_product);
  Append(bytes, p.max_scale_product);
  Append(bytes, int32_t(m_generator->GetSmoothingKernel()));
  Append(bytes, int32_t(m_generator->GetLevelNumber()));
  ok &= WriteFile(folder + kParametersFile, bytes);

  bytes.clear();
  // The count, then one record per point. The class index is not written because it equals the
  // position, which LoadCacheFiles restores from the order of the records.
  Append(bytes, static_cast<int32_t>(m_points->size()));
  for (const model_point& mp : *m_points) {
    Append(bytes, mp.u);
    Append(bytes, mp.v);
    Append(bytes, mp.w);
    Append(bytes, mp.level);
  }
  ok &= WriteFile(folder + kKeypointsFile, bytes);
  ok &= m_forest->save(folder + kForestFile);
  const std::string digest = TrainingDigest(model, m_parameters.robust_recognition) + "\n";
  ok &= WriteFile(folder + kDigestFile, std::vector<uint8_t>(digest.begin(), digest.end()));
  m_parameters.model_image_path = folder + kImageFile;
  if (!ok) LogConsoleProgramError(kCacheNotKept, folder.c_str());
  return ok;
}

bool planar_object_recognizer::LoadCacheFiles(const std::string& folder) {
  // Everything is read and checked first; the model changes only when all holds.
  std::vector<uint8_t> bytes;
  if (!ReadFile(folder + kParametersFile, bytes)) return false;
  // The fields a short file leaves out keep the recogniser's values; bytes
  // past the 24 fields are not read.
  vusRecognizerParameters p = m_parameters;
  // The copied record still refers to the present model's image and path. Both are cut here and
  // set again after the new model is in place.
  p.model_image = nullptr;
  p.model_image_path.clear();
  // The flags are stored as 32-bit integers and so pass through variables of that type. They start
  // with the present values, which therefore survive when the file ends before their field.
  int32_t bins = p.use_bins_when_creating_model, background = p.use_random_background,
          orientation = p.use_orientation_correction, kernel = p.yape_radius,
          levels = p.level_number_gausspyr;
  size_t pos = 0;
  // The chain stops at the first value the file cannot supply, so the fields after it keep what
  // they had. The overall result is discarded because a short file is allowed.
  static_cast<void>(
      Take(bytes, pos, p.max_keypoint_number) && Take(bytes, pos, p.tree_number) &&
            Take(bytes, pos, p.patch_size) && Take(bytes, pos, p.views_number) &&
            Take(bytes, pos, p.min_view_rate) && Take(bytes, pos, p.sample_number_for_refining) &&
            Take(bytes, pos, p.tree_depth) && Take(bytes, pos, bins) &&
            Take(bytes, pos, p.noise_level) && Take(bytes, pos, background) &&
            Take(bytes, pos, orientation) && Take(bytes, pos, p.min_theta) &&
            Take(bytes, pos, p.max_theta) && Take(bytes, pos, p.min_phi) &&
            Take(bytes, pos, p.max_phi) && Take(bytes, pos, p.use_scale_product_range) &&
            Take(bytes, pos, p.min_scale1) && Take(bytes, pos, p.max_scale1) &&
            Take(bytes, pos, p.min_scale2) && Take(bytes, pos, p.max_scale2) &&
            Take(bytes, pos, p.min_scale_product) && Take(bytes, pos, p.max_scale_product) &&
            Take(bytes, pos, kernel) && Take(bytes, pos, levels));
  // Only what training itself refuses (a view rate that is not a number has
  // no point count); the forest's sizes are checked below. Ranges that are not
  // numbers give singular training views: empty sets, no fault.
  if (!(p.patch_size >= 1 && std::isfinite(p.min_view_rate) && levels >= 1 &&
        UsableLevelsAndKernel(levels, kernel)))
    return false;
  p.use_bins_when_creating_model = bins != 0;
  p.use_random_background = background != 0;
  p.use_orientation_correction = orientation != 0;
  p.yape_radius = kernel;
  p.level_number_gausspyr = levels;

  cv::Mat image = ReadGrey(folder + kImageFile);
  if (image.empty()) return false;
  int corners[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  // Without a readable corners file the cache is refused. ReadModelFromFiles is more lenient,
  // since it only needs an image to train from.
  if (!ReadCorners(folder + kCornersFile, corners)) return false;

  if (!ReadFile(folder + kKeypointsFile, bytes)) return false;
  pos = 0;
  // A negative start value, so that the range test below works on a defined number. The product
  // with the record size is formed in 64 bits and cannot overflow, and it is compared with the
  // bytes left before the vector is allocated; a damaged count thus cannot ask for a huge
  // allocation.
  int32_t count = -1;
  // Bytes past the records are not read; records the file does not hold are refused.
  if (!Take(bytes, pos, count) || count < 0 ||
      static_cast<uint64_t>(count) * kKeypointRecordBytes > bytes.size() - pos)
    return false;
  auto points = std::make_shared<std::vector<model_point>>(count);
  for (int i = 0; i < count; ++i) {
    model_point& mp = (*points)[i];
    // The results need no test: the size check above has made sure that all records are there.
    Take(bytes, pos, mp.u);
    Take(bytes, pos, mp.v);
    Take(bytes, pos, mp.w);
    Take(bytes, pos, mp.level);
    mp.class_index = i;
    // The level is later used to scale coordinates, so it must be one the pyramid has. The negated
    // comparison also refuses a level that is not a number.
    if (!(mp.level >= 0 && mp.level < levels) || !std::isfinite(mp.u) || !std::isfinite(mp.v))
      return false;
  }

  auto forest = std::make_shared<image_classification_forest>();
  if (!forest->load_into_memory(folder + kForestFile)) return false;
  // The three files must belong together: the forest compares pixels of patches of its own size,
  // and its class numbers are used as positions in the list of points.
  if (forest->get_width() != p.patch_size || forest->get_height() != p.patch_size ||
      forest->get_class_number() != count)
    return false;

  // Apply.
  patch_size = p.patch_size;
  views_number = p.views_number;
  min_view_rate = p.min_view_rate;
  sample_number_for_refining = p.sample_number_for_refining;
  tree_depth = p.tree_depth;
  use_bins_when_creating_model = p.use_bins_when_creating_model;
  use_orientation_correction = p.use_orientation_correction;
  // From here on nothing is refused any more. A generator that other recognisers hold too is
  // replaced and not changed, or they would lose their model.
  if (!m_generator || m_generator.use_count() > 1)
    m_generator = std::make_shared<affine_image_generator>();
  ApplyGeneratorSettings(p);
  m_corrector =
      std::make_unique<keypoint_orientation_corrector>(image.cols, image.rows, patch_size, levels);
  m_generator->SetImage(image, corners);
  m_points = points;
  m_generator->SetModelPoints(m_points->data(), count);
  m_forest = forest;
  m_ownsModel = true;
  m_polishPyramid.clear();

  const int32_t asked = p.max_keypoint_number, trees = p.tree_number;
  m_parameters = p;
  m_parameters.max_keypoint_number = asked;
  m_parameters.tree_number = trees;
  // The parameters file has no field for the mode, so the recogniser's own is recorded. Where
  // BuildOrLoad led here, CacheMatches has compared the mode already, if there was an image to
  // compare.
  m_parameters.robust_recognition = robust_recognition;
  RefreshRecords();
  // With a path set, IsEqual compares this record by path and mode and no longer by values and
  // pixels.
  m_parameters.model_image_path = folder + kImageFile;
  AllocatePosteriorBuffer(true);
  return true;
}
