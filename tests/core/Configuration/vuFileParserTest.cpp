/*
 * Drives the INI reader over small files written for each test, and its text helpers over plain
 * strings. A test opens a parser, moves to a header with FindSection or SeekSection, then reads
 * entries until the result says that the next section or the end of the file was reached. Reading
 * entries stops in front of a header and leaves it for the next FindSection, which is why the two
 * calls alternate. The define table is shared by the whole process, so the base fixture empties it
 * around each test.
 */
#include "core/Configuration/vuFileParser.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/core/Configuration/vuIniTestSupport.h"

namespace {

class FileParserTest : public vuTest::IniFixture {
 protected:
  // Opens a parser on a file holding text.
  vucFileParser& Open(const std::string& text) {
    // The test name and a counter keep file names apart, so a second Open in one test does not
    // overwrite the file of the parser it replaces.
    const std::string name =
        std::string("vu_ini_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
        std::to_string(++m_files) + ".ini";
    m_parser = std::make_unique<vucFileParser>(vuTest::WriteTestFile(name, text).c_str());
    EXPECT_TRUE(m_parser->Open("rt"));
    return *m_parser;
  }

  // The -1 values show up in a failed check when ReadEntry left a field unset.
  struct Entry {
    int result = -1;
    std::string key, value, error;
    int32_t index = -1;
  };
  Entry Next() {
    Entry e;
    e.result = m_parser->ReadEntry(e.key, e.value, e.index, e.error);
    return e;
  }
  // The placeholder cannot be mistaken for a header found here, since those come back in upper
  // case.
  std::string Section() {
    std::string name;
    return m_parser->FindSection(name) ? name : "<none>";
  }

  std::unique_ptr<vucFileParser> m_parser;
  int m_files = 0;
};

TEST_F(FileParserTest, ReadEntryGivesKeysIndicesAndValues) {
  Open(
      "[SECTION]\n"
      "MaxX 768\n"
      "HOST(2) \"10 20\"\n"
      "NAME   some text   \n"
      "COMMENTS\n"
      "KEY(2x) a\n"
      "(3) b\n"
      "KEY(2 value\n"
      "[SYSTEM]\n");
  // Entries belong to the section found last, so the header has to be consumed before the first
  // ReadEntry.
  EXPECT_EQ(Section(), "SECTION");
  struct Expected {
    const char* key;
    int32_t index;
    bool indexed;
    const char* value;
  };
  // The indexed flag is needed beside the index: a key without parentheses also gives index 0.
  const Expected entries[] = {{"MaxX", 0, false, "768"},
                              {"HOST", 2, true, "10 20"},
                              {"NAME", 0, false, "some text"},
                              {"COMMENTS", 0, false, ""},
                              {"KEY", 2, true, "a"},
                              {"", 3, true, "b"}};
  for (const Expected& x : entries) {
    const Entry e = Next();
    EXPECT_EQ(e.result, VU_INI_ENTRY) << x.key;
    EXPECT_EQ(e.key, x.key) << x.value;
    EXPECT_EQ(e.index, x.index) << x.key;
    EXPECT_EQ(m_parser->IsIndexed(), x.indexed) << x.key;
    EXPECT_EQ(e.value, x.value) << x.key;
  }
  // KEY(2 without its parenthesis is dropped; the header is given back.
  EXPECT_EQ(Next().result, VU_INI_NEXT_SECTION);
  // ReadEntry stopped at this header without consuming it, so FindSection still finds it.
  EXPECT_EQ(Section(), "SYSTEM");
  EXPECT_EQ(Next().result, VU_INI_END_OF_FILE);
  EXPECT_EQ(Section(), "<none>");
}

TEST_F(FileParserTest, OddQuotesAreReportedWithTheirLineNumber) {
  Open(
      "[A]\n"
      "# comment\n"
      "\n"
      "[DEFINE] ZZ y\n"
      "// other comment\n"
      "KEY \"word\n"
      "URL \"http://host\"\n"
      "NEXT 1\n");
  EXPECT_EQ(Section(), "A");
  Entry e = Next();
  EXPECT_EQ(e.result, VU_INI_BAD_QUOTES);
  EXPECT_EQ(e.error, "invalid quote number");
  // Comments, blank lines and define lines are skipped but counted: five lines come before this
  // one, which makes it 6.
  EXPECT_EQ(m_parser->GetLineNumber(), 6);
  // "//" cuts the quoted value first, which leaves one quote.
  e = Next();
  EXPECT_EQ(e.result, VU_INI_BAD_QUOTES);
  EXPECT_EQ(m_parser->GetLineNumber(), 7);
  // A bad line is consumed when it is reported, so reading goes on with the line after it.
  e = Next();
  EXPECT_EQ(e.result, VU_INI_ENTRY);
  EXPECT_EQ(e.key, "NEXT");
}

TEST_F(FileParserTest, HeadersAreFoundWhateverPrecedesThem) {
  Open(
      "ORPHAN 1\n"
      "[lower_case]\n"
      "A 1\n"
      "[ X\n"
      "B 2\n"
      "[A B]\n"
      "C 3\n");
  // The entry in front of the first header is passed over, and the name comes back in upper case.
  EXPECT_EQ(Section(), "LOWER_CASE");
  EXPECT_EQ(Next().key, "A");
  // "[" and a blank ends the section but is no header.
  EXPECT_EQ(Next().result, VU_INI_NEXT_SECTION);
  // The search skips the rest of the false header's block, B 2 included, and accepts a name with a
  // blank inside.
  EXPECT_EQ(Section(), "A");
  EXPECT_EQ(Next().key, "C");
}

// A UTF-8 byte-order mark opening the file is not text: the first header is
// one, on line 1, and a search that finds nothing comes back after the mark.
TEST_F(FileParserTest, AByteOrderMarkOpeningTheFileIsSkipped) {
  vucFileParser& parser = Open("\xEF\xBB\xBF[GLOBAL]\nCalibrationFile camera.tdir\n");
  EXPECT_FALSE(parser.SeekSection("ABSENT"));
  EXPECT_EQ(Section(), "GLOBAL");
  EXPECT_EQ(parser.GetLineNumber(), 1);
  const Entry entry = Next();
  EXPECT_EQ(entry.key, "CalibrationFile");
  EXPECT_EQ(entry.value, "camera.tdir");
}

TEST_F(FileParserTest, HeaderNamesAreCutAt255Characters) {
  Open("[" + std::string(1000, 'N') + "]\nK v\n");
  EXPECT_EQ(Section(), std::string(255, 'N'));
  // The 745 characters cut from the name are dropped with their line and do not turn up as an
  // entry.
  EXPECT_EQ(Next().key, "K");
}

TEST_F(FileParserTest, ShortLinesAndLineEnds) {
  Open("[S]\r\nx\r\nab\r\nK v \r\n");
  EXPECT_EQ(Section(), "S");
  Entry e = Next();  // "x" alone is skipped
  // Two characters are enough for a key without a value. Neither the carriage return nor the blank
  // before it becomes part of a key or value.
  EXPECT_EQ(e.key, "ab");
  EXPECT_EQ(e.value, "");
  e = Next();
  EXPECT_EQ(e.key, "K");
  EXPECT_EQ(e.value, "v");
}

TEST_F(FileParserTest, LongLinesAreReadWhole) {
  // 600 characters is well past the 255 at which header names are cut, and the value still arrives
  // complete.
  const std::string value(600, 'v');
  Open("[S]\nK " + value + "\n");
  Section();
  EXPECT_EQ(Next().value, value);
}

TEST_F(FileParserTest, DefinesApplyOnceAcrossAGivenBackHeader) {
  Open(
      "[S]\n"
      "[DEFINE] DIR /d\n"
      "FILE DIR/f\n"
      "[DEFINE_PUSH] DIR /x\n"
      "[T]\n"
      "FILE DIR/g\n");
  // Define lines take effect as they are read, so reading the push line twice while giving back
  // [T] would make the last value /d/x/x/g and the push level 2.
  EXPECT_EQ(Section(), "S");
  EXPECT_EQ(Next().value, "/d/f");
  EXPECT_EQ(Next().result, VU_INI_NEXT_SECTION);
  EXPECT_EQ(Section(), "T");
  EXPECT_EQ(Next().value, "/d/x/g");
  EXPECT_EQ(FindDefine("DIR")->pushLevel, 1);
}

TEST_F(FileParserTest, SeekSectionGoesBackWhenTheHeaderIsMissing) {
  Open("[A]\nK 1\n[B]\nK 2\n[C]\nK 3\n");
  EXPECT_TRUE(m_parser->SeekSection("B"));
  // The search runs forward from [B], does not meet [A] again and returns to where it started, so
  // the next entry is still B's K 2.
  EXPECT_FALSE(m_parser->SeekSection("A"));
  EXPECT_EQ(Next().value, "2");
  std::string line;
  // ReadSectionLine keeps the same contract as ReadEntry: it stops at a header and leaves it in
  // place. It differs in giving the line unsplit, as K 3 below.
  EXPECT_EQ(m_parser->ReadSectionLine(line), VU_INI_NEXT_SECTION);
  EXPECT_EQ(Section(), "C");
  EXPECT_EQ(m_parser->ReadSectionLine(line), VU_INI_ENTRY);
  EXPECT_EQ(line, "K 3");
  EXPECT_EQ(m_parser->ReadSectionLine(line), VU_INI_END_OF_FILE);
}

TEST_F(FileParserTest, ParseEntryResults) {
  // ParseEntry works on the text it is given, so the parser needs no open file.
  vucFileParser parser("unused");
  struct Case {
    const char* line;
    int result;
    const char* key;
    int32_t index;
    bool indexed;
    const char* value;
  };
  // The index is the integer that opens the parentheses; an index without a
  // key still gives an entry (with an empty key). A text without a blank is
  // the key whole, parentheses and all.
  const Case cases[] = {
      {"", VU_INI_NO_KEY, "", 0, false, ""},
      {"   ", VU_INI_NO_KEY, "", 0, false, ""},
      {"  KEY\tvalue", VU_INI_KEY_VALUE, "KEY", 0, false, "value"},
      {"KEY(2x) v", VU_INI_KEY_VALUE, "KEY", 2, true, "v"},
      {"KEY(x) 1", VU_INI_KEY_VALUE, "KEY", 0, true, "1"},
      {"KEY() 1", VU_INI_KEY_VALUE, "KEY", 0, true, "1"},
      {"(2) v", VU_INI_KEY_VALUE, "", 2, true, "v"},
      {"(2)", VU_INI_KEY_ONLY, "(2)", 0, false, ""},
      {"KEY(2", VU_INI_KEY_ONLY, "KEY(2", 0, false, ""},
      {"KEY(2 v)", VU_INI_NO_KEY, "", 0, true, ""},
      {"KEY(-1) v", VU_INI_KEY_VALUE, "KEY", -1, true, "v"},
      {"KEY(99999999999) v", VU_INI_KEY_VALUE, "KEY", INT32_MAX, true, "v"},
      {"FILE(3)", VU_INI_KEY_ONLY, "FILE(3)", 0, false, ""},
      {"KEY pre \"in\" post", VU_INI_KEY_VALUE, "KEY", 0, false, "in"},
      {"KEY \"unclosed", VU_INI_KEY_ONLY, "KEY", 0, false, ""},
  };
  // KEY(2x) takes 2 and ignores the x, KEY(x) gives 0 yet counts as indexed, and 99999999999 is
  // held at INT32_MAX. A quoted value drops the text around it, so pre and post are lost.
  for (const Case& c : cases) {
    std::string key, value;
    int32_t index = -7;
    EXPECT_EQ(parser.ParseEntry(c.line, key, value, index), c.result) << c.line;
    EXPECT_EQ(key, c.key) << c.line;
    EXPECT_EQ(value, c.value) << c.line;
    EXPECT_EQ(parser.IsIndexed(), c.indexed) << c.line;
    // Without a key the index has no agreed value and is not compared.
    if (c.result != VU_INI_NO_KEY) {
      EXPECT_EQ(index, c.index) << c.line;
    }
  }
}

TEST_F(FileParserTest, QuoteAndNameHelpers) {
  struct Case {
    const char* text;
    const char* stripped;
  };
  // Leading blanks go, then the outer pair of quotes. A quote further inside stays, and so does a
  // trailing blank of unquoted text.
  const Case cases[] = {{"  \"abc\" d\"", "abc\" d"}, {" plain ", "plain "}, {"\"\"", ""}};
  for (const Case& c : cases) {
    std::string text = c.text;
    vucFileParser::StripQuotes(text);
    EXPECT_EQ(text, c.stripped) << c.text;
  }
  // Nothing has been reported so far, so the single report counted below comes from the unclosed
  // quote.
  EXPECT_TRUE(Reports().empty());
  std::string unclosed = "\"unclosed";
  vucFileParser::StripQuotes(unclosed);
  // The opening quote is removed even though its partner is missing. The failed assertion then
  // gives one report and one message box, which the fixture answers so that the run continues.
  EXPECT_EQ(unclosed, "unclosed");
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_NE(Reports()[0].find("Assertion Failed line 366 in file vuFileParser - Application must Exit"),
            std::string::npos)
      << Reports()[0];
  EXPECT_EQ(boxes.size(), 1u);

  std::string name, rest;
  EXPECT_TRUE(SplitBracketedName("[include] \"sub dir/a.ini\"", name, rest));
  EXPECT_EQ(name, "include");
  EXPECT_EQ(rest, "sub dir/a.ini");
  // Without the closing bracket there is no name to split off.
  EXPECT_FALSE(SplitBracketedName("[include \"a.ini\"", name, rest));

  // A name without parentheses has index 0, while an unclosed parenthesis gives -1, so callers can
  // tell a malformed name from a plain one.
  EXPECT_EQ(vucFileParser::GetNameIndex("A"), 0);
  EXPECT_EQ(vucFileParser::GetNameIndex("A(3)"), 3);
  EXPECT_EQ(vucFileParser::GetNameIndex("A(3"), -1);
  EXPECT_EQ(vucFileParser::GetNameIndex("A(3x)"), 3);
  std::string arguments;
  EXPECT_TRUE(vucFileParser::SplitNameArguments("MOVE(1, 2)", name, arguments));
  EXPECT_EQ(name, "MOVE");
  EXPECT_EQ(arguments, "1, 2");
  std::string comment = "K v // note";
  // IsComment changes its argument: a trailing comment is cut off even when the answer is false,
  // and the blank before it stays.
  EXPECT_FALSE(vucFileParser::IsComment(comment));
  EXPECT_EQ(comment, "K v ");
  comment = "// all";
  EXPECT_TRUE(vucFileParser::IsComment(comment));
}

TEST_F(FileParserTest, OpenFailsWithoutAFile) {
  // A null name and a file that does not exist both fail in Open. Reading or searching after that
  // returns false.
  vucFileParser none(nullptr);
  EXPECT_FALSE(none.Open("rt"));
  vucFileParser missing((::testing::TempDir() + "vu_no_such_file.ini").c_str());
  EXPECT_FALSE(missing.Open("rt"));
  std::string line;
  EXPECT_FALSE(missing.ReadLine(line));
  EXPECT_FALSE(missing.SeekSection("A"));
}

}  // namespace
