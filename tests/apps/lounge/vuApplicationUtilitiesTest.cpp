/*
 * Pins down the values and failure behaviour of small helpers: camera projection, priority texts,
 * rotations, folders and system error texts. The tests share no fixture and each builds its own
 * input, mostly comparing against numbers worked out by hand. Two of them alter process-wide
 * state, the working directory and an environment variable, and put it back at their end, so they
 * must not run beside other tests in the same process.
 */
#include "apps/lounge/vuApplicationUtilities.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "core/Base/vuException.h"
#include "core/Config/vuCameraParameters.h"

namespace {

// The second argument only picks how an unusable camera is reported: false returns false, true
// throws the decomposition error. A usable camera returns true either way.
TEST(ApplicationUtilities, ProjectionCameraWithoutDataIsADecompositionFailureWhenAsked) {
  vusCameraParameterSet camera;
  camera.width = 640;
  camera.height = 480;
  camera.fx = 800;
  camera.fy = 800;
  EXPECT_TRUE(ProjectionCameraUsable(camera, true));
  // Each of them 0 makes the decomposition divide by zero.
  const std::function<void(vusCameraParameterSet&)> clears[] = {
      [](vusCameraParameterSet& c) { c.width = 0; }, [](vusCameraParameterSet& c) { c.height = 0; },
      [](vusCameraParameterSet& c) { c.fx = 0; }, [](vusCameraParameterSet& c) { c.fy = 0; }};
  for (const auto& clear : clears) {
    // One field is cleared on a fresh copy each round, so each zero has to be caught on its own
    // while the other three stay valid.
    vusCameraParameterSet missing = camera;
    clear(missing);
    EXPECT_FALSE(ProjectionCameraUsable(missing, false));
    try {
      ProjectionCameraUsable(missing, true);
      // Reached only when nothing was thrown. ADD_FAILURE records the failure without throwing, so
      // the catch below cannot swallow it.
      ADD_FAILURE() << "no failure";
    } catch (const vucException& e) {
      EXPECT_STREQ(e.what(), "ParamDecompMat error");
    }
  }
  // Negative values divide by nothing: they decompose as they stand.
  vusCameraParameterSet mirrored = camera;
  mirrored.fx = -800;
  EXPECT_TRUE(ProjectionCameraUsable(mirrored, true));
  float matrix[16];
  ComputeProjectionMatrix(mirrored, 1.0, 100.0, matrix);
  for (float v : matrix) EXPECT_TRUE(std::isfinite(v));
}

TEST(ApplicationUtilities, ProjectionMatrixFromIntrinsics) {
  vusCameraParameterSet camera;
  camera.width = 640;
  camera.height = 480;
  camera.px = 320;
  camera.py = 240;
  camera.fx = camera.fy = 800;
  float m[16];
  ComputeProjectionMatrix(camera, 1, 1000, m);
  // Row by row, with N = 1 and F = 1000: 2*800/640 = 2.5, 2*800/480 = 3.33333, 1 -
  // 2*(480-1-240)/480 = 0.0041667, -1001/999 = -1.002002 and -2000/999 = -2.002002. The third
  // entry is 0 because px is exactly half the width.
  const float expected[16] = {2.5f, 0, 0, 0, 0, 3.3333333f, 0.0041667f, 0,
                              0, 0, -1.002002f, -2.002002f, 0, 0, -1, 0};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], expected[i], 1e-5) << i;

  // The closed form for any principal point and focal lengths.
  camera = {};
  camera.width = 320;
  camera.height = 200;
  camera.px = 150;
  camera.py = 90;
  camera.fx = 400;
  camera.fy = 380;
  ComputeProjectionMatrix(camera, 5, 2000, m);
  const double W = 320, H = 200, N = 5, F = 2000;
  EXPECT_NEAR(m[0], 2 * 400 / W, 1e-5);
  EXPECT_NEAR(m[2], 1 - 2 * 150 / W, 1e-5);
  EXPECT_NEAR(m[5], 2 * 380 / H, 1e-5);
  // The vertical centre is counted from the last row, H - 1 - py, so the image is flipped: 200 - 1
  // - 90 = 109 gives 1 - 218/200 = -0.09. The horizontal one is not flipped: 1 - 300/320 = 0.0625.
  EXPECT_NEAR(m[6], 1 - 2 * (H - 1 - 90) / H, 1e-5);
  EXPECT_NEAR(m[10], -(F + N) / (F - N), 1e-5);
  EXPECT_NEAR(m[11], -2 * F * N / (F - N), 1e-4);
  EXPECT_EQ(m[14], -1);
}

TEST(ApplicationUtilities, PriorityParsers) {
  for (int i = -3; i <= 3; ++i) {
    // 99 lies outside the accepted range, so an output left unwritten shows up here, and a refused
    // text that writes something shows up below.
    int32_t value = 99;
    EXPECT_TRUE(ParsePriorityOffset(std::to_string(i), value));
    EXPECT_EQ(value, i);
  }
  // Only the plain spelling of -3 to 3 passes. A sign, space or leading zero that a lenient number
  // reader would accept is refused, and 4 and -4 are the first values past each end.
  for (const char* text : {"+1", " 1", "01", "4", "-4", "", "THREAD_PRIORITY_HIGHEST"}) {
    int32_t value = 99;
    EXPECT_FALSE(ParsePriorityOffset(text, value)) << text;
    EXPECT_EQ(value, 99);
  }
  int32_t value = 99;
  EXPECT_TRUE(ParseThreadPriorityName("THREAD_PRIORITY_HIGHEST", value));
  EXPECT_EQ(value, 2);
  for (const char* text : {"THREAD_PRIORITY_UNKNOWN", "thread_priority_highest", "2"}) {
    value = 99;
    EXPECT_FALSE(ParseThreadPriorityName(text, value)) << text;
    EXPECT_EQ(value, 99);
  }
}

TEST(ApplicationUtilities, EulerToQuaternion) {
  struct Case {
    double yaw, pitch, roll;
    float w, x, y, z;
  };
  const double d = M_PI / 180;
  // A single turn of 90 degrees has the half angle 45, whose sine and cosine are both 0.70710678.
  // The sign of the vector part is negative for a positive angle; yaw lands in z, pitch in y and
  // roll in x.
  for (const Case& c : {Case{90, 0, 0, 0.70710678f, 0, 0, -0.70710678f},
                        Case{0, 90, 0, 0.70710678f, 0, -0.70710678f, 0},
                        Case{0, 0, 90, 0.70710678f, -0.70710678f, 0, 0},
                        Case{0, 0, 0, 1, 0, 0, 0}}) {
    float q[4];
    EulerToQuaternion(c.yaw * d, c.pitch * d, c.roll * d, q);
    EXPECT_NEAR(q[0], c.w, 1e-6);
    EXPECT_NEAR(q[1], c.x, 1e-6);
    EXPECT_NEAR(q[2], c.y, 1e-6);
    EXPECT_NEAR(q[3], c.z, 1e-6);
  }
}

TEST(ApplicationUtilities, DirectoryChanges) {
  const auto previous = std::filesystem::current_path();
  // The process id keeps two runs of the tests at the same time out of each other's folder.
  const auto folder = std::filesystem::temp_directory_path() /
                      ("vu_utilities_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder / "sub");
  // Scene.xml is never created: only the folder part of the path has to exist.
  EXPECT_TRUE(ChangeToFileDirectory((folder / "sub" / "Scene.xml").string()));
  // The temporary folder may be reached through a symbolic link, while the working directory reads
  // back resolved, hence canonical.
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(folder / "sub"));
  EXPECT_FALSE(ChangeToFileDirectory((folder / "absent" / "Scene.xml").string()));
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(folder / "sub"));

  std::string full = "stale";
  // Resolved against the working directory, which is still "sub", so ".." leads to the folder
  // itself. The file need not exist.
  EXPECT_TRUE(GetFullPathOf(full, "../x.xml"));
  EXPECT_EQ(full, (std::filesystem::canonical(folder) / "x.xml").string());
  // A failure empties the output instead of leaving the path of the previous call in it.
  EXPECT_FALSE(GetFullPathOf(full, ""));
  EXPECT_TRUE(full.empty());

  // With a null argument the folder is that of the running program, recognised by the test
  // executable lying in it.
  EXPECT_TRUE(ChangeToModuleDirectory(nullptr));
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::current_path() / "vu_apps_tests"));
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(folder);
}

TEST(ApplicationUtilities, UserConfigurationFolder) {
  const auto folder = std::filesystem::temp_directory_path() /
                      ("vu_xdg_config_" + std::to_string(getpid()));
  const char* previous = std::getenv("XDG_CONFIG_HOME");
  // Copied at once because setenv may invalidate the pointer getenv returned. Afterwards the
  // pointer is only tested for null, which tells a variable that was unset from one that was
  // empty.
  const std::string saved = previous ? previous : "";
  setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
  std::string result;
  EXPECT_TRUE(GetUserConfigurationDirectory(result));
  EXPECT_EQ(result, (folder / "vu_apps_tests").string() + "/") << "the program's name";
  // The test never creates this folder, so the call itself must have made it, parents included.
  EXPECT_TRUE(std::filesystem::is_directory(result));
  if (previous)
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
  std::filesystem::remove_all(folder);
}

// The message of the failure the calling thread saw last, whatever the text held.
TEST(ApplicationUtilities, LastSystemErrorText) {
  std::string text = "stale";
  ASSERT_EQ(std::fopen("/nonexistent-folder/file", "r"), nullptr);
  // Kept right away, as any later library call may change errno.
  const int error = errno;
  EXPECT_EQ(&GetLastSystemErrorText(text), &text);
  EXPECT_EQ(text, std::strerror(error));
  errno = EACCES;
  EXPECT_EQ(GetLastSystemErrorText(text), std::strerror(EACCES));
}

}  // namespace
