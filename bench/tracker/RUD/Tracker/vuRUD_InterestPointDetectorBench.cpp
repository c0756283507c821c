// Interest points of the planar sample (samples/planar_target/sequence.mp4,
// 320 x 240 processing frames read through the capture graph once per
// process) with the sample's INTEREST_POINTS values (the defaults): one
// detection of the whole frame per iteration, frame after frame, with the
// library's corner response (/0) and with the optional integer one (/1,
// VU_INTEGER_CORNERS). Prints the points found per frame. One thread, like
// the tracking thread.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>

#include <vector>

#include "tests/video/Input/vuRUD_InputPlayback.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/Tracker/vuRUD_FeaturePointTable.h"
#include "tracker/RUD/Tracker/vuRUD_InterestPointDetector.h"

namespace {

constexpr int kWidth = 320, kHeight = 240;

const std::vector<cv::Mat>& SampleFrames() {
  static const std::vector<cv::Mat> frames = [] {
    std::vector<cv::Mat> out;
    cv::setNumThreads(1);
    vuTest::InputPlayback playback(VU_SAMPLES_DIR "/planar_target/sequence.mp4", kWidth, kHeight);
    for (cv::Mat frame = playback.Next(); !frame.empty(); frame = playback.Next())
      out.push_back(frame.clone());
    return out;
  }();
  return frames;
}

void BM_InterestPoints_SampleFrame(benchmark::State& state) {
  cv::setNumThreads(1);
  const std::vector<cv::Mat>& frames = SampleFrames();
  if (frames.empty()) {
    state.SkipWithError("the sample's movie gave no frames");
    return;
  }
  vucRUD_InterestPointDetector detector;
  detector.Configure(vusRUD_InterestPointsRecord(), kWidth, kHeight);
  detector.SetIntegerResponse(state.range(0) != 0);
  vucRUD_FeaturePointTable table;
  size_t next = 0;
  double points = 0;
  for (auto _ : state) {
    IplImage image = cvIplImage(frames[next]);
    points += detector.Detect(&image, nullptr, table, false);
    next = (next + 1) % frames.size();
  }
  state.counters["points"] = benchmark::Counter(points, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_InterestPoints_SampleFrame)->ArgName("integer")->Arg(0)->Arg(1)->Unit(
    benchmark::kMicrosecond);

}  // namespace
