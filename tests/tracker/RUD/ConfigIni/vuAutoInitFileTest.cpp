// Auto-initialisation files: blocks of detector parameters, keys in file
// order, and files that end early or overrun the reader's words.

#include "tracker/RUD/ConfigIni/vuAutoInitFile.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/vuConsoleCapture.h"
#include "tests/support/vuLogCapture.h"
#include "tracker/RUD/Config/vuPlanarDetectorParams.h"

namespace {

// Keys and values are words split by white space, so a block may spread over lines or run on a
// single one. The first block sets two keys and is compared as a whole record; the second mixes
// value types, an unknown key and a value that runs to the end of its line.
TEST(AutoInitFile, BlocksTakeTheirKeysOverTheDefaults) {
  vusPlanarDetectorParamsList blocks;
  ASSERT_TRUE(ParseAutoInitText(
      "[MODEL1]\nkeyframe C:\\data\\front.kf\nmethod 2\n[END]\n"
      "[MODEL2] imageName dir/poster.jpg shareable 5 use_random_background 0 "
      "orientationAngleLimit 12.5 modelImageWidth 640 unknownKey 42 min_theta -0.5\n"
      "objectName  The poster \"A\"\r\nmax_keypoint_number 250 [END]\n",
      "Default.ai", blocks));
  // An assertion, not an expectation: the lines below index both blocks.
  ASSERT_EQ(blocks.size(), 2u);
  const vucPlanarDetectorParams defaults;
  const vucPlanarDetectorParams& a = *blocks[0];
  EXPECT_TRUE(a.IsAutoInitKeyframe);
  // Only the last path component is kept, whether the folders are split by a backslash as here or
  // by a slash as in dir/poster.jpg below.
  EXPECT_EQ(a.Keyframe, "front.kf");
  EXPECT_EQ(a.Method, 1);  // the file counts from 1
  // Comparing with a default record that has just these three fields changed shows that the block
  // touched no other field covered by the comparison.
  vucPlanarDetectorParams expected = defaults;
  expected.IsAutoInitKeyframe = true;
  expected.Keyframe = "front.kf";
  expected.Method = 1;
  EXPECT_TRUE(a == expected);

  const vucPlanarDetectorParams& b = *blocks[1];
  EXPECT_EQ(b.ImageName, "poster.jpg");
  // A flag is read as a number: 5 gives true, and 0 on the next key gives false.
  EXPECT_TRUE(b.shareable);
  EXPECT_FALSE(b.use_random_background);
  EXPECT_EQ(b.orientationAngleLimit, 12.5);
  EXPECT_EQ(b.ModelImageWidth, 640u);
  // The pair "unknownKey 42" stands just before this key, so reading -0.5 here shows that an
  // unknown word does not throw the reader off.
  EXPECT_EQ(b.min_theta, -0.5f);
  // objectName takes the rest of its line as it stands: both leading spaces and the quotes stay,
  // and "\r\n" arrives as "\n". The next key is read from the following line.
  EXPECT_EQ(b.objectName, "  The poster \"A\"\n");
  EXPECT_EQ(b.max_keypoint_number, 250);

  // White space alone is a valid file with no blocks. The list still holds the two blocks from
  // above, so its being empty afterwards shows that a parse replaces the old content.
  EXPECT_TRUE(ParseAutoInitText("  \n", "empty.ai", blocks));
  EXPECT_TRUE(blocks.empty());
}

// A value that is not a number is not read, as a formatted read leaves it:
// the field keeps its value and the word is taken as the next key.
TEST(AutoInitFile, AValueThatIsNotANumberLeavesTheField) {
  vuLogCapture log;
  vuConsoleCapture console;
  vusPlanarDetectorParamsList blocks;
  ASSERT_TRUE(ParseAutoInitText("[M]\nmethod two patch_size 7x shareable 0\n"
                                "ransac_stop_support -1 [END]\n"
                                "[N] tree_number [END]\n",
                                "odd.ai", blocks));
  ASSERT_EQ(blocks.size(), 2u);
  const vucPlanarDetectorParams defaults;
  // "two" is passed over as an unknown key, after which patch_size is read normally.
  EXPECT_EQ(blocks[0]->Method, defaults.Method);
  EXPECT_EQ(blocks[0]->patch_size, 7);  // the number before the letter
  EXPECT_FALSE(blocks[0]->shareable);
  EXPECT_EQ(blocks[0]->ransac_stop_support, 4294967295u);  // an unsigned read wraps
  // The word after tree_number is "[END]" itself. Were it consumed as the value, the block would
  // have no end and the parse would fail.
  EXPECT_EQ(blocks[1]->tree_number, defaults.tree_number);  // "[END]" still ends the block
  // The cause goes to standard error only.
  EXPECT_NE(console.Error().find(
                "\"odd.ai\", line 2: a number is expected; the value is left as it was"),
            std::string::npos)
      << console.Error();
  EXPECT_FALSE(log.Contains("a number is expected")) << log.Text();
}

TEST(AutoInitFile, BadFilesAreRefusedWithFileAndLine) {
  std::string manyBlocks;
  for (int i = 0; i < 101; ++i) manyBlocks += "[B] shareable 0 [END]\n";
  struct Case {
    std::string text;
    const char* warning;
  } cases[] = {
      {"[MODEL1]\nmethod 2\n", "line 3: the file ends before \"[END]\""},
      {"[MODEL1]\nmethod\n", "line 3: the file ends before \"[END]\""},
      {"[MODEL1]\nransac_stop_support 4294967296 [END]", "line 2: the number is out of range"},
      {"[MODEL1]\nmin_theta nan [END]", "line 2: a number is expected"},
      {std::string(188, 'h') + " [END]", "line 1: a word is too long"},
      {"[M]\n" + std::string(200, 'k') + " [END]", "line 2: a word is too long"},
      {"[M]\nkeyframe " + std::string(504, 'k') + " [END]", "line 2: a word is too long"},
      {"[M]\nobjectName " + std::string(500, 'o') + "\n[END]", "line 2: the line is too long"},
      {manyBlocks, "line 101: more than 100 blocks"},
  };
  for (const Case& c : cases) {
    vuLogCapture log;
    vuConsoleCapture console;
    vusPlanarDetectorParamsList blocks;
    EXPECT_FALSE(ParseAutoInitText(c.text, "bad.ai", blocks)) << c.warning;
    // A refused file yields no partial result, even in the last case, where 100 complete blocks
    // precede the error.
    EXPECT_TRUE(blocks.empty());
    EXPECT_NE(console.Error().find(std::string("\"bad.ai\", ") + c.warning), std::string::npos)
        << console.Error();
    EXPECT_FALSE(log.Contains("bad.ai")) << log.Text();
  }
  vuLogCapture log;
  vusPlanarDetectorParamsList blocks;
  // A file that cannot be opened is reported in the log, unlike the parse causes above.
  EXPECT_FALSE(ReadAutoInitFile("/nonexistent/Default.ai", blocks));
  EXPECT_TRUE(log.Contains("AutoInit parsing : could not load \"/nonexistent/Default.ai\""));
}

}  // namespace
