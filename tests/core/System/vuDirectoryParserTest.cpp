/*
 * Lists small scratch folders through the parser and compares the names, their order and the
 * errors logged. A test opens a pattern on a directory and then calls Next until it answers false.
 * That false stands for the end of a listing, a closed parser and a failed search alike, so the
 * tests tell these apart by the captured log records. The output name is often preset to a marker,
 * to show that a false answer leaves it alone.
 */
#include "core/System/vuDirectoryParser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "vuLogCapture.h"
#include "vuSystemTestSupport.h"

namespace fs = std::filesystem;
using vuTest::ScopedCurrentDirectory;
using vuTest::ScratchDirectory;

namespace {

class DirectoryParserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The names cover the special cases: an upper-case extension, no extension at all, brackets
    // that a shell pattern would treat as a character set, and a leading dot.
    for (const char* name : {"a.txt", "B.TXT", "c.ini", "README", "x[1].txt", ".hidden"})
      scratch.WriteFile(name, "x");
    fs::create_directory(scratch.Path("sub"));
    // Appears only when a pattern names the folder, which shows that a listing does not descend by
    // itself.
    scratch.WriteFile("sub/inner.txt", "x");
  }

  // Every entry Next delivers, as "name" or "name/" for a directory.
  static std::vector<std::string> ListAll(vucDirectoryParser& parser, bool withDirectory = false) {
    // The first false ends the loop, so a failed search gives an empty list just as an empty
    // folder does.
    std::vector<std::string> names;
    std::string name;
    bool isFile = false;
    while (parser.Next(name, withDirectory, &isFile)) names.push_back(isFile ? name : name + "/");
    return names;
  }

  ScratchDirectory scratch;
};

using Names = std::vector<std::string>;

// Matching ignores case, but the order goes by character code: B.TXT and README come before a.txt.
// Brackets are literal, so "x[1].*" finds x[1].txt. As on Windows, "*.*" and "README.*" also match
// names without a dot. A folder in the pattern moves the search there, and the names come back
// without it.
TEST_F(DirectoryParserTest, PatternsSelectNamesInNameOrder) {
  struct Case {
    const char* pattern;
    Names expected;
  } cases[] = {
      {nullptr, {".hidden", "B.TXT", "README", "a.txt", "c.ini", "sub/", "x[1].txt"}},
      {"*", {".hidden", "B.TXT", "README", "a.txt", "c.ini", "sub/", "x[1].txt"}},
      {"*.txt", {"B.TXT", "a.txt", "x[1].txt"}},
      {"?.ini", {"c.ini"}},
      {"x[1].*", {"x[1].txt"}},
      {"readme", {"README"}},
      {"*.*", {".hidden", "B.TXT", "README", "a.txt", "c.ini", "sub/", "x[1].txt"}},
      {"README.*", {"README"}},
      {"s*", {"sub/"}},
      {"sub/*.txt", {"inner.txt"}},
  };
  for (const Case& c : cases) {
    vucDirectoryParser parser;
    ASSERT_EQ(parser.Open(c.pattern, scratch.Path().c_str()), 0);
    EXPECT_EQ(ListAll(parser), c.expected) << (c.pattern ? c.pattern : "(null)");
  }
}

TEST_F(DirectoryParserTest, DirectoryIsStoredWithSeparatorAndPrefixed) {
  std::string windowsStyle = scratch.Path();
  for (char& c : windowsStyle)
    if (c == '/') c = '\\';
  vucDirectoryParser parser;
  ASSERT_EQ(parser.Open("*.ini", windowsStyle.c_str()), 0);
  // The stored directory has forward slashes and a closing one, although it was given with
  // backslashes and without one.
  EXPECT_EQ(parser.GetDirectory(), scratch.Path() + "/");
  EXPECT_EQ(ListAll(parser, true), Names{scratch.Path() + "/c.ini"});

  // The folder part of the pattern becomes part of the delivered path, and a directory that
  // already ends in a slash gets no second one.
  parser.Open("sub\\*.txt", (scratch.Path() + "/").c_str());
  EXPECT_EQ(ListAll(parser, true), Names{scratch.Path() + "/sub/inner.txt"});
}

TEST_F(DirectoryParserTest, DefaultsToTheCurrentDirectory) {
  // Moving into sub makes the default listing predictable: inner.txt is its one entry.
  ScopedCurrentDirectory cd(scratch.Path("sub"));
  vucDirectoryParser parser;
  ASSERT_EQ(parser.Open(), 0);
  EXPECT_EQ(parser.GetDirectory(), "./");
  EXPECT_EQ(parser.GetPattern(), "*");
  EXPECT_EQ(ListAll(parser, true), Names{"./inner.txt"});
}

// Only a missing directory or pattern has a default: an empty directory is
// the root, and an empty pattern (a folder alone too) is a search that fails.
TEST_F(DirectoryParserTest, EmptyIsNotMissing) {
  vucDirectoryParser parser;
  ASSERT_EQ(parser.Open("*", ""), 0);
  EXPECT_EQ(parser.GetDirectory(), "/");
  std::string name;
  ASSERT_TRUE(parser.Next(name, true));
  // What the root holds differs between machines, so the test checks only that the first entry is
  // an absolute path that exists.
  EXPECT_EQ(name[0], '/');
  EXPECT_TRUE(fs::exists(name)) << name;

  for (const char* pattern : {"", "sub/"}) {
    // A new capture for each pattern, so the count of one record below belongs to this search
    // alone.
    vuLogCapture cap;
    ASSERT_EQ(parser.Open(pattern, scratch.Path().c_str()), 0);
    name = "unchanged";
    EXPECT_FALSE(parser.Next(name, false)) << pattern;
    EXPECT_EQ(name, "unchanged");
    ASSERT_EQ(cap.Records().size(), 1u) << pattern << ": " << cap.Text();
    EXPECT_EQ(cap.Records()[0].level, vucLogLevel_Error);
    EXPECT_TRUE(cap.Contains("system call failed: ")) << cap.Text();
  }
}

TEST_F(DirectoryParserTest, OpenCloseAndEndOfListing) {
  vucDirectoryParser parser;
  std::string name = "unchanged";
  EXPECT_FALSE(parser.IsOpen());
  EXPECT_FALSE(parser.Next(name, false));

  // Stays in place over both listings. Reaching the end after a match, or asking after Close, must
  // log nothing, while a search without any match is reported as an error.
  vuLogCapture cap;
  parser.Open("*.ini", scratch.Path().c_str());
  ASSERT_TRUE(parser.Next(name, false));
  EXPECT_EQ(name, "c.ini");
  // After the end it stays at the end, quietly.
  EXPECT_FALSE(parser.Next(name, false));
  EXPECT_FALSE(parser.Next(name, false));
  EXPECT_EQ(name, "c.ini");

  // Opening again restarts; Close stops.
  parser.Open("*.ini", scratch.Path().c_str());
  EXPECT_TRUE(parser.Next(name, false));
  parser.Close();
  EXPECT_FALSE(parser.IsOpen());
  EXPECT_FALSE(parser.Next(name, false));
  EXPECT_TRUE(cap.Records().empty()) << cap.Text();

  // A file created between two listings shows up in the second.
  scratch.WriteFile("d.ini", "x");
  parser.Open("*.ini", scratch.Path().c_str());
  EXPECT_EQ(ListAll(parser), (Names{"c.ini", "d.ini"}));
}

TEST_F(DirectoryParserTest, NoMatchIsAFailedSearch) {
  fs::create_directory(scratch.Path("empty"));
  // An empty directory still holds "." and ".." for "*": nothing to report.
  struct Case {
    std::string directory;
    const char* pattern;
    // Whether the search counts as failed and is logged; Next answers false either way.
    bool reported;
  } cases[] = {
      {scratch.Path("empty"), "*", false},
      {scratch.Path("empty"), "*.txt", true},
      {scratch.Path(), "*.none", true},
      {scratch.Path(), "sub/*.ini", true},
  };
  for (const Case& c : cases) {
    vuLogCapture cap;
    vucDirectoryParser parser;
    parser.Open(c.pattern, c.directory.c_str());
    std::string name = "unchanged";
    EXPECT_FALSE(parser.Next(name, false)) << c.pattern;
    EXPECT_EQ(name, "unchanged");
    if (c.reported) {
      // Exactly one record: the failure must not be reported twice.
      ASSERT_EQ(cap.Records().size(), 1u) << c.pattern << ": " << cap.Text();
      EXPECT_EQ(cap.Records()[0].level, vucLogLevel_Error);
      EXPECT_TRUE(cap.Contains("system call failed: FindFirstFile [2:")) << cap.Text();
    } else {
      EXPECT_TRUE(cap.Records().empty()) << c.directory << " " << c.pattern << ": " << cap.Text();
    }
  }
}

// The number in the report tells the cases apart: 2 for a folder that does not exist, 20 for a
// path that names a file.
TEST_F(DirectoryParserTest, UnreadableDirectoriesAreReported) {
  struct Case {
    std::string directory;
    const char* report;
  } cases[] = {
      {scratch.Path("empty-after-all"), "system call failed: FindFirstFile [2:"},
      {scratch.Path("a.txt"), "system call failed: FindFirstFile [20:"},
  };
  for (const Case& c : cases) {
    vuLogCapture cap;
    vucDirectoryParser parser;
    parser.Open("*", c.directory.c_str());
    std::string name;
    EXPECT_FALSE(parser.Next(name, false)) << c.directory;
    EXPECT_TRUE(cap.Contains(c.report)) << c.directory << ": " << cap.Text();
  }
}

}  // namespace
