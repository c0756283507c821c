// Planar target recognition on 320x240 frames: training time, and one frame's
// recognition next to OpenCV's ORB (500 features) + brute-force Hamming
// matching + findHomography (RANSAC), one thread each, on the same frames.
// Frames show a photograph-like textured target (320x240) at a 40-degree
// viewpoint change, with any roll, scale 0.8 to 1.1, blur, noise and a
// lighting change. Counters: detection rate (found with every corner within
// 5 px) and the mean corner error of the correct detections, in pixels.

#include <benchmark/benchmark.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "core/Base/vuRandom.h"
#include "geometry/Image/vuHomography.h"
#include "recognition/viewsets/vuPlanarObjectRecognizer.h"
#include "tests/recognition/viewsets/vuPlanarFixtures.h"

namespace {

using namespace vuPlanarFixtures;

const cv::Size kFrame(320, 240);
const double kTilt = 40.0 * CV_PI / 180.0;
const double kCorrect = 5.0;

struct Scene {
  cv::Mat model;
  std::vector<cv::Mat> frames;
  std::vector<cv::Matx33d> truths;
};

const Scene& TheScene() {
  static const Scene scene = [] {
    Scene s;
    s.model = TexturedImage(320, 240, 42);
    const cv::Mat clutter = TexturedImage(kFrame.width, kFrame.height, 999);
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> uni(0, 1);
    for (int i = 0; i < 50; ++i) {
      const double roll = uni(rng) * 2 * CV_PI, axis = uni(rng) * CV_PI;
      const double scale = 0.8 + 0.3 * uni(rng);
      const cv::Matx33d H = ViewHomography(s.model.size(), roll, kTilt, axis, scale,
                                           kFrame.width * (0.45 + 0.1 * uni(rng)),
                                           kFrame.height * (0.45 + 0.1 * uni(rng)));
      ViewDegradation d;
      d.blurSigma = 0.6 + 0.6 * uni(rng);
      d.gain = 0.75 + 0.5 * uni(rng);
      d.offset = -15 + 30 * uni(rng);
      d.noiseSigma = 2 + 3 * uni(rng);
      s.frames.push_back(RenderView(s.model, H, kFrame, clutter, d, 300 + i));
      s.truths.push_back(H);
    }
    return s;
  }();
  return scene;
}

double CornerError(const cv::Matx33d& estimate, const cv::Matx33d& truth, cv::Size model) {
  double worst = 0;
  const cv::Point2d corners[4] = {{0, 0},
                                  {model.width - 1.0, 0},
                                  {model.width - 1.0, model.height - 1.0},
                                  {0, model.height - 1.0}};
  for (const cv::Point2d& c : corners) {
    const cv::Point2d a = Apply(estimate, c.x, c.y), b = Apply(truth, c.x, c.y);
    worst = std::max(worst, std::hypot(a.x - b.x, a.y - b.y));
  }
  return worst;
}

struct Accuracy {
  int correct = 0, frames = 0;
  double error = 0;
  void Add(bool found, double e) {
    ++frames;
    if (found && e <= kCorrect) ++correct, error += e;
  }
  void Report(benchmark::State& state) const {
    state.counters["detection_rate"] = frames ? double(correct) / frames : 0.0;
    state.counters["corner_error_px"] = correct ? error / correct : -1.0;
  }
};

std::unique_ptr<planar_object_recognizer> Train() {
  vuSrand(1234);
  auto r = std::make_unique<planar_object_recognizer>();
  r->SetTrainingValues(100, 0.1, 1000, 10, true);
  r->GetGenerator().SetScaleRanges(0.6f, 1.4f, 0.6f, 1.4f);
  r->BuildOrLoad(true, false, &TheScene().model, "", 32, 400, 3, 16, 3, nullptr);
  return r;
}

void BM_RecognizerTraining(benchmark::State& state) {
  cv::setNumThreads(1);
  for (auto _ : state) benchmark::DoNotOptimize(Train());
}
BENCHMARK(BM_RecognizerTraining)->Unit(benchmark::kSecond)->Iterations(1);

/// Arg 0: the recogniser as its Parts define it; 1: with PolishHomography.
void BM_RecognizerFrame(benchmark::State& state) {
  cv::setNumThreads(1);
  const Scene& scene = TheScene();
  static std::unique_ptr<planar_object_recognizer> r = Train();
  r->polish_homography = state.range(0) != 0;
  vuSrand(7);  // the same RANSAC draws on every run
  Accuracy accuracy;
  for (size_t i = 0; i < scene.frames.size(); ++i) {
    const bool found = r->DetectAndRefine(scene.frames[i]);
    cv::Matx33d H;
    for (int k = 0; k < 9; ++k) H.val[k] = r->GetHomography().data()[k];
    accuracy.Add(found, CornerError(H, scene.truths[i], scene.model.size()));
  }
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(r->DetectAndRefine(scene.frames[i]));
    i = (i + 1) % scene.frames.size();
  }
  accuracy.Report(state);
}
BENCHMARK(BM_RecognizerFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

/// ORB + brute-force matching + findHomography, the model's features computed once.
struct OrbPipeline {
  cv::Ptr<cv::ORB> orb = cv::ORB::create(500);
  cv::BFMatcher matcher{cv::NORM_HAMMING, true};
  std::vector<cv::KeyPoint> modelPoints;
  cv::Mat modelDescriptors;
  explicit OrbPipeline(const cv::Mat& model) {
    orb->detectAndCompute(model, cv::noArray(), modelPoints, modelDescriptors);
  }
  bool Find(const cv::Mat& frame, cv::Matx33d& H) {
    std::vector<cv::KeyPoint> points;
    cv::Mat descriptors;
    orb->detectAndCompute(frame, cv::noArray(), points, descriptors);
    if (descriptors.empty()) return false;
    std::vector<cv::DMatch> matches;
    matcher.match(modelDescriptors, descriptors, matches);
    if (matches.size() < 4) return false;
    std::vector<cv::Point2f> from, to;
    for (const cv::DMatch& m : matches) {
      from.push_back(modelPoints[m.queryIdx].pt);
      to.push_back(points[m.trainIdx].pt);
    }
    cv::Mat inliers;
    const cv::Mat h = cv::findHomography(from, to, cv::RANSAC, 3.0, inliers);
    if (h.empty() || cv::countNonZero(inliers) < 10) return false;
    H = cv::Matx33d(h);
    return true;
  }
};

void BM_OrbFrame(benchmark::State& state) {
  cv::setNumThreads(1);
  const Scene& scene = TheScene();
  OrbPipeline orb(scene.model);
  Accuracy accuracy;
  for (size_t i = 0; i < scene.frames.size(); ++i) {
    cv::Matx33d H = cv::Matx33d::eye();
    const bool found = orb.Find(scene.frames[i], H);
    accuracy.Add(found, CornerError(H, scene.truths[i], scene.model.size()));
  }
  size_t i = 0;
  for (auto _ : state) {
    cv::Matx33d H;
    benchmark::DoNotOptimize(orb.Find(scene.frames[i], H));
    i = (i + 1) % scene.frames.size();
  }
  accuracy.Report(state);
}
BENCHMARK(BM_OrbFrame)->Unit(benchmark::kMillisecond);

}  // namespace
