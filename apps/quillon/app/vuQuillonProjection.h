#pragma once
// quillon's projection of the scene camera, taken from the text of a
// tracking-directory file ("[IMAGE_SIZE]", "[TDIR]" 3x4 camera matrix,
// "[DISTORSION]") and a near and far distance, in place of a field of view.
// Its own reader of the format, with its own messages. Stateless.

#include <cstdint>

#include <string>

namespace Ogre {
class Camera;
class Matrix4;
}

/// Camera parameters as the projection reader builds them.
struct CameraParam {
  int32_t width = 0;   ///< pixels
  int32_t height = 0;  ///< pixels
  double matrix[3][4] = {};
  double distortion[4] = {};  ///< not used by the projection
};

/// Source name of the reader's reports.
constexpr const char* kProjectionReportSource = "miradorlite.class.projectionmatrix";

/// Reads the file's text and fills `result`. A malformed text is reported
/// with a box and raised (vucStructuredException); a well-formed camera whose
/// projection has an element that is not finite throws a vucApplicationError
/// (hidden from the step's report, its cause recorded) and reports nothing.
/// `result` is then unchanged.
void ComputeProjectionFromTdir(Ogre::Matrix4& result, const char* text, double nearDistance,
                               double farDistance);
/// The OpenGL-style projection of the camera (its y axis turned upwards),
/// OGRE's sign conventions applied. A degenerate camera gives non-finite values.
void ConvertCameraToProjection(Ogre::Matrix4& result, const CameraParam& camera,
                               double nearDistance, double farDistance);
/// Splits S into intrinsics K (3x4, last column 0, K[2][2] = 1) and pose
/// T = [R | t] by Gram-Schmidt from the third row up; returns 0.
int DecomposeCameraMatrix(double K[3][4], double T[3][4], const double S[3][4]);

double Dot3(const double a[3], const double b[3]);
double Norm3(double a, double b, double c);

/// The whole text of the tracking-directory file. One that cannot be read
/// writes and throws "Failure: error when reading the file " + name, as the
/// program's own failure text (its cause: the file's full path).
std::string ReadProjectionFile(const std::string& file);
/// The step "initializing projection matrix": the tracking-directory file's
/// (ReadProjectionFile) projection becomes the camera's custom projection.
void SetProjectionFromTdirFile(Ogre::Camera& camera, const std::string& file, double nearDistance,
                               double farDistance);
