/*
 * Checks that version data is found for the running program's own file and for no other path tried
 * here. The getters answer 1 with or without a version block, so the tests judge them by what they
 * write. GetEngineModulePath must answer 0 first, as the rest builds on its path.
 */
#include "core/System/vuFileVersionInfo.h"

#include <gtest/gtest.h>

#include <string>

#include "core/System/vuFile.h"
#include "vuSystemTestSupport.h"

using vuTest::ScratchDirectory;

namespace {

TEST(FileVersionInfoTest, OnlyTheRunningProgramHasAVersionBlock) {
  std::string program;
  ASSERT_EQ(GetEngineModulePath(program), 0);
  vucFileVersionInfo self(program.c_str());
  EXPECT_TRUE(self.HasVersionBlock());
  self.Free();
  EXPECT_FALSE(self.HasVersionBlock());

  ScratchDirectory scratch;
  scratch.WriteFile("other", "x");
  for (const std::string& path : {scratch.Path("other"), scratch.Path("missing"), std::string()}) {
    vucFileVersionInfo info(path.c_str());
    EXPECT_FALSE(info.HasVersionBlock()) << path;
    // The 9 here, like the -1 and the x's below, makes an output the getter leaves untouched show
    // up as a failure.
    vusFileVersion version;
    version.major = 9;
    EXPECT_EQ(info.GetFileVersion(version), 1);
    EXPECT_EQ(version.major + version.minor + version.build + version.revision, 0);
    EXPECT_EQ(info.GetProductVersion(version), 1);
    EXPECT_EQ(version.major + version.minor + version.build + version.revision, 0);
    int word = -1;
    EXPECT_EQ(info.GetFileFlags(word), 1);
    EXPECT_EQ(word, 0);
    char name[8] = "xxxxxxx";
    EXPECT_EQ(info.GetProductName(name, sizeof name), 1);
    // Compares all 8 bytes, so a lone terminator in front of leftover x's would not pass.
    EXPECT_EQ(std::string(name, sizeof name), std::string(sizeof name, '\0'));
  }
  vucFileVersionInfo none(nullptr);
  EXPECT_STREQ(none.GetPath(), "");
}

TEST(FileVersionInfoTest, TextsAreBoundedAndPathIsTruncated) {
  std::string program;
  ASSERT_EQ(GetEngineModulePath(program), 0);
  vucFileVersionInfo self(program.c_str());
  char full[520];
  ASSERT_EQ(self.GetProductName(full, sizeof full), 1);
  // At most size - 2 characters, the rest zero.
  char small[4] = {'x', 'x', 'x', 'x'};
  ASSERT_EQ(self.GetProductName(small, sizeof small), 1);
  // Size 4 leaves room for 4 - 2 = 2 characters.
  EXPECT_EQ(std::string(small), std::string(full).substr(0, 2));
  EXPECT_EQ(small[2], '\0');
  EXPECT_EQ(small[3], '\0');
  EXPECT_EQ(self.GetCompanyName(nullptr, 10), 0);
  // A buffer with no room for a character: answered 1, nothing written; at 2
  // bytes only the zeros.
  for (int size : {1, 0, -3}) {
    char untouched[3] = {'y', 'y', 'y'};
    EXPECT_EQ(self.GetFileDescription(untouched, size), 1) << size;
    EXPECT_EQ(std::string(untouched, 3), "yyy") << size;
  }
  char two[3] = {'y', 'y', 'y'};
  EXPECT_EQ(self.GetProductName(two, 2), 1);
  // The third byte lies past the stated size of 2 and must keep its 'y'.
  EXPECT_EQ(std::string(two, 3), std::string("\0\0y", 3));

  const std::string longPath(700, 'a');
  vucFileVersionInfo info(longPath.c_str());
  // 519 characters plus the terminator make 520 bytes.
  EXPECT_EQ(std::string(info.GetPath()), longPath.substr(0, 519));
}

}  // namespace
