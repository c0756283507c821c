/*
 * Checks how INI text becomes the XML that the configuration sections read, and what is told about
 * faulty input. Most tests write files, convert them with the INI parser, parse the result as XML
 * and render that as INI again, so one string comparison covers sections, keys, values and order.
 * Messages arrive by separate routes, each captured on its own: error reports, assertion boxes,
 * warnings on standard error and the failure cause. The last tests leave this path and check the
 * choice of parser by extension and the two ways of indexing XML values.
 */
#include "apps/quillon/engine/vuIniParser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "apps/quillon/engine/vuIniPrinter.h"
#include "core/Configuration/vuConfigManager.h"
#include "core/Configuration/vuConfigSection.h"
#include "core/Configuration/vuXMLParser.h"
#include "core/Error/vuFailureCause.h"
#include "tests/core/Configuration/vuIniTestSupport.h"
#include "vuConsoleCapture.h"
#include "vuLogCapture.h"

namespace {

// The lines of a captured standard error, each without the program's name.
std::vector<std::string> WarningLines(const std::string& errors) {
  std::vector<std::string> lines;
  std::istringstream in(errors);
  for (std::string line; std::getline(in, line);) {
    // Cuts at the first ": " and keeps later ones, so "prog: a.ini: no header" becomes "a.ini: no
    // header". A line without a colon and space is kept whole.
    const size_t colon = line.find(": ");
    lines.push_back(colon == std::string::npos ? line : line.substr(colon + 2));
  }
  return lines;
}

// Calls the parser directly, without a configuration manager; the test that needs a manager
// creates and destroys its own.
class IniParserTest : public vuTest::IniFixture {
 protected:
  // A file of the scratch folder, unique to the test.
  std::string File(const std::string& name, const std::string& text) {
    return vuTest::WriteTestFile(Prefix() + name, text);
  }
  // Names the place where File() would write, without writing. Tests use it for includes of files
  // that are missing or that are written later.
  std::string Path(const std::string& name) { return ::testing::TempDir() + Prefix() + name; }
  // The test's name keeps files of different tests apart in the shared temporary folder.
  static std::string Prefix() {
    return std::string("vu_qini_") +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_";
  }
  // The XML text of a load, parsed back at the root path.
  bool Load(const std::string& path, const std::string& rootPath) {
    // False can come from either step: the INI text was refused, or the XML made from it does not
    // parse under the same root path.
    std::string text;
    if (!parser.LoadFile(path, text, rootPath)) return false;
    return document.ParseText(text, rootPath);
  }
  // The rendering is a normal form: names and values in upper case, quotes removed, a blank line
  // after each section.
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
  // Each line is a case of its own: a key with no section is dropped, "volume = 5" keeps the
  // equals sign in its value, "alone" has an empty value, and [MY-SECTION] ends at the hyphen. The
  // included section lands where the include stands, between MY and LAST.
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

  // The second [SOUND] stays a section of its own and is not merged into the first.
  EXPECT_EQ(Ini("VU/MiradorRUD"),
            "[SOUND]\nNAME(3) SOME FILE.WAV\nVOLUME = 5\nPITCH 5\n\n"
            "[SOUND]\nALONE \n\n"
            "[MY]\nX 1\n\n"
            "[ROOM]\nSIZE 12\n\n"
            "[LAST]\nY 2\n\n");

  // Moves to the first SOUND, the one holding NAME. An index of -1 finds the value although the
  // element carries index 3.
  ASSERT_TRUE(document.FindChild("SOUND"));
  EXPECT_STREQ(document.GetValue("NAME", -1), "SOME FILE.WAV");
  std::string xml;
  ASSERT_TRUE(document.Print(xml));
  EXPECT_NE(xml.find("<NAME index=\"3\">SOME FILE.WAV</NAME>"), std::string::npos) << xml;
  EXPECT_TRUE(Reports().empty());
}

TEST_F(IniParserTest, PrinterRendersTheGivenExample) {
  // An empty root path has to work for both the load and the rendering, as the nested one does
  // above.
  ASSERT_TRUE(Load(File("a.ini", "[sound]\nname(3) \"Some File.wav\"\n"), ""));
  EXPECT_EQ(Ini(""), "[SOUND]\nNAME(3) SOME FILE.WAV\n\n");
}

TEST_F(IniParserTest, OddQuotesAreReportedWithThePhysicalLineAndSkipped) {
  // The faulty line has three quotes. It is the fifth in the file only if the comment and the
  // blank line are counted too, which is the number an editor shows.
  const std::string path = File("quotes.ini",
                                "# comment\n"
                                "\n"
                                "[A]\n"
                                "good 1\n"
                                "bad \"x\" \"\n"
                                "after 2\n");
  // The load succeeds: a line with odd quotes costs that line alone, and the keys around it are
  // kept.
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
  // The first include differs from the file on disk in case only and is found. The others are a
  // missing file, a device that would deliver bytes without end, and a folder; all are passed over
  // and the load goes on to [OUTER].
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

// A quote that opens an include's name and never closes is the quote rule's
// assertion; the name behind it is still read.
TEST_F(IniParserTest, AnIncludeWithoutItsClosingQuoteIsAssertedAndStillRead) {
  File("unclosed.ini", "[INNER]\nv 1\n");
  const std::string path =
      File("outer.ini", "[INCLUDE] \"" + Path("unclosed.ini") + "\n[OUTER]\n");
  ASSERT_TRUE(Load(path, ""));
  EXPECT_EQ(Ini(""), "[INNER]\nV 1\n\n[OUTER]\n\n");
  // One assertion for the one unclosed quote, while the section from the included file is still in
  // the document.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("Application must Exit"), std::string::npos) << boxes[0];
}

TEST_F(IniParserTest, IncludeCyclesAreSkippedWithAWarningNamingFileAndLine) {
  // Both paths are needed before either file is written, since each file names the other.
  const std::string a = Path("a.ini");
  const std::string b = Path("b.ini");
  File("a.ini", "[A]\n[INCLUDE] \"" + b + "\"\n");
  File("b.ini", "[B]\n\n[INCLUDE] \"" + a + "\"\n[INCLUDE] \"" + b + "\"\n");
  vuConsoleCapture console;
  ASSERT_TRUE(Load(a, ""));
  EXPECT_EQ(Ini(""), "[A]\n\n[B]\n\n");
  const std::vector<std::string> lines = WarningLines(console.Error());
  ASSERT_EQ(lines.size(), 2u) << console.Error();
  // The warning names the file that contains the include, b, and not the file the load began with.
  EXPECT_EQ(lines[0], b + " line 3: \"" + a + "\" includes itself, the include is skipped");
  EXPECT_EQ(lines[1], b + " line 4: \"" + b + "\" includes itself, the include is skipped");
}

// Every section and key is an element. A name that cannot be one fails the
// load (its text would not read back, or read back as other elements), the
// first such name, its file and line being the failure cause; a name the
// text reads back loads.
TEST_F(IniParserTest, NamesThatCannotBeElementsFailTheLoadWithFileLineAndName) {
  // "=x" is one word and so a key name, unlike the separate equals sign of "volume = 5". The
  // fourth text has two bad names and the first is the one told. The last shows that colon, dot,
  // hyphen, underscore and digits are allowed inside a key.
  const struct {
    const char* text;
    const char* fault;  ///< after "<file> ", "" when the load succeeds
  } cases[] = {
      {"[3D]\nk 1\n", "line 1: \"3D\" cannot be an element, the load fails"},
      {"[OK]\nk 1\n=x 2\nk 3\n", "line 3: \"=x\" cannot be an element, the load fails"},
      {"[OK]\nPlane<Width 2\n", "line 2: \"Plane<Width\" cannot be an element, the load fails"},
      {"[OK]\na>b 2\nc&d 3\n", "line 2: \"a>b\" cannot be an element, the load fails"},
      {"[OK]\nns:key.x-y_1 2\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string path = File("names.ini", c.text);
    vuConsoleCapture console;
    vuLogCapture log;
    // The failure cause outlives a load, so one left by the previous case could pass for this
    // one's.
    ClearFailureCause();
    std::string text;
    if (!*c.fault) {
      ASSERT_TRUE(Load(path, ""));
      EXPECT_EQ(Ini(""), "[OK]\nNS:KEY.X-Y_1 2\n\n");
      // The same parser failed on the cases before, so a successful load must also clear the old
      // fault.
      EXPECT_EQ(parser.GetFault(), "");
      continue;
    }
    EXPECT_FALSE(parser.LoadFile(path, text, ""));
    EXPECT_EQ(parser.GetFault(), path + " " + c.fault);
    EXPECT_EQ(FailureCause(), path + " " + c.fault);
    EXPECT_EQ(console.Error(), "");  // the failure cause is the program's one line
    EXPECT_EQ(log.Text(), "");
    EXPECT_TRUE(Reports().empty());
  }
}

// Header mistakes the reader takes as the format says, each told once on
// standard error with its file and line: the load goes on.
TEST_F(IniParserTest, HeaderMistakesAreReadAsTheFormatSaysAndWarnedOf) {
  // Has a key but no header. The parent includes it while [A] is open, yet the key does not fall
  // into [A]: an open section does not carry over into an included file.
  const std::string child = File("child.ini", "PlaneWidth 3\n");
  // All of these load, even the empty file, which gives an empty document. A header cut at a
  // hyphen is taken silently, so its list of warnings is empty.
  const struct {
    const char* what;
    std::string path;
    const char* ini;  ///< the document read, as INI
    std::vector<std::string> warnings;
  } cases[] = {
      {"a header without its bracket",
       File("open.ini", "[A]\nk 1\n\n[TARGET_TRACKING\nPlaneWidth 2\n"),
       "[A]\nK 1\n\n[TARGET_TRACKING]\nPLANEWIDTH 2\n\n",
       {Path("open.ini") + " line 4: section header without ']', read as [TARGET_TRACKING]"}},
      {"a header cut by a character a name cannot hold", File("cut.ini", "[MY-SECTION]\nx 1\n"),
       "[MY]\nX 1\n\n", {}},
      {"no section at all", File("garbage.ini", "key before\ngarbage <<<\n"), "",
       {Path("garbage.ini") + ": no [SECTION] header, nothing read"}},
      {"an empty file", File("empty.ini", ""), "",
       {Path("empty.ini") + ": no [SECTION] header, nothing read"}},
      {"an included file without sections",
       File("parent.ini", "[A]\n[INCLUDE] \"" + child + "\"\n[B]\n"), "[A]\n\n[B]\n\n",
       {child + ": no [SECTION] header, nothing read"}},
  };
  for (const auto& c : cases) {
    vuConsoleCapture console;
    ClearFailureCause();
    ASSERT_TRUE(Load(c.path, "")) << c.what;
    EXPECT_EQ(Ini(""), c.ini) << c.what;
    // Comparing the whole list also fails on a repeated or additional warning.
    EXPECT_EQ(WarningLines(console.Error()), c.warnings) << c.what;
    EXPECT_EQ(parser.GetFault(), "") << c.what;
    EXPECT_EQ(FailureCause(), "") << c.what;
  }
}

// The readers of the sections ask where an element of the document was written.
TEST_F(IniParserTest, PlacesOfTheDocumentsElementsAreTheirFilesAndLines) {
  const std::string inner = File("inner.ini", "[B]\nSize 4\n");
  const std::string outer = File("outer.ini",
                                 "[A]\n"
                                 "PlaneWidth three-hundred\n"
                                 "[INCLUDE] \"" + inner + "\"\n"
                                 "[A]\n"
                                 "k(2) 1\n"
                                 "K(5) \"Two Words\"\n");
  std::string text;
  ASSERT_TRUE(parser.LoadFile(outer, text, "VU"));
  // Ordinals count from 0 among elements of the same name, in document order, whatever index was
  // written: K(5) is the second K of the second [A], so its ordinal is 1. An empty key asks for
  // the header's own line. Names are looked up in upper case, but the place gives back key and
  // text as written, without the index.
  const struct {
    const char* section;
    int sectionOrdinal;
    const char* key;
    int keyOrdinal;
    std::string file;
    int line;
    const char* writtenKey;
    const char* writtenText;
  } cases[] = {
      {"A", 0, "PLANEWIDTH", 0, outer, 2, "PlaneWidth", "three-hundred"},
      {"A", 0, "", 0, outer, 1, "", ""},
      {"B", 0, "SIZE", 0, inner, 2, "Size", "4"},
      {"A", 1, "", 0, outer, 4, "", ""},
      {"A", 1, "K", 1, outer, 6, "K", "Two Words"},
  };
  for (const auto& c : cases) {
    vusConfigPlace place;
    ASSERT_TRUE(parser.FindPlace(c.section, c.sectionOrdinal, c.key, c.keyOrdinal, place))
        << c.section << c.key;
    EXPECT_EQ(place.file, c.file);
    EXPECT_EQ(place.line, c.line) << c.section << c.key;
    EXPECT_EQ(place.section, std::string("[") + c.section + "]");
    EXPECT_EQ(place.key, c.writtenKey);
    EXPECT_EQ(place.text, c.writtenText);
  }
  vusConfigPlace place;
  // There are two [A] sections, so ordinal 2 is past the end; K stands in the second [A] and not
  // in the first; and C does not exist.
  EXPECT_FALSE(parser.FindPlace("A", 2, "", 0, place));
  EXPECT_FALSE(parser.FindPlace("A", 0, "K", 0, place));
  EXPECT_FALSE(parser.FindPlace("C", 0, "", 0, place));
}

// Only a cycle stops an include: a long chain of different files loads, every
// key kept with its file and line, and a file reached again through a link
// to it is the cycle it is.
TEST_F(IniParserTest, LongIncludeChainsLoadAndCyclesAreFoundThroughLinks) {
  const int files = 40;
  for (int i = files; i >= 1; --i) {
    // Each file includes the next one and the fortieth includes nothing, which ends the chain.
    const std::string next =
        i == files ? "" : "[INCLUDE] \"" + Path("deep" + std::to_string(i + 1) + ".ini") + "\"\n";
    File("deep" + std::to_string(i) + ".ini", "[S" + std::to_string(i) + "]\nk 1\n" + next);
  }
  std::string text;
  ASSERT_TRUE(parser.LoadFile(Path("deep1.ini"), text, ""));
  ASSERT_EQ(parser.GetEntries().size(), static_cast<size_t>(files));
  // Entries follow the reading order, so the last belongs to the deepest file. They keep the key
  // as written, "k", while the document made from them has it in upper case.
  const vusIniEntry& last = parser.GetEntries().back();
  EXPECT_EQ(last.section, "S" + std::to_string(files));
  EXPECT_EQ(last.key, "k");
  EXPECT_EQ(last.value, "1");
  EXPECT_EQ(last.file, Path("deep" + std::to_string(files) + ".ini"));
  EXPECT_EQ(last.line, 2);
  EXPECT_EQ(parser.GetFault(), "");

  const std::string a = Path("looped.ini");
  const std::string link = Path("looped-link.ini");
  File("looped.ini", "[L]\n[INCLUDE] \"" + link + "\"\n");
  // A link left by an earlier run would make create_symlink throw.
  std::filesystem::remove(link);
  std::filesystem::create_symlink(a, link);
  vuConsoleCapture console;
  ASSERT_TRUE(parser.LoadFile(a, text, ""));
  // A second header would mean that the file was read again through the link before the cycle was
  // noticed.
  EXPECT_EQ(parser.GetHeaders().size(), 1u) << "the file read once";
  const std::vector<std::string> lines = WarningLines(console.Error());
  ASSERT_EQ(lines.size(), 1u) << console.Error();
  EXPECT_EQ(lines[0], a + " line 2: \"" + link + "\" includes itself, the include is skipped");
}

TEST_F(IniParserTest, AFileThatDoesNotOpenFailsTheLoad) {
  // A missing file is fatal here, at the start of a load, but is passed over when another file
  // includes it.
  std::string text;
  EXPECT_FALSE(parser.LoadFile(Path("none.ini"), text, ""));
}

TEST_F(IniParserTest, SavingRefusesAndLeavesTheFileUntouched) {
  const std::string path = File("kept.ini", "[KEEP]\n");
  // The text is well-formed and the file can be written, so the refusal comes from the parser
  // having no way to save INI.
  EXPECT_FALSE(parser.SaveFile(path, "<?xml version=\"1.0\" ?><VU><A><K>1</K></A></VU>", "VU"));
  std::ifstream in(path);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(), "[KEEP]\n");
  ASSERT_EQ(boxes.size(), 1u);
  // The report names its fixed place, whatever line of the parser raised it.
  EXPECT_NE(boxes[0].find("Assertion Failed line 106 in file vuIniParser - Application must Exit"),
            std::string::npos)
      << boxes[0];
}

TEST_F(IniParserTest, TheManagerChoosesTheParserByLowerCasedExtension) {
  ConfigManagerCreate();
  vucIniParser ini;
  vucXMLParser xml;
  // One call registers several extensions, separated by spaces. The manager keeps the address, so
  // both local parsers must last until ConfigManagerDestroy below.
  ASSERT_TRUE(RegisterParser("conf ini dfs txt", &ini));
  ASSERT_TRUE(RegisterParser("xml", &xml));
  for (const char* name : {"a.CONF", "b.Ini", "c.dfs", "d.TXT"})
    EXPECT_EQ(vucConfigManager::FindParser(name), &ini) << name;
  EXPECT_EQ(vucConfigManager::FindParser("e.XML"), &xml);
  // An extension nobody registered gives null; there is no default parser.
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
  // Position and attribute disagree for each K: A is at 0 with index 7, B at 1 with none, C at 2
  // with index 0. The O between them must not be counted.
  ASSERT_TRUE(parser.ParseText("<R><S><K index=\"7\">A</K><O>x</O><K>B</K><K index=\"0\">C</K></S></R>",
                               "R"));
  ASSERT_TRUE(parser.FindChild("S"));
  // The switch is static and applies to every XML parser, so it is set back below before other
  // tests run.
  vucXMLParser::SetValueIndexByPosition(true);
  EXPECT_STREQ(parser.GetValue("K", 1), "B");
  EXPECT_STREQ(parser.GetValue("K", 2), "C");
  // There are three K elements, so position 3 is past the end; a negative position finds nothing
  // either.
  EXPECT_EQ(parser.GetValue("K", 3), nullptr);
  EXPECT_EQ(parser.GetValue("K", -5), nullptr);
  vucXMLParser::SetValueIndexByPosition(false);
  EXPECT_STREQ(parser.GetValue("K", 0), "C");  // the shared reading: by attribute
  EXPECT_STREQ(parser.GetValue("K", 7), "A");
}

}  // namespace
