/*
 * Pins the low-byte-first layout of values appended to a byte vector, and the bounds checks when
 * values are read back from a buffer or a C stream. Buffer reads share a position that moves past
 * each value on success, so they must follow the order and types of the writes. A refused read
 * leaves both the position and the destination as they were.
 */
#include "core/Base/vuByteOrder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

using namespace vuByteOrder;

TEST(vuByteOrder, ValuesAreWrittenLowByteFirstAndReadBack) {
  std::vector<uint8_t> out;
  Append(out, int8_t(-2));
  Append(out, uint16_t(0x1234));
  Append(out, int32_t(-2));
  Append(out, uint64_t(0x0102030405060708ull));
  Append(out, 1.0f);
  Append(out, -2.5);
  // Negative integers are two's complement, so int32 -2 is 0xFFFFFFFE and its FE comes first.
  // Floating values are their IEEE 754 bits: 1.0f is 0x3F800000.
  const std::vector<uint8_t> expected = {
      0xFE,                                            // int8 -2
      0x34, 0x12,                                      // uint16
      0xFE, 0xFF, 0xFF, 0xFF,                          // int32 -2
      0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,  // uint64
      0x00, 0x00, 0x80, 0x3F,                          // float 1.0
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0xC0,  // double -2.5
  };
  EXPECT_EQ(out, expected);

  size_t pos = 0;
  int8_t a;
  uint16_t b;
  int32_t c;
  uint64_t d;
  float e;
  double f;
  // The && chain fixes the order of the reads, which start at offsets 0, 1, 3, 7, 15 and 19 and
  // end at 27.
  ASSERT_TRUE(Read(out, pos, a) && Read(out, pos, b) && Read(out, pos, c) && Read(out, pos, d) &&
              Read(out, pos, e) && Read(out, pos, f));
  EXPECT_EQ(a, -2);
  EXPECT_EQ(b, 0x1234);
  EXPECT_EQ(c, -2);
  EXPECT_EQ(d, 0x0102030405060708ull);
  EXPECT_EQ(e, 1.0f);
  EXPECT_EQ(f, -2.5);
  EXPECT_EQ(pos, out.size());
  EXPECT_FALSE(Read(out, pos, a)) << "nothing past the end";
}

TEST(vuByteOrder, ShortBuffersAreRefusedWithoutMoving) {
  const std::vector<uint8_t> three = {1, 2, 3};
  size_t pos = 0;
  int32_t value = 77;
  EXPECT_FALSE(Read(three, pos, value));
  EXPECT_EQ(pos, 0u);
  EXPECT_EQ(value, 77);
  int16_t pair[2] = {9, 9};
  // Three bytes would hold one int16, but two need four: the array is refused whole, with no first
  // element filled.
  EXPECT_FALSE(ReadArray(three.data(), three.size(), pos, pair, 2));
  EXPECT_EQ(pair[0], 9);
  pos = 5;  // beyond the end
  uint8_t byte;
  // An unsigned size - pos would wrap here (3 - 5), so the position itself has to be checked too.
  EXPECT_FALSE(Read(three, pos, byte));
  // A huge count cannot wrap the bounds test.
  pos = 1;
  EXPECT_FALSE(ReadArray(three.data(), three.size(), pos, pair, SIZE_MAX / 2));
}

TEST(vuByteOrder, StreamsRoundTripAndReportShortReads) {
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  std::vector<double> values(3000);
  for (size_t i = 0; i < values.size(); ++i) values[i] = std::sqrt(static_cast<double>(i));
  ASSERT_TRUE(WriteArray(f, values.data(), values.size()));
  ASSERT_TRUE(Write(f, int32_t(-7)));
  std::rewind(f);
  // Remaining counts from the current position, hence the rewind: 24004 bytes.
  EXPECT_EQ(Remaining(f), static_cast<int64_t>(3000 * 8 + 4));
  EXPECT_TRUE(CanRead(f, 3000, 8));
  // 3001 doubles need 24008 bytes, four more than there are.
  EXPECT_FALSE(CanRead(f, 3001, 8));
  std::vector<double> back(3000);
  ASSERT_TRUE(ReadArray(f, back.data(), back.size()));
  EXPECT_EQ(back, values);
  int32_t last = 0;
  ASSERT_TRUE(Read(f, last));
  EXPECT_EQ(last, -7);
  EXPECT_FALSE(Read(f, last));
  EXPECT_EQ(Remaining(f), 0);
  std::fclose(f);
  EXPECT_FALSE(Write(static_cast<FILE*>(nullptr), 1.0));
  // -1 tells a null stream from one at its end, which gives 0.
  EXPECT_EQ(Remaining(nullptr), -1);
}

}  // namespace
