/*
 * Checks the path, folder and log path helpers against real scratch folders. The tests that change
 * the working directory, the temporary folder variable or the log path put them back, since the
 * whole process shares them.
 */
#include "apps/quillon/engine/vuBaseServices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/Log/vuLogManager.h"
#include "core/System/vuFile.h"
#include "tests/core/System/vuSystemTestSupport.h"

namespace {

TEST(BaseServices, GetDirectoryPartKeepsTheSeparator) {
  struct Case {
    const char* path;
    bool found;
    const char* directory;
  };
  const Case cases[] = {{"C:\\a\\b.txt", true, "C:\\a\\"},
                        {"/srv/a/b.txt", true, "/srv/a/"},
                        {"/srv/a/", true, "/srv/a/"},
                        {"b.txt", false, "untouched"}};
  // The directory is preset so that the case without a separator shows the output is left alone on
  // failure.
  for (const Case& c : cases) {
    std::string directory = "untouched";
    EXPECT_EQ(GetDirectoryPart(c.path, directory), c.found) << c.path;
    EXPECT_EQ(directory, c.directory) << c.path;
  }
}

TEST(BaseServices, CreateDirectoryOfFileAndListSubdirectories) {
  vuTest::ScratchDirectory dir;
  EXPECT_EQ(CreateDirectoryOfFile(dir.Path("one/two/file.txt")), 0);
  EXPECT_TRUE(std::filesystem::is_directory(dir.Path("one/two")));
  EXPECT_FALSE(std::filesystem::exists(dir.Path("one/two/file.txt")));
  // A bare name has no folder part, so there is nothing to create and the call still succeeds.
  EXPECT_EQ(CreateDirectoryOfFile("bare.txt"), 0);
  // The names without a dot: a file without an extension is one, a folder
  // with a dot is not.
  dir.WriteFile("file", "x");
  dir.WriteFile("file.txt", "x");
  std::filesystem::create_directories(dir.Path("other"));
  std::filesystem::create_directories(dir.Path("dotted.d"));

  // Declared after the scratch folder, so it is destroyed first.
  vuTest::ScopedCurrentDirectory inside(dir.Path());
  // The old entry must disappear: the list is replaced, not extended. Sorting follows because
  // directory order is not fixed.
  std::vector<std::string> names = {"stale"};
  EXPECT_EQ(ListCurrentSubdirectories(names), 0);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"file", "one", "other"}));
}

TEST(BaseServices, TheEngineLogDefaultsToTheTemporaryFolder) {
  vuTest::ScratchDirectory dir;
  vuTest::ScopedEnvironment temp("TMPDIR", dir.Path());
  const std::string saved = LogPath();
  // The path is emptied first so that an earlier value cannot pass for the default.
  LogPath().clear();
  ASSERT_EQ(LogGetDefaultPath(), 0);
  std::string module;
  GetEngineModuleName(module);
  EXPECT_EQ(LogPath(), dir.Path() + "/Vostrel/log/" + module + ".log");
  EXPECT_TRUE(std::filesystem::is_directory(dir.Path("Vostrel/log")));
  LogPath() = saved;
}

}  // namespace
