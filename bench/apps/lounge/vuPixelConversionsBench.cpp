// The two frame paths of the application at 640 x 480, one thread: the
// tracker's grey 320 x 240 frame and the video background's B, G, R, X
// texture pixels, from RGB24 and YUY2 camera frames (bottom row first). Each
// runs the path of today beside the earlier one (an upright copy, a grey
// pass, a resize and a copy into the tracker's frame; hand-written pixel
// loops for the texture), kept here for the comparison; the largest
// difference between the two results is a counter.

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "apps/lounge/vuPixelConversions.h"
#include "core/Base/vuPixelFormat.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;

// Noise from a fixed seed, so both paths and repeated runs work on the same bytes. The value comes
// from bits 16 to 23 of the state, because the low bits of such a generator repeat after short
// periods.
std::vector<uint8_t> Frame(int bytes) {
  std::vector<uint8_t> frame(static_cast<size_t>(kWidth) * kHeight * bytes);
  uint32_t state = 12345;
  for (uint8_t& byte : frame) byte = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 16);
  return frame;
}

vuePixelFormat FormatOf(int bytes) {
  return bytes == 3 ? vuePixelFormat_RGB24 : vuePixelFormat_YUY2;
}

// --- The earlier path ---------------------------------------------------------

inline uint8_t Clamp(int value) { return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value); }

// Fixed-point conversion with factors scaled by 256. Four source bytes (Y0, U, Y1, V) give two
// pixels that share U and V. With Y = 235 and U = V = 128, c is 219 and 298 * 219 >> 8 gives 254
// in all three colours; Y = 16 gives 0. The fourth byte of a pixel is left as it was.
void EarlierYuy2ToBgr32(int width, uint8_t* destination, const uint8_t* source, int height) {
  const size_t units = static_cast<size_t>(width) * height / 2;
  for (size_t u = 0; u < units; ++u, source += 4, destination += 8)
    for (int p = 0; p < 2; ++p) {
      const int c = source[p * 2] - 16, d = source[1] - 128, e = source[3] - 128;
      destination[p * 4 + 0] = Clamp((298 * c + 516 * d) >> 8);
      destination[p * 4 + 1] = Clamp((298 * c - 100 * d - 208 * e) >> 8);
      destination[p * 4 + 2] = Clamp((298 * c + 409 * e) >> 8);
    }
}

void EarlierTexture(int bytes, const uint8_t* frame, std::vector<uint8_t>& out) {
  if (bytes == 2) {
    // Rows are converted one at a time so that they can be flipped: source row 0 lands in row 479.
    for (int y = 0; y < kHeight; ++y)
      EarlierYuy2ToBgr32(kWidth, out.data() + static_cast<size_t>(kHeight - 1 - y) * kWidth * 4,
                         frame + static_cast<size_t>(y) * kWidth * 2, 1);
    return;
  }
  for (int y = 0; y < kHeight; ++y) {
    const uint8_t* source = frame + static_cast<size_t>(y) * kWidth * 3;
    uint8_t* row = out.data() + static_cast<size_t>(kHeight - 1 - y) * kWidth * 4;
    for (int x = 0; x < kWidth; ++x, source += 3, row += 4) {
      // Red and blue change places, since the source starts with red and the texture with blue.
      row[0] = source[2];
      row[1] = source[1];
      row[2] = source[0];
      row[3] = 0;
    }
  }
}

// Upright copy, grey pass, resize into a fresh image, copy into the tracker's frame.
void EarlierTracking(int bytes, const uint8_t* frame, IplImage* tracker) {
  // Both images are allocated anew on every call, and that cost is part of the measured time.
  std::vector<uint8_t> upright;
  cv::Mat grey(kHeight, kWidth, CV_8UC1);
  const size_t pixels = static_cast<size_t>(kWidth) * kHeight;
  if (bytes == 3) {
    upright.resize(pixels * 3);
    const size_t row = static_cast<size_t>(kWidth) * 3;
    for (int r = 0; r < kHeight; ++r)
      std::memcpy(upright.data() + (kHeight - 1 - r) * row, frame + r * row, row);
    // Grey is the green byte alone, not a weighted sum of the three colours.
    for (size_t i = 0; i < pixels; ++i) grey.data[i] = upright[i * 3 + 1];
  } else {
    // Every second byte of YUY2 is a pixel's brightness, so flip and grey are done in one pass
    // without the upright copy.
    for (int r = 0; r < kHeight; ++r)
      for (int c = 0; c < kWidth; ++c)
        grey.data[(kHeight - 1 - r) * kWidth + c] = frame[(static_cast<size_t>(r) * kWidth + c) * 2];
  }
  cv::Mat small;
  // At exactly half size, linear interpolation samples midway between pixels, so an output pixel
  // is the mean of a 2 x 2 block.
  cv::resize(grey, small, cv::Size(320, 240), 0, 0, cv::INTER_LINEAR);
  // Copied by row because the tracker image has its own row step.
  for (int r = 0; r < 240; ++r)
    std::memcpy(tracker->imageData + r * tracker->widthStep, small.ptr(r), 320);
}

// A skipEvery of 0 compares all bytes; 4 leaves out indices 3, 7, 11 and so on, the unused byte of
// a four-byte pixel.
int MaxDifference(const uint8_t* a, const uint8_t* b, size_t count, int skipEvery) {
  int worst = 0;
  for (size_t i = 0; i < count; ++i)
    if (skipEvery == 0 || i % skipEvery != static_cast<size_t>(skipEvery - 1))
      worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

// --- Benchmarks ---------------------------------------------------------------

// range(0): bytes a pixel (3 RGB24, 2 YUY2); range(1): 0 earlier path, 1 today's.
void BM_TrackingFrame(benchmark::State& state) {
  cv::setNumThreads(1);
  const int bytes = static_cast<int>(state.range(0));
  const bool today = state.range(1) != 0;
  const std::vector<uint8_t> frame = Frame(bytes);
  IplImage* tracker = cvCreateImage(cvSize(320, 240), IPL_DEPTH_8U, 1);
  // Lives outside the loop, so one object serves all the iterations.
  vucTrackingFramePreparer preparer;
  for (auto _ : state) {
    if (today)
      preparer.Prepare(FormatOf(bytes), frame.data(), kWidth, kHeight, 0, tracker);
    else
      EarlierTracking(bytes, frame.data(), tracker);
    // Makes the result count as used, so the compiler cannot drop the work being timed.
    benchmark::DoNotOptimize(tracker->imageData);
  }
  // After the timing, the path that was not measured runs once on the same frame, which gives the
  // comparison whichever path was chosen.
  IplImage* other = cvCreateImage(cvSize(320, 240), IPL_DEPTH_8U, 1);
  if (today)
    EarlierTracking(bytes, frame.data(), other);
  else
    preparer.Prepare(FormatOf(bytes), frame.data(), kWidth, kHeight, 0, other);
  // Reads the images as one block of 320 * 240 bytes. This holds because rows are padded to a
  // multiple of 4 and 320 already is one; another width could bring padding into the comparison.
  state.counters["max_diff"] = MaxDifference(reinterpret_cast<uint8_t*>(tracker->imageData),
                                             reinterpret_cast<uint8_t*>(other->imageData), 320 * 240, 0);
  cvReleaseImage(&other);
  cvReleaseImage(&tracker);
  state.SetLabel(std::string(bytes == 3 ? "RGB24" : "YUY2") + (today ? ", today" : ", earlier"));
}
BENCHMARK(BM_TrackingFrame)->ArgsProduct({{3, 2}, {0, 1}});

void BM_TextureFrame(benchmark::State& state) {
  cv::setNumThreads(1);
  const int bytes = static_cast<int>(state.range(0));
  const bool today = state.range(1) != 0;
  const std::vector<uint8_t> frame = Frame(bytes);
  // Both buffers start at zero and have full size, because the conversions write through raw
  // pointers and never resize them.
  std::vector<uint8_t> out(static_cast<size_t>(kWidth) * kHeight * 4), other(out.size());
  // Bytes in a source row: 1920 for RGB24, 1280 for YUY2.
  const size_t step = static_cast<size_t>(kWidth) * bytes;
  for (auto _ : state) {
    if (today)
      ConvertFrameToBgrx(FormatOf(bytes), frame.data(), kWidth, kHeight, step, out.data(), kWidth * 4);
    else
      EarlierTexture(bytes, frame.data(), out);
    benchmark::DoNotOptimize(out.data());
  }
  if (today)
    EarlierTexture(bytes, frame.data(), other);
  else
    ConvertFrameToBgrx(FormatOf(bytes), frame.data(), kWidth, kHeight, step, other.data(), kWidth * 4);
  // The fourth byte is skipped because it carries no colour, and the earlier path sets it for
  // RGB24 only.
  state.counters["max_diff"] = MaxDifference(out.data(), other.data(), out.size(), 4);
  state.SetLabel(std::string(bytes == 3 ? "RGB24" : "YUY2") + (today ? ", today" : ", earlier"));
}
// Four runs: both formats, each with the earlier path and today's.
BENCHMARK(BM_TextureFrame)->ArgsProduct({{3, 2}, {0, 1}});

}  // namespace
