/*
 * Checks the binder, which ties key names to the members of a section and converts between the
 * two. One binder serves many sections: its parameters point into the section bound last, so a
 * test calls Bind before it reads, writes or sets values. Lookup, rebinding, XML reading and
 * writing, and the printed form are tested on the sample section.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "core/Base/vuString.h"
#include "core/Configuration/vuConfigBinder.h"
#include "tests/core/Configuration/vuConfigTestSection.h"
#include "vuConsoleCapture.h"
#include "vuLogCapture.h"
#include "vuPrintCapture.h"

namespace {

using vuTest::SampleBinder;
using vuTest::SampleSection;

// Joins what the section prints and what the binder prints for it. The binder works on whichever
// section is bound, hence the Bind in between. EXPECT is used because googletest's ASSERT cannot
// appear in a function that returns a value.
std::string DumpSection(SampleSection& section) {
  std::string text;
  EXPECT_TRUE(section.Dump(vuPrintToString, &text));
  section.GetBinder()->Bind(&section);
  EXPECT_TRUE(section.GetBinder()->Dump(vuPrintToString, &text));
  return text;
}

TEST(ConfigBinderTest, DumpPrintsChangedValuesAndDoublesInIniForm) {
  SampleBinder binder;
  SampleSection section("SAMPLE", &binder);
  // Defaults only: the double is printed all the same, the hidden vector never.
  EXPECT_EQ(DumpSection(section), "[SAMPLE]\nprecise 2.25000000\n\n");

  section.number = 640;
  section.label = "";  // an empty value is left out
  section.mode = 2;
  // Array elements are printed one by one, so only the changed one appears, as sizes(2) 5. A
  // vector is printed whole: changing axis[1] brings out all three numbers.
  section.sizes[2] = 5;
  section.axis[1] = 2;
  // This is the hidden vector; it is changed here and still has no line in the expected text.
  section.origin[0] = 3;
  section.GetComment() = "note";
  EXPECT_EQ(DumpSection(section),
            "[SAMPLE]\n"
            "comments note\n"
            "number 640\n"
            "precise 2.25000000\n"
            "mode AUTO\n"
            "sizes(2) 5\n"
            "axis 1.000000 2.000000 1.000000\n"
            "\n");

  vucConfigSection unnamed("", "");
  std::string text;
  EXPECT_FALSE(unnamed.Dump(vuPrintToString, &text));
  EXPECT_EQ(text, "");
}

TEST(ConfigBinderTest, FindsKeysByUpperCasedNameThenAlias) {
  SampleBinder binder;
  vucConfigParameter* number = binder.FindParameter("number");
  ASSERT_NE(number, nullptr);
  EXPECT_EQ(binder.FindParameter("Count"), number);
  // The query is upper-cased to TALLY while the alias stays in lower case, so the two do not meet.
  number->AddAlias("tally");  // aliases compare as stored
  EXPECT_EQ(binder.FindParameter("tally"), nullptr);
  EXPECT_EQ(binder.FindParameterByString("COMMENTS"), binder.GetParameter(0));
  EXPECT_EQ(binder.FindParameter("NOPE"), nullptr);
  // The comment, nine further keys and the mask make 11; the four-element array counts as one
  // parameter.
  EXPECT_EQ(binder.GetParameterCount(), 11);
}

TEST(ConfigBinderTest, RedeclaringRebindsOnlyWithTheSameType) {
  SampleBinder binder;
  SampleSection a("A", &binder), b("B", &binder);
  binder.Bind(&a);
  ASSERT_TRUE(binder.SetValue("NUMBER", "1", 0));
  EXPECT_EQ(a.number, 1);

  float wrong = 0;
  // A refused declaration must leave the old target alone. Had it rebound the key, the next
  // SetValue would write into the local float instead of a.number.
  EXPECT_EQ(binder.Declare("NUMBER", VU_CONFIG_FLOAT, &wrong, 1, 0), nullptr);
  ASSERT_TRUE(binder.SetValue("number", "2", 0));
  EXPECT_EQ(a.number, 2);  // still bound to the first section
  EXPECT_EQ(binder.Declare("X", 0, &wrong, 1, 0), nullptr);

  // Moves the keys to the other section; the first keeps the 2 it last received.
  binder.Bind(&b);
  ASSERT_TRUE(binder.SetValue("COUNT", "3", 0));
  EXPECT_EQ(b.number, 3);
  EXPECT_EQ(a.number, 2);

  EXPECT_FALSE(binder.SetValue("MISSING", "1", 0));
  EXPECT_FALSE(binder.SetValue("MODE", "NOWHERE", 0));
  std::string text;
  EXPECT_TRUE(binder.GetValueText("mode", text));
  // The refused name left the default mode in place.
  EXPECT_EQ(text, "ON");
  EXPECT_FALSE(binder.GetValueText("MISSING", text));
}

TEST(ConfigBinderTest, ReadTakesArraysByIndexAttributeAndAliases) {
  SampleBinder binder;
  SampleSection section("S", &binder);
  vucXMLParser parser;
  ASSERT_TRUE(parser.ParseText(
      "<S><SIZES index=\"3\">30</SIZES><SIZES>99</SIZES><SIZES index=\"x\">98</SIZES>"
      "<SIZES index=\"0\">10</SIZES><COUNT>4</COUNT><AXIS>1 2</AXIS><UNKNOWN>1</UNKNOWN></S>",
      ""));
  // Read takes the keys from the parser's current element, so the parser has to stand on S first.
  ASSERT_TRUE(parser.FindChild("S"));
  binder.Bind(&section);
  ASSERT_TRUE(binder.Read(parser));
  // An element without an index, or with one that is not a number, is passed over: neither 99 nor
  // 98 ends up in the first two places.
  EXPECT_EQ(section.sizes[0], 10);
  EXPECT_EQ(section.sizes[1], 16);  // absent: default kept
  EXPECT_EQ(section.sizes[3], 30);
  EXPECT_EQ(section.number, 4);
  EXPECT_FLOAT_EQ(section.axis[1], 2.0f);
  // The text gave two of the three components, and the third keeps its default.
  EXPECT_FLOAT_EQ(section.axis[2], 1.0f);

  vuLogCapture log;
  vuConsoleCapture console;
  ASSERT_TRUE(parser.ParseText("<S><NUMBER>5</NUMBER><MODE>bad</MODE><MASK>9</MASK></S>", ""));
  ASSERT_TRUE(parser.FindChild("S"));
  // Keys are read in declaration order and nothing is rolled back: NUMBER is already 5 when MODE
  // fails, and MASK is not reached.
  EXPECT_FALSE(binder.Read(parser));
  EXPECT_EQ(section.number, 5);
  EXPECT_EQ(section.mask, 3u);  // declared after the failing key
  // Told on standard error, not in the log.
  EXPECT_NE(console.Error().find("Invalid value \"bad\" for the key MODE\n"), std::string::npos);
  EXPECT_FALSE(log.Contains("bad")) << log.Text();
}

TEST(ConfigBinderTest, WriteGivesEveryKeyInDeclarationOrder) {
  SampleBinder binder;
  SampleSection section("S", &binder);
  vucXMLParser parser;
  parser.NewDocument("");
  parser.AddChild("S");
  binder.Bind(&section);
  ASSERT_TRUE(binder.Write(parser));
  std::string text;
  parser.Print(text);
  const size_t comments = text.find("<COMMENTS>");
  const size_t number = text.find("<NUMBER>7</NUMBER>");
  const size_t last = text.find("<SIZES index=\"3\">16</SIZES>");
  const size_t mask = text.find("<MASK>3</MASK>");
  EXPECT_LT(comments, number);
  EXPECT_LT(number, last);
  EXPECT_LT(last, mask);
  // A failed search gives npos, the largest size_t, which would satisfy the last comparison above,
  // so the presence of MASK needs its own check.
  EXPECT_NE(mask, std::string::npos);
}

}  // namespace
