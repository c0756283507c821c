// Tracking one planar target at 320x240 on one core: per-frame time and
// plane-corner error over a 300-frame sequence with fast motion (corners up
// to 20 px a frame), up to 50 degrees of tilt, a small far target, motion
// blur, defocus, noise and lighting change, encoded with H.264 and read back
// through the capture graph. The tracker (tracking manager, one planar target
// whose keyframe is frame 0 at its ground-truth pose) runs next to OpenCV's
// pyramidal Lucas-Kanade with findHomography: chained frame to frame, and
// re-anchored each frame to the reference image (frame 0, where every loop
// starts from the ground truth).
//
// Counters: frame_time (seconds per frame), median_px, p95_px (corner error over
// all frames and corners), lost (frames with a corner more than 10 px off or
// no estimate).

#include <benchmark/benchmark.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/tracker/RUD/Tracker/vuTrackingSequenceRun.h"
#include "tests/video/Input/vuRUD_InputPlayback.h"
#include "tools/sequences/vuSequenceFiles.h"

namespace {

/// The sequence, rendered, encoded and played back once per process.
struct Sequence {
  std::vector<cv::Mat> frames;  ///< grey processing frames
  vusSequenceTruth truth;
  bool ok = false;
};

const Sequence& FastSequence() {
  static const std::unique_ptr<Sequence> sequence = [] {
    auto s = std::make_unique<Sequence>();
    cv::setNumThreads(1);  // one core, like the tracking thread
    vusSequenceSettings settings;
    settings.motion = vueSequenceMotion::Fast;
    settings.frames = 300;
    const vucSequenceScene scene(settings);
    const std::string folder =
        (std::filesystem::temp_directory_path() / "vu_tracking_bench_sequence").string();
    vusSequenceOutput output;
    output.folder = folder;
    output.movie = "fast.mp4";
    std::string error;
    if (!WriteSequence(scene, output, error)) {
      std::fprintf(stderr, "sequence: %s\n", error.c_str());
      return s;
    }
    s->truth = MakeSequenceTruth(scene, output.movieSettings.rate);
    vuTest::InputPlayback playback(folder + "/fast.mp4", settings.width, settings.height);
    for (cv::Mat frame = playback.Next(); !frame.empty(); frame = playback.Next())
      s->frames.push_back(frame.clone());
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    s->ok = s->frames.size() == s->truth.frames.size();
    return s;
  }();
  return *sequence;
}

std::vector<cv::Point2f> ToFloat(const std::vector<cv::Point2d>& points) {
  return std::vector<cv::Point2f>(points.begin(), points.end());
}

/// Corner errors of one frame's homography from frame 0 (empty H: lost).
struct ErrorLog {
  std::vector<double> errors;
  int lost = 0;
  void Add(const cv::Mat& H, const Sequence& s, size_t k) {
    if (H.empty()) {
      ++lost;
      return;
    }
    std::vector<cv::Point2f> mapped;
    cv::perspectiveTransform(ToFloat(s.truth.frames[0].corners), mapped, H);
    double worst = 0;
    for (int i = 0; i < 4; ++i) {
      const double e = cv::norm(cv::Point2d(mapped[i]) - s.truth.frames[k].corners[i]);
      errors.push_back(e);
      worst = std::max(worst, e);
    }
    if (worst > 10.0) ++lost;
  }
  /// Corner errors of a tracked pose; no pose: lost.
  void Add(const FptProjectionMatrix* pose, const Sequence& s, size_t k) {
    if (!pose) {
      ++lost;
      return;
    }
    if (vuTest::PlaneCornerError(*pose, s.truth, s.truth.frames[k], &errors) > 10.0) ++lost;
  }
  void Report(benchmark::State& state, size_t frames) {
    const vusErrorSummary summary = SummariseErrors(errors);
    state.counters["median_px"] = summary.median;
    state.counters["p95_px"] = summary.p95;
    state.counters["lost"] = lost;
    state.counters["frame_time"] = benchmark::Counter(
        static_cast<double>(frames),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  }
};

/// Points worth following inside the target's quadrilateral.
std::vector<cv::Point2f> Features(const cv::Mat& image, const std::vector<cv::Point2f>& quad) {
  cv::Mat mask = cv::Mat::zeros(image.size(), CV_8U);
  std::vector<cv::Point> polygon(quad.begin(), quad.end());
  cv::fillConvexPoly(mask, polygon, cv::Scalar(255));
  std::vector<cv::Point2f> points;
  cv::goodFeaturesToTrack(image, points, 150, 0.01, 5, mask);
  return points;
}

const cv::Size kWindow(21, 21);
constexpr int kLevels = 3;

/// Frame to frame: follow points from the previous frame, chain the homographies.
void BM_OpenCV_LK_Chained(benchmark::State& state) {
  const Sequence& s = FastSequence();
  if (!s.ok) return state.SkipWithError("no sequence");
  ErrorLog log;
  for (auto _ : state) {
    log = ErrorLog();
    cv::Mat H = cv::Mat::eye(3, 3, CV_64F);
    std::vector<cv::Point2f> previous = Features(s.frames[0], ToFloat(s.truth.frames[0].corners));
    for (size_t k = 1; k < s.frames.size(); ++k) {
      std::vector<cv::Point2f> current, from, to;
      std::vector<uchar> status;
      std::vector<float> err;
      if (!previous.empty())
        cv::calcOpticalFlowPyrLK(s.frames[k - 1], s.frames[k], previous, current, status, err,
                                 kWindow, kLevels);
      for (size_t i = 0; i < status.size(); ++i)
        if (status[i]) from.push_back(previous[i]), to.push_back(current[i]);
      cv::Mat step = from.size() >= 8 ? cv::findHomography(from, to, cv::RANSAC, 2.0) : cv::Mat();
      if (step.empty()) {
        log.Add(cv::Mat(), s, k);
        previous.clear();
        continue;
      }
      H = step * H;
      log.Add(H, s, k);
      std::vector<cv::Point2f> quad;
      cv::perspectiveTransform(ToFloat(s.truth.frames[0].corners), quad, H);
      previous = Features(s.frames[k], quad);
    }
  }
  log.Report(state, s.frames.size() - 1);
}

/// Each frame from the reference image: predict the homography by following
/// the reference points from the previous frame, warp the reference image by
/// the prediction, follow its points from the warped picture into the frame
/// and fit the homography from the reference image again.
void BM_OpenCV_LK_Reanchored(benchmark::State& state) {
  const Sequence& s = FastSequence();
  if (!s.ok) return state.SkipWithError("no sequence");
  const std::vector<cv::Point2f> corners0 = ToFloat(s.truth.frames[0].corners);
  const std::vector<cv::Point2f> reference = Features(s.frames[0], corners0);
  ErrorLog log;
  for (auto _ : state) {
    log = ErrorLog();
    cv::Mat H = cv::Mat::eye(3, 3, CV_64F);
    cv::Mat warped;
    std::vector<uchar> status;
    std::vector<float> err;
    for (size_t k = 1; k < s.frames.size(); ++k) {
      // Prediction: the reference points, placed in the previous frame, followed into this one.
      std::vector<cv::Point2f> previous, moved, from, to;
      cv::perspectiveTransform(reference, previous, H);
      cv::calcOpticalFlowPyrLK(s.frames[k - 1], s.frames[k], previous, moved, status, err, kWindow,
                               kLevels);
      for (size_t i = 0; i < status.size(); ++i)
        if (status[i]) from.push_back(previous[i]), to.push_back(moved[i]);
      const cv::Mat step =
          from.size() >= 8 ? cv::findHomography(from, to, cv::RANSAC, 2.0) : cv::Mat();
      const cv::Mat predictedH = step.empty() ? H : step * H;

      cv::warpPerspective(s.frames[0], warped, predictedH, s.frames[k].size());
      std::vector<cv::Point2f> predicted, current, quad;
      cv::perspectiveTransform(reference, predicted, predictedH);
      // Same brightness and contrast as the frame over the predicted target.
      cv::perspectiveTransform(corners0, quad, predictedH);
      cv::Mat mask = cv::Mat::zeros(warped.size(), CV_8U);
      cv::fillConvexPoly(mask, std::vector<cv::Point>(quad.begin(), quad.end()), cv::Scalar(255));
      cv::Scalar mw, sw, mf, sf;
      cv::meanStdDev(warped, mw, sw, mask);
      cv::meanStdDev(s.frames[k], mf, sf, mask);
      if (sw[0] > 1.0) warped.convertTo(warped, -1, sf[0] / sw[0], mf[0] - mw[0] * sf[0] / sw[0]);
      cv::calcOpticalFlowPyrLK(warped, s.frames[k], predicted, current, status, err, kWindow,
                               kLevels);
      from.clear();
      to.clear();
      for (size_t i = 0; i < status.size(); ++i)
        if (status[i]) from.push_back(reference[i]), to.push_back(current[i]);
      const cv::Mat next =
          from.size() >= 8 ? cv::findHomography(from, to, cv::RANSAC, 2.0) : cv::Mat();
      H = next.empty() ? predictedH : next;
      log.Add(next, s, k);
    }
  }
  log.Report(state, s.frames.size() - 1);
}

/// The tracking manager: frame 0 initialises from its keyframe, every later
/// frame is tracked (keyframe step and frame step).
void BM_Tracker(benchmark::State& state) {
  const Sequence& s = FastSequence();
  if (!s.ok) return state.SkipWithError("no sequence");
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / "vu_tracking_bench_context";
  std::filesystem::create_directories(folder);
  cv::imwrite((folder / "keyframe_0.jpg").string(), s.frames[0]);
  vuTest::SequenceTarget target;
  target.keyframes = {0};
  std::ofstream((folder / "tracker.xml").string())
      << vuTest::SequenceTrackingXml(folder.string(), s.truth, {target}, 1, folder.string());
  vuTest::RegisteredXmlParser xml;
  vuTest::SetProcessCamera(s.truth.camera);
  vucTrackingContext context;
  if (!context.Load((folder / "tracker.xml").string())) return state.SkipWithError("no context");
  ErrorLog log;
  for (auto _ : state) {
    log = ErrorLog();
    vucRUD_ObjectTrackingManager manager;
    manager.CreateObjects(context);
    for (size_t k = 0; k < s.frames.size(); ++k) {
      manager.SwapFrames();
      cv::Mat current = cv::cvarrToMat(manager.GetCurrentFrame()->image);
      s.frames[k].copyTo(current);
      manager.ProcessFrame(-1);
      if (k == 0) continue;
      const vucRUD_ObjectTracking* object = manager.GetObject(0);
      log.Add(object->GetState() == VU_RUD_STATE_TRACKED ? &manager.GetObjectPose(0) : nullptr, s,
              k);
    }
  }
  log.Report(state, s.frames.size());
  CameraBaseConfigRelease();
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

BENCHMARK(BM_Tracker)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenCV_LK_Chained)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenCV_LK_Reanchored)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
