/*
 * Checks the configuration manager on whole documents: saving, loading, finding parsers, owning
 * sections and reporting trouble. A load finds the root path, resets the registered sections,
 * reads each from its element by name or alias, and runs the end-of-load step once all have been
 * read. The fixture's two sections share one binder, so values must not leak from one to the
 * other. Outcomes are read from the section members, mistakes from standard error, and the reasons
 * for an unusable file from the failure cause.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/Configuration/vuConfigManager.h"
#include "core/Error/vuFailureCause.h"
#include "tests/core/Configuration/vuConfigTestSection.h"
#include "tests/core/System/vuSystemTestSupport.h"
#include "vuConsoleCapture.h"
#include "vuLogCapture.h"
#include "vuTestFiles.h"

namespace {

using vuTest::SampleSection;

class ConfigManagerTest : public vuTest::ConfigFixture {
 protected:
  // Two registered sections, SAMPLE then OTHER.
  void SetUp() override {
    // The base set-up runs first because the manager and the binder used below come from it. The
    // order of registration matters to the tests: it is the order in the saved file and the order
    // in which a load proceeds.
    vuTest::ConfigFixture::SetUp();
    m_sample = new SampleSection("SAMPLE", &m_binder);
    m_other = new SampleSection("OTHER", &m_binder);
    ASSERT_TRUE(g_ConfigManager->AddSection(m_sample));
    ASSERT_TRUE(g_ConfigManager->AddSection(m_other));
  }

  // Gives each key a value that differs from its default, so a value that was not restored, or not
  // reset, cannot pass by chance.
  static void SetValues(SampleSection& s) {
    s.GetComment() = "first";
    s.number = 42;
    s.ratio = 0.25f;
    s.precise = 3.14159265;
    s.label = "a label";
    s.enabled = false;
    s.mode = 2;
    for (int i = 0; i < 4; ++i) s.sizes[i] = i + 1;
    s.axis[0] = 0.1f, s.axis[1] = 0.2f, s.axis[2] = 0.3f;
    s.origin[0] = 1.5, s.origin[1] = -2, s.origin[2] = 3;
    s.mask = 255;
  }

  // Adds the two levels that the root path VU/MiradorRUD names.
  static std::string Document(const std::string& sections) {
    return "<?xml version=\"1.0\" ?><VU><MiradorRUD>" + sections + "</MiradorRUD></VU>";
  }

  // Both are owned by the manager once added; the fixture only looks through these pointers.
  SampleSection* m_sample = nullptr;
  SampleSection* m_other = nullptr;
};

TEST_F(ConfigManagerTest, SaveWritesTheDocumentFormAndLoadRestoresEveryValue) {
  vuTest::ScratchDirectory dir;
  const std::string path = dir.Path("context.xml");
  SetValues(*m_sample);
  ASSERT_TRUE(g_ConfigManager->SaveFile(path, "VU/MiradorRUD"));

  // Pins the exact form: keys in declaration order, four blanks per level, six decimals for the
  // float and eight for the double, enumerations by name. An array takes one element per index,
  // while a vector shares a single element.
  const std::string expected =
      "<?xml version=\"1.0\" standalone=\"yes\" ?>\n"
      "<VU>\n"
      "    <MiradorRUD>\n"
      "        <SAMPLE>\n"
      "            <COMMENTS>first</COMMENTS>\n"
      "            <NUMBER>42</NUMBER>\n"
      "            <RATIO>0.250000</RATIO>\n"
      "            <PRECISE>3.14159265</PRECISE>\n"
      "            <LABEL>a label</LABEL>\n"
      "            <ENABLED>false</ENABLED>\n"
      "            <MODE>AUTO</MODE>\n"
      "            <SIZES index=\"0\">1</SIZES>\n"
      "            <SIZES index=\"1\">2</SIZES>\n"
      "            <SIZES index=\"2\">3</SIZES>\n"
      "            <SIZES index=\"3\">4</SIZES>\n"
      "            <AXIS>0.100000 0.200000 0.300000</AXIS>\n"
      "            <ORIGIN>1.500000 -2.000000 3.000000</ORIGIN>\n"
      "            <MASK>255</MASK>\n"
      "        </SAMPLE>\n"
      "        <OTHER>\n"
      "            <COMMENTS></COMMENTS>\n"
      "            <NUMBER>7</NUMBER>\n"
      "            <RATIO>0.500000</RATIO>\n"
      "            <PRECISE>2.25000000</PRECISE>\n"
      "            <LABEL>none</LABEL>\n"
      "            <ENABLED>true</ENABLED>\n"
      "            <MODE>ON</MODE>\n"
      "            <SIZES index=\"0\">16</SIZES>\n"
      "            <SIZES index=\"1\">16</SIZES>\n"
      "            <SIZES index=\"2\">16</SIZES>\n"
      "            <SIZES index=\"3\">16</SIZES>\n"
      "            <AXIS>1.000000 1.000000 1.000000</AXIS>\n"
      "            <ORIGIN>0.000000 0.000000 0.000000</ORIGIN>\n"
      "            <MASK>3</MASK>\n"
      "        </OTHER>\n"
      "    </MiradorRUD>\n"
      "</VU>\n";
  EXPECT_EQ(vuReadFile(path), expected);

  // Scramble, then load back.
  m_sample->Reset();
  // Changed after the save, so the 7 expected below can only come from the load.
  m_other->number = 99;
  ASSERT_TRUE(g_ConfigManager->LoadFile(path, "VU/MiradorRUD"));
  const SampleSection& s = *m_sample;
  EXPECT_EQ(s.number, 42);
  EXPECT_FLOAT_EQ(s.ratio, 0.25f);
  // The value has eight decimals, just as many as are written, so it survives the trip through
  // text.
  EXPECT_DOUBLE_EQ(s.precise, 3.14159265);
  EXPECT_EQ(s.label, "a label");
  EXPECT_FALSE(s.enabled);
  EXPECT_EQ(s.mode, 2);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s.sizes[i], i + 1);
  EXPECT_FLOAT_EQ(s.axis[2], 0.3f);
  EXPECT_DOUBLE_EQ(s.origin[1], -2.0);
  EXPECT_EQ(s.mask, 255u);
  EXPECT_EQ(s.GetComment(), "first");
  EXPECT_TRUE(s.IsLoaded());
  EXPECT_EQ(m_other->number, 7);
  EXPECT_EQ(s.endLoads, 1);
}

// Both sections start with non-default values, which makes each return to a default visible.
TEST_F(ConfigManagerTest, AbsentSectionsAndKeysFallBackToTheirDefaults) {
  SetValues(*m_sample);
  SetValues(*m_other);
  // STRAY matches no registered section, and the load succeeds all the same.
  ASSERT_TRUE(g_ConfigManager->LoadText(Document("<SAMPLE><NUMBER>5</NUMBER></SAMPLE><STRAY/>"),
                                        "VU/MiradorRUD"));
  EXPECT_EQ(m_sample->number, 5);
  EXPECT_EQ(m_sample->label, "none");  // key missing from the element
  EXPECT_EQ(m_sample->sizes[3], 16);
  EXPECT_TRUE(m_sample->IsLoaded());
  EXPECT_EQ(m_other->number, 7);  // section missing from the file
  EXPECT_FLOAT_EQ(m_other->axis[0], 1.0f);
  // A section missing from the file is reset and goes through the end-of-load step, but is not
  // marked as loaded.
  EXPECT_FALSE(m_other->IsLoaded());
  EXPECT_EQ(m_other->endLoads, 1);
}

TEST_F(ConfigManagerTest, AliasesAreReadOnlyWithoutTheOwnName) {
  m_other->AddAlias("ALTERNATE");
  ASSERT_TRUE(
      g_ConfigManager->LoadText(Document("<ALTERNATE><COUNT>3</COUNT></ALTERNATE><SAMPLE><COUNT>4</"
                                         "COUNT><NUMBER>8</NUMBER></SAMPLE>"),
                                "VU/MiradorRUD"));
  EXPECT_EQ(m_other->number, 3);   // section and key both found by alias
  EXPECT_EQ(m_sample->number, 8);  // own key name wins over the alias

  // The alias element comes first in the text and still loses: the section's own name is
  // preferred, so the result is 2 and not 1.
  ASSERT_TRUE(g_ConfigManager->LoadText(
      Document("<ALTERNATE><NUMBER>1</NUMBER></ALTERNATE><OTHER><NUMBER>2</NUMBER></OTHER>"),
      "VU/MiradorRUD"));
  EXPECT_EQ(m_other->number, 2);

  // The alias leads to the existing section, so no third one is created.
  EXPECT_EQ(g_ConfigManager->GetOrCreateSection("ALTERNATE"), m_other);
  EXPECT_EQ(g_ConfigManager->GetSectionCount(), 2);
}

// The first occurrence counts at three levels: 1 over 2 for a key, 5 over 6 for an array index,
// and the first SAMPLE element over the second one with its 3.
TEST_F(ConfigManagerTest, DuplicatedElementsGiveTheFirst) {
  ASSERT_TRUE(g_ConfigManager->LoadText(
      Document("<SAMPLE><NUMBER>1</NUMBER><NUMBER>2</NUMBER><SIZES index=\"1\">5</SIZES>"
               "<SIZES index=\"1\">6</SIZES></SAMPLE><SAMPLE><NUMBER>3</NUMBER></SAMPLE>"),
      "VU/MiradorRUD"));
  EXPECT_EQ(m_sample->number, 1);
  EXPECT_EQ(m_sample->sizes[1], 5);
}

// The lines of a captured standard error, each without the program's name.
std::vector<std::string> WarningLines(const std::string& errors) {
  std::vector<std::string> lines;
  std::istringstream in(errors);
  // Cuts each line after its first colon and blank, so "prog: text" becomes "text". The reported
  // lines are expected to have that separator.
  for (std::string line; std::getline(in, line);) lines.push_back(line.substr(line.find(": ") + 2));
  return lines;
}

// Mistakes a load takes as the binder's rules say, each told once on standard
// error with the file, the element's line, the section, the key, the text and
// the value the load goes on with; the engine log hears nothing of them.
TEST_F(ConfigManagerTest, MistakesTheLoadTakesAreWarnedOfWithFileLineAndValue) {
  // Used only as a name in the messages; the text itself comes from memory.
  const std::string file = "/configuration/tracker.xml";
  // Every row lists all the watched members, so a mistake in one key is also seen not to disturb
  // the others. Reading stops at the first bad character: "12x" gives 12, and "2 x 3" gives 2 with
  // the other components left at 1. The last row holds forms that pass without a warning, such as
  // 0x10 for 16, words after a number, and a fourth component for a vector of three.
  const struct {
    const char* what;
    const char* sample;  ///< the SAMPLE element's content, from line 3 of the file
    std::vector<std::string> warnings;
    int32_t number;
    float ratio;
    double precise;
    bool enabled;
    float axis1;
  } cases[] = {
      {"a word for an integer", "<NUMBER>three-hundred</NUMBER>",
       {file + " line 3: NUMBER in <SAMPLE> is not a whole number ('three-hundred'); it stays 7"},
       7, 0.5f, 2.25, true, 1.0f},
      {"an integer read in part", "<COUNT>12x</COUNT>",
       {file + " line 3: COUNT in <SAMPLE> is not a whole number ('12x'); 12 is used"},
       12, 0.5f, 2.25, true, 1.0f},
      {"a word for a real: atof's 0", "<RATIO>twenty</RATIO>",
       {file + " line 3: RATIO in <SAMPLE> is not a number ('twenty'); 0 is used"},
       7, 0.0f, 2.25, true, 1.0f},
      {"a real without a value", "<PRECISE/>",
       {file + " line 3: PRECISE in <SAMPLE> has no value; it stays 2.25"}, 7, 0.5f, 2.25, true,
       1.0f},
      {"a bool word other than the four", "<ENABLED>False</ENABLED>",
       {file + " line 3: ENABLED in <SAMPLE> is not TRUE, true, FALSE or false ('False'); it stays true"},
       7, 0.5f, 2.25, true, 1.0f},
      {"a vector read in part", "<AXIS>2 x 3</AXIS>",
       {file + " line 3: AXIS in <SAMPLE> is not a number ('2 x 3'); 2 1 1 is used"}, 7, 0.5f,
       2.25, true, 1.0f},
      {"a misspelt key", "<NUMBR>5</NUMBR>",
       {file + " line 3: NUMBR in <SAMPLE> is not one of its keys; it is ignored"}, 7, 0.5f, 2.25,
       true, 1.0f},
      {"values in every accepted form, an empty text", "<NUMBER>0x10</NUMBER>\n<RATIO>+2.5e-1</RATIO>\n"
       "<PRECISE>4 words after</PRECISE>\n<ENABLED>FALSE</ENABLED>\n<LABEL></LABEL>\n<MASK>TRUE</MASK>\n"
       "<AXIS>1 2 3 4</AXIS>",
       {}, 16, 0.25f, 4.0, false, 2.0f},
  };
  for (const auto& c : cases) {
    vuConsoleCapture console;
    vuLogCapture log(-1);
    ASSERT_TRUE(g_ConfigManager->LoadText(std::string("<VU>\n<MiradorRUD>\n<SAMPLE>") + c.sample +
                                              "</SAMPLE>\n</MiradorRUD>\n</VU>\n",
                                          "VU/MiradorRUD", file))
        << c.what;
    // Comparing whole lists checks the number and order of warnings as well as their text, and an
    // empty list demands silence.
    EXPECT_EQ(WarningLines(console.Error()), c.warnings) << c.what;
    EXPECT_EQ(log.Text(), "") << c.what;
    EXPECT_EQ(m_sample->number, c.number) << c.what;
    EXPECT_FLOAT_EQ(m_sample->ratio, c.ratio) << c.what;
    EXPECT_DOUBLE_EQ(m_sample->precise, c.precise) << c.what;
    EXPECT_EQ(m_sample->enabled, c.enabled) << c.what;
    EXPECT_FLOAT_EQ(m_sample->axis[1], c.axis1) << c.what;
  }
  // A second section of a name: only the first is read, and the second is told of.
  vuConsoleCapture console;
  vuLogCapture log(-1);
  ASSERT_TRUE(g_ConfigManager->LoadText(
      "<VU><MiradorRUD>\n<SAMPLE><NUMBER>1</NUMBER></SAMPLE>\n<OTHER/>\n"
      "<SAMPLE><NUMBER>2</NUMBER></SAMPLE>\n</MiradorRUD></VU>",
      "VU/MiradorRUD", file));
  EXPECT_EQ(m_sample->number, 1);
  // The repeated element stands on the fourth line of the text: the root, the first SAMPLE and
  // OTHER take the three before it.
  EXPECT_EQ(WarningLines(console.Error()),
            std::vector<std::string>{file + " line 4: a second <SAMPLE> section; only the first one is read"});
  EXPECT_EQ(log.Text(), "");
}

// Unlike the mistakes above, an unknown enumeration name fails the load. Sections are read in
// order of registration, so SAMPLE is complete, OTHER fails and THIRD is not reached.
TEST_F(ConfigManagerTest, UnknownEnumerationNameStopsTheLoadWithoutEndLoad) {
  SampleSection* third = new SampleSection("THIRD", &m_binder);
  ASSERT_TRUE(g_ConfigManager->AddSection(third));
  // Neither the default nor the file's 33, so the 7 found afterwards shows that sections are reset
  // before the reading starts.
  third->number = 100;
  vuLogCapture log;
  vuConsoleCapture console;
  EXPECT_FALSE(g_ConfigManager->LoadText(
      Document("<SAMPLE><NUMBER>11</NUMBER></SAMPLE><OTHER><MODE>SIDEWAYS</MODE></OTHER>"
               "<THIRD><NUMBER>33</NUMBER></THIRD>"),
      "VU/MiradorRUD"));
  EXPECT_EQ(m_sample->number, 11);  // loaded before the failure
  EXPECT_EQ(m_other->mode, 1);
  EXPECT_EQ(third->number, 7);  // reset, never read
  // The end-of-load step waits until all sections have been read, so even the one that loaded well
  // does not get it.
  EXPECT_EQ(m_sample->endLoads + m_other->endLoads + third->endLoads, 0);
  // The refused text is told on standard error, not in the log.
  EXPECT_NE(console.Error().find("Invalid value \"SIDEWAYS\" for the key MODE\n"), std::string::npos)
      << console.Error();
  EXPECT_FALSE(log.Contains("SIDEWAYS")) << log.Text();
  // So is the section the load stopped at.
  EXPECT_NE(console.Error().find("Section OTHER of configuration text cannot be loaded\n"),
            std::string::npos)
      << console.Error();
  EXPECT_FALSE(log.Contains("cannot be loaded")) << log.Text();
}

TEST_F(ConfigManagerTest, MalformedOrTruncatedFilesFailBeforeAnySectionIsTouched) {
  vuTest::ScratchDirectory dir;
  // The first four texts do not parse; the last one does, but has no element at the requested root
  // path.
  const struct {
    const char* name;
    const char* text;
  } cases[] = {
      {"truncated.xml", "<?xml version=\"1.0\" ?>\n<VU>\n<MiradorRUD>\n<SAMPLE>\n<NUMBER>5</NUM"},
      {"unclosed.xml", "<VU><MiradorRUD><SAMPLE><NUMBER>5</NUMBER></SAMPLE>"},
      {"garbage.xml", "not xml at all"},
      {"empty.xml", ""},
      {"wrongroot.xml", "<VU><Other><SAMPLE><NUMBER>5</NUMBER></SAMPLE></Other></VU>"},
  };
  // The cause (parse error or missing root) is kept for the failure
  // reporter: no line of its own, in the log or on standard error.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.WriteFile(c.name, c.text);
    // Differs from both the default 7 and the file's 5, so a reset would show as clearly as a
    // read.
    m_sample->number = 123;
    vuLogCapture log;
    vuConsoleCapture console;
    // The cause is kept after a load, so it is emptied here to make sure that a row sees its own.
    ClearFailureCause();
    EXPECT_FALSE(g_ConfigManager->LoadFile(dir.Path(c.name), "VU/MiradorRUD"));
    EXPECT_EQ(m_sample->number, 123);
    EXPECT_EQ(m_sample->beginLoads, 0);
    EXPECT_NE(FailureCause().find(dir.Path(c.name)), std::string::npos) << FailureCause();
    EXPECT_FALSE(log.Contains(dir.Path(c.name))) << log.Text();
    EXPECT_EQ(console.Error(), "");
  }
  // Still holds the cause of the last row, so wrongroot.xml has to stay at the end of the table.
  EXPECT_EQ(FailureCause(), dir.Path("wrongroot.xml") + ": it has no VU/MiradorRUD element");
  vuLogCapture log;
  {
    // The cause is kept for the failure reporter, not logged.
    ClearFailureCause();
    EXPECT_FALSE(g_ConfigManager->LoadFile(dir.Path("missing.xml"), "VU/MiradorRUD"));
    EXPECT_EQ(FailureCause(), dir.Path("missing.xml") + ": no such file");
    EXPECT_FALSE(log.Contains("missing.xml")) << log.Text();
    ClearFailureCause();
  }

  // Nested past the parser's bound: refused before parsing, not a stack overflow.
  std::string deep = "<VU><MiradorRUD><SAMPLE>";
  // The elements are left open on purpose: the depth check has to refuse the text before the
  // parser could notice that.
  for (int i = 0; i < 100000; ++i) deep += "<NUMBER>";
  dir.WriteFile("deep.xml", deep);
  EXPECT_FALSE(g_ConfigManager->LoadFile(dir.Path("deep.xml"), "VU/MiradorRUD"));
  EXPECT_EQ(m_sample->beginLoads, 0);
  const std::string deepCause =
      "XML error in " + dir.Path("deep.xml") + " : elements nested deeper";
  // Searching backwards from position 0 can match only at the start, so this tests the beginning
  // of the cause and leaves the rest of its wording open.
  EXPECT_EQ(FailureCause().rfind(deepCause, 0), 0u) << FailureCause();
  EXPECT_FALSE(log.Contains("XML error")) << log.Text();
  // Leaves no cause behind for the tests that follow.
  ClearFailureCause();
}

TEST_F(ConfigManagerTest, ParsersAreFoundByExtensionInAnyCase) {
  EXPECT_EQ(vucConfigManager::FindParser("dir.v2/Context.XML"), &m_xml);
  EXPECT_EQ(vucConfigManager::FindParser("context"), nullptr);
  EXPECT_EQ(vucConfigManager::FindParser("context."), nullptr);
  EXPECT_EQ(vucConfigManager::FindParser("dir.xml/context"), nullptr);

  vucXMLParser other;
  // One call takes several extensions separated by blanks, with outer blanks ignored. Registering
  // xml again replaces the fixture's parser.
  EXPECT_TRUE(RegisterParser("  CFG xml ", &other));
  EXPECT_EQ(vucConfigManager::FindParser("a.cfg"), &other);
  EXPECT_EQ(vucConfigManager::FindParser("a.xml"), &other);
  EXPECT_TRUE(UnregisterParser("cfg XML"));
  EXPECT_EQ(vucConfigManager::FindParser("a.cfg"), nullptr);
  // The replaced parser does not come back, so xml now has none.
  EXPECT_EQ(vucConfigManager::FindParser("a.xml"), nullptr);

  m_sample->number = 5;
  // Without a parser both directions fail early: the section is not even reset, and the 5 set
  // above remains.
  EXPECT_FALSE(g_ConfigManager->LoadFile("a.xml", "VU"));
  EXPECT_FALSE(g_ConfigManager->SaveFile("a.xml", "VU"));
  EXPECT_EQ(m_sample->number, 5);
}

TEST_F(ConfigManagerTest, SectionsAreOwnedOncePerName) {
  // Lives on the stack, so the manager must not take it over; a refusal leaves ownership with the
  // caller.
  SampleSection duplicate("SAMPLE", &m_binder);
  EXPECT_FALSE(g_ConfigManager->AddSection(&duplicate));  // the caller keeps it
  EXPECT_EQ(g_ConfigManager->FindSection("SAMPLE"), m_sample);
  // Section names are compared with their case, unlike the binder's key lookup.
  EXPECT_EQ(g_ConfigManager->FindSection("sample"), nullptr);

  vucConfigSection* plain = g_ConfigManager->GetOrCreateSection("PLAIN");
  EXPECT_EQ(g_ConfigManager->GetOrCreateSection("PLAIN"), plain);
  // Sections are numbered in order of registration, so the new one follows SAMPLE and OTHER, and
  // an index past the end gives null.
  EXPECT_EQ(g_ConfigManager->GetSection(2), plain);
  EXPECT_EQ(g_ConfigManager->GetSection(3), nullptr);
}

// A second manager is the first, without a word (quillon's set-up asks for
// one after the core start-up); a parser registered with none is said on
// standard error, not in the log.
TEST_F(ConfigManagerTest, ManagerMisuseIsToldOnStandardErrorOnly) {
  vuLogCapture log;
  vuConsoleCapture console;
  vucConfigManager* first = g_ConfigManager;
  // Has to keep the existing manager: replacing it would lose the sections the fixture registered.
  ConfigManagerCreate();
  EXPECT_EQ(g_ConfigManager, first);
  EXPECT_EQ(console.Error(), "");

  UnregisterParser("xml");
  // The registered sections belong to this manager, so m_sample and m_other must not be used from
  // here on.
  ConfigManagerDestroy();
  EXPECT_FALSE(RegisterParser("cfg", &m_xml));
  EXPECT_NE(console.Error().find("No configuration manager to register a parser for cfg\n"),
            std::string::npos)
      << console.Error();
  EXPECT_FALSE(log.Contains("configuration manager")) << log.Text();
  ConfigManagerCreate();  // for the fixture's tear-down
}

TEST_F(ConfigManagerTest, EmptyRootPathMeansTheDocument) {
  vucConfigManager local;  // uses the process-wide parser map
  // Names are unique within one manager, so this SAMPLE does not clash with the fixture's.
  SampleSection* section = new SampleSection("SAMPLE", &m_binder);
  ASSERT_TRUE(local.AddSection(section));
  // With an empty path the sections are looked for at the top of the document, with no enclosing
  // element.
  ASSERT_TRUE(local.LoadText("<SAMPLE><LABEL>top</LABEL></SAMPLE>", ""));
  EXPECT_EQ(section->label, "top");

  vuTest::ScratchDirectory dir;
  ASSERT_TRUE(local.SaveFile(dir.Path("bare.xml"), ""));
  // Altered between save and load, so that "top" can only come from the file.
  section->label = "changed";
  ASSERT_TRUE(local.LoadFile(dir.Path("bare.xml"), ""));
  EXPECT_EQ(section->label, "top");
}

}  // namespace
