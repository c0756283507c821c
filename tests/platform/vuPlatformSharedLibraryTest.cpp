#include "platform/vuPlatformSharedLibrary.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Two scratch folders; the second holds a copy of the system's maths library
// under a name of its own.
class PlatformLibraryFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vu_library_folders_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    empty = root + "/empty";
    holder = root + "/holder";
    fs::create_directories(empty);
    fs::create_directories(holder);
    std::string error, system;
    void* maths = PlatformLoadLibrary("libm.so.6", &error);
    ASSERT_NE(maths, nullptr) << error;
    ASSERT_EQ(PlatformGetLibraryPath(maths, system, &error), 0) << error;
    PlatformFreeLibrary(maths, &error);
    fs::copy_file(system, holder + "/libvumaths.so");
  }
  void TearDown() override { fs::remove_all(root); }

  std::string root, empty, holder;
};

TEST_F(PlatformLibraryFolders, LoadsFromTheFirstFolderThatHoldsTheFile) {
  std::string loaded, error;
  void* handle = PlatformLoadLibraryFromFolders("libvumaths.so", {"", empty, holder + "/"}, &loaded, &error);
  ASSERT_NE(handle, nullptr) << error;
  EXPECT_EQ(loaded, holder + "/libvumaths.so");
  EXPECT_NE(PlatformGetLibrarySymbol(handle, "cos", &error), nullptr);
  EXPECT_EQ(PlatformFreeLibrary(handle, &error), 0);
}

TEST_F(PlatformLibraryFolders, NeverSearchesTheSystemFolders) {
  struct Case {
    const char* name;
    std::vector<std::string> folders;
  } cases[] = {
      {"libm.so.6", {empty}},           // the system holds it, the folders do not
      {"libvumaths.so", {}},            // no folder at all
      {"holder/libvumaths.so", {root}}, // a folder part in the name
      {"", {holder}},
  };
  for (const Case& c : cases) {
    std::string loaded = "stale", error;
    EXPECT_EQ(PlatformLoadLibraryFromFolders(c.name, c.folders, &loaded, &error), nullptr) << c.name;
    EXPECT_TRUE(loaded.empty()) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
  // A file that is no library: the loader's refusal, with the file tried.
  fs::create_directories(holder + "/folder.so");
  std::string loaded, error;
  FILE* text = fopen((holder + "/text.so").c_str(), "w");
  ASSERT_NE(text, nullptr);
  fputs("not a library\n", text);
  fclose(text);
  EXPECT_EQ(PlatformLoadLibraryFromFolders("text.so", {holder}, &loaded, &error), nullptr);
  EXPECT_EQ(loaded, holder + "/text.so");
  EXPECT_EQ(PlatformLoadLibraryFromFolders("folder.so", {holder}, &loaded, &error), nullptr);
  EXPECT_TRUE(loaded.empty()) << "a folder is not a library file";
}

}  // namespace
