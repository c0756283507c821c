/*
 * Checks camera parameter sets: comparison with a tolerance, rescaling to another image size, and
 * the lookup of model names. A vusCameraParameters keeps a calibrated set beside the current one,
 * and Rescale computes the current set from the calibrated one, so repeated calls do not build up
 * errors. Most rescaling cases start from Calibrated768() and are judged by the ratio of new to
 * calibrated size on each axis.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/Config/vuCameraParameters.h"
#include "vuConsoleCapture.h"
#include "vuLogCapture.h"

namespace {

// The two focal lengths differ and the four distortion coefficients are distinct and not zero, so
// swapped axes or a lost coefficient would show.
vusCameraParameterSet Calibrated768() {
  vusCameraParameterSet set;
  set.model = VU_CAMERA_MODEL_OPENCV_0;
  set.width = 768;
  set.height = 576;
  set.px = 384.0;
  set.py = 288.0;
  set.fx = 665.0;
  set.fy = 660.0;
  set.a1 = -0.2;
  set.a2 = 0.05;
  set.p1 = 0.001;
  set.p2 = -0.002;
  return set;
}

TEST(CameraParameters, EqualityUsesAnAbsoluteToleranceOnTheReals) {
  const vusCameraParameterSet base = Calibrated768();
  // The steps 5e-9 and 2e-8 bracket the tolerance. Doubles near 665 lie about 1e-13 apart, so such
  // small steps survive the addition. The lambdas capture nothing and therefore convert to plain
  // function pointers.
  struct Case {
    const char* what;
    void (*change)(vusCameraParameterSet&);
    bool equal;
  } cases[] = {
      {"same", [](vusCameraParameterSet&) {}, true},
      {"FX 5e-9", [](vusCameraParameterSet& s) { s.fx += 5e-9; }, true},
      {"FX 2e-8", [](vusCameraParameterSet& s) { s.fx += 2e-8; }, false},
      {"PY -5e-9", [](vusCameraParameterSet& s) { s.py -= 5e-9; }, true},
      {"P2 0.1", [](vusCameraParameterSet& s) { s.p2 += 0.1; }, false},
      {"model", [](vusCameraParameterSet& s) { s.model = 1; }, false},
      {"height", [](vusCameraParameterSet& s) { s.height = 480; }, false},
  };
  for (const Case& c : cases) {
    // A fresh copy for each row keeps the changes from adding up.
    vusCameraParameterSet other = base;
    c.change(other);
    EXPECT_EQ(vusCameraParameters::IsEqual(other, base), c.equal) << c.what;
  }
}

TEST(CameraParameters, RescaleScalesPrincipalPointAndFocalFromTheCalibratedSet) {
  vusCameraParameters camera;
  camera = Calibrated768();
  camera.Rescale(384.9, 288.9);  // whole pixels: 384 x 288, exactly half
  EXPECT_EQ(camera.current.width, 384);
  EXPECT_EQ(camera.current.height, 288);
  EXPECT_DOUBLE_EQ(camera.current.px, 192.0);
  EXPECT_DOUBLE_EQ(camera.current.py, 144.0);
  // Each axis has its own ratio: 665 * 384 / 768 = 332.5 and 660 * 288 / 576 = 330. With the
  // fractions kept, the ratio would be a little over one half.
  EXPECT_DOUBLE_EQ(camera.current.fx, 332.5);
  EXPECT_DOUBLE_EQ(camera.current.fy, 330.0);
  // Distortion coefficients and model do not depend on the image size and pass through unscaled.
  EXPECT_EQ(camera.current.a1, -0.2);
  EXPECT_EQ(camera.current.p2, -0.002);
  EXPECT_EQ(camera.current.model, VU_CAMERA_MODEL_OPENCV_0);
  EXPECT_TRUE(vusCameraParameters::IsEqual(camera.calibrated, Calibrated768()));

  // Scaling starts again from the calibrated set, not from the last result.
  camera.Rescale(768, 576);
  EXPECT_TRUE(vusCameraParameters::IsEqual(camera.current, camera.calibrated));

  vusCameraParameters copy;
  copy.Copy(camera);
  EXPECT_TRUE(copy.IsEqualCurrent(camera));
  // The copy is independent: rescaling it leaves the source alone, so the two current sets now
  // differ.
  copy.Rescale(640, 480);
  EXPECT_FALSE(copy.IsEqualCurrent(camera));
}

// A reference size of 0 or a size no int holds leaves that axis unscaled,
// with no line; a negative size is a size.
TEST(CameraParameters, RescaleOfAnUnusableSizeKeepsFiniteValuesSilently) {
  // A ratio of 640 / 0 would make px and fx infinite. The new width is still taken over, and the
  // other axis scales as usual: 288 * 480 / 576 = 240.
  vusCameraParameterSet zero = Calibrated768();
  zero.width = 0;
  vusCameraParameters camera;
  camera.SetCurrent(zero);
  {
    vuLogCapture log;
    vuConsoleCapture console;
    camera.Rescale(640, 480);
    EXPECT_EQ(console.Error() + console.Out(), "");
    EXPECT_TRUE(log.Records().empty()) << log.Text();
  }
  EXPECT_EQ(camera.current.width, 640);
  EXPECT_TRUE(std::isfinite(camera.current.px) && std::isfinite(camera.current.fx));
  EXPECT_DOUBLE_EQ(camera.current.py, 240.0);

  camera = Calibrated768();
  vuConsoleCapture console;
  // The axes are judged separately: NaN keeps the calibrated width and px, while -5.9 becomes -5
  // and turns py into 288 * -5 / 576 = -2.5.
  camera.Rescale(std::numeric_limits<double>::quiet_NaN(), -5.9);
  EXPECT_EQ(camera.current.width, 768);
  EXPECT_DOUBLE_EQ(camera.current.px, 384.0);
  EXPECT_EQ(camera.current.height, -5);  // truncated towards zero
  EXPECT_DOUBLE_EQ(camera.current.py, 288.0 * -5 / 576);
  EXPECT_DOUBLE_EQ(camera.current.fy, 660.0 * -5 / 576);
  // 4e9 is above the largest 32-bit int, 2147483647, so the width stays at 768 while the height is
  // accepted.
  camera.Rescale(4e9, 288);
  EXPECT_EQ(camera.current.width, 768);
  EXPECT_EQ(camera.current.height, 288);
}

TEST(CameraParameters, ModelNames) {
  EXPECT_STREQ(CameraModelName(0), "CALGEN3_HIGH_DIST");
  EXPECT_STREQ(CameraModelName(4), "USERCAM_MODEL1");
  EXPECT_STREQ(CameraModelName(8), "OPENCV_0");
  // Valid models are 0 to 8; beyond either end the result is a null pointer, which a caller has to
  // check before using it as text.
  EXPECT_EQ(CameraModelName(9), nullptr);
  EXPECT_EQ(CameraModelName(-1), nullptr);
}

}  // namespace
