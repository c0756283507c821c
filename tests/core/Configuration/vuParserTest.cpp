/*
 * Checks what the parser base class does when a format has no support of its own, and that a
 * section's values survive a trip through a parser's write and read slots. The first test goes
 * through the global manager, which picks the parser by file extension; the second calls the XML
 * parser directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/Configuration/vuParser.h"
#include "core/Error/vuStructuredException.h"
#include "tests/core/Configuration/vuConfigTestSection.h"
#include "vuLogCapture.h"

namespace {

class ConfigParserTest : public vuTest::ConfigFixture {};

TEST_F(ConfigParserTest, BaseParserReportsAnUnsupportedExtensionAndRaises) {
  vucParser base;
  ASSERT_TRUE(RegisterParser("ini", &base));
  // Allocated with new because the manager takes the section over.
  vuTest::SampleSection* section = new vuTest::SampleSection("SAMPLE", &m_binder);
  ASSERT_TRUE(g_ConfigManager->AddSection(section));
  section->number = 3;
  vuLogCapture log;
  EXPECT_THROW(g_ConfigManager->LoadFile("tracking.ini", "VU"), vucStructuredException);
  EXPECT_TRUE(
      log.Contains("Registered parser do not support this extension for loading:\ntracking.ini"));
  EXPECT_THROW(g_ConfigManager->SaveFile("tracking.ini", "VU"), vucStructuredException);
  EXPECT_TRUE(
      log.Contains("Registered parser do not support this extension for saving:\ntracking.ini"));
  // The failed load left the value alone: applying the defaults would have made it 7.
  EXPECT_EQ(section->number, 3);
  // Both reports name the parser's source and their own fixed lines.
  std::vector<std::pair<std::string, int>> places;
  for (const vuLogCapture::Record& record : log.Records())
    if (record.message.rfind("Registered parser", 0) == 0) places.emplace_back(record.file, record.line);
  const std::vector<std::pair<std::string, int>> expected = {{"vuParser", 45}, {"vuParser", 51}};
  EXPECT_EQ(places, expected);
  // The parser is a local variable, so it must leave the registry before the test returns.
  UnregisterParser("ini");
}

TEST_F(ConfigParserTest, SectionsMoveThroughTheParserSlots) {
  vuTest::SampleSection section("SAMPLE", &m_binder);
  vucXMLParser document;
  document.NewDocument("ROOT");
  document.AddChild("SAMPLE");
  section.label = "written";
  ASSERT_TRUE(m_xml.WriteSection(section, document));
  // Clearing the field means the text can come back from nowhere but the document.
  section.label.clear();
  ASSERT_TRUE(m_xml.ReadSection(section, document));
  EXPECT_EQ(section.label, "written");
}

}  // namespace
