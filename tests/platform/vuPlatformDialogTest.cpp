/*
 * Checks which index a list dialog returns without a user: from an installed handler, in a
 * headless run and with no display. The handler and the environment variables outlive a single
 * call, so what a case leaves set can decide the path of the next dialog.
 */
#include "platform/vuPlatformDialog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

class PlatformDialogTest : public ::testing::Test {
 protected:
  // The first case's handler captures its locals by reference, so it must be gone before another
  // case opens a dialog.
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
    // The handler reads answer by reference, so each pass changes its reply without installing it
    // again; 3 is the first index past the three entries.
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
  // -3 lies outside 0 to 2, so the selection falls back to entry 0.
  EXPECT_EQ(PlatformListDialog("Choose your camera", entries, -3), 0);
  std::string failure;
  EXPECT_EQ(PlatformListDialog("Choose your camera", entries, 1, &failure), 1);
  EXPECT_EQ(failure, "");  // unattended on purpose
}

// Without a display the dialog answers as a headless run and says why.
TEST_F(PlatformDialogTest, NoDisplayIsTheFailureOfTheDialog) {
  std::string saved[3];
  const char* names[] = {"VU_HEADLESS", "DISPLAY", "WAYLAND_DISPLAY"};
  for (int i = 0; i < 3; ++i) {
    if (const char* value = std::getenv(names[i])) saved[i] = value;
    // VU_HEADLESS goes too: left set, it would make the run unattended on purpose and failure
    // would stay empty.
    unsetenv(names[i]);
  }
  std::string failure;
  EXPECT_EQ(PlatformListDialog("Choose your camera", entries, 1, &failure), 1);
  EXPECT_EQ(failure, "no display");
  for (int i = 0; i < 3; ++i)
    if (!saved[i].empty()) setenv(names[i], saved[i].c_str(), 1);
}

}  // namespace
