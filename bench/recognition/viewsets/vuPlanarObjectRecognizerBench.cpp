// Planar target recognition on 320x240 frames rendered by the project's
// sequence tool (a card and a box's front face, tilts 0 to 60 degrees, far and
// near, defocus, noise, lighting), side by side on one core:
// - the recogniser trained with its defaults (BuildOrLoad with the training
//   record's default values, nothing else set);
// - ORB (500 features) + 2-NN Hamming matching with the ratio test (0.75) +
//   findHomography (RANSAC, 3 px), found with at least 10 inliers;
// - SIFT + 2-NN L2 matching with the ratio test (0.75) + findHomography, the same.
// Counters: rate (found with every model corner within 5 px of the truth),
// wrong (found with a corner further, or found in a frame without the target),
// median_px and p95_px (worst-corner error of the right ones); the time is per
// frame. BM_RecognizerOverOrb times the recogniser and ORB frame by frame in
// turn, for their ratio on a loaded machine. BM_RecognizerAffineRansac times
// the affine RANSAC alone on two steep views. BM_RecognizerSeeds trains with
// ten seeds of the process-wide generator and reports the spread of rate and
// wrong detections. BM_RecognizerPipelines compares the plain recogniser, the
// robust one, and the robust one with its former training values, on both
// scenes and on the bundled sample's movie against its ground truth.
// BM_RecognizerOption compares the recogniser trained and set up as a
// tracking configuration does, without and with its robust option, on both
// scenes and on a stone wall's picture seen along the sequence tool's smooth
// path: right, wrong (a corner more than 10 px off, or found without the
// target) and found, and the training time.

#include <benchmark/benchmark.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "core/Base/vuRandom.h"
#include "geometry/Image/vuHomography.h"
#include "recognition/viewsets/vuPlanarObjectRecognizer.h"
#include "tests/recognition/viewsets/vuPlanarFixtures.h"
#include "tests/recognition/viewsets/vuRecognitionScenes.h"
#include "tools/sequences/vuSequenceFiles.h"

namespace {

using namespace vuRecognitionScenes;

const double kCorrect = 5.0;
/// A pose this far off (worst corner, pixels) is a wrong detection however counted.
const double kWrong = 10.0;

const std::vector<Scene>& Scenes() {
  static const std::vector<Scene> scenes = [] {
    const std::vector<double> tilts = {0, 15, 30, 40, 45, 50, 55, 60};
    return std::vector<Scene>{MakeScene(vueSequenceScene::Planar, 3, tilts, 12, 12),
                              MakeScene(vueSequenceScene::Box, 5, tilts, 12, 12)};
  }();
  return scenes;
}

/// Finds the scene's target in a frame: true with the model-to-frame homography.
using Finder = std::function<bool(const cv::Mat& frame, cv::Matx33d& H)>;

struct Tally {
  int views = 0, right = 0, wrong = 0, wrong10 = 0;
  std::vector<double> errors;
  // Views and right detections by tilt: up to 30, 40 to 50, 55 and 60 degrees.
  int bandViews[3] = {0, 0, 0}, bandRight[3] = {0, 0, 0};
  void Add(bool found, double error, double tilt) {
    ++views;
    const int band = tilt <= 30 ? 0 : tilt <= 50 ? 1 : 2;
    ++bandViews[band];
    if (found && error <= kCorrect) ++bandRight[band];
    if (!found) return;
    wrong10 += error > kWrong;
    if (error <= kCorrect) {
      ++right;
      errors.push_back(error);
    } else {
      ++wrong;
    }
  }
  double Rate() const { return views ? double(right) / views : 0.0; }
  double Percentile(double q) const {
    if (errors.empty()) return -1;
    std::vector<double> e = errors;
    std::sort(e.begin(), e.end());
    return e[std::min(e.size() - 1, static_cast<size_t>(q * (e.size() - 1) + 0.5))];
  }
};

Tally Measure(const Scene& scene, const Finder& find) {
  Tally t;
  for (const View& v : scene.views) {
    cv::Matx33d H = cv::Matx33d::eye();
    const bool found = find(v.frame, H);
    t.Add(found, found ? WorstCornerError(H, v.truth, scene.model.size()) : 0.0, v.tilt);
  }
  for (const cv::Mat& frame : scene.empty) {
    cv::Matx33d H;
    if (find(frame, H)) ++t.wrong, ++t.wrong10;
  }
  return t;
}

void Report(benchmark::State& state, const std::vector<Tally>& tallies) {
  Tally all;
  for (const Tally& t : tallies) {
    all.views += t.views, all.right += t.right, all.wrong += t.wrong;
    all.errors.insert(all.errors.end(), t.errors.begin(), t.errors.end());
    for (int b = 0; b < 3; ++b) all.bandViews[b] += t.bandViews[b], all.bandRight[b] += t.bandRight[b];
  }
  const char* bands[3] = {"rate_0_30", "rate_40_50", "rate_55_60"};
  for (int b = 0; b < 3; ++b)
    state.counters[bands[b]] = all.bandViews[b] ? double(all.bandRight[b]) / all.bandViews[b] : 0.0;
  state.counters["rate"] = all.Rate();
  state.counters["wrong"] = all.wrong;
  state.counters["median_px"] = all.Percentile(0.5);
  state.counters["p95_px"] = all.Percentile(0.95);
  state.counters["views"] = all.views;
}

/// Runs the finder on every frame of both scenes for the timing loop.
void TimeFrames(benchmark::State& state, const std::vector<Finder>& finders) {
  size_t s = 0, i = 0;
  for (auto _ : state) {
    const Scene& scene = Scenes()[s];
    cv::Matx33d H;
    benchmark::DoNotOptimize(finders[s](scene.views[i].frame, H));
    if (++i == scene.views.size()) i = 0, s = (s + 1) % Scenes().size();
  }
}

std::unique_ptr<planar_object_recognizer> TrainWithDefaults(const cv::Mat& model, uint32_t seed) {
  vuSrand(seed);
  auto r = std::make_unique<planar_object_recognizer>();
  const vusRecognizerParameters d;
  if (!r->BuildOrLoad(true, false, &model, "", d.patch_size, d.max_keypoint_number, d.yape_radius,
                      d.tree_number, d.level_number_gausspyr, nullptr))
    return nullptr;
  return r;
}

Finder RecognizerFinder(planar_object_recognizer& r) {
  return [&r](const cv::Mat& frame, cv::Matx33d& H) {
    if (!r.DetectAndRefine(frame)) return false;
    for (int k = 0; k < 9; ++k) H.val[k] = r.GetHomography().data()[k];
    return true;
  };
}

void BM_RecognizerTraining(benchmark::State& state) {
  cv::setNumThreads(1);
  for (auto _ : state) benchmark::DoNotOptimize(TrainWithDefaults(Scenes()[0].model, 1234));
}
BENCHMARK(BM_RecognizerTraining)->Unit(benchmark::kSecond)->Iterations(1);

/// One recogniser per scene trained with the defaults (seed 1234), trained
/// once for the benchmarks that use them; empty when a training failed.
std::vector<planar_object_recognizer*> TrainedRecognizers() {
  static std::vector<std::unique_ptr<planar_object_recognizer>> trained = [] {
    cv::setNumThreads(1);
    std::vector<std::unique_ptr<planar_object_recognizer>> out;
    for (const Scene& scene : Scenes()) out.push_back(TrainWithDefaults(scene.model, 1234));
    return out;
  }();
  std::vector<planar_object_recognizer*> out;
  for (const auto& r : trained) {
    if (!r) return {};
    r->polish_homography = true;
    out.push_back(r.get());
  }
  return out;
}

/// TrainedRecognizers on one OpenCV thread; when a training failed, empty and
/// the row skipped with an error.
std::vector<planar_object_recognizer*> TrainedOrSkip(benchmark::State& state) {
  cv::setNumThreads(1);
  std::vector<planar_object_recognizer*> recognizers = TrainedRecognizers();
  if (recognizers.empty()) state.SkipWithError("training failed");
  return recognizers;
}

/// Arg 1: the defaults (polishing on); 0: polishing off.
void BM_RecognizerFrame(benchmark::State& state) {
  const std::vector<planar_object_recognizer*> recognizers = TrainedOrSkip(state);
  if (recognizers.empty()) return;
  std::vector<Finder> finders;
  std::vector<Tally> tallies;
  for (size_t s = 0; s < Scenes().size(); ++s) {
    recognizers[s]->polish_homography = state.range(0) != 0;
    finders.push_back(RecognizerFinder(*recognizers[s]));
    vuSrand(7);  // the same RANSAC draws on every run
    tallies.push_back(Measure(Scenes()[s], finders.back()));
  }
  TimeFrames(state, finders);
  Report(state, tallies);
  for (planar_object_recognizer* r : recognizers) r->polish_homography = true;
}
BENCHMARK(BM_RecognizerFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

/// The affine RANSAC alone (FitAffineRansac, the same draws each time) on
/// each scene's first view at 55 degrees or more: few right matches, many
/// draws. Counter: the share of fits that found an affinity.
void BM_RecognizerAffineRansac(benchmark::State& state) {
  const std::vector<planar_object_recognizer*> recognizers = TrainedOrSkip(state);
  if (recognizers.empty()) return;
  std::vector<planar_object_recognizer*> prepared;
  for (size_t s = 0; s < Scenes().size(); ++s) {
    planar_object_recognizer& r = *recognizers[s];
    for (const View& v : Scenes()[s].views)
      if (v.tilt >= 55 && r.SetInputImage(v.frame)) {
        r.MatchKeypoints();
        prepared.push_back(&r);
        break;
      }
  }
  int found = 0;
  for (auto _ : state)
    for (planar_object_recognizer* r : prepared) {
      vuSrand(7);
      found += r->FitAffineRansac();
    }
  state.counters["frames"] = static_cast<double>(prepared.size());
  state.counters["found_share"] =
      state.iterations() ? double(found) / (state.iterations() * prepared.size()) : 0.0;
}
BENCHMARK(BM_RecognizerAffineRansac)->Unit(benchmark::kMicrosecond);

/// A feature detector + 2-NN matching with the ratio test + findHomography,
/// the model's features computed once.
struct FeaturePipeline {
  cv::Ptr<cv::Feature2D> features;
  cv::BFMatcher matcher;
  std::vector<cv::KeyPoint> modelPoints;
  cv::Mat modelDescriptors;
  FeaturePipeline(cv::Ptr<cv::Feature2D> f, int norm, const cv::Mat& model)
      : features(f), matcher(norm) {
    features->detectAndCompute(model, cv::noArray(), modelPoints, modelDescriptors);
  }
  bool Find(const cv::Mat& frame, cv::Matx33d& H) {
    std::vector<cv::KeyPoint> points;
    cv::Mat descriptors;
    features->detectAndCompute(frame, cv::noArray(), points, descriptors);
    if (descriptors.rows < 2 || modelDescriptors.empty()) return false;
    std::vector<std::vector<cv::DMatch>> knn;
    matcher.knnMatch(modelDescriptors, descriptors, knn, 2);
    std::vector<cv::Point2f> from, to;
    for (const auto& m : knn)
      if (m.size() == 2 && m[0].distance < 0.75f * m[1].distance) {
        from.push_back(modelPoints[m[0].queryIdx].pt);
        to.push_back(points[m[0].trainIdx].pt);
      }
    if (from.size() < 10) return false;
    cv::Mat inliers;
    const cv::Mat h = cv::findHomography(from, to, cv::RANSAC, 3.0, inliers);
    if (h.empty() || cv::countNonZero(inliers) < 10) return false;
    H = cv::Matx33d(h);
    return true;
  }
};

void FeatureBenchmark(benchmark::State& state, const std::function<cv::Ptr<cv::Feature2D>()>& make,
                      int norm) {
  cv::setNumThreads(1);
  std::vector<std::unique_ptr<FeaturePipeline>> pipelines;
  std::vector<Finder> finders;
  std::vector<Tally> tallies;
  for (const Scene& scene : Scenes()) {
    pipelines.push_back(std::make_unique<FeaturePipeline>(make(), norm, scene.model));
    FeaturePipeline* p = pipelines.back().get();
    finders.push_back([p](const cv::Mat& frame, cv::Matx33d& H) { return p->Find(frame, H); });
    cv::setRNGSeed(7);
    tallies.push_back(Measure(scene, finders.back()));
  }
  TimeFrames(state, finders);
  Report(state, tallies);
}

void BM_OrbFrame(benchmark::State& state) {
  FeatureBenchmark(state, [] { return cv::ORB::create(500); }, cv::NORM_HAMMING);
}
BENCHMARK(BM_OrbFrame)->Unit(benchmark::kMillisecond);

void BM_SiftFrame(benchmark::State& state) {
  FeatureBenchmark(state, [] { return cv::SIFT::create(); }, cv::NORM_L2);
}
BENCHMARK(BM_SiftFrame)->Unit(benchmark::kMillisecond);

double ThreadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + 1e-9 * t.tv_nsec;
}

/// The recogniser (defaults) and ORB on the same frames in turn, each frame's
/// thread CPU time summed per pipeline: their ratio holds on a loaded machine,
/// where two separate runs drift apart. Counters: ms a frame of each, and
/// recognizer_over_orb.
void BM_RecognizerOverOrb(benchmark::State& state) {
  const std::vector<planar_object_recognizer*> recognizers = TrainedOrSkip(state);
  if (recognizers.empty()) return;
  std::vector<std::unique_ptr<FeaturePipeline>> orb;
  for (const Scene& scene : Scenes())
    orb.push_back(std::make_unique<FeaturePipeline>(cv::ORB::create(500), cv::NORM_HAMMING,
                                                    scene.model));
  double recognizerSeconds = 0, orbSeconds = 0;
  int frames = 0;
  size_t s = 0, i = 0;
  for (auto _ : state) {
    const cv::Mat& frame = Scenes()[s].views[i].frame;
    cv::Matx33d H;
    const double t0 = ThreadSeconds();
    benchmark::DoNotOptimize(recognizers[s]->DetectInImage(frame));
    const double t1 = ThreadSeconds();
    benchmark::DoNotOptimize(orb[s]->Find(frame, H));
    orbSeconds += ThreadSeconds() - t1;
    recognizerSeconds += t1 - t0;
    ++frames;
    if (++i == Scenes()[s].views.size()) i = 0, s = (s + 1) % Scenes().size();
  }
  state.counters["recognizer_ms"] = 1e3 * recognizerSeconds / std::max(frames, 1);
  state.counters["orb_ms"] = 1e3 * orbSeconds / std::max(frames, 1);
  state.counters["recognizer_over_orb"] = orbSeconds > 0 ? recognizerSeconds / orbSeconds : 0.0;
}
// Every view of both scenes, four times over.
BENCHMARK(BM_RecognizerOverOrb)->Unit(benchmark::kMillisecond)->Iterations(4 * 192);

/// Ten trainings with different seeds: the spread of rate and wrong detections.
void BM_RecognizerSeeds(benchmark::State& state) {
  cv::setNumThreads(1);
  double lowest = 1, highest = 0, steepLowest = 1, steepHighest = 0;
  int mostWrong = 0, failed = 0;
  for (auto _ : state) {
    for (uint32_t seed = 1; seed <= 10; ++seed) {
      std::vector<Tally> tallies;
      bool trained = true;
      for (const Scene& scene : Scenes()) {
        auto r = TrainWithDefaults(scene.model, seed * 7717u);
        if (!r) {
          trained = false;
          break;
        }
        vuSrand(seed);
        tallies.push_back(Measure(scene, RecognizerFinder(*r)));
      }
      if (!trained) {
        ++failed;
        continue;
      }
      Tally all;
      for (const Tally& t : tallies) {
        all.views += t.views, all.right += t.right, all.wrong += t.wrong;
        all.bandViews[2] += t.bandViews[2], all.bandRight[2] += t.bandRight[2];
      }
      const double steep = all.bandViews[2] ? double(all.bandRight[2]) / all.bandViews[2] : 0.0;
      lowest = std::min(lowest, all.Rate());
      highest = std::max(highest, all.Rate());
      steepLowest = std::min(steepLowest, steep);
      steepHighest = std::max(steepHighest, steep);
      mostWrong = std::max(mostWrong, all.wrong);
      std::printf("seed %u: rate %.3f, 55-60 degrees %.3f, wrong %d\n", seed, all.Rate(), steep,
                  all.wrong);
      std::fflush(stdout);
    }
  }
  state.counters["rate_min"] = lowest;
  state.counters["rate_max"] = highest;
  state.counters["rate_55_60_min"] = steepLowest;
  state.counters["rate_55_60_max"] = steepHighest;
  state.counters["wrong_max"] = mostWrong;
  state.counters["failed"] = failed;
}
BENCHMARK(BM_RecognizerSeeds)->Unit(benchmark::kSecond)->Iterations(1);

/// The ways a recogniser can be set up for BM_RecognizerPipelines.
void SetUpPipeline(planar_object_recognizer& r, int way) {
  r.robust_recognition = way == 1 || way == 2;
  r.confirm_detections = way != 3;
  if (way == 1) r.SetTrainingValues(100, 0.1, 1000, r.tree_depth, true);
  if (way == 2) {
    // The robust recogniser's former values: fewer, looser training views
    // kept per grid cell, deeper trees, a smaller affine support.
    r.SetTrainingValues(100, 0.1, 1000, 12, true);
    r.min_support_affine = 7;
  }
}

/// The bundled sample's movie and ground truth, with the model picture its
/// configuration trains from (the keyframe, frame 0, seen head-on at 320 pixels).
struct Sample {
  bool ok = false;
  vusSequenceTruth truth;
  std::vector<cv::Mat> frames;
  cv::Mat model;
  cv::Matx33d modelToFrame0;
  Sample() {
    const std::string folder = std::string(VU_SAMPLES_DIR) + "/planar_target/";
    std::string error;
    if (!ReadSequenceTruth(folder + "poses.txt", truth, error)) return;
    cv::VideoCapture movie(folder + "sequence.mp4");
    cv::Mat bgr;
    while (movie.read(bgr)) frames.push_back(Grey(bgr));
    const cv::Mat keyframe = cv::imread(folder + "keyframe_0.jpg", cv::IMREAD_GRAYSCALE);
    if (frames.size() != truth.frames.size() || keyframe.empty()) return;
    const int w = 320, h = static_cast<int>(w * truth.height / truth.width);
    modelToFrame0 = Truth(0, cv::Size(w, h));
    cv::warpPerspective(keyframe, model, cv::Mat(modelToFrame0), cv::Size(w, h),
                        cv::INTER_LINEAR | cv::WARP_INVERSE_MAP);
    ok = true;
  }
  /// Model pixels (centres at integers) to frame k's pixels.
  cv::Matx33d Truth(size_t k, cv::Size model) const {
    // Truth corners: x+ y+, x- y+, x- y-, x+ y- of the plane (y up).
    const std::vector<cv::Point2d>& c = truth.frames[k].corners;
    const double W = model.width - 0.5, H = model.height - 0.5;
    const cv::Point2f from[4] = {{float(W), -0.5f}, {-0.5f, -0.5f}, {-0.5f, float(H)}, {float(W), float(H)}};
    const cv::Point2f to[4] = {c[0], c[1], c[2], c[3]};
    return cv::Matx33d(cv::getPerspectiveTransform(from, to));
  }
};

const Sample& TheSample() {
  static const Sample sample;
  return sample;
}

/// Arg 0: the plain recogniser with its defaults; 1: robust, trained on 100
/// views at 0.1 with bins (as configurations do); 2: robust with its former
/// training values; 3: plain without its checks. Per test scene and on the sample (trained as
/// its configuration says: 100 views at 0.1, 300 points, bins when creating
/// and detecting): found, found more than 10 px off, training seconds.
void BM_RecognizerPipelines(benchmark::State& state) {
  cv::setNumThreads(1);
  const int way = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::vector<Tally> tallies;
    double training = 0;
    for (const Scene& scene : Scenes()) {
      vuSrand(1234);
      planar_object_recognizer r;
      SetUpPipeline(r, way);
      const vusRecognizerParameters d;
      const double t0 = ThreadSeconds();
      if (!r.BuildOrLoad(true, false, &scene.model, "", d.patch_size, d.max_keypoint_number,
                         d.yape_radius, d.tree_number, d.level_number_gausspyr, nullptr)) {
        state.SkipWithError("training failed");
        return;
      }
      training += ThreadSeconds() - t0;
      vuSrand(7);
      tallies.push_back(Measure(scene, RecognizerFinder(r)));
      std::printf("way %d %s: %d model points, %d / %d found within 5 px, %d wrong (>5 px or "
                  "empty), %d over 10 px, bands %d/%d %d/%d %d/%d\n",
                  way, scene.name.c_str(), r.GetModelPointCount(), tallies.back().right,
                  tallies.back().views, tallies.back().wrong, tallies.back().wrong10,
                  tallies.back().bandRight[0], tallies.back().bandViews[0],
                  tallies.back().bandRight[1], tallies.back().bandViews[1],
                  tallies.back().bandRight[2], tallies.back().bandViews[2]);
    }
    state.counters["scene_training_s"] = training / Scenes().size();
    Report(state, tallies);
    int wrong10 = 0;
    for (const Tally& t : tallies) wrong10 += t.wrong10;
    state.counters["scene_wrong_10px"] = wrong10;

    const Sample& sample = TheSample();
    if (!sample.ok) {
      state.SkipWithError("sample unreadable");
      return;
    }
    vuSrand(1);
    planar_object_recognizer r;
    SetUpPipeline(r, way);
    if (way != 2) r.SetTrainingValues(100, 0.1, 1000, r.tree_depth, true);
    r.UseBinsWhenDetecting();
    const double t0 = ThreadSeconds();
    if (!r.BuildOrLoad(true, false, &sample.model, "", 32, 300, 3, 16, 3, nullptr)) {
      state.SkipWithError("sample training failed");
      return;
    }
    state.counters["sample_training_s"] = ThreadSeconds() - t0;
    int found = 0, right = 0, off10 = 0;
    double worstRight = 0;
    for (size_t k = 0; k < sample.frames.size(); ++k) {
      if (!r.DetectAndRefine(sample.frames[k])) continue;
      ++found;
      cv::Matx33d H;
      for (int i = 0; i < 9; ++i) H.val[i] = r.GetHomography().data()[i];
      const double e = WorstCornerError(H, sample.Truth(k, sample.model.size()), sample.model.size());
      if (e > kWrong) {
        ++off10;
        std::printf("way %d sample frame %zu: %.1f px off\n", way, k, e);
      } else {
        ++right, worstRight = std::max(worstRight, e);
      }
    }
    std::printf("way %d sample: %d model points, %d / %zu found, %d right, %d over 10 px, worst "
                "right %.2f px\n",
                way, r.GetModelPointCount(), found, sample.frames.size(), right, off10, worstRight);
    state.counters["sample_found"] = found;
    state.counters["sample_wrong_10px"] = off10;
  }
}
BENCHMARK(BM_RecognizerPipelines)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kSecond)->Iterations(1);

/// A stone wall's picture (vuPlanarFixtures::StoneWall, 800 x 600) as the
/// planar target of the sequence tool's smooth path: 300 frames of 320 x 240
/// moving in scale (0.7 to 1.3 of its distance) and tilt (0 to 40 degrees)
/// with roll, defocus, motion blur, lighting and noise, in an H.264 movie, as
/// "vu_make_sequence <folder> --picture stones.png" writes it. The model is
/// the tool's target picture at 320 pixels, as a configuration's keyframe
/// view is.
/// VU_RECOGNITION_SEQUENCE=<folder> measures a sequence the tool wrote there
/// instead (sequence.mp4, poses.txt, target.png or target.jpg), such as one
/// of a photograph: "vu_make_sequence <folder> --picture photo.jpg".
struct TexturedSequence {
  bool ok = false;
  std::string name = "stones";
  vusSequenceTruth truth;
  std::vector<cv::Mat> frames;
  cv::Mat model;
  TexturedSequence() {
    namespace fs = std::filesystem;
    std::string error;
    fs::path folder;
    if (const char* given = std::getenv("VU_RECOGNITION_SEQUENCE"); given && *given) {
      folder = fs::path(given).lexically_normal();
      if (folder.filename().empty()) folder = folder.parent_path();
      name = folder.filename().string();
    } else {
      folder = fs::temp_directory_path() / "vu_recognition_bench_stones";
      fs::create_directories(folder);
      const std::string picture = (folder / "stones.png").string();
      if (!cv::imwrite(picture, vuPlanarFixtures::StoneWall(800, 600, 3))) return;
      vusSequenceSettings settings;
      settings.picture = picture;
      vusSequenceOutput output;
      output.folder = folder.string();
      output.movie = "sequence.mp4";
      if (!WriteSequence(vucSequenceScene(settings), output, error)) {
        std::fprintf(stderr, "textured sequence: %s\n", error.c_str());
        return;
      }
    }
    if (!ReadSequenceTruth((folder / "poses.txt").string(), truth, error)) {
      std::fprintf(stderr, "textured sequence: %s\n", error.c_str());
      return;
    }
    cv::VideoCapture movie((folder / "sequence.mp4").string());
    cv::Mat bgr;
    while (movie.read(bgr)) frames.push_back(Grey(bgr));
    cv::Mat target = cv::imread((folder / "target.png").string(), cv::IMREAD_GRAYSCALE);
    if (target.empty()) target = cv::imread((folder / "target.jpg").string(), cv::IMREAD_GRAYSCALE);
    if (frames.size() != truth.frames.size() || target.empty()) {
      std::fprintf(stderr, "textured sequence in %s: %zu pictures, %zu poses%s\n",
                   folder.string().c_str(), frames.size(), truth.frames.size(),
                   target.empty() ? ", no target picture" : "");
      return;
    }
    cv::resize(target, model, cv::Size(320, target.rows * 320 / target.cols), 0, 0, cv::INTER_AREA);
    ok = true;
  }
  /// Model pixels (centres at integers) to frame k's pixels.
  cv::Matx33d Truth(size_t k) const {
    // Truth corners: x+ y+, x- y+, x- y-, x+ y- of the plane (y up).
    const std::vector<cv::Point2d>& c = truth.frames[k].corners;
    const float W = model.cols - 0.5f, H = model.rows - 0.5f;
    const cv::Point2f from[4] = {{W, -0.5f}, {-0.5f, -0.5f}, {-0.5f, H}, {W, H}};
    const cv::Point2f to[4] = {c[0], c[1], c[2], c[3]};
    return cv::Matx33d(cv::getPerspectiveTransform(from, to));
  }
};

const TexturedSequence& Stones() {
  static const TexturedSequence sequence;
  return sequence;
}

/// Arg 0: the recogniser as a tracking configuration sets it up (100 views at
/// 0.1, bins when creating and detecting, 400 points, 16 trees); 1: the same
/// with robust_recognition. Counters per data set: right, wrong (worst corner
/// over 10 px, or found without the target), found, and training seconds.
void BM_RecognizerOption(benchmark::State& state) {
  cv::setNumThreads(1);
  const bool robust = state.range(0) != 0;
  const vusRecognizerParameters d;
  auto train = [&](planar_object_recognizer& r, const cv::Mat& model, uint32_t seed, double& seconds) {
    vuSrand(seed);
    r.robust_recognition = robust;
    r.SetTrainingValues(d.views_number, d.min_view_rate, d.sample_number_for_refining, d.tree_depth,
                        d.use_bins_when_creating_model);
    r.UseBinsWhenDetecting();
    const double t0 = ThreadSeconds();
    const bool ok = r.BuildOrLoad(true, false, &model, "", d.patch_size, d.max_keypoint_number,
                                  d.yape_radius, d.tree_number, d.level_number_gausspyr, nullptr);
    seconds += ThreadSeconds() - t0;
    return ok;
  };
  for (auto _ : state) {
    int right = 0, wrong = 0, found = 0;
    double training = 0;
    for (const Scene& scene : Scenes()) {
      planar_object_recognizer r;
      if (!train(r, scene.model, 1234, training)) {
        state.SkipWithError("training failed");
        return;
      }
      vuSrand(7);
      const Tally t = Measure(scene, RecognizerFinder(r));
      std::printf("%s %s: %d model points, %d views and %zu empty frames: %d right, %d wrong, "
                  "%d found\n",
                  robust ? "robust" : "default", scene.name.c_str(), r.GetModelPointCount(),
                  t.views, scene.empty.size(), t.right + t.wrong - t.wrong10, t.wrong10,
                  t.right + t.wrong);
      right += t.right + t.wrong - t.wrong10, wrong += t.wrong10, found += t.right + t.wrong;
    }
    state.counters["scenes_right"] = right;
    state.counters["scenes_wrong"] = wrong;
    state.counters["scenes_found"] = found;
    state.counters["scene_training_s"] = training / Scenes().size();

    const TexturedSequence& stones = Stones();
    if (!stones.ok) {
      state.SkipWithError("textured sequence not made");
      return;
    }
    planar_object_recognizer r;
    double seconds = 0;
    if (!train(r, stones.model, 1, seconds)) {
      state.SkipWithError("textured sequence training failed");
      return;
    }
    right = wrong = found = 0;
    vuSrand(7);
    for (size_t k = 0; k < stones.frames.size(); ++k) {
      if (!r.DetectAndRefine(stones.frames[k])) continue;
      ++found;
      cv::Matx33d H;
      for (int i = 0; i < 9; ++i) H.val[i] = r.GetHomography().data()[i];
      const double e = WorstCornerError(H, stones.Truth(k), stones.model.size());
      if (e > kWrong) {
        ++wrong;
        std::printf("%s %s frame %zu: %.1f px off\n", robust ? "robust" : "default",
                    stones.name.c_str(), k, e);
      } else {
        ++right;
      }
    }
    std::printf("%s %s: %d model points, %zu frames: %d right, %d wrong, %d found, training "
                "%.1f s\n",
                robust ? "robust" : "default", stones.name.c_str(), r.GetModelPointCount(),
                stones.frames.size(), right, wrong, found, seconds);
    std::fflush(stdout);
    state.counters["stones_right"] = right;
    state.counters["stones_wrong"] = wrong;
    state.counters["stones_found"] = found;
    state.counters["stones_training_s"] = seconds;
  }
}
BENCHMARK(BM_RecognizerOption)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
