// Reading a 640 x 480 movie into frames of the capture's format (BGR24,
// bottom-up rows, the layout a capture stores) on one core, next to
// cv::VideoCapture reading the same file into BGR24 Mats. Run it on one
// processor (taskset -c 2 vu_video_bench): the image library's reader starts
// one decoder thread per processor the process may use; our decoder runs on
// the calling thread.
//
// The movies (100 pictures of a noisy moving pattern, as a camera films it)
// are written once with the ffmpeg program into the temporary folder:
// H.264 with B pictures in MP4 and MPEG-4 Part 2 with B pictures in AVI.
//
// Arguments: 0 H.264 in MP4, 1 MPEG-4 Part 2 in AVI.

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/Config/vuVideoCaptureConfig.h"
#include "core/Base/vuPixelFormat.h"
#include "core/System/vuClock.h"
#include "bench/video/Video/vuBenchMovies.h"
#include "video/Video/vuFrameConverter.h"
#include "video/Video/vuImageBuffer.h"
#include "video/Video/vuMovieCapture.h"
#include "video/Video/vuMovieDecoder.h"

namespace {

using vuBench::kHeight;
using vuBench::kWidth;
using vuBench::Movie;
using vuBench::OneCore;

// The next picture, the movie starting again after its last (not timed);
// false, with the state's error, when decoding fails.
bool NextPicture(vucMovieDecoder& decoder, benchmark::State& state) {
  int next = decoder.Next(0);
  if (next == vucFrameSource::Next_End) {
    state.PauseTiming();
    decoder.Seek(0);
    state.ResumeTiming();
    next = decoder.Next(0);
  }
  if (next == vucFrameSource::Next_Picture) return true;
  state.SkipWithError("decoding failed");
  return false;
}

// Decoding, with (argument 1) or without the conversion into the block.
void ReadMovie(benchmark::State& state, bool convert) {
  OneCore();
  const std::string& path = Movie(static_cast<int>(state.range(0)));
  if (path.empty()) return state.SkipWithError("ffmpeg could not write the movie");
  vucMovieDecoder decoder;
  if (!decoder.Open(path)) return state.SkipWithError(decoder.GetError().c_str());
  std::vector<uint8_t> block(FrameBlockBytes(vuePixelFormat_BGR24, kWidth, kHeight));
  for (auto _ : state) {
    if (!NextPicture(decoder, state)) return;
    if (convert && !decoder.Convert(block.data(), vuePixelFormat_BGR24))
      return state.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(block.data());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_MovieDecoder(benchmark::State& state) { ReadMovie(state, true); }
// Decoding alone, to tell the two costs apart.
void BM_MovieDecoderDecodeOnly(benchmark::State& state) { ReadMovie(state, false); }

// Conversion alone: the same decoded picture into the capture's block.
void BM_MovieDecoderConvertOnly(benchmark::State& state) {
  OneCore();
  const std::string& path = Movie(static_cast<int>(state.range(0)));
  if (path.empty()) return state.SkipWithError("ffmpeg could not write the movie");
  vucMovieDecoder decoder;
  if (!decoder.Open(path) || decoder.Next(0) != vucFrameSource::Next_Picture)
    return state.SkipWithError("decoding failed");
  std::vector<uint8_t> block(FrameBlockBytes(vuePixelFormat_BGR24, kWidth, kHeight));
  for (auto _ : state) {
    if (!decoder.Convert(block.data(), vuePixelFormat_BGR24)) return state.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(block.data());
  }
  state.SetItemsProcessed(state.iterations());
}

// Opening: the container, the first picture and the last slot.
void BM_MovieDecoderOpen(benchmark::State& state) {
  OneCore();
  const std::string& path = Movie(static_cast<int>(state.range(0)));
  if (path.empty()) return state.SkipWithError("ffmpeg could not write the movie");
  for (auto _ : state) {
    vucMovieDecoder decoder;
    if (!decoder.Open(path)) return state.SkipWithError(decoder.GetError().c_str());
    benchmark::DoNotOptimize(decoder.GetFrameCount());
  }
}

// The whole capture path of a file read by position: GrabFrame in order.
void BM_MovieCaptureGrabInOrder(benchmark::State& state) {
  OneCore();
  const std::string& path = Movie(static_cast<int>(state.range(0)));
  if (path.empty()) return state.SkipWithError("ffmpeg could not write the movie");
  ClockInit(1e-6, 1.0 / 50.0);
  vucVideoCaptureConfig config;
  config.captureFile = path;
  config.driver = -1;
  config.delay = 0;
  config.frameBufferCount = 4;
  config.pixelFormat = vuePixelFormat_BGR24;
  vucMovieCapture capture;
  if (!capture.OpenFile(&config)) return state.SkipWithError(capture.GetErrorText().c_str());
  int64_t index = 0;
  for (auto _ : state) {
    if (index == config.frameCount) {
      state.PauseTiming();
      capture.GrabFrame(0);  // the seek back is not what is measured
      index = 1;
      state.ResumeTiming();
    }
    const vusImageBuffer* frame = capture.GrabFrame(index++);
    if (!frame) return state.SkipWithError("grab failed");
    benchmark::DoNotOptimize(frame->GetData());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_OpenCVVideoCapture(benchmark::State& state) {
  OneCore();
  const std::string& path = Movie(static_cast<int>(state.range(0)));
  if (path.empty()) return state.SkipWithError("ffmpeg could not write the movie");
  cv::VideoCapture reader(path, cv::CAP_FFMPEG);
  if (!reader.isOpened()) return state.SkipWithError("cv::VideoCapture cannot open the movie");
  cv::Mat picture;
  int64_t pictures = 0;
  for (auto _ : state) {
    if (!reader.read(picture)) {
      state.PauseTiming();
      reader.set(cv::CAP_PROP_POS_FRAMES, 0);
      state.ResumeTiming();
      if (!reader.read(picture)) return state.SkipWithError("cv::VideoCapture failed");
    }
    benchmark::DoNotOptimize(picture.data);
    ++pictures;
  }
  state.SetItemsProcessed(pictures);
}

BENCHMARK(BM_MovieDecoder)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_MovieDecoderDecodeOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_MovieDecoderConvertOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_MovieDecoderOpen)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MovieCaptureGrabInOrder)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_OpenCVVideoCapture)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
