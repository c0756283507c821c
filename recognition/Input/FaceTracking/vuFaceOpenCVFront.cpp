#include "recognition/Input/FaceTracking/vuFaceOpenCVFront.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "geometry/Geometry/vuMesh3D.h"
#include "tracker/RUD/DebugView/vuImageWindows.h"
#include "tracker/RUD/PointingDetection/vuRUD_PatchCorrelation.h"

namespace {

const char* const kFrontalScoreInfo = "Final Score = %f, -- Nb Obs = %d\n";
const char* const kFrontalScoreConsole = "Final Score =%f -- Nb Obs :%d\n";
const char* const kBadCornerQuality =
    "Face tracking: the corner quality %g of the frontal test is not a number; no face is frontal\n";

// Corner search of the frontal test.
constexpr int kMaxCorners = 5000;
constexpr double kCornerDistance = 3.0;
constexpr int kCornerBlock = 3;

// Stretch of the head model before each pose.
constexpr double kStretchX = 0.9;
constexpr double kStretchY = 1.1;

// A face is frontal when the score is strictly above this.
constexpr double kFrontalScore = 0.5;

// Windows of the engine that logs its scores: the halves compared at every
// test and the face region last accepted.
const char* const kLeftWindow = "Image Left";
const char* const kRightWindow = "Image Right";
const char* const kBestWindow = "Best";

// Shows the image in the named window, opened at its first image where
// windows may be shown at all (never headless).
void ShowTestImage(const char* name, const cv::Mat& image) {
  vucImageWindows& windows = GetImageWindows();
  std::string failure;
  if (!windows.Show(name, image, failure) && windows.Open(name, -1, -1, failure))
    windows.Show(name, image, failure);
}

}  // namespace

double vucFaceOpenCVLearningFront::FrontalScore(const cv::Mat& region, int* matchCount) const {
  if (matchCount) *matchCount = 0;
  const int half = region.cols / 2;
  if (half < 1 || region.rows < 1) return -1.0;
  if (std::isnan(m_cornerQuality)) {
    LogConsoleProgramError(kBadCornerQuality, m_cornerQuality);
    return -1.0;
  }
  // A quality of 0 or below keeps every corner; the corner search refuses
  // anything not above 0, and its smallest positive level keeps them all too.
  const double quality = m_cornerQuality > 0.0 ? m_cornerQuality : std::numeric_limits<double>::min();
  const cv::Mat left = region(cv::Rect(0, 0, half, region.rows));
  cv::Mat right;
  cv::flip(region(cv::Rect(half, 0, half, region.rows)), right, 1);
  if (m_logScore) {
    ShowTestImage(kLeftWindow, left);
    ShowTestImage(kRightWindow, right);
  }

  std::vector<cv::Point2f> corners;
  cv::goodFeaturesToTrack(left, corners, kMaxCorners, quality, kCornerDistance,
                          cv::noArray(), kCornerBlock, false, 0.04);
  const int N = m_window, B = m_border;
  int matches = 0;
  double sum = 0.0;
  for (const cv::Point2f& c : corners) {
    if (!(B < c.x && c.x < half - B && B < c.y && c.y < region.rows - B)) continue;
    const int x = static_cast<int>(c.x), y = static_cast<int>(c.y);
    // The window must lie inside both halves; the border test keeps it there
    // for the engines' window sides, this guards other combinations.
    if (x - N / 2 < 0 || x - N / 2 + N > half || y - N / 2 < 0 || y + N / 2 >= region.rows)
      continue;
    const vusPatchStats sl = PatchStatistics(left, x, y, N);
    const vusPatchStats sr = PatchStatistics(right, x, y, N);
    const double correlation = PatchCorrelation(left, x, y, sl, right, x, y, sr, N);
    if (correlation > m_correlationThreshold) {
      ++matches;
      sum += correlation;
    }
  }
  if (matchCount) *matchCount = matches;
  const vusFaceEngineVariant& variant = FaceEngineVariant();
  // The frontal engine (the one that logs each score) of a program that
  // accumulates keeps the sum.
  const double score = variant.frontScoreAccumulated && m_logScore ? sum : sum / std::max(matches, 1);
  if (variant.consoleReports) {
    if (matches > 0) LogConsole(kFrontalScoreConsole, matches > m_minMatches ? score : -1.0, matches);
  } else if (matches > 0 && m_logScore && LogLevelEnabled(vucLogLevel_Info)) {
    VU_LOG_INFO(kFrontalScoreInfo, matches > m_minMatches ? score : -1.0, matches);
  }
  if (matches > 0 && matches > m_minMatches) return score;
  return -1.0;
}

bool vucFaceOpenCVLearningFront::DetectLandmarks(const IplImage* frame,
                                                 vucFaceExcludedList& excluded) {
  if (!DetectFace(frame, excluded)) return false;
  const cv::Mat& image = SearchedImage(frame);
  const vusFaceRect& f = m_face;
  const int a = static_cast<int>(0.2 * f.width), b = static_cast<int>(0.2 * f.height);
  cv::Rect centre(f.x + a, f.y + b, f.width - 2 * a, f.height - b);
  centre &= cv::Rect(0, 0, image.cols, image.rows);
  if (centre.width < 1 || centre.height < 1) return false;
  const cv::Mat region = image(centre).clone();
  if (FrontalScore(region) <= kFrontalScore) return false;
  if (m_logScore) ShowTestImage(kBestWindow, region);
  return true;
}

bool vucFaceOpenCVLearningFront::FitMesh(FptProjectionMatrix* projection, vucMesh3D* mesh) {
  if (mesh) {
    mesh->Scale(1.0 / m_meshScales[0], 1.0 / m_meshScales[1], 1.0 / m_meshScales[2]);
    m_meshScales[0] = m_meshScales[1] = m_meshScales[2] = 1.0;
    mesh->ScaleX(kStretchX);
    mesh->ScaleY(kStretchY);
    m_meshScales[0] = kStretchX;
    m_meshScales[1] = kStretchY;
  }
  return vucFaceOpenCV::FitMesh(projection, mesh);
}
