#pragma once
// Face engine of engine type 3: the face cascade, then the two eyes and the
// mouth (or, with a single mouth point in the head model, the nose) inside the
// face, each with a cascade of its own. Depth and roll come from the eyes; the
// head model's width and height are fitted to the features by the view
// correlation. The engine keeps the base readiness (never ready), so the face
// detector does not run it.

#include <memory>
#include <string>
#include <vector>

#include "recognition/Input/FaceTracking/vuFaceTrackingEngine.h"

class vucFaceOpenCVFeatures : public vucFaceTrackingEngine {
 public:
  vucFaceOpenCVFeatures();
  ~vucFaceOpenCVFeatures() override;

  bool FitMesh(FptProjectionMatrix* projection, vucMesh3D* mesh) override;
  bool DetectLandmarks(const IplImage* frame, vucFaceExcludedList& excluded) override;
  /// A cascade that cannot be loaded is a critical error (raises).
  void LoadREyeCascade(const std::string& file) override;
  void LoadLEyeCascade(const std::string& file) override;
  void LoadMouthCascade(const std::string& file) override;
  void LoadNoseCascade(const std::string& file) override;
  bool SetFeatureIndexFile(const std::string& file) override { return LoadFeatureIndexFile(file); }

  // Choices among the detections of one region (region pixels); points are
  // in searched-image pixels. Each returns whether the feature was found.
  /// The last detection's centre, unless one detection lies strictly inside an
  /// earlier one: the point then keeps its value.
  static bool ChooseEye(const std::vector<vusFaceRect>& detections, const vusFaceRect& region,
                        vusFacePoint& point);
  /// The detection whose centre is lowest; its centre raised by 5 pixels.
  static bool ChooseMouth(const std::vector<vusFaceRect>& detections, const vusFaceRect& region,
                          vusFacePoint& point);
  /// The detection whose centre is nearest the region's centre on both axes.
  static bool ChooseNose(const std::vector<vusFaceRect>& detections, const vusFaceRect& region,
                         vusFacePoint& point);
  /// Roll of the eye line from the right eye to the left eye (radians).
  static double EyeRoll(const vusFacePoint& right, const vusFacePoint& left);

  void SetFeaturePoints(const vusFacePoint& right, const vusFacePoint& left, const vusFacePoint& mouth,
                        const vusFacePoint& nose);
  const vusFacePoint& GetRightEye() const { return m_rightEye; }
  const vusFacePoint& GetLeftEye() const { return m_leftEye; }
  const vusFacePoint& GetMouth() const { return m_mouth; }
  const vusFacePoint& GetNose() const { return m_nose; }
  bool HasFeatureCascades() const;

 private:
  struct Cascade;
  void LoadCascade(Cascade& cascade, const std::string& file);
  bool Search(Cascade& cascade, const cv::Mat& image, const vusFaceRect& region, bool canny,
              std::vector<vusFaceRect>& detections) const;

  std::unique_ptr<Cascade> m_rightEyeCascade, m_leftEyeCascade, m_mouthCascade, m_noseCascade;
  vusFacePoint m_rightEye, m_leftEye, m_mouth, m_nose;
  bool m_rightEyeFound = false, m_leftEyeFound = false, m_mouthFound = false, m_noseFound = false;
  vusFacePoint m_referencePoints[4];  // left eye, right eye, mouth, nose
};
