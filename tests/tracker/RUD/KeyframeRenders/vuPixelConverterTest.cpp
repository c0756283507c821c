/*
 * Checks each entry of the pixel converter table against a plain per-pixel model: the index is
 * decoded into outputs, colour layout, channel swap and flips, the entry converts a small 3 x 2
 * image, and the results are compared byte by byte.
 */
#include "tracker/RUD/KeyframeRenders/vuPixelConverter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A 3 x 2 image; pixel (x, y) holds bytes (10 y + x, 100 + 10 y + x, 200 + x, 50 + y) for
// four-byte sources, the first three for three-byte ones.
std::vector<uint8_t> Source(int bytes) {
  std::vector<uint8_t> s;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      const uint8_t p[4] = {static_cast<uint8_t>(10 * y + x), static_cast<uint8_t>(100 + 10 * y + x),
                            static_cast<uint8_t>(200 + x), static_cast<uint8_t>(50 + y)};
      s.insert(s.end(), p, p + bytes);
    }
  return s;
}

TEST(PixelConverter, EveryEntryFollowsItsIndex) {
  for (int index = 0; index < kPixelConverterCount; ++index) {
    SCOPED_TRACE(index);
    // Index 100 gives L = 1, C = 2, O = 1 and F = 0: a four-byte source written as three swapped
    // colour bytes plus grey. From 128 on only grey is written and F alone varies.
    const int L = index < 128 ? index / 64 : 2, C = index < 128 ? (index / 16) % 4 : 0;
    const int O = index < 128 ? (index / 4) % 4 : 0, F = index % 4;
    const int sb = C < 2 ? 3 : 4, db = (C == 0 || C == 2) ? 3 : 4;
    const std::vector<uint8_t> source = Source(sb);
    std::vector<uint8_t> colour(3 * 2 * 4, 0xEE), grey(6, 0xEE);
    PixelConverterTable[index](L >= 1 ? grey.data() : nullptr, L < 2 ? colour.data() : nullptr,
                               source.data(), 3, 2);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        const int sy = (F & 1) ? 1 - y : y, sx = (F & 2) ? 2 - x : x;
        const uint8_t* s = &source[(sy * 3 + sx) * sb];
        if (L < 2) {
          const uint8_t* d = &colour[(y * 3 + x) * db];
          const bool swap = O == 1 || O == 2;
          EXPECT_EQ(d[0], swap ? s[2] : s[0]);
          EXPECT_EQ(d[1], s[1]);
          EXPECT_EQ(d[2], swap ? s[0] : s[2]);
          if (db == 4) {
            EXPECT_EQ(d[3], sb == 4 ? s[3] : 255);
          }
        }
        if (L >= 1) {
          // Grey is the source's second byte copied as it is, not a weighted sum.
          EXPECT_EQ(grey[y * 3 + x], s[1]);
        }
      }
  }
}

}  // namespace
