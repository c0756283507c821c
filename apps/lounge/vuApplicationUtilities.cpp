/*
 * Gathers helpers for the application layer: the camera projection, working directory and paths,
 * priority texts, rotations and the settings folder. They keep no state of their own, but the two
 * directory changers alter the current directory of the whole process. The projection has an order
 * to keep: the camera is checked first, because the matrix computation divides by its size and
 * focal values without testing them.
 */
#include "apps/lounge/vuApplicationUtilities.h"

#include "apps/lounge/vuProgramProfile.h"

#include <cerrno>
#include <cmath>

#include "core/Base/vuException.h"
#include "core/Config/vuCameraParameters.h"
#include "core/System/vuFile.h"
#include "core/System/vuSystemInfo.h"
#include "platform/vuPlatformFileSystem.h"

namespace {


double Dot3(const double a[4], const double b[4]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double Norm3(const double a[4]) { return std::sqrt(Dot3(a, a)); }

}  // namespace

// The flag decides how an unusable camera is reported: by an exception when set, else by false.
// The centre px, py is not checked, since the computation never divides by it.
bool ProjectionCameraUsable(const vusCameraParameterSet& camera, bool missingFails) {
  // A zero (or a value that is no number) makes the decomposition divide by
  // zero; negative values decompose as they stand.
  auto usable = [](double v) { return v != 0.0 && std::isfinite(v); };
  if (usable(camera.width) && usable(camera.height) && usable(camera.fx) && usable(camera.fy))
    return true;
  if (missingFails) throw vucException("ParamDecompMat error");
  return false;
}

// Splits the 3 x 4 camera matrix into an upper triangular K and a rotation with translation,
// working from the bottom row up. K then gives a clip-space projection, which is multiplied by the
// rotation and translation again. N and F must differ, as the depth terms divide by F - N.
void ComputeProjectionMatrix(const vusCameraParameterSet& camera, double N, double F,
                             float matrix[16]) {
  const double W = camera.width, H = camera.height;
  double A[3][4] = {{camera.fx, 0, camera.px, 0}, {0, camera.fy, camera.py, 0}, {0, 0, 1, 0}};
  // Image rows run downwards; OGRE's upwards.
  for (int j = 0; j < 4; ++j) A[1][j] = (H - 1) * A[2][j] - A[1][j];

  // A = K [R | t], K upper triangular.
  if (A[2][3] < 0)
    for (auto& row : A)
      for (double& v : row) v = -v;
  double K[3][3] = {}, T[3][4] = {};
  K[2][2] = Norm3(A[2]);
  for (int j = 0; j < 4; ++j) T[2][j] = A[2][j] / K[2][2];
  // The part of row 1 along the viewing axis is the flipped centre: H = 480 and py = 200 give 279.
  K[1][2] = Dot3(T[2], A[1]);
  double r[4];
  // For a positive fy the rest is (0, -fy, 0). Its length makes K[1][1] positive, and the minus
  // sign moves into T[1], so the row flip ends up in the rotation.
  for (int j = 0; j < 3; ++j) r[j] = A[1][j] - K[1][2] * T[2][j];
  K[1][1] = Norm3(r);
  for (int j = 0; j < 3; ++j) T[1][j] = r[j] / K[1][1];
  K[0][2] = Dot3(T[2], A[0]);
  K[0][1] = Dot3(T[1], A[0]);
  for (int j = 0; j < 3; ++j) r[j] = A[0][j] - K[0][1] * T[1][j] - K[0][2] * T[2][j];
  K[0][0] = Norm3(r);
  for (int j = 0; j < 3; ++j) T[0][j] = r[j] / K[0][0];
  T[1][3] = (A[1][3] - K[1][2] * T[2][3]) / K[1][1];
  T[0][3] = (A[0][3] - K[0][1] * T[1][3] - K[0][2] * T[2][3]) / K[0][0];
  const double k22 = K[2][2];
  for (auto& row : K)
    for (double& v : row) v /= k22;
  double p[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) p[i][j] = K[i][j] / K[2][2];

  // Maps the image to -1..1 and, after the division by w = z, depth N to -1 and F to 1. For
  // example, fx = 800 and W = 640 give 2.5 as the first entry.
  const double Q[4][4] = {
      {2 * p[0][0] / W, 2 * p[0][1] / W, 2 * p[0][2] / W - 1, 0},
      {0, 2 * p[1][1] / H, 2 * p[1][2] / H - 1, 0},
      {0, 0, (F + N) / (F - N), -2 * F * N / (F - N)},
      {0, 0, 1, 0},
  };
  double M[4][4];
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 3; ++j) M[i][j] = Q[i][0] * T[0][j] + Q[i][1] * T[1][j] + Q[i][2] * T[2][j];
    M[i][3] = Q[i][0] * T[0][3] + Q[i][1] * T[1][3] + Q[i][2] * T[2][3] + Q[i][3];
  }
  // Negating [1][1] undoes the row flip kept in T[1]. The other four entries are the third column,
  // negated so that the camera looks along negative z.
  for (auto [i, j] : {std::pair<int, int>{0, 2}, {1, 1}, {1, 2}, {2, 2}, {3, 2}}) M[i][j] = -M[i][j];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) matrix[4 * i + j] = static_cast<float>(M[i][j]);
}

// A false result does not mean the directory is unchanged, since the comparison comes after the
// change. It compares texts, so another spelling of the same folder counts as a failure.
bool ChangeToFileDirectory(const std::string& path) {
  std::string directory(path);
  if (!GetFullDirectoryPath(directory)) return false;
  if (PlatformChangeDirectory(directory) != 0) return false;
  std::string current;
  if (GetCurrentDirectoryPath(current) != 0) return false;
  EnsureTrailingSeparator(current);
  return current == directory;
}

bool ChangeToModuleDirectory(void* module) {
  std::string path;
  if (GetModulePath(path, module) != 0) return false;
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return false;
  path.resize(slash == 0 ? 1 : slash);  // a program in the root folder
  return PlatformChangeDirectory(path) == 0;
}

// The result is emptied before path is read, so the two must not be the same string. On failure it
// stays empty.
bool GetFullPathOf(std::string& result, const std::string& path) {
  result.clear();
  std::string full(path);
  if (path.empty() || !GetFullPath(full)) return false;
  result.swap(full);
  return true;
}

// Accepts just these seven spellings: "2" is at index 5 and gives 2, while "+2" or "02" is refused
// and leaves the value alone.
bool ParsePriorityOffset(const std::string& text, int32_t& value) {
  static const char* const kOffsets[] = {"-3", "-2", "-1", "0", "1", "2", "3"};
  for (int32_t i = 0; i < 7; ++i) {
    if (text == kOffsets[i]) {
      value = i - 3;
      return true;
    }
  }
  return false;
}

bool ParseThreadPriorityName(const std::string& text, int32_t& value) {
  int code = 0;
  if (!ThreadPriorityFromName(text, code)) return false;
  value = code;
  return true;
}

// Angles are in radians and the result is in the order w, x, y, z. A yaw of pi / 2 alone gives
// about (0.707, 0, 0, -0.707), the minus coming from the conjugation.
void EulerToQuaternion(double yaw, double pitch, double roll, float quaternion[4]) {
  const double cy = std::cos(yaw / 2), sy = std::sin(yaw / 2);
  const double cp = std::cos(pitch / 2), sp = std::sin(pitch / 2);
  const double cr = std::cos(roll / 2), sr = std::sin(roll / 2);
  // qz(yaw) * qy(pitch) * qx(roll), then conjugated.
  quaternion[0] = static_cast<float>(cy * cp * cr + sy * sp * sr);
  quaternion[1] = static_cast<float>(-(cy * cp * sr - sy * sp * cr));
  quaternion[2] = static_cast<float>(-(cy * sp * cr + sy * cp * sr));
  quaternion[3] = static_cast<float>(-(sy * cp * cr - cy * sp * sr));
}

bool GetUserConfigurationDirectory(std::string& result) {
  std::string folder;
  if (!PlatformGetEnvironment("XDG_CONFIG_HOME", folder)) {
    if (PlatformGetHomeDirectory(folder) != 0) return false;
    EnsureTrailingSeparator(folder);
    folder += ".config";
  }
  EnsureTrailingSeparator(folder);
  const vusProgramProfile& profile = ProgramProfile();
  // A settings folder from the profile is appended as it stands, so it must bring its own closing
  // slash.
  folder += profile.settingsFolder.empty() ? ProgramName(profile) + "/" : profile.settingsFolder;
  if (CreateDirectoryRecursive(folder) != 0) return false;
  result.swap(folder);
  return true;
}

// Call it directly after the failure, because later calls may overwrite errno.
std::string& GetLastSystemErrorText(std::string& text) {
  text = FormatSystemError(errno);
  return text;
}
