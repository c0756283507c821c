// Pointing-detection files: pages with their zones and groups, and files
// that end inside a page or hold no page at all.

#include "tracker/RUD/ConfigIni/vuPointingDetectionFile.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/vuConsoleCapture.h"
#include "tests/support/vuLogCapture.h"
#include "tracker/RUD/Config/vuPointingPage.h"

namespace {

// Words before the first [PAGE] are passed over, even though they belong to no section. The three
// objects cover the forms of a text value: quoted, bare and with an unclosed quote.
TEST(PointingDetectionFile, PagesZonesAndGroups) {
  vusPointingPageList pages;
  ASSERT_TRUE(ParsePointingDetectionText(
      "comment words before\n"
      "[PAGE]\nkeyframe ..\\kf\\front.kf\nMaxMoveThreshold 12.9\nYawThreshold 90\n"
      "[OBJECT]\nlocU 0.1 locV 0.2 width 0.3 height 0.25\ncorrWinSizeLoc 11\n"
      "objectString \"Play button\" and more words\n[ENDOBJECT]\n"
      "[OBJECT]\nobjectString Stop here\n[ENDOBJECT]\n"
      "[OBJECT]\nobjectString \"unclosed text\n[ENDOBJECT]\n"
      "[GROUP]\nobjects 0 1\ngroupString \"play, stop\"\n[ENDGROUP]\n[ENDPAGE]\n"
      "[PAGE] MaxZThreshold 500 [ENDPAGE]\n",
      "Default.od", pages));
  ASSERT_EQ(pages.size(), 2u);
  const vusPointingPage& p = *pages[0];
  EXPECT_EQ(p.Keyframe, "front.kf");
  // The field is an integer and the text says 12.9: the fraction is cut off, not rounded to 13.
  EXPECT_EQ(p.MaxMoveThreshold, 12);
  EXPECT_EQ(p.YawThreshold, 90.0);
  // The page gives no PitchThreshold, so this is the default value.
  EXPECT_EQ(p.PitchThreshold, 55.0);
  ASSERT_EQ(p.zones.size(), 3u);
  EXPECT_EQ(p.zones[0]->locV, 0.2f);
  EXPECT_EQ(p.zones[0]->height, 0.25f);
  EXPECT_EQ(p.zones[0]->corrWinSizeLoc, 11);
  // Only corrWinSizeLoc is set in the text; its neighbour keeps the default of 13.
  EXPECT_EQ(p.zones[0]->corrWinSizeDec, 13);
  // With a pair of quotes, only the text between them is kept and the words after the closing
  // quote are dropped.
  EXPECT_EQ(p.zones[0]->objectString, "Play button");
  // Without quotes the rest of the line is taken whole, including the space after the key and the
  // newline.
  EXPECT_EQ(p.zones[1]->objectString, " Stop here\n");
  // An opening quote without a partner still starts the text, which then runs to the end of the
  // line without its newline.
  EXPECT_EQ(p.zones[2]->objectString, "unclosed text");
  ASSERT_EQ(p.groups.size(), 1u);
  // groupString follows another rule than objectString: the quotes and the space inside them are
  // gone, while the newline stays.
  EXPECT_EQ(p.groups[0]->groupString, "play,stop\n");
  // Here the space after the key and the newline are both removed, but the space between the
  // indices is kept.
  EXPECT_EQ(p.groups[0]->objects, "0 1");
  // A page without a keyframe key keeps an empty name.
  EXPECT_EQ(pages[1]->Keyframe, "");
  EXPECT_EQ(pages[1]->MaxZThreshold, 500.0);
}

// A value that is not a number leaves the field and is read as the next key.
TEST(PointingDetectionFile, AValueThatIsNotANumberLeavesTheField) {
  vuLogCapture log;
  vuConsoleCapture console;
  vusPointingPageList pages;
  ASSERT_TRUE(ParsePointingDetectionText(
      "[PAGE]\nYawThreshold wide\n[OBJECT] locU half ipdist 3 [ENDOBJECT] [ENDPAGE]\n",
      "odd.od", pages));
  ASSERT_EQ(pages.size(), 1u);
  // "wide" is not taken as a value, so the default stays, and the [OBJECT] after it still opens a
  // zone.
  EXPECT_EQ(pages[0]->YawThreshold, 125.0);
  ASSERT_EQ(pages[0]->zones.size(), 1u);
  // "half" is passed over as a key inside the zone, so the pair "ipdist 3" behind it is still
  // read.
  EXPECT_EQ(pages[0]->zones[0]->ipdist, 3);
  // The cause goes to standard error only.
  EXPECT_NE(console.Error().find(
                "\"odd.od\", line 3: a number is expected; the value is left as it was"),
            std::string::npos)
      << console.Error();
  EXPECT_FALSE(log.Contains("a number is expected")) << log.Text();
}

// A page left open is refused at each depth: in the page itself, in an object and in a group.
// 1e300 is a valid double but does not fit the integer field, so it is an error, where 12.9 is
// merely cut.
TEST(PointingDetectionFile, BadFilesAreRefused) {
  struct Case {
    std::string text;
    const char* warning;
  } cases[] = {
      {"keyframe a.kf\n", "No [PAGE] section found in the \"bad.od\" file"},
      {"[PAGE]\nkeyframe a.kf\n", "\"bad.od\", line 3: the file ends inside a page"},
      {"[PAGE]\n[OBJECT] locU 0.5\n", "line 3: the file ends inside a page"},
      {"[PAGE]\n[GROUP] groupString x\n", "line 3: the file ends inside a page"},
      {"[PAGE]\nMaxMoveThreshold 1e300 [ENDPAGE]", "line 2: the number is out of range"},
      {"[PAGE] [GROUP] objects " + std::string(2048, 'o') + "\n[ENDGROUP] [ENDPAGE]",
       "line 1: the line is too long"},
      {"[PAGE] " + std::string(600, 'w') + " [ENDPAGE]", "line 1: a word is too long"},
  };
  // The captures are created anew for each case, so a warning from one text cannot satisfy the
  // check of the next.
  for (const Case& c : cases) {
    vuLogCapture log;
    vuConsoleCapture console;
    vusPointingPageList pages;
    EXPECT_FALSE(ParsePointingDetectionText(c.text, "bad.od", pages)) << c.warning;
    EXPECT_TRUE(pages.empty());
    // The file's own warning is the log's; a cause the reader adds is standard error's.
    const bool own = std::string(c.warning).find("No [PAGE]") == 0;
    // Both outputs are compared with the flag, so each warning must appear in its own place and be
    // absent from the other.
    EXPECT_EQ(log.Contains(c.warning), own) << log.Text();
    EXPECT_EQ(console.Error().find(c.warning) != std::string::npos, !own) << console.Error();
  }
  vusPointingPageList pages;
  EXPECT_FALSE(ReadPointingDetectionFile("/nonexistent/Default.od", pages));
}

}  // namespace
