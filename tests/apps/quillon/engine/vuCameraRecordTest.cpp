/*
 * Checks the plain camera records: the default that Reset builds, comparison within a tolerance,
 * conversion between the pinhole and full forms, and rescaling to another image size. A full model
 * stores its focal lengths twice, in the parameters and as the current focalX and focalY, and
 * several tests pin down which of the two an operation reads or writes. The static helpers report
 * null arguments by returning false.
 */
#include "apps/quillon/engine/vuCameraRecord.h"

#include <gtest/gtest.h>

#include "core/Config/vuVideoCaptureConfig.h"
#include "core/Configuration/vuConfigManager.h"
#include "geometry/Geometry/FptProjectionMatrix.h"

namespace {

TEST(CameraRecord, ResetGivesThe60DegreeCameraOfTheCaptureSize) {
  // Reset takes its size from the default capture section if there is one, so the 320 x 240
  // expectations hold only while none exists.
  ASSERT_EQ(GetDefaultVideoCaptureConfig(), nullptr);
  vusCameraModel model;
  model.flags = 7;
  ASSERT_TRUE(vusCameraModel::Reset(&model));
  EXPECT_EQ(model.width, 320);
  EXPECT_EQ(model.height, 240);
  EXPECT_DOUBLE_EQ(model.principalX, 160.0);
  EXPECT_DOUBLE_EQ(model.principalY, 120.0);
  EXPECT_NEAR(model.focalX, 277.12813, 1e-4);
  // The focal length is half the width over tan(30 degrees), 160 / 0.57735, about 277.128. It is
  // computed in float and then widened, so an expectation worked out in double would not match
  // exactly.
  EXPECT_EQ(model.focalX, static_cast<double>(320.0f / (2.0f * 0.57735026f)));
  EXPECT_EQ(model.focalY, model.focalX);
  EXPECT_EQ(model.parameters[VU_CAMERA_FX], model.focalX);
  EXPECT_EQ(model.parameters[VU_CAMERA_FY], model.focalX);
  EXPECT_FLOAT_EQ(model.fovX, 1.0471976f);
  EXPECT_EQ(model.fovY, 0.0f);
  EXPECT_FLOAT_EQ(model.frontClippingPlane, 0.1f);
  EXPECT_EQ(model.backClippingPlane, 800.0f);
  EXPECT_EQ(model.flags, 0);
  EXPECT_FALSE(vusCameraModel::Reset(nullptr));

  // A default capture section of 640 x 0 sets the width alone.
  ConfigManagerCreate();
  ASSERT_EQ(VideoCaptureBinderAcquire(), 0);
  CreateDefaultVideoCaptureConfig();
  GetDefaultVideoCaptureConfig()->width = 640;
  // A height of 0 counts as not set: the default 240 stays, while the width of 640 moves the
  // principal point to 320.
  GetDefaultVideoCaptureConfig()->height = 0;
  vusCameraModel::Reset(&model);
  EXPECT_EQ(model.width, 640);
  EXPECT_EQ(model.height, 240);
  EXPECT_DOUBLE_EQ(model.principalX, 320.0);
  ConfigManagerDestroy();
  DefaultVideoCaptureConfigRelease();
  VideoCaptureBinderRelease();
}

TEST(CameraRecord, ModelsCompareWithinTheTolerance) {
  vusCameraModel a;
  vusCameraModel::Reset(&a);
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*change)(vusCameraModel&);
    bool equal;
  };
  // The limit for FX lies between 0.00001 and 0.00002. The rows change one field apiece, so a
  // failure names the field that the comparison missed.
  const Case cases[] = {
      {"FX by 0.00001", [](vusCameraModel& m) { m.parameters[VU_CAMERA_FX] += 0.00001; }, true},
      {"FX by 0.00002", [](vusCameraModel& m) { m.parameters[VU_CAMERA_FX] += 0.00002; }, false},
      {"model id", [](vusCameraModel& m) { m.modelId = 1; }, false},
      {"flags", [](vusCameraModel& m) { m.flags = 1; }, false},
      {"zoom", [](vusCameraModel& m) { m.zoom = 1.5f; }, false},
      {"current focal", [](vusCameraModel& m) { m.focalY += 0.001; }, false},
      {"width", [](vusCameraModel& m) { m.width += 1; }, false},
  };
  for (const Case& c : cases) {
    // Starting from a fresh copy keeps the changes of earlier rows from adding up.
    vusCameraModel b = a;
    c.change(b);
    EXPECT_EQ(vusCameraModel::IsEqual(&a, &b), c.equal) << c.what;
  }
  vusCameraModel copy;
  EXPECT_TRUE(vusCameraModel::Copy(&copy, &a));
  EXPECT_TRUE(vusCameraModel::IsEqual(&copy, &a));
  EXPECT_FALSE(vusCameraModel::Copy(nullptr, &a));
  EXPECT_FALSE(vusCameraModel::IsEqual(&a, nullptr));
}

TEST(CameraRecord, PinholeRecordsConvertBothWays) {
  const vusPinholeCamera camera{640, 480, 321.5, 241.25, 800.0, 810.0};
  vusCameraModel model;
  ASSERT_TRUE(vusPinholeCamera::SetModel(&model, &camera));
  EXPECT_EQ(model.parameters[VU_CAMERA_FX], 800.0);
  EXPECT_EQ(model.focalY, 810.0);
  // SetModel resets the model before filling it in, so fovX stays at 60 degrees even though a
  // focal length of 800 over 640 pixels means a narrower angle.
  EXPECT_FLOAT_EQ(model.fovX, 1.0471976f);  // the rest from the reset
  vusPinholeCamera back;
  ASSERT_TRUE(vusPinholeCamera::FromModel(&back, &model));
  EXPECT_TRUE(vusPinholeCamera::IsEqual(&back, &camera));
  EXPECT_TRUE(vusPinholeCamera::IsEqualToModel(&back, &model));
  // FromModel takes FX: a model whose current focal differs no longer matches.
  model.focalX = 700.0;
  EXPECT_FALSE(vusPinholeCamera::IsEqualToModel(&back, &model));

  // Failed calls must leave their destination as it was, which the last comparison of this test
  // confirms.
  vusPinholeCamera untouched = back;
  EXPECT_FALSE(vusPinholeCamera::FromModel(&untouched, nullptr));
  EXPECT_FALSE(vusPinholeCamera::SetModel(nullptr, &camera));
  EXPECT_FALSE(vusPinholeCamera::Copy(&untouched, nullptr));
  EXPECT_FALSE(vusPinholeCamera::IsEqual(nullptr, &camera));
  EXPECT_FALSE(vusPinholeCamera::IsEqualToModel(&camera, nullptr));
  EXPECT_TRUE(vusPinholeCamera::IsEqual(&untouched, &back));
}

TEST(CameraRecord, RescaleScalesTheCurrentRecordOnly) {
  vusCameraModel model;
  vusPinholeCamera camera{640, 480, 320.0, 240.0, 800.0, 800.0};
  vusPinholeCamera::SetModel(&model, &camera);
  vusCameraModelPair pair;
  pair.Set(model);
  // Halving the size halves the focal lengths and the principal point: 800 becomes 400 and 320
  // becomes 160. Both copies of the focal length have to follow.
  pair.Rescale(320, 240);
  EXPECT_EQ(pair.current.width, 320);
  EXPECT_EQ(pair.current.parameters[VU_CAMERA_FX], 400.0);
  EXPECT_EQ(pair.current.focalX, 400.0);
  EXPECT_EQ(pair.current.focalY, 400.0);
  EXPECT_EQ(pair.current.principalX, 160.0);
  EXPECT_EQ(pair.current.principalY, 120.0);
  EXPECT_TRUE(vusCameraModel::IsEqual(&pair.configured, &model));

  vusCameraModelPair other;
  other.Copy(pair);
  EXPECT_FALSE(other.IsDifferentCurrent(pair));
  other.Rescale(640, 480);
  EXPECT_TRUE(other.IsDifferentCurrent(pair));

  // A configured size of 0 leaves that axis as it is (no division by zero).
  vusCameraModelPair empty;
  // FY is set in the configured record alone, yet it turns up in the current one: Rescale starts
  // from the configured values, so repeated calls do not compound. The height still takes the
  // requested 240.
  empty.configured.parameters[VU_CAMERA_FY] = 5.0;
  empty.Rescale(320, 240);
  EXPECT_EQ(empty.current.focalY, 5.0);
  EXPECT_EQ(empty.current.height, 240);
}

TEST(CameraRecord, AProjectionRecordTakesThePinholeCamera) {
  FptProjectionMatrix record;
  // The horizontal and vertical values all differ, so a swapped axis would show.
  const vusPinholeCamera camera{640, 480, 321.0, 239.0, 800.0, 805.0};
  SetProjectionCameraFromPinhole(record, camera);
  EXPECT_EQ(record.cx, 321.0);
  EXPECT_EQ(record.cy0, 239.0);
  EXPECT_EQ(record.fx, 800.0);
  EXPECT_EQ(record.fy0, 805.0);
  EXPECT_EQ(record.width, 640);
  EXPECT_EQ(record.height0, 480);
  // The pinhole values also go into the nested calibrated and current cameras, not just the
  // record's own fields.
  EXPECT_EQ(record.camera.calibrated.fx, 800.0);
  EXPECT_EQ(record.camera.current.py, 239.0);
}

}  // namespace
