#include "platform/vuPlatformDialog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

class PlatformDialogTest : public ::testing::Test {
 protected:
  void TearDown() override { SetListDialogHandler(nullptr); }
  const std::vector<std::string> entries{"Front", "Back", "Side"};
};

TEST_F(PlatformDialogTest, HandlerAnswersInPlaceOfTheScreen) {
  std::string caption;
  std::vector<int> shownSelected;
  int answer = 2;
  SetListDialogHandler([&](const char* c, const std::vector<std::string>& e, int selected) {
    caption = c;
    EXPECT_EQ(e, entries);
    shownSelected.push_back(selected);
    return answer;
  });
  EXPECT_EQ(PlatformListDialog("Choose your camera", entries, 1), 2);
  EXPECT_EQ(caption, "Choose your camera");
  // A selection outside the list opens on the first entry.
  EXPECT_EQ(PlatformListDialog(nullptr, entries, 7), 2);
  EXPECT_EQ(caption, "");
  EXPECT_EQ(shownSelected, (std::vector<int>{1, 0}));

  // Answers outside the list count as Cancel.
  for (int bad : {3, -1, -7, 100}) {
    answer = bad;
    EXPECT_EQ(PlatformListDialog("x", entries, 0), vucListDialog_Cancel) << bad;
  }
  // An empty list is never shown.
  shownSelected.clear();
  EXPECT_EQ(PlatformListDialog("x", {}, 0), vucListDialog_Cancel);
  EXPECT_TRUE(shownSelected.empty());
}

TEST_F(PlatformDialogTest, HeadlessDialogAnswersOkWithTheSelectedEntry) {
  setenv("VU_HEADLESS", "1", 1);
  EXPECT_EQ(PlatformListDialog("Choose your camera", entries, 1), 1);
  EXPECT_EQ(PlatformListDialog("Choose your camera", entries, -3), 0);
}

}  // namespace
