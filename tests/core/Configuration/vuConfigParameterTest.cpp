/*
 * Drives single configuration parameters through parsing, formatting, range clamping, defaults and
 * target binding, and checks the exact text or value that results. A parameter reads and writes
 * either a variable bound with BindTarget or, when none is bound, storage of its own, so some
 * tests look at the variable and others at the formatted text. The two tables hold the reading
 * rules of each type: one shows what a text turns into, the other whether the text counts as fully
 * understood.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/Configuration/vuConfigParameter.h"
#include "core/Configuration/vuEnumNames.h"

namespace {

// A failed Format is recorded as a test failure but does not stop the test, so the caller still
// gets whatever text there is to compare.
std::string Text(const vucConfigParameter& p, int index = 0) {
  std::string text;
  EXPECT_TRUE(p.Format(text, index));
  return text;
}

TEST(ConfigParameterTest, ParsesEachTypeByItsRule) {
  vucEnumNames modes;
  modes.Add("OFF");
  modes.Add("ON");
  modes.Add("AUTO");
  const struct Case {
    uint32_t type;
    const char* initial;  // parsed first
    const char* text;
    // What Parse returns for the text. It says little about whether a value was read: "apples" for
    // an int is accepted and leaves 5 in place, and only the unknown enum name is refused.
    bool accepted;
    // The formatted value afterwards. Integers follow their prefix, so "010" is octal 8 and "0x10"
    // is 16, and too large a number stops at the type's limit. A vector stops at the first
    // unreadable word: "1 x 3" over 9 9 9 changes only the first component.
    const char* expected;
  } cases[] = {
      {VU_CONFIG_INT, "5", "0x10", true, "16"},
      {VU_CONFIG_INT, "5", "010", true, "8"},
      {VU_CONFIG_INT, "5", "12 apples", true, "12"},
      {VU_CONFIG_INT, "5", "  -7", true, "-7"},
      {VU_CONFIG_INT, "5", "apples", true, "5"},
      {VU_CONFIG_INT, "5", "", true, "5"},
      {VU_CONFIG_INT, "5", "99999999999", true, "2147483647"},
      {VU_CONFIG_FLOAT, "2", "1.5 2.5", true, "1.500000"},
      {VU_CONFIG_FLOAT, "2", "none", true, "0.000000"},
      {VU_CONFIG_DOUBLE, "2", "2.5e1", true, "25.00000000"},
      {VU_CONFIG_STRING, "x", "  two  words ", true, "  two  words "},
      {VU_CONFIG_BOOL, "true", "False", true, "true"},
      {VU_CONFIG_BOOL, "true", "FALSE", true, "false"},
      {VU_CONFIG_BOOL, "false", "True", true, "false"},
      {VU_CONFIG_BOOL, "false", "true", true, "true"},
      {VU_CONFIG_BOOL, "false", "yes", true, "false"},
      {VU_CONFIG_ULONG, "9", "0X1F", true, "31"},
      {VU_CONFIG_ULONG, "9", "true", true, "1"},
      {VU_CONFIG_ULONG, "9", "FALSE", true, "0"},
      {VU_CONFIG_ULONG, "9", "-1", true, "4294967295"},
      {VU_CONFIG_ULONG, "9", "0xFFFFFFFF", true, "4294967295"},
      {VU_CONFIG_ULONG, "9", "99999999999", true, "4294967295"},
      {VU_CONFIG_ULONG, "9", "x1", true, "9"},
      {VU_CONFIG_UINT, "9", "0x10", true, "16"},
      {VU_CONFIG_UINT, "9", "42", true, "42"},
      {VU_CONFIG_ENUM, "OFF", "auto", true, "AUTO"},
      {VU_CONFIG_ENUM, "ON", "SIDEWAYS", false, "ON"},
      {VU_CONFIG_FLOAT_VECTOR, "9 9 9", "1 2 3", true, "1.000000 2.000000 3.000000"},
      {VU_CONFIG_FLOAT_VECTOR, "9 9 9", "1 x 3", true, "1.000000 9.000000 9.000000"},
      {VU_CONFIG_DOUBLE_VECTOR, "9 9 9", "4 5", true, "4.000000 5.000000 9.000000"},
  };
  // The initial value differs from what an unreadable text might produce, which separates "kept"
  // from "set to zero": an int keeps its 5 on "apples", while a float goes from 2 to 0 on "none".
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " <" + c.text + ">");
    vucConfigParameter p("key", c.type, 1, 0);
    // Given to each case for simplicity; the enum rows are the ones that depend on it. "auto"
    // matches AUTO, so the lookup ignores case, and formatting gives back the name as it was
    // added.
    p.SetNameTable(&modes);
    ASSERT_TRUE(p.Parse(c.initial, 0));
    EXPECT_EQ(p.Parse(c.text, 0), c.accepted);
    EXPECT_EQ(Text(p), c.expected);
  }
}

TEST(ConfigParameterTest, TakesWholeTextTellsTextsReadWholeFromTheRest) {
  vucEnumNames modes;
  modes.Add("ON");
  const struct Case {
    uint32_t type;
    const char* text;
    // True when the value ends at a space or at the end of the text. " -7 apples" passes because
    // the number is a complete word, "12x" does not. A vector may be short or followed by more
    // words, but an empty one or one with an unreadable component fails.
    bool whole;
  } cases[] = {
      {VU_CONFIG_INT, "12", true},           {VU_CONFIG_INT, "0x10", true},
      {VU_CONFIG_INT, " -7 apples", true},   {VU_CONFIG_INT, "12x", false},
      {VU_CONFIG_INT, "1.5", false},         {VU_CONFIG_INT, "three-hundred", false},
      {VU_CONFIG_INT, "", false},            {VU_CONFIG_FLOAT, "+2.5e-1", true},
      {VU_CONFIG_FLOAT, "twenty", false},    {VU_CONFIG_DOUBLE, "1e1", true},
      {VU_CONFIG_DOUBLE, "3,5", false},      {VU_CONFIG_STRING, "", true},
      {VU_CONFIG_BOOL, "TRUE", true},        {VU_CONFIG_BOOL, "false", true},
      {VU_CONFIG_BOOL, "True", false},       {VU_CONFIG_BOOL, "1", false},
      {VU_CONFIG_UINT, "0X1F", true},        {VU_CONFIG_UINT, "true", true},
      {VU_CONFIG_UINT, "0x", false},         {VU_CONFIG_ULONG, "-5", true},
      {VU_CONFIG_ULONG, "5k", false},        {VU_CONFIG_ENUM, "on", true},
      {VU_CONFIG_ENUM, "OFF", false},        {VU_CONFIG_FLOAT_VECTOR, "1 2 3", true},
      {VU_CONFIG_FLOAT_VECTOR, "1 2", true}, {VU_CONFIG_FLOAT_VECTOR, "1 2 3 extra", true},
      {VU_CONFIG_FLOAT_VECTOR, "1 x 3", false}, {VU_CONFIG_DOUBLE_VECTOR, "", false},
  };
  for (const Case& c : cases) {
    // No initial value is parsed here, since the answer depends on the text, the type and the name
    // table.
    vucConfigParameter p("KEY", c.type, 1, 0);
    p.SetNameTable(&modes);
    EXPECT_EQ(p.TakesWholeText(c.text), c.whole) << c.type << " '" << c.text << "'";
  }
}

TEST(ConfigParameterTest, RangesClampEveryElementAndTheMaximumWins) {
  int32_t value = 0;
  vucConfigParameter p("LEVEL", VU_CONFIG_INT, 1, 0);
  p.BindTarget(&value, 1);
  p.SetRange(1, 300);
  p.Parse("0", 0);
  EXPECT_EQ(value, 1);
  p.Parse("500", 0);
  EXPECT_EQ(value, 300);

  // Both elements start outside the range, but only element 0 is parsed. Element 1 still drops
  // from 50 to 5, so a parse clamps the whole array. With crossed bounds the 7 is below the
  // minimum of 10, yet ends at the maximum, 5.
  double reals[2] = {-5, 50};
  vucConfigParameter r("R", VU_CONFIG_DOUBLE, 2, 0);
  r.BindTarget(reals, 2);
  r.SetRange(10.0, 5.0);  // crossed bounds
  r.Parse("7", 0);
  EXPECT_DOUBLE_EQ(reals[0], 5.0);
  EXPECT_DOUBLE_EQ(reals[1], 5.0);

  // Strings have no range, and SetRange reports that by its result.
  vucConfigParameter s("S", VU_CONFIG_STRING, 1, 0);
  EXPECT_FALSE(s.SetRange(0.0, 1.0));
}

TEST(ConfigParameterTest, ArraysTakeTheirIndexWithinBounds) {
  int32_t values[4] = {1, 2, 3, 4};
  vucConfigParameter p("SIZES", VU_CONFIG_INT, 4, 0);
  p.BindTarget(values, 4);
  // Index 3 is the last of four elements. Indexes 4 and -1 are refused by Parse, and Format
  // applies the same upper bound.
  EXPECT_TRUE(p.Parse("40", 3));
  EXPECT_EQ(values[3], 40);
  EXPECT_FALSE(p.Parse("50", 4));
  EXPECT_FALSE(p.Parse("50", -1));
  EXPECT_EQ(Text(p, 2), "3");
  std::string text;
  EXPECT_FALSE(p.Format(text, 4));
  EXPECT_TRUE(p.IsArray());
}

TEST(ConfigParameterTest, DefaultsResetElementsAndFormatDoublesApart) {
  int32_t values[3] = {1, 2, 3};
  vucConfigParameter array("A", VU_CONFIG_INT, 3, 0);
  array.BindTarget(values, 3);
  array.ResetToDefault();  // no default yet: unchanged
  EXPECT_EQ(values[1], 2);
  array.SetDefault(9);
  array.ResetToDefault();
  EXPECT_EQ(values[0], 9);
  EXPECT_EQ(values[2], 9);

  // The count is in vectors, not floats: one element of this type covers all three floats of axis,
  // and the single default fills each of them.
  float axis[3] = {};
  vucConfigParameter vector("V", VU_CONFIG_FLOAT_VECTOR, 1, 0);
  vector.BindTarget(axis, 1);
  vector.SetDefault(0.5f);
  vector.ResetToDefault();
  EXPECT_FLOAT_EQ(axis[2], 0.5f);

  double origin[3] = {1, 1, 1};
  vucConfigParameter doubles("D", VU_CONFIG_DOUBLE_VECTOR, 1, 0);
  doubles.BindTarget(origin, 1);
  // A double vector records no single default: a reset leaves it.
  EXPECT_FALSE(doubles.SetDefault(-1.0));
  doubles.ResetToDefault();
  EXPECT_DOUBLE_EQ(origin[1], 1.0);
  std::string none;
  EXPECT_FALSE(doubles.FormatDefault(none, 0));

  double real = 0;
  vucConfigParameter d("REAL", VU_CONFIG_DOUBLE, 1, 0);
  d.BindTarget(&real, 1);
  std::string text;
  // Until a default is set there is nothing to format, and the call answers false.
  EXPECT_FALSE(d.FormatDefault(text, 0));
  d.SetDefault(384.0);
  d.ResetToDefault();
  EXPECT_TRUE(d.FormatDefault(text, 0));
  // Defaults of doubles are written with an exponent and current values without one, both with
  // eight decimals: 384 is 3.84 times ten to the power 2.
  EXPECT_EQ(text, "3.84000000e+02");
  EXPECT_EQ(Text(d), "384.00000000");

  std::string label;
  vucConfigParameter s("LABEL", VU_CONFIG_STRING, 1, 0);
  s.BindTarget(&label, 1);
  // A number is refused as the default of a string, while a null text is accepted and resets the
  // string to empty.
  EXPECT_FALSE(s.SetDefault(3));
  EXPECT_TRUE(s.SetDefault(static_cast<const char*>(nullptr)));
  label = "x";
  s.ResetToDefault();
  EXPECT_EQ(label, "");
}

// A count below 1 is one element: its own storage then has room for the
// element that Read parses at index 0.
TEST(ConfigParameterTest, CountsBelowOneHoldOneElement) {
  for (int32_t count : {0, -3}) {
    vucConfigParameter p("SIZE", VU_CONFIG_INT, count, 0);
    EXPECT_EQ(p.GetCount(), 1) << count;
    EXPECT_TRUE(p.Parse("7", 0)) << count;
    EXPECT_EQ(Text(p, 0), "7") << count;
    EXPECT_FALSE(p.Parse("8", 1)) << count;
    int32_t bound = 5;
    // Binding applies the same minimum of one element as the constructor. The 9 arriving in bound
    // shows that parsing has moved from the parameter's own storage to the variable.
    p.BindTarget(&bound, count);
    EXPECT_EQ(p.GetCount(), 1) << count;
    EXPECT_TRUE(p.Parse("9", 0)) << count;
    EXPECT_EQ(bound, 9) << count;
  }
}

TEST(ConfigParameterTest, UnboundParametersUseTheirOwnStorage) {
  vucConfigParameter p("name", VU_CONFIG_STRING, 2, 0);
  // Names are stored in upper case, whatever case the constructor was given.
  EXPECT_EQ(p.GetName(), "NAME");
  EXPECT_TRUE(p.Parse("b", 1));
  EXPECT_EQ(Text(p, 1), "b");
  std::string bound[2];
  p.BindTarget(bound, 2);
  p.BindTarget(nullptr, 3);  // back to a storage of its own, sized for 3
  // Index 2 lies outside the two elements given to the constructor, so this works only because the
  // unbinding call also changed the count to 3.
  EXPECT_TRUE(p.Parse("c", 2));
  EXPECT_EQ(Text(p, 2), "c");
}

}  // namespace
