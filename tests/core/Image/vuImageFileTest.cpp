#include "core/Image/vuImageFile.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ImageFileKind, ExtensionsInAnyCase) {
  struct Case {
    const char* path;
    bool found;
    int kind;
  };
  const Case cases[] = {
      {"scene.xml", true, 0},    {"a/b/data.DAT", true, 1}, {"frame.Bmp", true, 2},
      {"kf.jpg", true, 3},       {"kf.JPEG", true, 4},      {"kf.jpeg", true, 4},
      {"target.png", false, -1}, {"xml", false, -1},        {".XML", true, 0},
      {"", false, -1},           {"a.xmlx", false, -1},
  };
  for (const Case& c : cases) {
    int kind = -1;
    EXPECT_EQ(GetImageFileKind(c.path, kind), c.found) << c.path;
    EXPECT_EQ(kind, c.kind) << c.path;
  }
  int kind = -1;
  EXPECT_TRUE(GetImageFileKind(std::string(256, 'a') + ".bmp", kind));  // 260 characters
  EXPECT_FALSE(GetImageFileKind(std::string(257, 'a') + ".bmp", kind));
}

}  // namespace
