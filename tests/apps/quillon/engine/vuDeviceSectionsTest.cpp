/*
 * Drives the quillon sections from end to end: INI text goes to a file, the configuration manager
 * picks the parser by extension, and the loaded values are read back from the typed section
 * structures. Each test creates its sections first and loads afterwards, since a load fills
 * sections that are registered by then. Some values are checked after a step at the end of the
 * load, such as centring, unit conversion or the mapping of old capture keys. Two tests also save
 * to XML, one to read the file back and one to check the order of its elements.
 */
#include "apps/quillon/engine/vuDeviceSections.h"

#include <gtest/gtest.h>

#include <string>

#include "apps/quillon/engine/vuIniParser.h"
#include "apps/quillon/engine/vuVideoCaptureSection.h"
#include "core/Config/vuVideoCaptureConfig.h"
#include "core/Configuration/vuConfigManager.h"
#include "core/Configuration/vuXMLParser.h"
#include "tests/core/Configuration/vuIniTestSupport.h"
#include "vuConsoleCapture.h"
#include "vuLogCapture.h"
#include "tests/support/vuTestFiles.h"

namespace {

/// The configuration manager with the generic binders, the INI parser and
/// the XML parser registered, and the capture binder.
class DeviceSectionsTest : public vuTest::IniFixture {
 protected:
  // The order matters: the registry and the manager come before the binder that serves them, and
  // the parsers are registered once there is a manager to look them up.
  void SetUp() override {
    IniFixture::SetUp();
    GenericBinderRegistryCreate();
    ConfigManagerCreate();
    // As quillon's configuration module does: before the capture binder is made.
    SetVideoCaptureDeprecatedKeys(MapDeprecatedCaptureKeys);
    VideoCaptureBinderAcquire();
    RegisterParser("ini", &m_ini);
    RegisterParser("xml", &m_xml);
  }
  // The manager goes first, while the binders and the parsers it was given still exist. The hook
  // is then cleared so that the next fixture starts without it.
  void TearDown() override {
    ConfigManagerDestroy();
    DefaultVideoCaptureConfigRelease();
    VideoCaptureBinderRelease();
    SetVideoCaptureDeprecatedKeys(nullptr);
    GenericBinderRegistryDestroy();
    IniFixture::TearDown();
  }
  // The test's name and a counter give every load its own file, so a second load in one test does
  // not rewrite the first one's text. The ".ini" ending is what makes the manager choose m_ini.
  bool LoadIni(const std::string& text) {
    const std::string name = std::string("vu_qdev_") +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                             std::to_string(++m_files) + ".ini";
    return g_ConfigManager->LoadFile(vuTest::WriteTestFile(name, text), "VU");
  }

  // Registered by address, so these must outlive the manager; as members they do, because TearDown
  // destroys it before the fixture itself goes.
  vucIniParser m_ini;
  vucXMLParser m_xml;
  int m_files = 0;
};

TEST_F(DeviceSectionsTest, OverlayCentresInTheViewportWhichTakesItsColour) {
  CreateOverlayConfig();
  CreateViewportConfig();
  vucOverlayConfig* overlay = GetOverlayConfig();
  vucViewportConfig* viewport = GetViewportConfig();
  ASSERT_NE(overlay, nullptr);
  ASSERT_NE(viewport, nullptr);
  EXPECT_EQ(overlay->width, 800);
  EXPECT_FLOAT_EQ(overlay->red, 0.6f);
  EXPECT_EQ(viewport->height, 600);

  // Centring halves the space left over: (800 - 640) / 2 = 80 and (600 - 480) / 2 = 60. It needs
  // both sections, so it cannot be done while the overlay alone has been read.
  ASSERT_TRUE(LoadIni("[OVERLAY]\nVIDEO_OVERLAY_TX 640\nVIDEO_OVERLAY_TY 480\n"
                      "VIDEO_OVERLAY_RED 1\n"
                      "[VIEWPORT]\nVIEWPORT_WIDTH 800\nVIEWPORT_HEIGHT 600\nBACKGROUND_RED 0.2\n"));
  EXPECT_EQ(overlay->x, 80);
  EXPECT_EQ(overlay->y, 60);
  // The file asks for 0.2, but the overlay's red of 1 wins. Blue is in neither section of the file
  // and still has to agree with the overlay.
  EXPECT_EQ(viewport->backgroundRed, 1.0f);
  EXPECT_EQ(viewport->backgroundBlue, overlay->blue);

  ASSERT_TRUE(LoadIni("[OVERLAY]\nVIDEO_OVERLAY_TX 641\n[VIEWPORT]\nVIEWPORT_WIDTH 320\n"));
  EXPECT_EQ(overlay->x, -160);  // (320 - 641) / 2 truncated toward zero
  // With centring switched off the written position stands instead of being computed from the
  // viewport.
  ASSERT_TRUE(LoadIni("[OVERLAY]\nVIDEO_OVERLAY_X 7\nVIDEO_OVERLAY_CENTERED FALSE\n"));
  EXPECT_EQ(overlay->x, 7);
}

TEST_F(DeviceSectionsTest, DeviceSectionsReadAndWriteTheirKeys) {
  CreateFastrakConfig();
  CreateLaserBirdConfig();
  CreateViscaSonyConfig();
  CreateDeviceSections();
  CreateCameraConfig();
  ASSERT_NE(g_ConfigManager->FindSection("INTERTRAX2"), nullptr);
  vucFastrakConfig* fastrak = GetFastrakConfig();
  vucLaserBirdConfig* laserBird = GetLaserBirdConfig();
  ASSERT_NE(fastrak, nullptr);
  EXPECT_EQ(laserBird->baudRate, 34800);
  EXPECT_EQ(GetViscaSonyConfig()->maxZoomIndex, 16384);
  EXPECT_EQ(GetSceneConfig()->sceneFileName, "scene.txt");
  EXPECT_EQ(GetCurvSpaceConfig()->keysOut, "CurvSpaceOut");

  // The field of view is written in degrees and held in radians, so 90 is expected as half of pi.
  ASSERT_TRUE(LoadIni("[FASTRAK]\nBAUD_RATE 9600\nHEMISPHERE_TRACKING TRUE\n"
                      "[VISCA_EVID100]\nPAN_SPEED 3\n"
                      "[SCENE]\nSCENE_FNAME \"Room.txt\"\n"
                      "[CAMERA]\nMAXX 640\nFX 500\nFY 510\nFOV_X_VIDEO 90\n"));
  EXPECT_EQ(fastrak->baudRate, 9600);
  EXPECT_TRUE(fastrak->hemisphereTracking);
  EXPECT_EQ(GetViscaSonyConfig()->panSpeed, 3);
  EXPECT_EQ(GetSceneConfig()->sceneFileName, "ROOM.TXT");  // the INI form upper-cases values
  vucCameraConfig* camera = GetCameraConfig();
  EXPECT_EQ(camera->width, 640);
  EXPECT_EQ(camera->focalX, 500.0);  // the end of load takes FX and FY
  EXPECT_EQ(camera->focalY, 510.0);
  EXPECT_NEAR(camera->fovX, 1.5707963, 1e-5);

  // Written as XML and read back into fresh sections.
  const vuTest::ScratchFolder scratch;
  const std::string xml = scratch.File("vu_qdev_sections.xml");
  ASSERT_TRUE(g_ConfigManager->SaveFile(xml, "VU"));
  // Spoils the loaded values so that the second load has to restore them. Only the FX parameter is
  // changed, not focalX: if the XML lacked FX, the end of load would copy this 1.0 into focalX and
  // the check for 500 would fail.
  fastrak->baudRate = 1;
  camera->parameters[VU_CAMERA_FX] = 1.0;
  ASSERT_TRUE(g_ConfigManager->LoadFile(xml, "VU"));
  EXPECT_EQ(fastrak->baudRate, 9600);
  EXPECT_EQ(camera->focalX, 500.0);
  // Checked again after the round trip, which would show a degree conversion applied on reading
  // but not undone on writing.
  EXPECT_NEAR(camera->fovX, 1.5707963, 1e-5);

  // Camera sections copy and compare as records plus their names.
  vucCameraConfig other;
  EXPECT_FALSE(other.IsEqual(*camera));
  other.Assign(*camera);
  EXPECT_TRUE(other.IsEqual(*camera));
  // The records are still equal here, so the name alone makes the difference.
  other.name = "other";
  EXPECT_FALSE(other.IsEqual(*camera));
  vusCameraModel record;
  camera->GetModel(record);
  EXPECT_EQ(record.focalY, 510.0);
}

TEST_F(DeviceSectionsTest, DeprecatedCaptureKeysChooseThePixelFormat) {
  // A depth or mode of -1 means that the key was not given, the same value the section holds after
  // a reset.
  struct Case {
    int32_t depth, mode, format;
    bool known;
  };
  // A missing depth counts as 24: (-1, 3) gives 23 just as (24, 3) does, and (-1, -1) gives 4 like
  // (24, 0). Depth 12 has no mapping and falls back to 4 with known false.
  const Case cases[] = {{32, 1, 38, true}, {32, 0, 23, true}, {16, 1, 21, true}, {16, 2, 10, true},
                        {8, 0, 12, true},  {24, 3, 23, true}, {24, 0, 4, true},  {-1, 3, 23, true},
                        {-1, -1, 4, true}, {12, 0, 4, false}};
  for (const Case& c : cases) {
    // Starts as the opposite of the expected answer, so a call that leaves the flag unwritten
    // fails in both directions.
    bool known = !c.known;
    EXPECT_EQ(PixelFormatFromDepthAndMode(c.depth, c.mode, &known), c.format)
        << c.depth << " " << c.mode;
    EXPECT_EQ(known, c.known);
  }

  vuLogCapture log;
  CreateDefaultVideoCaptureConfig();
  vucVideoCaptureConfig* capture = GetDefaultVideoCaptureConfig();
  vuConsoleCapture console;
  // Depth 16 with mode 1 maps to 21. The other two values are out of range on purpose: 5 is cut to
  // 2, and channel 0 becomes -2, each with its own message.
  ASSERT_TRUE(LoadIni("[VIDEOCAP]\nVIDEO_CAPTURE_BPP 16\nVIDEO_CAPTURE_MODE 1\n"
                      "VIDEO_CAPTURE_INTERLACED 5\nVIDEO_CAPTURE_CHANNEL 0\n"));
  EXPECT_EQ(console.Error(), "");  // keys the hook reads are no unknown keys
  EXPECT_EQ(capture->pixelFormat, 21);  // UYVY422
  EXPECT_EQ(capture->interlaced, 2);
  EXPECT_EQ(capture->channel, -2);
  EXPECT_TRUE(log.Contains("VIDEO_CAPTURE_BPP and VIDEO_CAPTURE_MODE are deprecated"));
  EXPECT_TRUE(log.Contains("VIDEO_CAPTURE_INTERLACED should be 0, 1 or 2 only : value set to 2"));
  EXPECT_TRUE(log.Contains("VIDEO_CAPTURE_CHANNEL 0 is reserved for the viewport grabber"));

  log.Clear();
  ASSERT_TRUE(LoadIni("[VIDEOCAP]\nVIDEO_CAPTURE_BPP 12\n"));
  EXPECT_EQ(capture->pixelFormat, 4);
  EXPECT_TRUE(log.Contains("[VIDEOCAP] Unknown Pixel format : forcing to BGR24!!"));
  // The last check is that a message is absent, so what the earlier loads logged must be gone
  // first.
  log.Clear();
  ASSERT_TRUE(LoadIni("[VIDEOCAP]\nVIDEO_CAPTURE_PIXEL_FORMAT GRAY8\n"));
  EXPECT_EQ(capture->pixelFormat, 12);
  EXPECT_FALSE(log.Contains("deprecated"));
}

TEST_F(DeviceSectionsTest, DeprecatedCaptureKeysAreSavedAfterThePixelFormatAndReset) {
  CreateDefaultVideoCaptureConfig();
  vucVideoCaptureConfig* capture = GetDefaultVideoCaptureConfig();
  EXPECT_EQ(capture->captureMode, -1);
  EXPECT_EQ(capture->bitsPerPixel, -1);
  ASSERT_TRUE(LoadIni("[VIDEOCAP]\nVIDEO_CAPTURE_BPP 32\nVIDEO_CAPTURE_MODE 1\n"));
  EXPECT_EQ(capture->bitsPerPixel, 32);
  EXPECT_EQ(capture->captureMode, 1);
  EXPECT_EQ(capture->pixelFormat, 38);  // ARGB32

  vuTest::ScratchFolder dir;
  ASSERT_TRUE(g_ConfigManager->SaveFile(dir.File("out.xml"), "VU"));
  const std::string text = vuReadFile(dir.File("out.xml"));
  // The format is saved by name, though the field holds 38. The positions found here are compared
  // below to prove the order format, mode, depth, width.
  const size_t format = text.find("<VIDEO_CAPTURE_PIXEL_FORMAT>ARGB32</VIDEO_CAPTURE_PIXEL_FORMAT>");
  const size_t mode = text.find("<VIDEO_CAPTURE_MODE>1</VIDEO_CAPTURE_MODE>");
  const size_t depth = text.find("<VIDEO_CAPTURE_BPP>32</VIDEO_CAPTURE_BPP>");
  const size_t width = text.find("<VIDEO_CAPTURE_TX>");
  ASSERT_NE(format, std::string::npos) << text;
  ASSERT_NE(mode, std::string::npos) << text;
  ASSERT_NE(depth, std::string::npos) << text;
  EXPECT_LT(format, mode);
  EXPECT_LT(mode, depth);
  EXPECT_LT(depth, width);

  // The load left 1 and 32 in these fields; a reset has to bring back the -1 that marks them as
  // not given.
  capture->Reset();
  EXPECT_EQ(capture->captureMode, -1);
  EXPECT_EQ(capture->bitsPerPixel, -1);
}

}  // namespace
