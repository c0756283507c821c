// Numbered tracking messages: the table's texts as other programs and logs
// know them, lookups outside the table, and the last-message record.

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "core/Base/vuString.h"
#include "core/Error/vuStructuredException.h"
#include "core/Log/vuRUD_MessageManager.h"
#include "vuLogCapture.h"

namespace {

// Texts are compared character for character, so a corrected spelling or an added newline fails.
// Number 118 has no line end, unlike the other rows here.
TEST(RUD_MessageManager, TextsAreKeptAsTheyStandTyposIncluded) {
  const struct {
    int32_t number;
    const char* text;
  } cases[] = {
      {101, "Unable to open video capture\n"},
      {104, "Error loading the '%s' Tdir file. [TDIR] label label is missing, may be an old style "
            "Tdir\n"},
      {105, "Error loading the '%s' Tdir file. Wrong matrix fomat or file corrupted\n"},
      {107, "Error openning output file %s\n"},
      {115, "The parameter '%s' in section [%s] is not filled correctly\n"},
      {118, "Warning ! ThreadMS and SendUDP are in confict, SendUDP mode is disabled"},
      {125, "Section [VIDEOCAP] is overrided by section in file defined in 'VideoCapFile'\n"},
      {134, "Seed Used is %d\n"},
      {136, "The parameter <GenerateTranslatedKeyframe> must be true when <FastInitialization> is "
            "Enabled.\n"},
  };
  vucRUD_MessageManager manager;
  for (const auto& c : cases) {
    std::string text;
    EXPECT_TRUE(manager.GetMessage(text, c.number)) << c.number;
    EXPECT_EQ(text, c.text) << c.number;
  }
  // Both ends of the range are included, so a gap anywhere in the table fails here. This static
  // lookup needs no manager and leaves no last message behind.
  for (int32_t number = VU_RUD_MESSAGE_FIRST; number <= VU_RUD_MESSAGE_LAST; ++number)
    EXPECT_NE(vucRUD_MessageManager::GetTableText(number), nullptr) << number;
}

TEST(RUD_MessageManager, NumbersOutsideTheTableGiveAnEmptyAnswer) {
  vucRUD_MessageManager manager;
  std::string text = "previous";
  // 100 and 137 lie just outside the table. INT_MIN and INT_MAX would expose an index calculation
  // that overflows before the range is checked.
  for (int32_t number : {100, 137, 0, -1, INT_MIN, INT_MAX}) {
    // Refilled before each lookup, so an empty text proves that this failed lookup cleared it.
    text = "previous";
    EXPECT_FALSE(manager.GetMessage(text, number)) << number;
    EXPECT_TRUE(text.empty()) << number;
    EXPECT_EQ(vucRUD_MessageManager::GetTableText(number), nullptr) << number;
  }
  // None of the failed lookups above may count as a last message.
  EXPECT_FALSE(manager.HasLastMessage());
  EXPECT_EQ(RUD_Message(100), "");
}

TEST(RUD_MessageManager, ALookupBecomesTheLastMessageUntilTaken) {
  vucRUD_MessageManager manager;
  std::string text, last;
  ASSERT_TRUE(manager.GetMessage(text, 115));
  std::string formatted;
  // The table holds the format text, so the caller fills it in: the parameter name first, then the
  // section.
  FormatString(formatted, text.c_str(), "VideoCapFile", "PREPROCESSING");
  EXPECT_EQ(formatted, "The parameter 'VideoCapFile' in section [PREPROCESSING] is not filled "
                       "correctly\n");
  EXPECT_TRUE(manager.HasLastMessage());
  // Reading the message drops the flag but keeps the text, which is why a second read below gives
  // it again. ClearLastMessage is what empties it.
  manager.GetLastMessage(last);
  EXPECT_EQ(last, text);
  EXPECT_FALSE(manager.HasLastMessage());
  manager.GetLastMessage(last);
  EXPECT_EQ(last, text);  // taken, not emptied
  manager.ClearLastMessage();
  manager.GetLastMessage(last);
  EXPECT_TRUE(last.empty());
}

TEST(RUD_MessageManager, AMissingResourceLibraryIsReportedAndTheTableStays) {
  vucRUD_MessageManager manager;
  manager.LoadResourceLibrary(1);  // a positive mode asks for nothing
  vuLogCapture log;
  try {
    manager.LoadResourceLibrary(0);
    // Reached only when the call returns normally; without it a missing raise would pass
    // unnoticed.
    ADD_FAILURE() << "the report raises";
  } catch (const vucStructuredException& raised) {
    EXPECT_EQ(raised.GetCode(), static_cast<uint32_t>(vucStructuredException::Code_Report));
  }
  EXPECT_TRUE(log.Contains("Error on dll access. ResDll_En.dll not found."));
  std::string text;
  // The same manager must still answer from its built-in table after the raise.
  EXPECT_TRUE(manager.GetMessage(text, 120));
  EXPECT_EQ(text, "No video capture defined\n");
}

}  // namespace
