/*
 * Checks that a calibration file fills a camera configuration and four distortion values, with the
 * reader chosen by the file's extension. Both the .tdir and the .dfs form are written to a scratch
 * folder and loaded through LoadCalibrationFile. The fixture supplies the binder registry, the
 * configuration manager and the INI parser that the .dfs form relies on.
 */
#include "apps/quillon/tracker/vuCalibrationFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "apps/quillon/engine/vuCameraRecord.h"
#include "apps/quillon/engine/vuDeviceSections.h"
#include "apps/quillon/engine/vuIniParser.h"
#include "apps/quillon/tracker/vuTDirFile.h"
#include "core/Configuration/vuConfigManager.h"
#include "tests/core/Configuration/vuIniTestSupport.h"
#include "tests/core/System/vuSystemTestSupport.h"

namespace {

class CalibrationFile : public vuTest::IniFixture {
 protected:
  // The parser can only be registered once the manager exists; TearDown undoes the steps in
  // reverse order.
  void SetUp() override {
    IniFixture::SetUp();
    GenericBinderRegistryCreate();
    ConfigManagerCreate();
    RegisterParser("conf ini dfs txt", &m_ini);
  }
  void TearDown() override {
    ConfigManagerDestroy();
    GenericBinderRegistryDestroy();
    IniFixture::TearDown();
  }
  // Registered by address, so it has to outlive the manager. It does, as TearDown destroys the
  // manager before the fixture's members go.
  vucIniParser m_ini;
};

TEST_F(CalibrationFile, TDirFillsTheCameraAndTheDistortion) {
  vuTest::ScratchDirectory dir;
  // The twelve values are a 3 x 4 matrix in row order: 700 and 330 are the focal length and centre
  // in x, 710 and 250 those in y.
  dir.WriteFile("cam.tdir", "[IMAGE_SIZE] 640 480 [TDIR] 700 0 330 0 0 710 250 0 0 0 1 0 "
                            "[DISTORSION] 0.1 0.2 0.3 0.4");
  vucCameraConfig camera;
  // Starting from 1 shows which values a load really writes.
  double distortion[4] = {1, 1, 1, 1};
  ASSERT_TRUE(LoadCalibrationFile(dir.Path("cam.tdir"), camera, distortion));
  EXPECT_EQ(camera.width, 640);
  EXPECT_EQ(camera.ppX, 330.0);
  EXPECT_EQ(camera.ppY, 250.0);
  EXPECT_EQ(camera.focalX, 700.0);
  EXPECT_EQ(camera.parameters[VU_CAMERA_FY], 710.0);
  EXPECT_EQ(distortion[3], 0.4);

  // A failed read, an empty name and another extension change nothing.
  dir.WriteFile("bad.TDir", "[IMAGE_SIZE] 1 1 [TDIR] 1");
  // The size 1 1 is readable but the matrix is cut short. The width must still be 640 below, so
  // nothing is stored until the whole file has been read.
  EXPECT_FALSE(LoadCalibrationFile(dir.Path("bad.TDir"), camera, distortion));
  // An empty name or an extension with no reader counts as nothing to do and returns true, unlike
  // a file that fails to read.
  EXPECT_TRUE(LoadCalibrationFile("", camera, distortion));
  EXPECT_TRUE(LoadCalibrationFile(dir.Path("cam.xml"), camera, distortion));
  EXPECT_EQ(camera.width, 640);
  EXPECT_EQ(distortion[0], 0.1);
}

TEST_F(CalibrationFile, NamesAreFoundWhateverTheirCase) {
  vuTest::ScratchDirectory dir;
  std::filesystem::create_directories(dir.Path("Calib"));
  dir.WriteFile("Calib/camera.tdir", "[IMAGE_SIZE] 320 240 [TDIR] 400 0 160 0 0 410 120 0 0 0 1 0 "
                                     "[DISTORSION] 0 0 0 0");
  dir.WriteFile("Calib/camera.dfs", "[CAMERA]\nMAXX 800\nMAXY 600\n");
  // The relative names in the table are looked up from here.
  vuTest::ScopedCurrentDirectory inside(dir.Path());
  const struct {
    std::string name;
    int width;
  } cases[] = {
      {"CALIB/CAMERA.TDIR", 320},
      {dir.Path("calib/Camera.Tdir"), 320},
      {"CALIB/CAMERA.DFS", 800},
  };
  for (const auto& c : cases) {
    // A fresh camera each time, so a width left by the previous case cannot pass for a load.
    vucCameraConfig camera;
    double distortion[4] = {1, 1, 1, 1};
    EXPECT_TRUE(LoadCalibrationFile(c.name, camera, distortion)) << c.name;
    EXPECT_EQ(camera.width, c.width) << c.name;
  }
}

TEST_F(CalibrationFile, DfsLoadsTheCameraSection) {
  vuTest::ScratchDirectory dir;
  dir.WriteFile("cam.dfs", "[CAMERA]\nMAXX 800\nMAXY 600\nA1 -0.25\nA2 0.5\nFX 900\nFY 905\n");
  vucCameraConfig camera;
  double distortion[4] = {1, 1, 1, 1};
  ASSERT_TRUE(LoadCalibrationFile(dir.Path("cam.dfs"), camera, distortion));
  EXPECT_EQ(camera.width, 800);
  EXPECT_EQ(camera.focalY, 905.0);
  EXPECT_EQ(distortion[0], -0.25);
  EXPECT_EQ(distortion[1], 0.5);
  // The file has no third coefficient, and the initial 1 is replaced by 0 rather than kept.
  EXPECT_EQ(distortion[2], 0.0);
  EXPECT_FALSE(LoadCalibrationFile(dir.Path("missing.dfs"), camera, distortion));
  EXPECT_EQ(camera.width, 800);
}

}  // namespace
