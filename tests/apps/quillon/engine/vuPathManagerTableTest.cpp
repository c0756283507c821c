#include "apps/quillon/engine/vuPathManagerTable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "apps/quillon/engine/vuIniParser.h"
#include "core/Configuration/vuConfigManager.h"
#include "core/Configuration/vuXMLParser.h"
#include "core/System/vuFile.h"
#include "tests/core/System/vuSystemTestSupport.h"
#include "vuLogCapture.h"

namespace {

std::string CurrentFolder() { return std::filesystem::current_path().string(); }

std::string ProgramFolder() {
  std::string folder;
  GetEngineModuleDirectory(folder);
  return folder;
}

TEST(PathManagerTable, DefaultsResolveUnderTheStartAndProgramFolders) {
  const std::string before = CurrentFolder();
  vucPathManagerTable paths;
  EXPECT_EQ(CurrentFolder(), before);  // resolution changes no working folder
  EXPECT_EQ(paths.GetResolvedEntry(VU_PATH_BASE), before + "/");
  EXPECT_EQ(paths.GetResolvedEntry(VU_PATH_DATA), before + "/data/");
  EXPECT_EQ(paths.GetResolvedEntry(VU_PATH_SCENE), before + "/data/scenes/");
  EXPECT_EQ(paths.GetResolvedEntry(VU_PATH_MIRE), before + "/data/camera_poses/mire/");
  EXPECT_EQ(paths.GetResolvedEntry(VU_PATH_MISC), before + "/misc/");
  EXPECT_EQ(paths.GetResolvedEntry(VU_PATH_SNAPSHOT_PREFIX), before + "/img");
  EXPECT_EQ(paths.GetEntry(VU_PATH_EXEC), ProgramFolder());
  EXPECT_EQ(paths.GetResolvedEntry(VU_PATH_VIDEO_DLL), ProgramFolder() + "Video/");
  EXPECT_EQ(paths.GetEntry(VU_PATH_PLUGIN), "../plugins/");
  EXPECT_EQ(paths.GetEntry(VU_PATH_COUNT), "");
  EXPECT_EQ(paths.GetResolvedEntry(-1), "");
  EXPECT_STREQ(vucPathManagerTable::GetTable()[VU_PATH_CURVSPACE].key, "CURVSPACE_PATH");
}

TEST(PathManagerTable, ValuesExpandVariablesWhenSet) {
  vuTest::ScopedEnvironment root("VU_QPATH_ROOT", std::string("\"/srv/root\""));
  vuTest::ScopedEnvironment self("VU_QPATH_SELF", std::string("$(VU_QPATH_SELF)/x"));
  vuTest::ScopedEnvironment undefined("VU_QPATH_UNDEFINED", std::nullopt);
  vuLogCapture log;
  vucPathManagerTable paths;

  EXPECT_TRUE(paths.SetPathByKey("media_path", "$(VU_QPATH_ROOT)/media/"));
  EXPECT_EQ(paths.GetEntry(VU_PATH_MEDIA), "/srv/root/media/");
  EXPECT_TRUE(paths.SetPathByKey("SOUND_PATH", "%VU_QPATH_ROOT%/sound/"));
  EXPECT_EQ(paths.GetEntry(VU_PATH_SOUND), "/srv/root/sound/");

  EXPECT_TRUE(paths.SetPathByKey("VIDEO_PATH", "$(VU_QPATH_UNDEFINED)/v/"));
  EXPECT_EQ(paths.GetEntry(VU_PATH_VIDEO), "$(VU_QPATH_UNDEFINED)/v/");
  size_t reports = 0;
  for (const auto& record : log.Records())
    reports += record.message == "Undefined environment variable : $(VU_QPATH_UNDEFINED)";
  EXPECT_EQ(reports, 1u);

  // A variable that names itself ends, reported.
  EXPECT_TRUE(paths.SetPathByKey("MISC_PATH", "$(VU_QPATH_SELF)/"));
  EXPECT_TRUE(log.Contains("nested too deeply"));

  // Set by index: no expansion.
  EXPECT_TRUE(paths.SetPathByIndex(VU_PATH_RECORD, "$(VU_QPATH_ROOT)/"));
  EXPECT_EQ(paths.GetEntry(VU_PATH_RECORD), "$(VU_QPATH_ROOT)/");
  EXPECT_FALSE(paths.SetPathByIndex(VU_PATH_COUNT, "x/"));
  EXPECT_FALSE(paths.SetPathByKey("NO_SUCH_PATH", "x/"));

  paths.ResolveAll();
  EXPECT_EQ(paths.GetResolvedEntry(VU_PATH_MEDIA), "/srv/root/media/");
}

TEST(PathManagerTable, MakeRelativeWalksUpFromTheBase) {
  std::string result;
  ASSERT_TRUE(MakeRelative("/data/media/a.png", "/data/scenes/", result));
  EXPECT_EQ(result, "./../media/a.png");
  ASSERT_TRUE(MakeRelative("/data/scenes/deep/a.png", "/data/scenes/", result));
  EXPECT_EQ(result, "./deep/a.png");
  EXPECT_FALSE(MakeRelative("relative/a.png", "/data/", result));
}

TEST(PathManagerTable, LoadsFromTheIniFormAndFindsUpperCasedFolders) {
  vuTest::ScratchDirectory dir;
  std::filesystem::create_directories(dir.Path("Project/Data"));
  ConfigManagerCreate();
  vucIniParser ini;
  RegisterParser("ini", &ini);
  ASSERT_EQ(PathManagerTableInit(), 0);
  auto* paths = dynamic_cast<vucPathManagerTable*>(g_PathManager);
  ASSERT_NE(paths, nullptr);
  EXPECT_NE(PathManagerTableInit(), 0);  // one PATH section

  const std::string file = dir.Path("paths.ini");
  dir.WriteFile("paths.ini", "[path]\ndata_path \"" + dir.Path("Project/Data/") +
                                 "\"\nunknown_path x/\n");
  ASSERT_TRUE(g_ConfigManager->LoadFile(file, "VU"));
  EXPECT_TRUE(paths->IsLoaded());
  // The INI form upper-cased the folder; the one on disk is found.
  EXPECT_EQ(paths->GetResolvedEntry(VU_PATH_DATA), dir.Path("Project/Data/"));
  EXPECT_EQ(paths->GetResolvedEntry(VU_PATH_CAMERA), dir.Path("Project/Data/") + "cameras/");

  // The PATH section is never written.
  vucXMLParser xml;
  RegisterParser("xml", &xml);
  EXPECT_FALSE(g_ConfigManager->SaveFile(dir.Path("saved.xml"), "VU"));
  ConfigManagerDestroy();
  EXPECT_EQ(g_PathManager, nullptr);
}

}  // namespace
