#include "apps/quillon/engine/vuConfigManagerModule.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "apps/quillon/engine/vuDeviceSections.h"
#include "apps/quillon/engine/vuPathManagerTable.h"
#include "core/Base/vuMainModule.h"
#include "core/Config/vuVideoCaptureConfig.h"
#include "core/Configuration/vuConfigManager.h"
#include "core/Configuration/vuXMLParser.h"
#include "core/Error/vuErrorManager.h"
#include "platform/vuPlatformMessageBox.h"
#include "tests/core/System/vuSystemTestSupport.h"

namespace {

TEST(ConfigModule, TheFirstModuleSetsUpAndOwnsLaterOnesNothing) {
  vuTest::ScratchDirectory dir;
  vuTest::ScopedEnvironment temp("TMPDIR", dir.Path());
  SetMessageBoxHandler([](const char*, const char*, int, int) { return 0; });
  ASSERT_FALSE(vucConfigModule::IsSetUp());
  {
    vucConfigModule first(dir.Path("warnings.txt"));
    ASSERT_TRUE(first.IsOwner());
    EXPECT_TRUE(vucConfigModule::IsSetUp());
    ASSERT_NE(g_ConfigManager, nullptr);
    for (const char* name : {"VIDEOCAP", "POLHEMUS_FASTRAK", "CAMERA", "OVERLAY", "VIEWPORT",
                             "VISCA_SONY", "LASERBIRD", "INTERTRAX2", "SCENE", "CURVSPACE", "PATH"})
      EXPECT_NE(g_ConfigManager->FindSection(name), nullptr) << name;
    EXPECT_EQ(first.GetCamera(), GetCameraConfig());
    EXPECT_EQ(first.GetVideoCapture(), GetDefaultVideoCaptureConfig());
    EXPECT_NE(first.GetOverlay(), nullptr);
    EXPECT_NE(first.GetRender(), nullptr);
    EXPECT_NE(first.GetVideoMode(), nullptr);
    EXPECT_NE(dynamic_cast<vucPathManagerTable*>(g_PathManager), nullptr);
    EXPECT_TRUE(vucXMLParser::IsValueIndexByPosition());
    EXPECT_EQ(MainModuleUseCount, 2);  // the module and the video module

    {
      vucConfigModule second("other.txt");
      EXPECT_FALSE(second.IsOwner());
      EXPECT_EQ(second.GetCamera(), nullptr);
    }
    EXPECT_NE(g_ConfigManager, nullptr);  // the second tore nothing down

    // An INI file loads; saving in the INI form fails and writes nothing.
    const std::string ini = dir.Path("scene.ini");
    dir.WriteFile("scene.ini", "[overlay]\nvideo_overlay_tx 640\nvideo_overlay_ty 480\n"
                               "[viewport]\nviewport_width 800\nviewport_height 600\n");
    ASSERT_TRUE(g_ConfigManager->LoadFile(ini, "VU/MiradorRUD"));
    EXPECT_EQ(GetOverlayConfig()->x, 80);
    EXPECT_EQ(GetOverlayConfig()->y, 60);
    EXPECT_FALSE(g_ConfigManager->SaveFile(ini, "VU/MiradorRUD"));
    std::ifstream in(ini);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str().substr(0, 9), "[overlay]");
  }
  EXPECT_FALSE(vucConfigModule::IsSetUp());
  EXPECT_EQ(g_ConfigManager, nullptr);
  EXPECT_EQ(g_PathManager, nullptr);
  EXPECT_EQ(GetCameraConfig(), nullptr);
  EXPECT_EQ(MainModuleUseCount, 0);
  EXPECT_FALSE(vucXMLParser::IsValueIndexByPosition());

  // The next module sets up again.
  {
    vucConfigModule again(dir.Path("warnings.txt"));
    EXPECT_TRUE(again.IsOwner());
    EXPECT_NE(GetCameraConfig(), nullptr);
  }
  EXPECT_EQ(g_ConfigManager, nullptr);
  SetMessageBoxHandler(nullptr);
  ErrorManagerResetForTest();
}

}  // namespace
