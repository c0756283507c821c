/*
 * Checks the text helpers: formatting, number lists, splitting, line reading, wildcards, accents,
 * wide text, word counts, number and boolean parsing, message boxes and pixel format names. Most
 * tests walk a table of inputs and results, in which the edge cases (empty text, repeated
 * separators, a buffer just too small) matter most. Outputs are often filled with a marker first,
 * so that a value left untouched can be told from one that was cleared. The message box tests run
 * without a display and depend on environment variables and a handler shared by the process.
 */
#include "core/Base/vuString.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/vuPlatformMessageBox.h"
#include "tests/core/System/vuSystemTestSupport.h"
#include "vuConsoleCapture.h"
#include "vuLogCapture.h"
#include "vuTestFiles.h"

namespace {

// The attribute makes the compiler check the arguments against the format. It stands on a separate
// declaration because GCC doesn't accept it on a definition.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  std::string result;
  va_list args;
  // The argument list is started and ended in this same function, as C requires; FormatStringV
  // only uses it in between.
  va_start(args, format);
  FormatStringV(result, format, args);
  va_end(args);
  return result;
}

TEST(vuStringFormat, BufferTruncatesAndSignalsIt) {
  char buffer[6];
  // Five characters and the terminator fill the six bytes exactly. "123-456" needs eight, so it is
  // cut to "123-4", still terminated, and the result is negative.
  EXPECT_EQ(FormatToBuffer(buffer, sizeof buffer, "%s", "abcde"), 5);
  EXPECT_STREQ(buffer, "abcde");
  EXPECT_LT(FormatToBuffer(buffer, sizeof buffer, "%d-%d", 123, 456), 0);
  EXPECT_STREQ(buffer, "123-4");
  EXPECT_LT(FormatToBuffer(nullptr, 10, "x"), 0);
  EXPECT_LT(FormatToBuffer(buffer, 0, "x"), 0);
}

TEST(vuStringFormat, StringHoldsTextsOfAnyLength) {
  const std::string big(5000, 'q');
  std::string result;
  EXPECT_EQ(FormatString(result, "<%s>", big.c_str()), 5002);
  EXPECT_EQ(result, "<" + big + ">");
  // The va_list path: a second long format after the first reuses nothing stale.
  EXPECT_EQ(Format("%s|%d", big.c_str(), 7), big + "|7");
  EXPECT_EQ(FormatString(result, "%d", 42), 2);
  EXPECT_EQ(result, "42");
}

TEST(vuStringNumbers, ListsRoundTrip) {
  // These values are exact in binary and need no more than six decimals, so they can be compared
  // for equality after the trip through text.
  const float floats[] = {1.5f, -2.25f, 1000.0f};
  std::string text;
  ASSERT_TRUE(FloatsToString(3, text, floats));
  EXPECT_EQ(text, "1.500000 -2.250000 1000.000000");
  float back[3] = {};
  ASSERT_TRUE(StringToFloats(text.c_str(), back, 3));
  EXPECT_EQ(back[1], -2.25f);
  EXPECT_EQ(back[2], 1000.0f);

  const double doubles[] = {0.125, 3.0};
  ASSERT_TRUE(DoublesToString(2, text, doubles));
  EXPECT_EQ(text, "0.125000 3.000000");
  double dback[2] = {};
  ASSERT_TRUE(StringToDoubles("  0.5   7", dback, 2));  // leading and repeated blanks
  EXPECT_EQ(dback[0], 0.5);
  EXPECT_EQ(dback[1], 7.0);
}

TEST(vuStringNumbers, ReadingFailsWhenValuesAreMissing) {
  float values[3] = {9, 9, 9};
  EXPECT_FALSE(StringToFloats("1 2", values, 3));
  // Values read before the gap are already stored when the call fails, so the caller's array is
  // partly overwritten.
  EXPECT_EQ(values[0], 1.0f);
  EXPECT_EQ(values[1], 2.0f);
  EXPECT_FALSE(StringToFloats("1 x 3", values, 3));
  EXPECT_FALSE(StringToFloats("", values, 1));
  EXPECT_FALSE(StringToFloats(nullptr, values, 1));
  EXPECT_TRUE(StringToFloats("4", values, 1));
}

TEST(vuStringSplit, SplitFirstCases) {
  struct Case {
    const char* text;
    char separator;
    bool skip;
    const char* head;
    const char* rest;
  };
  // With skip set, separators at the start and the whole run after the head are dropped: "a;;;b;c"
  // leaves "b;c". Without it each separator counts, so ";;a;b" has an empty head and ";a;b" as the
  // rest. Text without a separator is all head.
  const Case cases[] = {
      {";;a;b", ';', true, "a", "b"},
      {";;a;b", ';', false, "", ";a;b"},
      {"plain", ';', true, "plain", ""},
      {"plain", ';', false, "plain", ""},
      {"a;;;b;c", ';', true, "a", "b;c"},
      {"a;;;", ';', true, "a", ""},
      {"root/sub/leaf", '/', false, "root", "sub/leaf"},
      {"", ';', false, "", ""},
  };
  for (const Case& c : cases) {
    // The old values show that both outputs are written, even when the result is empty.
    std::string head = "old", rest = "old";
    SplitFirst(c.text, head, &rest, c.separator, c.skip);
    EXPECT_EQ(head, c.head) << c.text;
    EXPECT_EQ(rest, c.rest) << c.text;
  }
}

TEST(vuStringSplit, SeparatorsOnlyLeaveRestAndHeadMayBeText) {
  std::string head = "old", rest = "kept";
  // The exception to the table above: when skipping uses up the whole text, the rest isn't
  // touched.
  SplitFirst(";;;", head, &rest, ';', true);
  EXPECT_EQ(head, "");
  EXPECT_EQ(rest, "kept");

  std::string text = "cmd arg;next";
  // The head is written into the text being split, so the rest has to be taken from it before it
  // changes.
  SplitFirst(text, text, &rest, ';', true);
  EXPECT_EQ(text, "cmd arg");
  EXPECT_EQ(rest, "next");

  // A caller that needs only the head may pass null for the rest.
  SplitFirst("a;b", head, nullptr, ';', false);
  EXPECT_EQ(head, "a");
}

TEST(vuStringEdit, RemoveAndCaseFolding) {
  std::string text = "a b  c ";
  RemoveCharacter(text, ' ');
  EXPECT_EQ(text, "abc");

  // Only ASCII letters change case. The bytes of a UTF-8 character pass through as they are, so it
  // can't be broken.
  text = "MiXeD 09_\xC3\xA9";  // é stays as its two bytes
  ToUpperString(text);
  EXPECT_EQ(text, "MIXED 09_\xC3\xA9");
  ToLowerString(text);
  EXPECT_EQ(text, "mixed 09_\xC3\xA9");
}

TEST(vuStringReadLine, LinesLongerThanTheChunk) {
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  // At 51 characters this line needs several chunks of 8, which have to be joined into one result.
  const std::string longLine = std::string(50, 'x') + "\n";
  const std::string exact = "abcdefg\n";  // fills a 9-byte buffer exactly
  std::fputs(("short\n" + longLine + exact + "crlf\r\nlast").c_str(), file);
  std::rewind(file);

  std::string line;
  // The line ends are kept as they were read, "\r\n" included, and the last line has none. After
  // the exact fit the reader must stop, or "crlf" would be joined to it.
  const std::vector<std::string> expected = {"short\n", longLine, exact, "crlf\r\n", "last"};
  for (const std::string& e : expected) {
    const char* got = ReadLine(line, file, 8);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(line, e);
    EXPECT_STREQ(got, e.c_str());
  }
  EXPECT_EQ(ReadLine(line, file, 8), nullptr);
  // Back at the start there is text to read again, so the null below comes from the chunk size of
  // 0 and not from the end of the file.
  std::rewind(file);
  EXPECT_EQ(ReadLine(line, file, 0), nullptr);
  EXPECT_EQ(ReadLine(line, nullptr, 8), nullptr);
  std::fclose(file);
}

TEST(vuStringWildcard, MatchTable) {
  struct Case {
    const char* text;
    const char* pattern;
    bool match;
  };
  // A star at the end of the pattern may match nothing, as in "abc" with "abc*". Elsewhere it
  // takes at least one character and then as few as it can: in "aab" it takes the first a and "ab"
  // follows, while in "aaab" the b meets another a and the match fails.
  const Case cases[] = {
      {"config.XML", "*.xml", true},
      {".xml", "*.xml", false},  // the star takes at least one character
      {"a", "?*", true},
      {"", "*", true},
      {"", "?", false},
      {"", "", true},
      {"a", "", false},
      {"aab", "*ab", true},
      {"aaab", "*ab", false},  // no backtracking beyond the last star
      {"abab", "*b", true},
      {"Camera 01", "camera ??", true},
      {"Camera 011", "camera ??", false},
      {"track.cfg", "*.*", true},
      {"abc", "a**", true},
      {"abc", "abc*", true},
      {"abc", "abd", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WildcardMatchNoCase(c.text, c.pattern), c.match) << c.text << " ~ " << c.pattern;
}

TEST(vuStringText, NormaliseRemovesAccents) {
  // Some literals are split in two because a hex escape takes in all hex digits that follow: in
  // "\xA0avok" the a would become part of the escape.
  const std::pair<const char*, const char*> cases[] = {
      {"caf\xC3\xA9", "cafe"},                                     // é
      {"\xC3\x80\xC3\x87\xC3\x91\xC3\x96\xC3\xBF", "ACNOy"},       // À Ç Ñ Ö ÿ
      {"\xC5\xA0" "avok \xC5\x81\xC3\xB3v\xC5\xBA", "Savok \xC5\x81ovz"},  // Š ó ź go, Ł stays
      {"e\xCC\x81t\xC3\xA9", "ete"},                               // combining acute
      // Past U+017F: ǎ ẽ Ǖ ȟ ḉ ỹ lose every accent; Ǣ keeps its base Æ.
      {"\xC7\x8E\xE1\xBA\xBD\xC7\x95\xC8\x9F\xE1\xB8\x89\xE1\xBB\xB9\xC7\xA2",
       "aeUhcy\xC3\x86"},
      // Ś Ţ Ũ go to S T U; Œ and Ŧ have no accent to lose.
      {"\xC5\x9A\xC5\xA2\xC5\xA8\xC5\x92\xC5\xA6", "STU\xC5\x92\xC5\xA6"},
      {"Stra\xC3\x9F" "e \xE6\x97\xA5", "Stra\xC3\x9F" "e \xE6\x97\xA5"},  // ß and 日 kept
      {"bad\xFF\xC3 byte?", "bad byte?"},                          // invalid bytes dropped
      {"USB Camera", "USB Camera"},
  };
  for (const auto& c : cases) {
    std::string text = c.first;
    NormaliseAnsiText(text);
    EXPECT_EQ(text, c.second) << c.first;
  }
}

TEST(vuStringText, WideAndNarrowConversions) {
  wchar_t wide[16];
  // On success the return value is the destination itself. The camera sign lies beyond U+FFFF, so
  // it tests four-byte UTF-8 in both directions; back in narrow form the text takes 11 bytes and a
  // terminator.
  ASSERT_EQ(ToWideString(wide, "Gr\xC3\xBC\xC3\x9F \xF0\x9F\x93\xB7", 16), wide);
  EXPECT_EQ(std::wstring(wide), std::wstring(L"Gr\u00FC\u00DF \U0001F4F7"));

  char narrow[16];
  ASSERT_EQ(ToNarrowString(narrow, wide, 16), narrow);
  EXPECT_STREQ(narrow, "Gr\xC3\xBC\xC3\x9F \xF0\x9F\x93\xB7");

  // Too small for the text and its terminator: null and an empty destination.
  wide[0] = L'x';
  // Four characters and the terminator need five places, so the call fails, while "abc" fits
  // exactly.
  EXPECT_EQ(ToWideString(wide, "abcd", 4), nullptr);
  EXPECT_EQ(wide[0], L'\0');
  EXPECT_NE(ToWideString(wide, "abc", 4), nullptr);
  narrow[0] = 'x';
  EXPECT_EQ(ToNarrowString(narrow, L"\u00E9\u00E9", 4), nullptr);  // needs 5 bytes
  EXPECT_EQ(narrow[0], '\0');

  EXPECT_EQ(ToWideString(nullptr, "a", 4), nullptr);
  EXPECT_EQ(ToWideString(wide, nullptr, 4), nullptr);
  EXPECT_EQ(ToNarrowString(narrow, nullptr, 4), nullptr);

  ASSERT_NE(ToWideString(wide, "a\xFFz", 16), nullptr);  // invalid byte: U+FFFD
  EXPECT_EQ(std::wstring(wide), std::wstring(L"a\uFFFDz"));
}

TEST(vuStringWords, CountWordsTable) {
  struct Case {
    const char* text;
    char separator;
    bool collapse;
    int count;
  };
  // Without collapsing, an empty word between two separators counts, so "a,,b" has 3. A separator
  // at the start or the end adds none: ",a" and "a," both have 1.
  const Case cases[] = {
      {"   two    words   ", ' ', true, 2},
      {"one", ' ', true, 1},
      {"", ' ', true, 0},
      {"   ", ' ', true, 0},
      {"a b", ' ', true, 2},
      {"a,,b", ',', false, 3},
      {"a,,b", ',', true, 2},
      {",a", ',', false, 1},
      {"a,", ',', false, 1},
      {"", ',', false, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CountWords(c.text, c.separator, c.collapse), c.count) << "[" << c.text << "]";
}

TEST(vuStringWords, TextToIntAndBool) {
  // Beyond the int range the low 32 bits stay, as "%i" gives; beyond 64 bits
  // the number first stops at the 64-bit range.
  const std::pair<const char*, int> ints[] = {
      {"0x10", 16},
      {"  42 ", 42},
      {"010", 8},
      {"-7", -7},
      {"1 2", 0},
      {"", 0},
      {"abc", 0},
      {"12abc", 12},
      {"0xFFFFFFFF", -1},
      {"4294967296", 0},
      {"99999999999", 1215752191},  // 0x174876E7FF
      {"-2147483649", 2147483647},
      {"99999999999999999999999", -1},  // 0x7FFFFFFFFFFFFFFF
      {"-99999999999999999999999", 0},  // -0x8000000000000000
  };
  // The prefix chooses the base, so "0x10" is 16 and "010" is 8. 4294967296 is 2 to the power 32,
  // whose low 32 bits are 0, and -2147483649 keeps the bits 0x7FFFFFFF. Letters after a number are
  // ignored, but a blank followed by more text gives 0.
  for (const auto& c : ints) EXPECT_EQ(TextToInt(c.first), c.second) << c.first;

  // Only the word "true" counts, in any mix of case. A leading blank is enough to make it false.
  EXPECT_TRUE(TextToBool("true"));
  EXPECT_TRUE(TextToBool("TrUe"));
  EXPECT_FALSE(TextToBool("yes"));
  EXPECT_FALSE(TextToBool("1"));
  EXPECT_FALSE(TextToBool(" true"));
  EXPECT_FALSE(TextToBool(""));
}

// Keeps the tests from waiting for a click that nobody can give. The handler is shared by the
// process, so it is removed after each test.
class vuStringMessageBox : public ::testing::Test {
 protected:
  void SetUp() override { setenv("VU_HEADLESS", "1", 1); }
  void TearDown() override { SetMessageBoxHandler(nullptr); }
};

TEST_F(vuStringMessageBox, HeadlessAnswersTheDefaultButtonAndLogs) {
  vuLogCapture capture;
  // Each pair is a kind of box and the answer of its default button. Kinds outside the known
  // range, 99 and -1, answer 1 like kind 0.
  const std::pair<int, int> defaults[] = {{0, 1}, {1, 1}, {2, 3}, {3, 3}, {4, 5}, {99, 1}, {-1, 1}};
  for (const auto& d : defaults)
    EXPECT_EQ(ShowMessageBox("Title", "Body", d.first, 0), d.second) << "kind " << d.first;
  EXPECT_TRUE(capture.Contains("Title"));
  EXPECT_TRUE(capture.Contains("Body"));
  EXPECT_EQ(ShowMessageBox(nullptr, nullptr, 2, 1), 3);
}

// A box nobody can see answers 0; the log has the box, standard error why
// it was not shown.
TEST_F(vuStringMessageBox, ABoxThatCannotBeShownSaysWhyOnStandardError) {
  vuTest::ScopedEnvironment display("DISPLAY", std::nullopt);
  vuTest::ScopedEnvironment wayland("WAYLAND_DISPLAY", std::nullopt);
  // SetUp has just set this variable. With it in place the box would answer its default button, 1,
  // and not the 0 expected here.
  vuTest::ScopedEnvironment headless("VU_HEADLESS", std::nullopt);
  vuLogCapture log;
  vuConsoleCapture console;
  EXPECT_EQ(ShowMessageBox("Title", "Body", 0, 2), 0);
  EXPECT_EQ(log.Text(), "message box [Title] Body");
  // Only the end is compared, because this test doesn't fix what stands before the colon.
  EXPECT_TRUE(vuEndsWith(console.Error(), ": message box not shown: no display\n"))
      << console.Error();
}

// With a handler set, its answer is passed on unchanged, whatever the kind of box. It also
// receives a null caption as empty text, which is why it can build a std::string from it.
TEST_F(vuStringMessageBox, HandlerScriptsTheAnswer) {
  std::vector<std::string> seen;
  SetMessageBoxHandler([&](const char* caption, const char* text, int kind, int icon) {
    seen.push_back(std::string(caption) + "|" + text + "|" + std::to_string(kind) + "|" +
                   std::to_string(icon));
    return 4;
  });
  EXPECT_EQ(ShowMessageBox("Save", "Overwrite?", 2, 2), 4);
  EXPECT_EQ(ShowMessageBox(nullptr, "x", 0, 0), 4);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "Save|Overwrite?|2|2");
  EXPECT_EQ(seen[1], "|x|0|0");

  // The handler refers to a local list and must not outlive it. The next call shows the headless
  // answer is back: 5 for kind 4.
  SetMessageBoxHandler(nullptr);
  EXPECT_EQ(ShowMessageBox("Save", "Overwrite?", 4, 0), 5);
}

TEST(vuStringPixelFormats, NamesByCode) {
  EXPECT_EQ(PixelFormatName(0), "NONE");
  EXPECT_EQ(PixelFormatName(3), "RGB24");
  EXPECT_EQ(PixelFormatName(23), "BGR32");
  EXPECT_EQ(PixelFormatName(39), "YUY2");
  EXPECT_EQ(PixelFormatName(41), "YUV");
  EXPECT_EQ(PixelFormatName(42), "");
  EXPECT_EQ(PixelFormatName(-1), "");

  // The junk shows that an unknown code clears the buffer as well as returning false.
  char buffer[256] = "junk";
  EXPECT_TRUE(CopyPixelFormatName(20, buffer));
  EXPECT_STREQ(buffer, "XVMC_MPEG2_IDCT");
  EXPECT_FALSE(CopyPixelFormatName(100, buffer));
  EXPECT_STREQ(buffer, "");

  // AddPixelFormatNames needs only an object with a fitting Add, so this small recorder is enough.
  // The loop below checks that the names arrive in code order, 0 to 41, without gaps.
  struct Names {
    std::vector<std::pair<std::string, int>> added;
    void Add(const char* name, int value) { added.emplace_back(name, value); }
  } names;
  AddPixelFormatNames(names);
  ASSERT_EQ(names.added.size(), 42u);
  for (int code = 0; code < 42; ++code) {
    EXPECT_EQ(names.added[code].second, code);
    EXPECT_EQ(names.added[code].first, PixelFormatName(code));
  }
  EXPECT_EQ(names.added[38].first, "ARGB32");
}

}  // namespace
