#pragma once
// Renders test sequences of known objects at known camera poses: a textured
// planar target lying on a textured table, or a textured box in front of a
// textured wall, seen by a pinhole camera that follows a scripted path, with
// motion blur, defocus, lighting change and sensor noise. The maths here is
// plain OpenCV, independent of the tracker's own projection code, so that the
// poses written beside a sequence can judge the tracker.
//
// Object frame: the plane is z = 0, centred on the origin, x to the right and
// y upwards on its picture (row 0 of the picture is y = +height/2); the box is
// centred on the origin with its front face at z = +depth/2. Camera frame: x
// right, y down, looking along +z; Xc = R X + T, R row-major.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

enum class vueSequenceScene { Planar, Box };

/// Camera paths. Smooth: a slow orbit with tilt, roll and distance changes.
/// LeaveAndReturn: Smooth, but the camera pans away until the target is out
/// of the picture for a while, then comes back. Fast: corners move up to about
/// 20 px a frame, tilt up to 50 degrees, a far (small) target. Turn: the
/// camera turns 60 degrees around the object's vertical axis within 60 frames.
enum class vueSequenceMotion { Smooth, LeaveAndReturn, Fast, Turn };

struct vusSequenceSettings {
  vueSequenceScene scene = vueSequenceScene::Planar;
  vueSequenceMotion motion = vueSequenceMotion::Smooth;
  int frames = 300;
  int width = 320;
  int height = 240;
  double fovX = 50.0;  ///< horizontal field of view, degrees
  double planeWidth = 20.0;  ///< object units; the plane's picture keeps this aspect
  double planeHeight = 15.0;
  double boxDepth = 10.0;    ///< box: planeWidth x planeHeight x boxDepth
  int textureWidth = 400;    ///< pixels of the target picture
  uint32_t seed = 1;
  double defocus = 0.6;      ///< Gaussian blur sigma, pixels (0: none)
  double exposure = 0.25;    ///< motion blur: fraction of the frame interval the shutter is open
  double noise = 2.0;        ///< sensor noise sigma, grey levels
  double lighting = 0.25;    ///< amplitude of the gain change over the sequence
  int supersample = 2;       ///< rendered at this many times the size, then averaged down
  /// An image file for the target's picture (the plane, or the box's front
  /// face), resized to textureWidth and the face's aspect; empty: a generated one.
  std::string picture;
};

struct vusSequencePose {
  std::array<double, 9> R{};  ///< object to camera, row-major
  std::array<double, 3> T{};
};

struct vusSequenceCamera {
  int width = 0, height = 0;
  double fx = 0, fy = 0, cx = 0, cy = 0;
};

class vucSequenceScene {
 public:
  explicit vucSequenceScene(const vusSequenceSettings& settings);

  const vusSequenceSettings& GetSettings() const { return m_settings; }
  const vusSequenceCamera& GetCamera() const { return m_camera; }
  /// The target's frontal picture (BGR): the plane, or the box's front face.
  const cv::Mat& GetTargetImage() const { return m_faces[0].texture; }
  /// Picture of box face i (0 front +z, 1 right +x, 2 back, 3 left, 4 top +y, 5 bottom).
  const cv::Mat& GetFaceImage(int i) const { return m_faces.at(i).texture; }
  int GetFaceCount() const { return static_cast<int>(m_faces.size()); }

  /// Camera pose at a (possibly fractional) frame time.
  vusSequencePose PoseAt(double frame) const;
  /// The target's reference corners in object units: the plane's four corners
  /// (x+ y+, x- y+, x- y-, x+ y-), or the box's eight.
  std::vector<cv::Point3d> Corners() const;
  /// Pixels of object points, centre of the top-left pixel at (0, 0).
  std::vector<cv::Point2d> Project(const vusSequencePose& pose,
                                   const std::vector<cv::Point3d>& points) const;
  /// Fraction of the plane (or of the box's front face) inside the picture, 0..1.
  double VisibleFraction(const vusSequencePose& pose) const;

  /// Frame k as an 8-bit BGR picture of the camera's size. Deterministic for
  /// a given seed and k.
  cv::Mat Render(int k) const;
  /// The scene at a pose, sharp and clean (no blur, light change or noise):
  /// keyframe pictures.
  cv::Mat RenderClean(const vusSequencePose& pose) const;

  /// A photograph-like colour picture (shapes, texture, text, soft shading).
  static cv::Mat MakePicture(int width, int height, uint32_t seed);

 private:
  struct Face {
    cv::Mat texture;
    std::array<cv::Point3d, 3> corners;  ///< picture's top-left, top-right, bottom-left
  };
  /// Time along the path, 0 to 1 over its nominal length (60 frames for
  /// Turn, 300 for the others); `frames` only cuts or extends the path.
  double PathTime(double frame) const;
  /// Renders the scene at the pose into the supersampled float canvas.
  void RenderSharp(const vusSequencePose& pose, cv::Mat& canvas) const;
  void DrawFace(const Face& face, const vusSequencePose& pose, cv::Mat& canvas) const;

  vusSequenceSettings m_settings;
  vusSequenceCamera m_camera;
  std::vector<Face> m_faces;     ///< the target's faces
  std::vector<Face> m_backdrop;  ///< drawn first: table or wall
};

/// Mean, median and 95th percentile of a list (sorted copy); zeros when empty.
struct vusErrorSummary {
  double mean = 0, median = 0, p95 = 0, max = 0;
  int count = 0;
};
vusErrorSummary SummariseErrors(std::vector<double> errors);
