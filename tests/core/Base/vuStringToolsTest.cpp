/*
 * Checks the string helpers by their results: owned C strings replaced and freed through a pointer
 * to the pointer, edits made in place, searches for brackets and keywords, parsing of numbers,
 * indexes and dotted names, and the local time text. The tests build their own input and share
 * only the error manager, which keeps its last message between calls. A test that reads that
 * message, or expects that none was printed, therefore calls ErrorManagerResetForTest first.
 */
#include "core/Base/vuStringTools.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <utility>

#include "core/Error/vuErrorManager.h"

namespace {

TEST(vuStringToolsOwned, CopyAndFree) {
  char* text = nullptr;
  CopyString(&text, "first");
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "first");
  // Source and destination are the same buffer here, so the old text must stay readable until the
  // copy is done or skipped.
  CopyString(&text, text);  // copying itself
  EXPECT_STREQ(text, "first");
  CopyString(&text, "second");
  EXPECT_STREQ(text, "second");
  // Copying null leaves the pointer null; it does not make an empty string.
  CopyString(&text, nullptr);
  EXPECT_EQ(text, nullptr);

  char* number = IntToOwnedString(-123);
  EXPECT_STREQ(number, "-123");
  FreeString(&number);
  EXPECT_EQ(number, nullptr);
  FreeString(&number);  // twice is harmless
  FreeString(nullptr);
}

TEST(vuStringToolsOwned, LongCopyWarnsAndCopiesWhole) {
  ErrorManagerResetForTest();
  char* text = nullptr;
  // 255 characters is the longest copy without a warning. The temporary std::string lives until
  // the end of the full statement, so its c_str() stays valid during the call.
  CopyString(&text, std::string(255, 'a').c_str());
  EXPECT_FALSE(ErrorManagerWasPrinted());
  // One character over the limit: the warning is only a report, and all 256 characters still
  // arrive.
  const std::string big(256, 'b');
  CopyString(&text, big.c_str());
  EXPECT_STREQ(ErrorManagerGetLastMessage(), "Warning : copying a string with length > 255");
  EXPECT_EQ(std::string(text), big);
  FreeString(&text);
}

TEST(vuStringToolsEdit, InPlaceEdits) {
  struct Case {
    // A lambda without captures converts to this plain function pointer, so CollapseCharacterRuns,
    // which needs a second argument, fits in the same table.
    void (*edit)(char*);
    const char* in;
    const char* out;
  };
  // Only leading blanks are trimmed. In the first case the three control characters and the blank
  // before "key" go, the inner tab becomes one blank, and the final CR LF stays as two blanks. In
  // the last case a backslash that is not followed by n is kept, even at the very end.
  const Case cases[] = {
      {ControlCharsToBlanksTrim, "\t\r\n key\tvalue\r\n", "key value  "},
      {ControlCharsToBlanksTrim, "caf\xC3\xA9\x01", "caf\xC3\xA9 "},  // UTF-8 bytes kept
      {ControlCharsToBlanksTrim, "   ", ""},
      {[](char* t) { CollapseCharacterRuns(t, '/'); }, "//a///b/", "/a/b/"},
      {[](char* t) { CollapseCharacterRuns(t, ' '); }, "a  b", "a b"},
      {UnescapeNewlines, "one\\ntwo\\n", "one\ntwo\n"},
      {UnescapeNewlines, "back\\slash\\", "back\\slash\\"},
  };
  for (const Case& c : cases) {
    // The edits write into their argument, so each case gets a writable copy of its literal. The
    // comparison goes through c_str() because an edit moves the terminator but not the size of the
    // std::string.
    std::string buffer = c.in;
    c.edit(&buffer[0]);
    EXPECT_STREQ(buffer.c_str(), c.out) << c.in;
  }
  ControlCharsToBlanksTrim(nullptr);
}

TEST(vuStringToolsSearch, BracketsKeywordsAndLists) {
  const char* text = "(a(b)c)d)";
  // Nesting is counted: the depth goes to 2 at index 2, back to 1 at index 4 and reaches 0 at
  // index 6.
  EXPECT_EQ(FindMatchingClose(text, '(', ')'), text + 6);
  EXPECT_EQ(FindMatchingClose("(open", '(', ')'), nullptr);
  EXPECT_EQ(FindMatchingClose("x(", '(', ')'), nullptr);
  const char* quoted = "\"ab\"c";
  // With the same character for open and close, the next one has to count as the close; taken as
  // another open, it would only raise the depth.
  EXPECT_EQ(FindMatchingClose(quoted, '"', '"'), quoted + 3);

  EXPECT_TRUE(IsBracketedKeyword("  [video] \r\n", "VIDEO"));
  EXPECT_FALSE(IsBracketedKeyword("[videos]", "VIDEO"));
  EXPECT_FALSE(IsBracketedKeyword("[VIDEO", "VIDEO"));
  EXPECT_FALSE(IsBracketedKeyword("[VIDEO] x", "VIDEO"));

  const char* const list[] = {"NONE", "RGB24", "BGR24"};
  EXPECT_EQ(FindWordInList("BGR24", list, 3), 2);
  EXPECT_EQ(FindWordInList("GRAY8", list, 3), -1);

  EXPECT_EQ(QuoteIfBlanks("My Documents"), "\"My Documents\"");
  EXPECT_EQ(QuoteIfBlanks("plain"), "plain");
}

TEST(vuStringToolsParse, TrueFalseAndNumberLists) {
  unsigned char flag = 7;
  EXPECT_TRUE(ParseTrueFalse(" true ", &flag));
  EXPECT_EQ(flag, 1);
  EXPECT_TRUE(ParseTrueFalse("FALSE", &flag));
  EXPECT_EQ(flag, 0);
  // 7 is neither of the two values a parse stores, so it shows that a refused word leaves the flag
  // untouched.
  flag = 7;
  EXPECT_FALSE(ParseTrueFalse("yes", &flag));
  EXPECT_EQ(flag, 7);

  float floats[10] = {};
  std::string keyword;
  EXPECT_EQ(ScanKeywordFloats("POSITION 1.5 -2 3", keyword, floats), 3);
  EXPECT_EQ(keyword, "POSITION");
  EXPECT_EQ(floats[1], -2.0f);
  EXPECT_EQ(ScanKeywordFloats("   ", keyword, floats), -1);
  // A keyword longer than any fixed buffer is read safely.
  const std::string longWord(5000, 'K');
  EXPECT_EQ(ScanKeywordFloats((longWord + " 1").c_str(), keyword, floats), 1);
  EXPECT_EQ(keyword, longWord);

  double doubles[10] = {};
  // Eleven numbers follow the keyword, but storing and counting stop at ten, the size of the
  // caller's array.
  EXPECT_EQ(ScanKeywordDoubles("M 1 2 3 4 5 6 7 8 9 10 11", keyword, doubles), 10);
  EXPECT_EQ(doubles[9], 10.0);

  float comma[4] = {};
  EXPECT_EQ(ReadCommaFloats("1.5, 2,3", comma, 4), 3);
  EXPECT_EQ(comma[2], 3.0f);
  EXPECT_EQ(ReadCommaFloats("1,2,3,4,5", comma, 2), 2);
  EXPECT_EQ(ReadCommaFloats("x", comma, 4), 0);

  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  // The two values come from the "1,2,3,4,5" read above, which was limited to two; the failed read
  // of "x" did not change them.
  PrintFloats(file, comma, 2);
  // A stream open for both writing and reading needs a reposition or flush before the first read.
  std::rewind(file);
  char line[64] = {};
  ASSERT_NE(std::fgets(line, sizeof line, file), nullptr);
  EXPECT_STREQ(line, "1.000000 2.000000\n");
  std::fclose(file);
}

TEST(vuStringToolsParse, IndexesInParentheses) {
  ErrorManagerResetForTest();
  int a = -1, b = -1;
  EXPECT_TRUE(ParseIndex("(12)", &a));
  EXPECT_EQ(a, 12);
  EXPECT_TRUE(ParseIndexPair("( 3 , 999 )", &a, &b));
  EXPECT_EQ(a, 3);
  EXPECT_EQ(b, 999);
  EXPECT_TRUE(ParseIndexPair("(4)(5)", &a, &b));
  EXPECT_EQ(a, 4);
  EXPECT_EQ(b, 5);
  EXPECT_FALSE(ParseIndex("12", &a));
  EXPECT_FALSE(ParseIndex("(12", &a));
  EXPECT_FALSE(ParseIndexPair("(1)", &a, &b));
  // Text without the right parentheses, or with an index lacking, fails silently; only an index
  // out of range is reported.
  EXPECT_FALSE(ErrorManagerWasPrinted());

  EXPECT_FALSE(ParseIndex("(1000)", &a));
  EXPECT_STREQ(ErrorManagerGetLastMessage(),
               "Indexes should always be between 0 and 999 : [(1000)]");
  // The first index, 1, is valid, yet a still holds 4 afterwards: neither output may be stored
  // before both indexes have passed.
  EXPECT_FALSE(ParseIndexPair("(1,-1)", &a, &b));
  EXPECT_STREQ(ErrorManagerGetLastMessage(),
               "Indexes should always be between 0 and 999 : [(1,-1)]");
  EXPECT_EQ(a, 4);  // unchanged on failure
}

TEST(vuStringToolsParse, NumberChecksReport) {
  ErrorManagerResetForTest();
  EXPECT_TRUE(CheckIsNumber("-1.5e3"));
  EXPECT_TRUE(CheckIsInteger("42 "));
  EXPECT_FALSE(ErrorManagerWasPrinted());
  EXPECT_FALSE(CheckIsNumber("1.5m"));
  EXPECT_STREQ(ErrorManagerGetLastMessage(), "Value '1.5m' is not a number.");
  EXPECT_FALSE(CheckIsInteger("4.2"));
  EXPECT_STREQ(ErrorManagerGetLastMessage(), "Value '4.2' is not an integer number.");
}

TEST(vuStringToolsParse, DottedObjectNames) {
  struct Case {
    const char* text;
    bool parsed;
    const char* object;
    const char* member;
    bool attractor;
  } cases[] = {
      {"head.hat", true, "head", "hat", false},
      {"  head.hat\t", true, "head", "hat", false},
      {"scene.head.hat", true, "scene.head", "hat", false},  // the last dot splits
      {"head", true, "head", "", false},                     // an object alone
      {"head.attractor", true, "head", "", true},
      {"head.ATTRACTOR", true, "head", "", true},            // any case
      {"scene.head.Attractor", true, "scene.head", "", true},
      {"attractor", true, "attractor", "", false},  // an object of that name
      {"attractor.hat", true, "attractor", "hat", false},
      {"head.attractors", true, "head", "attractors", false},
      {"head.attract", true, "head", "attract", false},
      {".hat", false, "", "", false},
      {"head.", false, "", "", false},
      {".attractor", false, "", "", false},
      {"", false, "", "", false},
      {"   ", false, "", "", false},
      {nullptr, false, "", "", false},
  };
  for (const Case& c : cases) {
    vusDottedObjectName name;
    // Filled in beforehand, so that a failed parse can be seen to leave the caller's object name
    // alone.
    name.object = "unchanged";
    const char* shown = c.text ? c.text : "(null)";
    ASSERT_EQ(ParseDottedObjectName(c.text, &name), c.parsed) << shown;
    if (!c.parsed) {
      EXPECT_EQ(name.object, "unchanged") << shown;
      continue;
    }
    EXPECT_EQ(name.object, c.object) << shown;
    EXPECT_EQ(name.member, c.member) << shown;
    EXPECT_EQ(name.attractor, c.attractor) << shown;
  }
  // A result used before is filled anew.
  vusDottedObjectName name;
  ASSERT_TRUE(ParseDottedObjectName("head.attractor", &name));
  ASSERT_TRUE(ParseDottedObjectName("arm.hand", &name));
  EXPECT_FALSE(name.attractor);
  EXPECT_EQ(name.member, "hand");
  EXPECT_FALSE(ParseDottedObjectName("head.hat", nullptr));
}

TEST(vuStringToolsTime, LocalDateTime) {
  std::tm now{};
  ASSERT_TRUE(CurrentLocalTime(&now));
  EXPECT_GE(now.tm_year + 1900, 2020);
  const std::string text = DateTimeText();
  const std::string shape = "dddd-dd-dd dd:dd:dd";
  // Equal sizes are asserted first because the loop uses one index for both strings.
  ASSERT_EQ(text.size(), shape.size()) << text;
  for (size_t i = 0; i < shape.size(); ++i) {
    // std::isdigit is undefined for negative values, which a plain char may hold; hence the cast.
    const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    EXPECT_TRUE(shape[i] == 'd' ? digit : text[i] == shape[i]) << text;
  }
}

}  // namespace
