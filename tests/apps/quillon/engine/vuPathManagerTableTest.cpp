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
#include "vuConsoleCapture.h"
#include "vuLogCapture.h"

namespace {

std::string CurrentFolder() { return std::filesystem::current_path().string(); }

std::string ProgramFolder() {
  std::string folder;
  GetEngineModuleDirectory(folder);
  return folder;
}

// An entry without parent is the folder its value names as read back from
// the disk (its value when there is none); the others join their parent's
// folder and their value as they stand.
TEST(PathManagerTable, DefaultsResolveUnderTheStartAndProgramFolders) {
  vuTest::ScratchDirectory dir;
  std::filesystem::create_directories(dir.Path("real"));
  std::filesystem::create_directory_symlink("real", dir.Path("link"));
  vuTest::ScopedCurrentDirectory cd(dir.Path());
  const std::string start = std::filesystem::canonical(dir.Path()).string() + "/";
  vucPathManagerTable paths;
  EXPECT_EQ(CurrentFolder() + "/", start);  // resolution leaves the working folder
  EXPECT_EQ(paths.GetResolvedEntry(VU_PATH_BASE), start);
  EXPECT_EQ(paths.GetResolvedEntry(VU_PATH_DATA), start + "data/");
  EXPECT_EQ(paths.GetResolvedEntry(VU_PATH_SCENE), start + "data/scenes/");
  EXPECT_EQ(paths.GetResolvedEntry(VU_PATH_MIRE), start + "data/camera_poses/mire/");
  EXPECT_EQ(paths.GetResolvedEntry(VU_PATH_MISC), "misc/");  // no such folder
  EXPECT_EQ(paths.GetResolvedEntry(VU_PATH_SNAPSHOT_PREFIX), start + "img");
  EXPECT_EQ(paths.GetEntry(VU_PATH_EXEC), ProgramFolder());
  EXPECT_EQ(paths.GetResolvedEntry(VU_PATH_VIDEO_DLL), ProgramFolder() + "Video/");
  EXPECT_EQ(paths.GetResolvedEntry(VU_PATH_PLUGIN), ProgramFolder() + "../plugins/");
  EXPECT_EQ(paths.GetEntry(VU_PATH_PLUGIN), "../plugins/");
  EXPECT_EQ(paths.GetEntry(VU_PATH_COUNT), "");
  EXPECT_EQ(paths.GetResolvedEntry(-1), "");
  EXPECT_STREQ(vucPathManagerTable::GetTable()[VU_PATH_CURVSPACE].key, "CURVSPACE_PATH");

  std::filesystem::create_directory(dir.Path("misc"));
  ASSERT_TRUE(paths.SetPathByIndex(VU_PATH_BASE, "link/"));
  paths.ResolveAll();
  EXPECT_EQ(paths.GetResolvedEntry(VU_PATH_MISC), start + "misc/");
  EXPECT_EQ(paths.GetResolvedEntry(VU_PATH_BASE), start + "real/");
  EXPECT_EQ(paths.GetResolvedEntry(VU_PATH_DATA), start + "real/data/");
}

// An absolute value leaves its entry without parent until the next reset, and
// takes effect at the next resolution.
TEST(PathManagerTable, AbsoluteValuesLeaveTheirEntryWithoutParent) {
  vuTest::ScratchDirectory dir;
  std::filesystem::create_directories(dir.Path("d"));
  std::filesystem::create_directories(dir.Path("poses"));
  vuTest::ScopedCurrentDirectory cd(dir.Path());
  const std::string start = std::filesystem::canonical(dir.Path()).string() + "/";
  vucPathManagerTable paths;

  ASSERT_TRUE(paths.SetPathByKey("DATA_PATH", start + "d/"));
  EXPECT_EQ(paths.GetResolvedEntry(VU_PATH_DATA), start + "data/");  // until resolved
  paths.ResolveAll();
  EXPECT_EQ(paths.GetResolvedEntry(VU_PATH_DATA), start + "d/");
  EXPECT_EQ(paths.GetResolvedEntry(VU_PATH_CAMERA), start + "d/cameras/");

  // Relative again: against the working folder, no longer under BASE_PATH.
  ASSERT_TRUE(paths.SetPathByKey("DATA_PATH", "rel/"));
  ASSERT_TRUE(paths.SetPathByIndex(VU_PATH_MEDIA, start + "d/"));
  ASSERT_TRUE(paths.SetPathByIndex(VU_PATH_MEDIA, "d/"));
  // MIRE_PATH's parent comes later in the table.
  ASSERT_TRUE(paths.SetPathByIndex(VU_PATH_CAMERAPOSE, start + "poses/"));
  paths.ResolveAll();
  EXPECT_EQ(paths.GetResolvedEntry(VU_PATH_DATA), "rel/");
  EXPECT_EQ(paths.GetResolvedEntry(VU_PATH_CAMERA), "rel/cameras/");
  EXPECT_EQ(paths.GetResolvedEntry(VU_PATH_MEDIA), start + "d/");
  EXPECT_EQ(paths.GetResolvedEntry(VU_PATH_MIRE), start + "poses/mire/");

  paths.Reset();
  paths.ResolveAll();
  EXPECT_EQ(paths.GetResolvedEntry(VU_PATH_DATA), start + "data/");
  EXPECT_EQ(paths.GetResolvedEntry(VU_PATH_MEDIA), start + "media/");
  EXPECT_EQ(paths.GetResolvedEntry(VU_PATH_MIRE), start + "data/camera_poses/mire/");
}

// Adding a name the table holds sets its raw and default values and parent.
TEST(PathManagerTable, AddingAPresentNameSetsItsValuesAndParent) {
  vucPathManagerTable paths;
  const std::string misc = paths.GetEntryName(VU_PATH_MISC);
  EXPECT_TRUE(paths.AddPath(misc, "MISC_PATH", "other\\", VUPATH_EXEC, false));
  EXPECT_EQ(paths.GetEntry(VU_PATH_MISC), "other/");
  EXPECT_EQ(paths.FindPath(misc)->defaultValue, "other/");
  paths.ResolveAll();
  EXPECT_EQ(paths.GetResolvedEntry(VU_PATH_MISC), ProgramFolder() + "other/");
  paths.Reset();  // the table's own row again
  EXPECT_EQ(paths.GetEntry(VU_PATH_MISC), "misc/");
  EXPECT_EQ(paths.FindPath(misc)->parent, "");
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
  // A $(...) value ends the expansion once its new text is expanded again:
  // the undefined %...% after it is reported once.
  log.Clear();
  EXPECT_TRUE(paths.SetPathByKey("VIDEO_PATH", "$(VU_QPATH_ROOT)%VU_QPATH_UNDEFINED%/"));
  EXPECT_EQ(paths.GetEntry(VU_PATH_VIDEO), "/srv/root%VU_QPATH_UNDEFINED%/");
  EXPECT_EQ(log.Records().size(), 1u) << log.Text();

  // A variable that names itself ends, said on standard error only.
  {
    vuConsoleCapture console;
    EXPECT_TRUE(paths.SetPathByKey("MISC_PATH", "$(VU_QPATH_SELF)/"));
    EXPECT_NE(console.Error().find("nested too deeply"), std::string::npos) << console.Error();
    EXPECT_FALSE(log.Contains("nested too deeply")) << log.Text();
  }

  // Set by index: no expansion.
  EXPECT_TRUE(paths.SetPathByIndex(VU_PATH_RECORD, "$(VU_QPATH_ROOT)/"));
  EXPECT_EQ(paths.GetEntry(VU_PATH_RECORD), "$(VU_QPATH_ROOT)/");
  EXPECT_FALSE(paths.SetPathByIndex(VU_PATH_COUNT, "x/"));
  EXPECT_FALSE(paths.SetPathByKey("NO_SUCH_PATH", "x/"));
  // The value is expanded before the key is looked up: an unknown key still
  // reports the undefined variable of its value, then answers false.
  log.Clear();
  EXPECT_FALSE(paths.SetPathByKey("NO_SUCH_PATH", "$(VU_QPATH_UNDEFINED)/x/"));
  EXPECT_TRUE(log.Contains("Undefined environment variable : $(VU_QPATH_UNDEFINED)"))
      << log.Text();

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

// Set-up without a configuration manager, and beside a PATH section other
// than the core's own, fails and says so on standard error only.
TEST(PathManagerTable, InitFailuresGoToStandardErrorOnly) {
  ASSERT_EQ(g_ConfigManager, nullptr);
  struct Case {
    const char* what;
    bool withManager;
    const char* line;
  };
  for (const Case& c : {Case{"no configuration manager", false,
                             "The path manager needs the configuration manager\n"},
                        Case{"second PATH section", true, "A PATH section is registered already\n"}}) {
    SCOPED_TRACE(c.what);
    if (c.withManager) {
      ConfigManagerCreate();
      ASSERT_EQ(PathManagerTableInit(), 0);
    }
    {
      vuLogCapture log;
      vuConsoleCapture console;
      bool replaced = true;
      EXPECT_NE(PathManagerTableInit(&replaced), 0);
      EXPECT_FALSE(replaced);
      EXPECT_NE(console.Error().find(c.line), std::string::npos) << console.Error();
      EXPECT_EQ(log.Text(), "");
    }
    if (c.withManager) ConfigManagerDestroy();
  }
}

// The core's own PATH section (the core's start makes it before the program's
// configuration) gives way to the table, quietly; the values set on it carry
// over as the folders they named, the others are the table's defaults.
TEST(PathManagerTable, InitReplacesTheCoresOwnSection) {
  vuTest::ScratchDirectory dir;
  std::filesystem::create_directories(dir.Path("base"));
  std::filesystem::create_directories(dir.Path("libs"));
  vuTest::ScopedCurrentDirectory cd(dir.Path());
  const std::string start = std::filesystem::canonical(dir.Path()).string() + "/";
  struct Case {
    const char* what;
    bool setValues;
  };
  for (const Case& c : {Case{"as made", false}, Case{"values set", true}}) {
    SCOPED_TRACE(c.what);
    ConfigManagerCreate();
    ASSERT_EQ(PathManagerInit(), 0);
    vucPathManager* const core = g_PathManager;
    if (c.setValues) {
      ASSERT_TRUE(core->SetBaseDirectory(dir.Path("base/")));
      ASSERT_TRUE(core->SetPath(VUPATH_VIDEO_DLL, dir.Path("libs/")));
    }
    const int32_t sections = g_ConfigManager->GetSectionCount();
    bool replaced = false;
    {
      vuLogCapture log;
      vuConsoleCapture console;
      ASSERT_EQ(PathManagerTableInit(&replaced), 0);
      EXPECT_EQ(console.Error(), "");
      EXPECT_EQ(log.Text(), "");
    }
    EXPECT_TRUE(replaced);
    auto* paths = dynamic_cast<vucPathManagerTable*>(g_PathManager);
    ASSERT_NE(paths, nullptr);
    EXPECT_EQ(g_ConfigManager->FindSection("PATH"), paths);
    EXPECT_EQ(g_ConfigManager->GetSectionCount(), sections);
    const std::string base = c.setValues ? start + "base/" : start;
    EXPECT_EQ(paths->GetResolvedEntry(VU_PATH_BASE), base);
    EXPECT_EQ(paths->GetResolvedPath("CAMERA_PATH"), base + "data/cameras/");
    EXPECT_EQ(paths->GetResolvedEntry(VU_PATH_VIDEO_DLL),
              c.setValues ? start + "libs/" : ProgramFolder() + "Video/");
    EXPECT_EQ(paths->GetResolvedEntry(VU_PATH_EXEC), ProgramFolder());
    // A reset gives the table's defaults, whatever the core's section held.
    paths->Reset();
    paths->ResolveAll();
    EXPECT_EQ(paths->GetResolvedEntry(VU_PATH_BASE), start);
    EXPECT_EQ(paths->GetResolvedEntry(VU_PATH_VIDEO_DLL), ProgramFolder() + "Video/");
    ConfigManagerDestroy();
    EXPECT_EQ(g_PathManager, nullptr);
    PathManagerShutdown();
  }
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

  // Values are taken in the table's order, and so are their reports.
  {
    vuTest::ScopedEnvironment d("VU_QPATH_UNDEF_D", std::nullopt);
    vuTest::ScopedEnvironment m("VU_QPATH_UNDEF_M", std::nullopt);
    vuTest::ScopedEnvironment c("VU_QPATH_UNDEF_C", std::nullopt);
    vuTest::ScopedEnvironment a("VU_QPATH_UNDEF_A", std::nullopt);
    dir.WriteFile("undefined.ini",
                  "[path]\nanimation_path $(VU_QPATH_UNDEF_A)/\ncamera_path $(VU_QPATH_UNDEF_C)/\n"
                  "data_path $(VU_QPATH_UNDEF_D)/\nmedia_path $(VU_QPATH_UNDEF_M)/\n");
    vuLogCapture log;
    ASSERT_TRUE(g_ConfigManager->LoadFile(dir.Path("undefined.ini"), "VU"));
    std::string order;
    const std::string prefix = "Undefined environment variable : $(VU_QPATH_UNDEF_";
    for (const auto& record : log.Records())
      if (record.message.rfind(prefix, 0) == 0) order += record.message.substr(prefix.size(), 1);
    EXPECT_EQ(order, "DMCA") << log.Text();
  }

  // The PATH section is never written.
  vucXMLParser xml;
  RegisterParser("xml", &xml);
  EXPECT_FALSE(g_ConfigManager->SaveFile(dir.Path("saved.xml"), "VU"));
  ConfigManagerDestroy();
  EXPECT_EQ(g_PathManager, nullptr);
}

}  // namespace
