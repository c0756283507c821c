#pragma once
// Base of the face-tracking engines. Per frame the face detector asks an
// engine to find a face (DetectLandmarks) and then to place the head model
// from it (FitMesh), which accepts a pose only once the face has stayed still
// for more than the stable-frame threshold.
//
// Image coordinates an engine keeps (face rectangle, landmarks) are pixels of
// the searched image: the camera frame turned by the image rotation code
// (0 none, 1 a quarter turn clockwise, 2 a half turn, 3 a quarter turn
// counter-clockwise), so that a camera mounted on its side sees upright faces.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct _IplImage;
typedef struct _IplImage IplImage;
namespace cv {
class Mat;
class CascadeClassifier;
}  // namespace cv
class FptProjectionMatrix;
class vucMesh3D;

struct vusFaceRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

struct vusFacePoint {
  int32_t x = 0;
  int32_t y = 0;
};

/// The faces that face targets already track, which detection must not pick
/// again: at most ten rectangles in the searched images' pixels.
class vucFaceExcludedList {
 public:
  static constexpr int kCapacity = 10;

  /// Stores a copy in the first free entry; false (nothing stored) when all are in use.
  bool Add(const vusFaceRect& rect);
  void Clear();
  int Count() const;
  /// True when the point lies in an entry, all four sides included.
  bool Contains(int32_t x, int32_t y) const;
  const std::array<bool, kCapacity>& Used() const { return m_used; }
  const std::array<vusFaceRect, kCapacity>& Rects() const { return m_rects; }

 private:
  std::array<vusFaceRect, kCapacity> m_rects{};
  std::array<bool, kCapacity> m_used{};
};

/// How a program's build of the face engines differs; set once at start-up.
struct vusFaceEngineVariant {
  /// Types 4 and 5 (the outside face library's engine) make an engine; clear,
  /// they leave the handle without one.
  bool outsideLibraryEngines = true;
  /// The frontal engines' scores and the features fit are written on the console.
  bool consoleReports = false;
  /// The view correlation's fit messages go to standard output, whatever the
  /// log levels, instead of the engine log.
  bool viewCorrelationOnConsole = false;
  /// The frontal engine (type 0) keeps the accumulated correlation as its
  /// score rather than the mean over the matching corners.
  bool frontScoreAccumulated = false;
};
void FaceSetEngineVariant(const vusFaceEngineVariant& variant);
const vusFaceEngineVariant& FaceEngineVariant();

/// Vertex index a feature-point keyword never set.
constexpr int32_t VU_FACE_VERTEX_UNSET = -1;

class vucFaceTrackingEngine {
 public:
  vucFaceTrackingEngine();
  virtual ~vucFaceTrackingEngine();
  vucFaceTrackingEngine(const vucFaceTrackingEngine&) = delete;
  vucFaceTrackingEngine& operator=(const vucFaceTrackingEngine&) = delete;

  /// Writes the head pose into the projection record and may rescale the
  /// mesh; true when the pose is accepted.
  virtual bool FitMesh(FptProjectionMatrix* projection, vucMesh3D* mesh) { return false; }
  /// Looks for a face in the grey 8-bit frame that is not in the excluded
  /// list; the face found is appended to the list (when it has room).
  virtual bool DetectLandmarks(const IplImage* frame, vucFaceExcludedList& excluded) {
    return false;
  }
  virtual void LoadREyeCascade(const std::string& file) {}
  virtual void LoadLEyeCascade(const std::string& file) {}
  virtual void LoadMouthCascade(const std::string& file) {}
  virtual void LoadNoseCascade(const std::string& file) {}
  /// False when an engine that needs the file could not read it.
  virtual bool SetFeatureIndexFile(const std::string& file) { return true; }
  virtual bool IsReady() const { return false; }
  virtual void SetIntParam(int32_t value) {}
  virtual void SetDoubleParam1(double value) {}
  virtual void SetDoubleParam2(double value) {}
  /// Five points (x, y), searched-image pixels.
  virtual void GetLandmarkPoints(int32_t points[10]) const {}
  /// Factors by which the engine last stretched the head model (1 when it never does).
  /// 1.0; the engine that fits the head model's size answers its own scales.
  virtual double GetMeshScaleX() const { return 1.0; }
  virtual double GetMeshScaleY() const { return 1.0; }
  virtual double GetMeshScaleZ() const { return 1.0; }

  /// Loads the face cascade; a file that cannot be loaded is logged and the
  /// engine stays without cascade.
  void LoadFaceCascade(const std::string& file);
  bool HasFaceCascade() const;
  /// An empty name is a critical error (raises); otherwise ReadFeatureIndexFile.
  bool LoadFeatureIndexFile(const std::string& file);
  /// Reads the keywords and vertex indices; false, with an error logged, when
  /// the file cannot be opened or a keyword lacks its numbers.
  bool ReadFeatureIndexFile(const std::string& file);

  /// The choice among cascade detections (searched-image pixels): the widest
  /// detection strictly wider than the minimum face width whose centre lies in
  /// the head box and in no excluded rectangle becomes the face rectangle and
  /// is appended to the excluded list. No candidate resets the stable count.
  bool ChooseFace(const std::vector<vusFaceRect>& detections, vucFaceExcludedList& excluded);
  /// Runs the face cascade on the searched image and ChooseFace. No detection
  /// at all leaves the stable count as it is.
  bool DetectFace(const IplImage* frame, vucFaceExcludedList& excluded);
  /// The frame turned by the rotation code (the frame itself for code 0); the
  /// turned image is kept for the following frames.
  const cv::Mat& SearchedImage(const IplImage* frame);

  // Configuration, set by the face manager.
  void SetStableFrameThreshold(int32_t frames) { m_stableFrameThreshold = frames; }
  void SetMinFaceWidth(int32_t width) { m_minFaceWidth = width; }
  void SetEngineType(int32_t type) { m_engineType = type; }
  void SetRealFaceWidth(int32_t width) { m_realFaceWidth = width; }
  void SetVerticalAdjustment(int32_t value) { m_verticalAdjustment = value; }
  void SetRotationCode(int32_t code) { m_rotationCode = code; }
  void SetHeadBoxLeft(int32_t v) { m_headBox[0] = v; }
  void SetHeadBoxRight(int32_t v) { m_headBox[1] = v; }
  void SetHeadBoxTop(int32_t v) { m_headBox[2] = v; }
  void SetHeadBoxBottom(int32_t v) { m_headBox[3] = v; }
  void SetOrientationMode(int32_t mode) { m_orientationMode = mode; }
  void SetFixedPitch(double degrees) { m_fixedPitch = degrees; }

  int32_t GetEngineType() const { return m_engineType; }
  int32_t GetRotationCode() const { return m_rotationCode; }
  int32_t GetStableCount() const { return m_stableCount; }
  const vusFaceRect& GetFaceRect() const { return m_face; }
  const std::string& GetFaceCascadeFile() const { return m_faceCascadeFile; }

  // Vertex indices of the head model from the feature-point index file.
  int32_t GetNoseVertex() const { return m_noseVertex; }
  int32_t GetEyeCentreVertex() const { return m_eyeCentreVertex; }
  int32_t GetRightMouthVertex() const { return m_rightMouthVertex; }
  int32_t GetLeftMouthVertex() const { return m_leftMouthVertex; }
  const int32_t* GetRightEyeVertices() const { return m_rightEyeVertices; }
  const int32_t* GetLeftEyeVertices() const { return m_leftEyeVertices; }
  /// Both mouth corners name one vertex: engines use a single mouth point.
  bool IsSingleMouthPoint() const {
    return m_leftMouthVertex != VU_FACE_VERTEX_UNSET && m_leftMouthVertex == m_rightMouthVertex;
  }

 protected:
  /// The stability count with position limit a and size limit b (pixels);
  /// true when the run of stable frames exceeds the threshold (the run then
  /// starts again).
  bool UpdateStability(int32_t a, int32_t b);
  /// Mean of the head model's vertices of the given indices (indices outside
  /// the model are skipped); false when none is inside.
  static bool MeanVertex(const vucMesh3D& mesh, const int32_t* indices, int count, double out[3]);
  /// The camera's intrinsics in the searched image (turned by the rotation code).
  void TurnedIntrinsics(const FptProjectionMatrix& projection, double& fx, double& fy, double& cx,
                        double& cy) const;
  /// Yaw and pitch of a head at (X, Y, Z) by the orientation mode: the line of
  /// sight (modes 0, 1), the fixed pitch (2), none otherwise.
  void HeadAngles(double X, double Y, double Z, double& yaw, double& pitch) const;

  int32_t m_stableFrameThreshold = 5;
  int32_t m_minFaceWidth = 20;
  int32_t m_engineType = 0;
  std::unique_ptr<cv::CascadeClassifier> m_faceCascade;  // null until a cascade loads
  std::string m_faceCascadeFile;
  vusFaceRect m_face;
  int32_t m_stableCount = 0;
  vusFaceRect m_reference;
  int32_t m_noseVertex = VU_FACE_VERTEX_UNSET;
  int32_t m_eyeCentreVertex = VU_FACE_VERTEX_UNSET;
  int32_t m_rightMouthVertex = VU_FACE_VERTEX_UNSET;
  int32_t m_leftMouthVertex = VU_FACE_VERTEX_UNSET;
  int32_t m_rightEyeVertices[4] = {VU_FACE_VERTEX_UNSET, VU_FACE_VERTEX_UNSET,
                                   VU_FACE_VERTEX_UNSET, VU_FACE_VERTEX_UNSET};
  int32_t m_leftEyeVertices[4] = {VU_FACE_VERTEX_UNSET, VU_FACE_VERTEX_UNSET,
                                  VU_FACE_VERTEX_UNSET, VU_FACE_VERTEX_UNSET};
  double m_baseAngles[3];  // radians, added to the computed head angles
  int32_t m_realFaceWidth = 200;  // model units
  int32_t m_verticalAdjustment = 0;
  int32_t m_rotationCode = 0;
  std::unique_ptr<cv::Mat> m_rotated;  // the turned frame, kept between frames
  // left, right, top, bottom; compared unsigned, so -1 as right or bottom is no limit
  int32_t m_headBox[4] = {0, -1, 0, -1};
  int32_t m_orientationMode = 0;
  double m_fixedPitch = 0.0;  // degrees
  double m_meshScales[3] = {1.0, 1.0, 1.0};
};
