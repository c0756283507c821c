/*
 * Finds the eyes and a third feature inside the detected face and fits the head model to them.
 * DetectLandmarks runs the face search, then a cascade on a part of the face for each feature, and
 * the Choose functions reduce the hits to one point. FitMesh derives depth, roll, model scales and
 * pose from those points and m_face, so they must be set first. The mesh stays scaled between
 * calls and m_meshScales records by how much, so the same mesh has to be passed each time.
 * IsSingleMouthPoint decides between nose and mouth throughout.
 */
#include "recognition/Input/FaceTracking/vuFaceOpenCVFeatures.h"

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

#include <cmath>
#include <cstdlib>

#include "core/Error/vuErrorReporter.h"
#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "core/Log/vuRUD_MessageManager.h"
#include "geometry/Geometry/FptProjectionMatrix.h"
#include "geometry/Geometry/vuMesh3D.h"
#include "recognition/Input/FaceTracking/vuViewCorrelation.h"

namespace {

const char* const kCascadeFallback = "Unable to read the file '%s'\n";
const char* const kFeaturesFitResult = "scaleX = %f, scaleY = %f, dx = %f, dy = %f, dz = %f\n ";
const char* const kFitConsole = "scalex =%f scaley =%f dx =%f dy =%f dz =%f\n";
constexpr int32_t kFeaturesUnreadableFile = 102;

constexpr double kFeatureScale = 1.2;
constexpr int kFeatureNeighbours = 3;
constexpr int32_t kFeaturesStablePosition = 19;
constexpr int32_t kFeaturesStableSize = 39;
// Pixels on one axis: a feature point that moves 19 from its reference still counts as still, one
// that moves 20 restarts the stability count.
constexpr int32_t kFeatureMove = 20;
constexpr int32_t kFeaturesFitIterations = 10000;
constexpr double kFeaturesFitErrorLimit = 500000;

// A shared edge is enough to fail, so a rectangle is not inside an identical one.
bool StrictlyInside(const vusFaceRect& inner, const vusFaceRect& outer) {
  return inner.x > outer.x && inner.y > outer.y && inner.x + inner.width < outer.x + outer.width &&
         inner.y + inner.height < outer.y + outer.height;
}

// R = Rz(c) Ry(b) Rx(a), row-major.
void AnglesToRotation(double a, double b, double c, float R[9]) {
  const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
  const double cc = std::cos(c), sc = std::sin(c);
  const double m[9] = {cb * cc, sb * sa * cc - sc * ca, sc * sa + sb * ca * cc,
                       sc * cb, ca * cc + sb * sc * sa, sb * sc * ca - sa * cc,
                       -sb,     cb * sa,                cb * ca};
  for (int i = 0; i < 9; ++i) R[i] = static_cast<float>(m[i]);
}

}  // namespace

// Defined here so that the header needs no OpenCV detection types. The loaded flag decides whether
// Search uses the classifier at all.
struct vucFaceOpenCVFeatures::Cascade {
  cv::CascadeClassifier classifier;
  std::string file;
  bool loaded = false;
};

vucFaceOpenCVFeatures::vucFaceOpenCVFeatures()
    : m_rightEyeCascade(std::make_unique<Cascade>()),
      m_leftEyeCascade(std::make_unique<Cascade>()),
      m_mouthCascade(std::make_unique<Cascade>()),
      m_noseCascade(std::make_unique<Cascade>()) {}

// Has to stand after the definition of Cascade, since the unique_ptr members need the complete
// type to delete it.
vucFaceOpenCVFeatures::~vucFaceOpenCVFeatures() = default;

// An empty name, a failed load and an OpenCV exception all end the same way: loaded is false and
// the error is reported. The flag is settled before the report, so it holds even if the report
// raises.
void vucFaceOpenCVFeatures::LoadCascade(Cascade& cascade, const std::string& file) {
  cascade.file = file;
  try {
    cascade.loaded = !file.empty() && cascade.classifier.load(file) && !cascade.classifier.empty();
  } catch (const cv::Exception&) {
    cascade.loaded = false;
  }
  if (cascade.loaded) return;
  // The text from the message table serves as the format with the file name as its one argument,
  // so a changed text must keep a single %s. The built-in text steps in when the table gives none.
  std::string format = RUD_Message(kFeaturesUnreadableFile);
  if (format.empty()) format = kCascadeFallback;
  VU_REPORT_ERROR(format.c_str(), file.c_str());
}

void vucFaceOpenCVFeatures::LoadREyeCascade(const std::string& file) { LoadCascade(*m_rightEyeCascade, file); }
void vucFaceOpenCVFeatures::LoadLEyeCascade(const std::string& file) { LoadCascade(*m_leftEyeCascade, file); }
void vucFaceOpenCVFeatures::LoadMouthCascade(const std::string& file) { LoadCascade(*m_mouthCascade, file); }
void vucFaceOpenCVFeatures::LoadNoseCascade(const std::string& file) { LoadCascade(*m_noseCascade, file); }

bool vucFaceOpenCVFeatures::HasFeatureCascades() const {
  return m_rightEyeCascade->loaded && m_leftEyeCascade->loaded &&
         (IsSingleMouthPoint() ? m_noseCascade->loaded : m_mouthCascade->loaded);
}

// Replaces the points without a search. The found flags stay as they are; FitMesh does not read
// them.
void vucFaceOpenCVFeatures::SetFeaturePoints(const vusFacePoint& right, const vusFacePoint& left,
                                             const vusFacePoint& mouth, const vusFacePoint& nose) {
  m_rightEye = right;
  m_leftEye = left;
  m_mouth = mouth;
  m_nose = nose;
}

// The order of the detections matters. With {10,10,40,40} followed by {15,15,20,20} the second
// lies inside the first, so the result is true and the point stays what it was before the call. In
// the reverse order the larger one is last and its centre is taken.
bool vucFaceOpenCVFeatures::ChooseEye(const std::vector<vusFaceRect>& detections,
                                      const vusFaceRect& region, vusFacePoint& point) {
  if (detections.empty()) return false;
  for (size_t i = 1; i < detections.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (StrictlyInside(detections[i], detections[j])) return true;  // point kept
  const vusFaceRect& d = detections.back();
  point = {region.x + d.x + d.width / 2, region.y + d.y + d.height / 2};
  return true;
}

bool vucFaceOpenCVFeatures::ChooseMouth(const std::vector<vusFaceRect>& detections,
                                        const vusFaceRect& region, vusFacePoint& point) {
  // Starting at 0 means a detection whose centre is on the region's top row is never chosen. Of
  // two equally low centres the first one stays. In a region at (100, 200), the detection
  // {10,30,40,20} gives the point (130, 235).
  int32_t lowest = 0;
  const vusFaceRect* best = nullptr;
  for (const vusFaceRect& d : detections)
    if (d.y + d.height / 2 > lowest) {
      lowest = d.y + d.height / 2;
      best = &d;
    }
  if (!best) return false;
  point = {region.x + best->x + best->width / 2, region.y + best->y + best->height / 2 - 5};
  return true;
}

bool vucFaceOpenCVFeatures::ChooseNose(const std::vector<vusFaceRect>& detections,
                                       const vusFaceRect& region, vusFacePoint& point) {
  const int32_t cx = region.width / 2, cy = region.height / 2;
  // The empty start rectangle has its centre at the region's corner, so a first candidate must be
  // nearer than half the region on both axes. In a 120 by 120 region a centre at (50, 70) is
  // taken; a later one at (58, 75) is nearer in x but not in y and does not replace it.
  vusFaceRect best{0, 0, 0, 0};
  bool chosen = false;
  for (const vusFaceRect& d : detections) {
    const int32_t dx = std::abs(d.x + d.width / 2 - cx), dy = std::abs(d.y + d.height / 2 - cy);
    const int32_t bx = std::abs(best.x + best.width / 2 - cx), by = std::abs(best.y + best.height / 2 - cy);
    if (dx < bx && dy < by) {
      best = d;
      chosen = true;
    }
  }
  if (!chosen) return false;
  point = {region.x + best.x + best.width / 2, region.y + best.y + best.height / 2};
  return true;
}

double vucFaceOpenCVFeatures::EyeRoll(const vusFacePoint& right, const vusFacePoint& left) {
  // Also covers two identical points, which would otherwise divide zero by zero below.
  if (right.y == left.y) return 0.0;
  const double dx = left.x - right.x, dy = left.y - right.y;
  // The absolute value keeps the angle between 0 and 90 degrees, whichever eye is further left;
  // the sign follows separately. Right eye (200, 100) and left eye (100, 120) give about +11.3
  // degrees; with the left eye at (100, 80) it is -11.3.
  const double roll = std::acos(std::fabs(dx) / std::sqrt(dx * dx + dy * dy));
  const bool negate = (left.x < right.x && left.y < right.y) || (left.x >= right.x && left.y >= right.y);
  return negate ? -roll : roll;
}

bool vucFaceOpenCVFeatures::Search(Cascade& cascade, const cv::Mat& image, const vusFaceRect& region,
                                   bool canny, std::vector<vusFaceRect>& detections) const {
  // Callers reuse one vector for several features, so hits of the previous search must go even
  // when this one cannot run.
  detections.clear();
  if (!cascade.loaded) return false;
  // Regions reaching outside the image are cut to it (offsets stay those of the region).
  const cv::Rect wanted(region.x, region.y, region.width, region.height);
  const cv::Rect inside = wanted & cv::Rect(0, 0, image.cols, image.rows);
  if (inside.width <= 0 || inside.height <= 0) return false;
  const cv::Mat copy = image(inside).clone();
  std::vector<cv::Rect> found;
  cascade.classifier.detectMultiScale(copy, found, kFeatureScale, kFeatureNeighbours,
                                      canny ? cv::CASCADE_DO_CANNY_PRUNING : 0);
  // Hits are relative to the cut image and are shifted to the uncut region, whose origin the
  // Choose functions add again. For a region at x -10 cut to 0, a hit at 5 becomes 15, and -10 +
  // 15 is image column 5 again.
  for (const cv::Rect& r : found)
    detections.push_back({r.x + inside.x - region.x, r.y + inside.y - region.y, r.width, r.height});
  return !detections.empty();
}

bool vucFaceOpenCVFeatures::DetectLandmarks(const IplImage* frame, vucFaceExcludedList& excluded) {
  if (!DetectFace(frame, excluded)) return false;
  const cv::Mat& image = *m_rotated;
  const int32_t x = m_face.x, y = m_face.y, w = m_face.width, h = m_face.height;
  std::vector<vusFaceRect> found;

  // The person's right eye is looked for in the right half of the image. A face {100,50,200,200}
  // gives {200,70,100,100} here, {100,70,100,100} for the left eye and {150,150,100,100} for the
  // mouth. A missing eye does not end the method early, so the remaining features are still
  // searched; a point that is not found keeps its earlier value.
  const vusFaceRect rightRegion{x + w / 2, y + 20, w / 2, h / 2};
  Search(*m_rightEyeCascade, image, rightRegion, false, found);
  m_rightEyeFound = ChooseEye(found, rightRegion, m_rightEye);

  const vusFaceRect leftRegion{x, y + 20, w / 2, h / 2};
  Search(*m_leftEyeCascade, image, leftRegion, true, found);
  m_leftEyeFound = ChooseEye(found, leftRegion, m_leftEye);

  bool third;
  if (IsSingleMouthPoint()) {
    const vusFaceRect noseRegion{x + w / 3 - 20, y + h / 3 - 20, w / 3 + 40, h / 3 + 40};
    Search(*m_noseCascade, image, noseRegion, true, found);
    third = m_noseFound = ChooseNose(found, noseRegion, m_nose);
  } else {
    const vusFaceRect mouthRegion{x + w / 4, y + h / 2, w / 2, h / 2};
    Search(*m_mouthCascade, image, mouthRegion, true, found);
    third = m_mouthFound = ChooseMouth(found, mouthRegion, m_mouth);
  }
  return m_rightEyeFound && m_leftEyeFound && third;
}

bool vucFaceOpenCVFeatures::FitMesh(FptProjectionMatrix* projection, vucMesh3D* mesh) {
  if (!projection || !mesh) return false;
  // Takes back the scales of the previous fit, so that the vertices measured below are those of
  // the unscaled model. Without it the scales would multiply from frame to frame. Resetting the
  // record at once keeps it true to the mesh when a later test returns false.
  mesh->Scale(1.0 / m_meshScales[0], 1.0 / m_meshScales[1], 1.0 / m_meshScales[2]);
  m_meshScales[0] = m_meshScales[1] = m_meshScales[2] = 1.0;

  double fx, fy, cx, cy;
  TurnedIntrinsics(*projection, fx, fy, cx, cy);

  double rightEye[3], leftEye[3], third[3];
  if (!MeanVertex(*mesh, m_rightEyeVertices, 4, rightEye) || !MeanVertex(*mesh, m_leftEyeVertices, 4, leftEye))
    return false;
  if (IsSingleMouthPoint()) {
    if (!MeanVertex(*mesh, &m_noseVertex, 1, third)) return false;
  } else {
    const int32_t corners[2] = {m_rightMouthVertex, m_leftMouthVertex};
    if (!MeanVertex(*mesh, corners, 2, third)) return false;
  }
  // Eye points on one vertical line give no depth.
  const double d = std::abs(m_rightEye.x - m_leftEye.x);
  if (d == 0 || fx == 0 || fy == 0) return false;
  const double Dm = std::fabs(rightEye[0] - leftEye[0]);
  const vusFaceRect& f = m_face;
  // The same relation as for a face width, with the eye distance instead: model eyes 60 apart, fy
  // 800 and 80 pixels between the eye points give a depth of 600. The position still comes from
  // the centre of the face rectangle.
  const double Z = Dm * fy / d;
  const double X = Z * (f.x + f.width / 2.0 - cx) / fx;
  const double Y = Z * (f.y + f.height / 2.0 - cy) / fy;

  double yaw, pitch;
  HeadAngles(X, Y, Z, yaw, pitch);
  const double roll = EyeRoll(m_rightEye, m_leftEye);

  vucViewCorrelation fit;
  fit.SetMaxIterations(kFeaturesFitIterations);
  fit.SetModel(1);
  // Starts from the unscaled model at the estimated position: scale x, scale y, then the offsets
  // dx, dy and dz, in the order in which the result comes back.
  fit.SetFirstEstimate(1, 1, 0, 0, 0);
  fit.SetCorrespondenceCount(4);
  const vusFacePoint& thirdPoint = IsSingleMouthPoint() ? m_nose : m_mouth;
  fit.SetCorrespondence(0, rightEye[0], rightEye[1], rightEye[2], m_rightEye.x, m_rightEye.y);
  fit.SetCorrespondence(1, leftEye[0], leftEye[1], leftEye[2], m_leftEye.x, m_leftEye.y);
  // There are three features for four correspondences, so the third one fills both remaining
  // places and enters the fit twice.
  for (int i = 2; i < 4; ++i) fit.SetCorrespondence(i, third[0], third[1], third[2], thirdPoint.x, thirdPoint.y);
  float R[9];
  AnglesToRotation(-(roll + m_baseAngles[2]), m_baseAngles[1], -m_baseAngles[0], R);
  const float T[3] = {static_cast<float>(X), static_cast<float>(Y), static_cast<float>(Z)};
  fit.SetCamera(fx, fy, cx, cy, R, T);
  fit.IterateWhileImproving(kFeaturesFitErrorLimit);
  double p[5];
  fit.GetResult(p);
  fit.Release();

  // The fit gives one scale for the width and one for the height; the depth follows the height.
  // The same values are recorded for the next call to take back.
  mesh->Scale(p[0], p[1], p[1]);
  m_meshScales[0] = p[0];
  m_meshScales[1] = m_meshScales[2] = p[1];
  // The offsets correct the first position. The vertical one is subtracted, unlike the other two.
  const double position[3] = {X + p[2], Y - p[3], Z + p[4]};
  if (FaceEngineVariant().consoleReports)
    LogConsole(kFitConsole, p[0], p[1], p[2], p[3], p[4]);
  else if (LogLevelEnabled(vucLogLevel_Info))
    VU_LOG_INFO(kFeaturesFitResult, p[0], p[1], p[2], p[3], p[4]);

  double t[3] = {position[0], position[1], position[2]};
  double alpha[3] = {0.0, 0.0, roll};
  // Turns the fitted position back to the frame, as the rectangle-only engine does. The signs of
  // yaw and pitch still follow X and Y from before the fit. The third angle already holds the eye
  // roll, so the quarter turns are added to it; an unknown code leaves the roll alone.
  switch (m_rotationCode) {
    case 0:
      alpha[0] = Y < 0 ? -pitch : pitch;
      alpha[1] = X > 0 ? -yaw : yaw;
      break;
    case 1:
      t[0] = position[1];
      t[1] = -position[0];
      alpha[0] = X < 0 ? -yaw : yaw;
      alpha[1] = Y < 0 ? -pitch : pitch;
      alpha[2] += M_PI / 2.0;
      break;
    case 2:
      t[0] = -position[0];
      t[1] = -position[1];
      alpha[0] = Y > 0 ? -pitch : pitch;
      alpha[1] = X < 0 ? -yaw : yaw;
      alpha[2] += M_PI;
      break;
    case 3:
      t[0] = -position[1];
      t[1] = position[0];
      alpha[0] = X > 0 ? -yaw : yaw;
      alpha[1] = Y > 0 ? -pitch : pitch;
      alpha[2] -= M_PI / 2.0;
      break;
    default:
      break;
  }
  projection->SetPoseEuler(static_cast<float>(t[0]), static_cast<float>(t[1]), static_cast<float>(t[2]),
                           m_baseAngles[0] + alpha[0], m_baseAngles[1] + alpha[1],
                           m_baseAngles[2] + alpha[2]);

  // The feature points join the stability test.
  const vusFacePoint current[4] = {m_leftEye, m_rightEye, m_mouth, m_nose};
  // Read before UpdateStability can change the count, because it decides further down whether this
  // frame supplies the reference points.
  const bool starting = m_stableCount == 0;
  if (!starting)
    for (int i = 0; i < 4; ++i)
      if (std::abs(current[i].x - m_referencePoints[i].x) >= kFeatureMove ||
          std::abs(current[i].y - m_referencePoints[i].y) >= kFeatureMove) {
        // With the count at 0 the next call is a starting one and takes new references. The pose
        // written above stays in the projection although the result is false.
        m_stableCount = 0;
        return false;
      }
  const bool stable = UpdateStability(kFeaturesStablePosition, kFeaturesStableSize);
  // References are stored at the start of a count and not moved along with it, so a slow drift
  // adds up until it reaches the limit.
  if (starting)
    for (int i = 0; i < 4; ++i) m_referencePoints[i] = current[i];
  return stable;
}
