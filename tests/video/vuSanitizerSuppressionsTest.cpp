// The sanitizer suppressions of the test programs hide the libraries' own
// reports only: a leak or a race of ours whose stacks pass through one of those
// libraries is still reported. Each case runs in a child (a death test runs
// this program again), whose sanitizer report is read back.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}
#include <Inventor/SoDB.h>
#include <Inventor/SoInput.h>
#include <Inventor/VRMLnodes/SoVRMLGroup.h>
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "geometry/VRML/vuVRMLScene.h"
#include "video/Video/vuMovieDecoder.h"
#include "vuSanitizer.h"
#include "vuSanitizerChildren.h"

namespace {

using vuTest::AnyExit;
using vuTest::CheckLeaksNow;
using vuTest::ClearStack;

// A looping clock beside a shape. The time sensor connects to Coin's global
// time field, whose start-up allocations the suppressions must hide. No node
// is named: Coin's dictionary of names would keep a forgotten scene reachable.
const char kAnimatedScene[] =
    "#VRML V2.0 utf8\n"
    "Transform { children [\n"
    "  WorldInfo { }\n"
    "  Shape { geometry Box { } }\n"
    "] }\n";

/// Loads and plays the scene, then releases it.
__attribute__((noinline)) void PlayAnimatedScene() {
  vucVRMLScene scene;
  if (!scene.Parse(kAnimatedScene, sizeof kAnimatedScene - 1)) std::_Exit(2);
  scene.Initialize();
  scene.Update(1000.0);
  scene.Update(1001.5);
}

/// Reads the scene through a Coin reader that is never deleted, as if its
/// owner forgot it: the reader's buffers are allocated inside Coin.
__attribute__((noinline)) void ForgetAReader() {
  SoInput* reader = new SoInput;
  reader->setBuffer(kAnimatedScene, sizeof kAnimatedScene - 1);
  SoVRMLGroup* root = SoDB::readAllVRML(reader);
  if (!root) std::_Exit(2);
  root->ref();
  root->unref();
  reader = nullptr;
}

/// One thread fills a frame's pixels while another frees the frame through
/// FFmpeg, with nothing ordering the two (the flag is relaxed).
void RaceOnFramePixels() {
  AVFrame* frame = av_frame_alloc();
  if (!frame) std::_Exit(2);
  frame->format = AV_PIX_FMT_GRAY8;
  frame->width = 64;
  frame->height = 64;
  if (av_frame_get_buffer(frame, 0) < 0) std::_Exit(2);
  uint8_t* const pixels = frame->data[0];
  const int bytes = frame->linesize[0] * frame->height;
  std::atomic<bool> filled{false};
  std::thread painter([&] {
    for (int i = 0; i < bytes; ++i) pixels[i] = static_cast<uint8_t>(i);
    filled.store(true, std::memory_order_relaxed);
  });
  std::thread releaser([&] {
    while (!filled.load(std::memory_order_relaxed)) std::this_thread::yield();
    av_frame_free(&frame);
  });
  painter.join();
  releaser.join();
}

/// Decodes the sample movie with seeks back, as every movie test does.
void DecodeWithSeeksBack() {
  vucMovieDecoder decoder;
  if (!decoder.Open(std::string(VU_SAMPLES_DIR) + "/planar_target/sequence.mp4")) std::_Exit(2);
  for (int pass = 0; pass < 2; ++pass)
    for (int64_t i = 0; i < 40; i += 3)
      if (!decoder.ReadAt(i)) std::_Exit(2);
  if (!decoder.Seek(0)) std::_Exit(2);
}

/// The iterations of a parallel loop, spread over OpenCV's worker threads,
/// add to one counter without a lock.
void RaceInAParallelLoop() {
  cv::setNumThreads(4);
  int counter = 0;
  cv::parallel_for_(cv::Range(0, 32), [&counter](const cv::Range& range) {
    for (int i = range.start; i < range.end; ++i) {
      ++counter;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  if (counter < 0) std::_Exit(2);
}

/// OpenCV's own parallel work, as every image test does it.
void ResizeInParallel() {
  cv::Mat image(1024, 1024, CV_8UC3, cv::Scalar(10, 120, 230)), small;
  for (int i = 0; i < 4; ++i) cv::resize(image, small, cv::Size(320, 240), 0, 0, cv::INTER_AREA);
}

/// Writes a small photograph-like image through OpenCV's codecs, whose GDAL
/// takes its own two locks in both orders.
void WriteAnImage() {
  cv::Mat image(48, 64, CV_8UC3);
  cv::randu(image, cv::Scalar::all(0), cv::Scalar::all(255));
  cv::GaussianBlur(image, image, cv::Size(5, 5), 1.5);
  const std::string path = "/tmp/vu_suppressions_" + std::to_string(getpid()) + ".png";
  if (!cv::imwrite(path, image)) std::_Exit(2);
  std::remove(path.c_str());
}

/// Two threads of ours take the same two locks in both orders around an
/// image write (one after the other, so the run itself never blocks).
void InvertLocksAroundAnImageWrite() {
  std::mutex frames, files;
  std::thread first([&] {
    std::lock_guard<std::mutex> a(frames);
    std::lock_guard<std::mutex> b(files);
    WriteAnImage();
  });
  first.join();
  std::thread second([&] {
    std::lock_guard<std::mutex> b(files);
    std::lock_guard<std::mutex> a(frames);
    WriteAnImage();
  });
  second.join();
}

class SanitizerSuppressions : public vuTest::SanitizerChildren {};

TEST_F(SanitizerSuppressions, CoinStartUpIsHiddenAndALeakOfOursThroughCoinIsReported) {
  VU_SKIP_WITHOUT_LEAK_SANITIZER();
  const struct Case {
    const char* name;
    bool forgetReader;
    int exitCode;
    const char* report;
  } cases[] = {
      {"animated scene released", false, 0, ""},
      {"reader forgotten", true, 1, "LeakSanitizer: detected memory leaks"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          PlayAnimatedScene();
          if (c.forgetReader) vuTest::RunOnEndedThread(ForgetAReader);
          ClearStack();
          std::_Exit(CheckLeaksNow());
        },
        ::testing::ExitedWithCode(c.exitCode), c.report);
  }
}

/// What is done with an H.264 encoder opened through FFmpeg's x264 wrapper.
enum class Encoder { Freed, Forgotten, PacketForgotten };

/// Opens the encoder for pictures of the given size and, when it opens,
/// encodes one grey picture into a packet. Returns false when x264 refused.
__attribute__((noinline)) bool UseAnH264Encoder(int width, int height, Encoder use) {
  const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
  AVCodecContext* codec = encoder ? avcodec_alloc_context3(encoder) : nullptr;
  AVFrame* picture = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  if (!codec || !picture || !packet) std::_Exit(2);
  codec->width = width;
  codec->height = height;
  codec->pix_fmt = AV_PIX_FMT_YUV420P;
  codec->time_base = AVRational{1, 25};
  codec->bit_rate = 200000;
  const bool opened = avcodec_open2(codec, encoder, nullptr) == 0;
  if (opened) {
    picture->format = codec->pix_fmt;
    picture->width = width;
    picture->height = height;
    if (av_frame_get_buffer(picture, 0) < 0) std::_Exit(2);
    for (int plane = 0; plane < 3; ++plane)
      for (int row = 0; row < (plane ? height / 2 : height); ++row)
        std::memset(picture->data[plane] + row * picture->linesize[plane], 128,
                    static_cast<size_t>(plane ? width / 2 : width));
    picture->pts = 0;
    if (avcodec_send_frame(codec, picture) < 0 || avcodec_send_frame(codec, nullptr) < 0 ||
        avcodec_receive_packet(codec, packet) < 0)
      std::_Exit(2);
  }
  av_frame_free(&picture);
  if (use != Encoder::PacketForgotten) av_packet_free(&packet);
  if (use != Encoder::Forgotten) avcodec_free_context(&codec);
  packet = nullptr;
  codec = nullptr;
  return opened;
}

// x264's entry makes every allocation under x264_encoder_open a root of the
// leak check, and x264's state points back at the codec context: an encoder
// opened and never freed is hidden with it (the recorder frees its codec
// contexts in one place, its stream's destructor). What the encoder hands us
// is still watched.
TEST_F(SanitizerSuppressions, X264sRefusedOpenIsHiddenAndWhatTheEncoderHandsUsIsWatched) {
  VU_SKIP_WITHOUT_LEAK_SANITIZER();
  const struct Case {
    const char* name;
    int width, height;
    Encoder use;
    bool opens;
    int exitCode;
    const char* report;
  } cases[] = {
      {"a size x264 refuses", 3, 5, Encoder::Freed, false, 0, ""},
      {"an encoder opened, used and freed", 64, 48, Encoder::Freed, true, 0, ""},
      {"an encoder opened and never freed: hidden with the entry", 64, 48, Encoder::Forgotten,
       true, 0, ""},
      {"a packet of the encoder's forgotten", 64, 48, Encoder::PacketForgotten, true, 1,
       "LeakSanitizer: detected memory leaks"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          bool opened = false;
          vuTest::RunOnEndedThread([&] { opened = UseAnH264Encoder(c.width, c.height, c.use); });
          if (opened != c.opens) std::_Exit(2);
          ClearStack();
          std::_Exit(CheckLeaksNow());
        },
        ::testing::ExitedWithCode(c.exitCode), c.report);
  }
}

TEST_F(SanitizerSuppressions, LibraryWorkIsQuietAndRacesOfOursThroughItAreReported) {
  VU_SKIP_WITHOUT_THREAD_SANITIZER();
  const struct Case {
    const char* name;
    void (*run)();
    const char* report;  ///< null: nothing reported
  } cases[] = {
      {"OpenCV's own parallel work", &ResizeInParallel, nullptr},
      {"GDAL's own locks under OpenCV's image codecs", &WriteAnImage, nullptr},
      {"FFmpeg decoding, flushed by seeks back", &DecodeWithSeeksBack, nullptr},
      {"a frame freed by FFmpeg while painted", &RaceOnFramePixels, "ThreadSanitizer: data race"},
      {"a parallel loop body of ours", &RaceInAParallelLoop, "ThreadSanitizer: data race"},
      {"our own locks in both orders around an image write", &InvertLocksAroundAnImageWrite,
       "ThreadSanitizer: lock-order-inversion"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.report) {
      EXPECT_EXIT(
          {
            c.run();
            std::exit(0);
          },
          AnyExit, c.report);
    } else {
      EXPECT_EXIT(
          {
            c.run();
            std::exit(0);
          },
          ::testing::ExitedWithCode(0), "");
    }
  }
}

}  // namespace
