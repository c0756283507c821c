#pragma once
// Face engines of engine types 1 (vucFaceOpenCVLearningFront) and 0
// (vucFaceOpenCVFront): a detected face counts only when it looks frontal,
// that is when corners of its left half match the mirrored right half. They
// stretch the head model to 0.9 of its width and 1.1 of its height.

#include "recognition/Input/FaceTracking/vuFaceOpenCV.h"

class vucFaceOpenCVLearningFront : public vucFaceOpenCV {
 public:
  vucFaceOpenCVLearningFront() : vucFaceOpenCVLearningFront(9, 5, false) {}

  bool FitMesh(FptProjectionMatrix* projection, vucMesh3D* mesh) override;
  bool DetectLandmarks(const IplImage* frame, vucFaceExcludedList& excluded) override;
  /// The frontal test needs strictly more matching corners than this.
  void SetIntParam(int32_t value) override { m_minMatches = value; }
  /// A corner matches when its correlation is strictly greater.
  void SetDoubleParam1(double value) override { m_correlationThreshold = value; }
  /// Quality level of the corner search.
  void SetDoubleParam2(double value) override { m_cornerQuality = value; }

  /// Score of a grey face region: the mean correlation of the matching
  /// corners, or -1 when there are not more than the minimum matches.
  double FrontalScore(const cv::Mat& region, int* matches = nullptr) const;

 protected:
  /// window: correlation window side; border: corners closer to the half's
  /// border (or equally close) are not compared; logScore: log each score.
  vucFaceOpenCVLearningFront(int window, int border, bool logScore)
      : m_window(window), m_border(border), m_logScore(logScore) {}

 private:
  int m_window;
  int m_border;
  bool m_logScore;
  int32_t m_minMatches = 0;
  double m_correlationThreshold = 0.0;
  double m_cornerQuality = 0.0;
};

class vucFaceOpenCVFront : public vucFaceOpenCVLearningFront {
 public:
  vucFaceOpenCVFront() : vucFaceOpenCVLearningFront(5, 3, true) {}
};
