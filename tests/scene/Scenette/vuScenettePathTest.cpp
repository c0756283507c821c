/*
 * Checks the path helpers first as plain text transforms, then against a scratch tree on disk. The
 * split matters because the same functions also look at the disk: a name that is an existing
 * directory gains a trailing slash, and a directory that does not exist comes back as an empty
 * string. The disk test builds its tree, moves the process into it for the relative cases and
 * moves back.
 */
#include "scene/Scenette/vuScenettePath.h"

#include <gtest/gtest.h>

#include <string>

#include "core/Base/vuTextFile.h"
#include "vuLogCapture.h"
#include "vuTestFiles.h"

namespace {

using namespace vuScenette;

// A scratch tree: <scratch>/scenes/main.xml
std::string MakeTree(const vuTest::ScratchFolder& scratch) {
  // Names are appended to this string directly, so the scratch path has to end with a slash.
  const std::string base = scratch.Path();
  EXPECT_TRUE(CreateDirectoryTree(base + "scenes/deeper"));
  EXPECT_TRUE(CreateDirectoryTree(base + "scenes/deeper"));  // already there
  EXPECT_TRUE(WriteTextFile("<scene/>", base + "scenes/main.xml", 1));
  return base;
}

TEST(ScenettePath, TextFormsOfPaths) {
  struct Case {
    std::string result;
    const char* expected;
  };
  const Case cases[] = {
      {NormalizePath("a\\\\b"), "a/b"},
      {NormalizePath("a//b///c\\"), "a/b/c/"},
      {NormalizePath(""), ""},
      {GetFileName("dir/"), ""},
      {GetFileName("a\\b\\name.xml"), "name.xml"},
      {GetFileName("plain"), "plain"},
      {GetFileExtension("dir.d/file"), ""},
      {GetFileExtension("scene.tar.xml"), "xml"},
      {GetFileExtension("dot."), ""},
      {GetDrivePrefix("C:\\scenes"), "C:"},
      {GetDrivePrefix("C"), ""},
      {GetDrivePrefix("/c:"), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected);
  EXPECT_TRUE(HasDrivePrefix("d:"));
  EXPECT_FALSE(HasDrivePrefix("d"));
}

TEST(ScenettePath, KindsAndDirectoriesOnDisk) {
  const vuTest::ScratchFolder scratch;
  const std::string base = MakeTree(scratch);
  EXPECT_EQ(NormalizePath(base + "scenes"), base + "scenes/");
  // The kinds are 2 for a directory, 1 for a file and 0 for a name that is not there.
  EXPECT_EQ(GetPathKind(base + "scenes"), 2);
  EXPECT_EQ(GetPathKind(base + "scenes/main.xml"), 1);
  EXPECT_EQ(GetPathKind(base + "scenes/none.xml"), 0);
  EXPECT_EQ(GetPathKind(""), 0);
  EXPECT_EQ(GetDirectoryOf(base + "scenes/main.xml"), base + "scenes/");
  EXPECT_EQ(GetDirectoryOf(base + "scenes\\deeper"), base + "scenes/deeper/");
  EXPECT_EQ(GetDirectoryOf(base + "missing/main.xml"), "");
  EXPECT_EQ(GetFileName(base + "scenes"), "");  // a directory gets its '/'

  // The working directory belongs to the whole process, so it is saved here and put back once the
  // relative paths are checked.
  const std::string previous = GetCurrentDirectoryNormalized();
  ASSERT_TRUE(ChangeDirectory(base + "scenes"));
  EXPECT_EQ(GetCurrentDirectoryNormalized(), NormalizePath(base + "scenes"));
  // A bare file name gives the same empty string as the absent directory above, so this result
  // alone does not tell the two apart.
  EXPECT_EQ(GetDirectoryOf("main.xml"), "");
  EXPECT_EQ(GetDirectoryOf("deeper/x.xml"), "deeper/");
  ASSERT_TRUE(ChangeDirectory(previous));

  vuLogCapture log;  // a refusal is the answer, not an error of the log
  EXPECT_FALSE(ChangeDirectory(base + "missing"));
  EXPECT_TRUE(log.Records().empty()) << log.Text();
  EXPECT_EQ(GetModulePathNormalized().find('\\'), std::string::npos);
  EXPECT_EQ(GetPathKind(GetModulePathNormalized()), 1);
}

}  // namespace
