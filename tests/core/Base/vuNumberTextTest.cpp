#include "core/Base/vuNumberText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "core/Base/vuString.h"
#include "core/Base/vuStringTools.h"
#include "core/Base/vusString.h"
#include "core/Configuration/vuConfigParameter.h"
#include "vuRunProgram.h"

namespace {

// A locale whose decimal mark is a comma, as a host program in a German or
// French setting has. Built with localedef from a two-category definition
// (a tenth of a second), since the machine may have no such locale installed.
class CommaLocaleTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_folder = (std::filesystem::temp_directory_path() /
                ("vu_locale_" + std::to_string(::getpid())))
                   .string();
    std::filesystem::create_directories(s_folder);
    const std::string definition = s_folder + "/comma.def";
    std::ofstream(definition) << "LC_CTYPE\ncopy \"POSIX\"\nEND LC_CTYPE\n"
                                 "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\n"
                                 "grouping 3;3\nEND LC_NUMERIC\n";
    // localedef answers 1 for the categories left undefined; -c writes anyway.
    vuTest::RunProgram({"localedef", "-c", "-i", definition, "-f", "ANSI_X3.4-1968",
                        s_folder + "/vu_comma"});
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    std::filesystem::remove_all(s_folder, ignored);
  }
  void SetUp() override {
    const char* old = std::getenv("LOCPATH");
    m_hadLocPath = old != nullptr;
    if (old) m_locPath = old;
    setenv("LOCPATH", s_folder.c_str(), 1);
    if (!std::setlocale(LC_NUMERIC, "vu_comma") &&
        !std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
      GTEST_SKIP() << "no comma-decimal locale could be made (localedef)";
    // The fault these readers had: the C library reads "0.5" as 0 here.
    ASSERT_NE(std::strtod("0.5", nullptr), 0.5);
  }
  void TearDown() override {
    std::setlocale(LC_NUMERIC, "C");
    if (m_hadLocPath)
      setenv("LOCPATH", m_locPath.c_str(), 1);
    else
      unsetenv("LOCPATH");
  }

  static std::string s_folder;
  bool m_hadLocPath = false;
  std::string m_locPath;
};
std::string CommaLocaleTest::s_folder;

TEST_F(CommaLocaleTest, NumbersReadWithADotWhateverTheLocale) {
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
  EXPECT_DOUBLE_EQ(CAtoF(nullptr), 0.0);
  // The thread's own locale is back after each call.
  EXPECT_NE(std::strtod("0.5", nullptr), 0.5);
}

TEST_F(CommaLocaleTest, ConfigurationValuesReadAndWriteWithADot) {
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
  EXPECT_EQ(ReadCommaFloats("0.5, 1.5,2.5", commas, 3), 3);
  EXPECT_EQ(commas[2], 2.5f);
  EXPECT_TRUE(CheckIsNumber("0.5"));
  EXPECT_FLOAT_EQ(vusString("0.75").ToFloat(), 0.75f);
}

}  // namespace
