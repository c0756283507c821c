/*
 * Gives the calibrator's source files their common ground: printf formats for console texts,
 * layout constants, a file handle that closes itself, matrix output, random draws and small
 * geometry helpers. The formats go to Say or LogConsole together with their arguments, so both
 * have to change together. Gaussian and RandomIndex draw from one process-wide generator, so
 * adding or removing a draw shifts the values later callers get. RotationXYZ takes degrees, while
 * CornerAngle returns radians.
 */
#pragma once
// Texts, sizes and small helpers shared by the files of the camera calibrator
// (estimation, refinement, simulation, output, console). Private to
// recognition/calib.

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/Base/vuRandom.h"
#include "recognition/calib/vuRigidTransforms.h"

namespace camcalib {

const char* const kWelcome = "Welcome to AMCC!\n";
const char* const kWelcomeRule = "================\n\n";
const char* const kNoCameraEmpty = "ERROR: Homography has not been added: Camera %i does not exist!\n";
const char* const kNoCameraView =
    "ERROR: Homography has not been added because Camera %i doesn't exist!\n";
const char* const kStoredRule = "\n----------------------------\n";
const char* const kStored = "Homographies stored to file!\n";
const char* const kStoredEnd = "----------------------------\n\n";
const char* const kStatSaved = "Statistic has successfully been saved!\n";
const char* const kFilterFailed = "ERROR: Homography filtering process failed!\n";
const char* const kIntrinsicsFailed = "ERROR: Extraction of intrinsic parameters of camera %i failed!\n";
const char* const kGreedyStart = "INFO: Starting pre-filtering process, greedy method...\n";
const char* const kViewDeleted = "INFO: View %i of camera %i has been deleted!\n";
const char* const kOnlyWarning = "WARNING: Only %i homographies available instead of the requested %i ones!\n";
const char* const kOnlyError = "ERROR: Only %i homographies available instead of the requested %i ones!\n";
const char* const kGreedyEnd = "INFO: Pre-filtering process finished\n";
const char* const kSpreadCamera = "Camera %d: %d homographies\n";
const char* const kSpreadTooFew = "ERROR: Could not detect >= 2 homographies for camera %i\n";
const char* const kSpreadSelected = "Selected %d homographies out of %d. Minimum was: %d\n";
const char* const kRandomFiltering = "Filtering %i homographies out of %i ones ...\n";
const char* const kTooFewViews1 = "ERROR: Could not extract intrinsic parameters of camera %i\n";
const char* const kTooFewViews2 = "       because there are fewer than 2 views available!\n";
const char* const kComplex =
    "ERROR: Intrinsic parameters of camera %i could not be estimated (complex values)!\n";
// Takes the camera number, the view count and four doubles; EstimateIntrinsics passes f, a, u0 and
// v0 in that order.
const char* const kEstimated = "Estimated camera %i (%03d views): %f %f %f %f\n";
const char* const kOriginalConnections = "\nOriginal connection matrix (connections: %i):\n";
const char* const kNoMainCamera = "ERROR: Camera with maximal plane connections could not be estimated!\n";
const char* const kNoMainView = "ERROR: Plane with maximal camera connections could not be estimated!\n";
const char* const kNewConnections = "\nNew connection matrix (cmax: %i, hmax: %i, connections: %i):\n";
const char* const kNotLinked = "ERROR: Not enough links to connect camera %i to main camera %i!\n";
const char* const kStructureFailed = "ERROR: Optial camera structure estimation failed!\n";
const char* const kPostStart = "INFO: Starting post-filtering process...\n";
const char* const kPostDeleted = "INFO: View %i has been deleted for all cameras!\n";
const char* const kPostNothing = "INFO: Nothing filtered!\n";
const char* const kPostEnd = "INFO: Post-filtering process finished.\n\n";
const char* const kNoObservations = "ERROR: No observations found!\n\n";
const char* const kResultsTitle = "\n\n----------   Calibration results:   ----------\n";
const char* const kChartWindow = "Error Histogram";
const char* const kChartTitle = "Maximal Camera Error in Pixel over homographies";
const char* const kChartWindowFailed = "Calibration: the window \"%s\" cannot be shown: %s\n";
const char* const kMosaicWritten = "File __cam%04d.bmp written!\n";
const char* const kMosaicNotWritten = "ERROR: Mosaic %s could not be written!\n";
const char* const kBoxFileUnread = "ERROR: Box file %s does not hold eight corners!\n";
const char* const kCameraImageMissing = "WARNING: Camera image %s could not be read!\n";
const char* const kSolution = "Solution %i, ";
const char* const kSolutionQuality = "quality: %f";
const char* const kSolutionBest = "best: %f\n";
const char* const kResultsCameraHeader = "\n                  Focal   Aspect      u_0      v_0  Hnum\n";
const char* const kResultsCamera = "Camera %02d:     %8.3f %8.3f %8.3f %8.3f %5d\n";
const char* const kResultsErrorHeader = "\n                                 Optimal  Original\n";
const char* const kResultsMaximal = "Maximal error in observations:  %8.3f  %8.3f\n";
const char* const kResultsMinimal = "Minimal error in observations:  %8.3f  %8.3f\n";
const char* const kResultsAverage = "Average error in observations:  %8.3f  %8.3f\n";
const char* const kResultsChi2 = "Chi^2 error in observations:    %8.3f  %8.3f\n";
const char* const kResultsDeviation = "Standard deviation of error:    %8.3f  %8.3f\n";
const char* const kResultsCount = "Number of observations:         %8i  %8i\n";
const char* const kResultsEnd = "==================================================\n";
// Matrix and connection dumps.
const char* const kDumpCaption = "%s\n";
const char* const kDumpValue = " %12.6f ";
const char* const kDumpDeterminant = "Det: %f\n";
const char* const kDumpHex64 = " %x-%x ";
const char* const kDumpHex32 = " %x ";
const char* const kDumpView = "View %i:";
const char* const kDumpConnection = " %i";
const char* const kNewline = "\n";

// The chart is shown at this size; the window waits this long for its events.
constexpr int kChartShownWidth = 800, kChartShownHeight = 600;
constexpr int kWindowWaitMs = 10;
// Mosaic of five camera images: tiles, the gap between columns, the whole.
constexpr int kTileWidth = 320, kTileHeight = 240, kTileGap = 10;
// Three tiles and two gaps make the width, 3 * 320 + 2 * 10 = 980, and two rows without a gap make
// the height, 2 * 240 = 480. A change of tile size or camera count has to be carried over here by
// hand.
constexpr int kMosaicWidth = 980, kMosaicHeight = 480, kMosaicCameras = 5;

// Console output of the tool; errors and warnings also reach the engine log.
void Say(const char* format, ...);

// unique_ptr calls its deleter only for a non-null pointer, so a failed fopen can be held in a
// FilePtr and tested afterwards.
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// An empty folder leaves the bare name, relative to the working directory. Both "out" and "out/"
// with "stat.txt" give "out/stat.txt".
inline std::string InFolder(const std::string& folder, const char* name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Writes one text line per row and a blank line after the last one, which separates matrices that
// follow each other in a file.
inline void WriteMatrix(FILE* file, const cv::Mat& m) {
  for (int r = 0; r < m.rows; ++r) {
    for (int c = 0; c < m.cols; ++c) std::fprintf(file, " %12.6f ", vuMatGet(m, r, c));
    std::fprintf(file, "\n");
  }
  std::fprintf(file, "\n");
}

// The comma initializer fills row by row, so the order of the nine values is the layout of the
// matrix; the skew entry is fixed at 0.
inline cv::Mat MakeK(double fx, double fy, double cx, double cy) {
  return (cv::Mat_<double>(3, 3) << fx, 0, cx, 0, fy, cy, 0, 0, 1);
}

// Uniform in [0, 1] from the process-wide generator.
inline double NoiseUniform() { return vuRand() / static_cast<double>(VU_RAND_MAX); }

// Box-Muller; a zero first draw is drawn again, its logarithm has no finite value.
inline double Gaussian(double deviation) {
  double u1 = NoiseUniform();
  while (u1 == 0) u1 = NoiseUniform();
  const double u2 = NoiseUniform();
  // With u1 in (0, 1] the logarithm is at most 0 and the root stays real. For example u1 = 0.6065
  // and u2 = 0 give a root of about 1 and a cosine of 1, so the result is about one deviation.
  return deviation * std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * CV_PI * u2);
}

// Index in [0, count): a draw over the generator's range cut into count
// slices, drawn again when it lands past the last one.
inline int RandomIndex(int count) {
  // An empty range still yields 0, so a caller that may pass 0 has to check the element before
  // using it.
  if (count <= 0) return 0;
  // Equal slices keep the indices equally likely, which a plain modulo would not. Were VU_RAND_MAX
  // 99 and count 7, a slice would be 14 wide, and the draws 98 and 99 would give 7 and be
  // repeated. The lower limit of 1 prevents a division by zero when count exceeds VU_RAND_MAX.
  const int slice = std::max(1, VU_RAND_MAX / count);
  int index;
  do index = vuRand() / slice;
  while (index >= count);
  return index;
}

// Angles are in degrees. A column vector is turned about x first, then y, then z, so swapping
// factors in the product changes the result.
inline cv::Matx33d RotationXYZ(double alpha, double beta, double gamma) {
  const double a = alpha * CV_PI / 180, b = beta * CV_PI / 180, g = gamma * CV_PI / 180;
  const cv::Matx33d Rx(1, 0, 0, 0, std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a));
  const cv::Matx33d Ry(std::cos(b), 0, -std::sin(b), 0, 1, 0, std::sin(b), 0, std::cos(b));
  const cv::Matx33d Rz(std::cos(g), -std::sin(g), 0, std::sin(g), std::cos(g), 0, 0, 0, 1);
  return Rz * Ry * Rx;
}

// Reduces an entry to 0 or 1 so that callers can add entries up as counts. The matrix has to be
// CV_64F, as the one made by BuildConnections is.
inline int Entry(const cv::Mat& m, int r, int c) { return m.at<double>(r, c) != 0 ? 1 : 0; }

// Interior angle at b between the sides to a and c; 0 when a side has zero length.
inline double CornerAngle(const cv::Vec2d& a, const cv::Vec2d& b, const cv::Vec2d& c) {
  const cv::Vec2d p = a - b, q = c - b;
  const double np = cv::norm(p), nq = cv::norm(q);
  if (np == 0 || nq == 0) return 0;
  // Rounding can push the cosine of parallel sides slightly past 1, where acos returns NaN; the
  // clamp prevents that. The result lies in [0, pi] and does not tell the turning direction.
  return std::acos(std::max(-1.0, std::min(1.0, p.dot(q) / (np * nq))));
}

}  // namespace camcalib
