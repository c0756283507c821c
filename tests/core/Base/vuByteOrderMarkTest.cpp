#include "core/Base/vuByteOrderMark.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Only the three bytes of the mark at the very start go; a part of it, or
// the mark later in the text, is text.
TEST(ByteOrderMark, SkippedOnlyWholeAndAtTheStart) {
  const struct {
    std::string text;
    bool skipped;
    std::string rest;
  } cases[] = {
      {"\xEF\xBB\xBF[GLOBAL]\n", true, "[GLOBAL]\n"},
      {"\xEF\xBB\xBF", true, ""},
      {"[GLOBAL]\n", false, "[GLOBAL]\n"},
      {"\xEF\xBB", false, "\xEF\xBB"},
      {"\xEF\xBB[", false, "\xEF\xBB["},
      {"a\xEF\xBB\xBF", false, "a\xEF\xBB\xBF"},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(SkipByteOrderMark(text), c.skipped) << c.rest;
    EXPECT_EQ(text, c.rest);

    // A stream reads on from after the mark, or from where it was.
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fwrite(c.text.data(), 1, c.text.size(), file);
    std::rewind(file);
    EXPECT_EQ(SkipByteOrderMark(file), c.skipped) << c.rest;
    std::string read;
    for (int ch = std::fgetc(file); ch != EOF; ch = std::fgetc(file)) read += static_cast<char>(ch);
    EXPECT_EQ(read, c.rest);
    std::fclose(file);
  }
  EXPECT_FALSE(SkipByteOrderMark(static_cast<FILE*>(nullptr)));
}

}  // namespace
