// The YUY2 to 32-bit conversion of the video background beside OpenCV's
// cvtColor on the same 640 x 480 frame, one thread each; the largest channel
// difference between the two is reported as a counter.

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <cstdlib>
#include <vector>

#include "apps/marbrel/vuPixelConversions.h"

namespace {

// Times two converters on one pseudo-random YUY2 frame. After each timed loop, the result is
// compared with the other converter's output for the same bytes, so the comparison costs no
// measured time. Frame() returns identical bytes on each call, which keeps both timings and both
// difference counters tied to the same input.
constexpr int kWidth = 640, kHeight = 480;

std::vector<uint8_t> Frame() {
  std::vector<uint8_t> frame(kWidth * kHeight * 2);
  uint32_t state = 12345;
  // The unsigned arithmetic wraps modulo 2^32, and bits 16 to 23 of the new state become the byte:
  // the first state is 3554416254, which gives 220.
  for (uint8_t& byte : frame) byte = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 16);
  return frame;
}

// Leaves out the fourth byte of each pixel, so differing alpha values don't count. b is read
// through its raw pointer and must hold at least a.size() contiguous bytes.
int MaxDifference(const std::vector<uint8_t>& a, const cv::Mat& b) {
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i)
    if (i % 4 != 3) worst = std::max(worst, std::abs(int(a[i]) - int(b.data[i])));
  return worst;
}

void BM_ConvertYuy2ToBgr32(benchmark::State& state) {
  const std::vector<uint8_t> frame = Frame();
  std::vector<uint8_t> out(kWidth * kHeight * 4);
  for (auto _ : state) {
    ConvertYuy2ToBgr32(kWidth, out.data(), frame.data(), kHeight);
    benchmark::DoNotOptimize(out.data());
  }
  cv::Mat reference;
  cv::cvtColor(cv::Mat(kHeight, kWidth, CV_8UC2, const_cast<uint8_t*>(frame.data())), reference,
               cv::COLOR_YUV2BGRA_YUY2);
  state.counters["max_diff_vs_opencv"] = MaxDifference(out, reference);
  state.SetBytesProcessed(state.iterations() * frame.size());
}
BENCHMARK(BM_ConvertYuy2ToBgr32);

void BM_OpenCvYuy2ToBgra(benchmark::State& state) {
  std::vector<uint8_t> frame = Frame();
  const cv::Mat source(kHeight, kWidth, CV_8UC2, frame.data());
  cv::Mat out(kHeight, kWidth, CV_8UC4);
  // This setting is process-wide and stays in force after the benchmark ends.
  cv::setNumThreads(1);
  for (auto _ : state) {
    cv::cvtColor(source, out, cv::COLOR_YUV2BGRA_YUY2);
    benchmark::DoNotOptimize(out.data);
  }
  std::vector<uint8_t> ours(kWidth * kHeight * 4);
  ConvertYuy2ToBgr32(kWidth, ours.data(), frame.data(), kHeight);
  state.counters["max_diff_vs_ours"] = MaxDifference(ours, out);
  state.SetBytesProcessed(state.iterations() * frame.size());
}
BENCHMARK(BM_OpenCvYuy2ToBgra);

}  // namespace
