#include "core/Configuration/vuDefineTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/Base/vusString.h"
#include "tests/core/Configuration/vuIniTestSupport.h"
#include "vuConsoleCapture.h"
#include "vuLogCapture.h"

namespace {

using DefineTableTest = vuTest::IniFixture;

// Runs the line through the table; returns the line as the caller sees it.
std::string Process(std::string line, bool expectOrdinary = true) {
  EXPECT_EQ(ProcessDefineLine(line), expectOrdinary) << line;
  return line;
}

std::string ValueOf(const std::string& name) {
  const vusDefine* define = FindDefine(name);
  return define ? define->value : "<none>";
}

TEST_F(DefineTableTest, DefinedNamesAreReplacedInLaterLines) {
  Process("[DEFINE] DATADIR /data/scene", false);
  EXPECT_EQ(Process("  TEXTURE DATADIR/wall.png\r\n"), "TEXTURE /data/scene/wall.png  ");
  // Plain case-sensitive substrings, no word boundaries.
  EXPECT_EQ(Process("MYDATADIR datadir"), "MY/data/scene datadir");

  // The keyword in any case; the name keeps its case.
  Process("\t[define] Speed 12", false);
  EXPECT_EQ(ValueOf("Speed"), "12");
  EXPECT_EQ(Process("SPEED Speed"), "SPEED 12");
}

TEST_F(DefineTableTest, RedefinitionReplacesAndEmptyValueDeletes) {
  Process("[DEFINE] A one", false);
  Process("[DEFINE] B two", false);
  Process("[DEFINE] A three", false);
  ASSERT_EQ(GetDefineCount(), 2);
  EXPECT_EQ(GetDefine(0)->name, "A");  // keeps its place
  EXPECT_EQ(ValueOf("A"), "three");

  Process("[DEFINE] A", false);
  EXPECT_EQ(FindDefine("A"), nullptr);
  Process("[DEFINE] B \"\"", false);  // an empty quoted value is no value
  EXPECT_EQ(GetDefineCount(), 0);
}

TEST_F(DefineTableTest, OrderOfDefinesDecidesNestedReplacement) {
  // A value holding a later define's name is replaced again; an earlier one is not.
  Process("[DEFINE] ROOT /r", false);
  Process("[DEFINE] SUB ROOT/sub", false);
  EXPECT_EQ(Process("X SUB"), "X ROOT/sub");
  Process("[DEFINE_FIRST] TOP SUB/top", false);
  EXPECT_EQ(GetDefine(0)->name, "TOP");
  // TOP, ROOT, SUB: SUB in TOP's value is replaced, ROOT in SUB's is not.
  EXPECT_EQ(Process("X TOP"), "X ROOT/sub/top");
}

TEST_F(DefineTableTest, SplitsQuotedNamesAndValues) {
  struct Case {
    const char* line;
    bool valid;
    const char* name;
    const char* value;
  };
  const Case cases[] = {
      {"[DEFINE] NAME value ignored words", true, "NAME", "value"},
      {"[DEFINE] \"TWO WORDS\" \"a \"quoted\" value\" tail", true, "TWO WORDS", "a \"quoted\" value"},
      {"[DEFINE]   NAME   \"  padded  \"", true, "NAME", "  padded  "},
      {"[DEFINE] NAME \"unclosed value", true, "NAME", ""},
      {"[DEFINE] NAME", true, "NAME", ""},
      {"[DEFINE]", true, "", ""},
      {"[DEFINE] \"\" value", false, "", ""},
      {"[DEFINE] \"unclosed value", false, "", ""},
  };
  for (const Case& c : cases) {
    std::string name, value;
    EXPECT_EQ(SplitDefineLine(c.line, name, value), c.valid) << c.line;
    EXPECT_EQ(name, c.name) << c.line;
    EXPECT_EQ(value, c.value) << c.line;
  }
  // An invalid define line is consumed and changes nothing.
  Process("[DEFINE] \"\" value", false);
  EXPECT_EQ(GetDefineCount(), 0);
  // A value without its closing quote is no value: nothing is defined.
  Process("[DEFINE] NAME \"unclosed value", false);
  EXPECT_EQ(GetDefineCount(), 0);
}

TEST_F(DefineTableTest, PushAndPopRestoreTheValue) {
  Process("[DEFINE] PATH base", false);
  Process("[DEFINE_PUSH] PATH /a", false);
  Process("[DEFINE_PUSH] PATH /bc", false);
  EXPECT_EQ(ValueOf("PATH"), "base/a/bc");
  EXPECT_EQ(FindDefine("PATH")->pushLevel, 2);
  Process("[DEFINE_POP] PATH", false);
  Process("[DEFINE_POP] PATH", false);
  EXPECT_EQ(ValueOf("PATH"), "base");
  EXPECT_TRUE(Reports().empty());

  Process("[DEFINE_POP] PATH", false);
  EXPECT_TRUE(Reported("[define_pop] PATH : Warning : you tried to pop too far"));
  EXPECT_EQ(ValueOf("PATH"), "base");

  Process("[DEFINE_PUSH] PATH", false);
  EXPECT_TRUE(Reported("[define_push] PATH : ERROR: You pushed nothing !"));
}

TEST_F(DefineTableTest, PushLevelIsLimitedTo32) {
  SetDefine("N", "v", VU_DEFINE_AT_END);
  for (int i = 0; i < 32; ++i) SetDefine("N", "x", VU_DEFINE_PUSH);
  const std::string full = ValueOf("N");
  EXPECT_EQ(full.size(), 33u);
  SetDefine("N", "y", VU_DEFINE_PUSH);
  EXPECT_EQ(ValueOf("N"), full);
  EXPECT_TRUE(Reported("[define_push] N y : ERROR: Maximum Push Level Reached : 32. There must be "
                       "a problem in your script. Did you forget to [define_pop] ?"));
}

TEST_F(DefineTableTest, PushOrPopOfAnUnknownNameIsReported) {
  Process("[DEFINE_PUSH] GHOST /x", false);
  EXPECT_TRUE(Reported("[define_push] ERROR: define GHOST not found in list of previous defines"));
  SetDefine("GHOST", "v", VU_DEFINE_POP);
  EXPECT_TRUE(Reported("[define_pop] ERROR: define GHOST not found in list of previous defines"));
  EXPECT_EQ(GetDefineCount(), 0);
}

TEST_F(DefineTableTest, PushesAreNotLimitedInLength) {
  const std::string start(60000, 'a'), pushed(10000, 'b');
  SetDefine("BIG", start.c_str(), VU_DEFINE_AT_END);
  SetDefine("BIG", pushed.c_str(), VU_DEFINE_PUSH);
  EXPECT_TRUE(ValueOf("BIG") == start + pushed) << ValueOf("BIG").size();
  EXPECT_TRUE(Reports().empty());
  SetDefine("BIG", nullptr, VU_DEFINE_POP);
  EXPECT_TRUE(ValueOf("BIG") == start) << ValueOf("BIG").size();
}

TEST_F(DefineTableTest, PopAfterAShorterRedefinitionStopsAtTheValue) {
  SetDefine("S", "abc", VU_DEFINE_AT_END);
  SetDefine("S", "defghij", VU_DEFINE_PUSH);
  SetDefine("S", "q", VU_DEFINE_AT_END);  // keeps the pending push of 7 characters
  SetDefine("S", nullptr, VU_DEFINE_POP);
  EXPECT_EQ(ValueOf("S"), "");
  EXPECT_EQ(FindDefine("S")->pushLevel, 0);
}

TEST_F(DefineTableTest, ResolvedDefineKeepsItsValueAtDefinitionTime) {
  Process("[DEFINE] BASE /one", false);
  Process("[DEFINE_RESOLVED] FULL BASE/file", false);
  Process("[DEFINE] BASE /two", false);
  EXPECT_EQ(ValueOf("FULL"), "/one/file");
  // An unresolved define ahead of BASE follows its later changes.
  Process("[DEFINE_FIRST] LAZY BASE/file", false);
  EXPECT_EQ(Process("LAZY"), "/two/file");
}

TEST_F(DefineTableTest, CommentLinesAreLeftAlone) {
  Process("[DEFINE] X y", false);
  EXPECT_EQ(Process("\t  # X stays", false), "# X stays");
  EXPECT_EQ(Process(""), "");
  // Every control character, DEL too, is a blank: leading ones go, the
  // others stay as blanks.
  EXPECT_EQ(Process("\x7F\x1B# X stays", false), "# X stays");
  EXPECT_EQ(Process("\x7FX\x7FX\x01"), "y y ");
}

TEST_F(DefineTableTest, LongLinesAreProcessedAfterAWarning) {
  Process("[DEFINE] X y", false);
  const std::string line = std::string(300, 'a') + " X";
  EXPECT_EQ(Process(line), std::string(300, 'a') + " y");
  EXPECT_TRUE(Reported("Warning : copying a string with length > 255"));

  // 256 characters or more once leading blanks are gone; a comment is never
  // processed, so never warned about.
  struct Case {
    std::string line;
    bool ordinary;
    size_t warnings;
  } cases[] = {
      {"   " + std::string(255, 'b'), true, 0},
      {std::string(256, 'b'), true, 1},
      {"# " + std::string(300, 'c'), false, 0},
      {"[DEFINE] LONG " + std::string(300, 'd'), false, 1},
  };
  for (const Case& c : cases) {
    vuTest::ReportedTexts().clear();
    Process(c.line, c.ordinary);
    EXPECT_EQ(Reports().size(), c.warnings) << c.line.size() << " " << c.line.substr(0, 12);
  }
}

TEST_F(DefineTableTest, ReplacementsThatGrowWithoutBoundAreRefused) {
  // Each level doubles the text: D0 would expand to 2^40 characters.
  for (int i = 0; i < 40; ++i)
    SetDefine(("D" + std::to_string(i) + "_").c_str(),
              ("D" + std::to_string(i + 1) + "_ D" + std::to_string(i + 1) + "_").c_str(),
              VU_DEFINE_AT_END);
  vuConsoleCapture console;
  vuLogCapture log;
  const std::string line = Process("KEY D0_");
  EXPECT_LE(line.size(), VU_DEFINE_MAX_TEXT);
  // Said on standard error; the warnings file and the log keep their own lines.
  EXPECT_NE(console.Error().find("[define] D"), std::string::npos);
  EXPECT_NE(
      console.Error().find(" : ERROR: text longer than 16777216 characters, define not applied\n"),
      std::string::npos)
      << console.Error();
  EXPECT_TRUE(Reports().empty());
  EXPECT_FALSE(log.Contains("[define]")) << log.Text();
}

// Replacements that grow a line to any size a configuration could hold are
// applied whole: a name used many times, a very long value, both.
TEST_F(DefineTableTest, LongReplacementsAreAppliedWhole) {
  const std::string big(100000, 'v');
  SetDefine("BIG", big.c_str(), VU_DEFINE_AT_END);
  SetDefine("W", "0123456789", VU_DEFINE_AT_END);
  std::string manyNames;
  for (int i = 0; i < 20000; ++i) manyNames += "W";
  struct Case {
    std::string line, expected;
  } cases[] = {
      {"KEY BIG", "KEY " + big},
      {"KEY BIG BIG", "KEY " + big + " " + big},
      {"KEY " + manyNames, "KEY " + [] {
         std::string out;
         for (int i = 0; i < 20000; ++i) out += "0123456789";
         return out;
       }()},
  };
  vuConsoleCapture console;
  for (const Case& c : cases) {
    const std::string line = Process(c.line);
    EXPECT_EQ(line.size(), c.expected.size());
    EXPECT_TRUE(line == c.expected) << c.line.substr(0, 12);
  }
  // Nothing refused; the only reports are the long-line warnings.
  EXPECT_EQ(console.Error().find("[define]"), std::string::npos) << console.Error().substr(0, 200);
  for (const std::string& report : Reports())
    EXPECT_NE(report.find("length > 255"), std::string::npos) << report.substr(0, 200);
}

TEST_F(DefineTableTest, BufferAndEngineStringForms) {
  SetDefine("X", "a longer value", VU_DEFINE_AT_END);
  char buffer[8] = "KEY X";
  {
    vuConsoleCapture console;
    vuLogCapture log;
    EXPECT_TRUE(ProcessDefineLine(buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "KEY a l");  // cut to fit, said on standard error only
    EXPECT_NE(
        console.Error().find("[define] ERROR: line cut at 7 characters after replacing defines\n"),
        std::string::npos)
        << console.Error();
    EXPECT_TRUE(Reports().empty());
    EXPECT_FALSE(log.Contains("line cut")) << log.Text();
  }
  EXPECT_FALSE(ProcessDefineLine(nullptr, 8));

  vusString line(" KEY X");
  EXPECT_TRUE(ProcessDefineLine(line));
  EXPECT_STREQ(line.c_str(), "KEY a longer value");
  vusString define("[DEFINE_PUSH] X !");
  EXPECT_FALSE(ProcessDefineLine(define));
  EXPECT_EQ(ValueOf("X"), "a longer value!");
}

}  // namespace
