#include "apps/quillon/engine/vuConfigManagerModule.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "apps/lounge/vuApplicationMain.h"
#include "apps/quillon/engine/vuDeviceSections.h"
#include "apps/quillon/engine/vuPathManagerTable.h"
#include "apps/quillon/tracker/vuQuillonContextLoading.h"
#include "apps/quillon/tracker/vuQuillonTrackingApp.h"
#include "apps/quillon/tracker/vuRUDPathManager.h"
#include "core/Base/vuMainModule.h"
#include "core/Config/vuCameraBaseConfig.h"
#include "core/Config/vuVideoCaptureConfig.h"
#include "core/Configuration/vuConfigManager.h"
#include "core/Configuration/vuConfigSection.h"
#include "core/Configuration/vuXMLParser.h"
#include "core/System/vuClock.h"
#include "core/Error/vuErrorManager.h"
#include "core/Log/vuLogManager.h"
#include "platform/vuPlatformMessageBox.h"
#include "tests/core/System/vuSystemTestSupport.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/Config/vuTrackingContext.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTrackingManager.h"
#include "video/Video/vuVideoManager.h"
#include "vuLogCapture.h"
#include "video/Input/vuTrackingHostMode.h"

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

    // An undefined variable of a path value is a report of the warnings file.
    vuTest::ScopedEnvironment undefined("VU_QMOD_UNDEFINED", std::nullopt);
    static std::vector<std::string> reports;
    reports.clear();
    ErrorManagerSetCallback([](const char* text) { reports.push_back(text); });
    dir.WriteFile("paths.ini", "[path]\nmedia_path $(VU_QMOD_UNDEFINED)/m/\n");
    {
      vuLogCapture log;
      ASSERT_TRUE(g_ConfigManager->LoadFile(dir.Path("paths.ini"), "VU/MiradorRUD"));
      EXPECT_FALSE(log.Contains("Undefined environment variable"));
    }
    ErrorManagerSetCallback(nullptr);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("Undefined environment variable : $(VU_QMOD_UNDEFINED)"),
              std::string::npos)
        << reports[0];
    EXPECT_EQ(dynamic_cast<vucPathManagerTable*>(g_PathManager)->GetEntry(VU_PATH_MEDIA),
              "$(VU_QMOD_UNDEFINED)/M/");  // INI values are upper-cased

    // A defined value followed by an undefined %name%: one report.
    vuTest::ScopedEnvironment plain("VU_QMOD_PLAIN", std::string("/srv"));
    reports.clear();
    ErrorManagerSetCallback([](const char* text) { reports.push_back(text); });
    dir.WriteFile("paths2.ini", "[path]\nmedia_path $(VU_QMOD_PLAIN)%VU_QMOD_UNDEFINED%/\n");
    ASSERT_TRUE(g_ConfigManager->LoadFile(dir.Path("paths2.ini"), "VU/MiradorRUD"));
    ErrorManagerSetCallback(nullptr);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("Undefined environment variable : %VU_QMOD_UNDEFINED%"),
              std::string::npos)
        << reports[0];

    // A section's dump goes through the log, not to the stream given.
    EXPECT_TRUE(vucConfigSection::IsDumpToLogThroughLog());
    std::unique_ptr<FILE, int (*)(FILE*)> stream(std::tmpfile(), &std::fclose);
    ASSERT_NE(stream, nullptr);
    {
      vuLogCapture log;
      EXPECT_TRUE(g_ConfigManager->FindSection("OVERLAY")->DumpToLog(stream.get()));
      EXPECT_TRUE(log.Contains("[OVERLAY]")) << log.Text();
    }
    EXPECT_EQ(std::ftell(stream.get()), 0L);
  }
  // Without the module, the dump is written to the stream.
  EXPECT_FALSE(vucConfigSection::IsDumpToLogThroughLog());
  {
    std::unique_ptr<FILE, int (*)(FILE*)> stream(std::tmpfile(), &std::fclose);
    ASSERT_NE(stream, nullptr);
    vuLogCapture log;
    vucConfigSection section("PLAIN", "");
    EXPECT_TRUE(section.DumpToLog(stream.get()));
    EXPECT_EQ(std::ftell(stream.get()), 8L);  // "[PLAIN]\n"
    EXPECT_FALSE(log.Contains("[PLAIN]"));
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

// The set-up loads the video-service libraries from the folder of
// VIDEO_DLL_PATH once the path manager is up; the owner's tear-down ends the
// library services, whoever loaded them.
TEST(ConfigModule, TheSetUpLoadsTheVideoLibrariesOfTheVideoLibraryFolder) {
  vuTest::ScratchDirectory dir;
  vuTest::ScopedEnvironment temp("TMPDIR", dir.Path());
  SetMessageBoxHandler([](const char*, const char*, int, int) { return 0; });
  const int services = VideoServiceRegistryCount();
  {
    vuLogCapture log;
    vucConfigModule first(dir.Path("warnings.txt"));
    ASSERT_TRUE(first.IsOwner());
    auto* paths = dynamic_cast<vucPathManagerTable*>(g_PathManager);
    ASSERT_NE(paths, nullptr);
    std::string folder = paths->GetResolvedEntry(VU_PATH_VIDEO_DLL);
    if (!folder.empty() && folder.back() != '/') folder += '/';
    EXPECT_TRUE(log.Contains("[VIDEO DLL PATH] " + folder)) << log.Text();
    log.Clear();
    {
      vucConfigModule second(dir.Path("warnings.txt"));
      EXPECT_FALSE(log.Contains("[VIDEO DLL")) << log.Text();
    }
    ASSERT_TRUE(VideoManagerLoadLibrary(VU_VIDEO_SERVICE_FIXTURE));
    EXPECT_EQ(VideoServiceRegistryCount(), services + 1);
  }
  EXPECT_EQ(VideoServiceRegistryCount(), services);
  SetMessageBoxHandler(nullptr);
  ErrorManagerResetForTest();
}

// As the program starts: the core's start makes its own PATH section, then the
// module's set-up puts quillon's path manager in its place. The camera and
// video folders resolve, a file's [PATH] section is read, and a capture file
// naming its movie relatively finds it under its own VIDEO_PATH. The core's
// section is back once the module is gone.
TEST(ConfigModule, InTheProgramsStartThePathManagerIsQuillons) {
  vuTest::ScratchDirectory dir;
  vuTest::ScopedEnvironment temp("TMPDIR", dir.Path());
  SetMessageBoxHandler([](const char*, const char*, int, int) { return 0; });
  const std::string root = std::filesystem::canonical(dir.Path()).string() + "/";
  std::filesystem::create_directories(root + "start");
  std::filesystem::create_directories(root + "cams");
  std::filesystem::create_directories(root + "capture/movies");
  dir.WriteFile("capture/movies/clip.avi", "not a movie");
  dir.WriteFile("capture/capture.ini",
                "[path]\nvideo_path movies/\n[videocap]\nvideo_capture_file clip.avi\n");
  dir.WriteFile("paths.ini", "[path]\ncamera_path \"" + root + "cams/\"\n");
  vuTest::ScopedCurrentDirectory cd(root + "start");
  const std::string start = root + "start/";
  const std::string keptLog = LogPath();  // the scratch folder's log path goes with it
  {
    vucCoreContextLite core(root + "engine.log");
    ASSERT_NE(g_PathManager, nullptr);
    EXPECT_EQ(dynamic_cast<vucPathManagerTable*>(g_PathManager), nullptr);  // the core's own
    {
      vucConfigModule module(root + "warnings.txt");
      ASSERT_TRUE(module.IsOwner());
      auto* paths = dynamic_cast<vucPathManagerTable*>(g_PathManager);
      ASSERT_NE(paths, nullptr);
      EXPECT_EQ(g_ConfigManager->FindSection("PATH"), g_PathManager);
      EXPECT_EQ(g_PathManager->GetResolvedPath("CAMERA_PATH"), start + "data/cameras/");
      EXPECT_EQ(paths->GetResolvedEntry(VU_PATH_VIDEO), start + "videos/");

      ASSERT_TRUE(g_ConfigManager->LoadFile(root + "paths.ini", "VU/MiradorRUD"));
      EXPECT_EQ(g_PathManager->GetResolvedPath("CAMERA_PATH"), root + "cams/");

      vucVideoCaptureConfig section;
      vucRUDPathManager tracking;
      ASSERT_TRUE(ChooseVideoCapture(section, root + "capture/capture.ini", tracking, false));
      EXPECT_EQ(section.captureFile, root + "capture/movies/clip.avi");
    }
    ASSERT_NE(g_PathManager, nullptr);
    EXPECT_EQ(dynamic_cast<vucPathManagerTable*>(g_PathManager), nullptr);
    EXPECT_EQ(g_ConfigManager->FindSection("PATH"), g_PathManager);
    EXPECT_FALSE(g_PathManager->GetResolvedPath(VUPATH_VIDEO_DLL).empty());
  }
  LogPath() = keptLog;
  EXPECT_EQ(g_PathManager, nullptr);
  EXPECT_EQ(g_ConfigManager, nullptr);
  SetMessageBoxHandler(nullptr);
  ErrorManagerResetForTest();
}

// A tracking application's module finds the core's manager and camera base
// already made: it takes down only what it made, so the core's objects
// outlive it and the next application's set-up reads the camera base.
TEST(ConfigModule, TrackingApplicationsLeaveTheManagerTheyFoundAndItsSections) {
  vuTest::ScratchDirectory dir;
  vuTest::ScopedEnvironment temp("TMPDIR", dir.Path());
  SetMessageBoxHandler([](const char*, const char*, int, int) { return 0; });
  TrackingHostMode = 3;
  ClockInit(1e-6, 1.0 / 25.0);  // the application layer starts the clock first
  ConfigManagerCreate();
  vucXMLParser coreParser;
  RegisterParser("xml", &coreParser);
  ASSERT_EQ(CameraBaseBinderAcquire(), 0);
  CreateCameraBaseConfig();
  vucConfigManager* const manager = g_ConfigManager;
  const int32_t sections = manager->GetSectionCount();
  GetCameraBaseConfig()->parameters.fx = 512.0;

  // The second application's set-up reads the camera base the first one's
  // module found.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    {
      QuillonTrackingApp app;
      auto target = std::make_unique<vucTargetConfig>();
      target->GetTargetTracking()->GetRecord().targetType = VU_TARGET_PLANAR;
      ASSERT_GE(app.GetContext().GetMultiTargetConfig()->AddTarget(target.get()), 0);
      target.release();
      app.Init("", -1, false, 320, 240);  // its target's camera is the camera base's
      ASSERT_NE(app.GetTrackingManager(), nullptr);
      EXPECT_EQ(app.GetTrackingManager()->GetCount(), 1);
      EXPECT_NE(vucConfigManager::FindParser("a.xml"), &coreParser);  // quillon's own meanwhile
    }
    EXPECT_EQ(g_ConfigManager, manager);
  }
  ASSERT_EQ(g_ConfigManager, manager);
  EXPECT_EQ(manager->GetSectionCount(), sections) << "the modules' sections stay behind";
  ASSERT_NE(GetCameraBaseConfig(), nullptr);
  EXPECT_EQ(GetCameraBaseConfig()->parameters.fx, 512.0);
  EXPECT_EQ(vucConfigManager::FindParser("a.xml"), &coreParser);

  // The manager's sections go with it, and the holders forget them.
  UnregisterParser("xml");
  ConfigManagerDestroy();
  EXPECT_EQ(GetCameraBaseConfig(), nullptr);
  CameraBaseConfigRelease();
  CameraBaseBinderRelease();
  TrackingHostMode = 0;
  SetMessageBoxHandler(nullptr);
  ErrorManagerResetForTest();
}

}  // namespace
