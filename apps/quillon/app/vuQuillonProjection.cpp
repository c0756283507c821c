/*
 * Turns a tracking-directory text into the scene camera's custom projection.
 * SetProjectionFromTdirFile loads the text, ComputeProjectionFromTdir reads its tokens in a fixed
 * order into a CameraParam, and ConvertCameraToProjection splits that matrix with
 * DecomposeCameraMatrix and rebuilds it for the image size and clip distances. Failures leave by
 * exception, so the camera is touched only once a finite matrix exists. The arithmetic checks
 * nothing itself: a zero row or size runs through as NaN or infinity until the test at the end of
 * ComputeProjectionFromTdir.
 */
#include "apps/quillon/app/vuQuillonProjection.h"

#include <OgreCamera.h>
#include <OgreMatrix4.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "apps/lounge/vuProgramProfile.h"
#include "apps/quillon/engine/vuStartupReport.h"
#include "core/Base/vuException.h"
#include "core/Base/vuTextFile.h"
#include "core/Error/vuErrorManager.h"
#include "core/Error/vuFailureCause.h"
#include "core/Error/vuStructuredException.h"
#include "core/System/vuFile.h"

namespace {

#define VU_TDIR_FAILURE "Failure: Error wehn reading tdir file ({A8AC388A-D46B-44ab-8B35-D71F1742B490}) contents : "
const char kBadImageSize[] = VU_TDIR_FAILURE "incoherency on [IMAGE_SIZE].";
const char kBadTdir[] = VU_TDIR_FAILURE "incoherency on [TDIR].";
const char kBadMatrix[] = VU_TDIR_FAILURE "incoherent matrix.";
const char kBadDistortionLabel[] = VU_TDIR_FAILURE "incoherency on [DISTORSION].";
const char kBadDistortion[] = VU_TDIR_FAILURE "incoherent distortion vector.";
#undef VU_TDIR_FAILURE

const char kNotAProjection[] =
    "the [TDIR] matrix projects no picture (a zero focal row or size): refused";
const char kUnreadableFile[] = "Failure: error when reading the file ";
const char kNoFileNamed[] =
    "the scene names no tracking-directory file for the projection (<tdir> in <viewport>)";

constexpr uint32_t kRaisingReport = VU_ERRMGR_RAISE | VU_ERRMGR_MESSAGEBOX | VU_ERRMGR_ERROR;

// Raises: the caller never goes on after it.
[[noreturn]] void Fail(int line, const char* message) {
  // The line is a fixed number given by each caller, so moving code here does not change the
  // reported numbers.
  ErrorManagerPrint(kRaisingReport, line, kProjectionReportSource, "%s", message);
  // The report raises; this only keeps the promise should it ever not.
  throw vucStructuredException(vucStructuredException::Code_Report, 0, message);
}

// A label token: at most 15 characters (the rest of a longer token is not
// read, so that token is never a label). Empty at the end of the text.
void ScanLabel(const char* text, char label[16]) {
  // sscanf writes nothing once the text has ended; without this reset the previous label would be
  // compared again.
  label[0] = '\0';
  std::sscanf(text, "%15s", label);
}

}  // namespace

double Dot3(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

double Norm3(double a, double b, double c) { return std::sqrt(a * a + b * b + c * c); }

int DecomposeCameraMatrix(double K[3][4], double T[3][4], const double S[3][4]) {
  double C[3][4];
  // Multiplying a whole camera matrix by -1 keeps its picture, so the sign is chosen to make the
  // depth offset zero or positive. A third row (0, 0, -2, -4) becomes (0, 0, 2, 4), giving K[2][2]
  // = 2 and T[2] = (0, 0, 1, 2).
  const double sign = S[2][3] >= 0 ? 1.0 : -1.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) C[i][j] = sign * S[i][j];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) K[i][j] = 0;

  K[2][2] = Norm3(C[2][0], C[2][1], C[2][2]);
  for (int j = 0; j < 4; ++j) T[2][j] = C[2][j] / K[2][2];

  // T[2] has unit length, so the dot product is row 1's share along it and the rest is
  // perpendicular. With T[2] = (0, 0, 1, 0) and C[1] = (0, 800, 240, 0), K[1][2] is 240, r is (0,
  // 800, 0) and K[1][1] is 800.
  K[1][2] = Dot3(T[2], C[1]);
  double r[3];
  for (int j = 0; j < 3; ++j) r[j] = C[1][j] - K[1][2] * T[2][j];
  K[1][1] = Norm3(r[0], r[1], r[2]);
  for (int j = 0; j < 3; ++j) T[1][j] = r[j] / K[1][1];

  K[0][2] = Dot3(T[2], C[0]);
  K[0][1] = Dot3(T[1], C[0]);
  for (int j = 0; j < 3; ++j) r[j] = C[0][j] - K[0][1] * T[1][j] - K[0][2] * T[2][j];
  K[0][0] = Norm3(r[0], r[1], r[2]);
  for (int j = 0; j < 3; ++j) T[0][j] = r[j] / K[0][0];

  // Row 0 needs T[1][3], so row 1 is solved first. Both come before the scaling below, because C
  // still carries the factor K[2][2].
  T[1][3] = (C[1][3] - K[1][2] * T[2][3]) / K[1][1];
  T[0][3] = (C[0][3] - K[0][1] * T[1][3] - K[0][2] * T[2][3]) / K[0][0];

  const double scale = K[2][2];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) K[i][j] /= scale;
  return 0;
}

void ConvertCameraToProjection(Ogre::Matrix4& result, const CameraParam& camera,
                               double nearDistance, double farDistance) {
  CameraParam copy = camera;
  const double w = copy.width;
  const double h = copy.height;
  // The picture's rows go down, OpenGL's y axis up.
  const double lastRow = static_cast<double>(copy.height - 1);
  // After the perspective division this turns y into lastRow - y: with height 480, row 0 lands on
  // 479.
  for (int j = 0; j < 4; ++j) copy.matrix[1][j] = lastRow * copy.matrix[2][j] - copy.matrix[1][j];

  double K[3][4], T[3][4];
  DecomposeCameraMatrix(K, T, copy.matrix);

  const double n = nearDistance, f = farDistance;
  // Pixels map to -1..1 (x = 0 gives -1, x = w gives 1), and the last row makes the camera depth
  // the divisor. Depth n yields -n / n = -1, depth f yields f / f = 1.
  const double Q[4][4] = {
      {2 * K[0][0] / w, 2 * K[0][1] / w, 2 * K[0][2] / w - 1, 0},
      {0, 2 * K[1][1] / h, 2 * K[1][2] / h - 1, 0},
      {0, 0, (f + n) / (f - n), -2 * f * n / (f - n)},
      {0, 0, 1, 0},
  };
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 3; ++j)
      result[i][j] = static_cast<float>(Q[i][0] * T[0][j] + Q[i][1] * T[1][j] + Q[i][2] * T[2][j]);
    // T has no fourth row; it counts as (0, 0, 0, 1), so Q[i][3] enters this column alone.
    result[i][3] = static_cast<float>(Q[i][0] * T[0][3] + Q[i][1] * T[1][3] + Q[i][2] * T[2][3] +
                                      Q[i][3]);
  }
  // OGRE's camera looks down -z.
  for (int i = 0; i < 4; ++i) result[i][2] = -result[i][2];
  // For an unrotated camera the mirrored rows make T[1] = (0, -1, 0), so this element arrives as
  // -2 * K[1][1] / h and leaves positive.
  result[1][1] = -result[1][1];
}

void ComputeProjectionFromTdir(Ogre::Matrix4& result, const char* text, double nearDistance,
                               double farDistance) {
  if (!text) text = "";
  int position = 0;
  auto moveOn = [&] { position += SkipToNextToken(text + position); };
  char label[16];

  ScanLabel(text, label);
  moveOn();
  if (std::strcmp(label, "[IMAGE_SIZE]") != 0) Fail(57, kBadImageSize);

  // Text that ends within the sizes is not reported there: the next label is then empty and the
  // [TDIR] test raises.
  CameraParam camera;
  // A size or value whose token is not a number stays 0.
  std::sscanf(text + position, "%d", &camera.width);
  moveOn();
  std::sscanf(text + position, "%d", &camera.height);
  moveOn();

  ScanLabel(text + position, label);
  moveOn();
  if (std::strcmp(label, "[TDIR]") != 0) Fail(71, kBadTdir);

  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 4; ++j) {
      // EOF means the text ran out. A token that is not a number returns 0 instead and passes.
      if (std::sscanf(text + position, "%lf", &camera.matrix[i][j]) == EOF) Fail(82, kBadMatrix);
      moveOn();
    }
  }

  ScanLabel(text + position, label);
  moveOn();
  if (std::strcmp(label, "[DISTORSION]") != 0) Fail(93, kBadDistortionLabel);

  for (int k = 0; k < 4; ++k) {
    double value = 0;
    if (std::sscanf(text + position, "%lf", &value) == EOF) Fail(102, kBadDistortion);
    moveOn();
  }

  // The four values read above must be present but are dropped; these constants stand in the
  // structure.
  camera.distortion[0] = 0;
  camera.distortion[1] = 0;
  camera.distortion[2] = 1;
  camera.distortion[3] = 0;
  Ogre::Matrix4 projection;
  ConvertCameraToProjection(projection, camera, nearDistance, farDistance);
  // A camera that projects nothing (a zero focal row, a zero size) gives
  // elements that are not numbers, on which OGRE's view bounds crash. The
  // file was read as it should be: no reader report; the guarded step ends
  // the start, its cause on standard error.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (!std::isfinite(projection[i][j])) {
        SetFailureCause(kNotAProjection);
        throw vucApplicationError(kNotAProjection, vueFailureKind::Configuration,
                                  vueStepReport::Hidden);
      }
  result = projection;
}

std::string ReadProjectionFile(const std::string& file) {
  std::string text;
  if (file.empty() || !ReadFileRaw(file, text)) {
    WriteProgress(kUnreadableFile + file);
    if (file.empty()) {
      SetFailureCause(kNoFileNamed);
    } else {
      std::string full(file);
      // Restores the given name, whatever the failed call left in full.
      if (!GetFullPath(full)) full = file;
      SetFailureCause(UnreadableFileCause(full));
    }
    // A failure text of the program's own: the guarded step names it so.
    throw vucApplicationError(kUnreadableFile + file, vueFailureKind::Configuration,
                              vueStepReport::Text);
  }
  return text;
}

void SetProjectionFromTdirFile(Ogre::Camera& camera, const std::string& file, double nearDistance,
                               double farDistance) {
  const std::string text = ReadProjectionFile(file);
  Ogre::Matrix4 projection;
  ComputeProjectionFromTdir(projection, text.c_str(), nearDistance, farDistance);
  // OGRE uses a custom matrix as it is, so the clip distances are set to the values it was built
  // from. Changing them later does not change the matrix.
  camera.setNearClipDistance(static_cast<float>(nearDistance));
  camera.setFarClipDistance(static_cast<float>(farDistance));
  camera.setCustomProjectionMatrix(true, projection);
}
