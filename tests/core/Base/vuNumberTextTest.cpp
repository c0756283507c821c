/*
 * Checks that numbers are read and written with a decimal point while the C library runs in a
 * locale that uses a comma. The fixture makes that locale, and the tests then go through the
 * direct readers and through the code built on them: configuration parameters, number lists,
 * keyword lines and strings.
 */
#include "core/Base/vuNumberText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/Base/vuString.h"
#include "core/Base/vuStringTools.h"
#include "core/Base/vusString.h"
#include "core/Configuration/vuConfigParameter.h"
#include "vuCommaLocale.h"

namespace {

class CommaLocaleTest : public testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp also skips the test body, so a machine without such a locale reports a
    // skip and not a failure.
    if (!m_locale.IsSet()) GTEST_SKIP() << "no comma-decimal locale could be made (localedef)";
    // The fault these readers had: the C library reads "0.5" as 0 here.
    ASSERT_NE(std::strtod("0.5", nullptr), 0.5);
  }
  vuTest::CommaLocale m_locale;
};

TEST_F(CommaLocaleTest, NumbersReadWithADotWhateverTheLocale) {
  // The used count includes leading blanks and stops at the first character that isn't part of the
  // number: "  -2.25e1x" uses 9 and leaves the x. "1,5" ends at the comma with the value 1, and
  // "abc" uses nothing.
  const struct Case {
    const char* text;
    double value;
    size_t used;
  } cases[] = {
      {"0.5", 0.5, 3},   {"  -2.25e1x", -22.5, 9}, {"+3.", 3.0, 3},
      {"1,5", 1.0, 1},   {"abc", 0.0, 0},         {".125;", 0.125, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char* end = nullptr;
    EXPECT_DOUBLE_EQ(CStrToDouble(c.text, &end), c.value);
    EXPECT_EQ(static_cast<size_t>(end - c.text), c.used);
    EXPECT_FLOAT_EQ(CStrToFloat(c.text), static_cast<float>(c.value));
  }
  EXPECT_DOUBLE_EQ(CAtoF("7.75"), 7.75);
  // A null text is allowed and reads as 0.
  EXPECT_DOUBLE_EQ(CAtoF(nullptr), 0.0);
  // The thread's own locale is back after each call.
  EXPECT_NE(std::strtod("0.5", nullptr), 0.5);
}

TEST_F(CommaLocaleTest, ConfigurationValuesReadAndWriteWithADot) {
  // The number of decimals depends on the type: a single double is written with eight, floats and
  // both kinds of vector with six.
  const struct Case {
    uint32_t type;
    int count;
    const char* text;
    const char* expected;
  } cases[] = {
      {VU_CONFIG_FLOAT, 1, "1.5", "1.500000"},
      {VU_CONFIG_DOUBLE, 1, "2.5e1", "25.00000000"},
      {VU_CONFIG_FLOAT_VECTOR, 3, "0.25 1.5 -3.75", "0.250000 1.500000 -3.750000"},
      {VU_CONFIG_DOUBLE_VECTOR, 2, "0.125 9.5", "0.125000 9.500000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    vucConfigParameter p("key", c.type, c.count, 0);
    ASSERT_TRUE(p.Parse(c.text, 0));
    std::string text;
    ASSERT_TRUE(p.Format(text, 0));
    EXPECT_EQ(text, c.expected);
  }

  float floats[2] = {};
  ASSERT_TRUE(StringToFloats("0.5 1.25", floats, 2));
  EXPECT_EQ(floats[0], 0.5f);
  EXPECT_EQ(floats[1], 1.25f);
  std::string written;
  ASSERT_TRUE(FloatsToString(2, written, floats));
  EXPECT_EQ(written, "0.500000 1.250000");

  std::string keyword;
  double values[10] = {};
  EXPECT_EQ(ScanKeywordDoubles("scale 0.5 2.75", keyword, values), 2);
  EXPECT_EQ(keyword, "scale");
  EXPECT_EQ(values[0], 0.5);
  EXPECT_EQ(values[1], 2.75);
  float commas[3] = {};
  // The comma separates values here and a blank after it is optional, so it must not be taken for
  // a decimal sign.
  EXPECT_EQ(ReadCommaFloats("0.5, 1.5,2.5", commas, 3), 3);
  EXPECT_EQ(commas[2], 2.5f);
  EXPECT_TRUE(CheckIsNumber("0.5"));
  EXPECT_FLOAT_EQ(vusString("0.75").ToFloat(), 0.75f);
}

}  // namespace
