#include "apps/quillon/engine/vuIniParser.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "apps/quillon/engine/vuIniPrinter.h"
#include "core/Configuration/vuConfigManager.h"
#include "core/Configuration/vuConfigSection.h"
#include "core/Configuration/vuXMLParser.h"
#include "core/Error/vuFailureCause.h"
#include "tests/core/Configuration/vuIniTestSupport.h"

namespace {

class IniParserTest : public vuTest::IniFixture {
 protected:
  // A file of the scratch folder, unique to the test.
  std::string File(const std::string& name, const std::string& text) {
    return vuTest::WriteTestFile(Prefix() + name, text);
  }
  std::string Path(const std::string& name) { return ::testing::TempDir() + Prefix() + name; }
  static std::string Prefix() {
    return std::string("vu_qini_") +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_";
  }
  // The XML text of a load, parsed back at the root path.
  bool Load(const std::string& path, const std::string& rootPath) {
    std::string text;
    if (!parser.LoadFile(path, text, rootPath)) return false;
    return document.ParseText(text, rootPath);
  }
  std::string Ini(const std::string& rootPath) {
    std::string text;
    EXPECT_TRUE(RenderIniText(document, rootPath, text));
    return text;
  }

  vucIniParser parser;
  vucXMLParser document;
};

TEST_F(IniParserTest, SectionsKeysAndValuesBecomeUpperCaseElements) {
  const std::string other = File("other.ini", "[ROOM]\nsize 12\n");
  const std::string path = File("main.ini",
                                "key before any header\n"
                                "[sound]\n"
                                "name(3) \"Some File.wav\"\n"
                                "volume = 5\n"
                                "pitch \"5\"\n"
                                "[SOUND]\n"
                                "alone\n"
                                "[MY-SECTION]\n"
                                "x 1\n"
                                "[INCLUDE] \"" + other + "\"\n"
                                "[LAST]\n"
                                "y 2\n");
  ASSERT_TRUE(Load(path, "VU/MiradorRUD"));

  EXPECT_EQ(Ini("VU/MiradorRUD"),
            "[SOUND]\nNAME(3) SOME FILE.WAV\nVOLUME = 5\nPITCH 5\n\n"
            "[SOUND]\nALONE \n\n"
            "[MY]\nX 1\n\n"
            "[ROOM]\nSIZE 12\n\n"
            "[LAST]\nY 2\n\n");

  ASSERT_TRUE(document.FindChild("SOUND"));
  EXPECT_STREQ(document.GetValue("NAME", -1), "SOME FILE.WAV");
  std::string xml;
  ASSERT_TRUE(document.Print(xml));
  EXPECT_NE(xml.find("<NAME index=\"3\">SOME FILE.WAV</NAME>"), std::string::npos) << xml;
  EXPECT_TRUE(Reports().empty());
}

TEST_F(IniParserTest, PrinterRendersTheGivenExample) {
  ASSERT_TRUE(Load(File("a.ini", "[sound]\nname(3) \"Some File.wav\"\n"), ""));
  EXPECT_EQ(Ini(""), "[SOUND]\nNAME(3) SOME FILE.WAV\n\n");
}

TEST_F(IniParserTest, OddQuotesAreReportedWithThePhysicalLineAndSkipped) {
  const std::string path = File("quotes.ini",
                                "# comment\n"
                                "\n"
                                "[A]\n"
                                "good 1\n"
                                "bad \"x\" \"\n"
                                "after 2\n");
  ASSERT_TRUE(Load(path, ""));
  EXPECT_EQ(Ini(""), "[A]\nGOOD 1\nAFTER 2\n\n");
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_NE(Reports()[0].find("** Error while parsing file " + path +
                              "; line 5 : invalid quote number"),
            std::string::npos)
      << Reports()[0];
}

TEST_F(IniParserTest, IncludesAreFoundInAnyCaseAndMissingOrSpecialOnesChangeNothing) {
  File("lower.ini", "[INNER]\nv 1\n");
  const std::string path = File("outer.ini",
                                "[INCLUDE] \"" + Path("LOWER.INI") + "\"\n"
                                "[INCLUDE] \"" + Path("missing.ini") + "\"\n"
                                "[INCLUDE] /dev/zero\n"
                                "[INCLUDE] " + ::testing::TempDir() + "\n"
                                "[OUTER]\n");
  ASSERT_TRUE(Load(path, ""));
  EXPECT_EQ(Ini(""), "[INNER]\nV 1\n\n[OUTER]\n\n");
  EXPECT_TRUE(Reports().empty());
}

TEST_F(IniParserTest, IncludeCyclesAreRefusedWithFileAndLine) {
  const std::string a = Path("a.ini");
  const std::string b = Path("b.ini");
  File("a.ini", "[A]\n[INCLUDE] \"" + b + "\"\n");
  File("b.ini", "[B]\n\n[INCLUDE] \"" + a + "\"\n[INCLUDE] \"" + b + "\"\n");
  ASSERT_TRUE(Load(a, ""));
  EXPECT_EQ(Ini(""), "[A]\n\n[B]\n\n");
  ASSERT_EQ(Reports().size(), 2u);
  EXPECT_NE(Reports()[0].find("file " + b + "; line 3 : \"" + a + "\" includes itself"),
            std::string::npos)
      << Reports()[0];
  EXPECT_NE(Reports()[1].find("file " + b + "; line 4 : \"" + b + "\" includes itself"),
            std::string::npos)
      << Reports()[1];
}

TEST_F(IniParserTest, NamesThatCannotBeElementsAreReportedNotFatal) {
  ASSERT_TRUE(Load(File("names.ini", "[3D]\nk 1\n[OK]\n=x 2\nk 3\n"), ""));
  EXPECT_EQ(Ini(""), "[OK]\nK 3\n\n");
  EXPECT_EQ(Reports().size(), 2u);
}

// Faults that would change what the file means end the load, named by file
// and line, as the failure cause.
TEST_F(IniParserTest, FaultsThatChangeTheMeaningFailTheLoadWithFileAndLine) {
  // A chain of includes one file deeper than the parser takes.
  std::string deepest;
  for (int i = VU_INI_MAX_INCLUDE_DEPTH; i >= 0; --i) {
    const std::string next = i == VU_INI_MAX_INCLUDE_DEPTH ? "" : "[INCLUDE] \"" + Path("deep" + std::to_string(i + 1) + ".ini") + "\"\n";
    deepest = File("deep" + std::to_string(i) + ".ini", "[S" + std::to_string(i) + "]\nk 1\n" + next);
  }
  const struct {
    const char* what;
    std::string path;
    std::string fault;
  } cases[] = {
      {"a header without its bracket", File("open.ini", "[A]\nk 1\n\n[TARGET_TRACKING\nPlaneWidth 2\n"),
       Path("open.ini") + " line 4: the section header \"[TARGET_TRACKING\" has no closing ']'"},
      {"includes nested too deeply", deepest,
       Path("deep" + std::to_string(VU_INI_MAX_INCLUDE_DEPTH - 1) + ".ini") +
           " line 3: includes nested deeper than 32 files, \"" +
           Path("deep" + std::to_string(VU_INI_MAX_INCLUDE_DEPTH) + ".ini") + "\" is refused"},
      {"no section at all", File("garbage.ini", "garbage <<<\n"),
       Path("garbage.ini") + ": it holds no [SECTION] header: not a configuration file"},
      {"an empty file", File("empty.ini", ""),
       Path("empty.ini") + ": it holds no [SECTION] header: not a configuration file"},
  };
  for (const auto& c : cases) {
    ClearFailureCause();
    std::string text;
    EXPECT_FALSE(parser.LoadFile(c.path, text, "")) << c.what;
    EXPECT_EQ(parser.GetFault(), c.fault) << c.what;
    EXPECT_EQ(FailureCause(), c.fault) << c.what;
  }
  // One file less deep loads, every key kept with its file and line.
  std::string text;
  ASSERT_TRUE(parser.LoadFile(Path("deep1.ini"), text, ""));
  ASSERT_EQ(parser.GetEntries().size(), static_cast<size_t>(VU_INI_MAX_INCLUDE_DEPTH));
  const vusIniEntry& last = parser.GetEntries().back();
  EXPECT_EQ(last.section, "S" + std::to_string(VU_INI_MAX_INCLUDE_DEPTH));
  EXPECT_EQ(last.key, "k");
  EXPECT_EQ(last.value, "1");
  EXPECT_EQ(last.file, Path("deep" + std::to_string(VU_INI_MAX_INCLUDE_DEPTH) + ".ini"));
  EXPECT_EQ(last.line, 2);
  EXPECT_EQ(parser.GetFault(), "");
}

TEST_F(IniParserTest, AFileThatDoesNotOpenFailsTheLoad) {
  std::string text;
  EXPECT_FALSE(parser.LoadFile(Path("none.ini"), text, ""));
}

TEST_F(IniParserTest, SavingRefusesAndLeavesTheFileUntouched) {
  const std::string path = File("kept.ini", "[KEEP]\n");
  EXPECT_FALSE(parser.SaveFile(path, "<?xml version=\"1.0\" ?><VU><A><K>1</K></A></VU>", "VU"));
  std::ifstream in(path);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(), "[KEEP]\n");
  EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(IniParserTest, TheManagerChoosesTheParserByLowerCasedExtension) {
  ConfigManagerCreate();
  vucIniParser ini;
  vucXMLParser xml;
  ASSERT_TRUE(RegisterParser("conf ini dfs txt", &ini));
  ASSERT_TRUE(RegisterParser("xml", &xml));
  for (const char* name : {"a.CONF", "b.Ini", "c.dfs", "d.TXT"})
    EXPECT_EQ(vucConfigManager::FindParser(name), &ini) << name;
  EXPECT_EQ(vucConfigManager::FindParser("e.XML"), &xml);
  EXPECT_EQ(vucConfigManager::FindParser("f.cfg"), nullptr);

  // A section loads from an INI file as from XML.
  vucConfigSection* sound = g_ConfigManager->GetOrCreateSection("SOUND");
  ASSERT_NE(sound, nullptr);
  EXPECT_TRUE(g_ConfigManager->LoadFile(File("load.ini", "[sound]\nk 1\n"), "VU"));
  EXPECT_TRUE(sound->IsLoaded());
  EXPECT_FALSE(g_ConfigManager->SaveFile(Path("save.ini"), "VU"));
  ConfigManagerDestroy();
}

TEST(XmlIndexByPosition, TheIndexCountsElementsOfThatNameWhateverTheirAttribute) {
  vucXMLParser parser;
  ASSERT_TRUE(parser.ParseText("<R><S><K index=\"7\">A</K><O>x</O><K>B</K><K index=\"0\">C</K></S></R>",
                               "R"));
  ASSERT_TRUE(parser.FindChild("S"));
  vucXMLParser::SetValueIndexByPosition(true);
  EXPECT_STREQ(parser.GetValue("K", 1), "B");
  EXPECT_STREQ(parser.GetValue("K", 2), "C");
  EXPECT_EQ(parser.GetValue("K", 3), nullptr);
  EXPECT_EQ(parser.GetValue("K", -5), nullptr);
  vucXMLParser::SetValueIndexByPosition(false);
  EXPECT_STREQ(parser.GetValue("K", 0), "C");  // the shared reading: by attribute
  EXPECT_STREQ(parser.GetValue("K", 7), "A");
}

}  // namespace
