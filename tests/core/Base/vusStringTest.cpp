/*
 * Pins down how vusString looks after its text: data points to the buffer, capacity counts
 * characters without the terminator, and the length is cached with lengthValid telling whether it
 * can be used. The tests go from construction and copying through replacing, appending and
 * comparing to edits, conversions and line reading. Code that writes through data must clear
 * lengthValid or call Recount before it asks for Length. Conversions leave their outcome in a code
 * shared by all strings, so it has to be read before the next conversion.
 */
#include "core/Base/vusString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(vusStringBuffer, ConstructionAndCopies) {
  vusString text("hello");
  EXPECT_EQ(text.capacity, 255);
  EXPECT_EQ(text.Length(), 5);
  EXPECT_STREQ(text.data, "hello");

  vusString empty;
  EXPECT_EQ(empty.capacity, 255);
  EXPECT_EQ(empty.Length(), 0);
  EXPECT_STREQ(empty.c_str(), "");

  vusString copy(text);
  EXPECT_NE(copy.data, text.data);
  EXPECT_STREQ(copy.data, "hello");
  // Writing into the copy would show up in the original if both shared one buffer.
  copy.data[0] = 'j';
  EXPECT_STREQ(text.data, "hello");

  const std::string big(300, 'b');
  vusString large(big.c_str());
  vusString largeCopy(large);
  EXPECT_EQ(largeCopy.Length(), 300);
  EXPECT_EQ(largeCopy.c_str(), big);

  text = largeCopy;
  EXPECT_EQ(text.c_str(), big);
  // Through the reference this is still an assignment of the object to itself, where releasing the
  // old buffer before reading the source would lose the text.
  const vusString& self = text;
  text = self;  // self assignment keeps the text
  EXPECT_EQ(text.c_str(), big);
}

TEST(vusStringBuffer, ReserveFreeResize) {
  vusString text("abc");
  // Reserve sets exactly the capacity asked for, even below the 255 of a new string, and drops the
  // text.
  text.Reserve(10);
  EXPECT_EQ(text.capacity, 10);
  EXPECT_EQ(text.Length(), 0);
  EXPECT_STREQ(text.data, "");

  text.Assign("abcdef");
  char* buffer = text.data;
  text.Resize(4);  // big enough already: same buffer, emptied
  EXPECT_EQ(text.data, buffer);
  EXPECT_EQ(text.capacity, 10);
  EXPECT_EQ(text.Length(), 0);
  EXPECT_STREQ(text.data, "");

  text.Assign("abc");
  text.Resize(40);  // replaced: the old text is discarded
  EXPECT_EQ(text.capacity, 40);
  EXPECT_EQ(text.Length(), 0);
  EXPECT_STREQ(text.data, "");

  // A freed string has a null data pointer and capacity 0, unlike an empty one, whose data is "".
  text.Free();
  EXPECT_EQ(text.data, nullptr);
  EXPECT_EQ(text.capacity, 0);
  EXPECT_EQ(text.Length(), 0);
  text.Assign("back");  // a freed string works again
  EXPECT_STREQ(text.data, "back");
}

TEST(vusStringBuffer, AssignGrowsOnlyWhenNeeded) {
  vusString text("short");
  char* buffer = text.data;
  text.Assign("other");
  EXPECT_EQ(text.data, buffer);
  EXPECT_EQ(text.Length(), 5);

  const std::string big(1000, 'z');
  text.Assign(big.c_str());
  // Growth goes to the exact length needed, with no spare room.
  EXPECT_EQ(text.capacity, 1000);
  EXPECT_EQ(text.c_str(), big);

  text.Assign(nullptr);
  EXPECT_EQ(text.Length(), 0);
  EXPECT_STREQ(text.c_str(), "");

  text.Assign("abcdef");
  // Source and destination overlap: "cdef" moves two places to the front, so the copy must cope
  // with overlap and must not empty the buffer first.
  text.Assign(text.data + 2);  // source inside the buffer
  EXPECT_STREQ(text.data, "cdef");

  // The arguments are start index and count. A count beyond the end is cut, so 50 characters from
  // index 2 of "0123" give "23"; a start beyond the end gives an empty text.
  text.AssignRange("0123456789", 3, 4);
  EXPECT_STREQ(text.data, "3456");
  text.AssignRange("0123", 2, 50);
  EXPECT_STREQ(text.data, "23");
  text.AssignRange("0123", 9, 2);
  EXPECT_STREQ(text.data, "");
}

TEST(vusStringAppend, EmptyTakesTheAssignmentPath) {
  vusString text;
  const std::string big(400, 'a');
  text += big.c_str();
  EXPECT_EQ(text.Length(), 400);
  EXPECT_GE(text.capacity, 400);
  EXPECT_EQ(text.c_str(), big);
}

TEST(vusStringAppend, GrowsToExactlyTheNewLength) {
  vusString text("abc");
  text += "def";
  EXPECT_EQ(text.capacity, 255);
  EXPECT_STREQ(text.data, "abcdef");

  const std::string big(300, 'x');
  text += big.c_str();
  // 6 characters held plus 300 added make 306, again without spare room.
  EXPECT_EQ(text.capacity, 306);
  EXPECT_EQ(text.Length(), 306);
  EXPECT_EQ(text.c_str(), "abcdef" + big);

  // The cast picks the const char* overload; appending null adds nothing.
  text += static_cast<const char*>(nullptr);
  EXPECT_EQ(text.Length(), 306);

  vusString word("ab");
  // The source grows while it is being appended, so its length has to be fixed before the first
  // write overwrites its terminator.
  word += word;  // itself
  EXPECT_STREQ(word.data, "abab");
  // The source is the second "ab" of "abab", inside the buffer that is written to.
  word += word.data + 2;  // a part of its own buffer
  EXPECT_STREQ(word.data, "ababab");
  word += '!';
  EXPECT_STREQ(word.data, "ababab!");
  vusString other("++");
  word += other;
  EXPECT_STREQ(word.data, "ababab!++");
}

TEST(vusStringAppend, EnsureCapacityKeepsText) {
  vusString text("keep");
  // Zero and negative sizes are refused, even though the buffer already has room.
  EXPECT_FALSE(text.EnsureCapacity(0));
  EXPECT_FALSE(text.EnsureCapacity(-5));
  char* buffer = text.data;
  EXPECT_TRUE(text.EnsureCapacity(100));
  EXPECT_EQ(text.data, buffer);
  EXPECT_TRUE(text.EnsureCapacity(1000));
  EXPECT_EQ(text.capacity, 1000);
  EXPECT_STREQ(text.data, "keep");
  EXPECT_EQ(text.Length(), 4);

  vusString freed("x");
  freed.Free();
  EXPECT_TRUE(freed.EnsureCapacity(8));
  EXPECT_STREQ(freed.c_str(), "");
}

TEST(vusStringLength, RecountAfterDirectWrites) {
  vusString text("abc");
  // The write bypasses the class, so the cached length would stay 3; clearing lengthValid makes
  // the next Length count the 11 characters and set the flag again.
  std::strcpy(text.data, "longer text");
  text.lengthValid = false;
  EXPECT_EQ(text.Length(), 11);
  EXPECT_TRUE(text.lengthValid);

  // No terminator anywhere in the buffer: length 0, nothing read beyond it.
  vusString full;
  full.Reserve(8);
  // Nine bytes cover the eight characters of capacity and the place of the terminator.
  std::memset(full.data, 'x', 9);
  full.Recount();
  EXPECT_EQ(full.Length(), 0);
}

TEST(vusStringCompare, NullsAndTexts) {
  vusString abc("abc");
  // Free leaves these strings with null data. Null equals null and sorts before any text, even
  // before "".
  vusString null("x");
  null.Free();
  vusString otherNull("y");
  otherNull.Free();

  EXPECT_TRUE(abc == "abc");
  EXPECT_TRUE(abc != "abd");
  EXPECT_LT(abc.Compare("abd"), 0);
  EXPECT_GT(abc.Compare("ab"), 0);
  EXPECT_TRUE(abc == vusString("abc"));
  EXPECT_EQ(abc.CompareN("abX", 2), 0);
  EXPECT_NE(abc.CompareN("abX", 3), 0);

  EXPECT_TRUE(null == otherNull);
  EXPECT_EQ(null.Compare(static_cast<const char*>(nullptr)), 0);
  EXPECT_LT(null.Compare("abc"), 0);
  EXPECT_LT(null.Compare(""), 0);
  EXPECT_GT(abc.Compare(null), 0);
  EXPECT_TRUE(abc != static_cast<const char*>(nullptr));
  EXPECT_TRUE(null.IsEmpty());
}

TEST(vusStringEdit, SearchSplitAndRemove) {
  vusString text("Path/To/File");
  EXPECT_EQ(text.Find('/'), 4);
  // The search starts at the given index, but the result is still counted from the start of the
  // text.
  EXPECT_EQ(text.Find('/', 5), 7);
  EXPECT_EQ(text.Find('#'), -1);
  EXPECT_EQ(text.Find("To"), 5);
  EXPECT_EQ(text.Find("Path", 1), -1);
  EXPECT_EQ(text.Find('/', 99), -1);
  EXPECT_EQ(text.CountFields('/', false), 3);

  vusString rest;
  // Split cuts at the first separator: the left part stays, the remainder goes to rest and the
  // separator is dropped. Without a separator it returns false and empties rest.
  EXPECT_TRUE(text.Split('/', rest));
  EXPECT_STREQ(text.data, "Path");
  EXPECT_EQ(text.Length(), 4);
  EXPECT_STREQ(rest.data, "To/File");
  EXPECT_FALSE(text.Split('/', rest));
  EXPECT_STREQ(rest.c_str(), "");

  vusString spaced(" a b  c ");
  spaced.RemoveBlanks();
  EXPECT_STREQ(spaced.data, "abc");
  spaced.RemoveCharacter('b');
  EXPECT_STREQ(spaced.data, "ac");
  spaced.ToUpper();
  EXPECT_STREQ(spaced.data, "AC");
  spaced.ToLower();
  EXPECT_STREQ(spaced.data, "ac");
  spaced.Clear();
  EXPECT_TRUE(spaced.IsEmpty());

  // The two UTF-8 bytes of the accented letter become one plain e, so seven bytes shrink to six.
  vusString device("Cam\xC3\xA9ra");
  device.NormaliseAnsiText();
  EXPECT_STREQ(device.data, "Camera");
  EXPECT_EQ(device.Length(), 6);
}

TEST(vusStringConvert, ValuesAndLastError) {
  struct Case {
    const char* text;
    int value;
    int error;
  };
  // Code 0 means success, 2 a single word that is no number or does not fit an int, and 3 anything
  // but exactly one word. A failed conversion also returns 0, so only the code tells it from a
  // real zero.
  const Case ints[] = {{" 12 ", 12, 0}, {"0x1F", 31, 0}, {"12abc", 0, 2},
                       {"1 2", 0, 3},   {"", 0, 3},      {"99999999999", 0, 2}};
  for (const Case& c : ints) {
    vusString text(c.text);
    EXPECT_EQ(text.ToInt(), c.value) << c.text;
    EXPECT_EQ(vusString::LastConversionError(), c.error) << c.text;
  }

  EXPECT_FLOAT_EQ(vusString("2.5").ToFloat(), 2.5f);
  EXPECT_EQ(vusString::LastConversionError(), 0);
  EXPECT_EQ(vusString("2.5x").ToFloat(), 0.0f);
  EXPECT_EQ(vusString::LastConversionError(), 2);

  EXPECT_TRUE(vusString("true").ToBool());
  EXPECT_EQ(vusString::LastConversionError(), 0);
  EXPECT_FALSE(vusString("FALSE").ToBool());
  EXPECT_EQ(vusString::LastConversionError(), 0);
  EXPECT_FALSE(vusString("maybe").ToBool());
  EXPECT_EQ(vusString::LastConversionError(), 2);
  // The first word alone would be true, but a second word makes the whole text invalid.
  EXPECT_FALSE(vusString("true false").ToBool());
  EXPECT_EQ(vusString::LastConversionError(), 3);
}

TEST(vusStringFile, ReadsWholeLines) {
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  // Longer than the 255 characters of a new string, so ReadLine has to grow the buffer to return
  // the line in one piece. The line break is kept, and the last line comes back without one
  // because the file has none there.
  const std::string longLine(1000, 'L');
  std::fputs(("first\n" + longLine + "\nlast").c_str(), file);
  std::rewind(file);

  vusString line;
  ASSERT_TRUE(line.ReadLine(file));
  EXPECT_STREQ(line.data, "first\n");
  ASSERT_TRUE(line.ReadLine(file));
  EXPECT_EQ(line.c_str(), longLine + "\n");
  ASSERT_TRUE(line.ReadLine(file));
  EXPECT_STREQ(line.data, "last");
  EXPECT_FALSE(line.ReadLine(file));
  EXPECT_FALSE(line.ReadLine(nullptr));
  std::fclose(file);
}

}  // namespace
