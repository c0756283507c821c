#include "core/Base/vuTextFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string ScratchPath(const char* name) {
  return ::testing::TempDir() + "vu_textfile_" + name;
}

TEST(TextFile, WritesAndReadsBackEveryByte) {
  std::string path = ScratchPath("round.xml");
  const std::string content("<a>\nline two\r\nend\0zero", 23);
  ASSERT_TRUE(WriteTextFile(content, path, 0));
  std::string read = "old";
  ASSERT_TRUE(ReadTextFile(path, read, 0));
  EXPECT_EQ(read, content);  // LF stays LF, CR LF stays CR LF

  ASSERT_TRUE(WriteTextFile("", path, 4));
  ASSERT_TRUE(ReadFileRaw(path, read));
  EXPECT_EQ(read, "");
  std::remove(path.c_str());
}

TEST(TextFile, KindsAndFailuresLeaveTheOutputAlone) {
  std::string path = ScratchPath("kinds.dat");
  ASSERT_TRUE(WriteFileRaw(path, "data"));
  struct Case {
    int kind;
    bool accepted;
  };
  for (Case c : {Case{0, true}, Case{1, true}, Case{2, true}, Case{3, false}, Case{4, true},
                 Case{5, false}, Case{-1, false}}) {
    std::string out = "unchanged";
    EXPECT_EQ(ReadTextFile(path, out, c.kind), c.accepted) << c.kind;
    EXPECT_EQ(out, c.accepted ? "data" : "unchanged") << c.kind;
    EXPECT_EQ(WriteTextFile("data", path, c.kind), c.accepted) << c.kind;
  }
  std::string out = "unchanged";
  EXPECT_FALSE(ReadTextFile(ScratchPath("missing.xml"), out, 0));
  EXPECT_EQ(out, "unchanged");
  EXPECT_FALSE(WriteFileRaw(::testing::TempDir() + "no_such_dir_vu/x.xml", "x"));
  std::remove(path.c_str());
}

// The raw read empties its output once the file is open, so a read that then
// fails (a folder opens but gives no bytes) leaves nothing of the old text.
TEST(TextFile, RawReadEmptiesTheOutputOnceTheFileIsOpen) {
  std::string out = "old";
  EXPECT_FALSE(ReadFileRaw(ScratchPath("missing_raw.xml"), out));
  EXPECT_EQ(out, "old");  // never opened
  EXPECT_FALSE(ReadFileRaw(::testing::TempDir(), out));
  EXPECT_EQ(out, "");
  out = "old";
  EXPECT_FALSE(ReadTextFile(::testing::TempDir(), out, 0));
  EXPECT_EQ(out, "old");  // the text read keeps its output on failure
}

}  // namespace
