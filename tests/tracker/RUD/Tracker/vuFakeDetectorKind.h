#pragma once
// A detector kind for tracking tests: its detector "finds" the sample's card
// at its true pose in every frame (the card's box as the face), rates the
// quality it is told and keeps the regions it is told to leave out.

#include <opencv2/imgproc.hpp>

#include <array>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/tracker/RUD/Tracker/vuTrackingSequenceRun.h"
#include "tests/tracker/vuTrackerScratch.h"
#include "tracker/RUD/Config/vuPlanarDetectorParams.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/ObjectDetection/vuObjectDetector.h"
#include "tracker/RUD/Tracker/vuRUD_DetectorKinds.h"

namespace vuTest {

/// A face detector stand-in that "finds" the sample's card at its true pose
/// in every frame, the card's box as the face, and keeps the regions it is
/// told to leave out.
struct FakeFaces {
  static inline const vusSequenceTruth* truth = nullptr;
  static inline int frame = 0;
  static inline bool leftHalf = false;  // the face rectangle: the card box's left half
  static inline double shiftX = 0.0;    // added to the pose's x translation
  static inline std::vector<std::vector<std::array<int, 4>>> excluded;  // per detector made
  static inline int32_t kind = VU_DETECTOR_KIND_FACE;  // kinds with bit 0 set rate their quality
  static inline double quality = 0.0;                  // the rated quality
  static inline double scale = 1.0;                    // the face model's three scales
};

class FakeFaceDetector : public vucObjectDetector {
 public:
  FakeFaceDetector() : m_index(static_cast<int>(FakeFaces::excluded.size())) {
    FakeFaces::excluded.emplace_back();
    m_kind = FakeFaces::kind;
  }
  bool Init(int32_t, vucDetecParams*, const std::string&, const std::string&,
            const vusCameraParameters*) override {
    m_initialised = true;
    return true;
  }
  bool Detect(const IplImage*, int32_t, const IplImage*) override { return true; }
  double GetDetectQuality() override { return FakeFaces::quality; }
  bool ComputePose(double rotation[9], double translation[3]) override {
    const vusSequencePose& pose = FakeFaces::truth->frames[FakeFaces::frame].pose;
    std::copy(pose.R.begin(), pose.R.end(), rotation);
    std::copy(pose.T.begin(), pose.T.end(), translation);
    translation[0] += FakeFaces::shiftX;
    return true;
  }
  void AddExcludedRegion(int32_t x, int32_t y, int32_t w, int32_t h) override {
    FakeFaces::excluded[m_index].push_back({x, y, w, h});
  }
  void ClearExcludedRegions() override { FakeFaces::excluded[m_index].clear(); }

 private:
  int m_index;
};

inline bool FakeFaceRegion(vucObjectDetector&, int, int, int region[4]) {
  const auto& corners = FakeFaces::truth->frames[FakeFaces::frame].corners;
  cv::Rect box = cv::boundingRect(std::vector<cv::Point2f>(corners.begin(), corners.end()));
  region[0] = box.x;
  region[1] = box.y;
  region[2] = FakeFaces::leftHalf ? box.width / 2 : box.width;
  region[3] = box.height;
  return true;
}

inline bool FakeFaceScales(vucObjectDetector&, double scales[3]) {
  scales[0] = scales[1] = scales[2] = FakeFaces::scale;
  return true;
}

/// The fake face kind registered (the previous one back afterwards), and the
/// card as a face model file in a scratch folder.
struct FakeFaceKind {
  explicit FakeFaceKind(const vusSequenceTruth& truth, const char* tag = VU_DETECTOR_TAG_FACE)
      : tag(tag) {
    {
      std::ofstream vertices(model), triangles(model + ".tri");
      vertices << "-10 7.5 0\n10 7.5 0\n10 -7.5 0\n-10 -7.5 0\n";
      triangles << "0 1 2\n0 2 3\n";
    }
    vusRUD_DetectorKind kind;
    kind.detectorFactory = [] { return std::unique_ptr<vucObjectDetector>(new FakeFaceDetector); };
    kind.paramsFactory = [](const vucTargetConfig&, int32_t, const vusDetectorParameters&) {
      return std::make_unique<vucDetecParams>();
    };
    kind.faceRegion = FakeFaceRegion;
    kind.modelScales = FakeFaceScales;
    hadFace = FindDetectorKind(tag, saved);
    RegisterDetectorKind(tag, kind);
    FakeFaces::truth = &truth;
    FakeFaces::frame = 0;
    FakeFaces::leftHalf = false;
    FakeFaces::shiftX = 0.0;
    FakeFaces::excluded.clear();
    FakeFaces::kind = VU_DETECTOR_KIND_FACE;
    FakeFaces::quality = 0.0;
    FakeFaces::scale = 1.0;
  }
  ~FakeFaceKind() {
    if (hadFace)
      RegisterDetectorKind(tag, saved);
    else
      UnregisterDetectorKind(tag);
  }
  const char* tag;
  vuTrackerScratch scratch{false};
  const std::string model = scratch.Path().string() + "/card.txt";
  vusRUD_DetectorKind saved;
  bool hadFace = false;
};

}  // namespace vuTest
