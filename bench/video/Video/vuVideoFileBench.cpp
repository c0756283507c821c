// Movie files out and in on one processor, one thread each:
// - recording 640 x 480 pictures at 25 per second into a ".mov": the
//   recorder's cost per picture (conversion to YUV420P, H.264 encode, write)
//   beside cv::VideoWriter writing the same pictures into the same container
//   with its H.264 ("avc1"); each prints the quality of its movie read back
//   (PSNR in dB against the pictures given);
// - the file sender's delay from the hand-over of a picture (SendFrame) to
//   the end of its frame's encode and write on the writing thread (the H.264
//   encoder's look-ahead may hold the coded packet back a few frames more);
// - reading a movie through the file capture's direct grab (decode and
//   conversion into the capture's BGR24 frames) beside cv::VideoCapture
//   reading the same file into BGR24 Mats; each prints the mean difference of
//   its first picture from the other's.
//
// Arguments of the reading benchmarks: 0 H.264 in MP4, 1 MPEG-4 Part 2 in AVI.

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/video/Video/vuBenchMovies.h"
#include "core/Config/vuVideoCaptureConfig.h"
#include "core/Config/vuVideoSenderConfig.h"
#include "core/System/vuClock.h"
#include "video/Video/vuFrameConverter.h"
#include "video/Video/vuImageBuffer.h"
#include "video/Video/vuVideoCaptureFile.h"
#include "video/Video/vuVideoFileReader.h"
#include "video/Video/vuVideoFileRecorder.h"
#include "video/Video/vuVideoSenderFile.h"

namespace {

using vuBench::kHeight;
using vuBench::kWidth;
constexpr vuePixelFormat kBGR24 = vuePixelFormat_BGR24;
constexpr int kRate = 25;
constexpr int kBitRate = 4000000;
constexpr int kPictureCount = 25;  // distinct pictures, given in turn

// The pictures recorded: a moving pattern with camera noise, top row first,
// and the same as frames of the capture layout (bottom-up rows).
struct Pictures {
  std::vector<cv::Mat> bgr;
  std::vector<std::vector<uint8_t>> layout;
  std::vector<vusImageBuffer> frames;
  Pictures() {
    cv::RNG random(7);
    const int row = FrameRowBytes(kBGR24, kWidth);
    for (int k = 0; k < kPictureCount; ++k) {
      cv::Mat picture(kHeight, kWidth, CV_8UC3);
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
          picture.at<cv::Vec3b>(y, x) =
              cv::Vec3b(static_cast<uint8_t>((x + 4 * k) & 255), static_cast<uint8_t>((y + 2 * k) & 255),
                        static_cast<uint8_t>(((x ^ y) + k) & 255));
      cv::Mat noise(kHeight, kWidth, CV_8UC3);
      random.fill(noise, cv::RNG::NORMAL, 0, 4);
      picture += noise;
      bgr.push_back(picture);
      std::vector<uint8_t> block(FrameBlockBytes(kBGR24, kWidth, kHeight));
      for (int y = 0; y < kHeight; ++y)
        std::memcpy(block.data() + static_cast<size_t>(kHeight - 1 - y) * row, picture.ptr(y),
                    static_cast<size_t>(kWidth) * 3);
      layout.push_back(std::move(block));
    }
    frames.resize(kPictureCount);
    for (int k = 0; k < kPictureCount; ++k) {
      frames[k].pixelFormat = kBGR24;
      frames[k].ResetHeader(kWidth, kHeight);
      frames[k].SetData(layout[k].data());
    }
  }
  ~Pictures() {
    for (vusImageBuffer& frame : frames) frame.Release();
  }
};

const Pictures& GetPictures() {
  static const Pictures pictures;
  return pictures;
}

// Mean PSNR of the pictures read back (BGR24, top row first) against those given.
template <typename Read>
double MoviePsnr(Read read, int count) {
  const Pictures& pictures = GetPictures();
  double sum = 0.0;
  int n = 0;
  cv::Mat picture;
  for (int k = 0; k < count && read(picture); ++k, ++n)
    sum += cv::PSNR(picture, pictures.bgr[k % kPictureCount]);
  return n > 0 ? sum / n : 0.0;
}

void BM_VideoFileRecorder(benchmark::State& state) {
  vuBench::OneCore();
  const Pictures& pictures = GetPictures();
  const std::string path = vuBench::TemporaryFile("_recorder.mov");
  int written = 0;
  {
    vucVideoFileRecorder recorder(kWidth, kHeight, kRate, path, kBitRate);
    if (!recorder.Init() || !recorder.Open(true, false))
      return state.SkipWithError("the recorder cannot open its file");
    for (auto _ : state) {
      if (!recorder.SetFrame(&pictures.frames[written % kPictureCount], 0) ||
          !recorder.WriteNext())
        return state.SkipWithError(recorder.GetError().c_str());
      ++written;
    }
    if (!recorder.Close()) return state.SkipWithError("the movie cannot be finished");
  }
  vucVideoFileReader reader(path);
  if (reader.Open()) {
    state.counters["psnr_dB"] = MoviePsnr(
        [&](cv::Mat& picture) {
          if (reader.ReadNext() != vucVideoFileReader::Read_Picture) return false;
          picture = cv::Mat(kHeight, kWidth, CV_8UC3, const_cast<uint8_t*>(reader.GetData()));
          return true;
        },
        written);
  }
  std::remove(path.c_str());
  state.SetItemsProcessed(written);
}

void BM_OpenCVVideoWriter(benchmark::State& state) {
  vuBench::OneCore();
  const Pictures& pictures = GetPictures();
  const std::string path = vuBench::TemporaryFile("_opencv.mov");
  int written = 0;
  {
    cv::VideoWriter writer(path, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('a', 'v', 'c', '1'),
                           kRate, cv::Size(kWidth, kHeight));
    if (!writer.isOpened()) return state.SkipWithError("cv::VideoWriter cannot open the movie");
    for (auto _ : state) {
      writer.write(pictures.bgr[written % kPictureCount]);
      ++written;
    }
    writer.release();
  }
  cv::VideoCapture reader(path, cv::CAP_FFMPEG);
  if (reader.isOpened())
    state.counters["psnr_dB"] =
        MoviePsnr([&](cv::Mat& picture) { return reader.read(picture); }, written);
  std::remove(path.c_str());
  state.SetItemsProcessed(written);
}

// From SendFrame to the frame written by the sender's thread, one picture at
// a time (the sender idle when the next comes).
void BM_VideoSenderFileDelay(benchmark::State& state) {
  vuBench::OneCore();
  const Pictures& pictures = GetPictures();
  auto config = std::make_unique<vucVideoSenderConfig>();
  config->outputFile = vuBench::TemporaryFile("_sender.mov");
  config->width = kWidth;
  config->height = kHeight;
  config->rate = kRate;
  config->bitRate = kBitRate;
  config->priority = 0;
  vucVideoSenderFile sender;
  if (!sender.Init(*config)) return state.SkipWithError("the sender cannot open its file");
  sender.Start(0);
  int handed = 0;
  for (auto _ : state) {
    sender.SendFrame(&pictures.frames[handed % kPictureCount]);
    ++handed;
    while (sender.GetFramesWritten() < handed && !sender.HasFailed()) std::this_thread::yield();
  }
  sender.Close();
  std::remove(config->outputFile.c_str());
  if (sender.HasFailed()) return state.SkipWithError(sender.GetError().c_str());
  state.SetItemsProcessed(handed);
}

// The first picture of each reader, kept for the comparison printed.
cv::Mat s_firstOurs[2], s_firstOpenCV[2];

void Compare(benchmark::State& state, int kind) {
  if (s_firstOurs[kind].empty() || s_firstOpenCV[kind].empty()) return;
  cv::Mat difference;
  cv::absdiff(s_firstOurs[kind], s_firstOpenCV[kind], difference);
  state.counters["mean_diff"] = cv::mean(difference.reshape(1))[0];
}

void BM_VideoCaptureFileGrab(benchmark::State& state) {
  vuBench::OneCore();
  const int kind = static_cast<int>(state.range(0));
  const std::string& path = vuBench::Movie(kind);
  if (path.empty()) return state.SkipWithError("ffmpeg could not write the movie");
  ClockInit(1e-6, 1.0 / 50.0);
  auto config = std::make_unique<vucVideoCaptureConfig>();
  config->captureFile = path;
  config->driver = -1;
  config->delay = 0;
  config->frameBufferCount = 6;
  auto capture = std::make_unique<vucVideoCaptureFile>();
  if (!capture->OpenFile(config.get())) return state.SkipWithError("the capture cannot open");
  int64_t pictures = 0;
  for (auto _ : state) {
    const vusImageBuffer* frame = capture->GrabFrame(0);
    if (!frame) {
      // The movie plays once: a new capture for the next pass (not timed).
      state.PauseTiming();
      capture = std::make_unique<vucVideoCaptureFile>();
      if (!capture->OpenFile(config.get())) return state.SkipWithError("the capture cannot open");
      state.ResumeTiming();
      frame = capture->GrabFrame(0);
      if (!frame) return state.SkipWithError("grab failed");
    }
    if (s_firstOurs[kind].empty()) {
      // Rows bottom-up: flipped into a picture of the usual order.
      const cv::Mat rows(kHeight, kWidth, CV_8UC3, frame->GetData(),
                         static_cast<size_t>(FrameRowBytes(kBGR24, kWidth)));
      cv::flip(rows, s_firstOurs[kind], 0);
    }
    benchmark::DoNotOptimize(frame->GetData());
    ++pictures;
  }
  Compare(state, kind);
  state.SetItemsProcessed(pictures);
}

void BM_OpenCVVideoCaptureRead(benchmark::State& state) {
  vuBench::OneCore();
  const int kind = static_cast<int>(state.range(0));
  const std::string& path = vuBench::Movie(kind);
  if (path.empty()) return state.SkipWithError("ffmpeg could not write the movie");
  cv::VideoCapture reader(path, cv::CAP_FFMPEG);
  if (!reader.isOpened()) return state.SkipWithError("cv::VideoCapture cannot open the movie");
  cv::Mat picture;
  int64_t pictures = 0;
  for (auto _ : state) {
    if (!reader.read(picture)) {
      state.PauseTiming();
      reader.release();
      reader.open(path, cv::CAP_FFMPEG);
      state.ResumeTiming();
      if (!reader.read(picture)) return state.SkipWithError("cv::VideoCapture failed");
    }
    if (s_firstOpenCV[kind].empty()) s_firstOpenCV[kind] = picture.clone();
    benchmark::DoNotOptimize(picture.data);
    ++pictures;
  }
  Compare(state, kind);
  state.SetItemsProcessed(pictures);
}

BENCHMARK(BM_VideoFileRecorder)->Iterations(100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenCVVideoWriter)->Iterations(100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VideoSenderFileDelay)->Iterations(100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VideoCaptureFileGrab)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_OpenCVVideoCaptureRead)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
