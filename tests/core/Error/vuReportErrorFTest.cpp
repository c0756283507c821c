/*
 * Checks that ReportErrorF formats its text, splits the flags into a box kind and an icon, and
 * returns the box's answer. A handler stands in for the real box, noting what it was given and
 * answering by kind.
 */
#include "core/Error/vuReportErrorF.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/vuPlatformMessageBox.h"

namespace {

TEST(ReportErrorF, FormatsAndShowsTheBoxTheFlagsAskFor) {
  struct Shown {
    std::string caption, text;
    int kind = -1, icon = -1;
  } shown;
  // The handler holds a reference to a local, so it must be taken out before the test returns.
  SetMessageBoxHandler([&shown](const char* caption, const char* text, int kind, int icon) {
    shown = {caption, text, kind, icon};
    return kind == vucMessageBoxKind_YesNo ? vucMessageBoxAnswer_No : vucMessageBoxAnswer_Ok;
  });
  struct Case {
    int flags;
    int kind, icon, answer;
  };
  // Flags of 0 mean an Ok box without an icon.
  const Case cases[] = {
      {0, vucMessageBoxKind_Ok, vucMessageBoxIcon_None, vucMessageBoxAnswer_Ok},
      {vucMessageBoxKind_YesNo | VU_REPORTF_ICON_WARNING, vucMessageBoxKind_YesNo,
       vucMessageBoxIcon_Warning, vucMessageBoxAnswer_No},
      {VU_REPORTF_ICON_ERROR, vucMessageBoxKind_Ok, vucMessageBoxIcon_Error,
       vucMessageBoxAnswer_Ok},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReportErrorF("ERROR MIRADOR", c.flags, "%s %d%%", "port", 5003), c.answer);
    EXPECT_EQ(shown.caption, "ERROR MIRADOR");
    EXPECT_EQ(shown.text, "port 5003%");
    EXPECT_EQ(shown.kind, c.kind);
    EXPECT_EQ(shown.icon, c.icon);
  }
  SetMessageBoxHandler(nullptr);
}

}  // namespace
