/*
 * Checks the helpers that command callbacks use to read their arguments and write their answers.
 * The parsers report success by their result and write the value through a reference, and the two
 * don't always agree: a strict parse may fail and still write. The tests therefore start from a
 * value the parse would not give and check result and value separately. The field reader moves
 * forward through one text, so its calls depend on their order.
 */
#include "tracker/RUD/App/vuRUDCommandArgs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Strict changes only the result, not what is written: " false" fails when strict, yet the value
// becomes false. When both words occur, as in "truefalse", the value is true.
TEST(RUDCommandArgs, ParseBoolTextFindsTheWordsAnywhereAndStrictlyOnlyAlone) {
  struct Case {
    const char* text;
    bool written;
    bool value;
    bool strictResult;
  } cases[] = {
      {"true", true, true, true},       {"TRUE", true, true, true},
      {"False", true, false, true},     {"fAlSe", true, false, true},
      {"untrue", true, true, false},    {" false", true, false, false},
      {"truefalse", true, true, false}, {"1", false, false, false},
      {"", false, false, false},        {"yes", false, false, false},
  };
  for (const Case& c : cases) {
    for (bool strict : {false, true}) {
      bool value = !c.value;  // a value the parse must overwrite when it writes
      const bool result = ParseBoolText(c.text, value, strict);
      EXPECT_EQ(strict ? c.strictResult : c.written, result) << c.text << " strict " << strict;
      EXPECT_EQ(c.written ? c.value : !c.value, value) << c.text;
    }
  }
}

TEST(RUDCommandArgs, StrictRealsRejectTrailingTextButStillWrite) {
  struct Case {
    const char* text;
    bool strictResult;
    bool written;
    double value;
  } cases[] = {
      {"2.5", true, true, 2.5},   {" -1e3", true, true, -1000},
      {"12abc", false, true, 12}, {"3.5 ", false, true, 3.5},
      {"abc", false, false, 0},   {"", false, false, 0},
  };
  for (const Case& c : cases) {
    // 99 is in no case of the table, so finding it afterwards proves that nothing was written.
    double d = 99;
    EXPECT_EQ(c.strictResult, StringToDouble(c.text, d, true)) << c.text;
    EXPECT_DOUBLE_EQ(c.written ? c.value : 99, d) << c.text;
    float f = 99;
    EXPECT_EQ(c.strictResult, StringToFloat(c.text, f, true)) << c.text;
    EXPECT_FLOAT_EQ(c.written ? static_cast<float>(c.value) : 99.0f, f) << c.text;
  }
}

TEST(RUDCommandArgs, FieldsAreSplitOneSemicolonAtATime) {
  // Neighbouring semicolons are not merged here: "7;;x" holds three fields, the middle one empty.
  // A failed read still uses up its field, so the next call goes on with the following one.
  vucRUDCommandFields fields("7;;x;12abc;true;2.5;rest;more");
  int32_t i = -1;
  EXPECT_TRUE(fields.NextInt(i));
  EXPECT_EQ(7, i);
  EXPECT_FALSE(fields.NextInt(i));  // empty field: nothing read, value kept
  EXPECT_EQ(7, i);
  EXPECT_FALSE(fields.NextInt(i));  // "x"
  EXPECT_EQ(7, i);
  EXPECT_TRUE(fields.NextInt(i));  // "12abc" reads 12
  EXPECT_EQ(12, i);
  bool b = false;
  EXPECT_TRUE(fields.NextBool(b));
  EXPECT_TRUE(b);
  float f = 0;
  EXPECT_TRUE(fields.NextFloat(f));
  EXPECT_FLOAT_EQ(2.5f, f);
  // Rest returns the remaining text without moving forward, so the next call to Next still gives
  // "rest".
  EXPECT_EQ("rest;more", fields.Rest());
  EXPECT_EQ("rest", fields.Next());
  EXPECT_EQ("more", fields.Next());
  EXPECT_EQ("", fields.Next());  // past the last field
  double d = 4;
  EXPECT_FALSE(fields.NextDouble(d));
  EXPECT_EQ(4, d);
}

TEST(RUDCommandArgs, IntegersBeyond32BitsAreRefused) {
  vucRUDCommandFields fields("99999999999;-2147483648");
  int32_t i = 5;
  // The number is refused rather than cut to 32 bits, and its field is passed over, so the next
  // read gets the lowest value that still fits.
  EXPECT_FALSE(fields.NextInt(i));
  EXPECT_EQ(5, i);
  EXPECT_TRUE(fields.NextInt(i));
  EXPECT_EQ(INT32_MIN, i);
}

TEST(RUDCommandArgs, AnswersUseTheCommandFormats) {
  // Each answer replaces the text before it rather than adding to it, so one string serves all the
  // checks.
  std::string answer = "old";
  AnswerInt(answer, -3);
  EXPECT_EQ("-3", answer);
  AnswerBool(answer, true);
  EXPECT_EQ("1", answer);
  AnswerReal(answer, 0.5);
  EXPECT_EQ("0.500000", answer);
  AnswerText(answer, "a%sb");  // a text is never taken as a format
  EXPECT_EQ("a%sb", answer);
  // Six values, each with six decimals, are joined by semicolons with none at the end.
  const double pose[6] = {1, -2, 3.25, 0, 0.5, 180};
  AnswerPose(answer, pose);
  EXPECT_EQ("1.000000;-2.000000;3.250000;0.000000;0.500000;180.000000", answer);
}

}  // namespace
