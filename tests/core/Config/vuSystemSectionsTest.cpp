/*
 * Checks the process-wide SYSTEM, DEBUG, PROCESS, NETWORK and FONT sections: their defaults,
 * loading, the separate ini reader of FONT, and the way DEBUG settings steer error reports. A
 * Create function registers its section with the manager and sets a global pointer, which turns
 * null when the manager deletes the section. The fixture therefore adds a manager to the ini
 * fixture, and some tests destroy it early to see what happens without the sections. Reports and
 * message boxes are inspected through the ini test support.
 */
#include "core/Config/vuSystemSections.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/Config/vuRenderConfig.h"
#include "core/Configuration/vuConfigManager.h"
#include "core/Configuration/vuFileParser.h"
#include "core/Error/vuStructuredException.h"
#include "tests/core/Configuration/vuIniTestSupport.h"
#include "vuTestFiles.h"

namespace {

class SystemSectionsTest : public vuTest::IniFixture {
 protected:
  void SetUp() override {
    IniFixture::SetUp();
    ConfigManagerCreate();
  }
  void TearDown() override {
    // The error manager and its provider outlive a single test, so they are put back here before
    // the sections go; otherwise one test's report settings could reach the next.
    ErrorManagerShutdown();
    ErrorManagerSetDebugConfigProvider(nullptr);
    ConfigManagerDestroy();
    GenericBinderRegistryDestroy();
    IniFixture::TearDown();
  }

  // Parses the FONT section of the text with the process-wide FONT section.
  void ParseFont(const std::string& text) {
    // The test name and a running number give each parse its own file, also when one test parses
    // several texts.
    const std::string path = vuTest::WriteTestFile(
        std::string("vu_font_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
            std::to_string(++m_files) + ".ini",
        text);
    vucFileParser parser(path.c_str());
    // FindSection reads up to the section header, and ParseIni goes on from there with the
    // entries. A failed ASSERT leaves just this helper, and the calling test continues.
    ASSERT_TRUE(parser.Open("rt"));
    std::string name;
    ASSERT_TRUE(parser.FindSection(name));
    ASSERT_EQ(name, "FONT");
    EXPECT_TRUE(g_FontConfig->ParseIni(parser));
  }

  int m_files = 0;
};

TEST_F(SystemSectionsTest, SectionsRegisterWithTheirDefaults) {
  CreateSystemConfig();
  CreateDebugConfig();
  CreateProcessConfig();
  CreateNetworkConfig();
  CreateFontConfig();
  // Stops the test here if a pointer is null, since the checks below dereference them.
  ASSERT_TRUE(g_SystemConfig && g_DebugConfig && g_ProcessConfig && g_NetworkConfig && g_FontConfig);
  EXPECT_EQ(g_ConfigManager->GetSectionCount(), 5);
  EXPECT_EQ(g_ConfigManager->FindSection("DEBUG"), g_DebugConfig);

  EXPECT_TRUE(g_SystemConfig->escapeKeyEnabled);
  EXPECT_TRUE(g_SystemConfig->windowsKeyEnabled);
  EXPECT_FALSE(g_SystemConfig->hideMenuBar);
  EXPECT_EQ(g_DebugConfig->warningLevel, 3);
  EXPECT_TRUE(g_DebugConfig->splashScreen);
  EXPECT_TRUE(g_DebugConfig->logError);
  EXPECT_EQ(g_ProcessConfig->priority, -1);
  EXPECT_FALSE(g_ProcessConfig->allowMultipleInstances);
  EXPECT_EQ(g_NetworkConfig->portUdp, 5002);
  EXPECT_STREQ(g_FontConfig->defaultName.c_str(), "Arial");
  EXPECT_EQ(g_FontConfig->defaultSize, 12);
  EXPECT_TRUE(g_FontConfig->defaultBold);
  // The numbered fonts have values of their own, which start out equal to the default font.
  for (int i = 0; i < VU_FONT_COUNT; ++i) {
    EXPECT_EQ(g_FontConfig->names[i], "Arial");
    EXPECT_EQ(g_FontConfig->sizes[i], 12);
    EXPECT_TRUE(g_FontConfig->bolds[i]);
  }

  // Elements for three sections in one text: the manager hands each to the section registered
  // under its name.
  ASSERT_TRUE(g_ConfigManager->LoadText(
      "<VU><PROCESS><PRIORITY>2</PRIORITY></PROCESS><NETWORK><PORT_UDP>6000</PORT_UDP></NETWORK>"
      "<SYSTEM><CUSTOM_MENU_FILE>menu.txt</CUSTOM_MENU_FILE></SYSTEM></VU>",
      "VU"));
  EXPECT_EQ(g_ProcessConfig->priority, 2);
  EXPECT_EQ(g_NetworkConfig->portUdp, 6000);
  EXPECT_EQ(g_SystemConfig->customMenuFile, "menu.txt");

  // The manager deletes the sections; the process-wide pointers follow.
  ConfigManagerDestroy();
  EXPECT_EQ(g_DebugConfig, nullptr);
  EXPECT_EQ(g_FontConfig, nullptr);
  EXPECT_EQ(g_NetworkConfig, nullptr);
}

TEST_F(SystemSectionsTest, FontEntriesWithoutIndexSetTheDefaultFont) {
  CreateFontConfig();
  // Compared with the same check after the parse, this shows that the ini reader leaves the loaded
  // mark alone.
  ASSERT_FALSE(g_FontConfig->IsLoaded());
  ParseFont(
      "[FONT]\n"
      "FONT_NAME Times\n"
      "FONT_SIZE 14 pt\n"
      "font_bold yes\n"
      "FONT_NAME(2) \"Courier New\"\n"
      "FONT_SIZE(8) 3\n"
      "FONT_COLOR red\n"
      "FONT_SIZE(1) 16\n"
      "BROKEN \"x\n"
      "FONT_SIZE(3) 20\n");
  // Entries without an index set just the default font; names[0] below is still Arial.
  EXPECT_STREQ(g_FontConfig->defaultName.c_str(), "Times");
  EXPECT_EQ(g_FontConfig->defaultSize, 0);  // two words
  // "yes" does not count as true, so it switches off a flag that was on by default; "True" in the
  // last parse switches it on again.
  EXPECT_FALSE(g_FontConfig->defaultBold);
  EXPECT_EQ(g_FontConfig->names[0], "Arial");
  EXPECT_EQ(g_FontConfig->names[2], "Courier New");
  EXPECT_EQ(g_FontConfig->sizes[1], 16);
  EXPECT_EQ(g_FontConfig->sizes[3], 12);  // after the bad-quote line: not read
  EXPECT_TRUE(Reported("unknown value FONT_SIZE:3 (line 6)"));
  EXPECT_TRUE(Reported("unknown value FONT_COLOR:red (line 7)"));
  EXPECT_FALSE(g_FontConfig->IsLoaded());  // reading its entries marks nothing

  // A "(" in the value makes the line numbered: font 0, the default kept.
  ParseFont("[FONT]\nFONT_NAME \"Serif (wide)\"\n");
  EXPECT_EQ(g_FontConfig->names[0], "Serif (wide)");
  // Times comes from the parse before: reading a section does not first return it to the defaults.
  EXPECT_STREQ(g_FontConfig->defaultName.c_str(), "Times");

  // As one word, "14pt" gives its leading number, unlike "14 pt" above, which gave 0.
  ParseFont("[FONT]\nFONT_SIZE 14pt\nFONT_BOLD True\n");
  EXPECT_EQ(g_FontConfig->defaultSize, 14);
  EXPECT_TRUE(g_FontConfig->defaultBold);

  // Restores the default font and the numbered fonts together.
  g_FontConfig->ResetFonts();
  EXPECT_STREQ(g_FontConfig->defaultName.c_str(), "Arial");
  EXPECT_EQ(g_FontConfig->names[2], "Arial");
}

TEST_F(SystemSectionsTest, DebugWarningLevelFiltersTheWarningsFile) {
  const std::string path = ::testing::TempDir() + "vu_debug_warnings.txt";
  ErrorManagerInit(path);
  CreateDebugConfig();
  ASSERT_NE(g_DebugConfig, nullptr);
  // The level is looked up at each print, so changing the field takes effect at once: a level 3
  // message is dropped at 2 and written at 3.
  g_DebugConfig->warningLevel = 2;
  ErrorManagerPrint(VU_ERRMGR_LEVEL3, "level three at 2");
  ErrorManagerPrint(VU_ERRMGR_WARNING, "level one at 2");
  g_DebugConfig->warningLevel = 3;
  ErrorManagerPrint(VU_ERRMGR_LEVEL3, "level three at 3");
  g_DebugConfig->logInfo = false;
  // A message with no flags counts as information and is held back by logInfo.
  ErrorManagerPrint(0, "info without LOG_INFO");
  // Without the section the report writes every level.
  ConfigManagerDestroy();
  ErrorManagerPrint(VU_ERRMGR_LEVEL3, "level three without DEBUG");
  // The report is closed before the file is read, so that everything written is in it.
  ErrorManagerShutdown();

  const std::string text = vuReadFile(path);
  // Each message has its own wording, so the five outcomes can be told apart in one file.
  EXPECT_EQ(text.find("level three at 2"), std::string::npos) << text;
  EXPECT_NE(text.find("level one at 2"), std::string::npos) << text;
  EXPECT_NE(text.find("level three at 3"), std::string::npos) << text;
  EXPECT_EQ(text.find("info without LOG_INFO"), std::string::npos) << text;
  EXPECT_NE(text.find("level three without DEBUG"), std::string::npos) << text;
  std::remove(path.c_str());
}

TEST_F(SystemSectionsTest, DebugLogWindowFollowsTheRenderConfiguration) {
  CreateDebugConfig();
  CreateRenderConfig();
  ASSERT_TRUE(g_ConfigManager->LoadText(
      "<VU><DEBUG><LOG_WINDOW>false</LOG_WINDOW><DISABLE_MESSAGEBOX>TRUE</DISABLE_MESSAGEBOX>"
      "</DEBUG><RENDERING><LOG_WINDOW>true</LOG_WINDOW></RENDERING></VU>",
      "VU"));
  // DEBUG itself says false and stands first in the text, yet the value given in RENDERING
  // decides.
  EXPECT_TRUE(g_DebugConfig->logWindow);
  EXPECT_TRUE(g_DebugConfig->disableMessageBox);
  // The report follows DISABLE_MESSAGEBOX.
  ErrorManagerPrint(VU_ERRMGR_MESSAGEBOX | VU_ERRMGR_NOWHERE, "no box");
  // The print above asks for a message box, but the loaded DISABLE_MESSAGEBOX suppresses it.
  EXPECT_TRUE(boxes.empty());

  // Empty elements return both sections to their defaults, so the window setting taken from
  // RENDERING is gone as well.
  ASSERT_TRUE(g_ConfigManager->LoadText("<VU><DEBUG/><RENDERING/></VU>", "VU"));
  EXPECT_FALSE(g_DebugConfig->logWindow);
}

TEST_F(SystemSectionsTest, DebugSectionNeedsAConfigurationManager) {
  // Takes away the manager made in SetUp, so the creation fails its check and throws instead of
  // quietly making nothing, as the render section does.
  ConfigManagerDestroy();
  EXPECT_THROW(CreateDebugConfig(), vucStructuredException);
  // The global pointer must stay null after the throw, so later code cannot pick up an
  // unregistered section.
  EXPECT_EQ(g_DebugConfig, nullptr);
  ASSERT_FALSE(Reports().empty());
  EXPECT_EQ(Reports()[0].rfind("Assertion Failed line ", 0), 0u) << Reports()[0];
  // The source file of the check, by its name.
  EXPECT_NE(Reports()[0].find(" in file "), std::string::npos) << Reports()[0];
  EXPECT_NE(Reports()[0].find("Config/vuSystemSections.cpp - Application must Exit"),
            std::string::npos)
      << Reports()[0];
  // The failed check is reported and also shown once in a message box.
  EXPECT_EQ(boxes.size(), 1u);
}

}  // namespace
