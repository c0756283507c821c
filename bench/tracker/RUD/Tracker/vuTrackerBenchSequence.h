#pragma once
// Benchmark helper: the 300-frame fast sequence (corners up to 20 px a frame,
// up to 50 degrees of tilt, blur, noise, lighting change) rendered by the
// project's sequence tool, encoded with H.264 and read back through the
// capture graph once per process, and the tracking context of one planar
// target on it whose keyframe is frame 0 at its ground-truth pose.
// VU_BENCH_FRAMES shortens the sequence.

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/Base/vuRandom.h"
#include "tests/tracker/RUD/Tracker/vuTrackingSequenceRun.h"
#include "tests/video/Input/vuRUD_InputPlayback.h"
#include "tools/sequences/vuSequenceFiles.h"

namespace vuBench {

/// The sequence's grey processing frames and its ground truth.
struct Sequence {
  std::vector<cv::Mat> frames;
  vusSequenceTruth truth;
  bool ok = false;
};

inline const Sequence& FastSequence() {
  static const std::unique_ptr<Sequence> sequence = [] {
    auto s = std::make_unique<Sequence>();
    cv::setNumThreads(1);  // one core, like the tracking thread
    vusSequenceSettings settings;
    settings.motion = vueSequenceMotion::Fast;
    const char* frames = std::getenv("VU_BENCH_FRAMES");
    settings.frames = frames && std::atoi(frames) >= 2 ? std::atoi(frames) : 300;
    const vucSequenceScene scene(settings);
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("vu_bench_sequence_" + std::to_string(getpid()));
    vusSequenceOutput output;
    output.folder = folder.string();
    output.movie = "fast.mp4";
    std::string error;
    if (!WriteSequence(scene, output, error)) {
      std::fprintf(stderr, "sequence: %s\n", error.c_str());
      return s;
    }
    s->truth = MakeSequenceTruth(scene, output.movieSettings.rate);
    vuTest::InputPlayback playback((folder / "fast.mp4").string(), settings.width,
                                   settings.height);
    for (cv::Mat frame = playback.Next(); !frame.empty(); frame = playback.Next())
      s->frames.push_back(frame.clone());
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    s->ok = s->frames.size() == s->truth.frames.size();
    return s;
  }();
  return *sequence;
}

/// Both random generators from their start, as in a fresh process.
inline void FreshRandom() {
  vuSrand(1);
  cv::theRNG() = cv::RNG();
}

/// The sequence's camera as the process camera and a loaded tracking context
/// of one target keyed on frame 0, in a scratch folder removed with it.
struct TrackerSetup {
  std::filesystem::path folder;
  vuTest::RegisteredXmlParser xml;
  vucTrackingContext context;
  bool ok = false;
  explicit TrackerSetup(const Sequence& s)
      : folder(std::filesystem::temp_directory_path() /
               ("vu_bench_context_" + std::to_string(getpid()))) {
    std::filesystem::create_directories(folder);
    cv::imwrite((folder / "keyframe_0.jpg").string(), s.frames[0]);
    vuTest::SequenceTarget target;
    target.keyframes = {0};
    std::ofstream((folder / "tracker.xml").string())
        << vuTest::SequenceTrackingXml(folder.string(), s.truth, {target}, 1, folder.string());
    vuTest::SetProcessCamera(s.truth.camera);
    ok = context.Load((folder / "tracker.xml").string());
  }
  ~TrackerSetup() {
    CameraBaseConfigRelease();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

}  // namespace vuBench
