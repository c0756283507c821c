// Tracking one planar target at 320x240 on one core: per-frame time and
// plane-corner error over a 300-frame sequence with fast motion (corners up
// to 20 px a frame), up to 50 degrees of tilt, a small far target, motion
// blur, defocus, noise and lighting change, encoded with H.264 and read back
// through the capture graph. The tracker (tracking manager, one planar target
// whose keyframe is frame 0 at its ground-truth pose) runs next to OpenCV's
// pyramidal Lucas-Kanade with findHomography: chained frame to frame, and
// re-anchored each frame to the reference image (frame 0, where every loop
// starts from the ground truth), and a model-based KLT tracker, the fastest of
// the usual references: the model's points, found once in frame 0, followed
// frame to frame (each frame's pyramid built once), the homography from the
// model fitted each frame and every point put back where it places its model
// point.
// BM_TrackerToModelKLT runs the tracker and that reference in turn, three
// times each, and compares their processor time on the thread (tracker_ms,
// reference_ms a frame, the smallest of the three; ratio = tracker / reference):
// on a busy machine, a ratio read in one run is what counts.
//
// Counters: frame_time (seconds per frame), median_px, p95_px (corner error over
// all frames and corners), lost (frames with a corner more than 10 px off or
// no estimate). The tracker's row adds its median frame and the mean time of
// each stage's median a frame after the first, from the profiler's timers
// (milliseconds): prepare_ms (copying the picture in, swapping the frames),
// points_ms (interest points), rewarp_ms (keyframe choice, rendering and
// rewarp), match_ms (correlation and matching), ransac_ms (RANSAC and P3P),
// refine_ms (refinement and outlier rejection), backproject_ms. frame_time
// counts the frames only (not making the tracking manager).
//
// Every benchmark builds its own state and restarts both random generators
// each pass: a row reads the same alone or after the others. The order test
// (bench/vuBenchOrder.cmake) runs the rows on a shorter sequence
// (VU_BENCH_FRAMES) and last to first (VU_BENCH_ORDER=reversed).
// VU_BENCH_PASSES sets the passes of every row (3), for profiles.

#include <benchmark/benchmark.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/tracker/RUD/Tracker/vuTrackerBenchSequence.h"
#include "core/System/vuClock.h"
#include "tracker/RUD/Tracker/vuProfiler.h"

namespace {

using vuBench::FastSequence;
using vuBench::FreshRandom;
using vuBench::Sequence;
using vuBench::TrackerSetup;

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
    FreshRandom();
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
    FreshRandom();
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

// The model-based tracker's window and pyramid: the smaller window is both
// faster and more precise on this sequence than the 21 x 21 above.
const cv::Size kModelWindow(11, 11);
constexpr int kModelLevels = 3;

/// The model-based KLT loop, one pass over the sequence.
void RunModelKLT(const Sequence& s, ErrorLog& log) {
  const std::vector<cv::Point2f> corners0 = ToFloat(s.truth.frames[0].corners);
  const std::vector<cv::Point2f> model = Features(s.frames[0], corners0);
  std::vector<cv::Point2f> points = model, moved, from, to;
  std::vector<cv::Mat> previous, current;
  std::vector<uchar> status;
  std::vector<float> err;
  cv::buildOpticalFlowPyramid(s.frames[0], previous, kModelWindow, kModelLevels);
  for (size_t k = 1; k < s.frames.size(); ++k) {
    cv::buildOpticalFlowPyramid(s.frames[k], current, kModelWindow, kModelLevels);
    cv::calcOpticalFlowPyrLK(previous, current, points, moved, status, err, kModelWindow,
                             kModelLevels);
    from.clear();
    to.clear();
    for (size_t i = 0; i < status.size(); ++i)
      if (status[i]) from.push_back(model[i]), to.push_back(moved[i]);
    const cv::Mat H = from.size() >= 8 ? cv::findHomography(from, to, cv::RANSAC, 2.0) : cv::Mat();
    log.Add(H, s, k);
    // Every point restarts where the homography puts its model point: no
    // point drifts on its own, and those lost come back.
    if (!H.empty()) cv::perspectiveTransform(model, moved, H);
    points.swap(moved);
    std::swap(previous, current);
  }
}

/// The model-based KLT tracker alone.
void BM_ModelKLT(benchmark::State& state) {
  const Sequence& s = FastSequence();
  if (!s.ok) return state.SkipWithError("no sequence");
  ErrorLog log;
  for (auto _ : state) {
    FreshRandom();
    log = ErrorLog();
    RunModelKLT(s, log);
  }
  log.Report(state, s.frames.size() - 1);
}

/// The tracking context of the sequence (one planar target, frame 0 its
/// keyframe), written to a folder of its own, removed with this.
// Milliseconds of each stage and of the whole, frame by frame after the first.
enum { Prepare, Points, Rewarp, Match, Ransac, Refine, BackProject, Frame, Columns };

/// Processor seconds of the calling thread.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

/// One pass of the tracking manager over the sequence: frame 0 initialises
/// from its keyframe, every later frame is tracked (keyframe step and frame
/// step). Stage times go to `times` when not null; making and releasing the
/// manager are left out of the state's timing (when given) and of the
/// answer, the thread's processor seconds over the frames.
double RunTracker(const Sequence& s, const vucTrackingContext& context, ErrorLog& log,
                  std::vector<std::vector<double>>* times, benchmark::State* state) {
  static const std::vector<std::vector<vucProfilerSlot>> slots = {
      {},
      {vucProfilerSlot_InterestPoints},
      {vucProfilerSlot_KeyFrameSelection, vucProfilerSlot_KeyFrameReprojection},
      {vucProfilerSlot_CorrelationsWithKF, vucProfilerSlot_CorrelationsWithPF},
      {vucProfilerSlot_InitPoseEstimation, vucProfilerSlot_RansacFirstPoseEst,
       vucProfilerSlot_RansacSecndPoseEst},
      {vucProfilerSlot_MinimizationStep1, vucProfilerSlot_MinimizationStep2,
       vucProfilerSlot_OutlierDetectionKF, vucProfilerSlot_OutlierDetectionPF},
      {vucProfilerSlot_BackProjection},
      {}};
  const double msPerCount = ClockGetInverseFrequency() * 1000.0;
  // The profiler's timers, with no statistics folder: they measure, write nothing.
  vucProfiler* profiler = vucProfiler::Create();
  profiler->Configure(true, false);
  auto manager = std::make_unique<vucRUD_ObjectTrackingManager>();
  manager->CreateObjects(context);
  if (state) state->ResumeTiming();
  const double started = ThreadSeconds();
  for (size_t k = 0; k < s.frames.size(); ++k) {
    profiler->NextFrame();
    const int64_t start = ClockGetCounter();
    manager->SwapFrames();
    cv::Mat current = cv::cvarrToMat(manager->GetCurrentFrame()->image);
    s.frames[k].copyTo(current);
    const int64_t prepared = ClockGetCounter();
    manager->ProcessFrame(-1);
    const int64_t end = ClockGetCounter();
    if (k == 0) continue;
    if (times) {
      (*times)[Prepare].push_back((prepared - start) * msPerCount);
      for (int stage = Points; stage < Frame; ++stage) {
        double ms = 0.0;
        for (vucProfilerSlot slot : slots[stage]) {
          const CChrono* timer = profiler->GetTimer(slot);
          ms += timer->GetValue(timer->GetFrame());
        }
        (*times)[stage].push_back(ms);
      }
      (*times)[Frame].push_back((end - start) * msPerCount);
    }
    const vucRUD_ObjectTracking* object = manager->GetObject(0);
    log.Add(object->GetState() == VU_RUD_STATE_TRACKED ? &manager->GetObjectPose(0) : nullptr, s,
            k);
  }
  const double seconds = ThreadSeconds() - started;
  if (state) state->PauseTiming();
  manager.reset();
  vucProfiler::Destroy();
  return seconds;
}

/// The tracking manager.
void BM_Tracker(benchmark::State& state) {
  const Sequence& s = FastSequence();
  if (!s.ok) return state.SkipWithError("no sequence");
  const TrackerSetup setup(s);
  if (!setup.ok) return state.SkipWithError("no context");
  ErrorLog log;
  std::vector<std::vector<double>> times(Columns);
  for (auto _ : state) {
    state.PauseTiming();
    FreshRandom();
    log = ErrorLog();
    for (auto& column : times) column.clear();
    RunTracker(s, setup.context, log, &times, &state);
    state.ResumeTiming();
  }
  log.Report(state, s.frames.size());
  // Medians: a busy machine's pre-emptions stay out of them.
  const char* names[Columns] = {"prepare_ms", "points_ms",      "rewarp_ms",      "match_ms",
                                "ransac_ms",  "refine_ms",      "backproject_ms", "frame_median_ms"};
  for (int column = 0; column < Columns; ++column) {
    std::vector<double>& t = times[column];
    if (t.empty()) continue;
    std::nth_element(t.begin(), t.begin() + t.size() / 2, t.end());
    state.counters[names[column]] = t[t.size() / 2];
  }
}

/// The tracker and the model-based KLT tracker in turn, in one process.
void BM_TrackerToModelKLT(benchmark::State& state) {
  const Sequence& s = FastSequence();
  if (!s.ok) return state.SkipWithError("no sequence");
  const TrackerSetup setup(s);
  if (!setup.ok) return state.SkipWithError("no context");
  ErrorLog tracker, reference;
  double trackerBest = 1e300, referenceBest = 1e300;
  for (auto _ : state) {
    FreshRandom();
    tracker = ErrorLog();
    trackerBest = std::min(trackerBest, RunTracker(s, setup.context, tracker, nullptr, nullptr));
    FreshRandom();
    reference = ErrorLog();
    const double start = ThreadSeconds();
    RunModelKLT(s, reference);
    referenceBest = std::min(referenceBest, ThreadSeconds() - start);
  }
  const vusErrorSummary ours = SummariseErrors(tracker.errors);
  const vusErrorSummary theirs = SummariseErrors(reference.errors);
  // The tracker's pass has one frame more: its first (initialisation).
  state.counters["tracker_ms"] = trackerBest * 1000.0 / s.frames.size();
  state.counters["reference_ms"] = referenceBest * 1000.0 / (s.frames.size() - 1);
  state.counters["ratio"] = state.counters["tracker_ms"] / state.counters["reference_ms"];
  state.counters["median_px"] = ours.median;
  state.counters["p95_px"] = ours.p95;
  state.counters["lost"] = tracker.lost;
  state.counters["reference_median_px"] = theirs.median;
  state.counters["reference_p95_px"] = theirs.p95;
  state.counters["reference_lost"] = reference.lost;
}

const bool registered = [] {
  std::vector<std::pair<const char*, void (*)(benchmark::State&)>> rows = {
      {"BM_Tracker", BM_Tracker},
      {"BM_OpenCV_LK_Chained", BM_OpenCV_LK_Chained},
      {"BM_OpenCV_LK_Reanchored", BM_OpenCV_LK_Reanchored},
      {"BM_ModelKLT", BM_ModelKLT},
      {"BM_TrackerToModelKLT", BM_TrackerToModelKLT}};
  const char* order = std::getenv("VU_BENCH_ORDER");
  // More passes put the frames above the sequence's making in a profile.
  const char* passesText = std::getenv("VU_BENCH_PASSES");
  const int passes = passesText && std::atoi(passesText) >= 1 ? std::atoi(passesText) : 3;
  if (order && std::string(order) == "reversed") std::reverse(rows.begin(), rows.end());
  for (const auto& row : rows)
    benchmark::RegisterBenchmark(row.first, row.second)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(passes);
  return true;
}();

}  // namespace
