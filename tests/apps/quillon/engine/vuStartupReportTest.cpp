/*
 * Checks the start-up report line by line through a log capture, and with it the small helpers for
 * text, matrices, quaternions, image buffers and OpenGL errors. The report tests fill a
 * vusSystemInfo by hand, so the system lines do not depend on the machine. The image test carries
 * one buffer through several loads and a copy before releasing it, and the OpenGL test is skipped
 * where no offscreen context can be made.
 */
#include "apps/quillon/engine/vuStartupReport.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/imgcodecs.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "core/System/vuSystemInfo.h"
#include "platform/vuPlatformGL.h"
#include "tests/support/vuLogCapture.h"
#include "tests/support/vuTestFiles.h"
#include "video/Video/vuImageBuffer.h"

TEST(vuStartupReportTest, ConfigurationAndSystemLines) {
  vuLogCapture capture;
  vusSystemInfo info;
  info.processorCount = 4;
  info.operatingSystemName = "Linux test";
  WriteConfigurationReport(info);
  std::vector<std::string> lines;
  for (const auto& r : capture.Records()) lines.push_back(r.message);
  // One title and 28 fields; the fixed indices below depend on this count and order.
  ASSERT_EQ(lines.size(), 29u);
  EXPECT_EQ(lines[0], "---------- CURRENT CONFIGURATION ----------");
  EXPECT_EQ(lines[1], "Mirador SDK        : 100");
  // Lines 12 and 13: the wide character type of this platform (4 bytes).
  EXPECT_EQ(lines[11], "WCHAR_T            : BUILT IN");
  EXPECT_EQ(lines[12], "WCHAR_T            : UTF32");
  EXPECT_EQ(lines[13], "Byte order         : LITTLE ENDIAN");
  // Index 0 is the title and has no field layout. In the others the label is padded to 19
  // characters and followed by a colon and a space, so a value starts at column 21 and may be
  // empty.
  for (size_t i = 1; i < lines.size(); ++i) {
    ASSERT_GE(lines[i].size(), 21u) << lines[i];
    EXPECT_EQ(lines[i].substr(19, 2), ": ") << lines[i];
  }
  EXPECT_EQ(lines[22].rfind("VU_MODULE_EXPORT   : ", 0), 0u);
  EXPECT_EQ(lines[23].rfind("EXE directory      : /", 0), 0u);
  EXPECT_EQ(lines[28].rfind("AppData directory  : ", 0), 0u);
  // Without this the 29 configuration lines would be counted among the three system lines.
  capture.Clear();
  WriteSystemReport(info);
  ASSERT_EQ(capture.Records().size(), 3u);
  EXPECT_EQ(capture.Records()[0].message, "---------- CURRENT SYSTEM -----------------");
  EXPECT_EQ(capture.Records()[1].message, "Processor(s)       : 4");
  EXPECT_EQ(capture.Records()[2].message, "Operating System   : Linux test");
}

TEST(vuStartupReportTest, SkipToNextTokenAndMatrixAt) {
  struct Case {
    const char* text;
    // The expected index is past the current token and the blanks after it: "12 34" gives 2 + 1 =
    // 3. Leading blanks mean there is no token to pass, and the end of the text stops the search.
    int index;
  } cases[] = {{"12 34", 3}, {"12", 2}, {"  34", 2}, {"a\t\r\nb", 4}, {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(SkipToNextToken(c.text), c.index) << c.text;
  float m[16];
  for (int i = 0; i < 16; ++i) m[i] = static_cast<float>(i);
  // Indices outside 0 to 3 are clamped, not wrapped: 7 becomes 3 and -2 becomes 0, so the element
  // is 3 * 4 + 0 = 12.
  EXPECT_EQ(Matrix4::At(m, 7, -2), &m[12]);
  EXPECT_EQ(Matrix4::At(m, 1, 2), &m[6]);
  // The real part comes last: a is the identity and b a half turn about y. Halfway lies a quarter
  // turn, whose y part is sin 45° = 0.7071.
  const float a[4] = {0, 0, 0, 1}, b[4] = {0, 1, 0, 0};
  float out[4];
  EXPECT_EQ(QuatfSlerpInto(out, a, b, 0.5), out);
  EXPECT_NEAR(out[1], std::sqrt(0.5f), 1e-6);
}

TEST(vuStartupReportTest, ImageBufferGreyLoadAndCopy) {
  const vuTest::ScratchFolder scratch;
  const std::string path = scratch.File("startup_colour.bmp");
  cv::Mat colour(6, 8, CV_8UC3, cv::Scalar(0, 0, 255));  // red in BGR order
  ASSERT_TRUE(cv::imwrite(path, colour));
  vusImageBuffer buffer;
  buffer.InitEmpty();
  ASSERT_TRUE(buffer.LoadGray(path));
  ASSERT_NE(buffer.image, nullptr);
  EXPECT_TRUE(buffer.owned);
  EXPECT_EQ(buffer.image->nChannels, 1);
  EXPECT_EQ(buffer.GetWidth(), 8);
  EXPECT_EQ(buffer.GetHeight(), 6);
  EXPECT_FALSE(buffer.LoadGray(testing::TempDir() + "no_such_image.bmp"));
  // A precision of 0 prints no digits for the value 0, so the pattern yields startup_colour.bmp,
  // the file written above.
  EXPECT_TRUE(buffer.LoadGrayFormatted(scratch.File("startup_colour%.0d.bmp").c_str(), 0));
  std::vector<uint8_t> bytes(1000, 9);
  // The image has 8 * 6 = 48 one-byte pixels, so 48 of the 1000 bytes are used.
  EXPECT_TRUE(buffer.CopyData(bytes.data(), bytes.size()));  // cut to the pixels
  EXPECT_EQ(static_cast<uint8_t>(buffer.image->imageData[0]), 9);
  buffer.Release();
}

TEST(vuStartupReportTest, GLErrorTextListsEachError) {
  std::string error;
  auto context = vucPlatformGLContext::CreateOffscreen(16, 16, &error);
  if (!context || !context->MakeCurrent()) GTEST_SKIP() << "no offscreen OpenGL: " << error;
  char text[512];
  EXPECT_FALSE(GLErrorText(text, sizeof text));
  EXPECT_STREQ(text, "");
  // Mesa keeps one pending error until it is read; each is a line of its own.
  glEnable(0xFFFF);    // GL_INVALID_ENUM
  glLineWidth(-1.0f);  // GL_INVALID_VALUE
  EXPECT_TRUE(GLErrorText(text, sizeof text));
  const std::string s = text;
  EXPECT_EQ(s.rfind("vucTextureGL: OpenGL state error (before call) :\n        invalid enumerant",
                    0),
            0u);
  // The first heading has these words at index 14, so a search from 20 passes it and finds only a
  // repeated one.
  EXPECT_EQ(s.find("OpenGL state error", 20), std::string::npos);  // one heading
  EXPECT_FALSE(GLErrorText(text, sizeof text));  // all collected
  context->DoneCurrent();
}
