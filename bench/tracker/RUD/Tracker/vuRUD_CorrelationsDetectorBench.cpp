// Interest points plus matching on a 320 x 240 frame pair (the second frame is
// the first seen after a camera shift of (4, -3) pixels, with new sensor
// noise): ours (150 corners per frame in 2 x 2 cells, bucketed mutual-best
// correlation of 11 x 11 windows within 15 px) beside OpenCV's
// goodFeaturesToTrack (150 min-eigenvalue corners per frame) plus, for each
// corner of the first frame, matchTemplate of its 11 x 11 window over the
// +-15 px neighbourhood in the second. One thread each. Both print the
// fraction of their matches that land exactly at the shift, and within one
// pixel of it (independently detected corners of a new exposure move by a
// pixel now and then; template search does not detect in the second frame).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "tests/tracker/RUD/Tracker/vuMeasurementTestImages.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/Tracker/vuRUD_CorrelationsDetector.h"
#include "tracker/RUD/Tracker/vuRUD_FeaturePointTable.h"
#include "tracker/RUD/Tracker/vuRUD_InterestPointDetector.h"

namespace {

constexpr int kShiftX = 4, kShiftY = -3;
constexpr int kCorners = 150;
constexpr int kCorrelationWindow = 11;
constexpr int kDisparity = 15;

struct FramePair {
  vuIplImagePtr first, second;
  FramePair() {
    first = MakeMeasurementFrame(21);
    vuIplImagePtr shifted = ShiftFrame(first.get(), kShiftX, kShiftY);
    // The second exposure has noise of its own.
    cv::Mat view = cv::cvarrToMat(shifted.get()), noise(view.size(), CV_16SC1), wide;
    cv::RNG(77).fill(noise, cv::RNG::NORMAL, 0, 1.5);
    view.convertTo(wide, CV_16SC1);
    wide += noise;
    wide.convertTo(view, CV_8UC1);
    second = std::move(shifted);
  }
};

const FramePair& Frames() {
  static const FramePair frames;
  return frames;
}

void BM_InterestPointsAndMatching_Ours(benchmark::State& state) {
  cv::setNumThreads(1);  // the corner response is OpenCV's
  const FramePair& f = Frames();
  vusRUD_InterestPointsRecord ip;
  ip.interestPointsMaxNumber = kCorners;
  ip.steps = 2;
  vusRUD_CorrelationRecord corr;
  corr.correlationWindowSize = kCorrelationWindow;
  corr.maxDisparityU = corr.maxDisparityV = kDisparity;
  vucRUD_InterestPointDetector detector;
  vucRUD_CorrelationsDetector matcher;
  detector.Configure(ip, 320, 240);
  matcher.Configure(corr, 320, 240);
  vucRUD_FeaturePointTable a, b;
  std::vector<vusRUD_FeatureMatch> matches(vucRUD_FeaturePointTable::kCapacity);
  double found = 0, exact = 0, near = 0;
  for (auto _ : state) {
    detector.Detect(f.first.get(), nullptr, a, false);
    detector.Detect(f.second.get(), nullptr, b, false);
    for (int i = 0; i < a.GetCount(); ++i) a[i].valid = 1;
    int count = 0;
    matcher.matchPoints(f.first.get(), a, f.second.get(), b, matches.data(), int(matches.size()),
                        count, FptPointMatcher::Mode_ImagePositions, true);
    found += count;
    for (int i = 0; i < count; ++i) {
      const double du = matches[i].second->u - matches[i].first->u - kShiftX;
      const double dv = matches[i].second->v - matches[i].first->v - kShiftY;
      exact += du == 0 && dv == 0;
      near += std::fabs(du) <= 1 && std::fabs(dv) <= 1;
    }
  }
  state.counters["matches"] = benchmark::Counter(found, benchmark::Counter::kAvgIterations);
  state.counters["exact"] = found > 0 ? exact / found : 0.0;
  state.counters["within1px"] = found > 0 ? near / found : 0.0;
}
BENCHMARK(BM_InterestPointsAndMatching_Ours)->Unit(benchmark::kMicrosecond);

void BM_InterestPointsAndMatching_OpenCV(benchmark::State& state) {
  cv::setNumThreads(1);
  const FramePair& f = Frames();
  const cv::Mat first = cv::cvarrToMat(f.first.get()), second = cv::cvarrToMat(f.second.get());
  std::vector<cv::Point2f> a, b;
  cv::Mat scores;
  const int h = kCorrelationWindow / 2;
  double found = 0, exact = 0, near = 0;
  for (auto _ : state) {
    cv::goodFeaturesToTrack(first, a, kCorners, 0.01, 3, cv::noArray(), 3);
    cv::goodFeaturesToTrack(second, b, kCorners, 0.01, 3, cv::noArray(), 3);
    benchmark::DoNotOptimize(b.data());
    for (const cv::Point2f& p : a) {
      const int x = int(p.x), y = int(p.y);
      const cv::Rect window(x - h, y - h, kCorrelationWindow, kCorrelationWindow);
      const cv::Rect search(x - h - kDisparity, y - h - kDisparity, kCorrelationWindow + 2 * kDisparity,
                            kCorrelationWindow + 2 * kDisparity);
      if ((search & cv::Rect(0, 0, second.cols, second.rows)) != search) continue;
      cv::matchTemplate(second(search), first(window), scores, cv::TM_CCOEFF_NORMED);
      double best;
      cv::Point at;
      cv::minMaxLoc(scores, nullptr, &best, nullptr, &at);
      if (best <= 0.5) continue;
      ++found;
      const int du = at.x - kDisparity - kShiftX, dv = at.y - kDisparity - kShiftY;
      exact += du == 0 && dv == 0;
      near += std::abs(du) <= 1 && std::abs(dv) <= 1;
    }
  }
  state.counters["matches"] = benchmark::Counter(found, benchmark::Counter::kAvgIterations);
  state.counters["exact"] = found > 0 ? exact / found : 0.0;
  state.counters["within1px"] = found > 0 ? near / found : 0.0;
}
BENCHMARK(BM_InterestPointsAndMatching_OpenCV)->Unit(benchmark::kMicrosecond);

}  // namespace
