/*
 * Checks the reader of camera calibration text: an image size, a matrix of three rows by four and
 * four distortion values, each block behind its label. ReadTDirFile loads a file and ParseTDirText
 * takes the text directly with a name for its messages. Both fill a vusTDirData only on success.
 * Failures go to the log, while the line number goes to standard error, so the tests capture the
 * two separately.
 */
#include "apps/quillon/tracker/vuTDirFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "apps/quillon/tracker/vuRUDPathManager.h"

#include "tests/core/System/vuSystemTestSupport.h"
#include "vuConsoleCapture.h"
#include "vuLogCapture.h"

namespace {

// Focal lengths are the first value of row one and the second of row two (800, 810); the principal
// point is the third value of each (320, 240). Its three line breaks matter to the line numbers
// expected below.
const char kMatrix[] = "800 0 320 0\n0 810 240 0\n0 0 1 0\n";

TEST(TDirFile, PanoramaFileReadsBack) {
  vuTest::ScratchDirectory dir;
  dir.WriteFile("pano.tdir", FormatTDirText(640, 480, 812.5, 799.25, 321.5, 238.75));
  vusTDirData data;
  // A leftover value, so that the loop below shows the reader overwriting old distortion with what
  // the file gives.
  data.distortion[2] = 7.0;
  ASSERT_TRUE(ReadTDirFile(dir.Path("pano.tdir"), data));
  EXPECT_EQ(data.width, 640);
  EXPECT_EQ(data.height, 480);
  EXPECT_DOUBLE_EQ(data.focalX, 812.5);
  EXPECT_DOUBLE_EQ(data.focalY, 799.25);
  EXPECT_DOUBLE_EQ(data.principalX, 321.5);
  EXPECT_DOUBLE_EQ(data.principalY, 238.75);
  for (double d : data.distortion) EXPECT_EQ(d, 0.0);

  // Line breaks carry no meaning; distortion values are kept in order.
  vusTDirData flat;
  ASSERT_TRUE(ParseTDirText(std::string("[IMAGE_SIZE] 320 240 [TDIR] ") + kMatrix +
                                "[DISTORSION] 0.1 -0.2 1e-3 4",
                            "flat.tdir", flat));
  EXPECT_DOUBLE_EQ(flat.focalY, 810.0);
  EXPECT_DOUBLE_EQ(flat.principalY, 240.0);
  EXPECT_DOUBLE_EQ(flat.distortion[1], -0.2);
  EXPECT_DOUBLE_EQ(flat.distortion[3], 4.0);
}

TEST(TDirFile, BadFilesReportTheirMessageAndLineAndChangeNothing) {
  const std::string matrix(kMatrix);
  const struct {
    // Searched for word for word in the log, so it has to keep the parser's exact spelling.
    std::string text;
    const char* message;
    const char* line;
  } cases[] = {
      {"[TDIR]\n" + matrix, "[IMAGE_SIZE] label is missing", "line 1"},
      {"", "[IMAGE_SIZE] label is missing", "line 1"},
      {"[IMAGE_SIZE]\n640 480\n[TDIR]\n" + matrix, "[TDIR] label label is missing", "line 6"},
      {"[IMAGE_SIZE]\n640 480\n" + matrix, "[TDIR] label label is missing", "line 3"},
      {"[IMAGE_SIZE]\n640 480\n[TDIR]\n" + matrix + "[DISTORSION]\n0 0 0\n",
       "Wrong matrix fomat", "line 8"},
      {"[IMAGE_SIZE]\n640 480\n[TDIR]\n800 0 x 0\n", "Wrong matrix fomat", "line 4"},
      {"[IMAGE_SIZE]\n640 480\n[TDIR]\n800 0 320 0 0 810 240 0 0 0 1 0 [DISTORSION] 0 0 nan 0",
       "Wrong matrix fomat", "line 4"},
      // A size token that is no number is read as the label that follows.
      {"[IMAGE_SIZE]\nwide 480\n[TDIR]\n" + matrix, "[TDIR] label label is missing", "line 2"},
      {"[IMAGE_SIZE]\n640 480.5\n[TDIR]\n" + matrix, "[TDIR] label label is missing", "line 2"},
      {"[IMAGE_SIZE]\n640abc 480\n[TDIR]\n" + matrix, "[TDIR] label label is missing", "line 2"},
      // A size missing before the label, or out of range, is refused.
      {"[IMAGE_SIZE]\n640\n[TDIR]\n" + matrix, "Wrong matrix fomat", "line 3"},
      {"[IMAGE_SIZE]\n-640 480\n[TDIR]\n" + matrix, "Wrong matrix fomat", "line 2"},
      {"[IMAGE_SIZE]xxxxxxxxxxxxxxx\n640 480\n", "[IMAGE_SIZE] label is missing", "line 1"},
  };
  for (const auto& c : cases) {
    // Both captures are made afresh for each case, so a message from an earlier row cannot satisfy
    // a later one.
    vuLogCapture log;
    vuConsoleCapture console;
    vusTDirData data;
    // A marker value: any partial result written before the error would replace it.
    data.width = 17;
    EXPECT_FALSE(ParseTDirText(c.text, "cam.tdir", data)) << c.text;
    EXPECT_EQ(data.width, 17);
    EXPECT_TRUE(log.Contains(std::string("Error loading the 'cam.tdir' Tdir file. ") + c.message))
        << c.text << "\n" << log.Text();
    // The line goes to standard error only.
    EXPECT_NE(console.Error().find(std::string("cam.tdir: ") + c.line + "\n"), std::string::npos)
        << c.text << "\n" << console.Error();
    EXPECT_FALSE(log.Contains("cam.tdir: line")) << c.text << "\n" << log.Text();
  }
}

TEST(TDirFile, MissingFileAndCalibrationKinds) {
  vuTest::ScratchDirectory dir;
  vuLogCapture log;
  vusTDirData data;
  EXPECT_FALSE(ReadTDirFile(dir.Path("none.tdir"), data));
  EXPECT_FALSE(ReadTDirFile(dir.Path(), data));
  EXPECT_TRUE(log.Contains("Unable to read the file '" + dir.Path("none.tdir") + "'"));
  // A regular file that even root cannot open (a write-only kernel attribute).
  const std::string refused = "/sys/bus/pci/rescan";
  // If the file opens or does not exist on this machine, the check is skipped.
  if (FILE* probe = std::fopen(refused.c_str(), "rb")) {
    std::fclose(probe);
  } else if (GetPathKind(refused) == 1) {
    EXPECT_FALSE(ReadTDirFile(refused, data));
    EXPECT_TRUE(log.Contains("Unable to read the file '" + refused + "'"));
    // An unreadable file must stop at the read error and never reach the parser.
    EXPECT_FALSE(log.Contains("Error loading the '" + refused + "'"));
  }
  dir.WriteFile("empty.tdir", "");
  // An empty file does reach the parser and is reported as lacking its first label, not as
  // unreadable.
  EXPECT_FALSE(ReadTDirFile(dir.Path("empty.tdir"), data));
  EXPECT_TRUE(log.Contains("[IMAGE_SIZE] label is missing"));

  EXPECT_EQ(GetCalibrationFileKind("cam.tdir"), VU_CALIBRATION_TDIR);
  // The extension is matched without regard to case and need not come last in the name.
  EXPECT_EQ(GetCalibrationFileKind("a.TDir.bak"), VU_CALIBRATION_TDIR);
  EXPECT_EQ(GetCalibrationFileKind("cam.dfs"), VU_CALIBRATION_DFS);
  EXPECT_EQ(GetCalibrationFileKind(""), VU_CALIBRATION_NONE);
  EXPECT_EQ(GetCalibrationFileKind("cam.ini"), VU_CALIBRATION_NONE);
}

}  // namespace
