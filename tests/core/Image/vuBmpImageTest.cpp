/*
 * Builds small pictures, fills them from 16, 24 and 32 bit sources and checks the stored pixels or
 * the bytes of the written BMP file. Sizes and paths that must be refused are covered too, as is a
 * picture with no pixels. A picture from CreateBmpImage is handed back with FreeBmpImage once the
 * checks are done.
 */
#include "core/Image/vuBmpImage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Reads four bytes, lowest first. The top byte is widened to unsigned before the shift, because
// 0x80 or more shifted by 24 doesn't fit an int.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}
uint16_t U16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// The file is named after the running test, so tests don't overwrite each other's, and is removed
// once read.
std::vector<uint8_t> WriteAndRead(const vusBmpImage* image) {
  std::string path = ::testing::TempDir() + "vu_bmp_" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".bmp";
  EXPECT_TRUE(WriteBmpFile(path.c_str(), image));
  std::ifstream in(path, std::ios::binary);
  // Stream buffer iterators take the raw bytes without skipping white space. The extra parentheses
  // keep the line from being read as a function declaration.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(path.c_str());
  return bytes;
}

TEST(BmpImage, HeaderOf54BytesAndPaddedRows) {
  // The stride is three bytes a pixel rounded up to a multiple of 4: width 2 needs 6 and gets 8,
  // width 5 needs 15 and gets 16, width 4 needs 12 and gets no padding.
  struct Case {
    int width;
    int height;
    uint32_t stride;
  };
  for (Case c : {Case{4, 2, 12}, Case{2, 3, 8}, Case{1, 1, 4}, Case{5, 2, 16}}) {
    vusBmpImage* image = CreateBmpImage(c.width, c.height);
    ASSERT_NE(image, nullptr);
    std::vector<uint8_t> source(c.width * c.height * 3);
    // Counting from 1 keeps zero out of the source (the largest picture ends at 30), so a pixel
    // can't pass for padding.
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i + 1);
    FillBmpImage(image, source.data(), 24);
    std::vector<uint8_t> file = WriteAndRead(image);
    FreeBmpImage(image);

    uint32_t imageSize = c.stride * c.height;
    // For 4 by 2 this is 54 + 12 * 2 = 78 bytes.
    ASSERT_EQ(file.size(), 54 + imageSize) << c.width;
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(U32(file, 2), 54 + imageSize);
    EXPECT_EQ(U16(file, 6), 0);
    EXPECT_EQ(U16(file, 8), 0);
    EXPECT_EQ(U32(file, 10), 54u);
    EXPECT_EQ(U32(file, 14), 40u);
    EXPECT_EQ(U32(file, 18), static_cast<uint32_t>(c.width));
    EXPECT_EQ(U32(file, 22), static_cast<uint32_t>(c.height));
    EXPECT_EQ(U16(file, 26), 1);
    EXPECT_EQ(U16(file, 28), 24);
    EXPECT_EQ(U32(file, 30), 0u);
    EXPECT_EQ(U32(file, 34), imageSize);
    EXPECT_EQ(U32(file, 38), 1u);
    EXPECT_EQ(U32(file, 42), 1u);
    EXPECT_EQ(U32(file, 46), 0u);
    EXPECT_EQ(U32(file, 50), 0u);
    // Rows in source order, each followed by zero padding.
    for (int y = 0; y < c.height; ++y) {
      const uint8_t* row = &file[54 + y * c.stride];
      for (int i = 0; i < c.width * 3; ++i)
        EXPECT_EQ(row[i], source[y * c.width * 3 + i]) << c.width << " row " << y;
      for (uint32_t i = c.width * 3; i < c.stride; ++i) EXPECT_EQ(row[i], 0);
    }
  }
}

TEST(BmpImage, SixteenAndThirtyTwoBitSources) {
  vusBmpImage* image = CreateBmpImage(2, 1);
  ASSERT_NE(image, nullptr);
  const uint8_t words[] = {0xFF, 0x7F, 0x1F, 0x7C};  // 0x7FFF; 0x7C1F: red and blue full
  FillBmpImage(image, words, 16);
  // Each 5-bit channel is moved up by 3 bits, so a full 31 becomes 0xF8 and not 0xFF. The bytes
  // come out blue, green, red: 0x7C1F gives F8 00 F8.
  const uint8_t expected16[] = {0xF8, 0xF8, 0xF8, 0xF8, 0x00, 0xF8};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(image->pixels[i], expected16[i]) << i;

  const uint8_t quads[] = {1, 2, 3, 4, 5, 6, 7, 8};
  FillBmpImage(image, quads, 32);
  // The fourth byte of each source pixel is dropped, here 4 and 8.
  const uint8_t expected32[] = {1, 2, 3, 5, 6, 7};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(image->pixels[i], expected32[i]) << i;

  FillBmpImage(image, quads, 8);  // unknown depth: unchanged
  // A null source is ignored as well, so the pixels of the 32 bit fill must still stand.
  FillBmpImage(image, nullptr, 24);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(image->pixels[i], expected32[i]) << i;
  FreeBmpImage(image);
}

TEST(BmpImage, RefusesBadSizesAndPaths) {
  EXPECT_EQ(CreateBmpImage(-1, 4), nullptr);
  EXPECT_EQ(CreateBmpImage(4, -1), nullptr);
  // One row alone takes 300000 bytes, and 100000 of them make 30000000000.
  EXPECT_EQ(CreateBmpImage(100000, 100000), nullptr);  // over 2 GB
  vusBmpImage* image = CreateBmpImage(2, 2);
  EXPECT_FALSE(WriteBmpFile(nullptr, image));
  EXPECT_FALSE(WriteBmpFile((::testing::TempDir() + "no_such_dir_vu/a.bmp").c_str(), image));
  EXPECT_FALSE(WriteBmpFile("x.bmp", nullptr));
  FreeBmpImage(image);
}

// A picture of no pixels is written as its 54 bytes of headers.
TEST(BmpImage, EmptyPictureIsHeadersOnly) {
  vusBmpImage* image = CreateBmpImage(0, 4);
  // A width of zero is accepted, unlike the negative sizes above.
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->imageSize, 0u);
  EXPECT_EQ(image->fileSize, 54u);
  FillBmpImage(image, "", 24);
  const std::string path = ::testing::TempDir() + "vu_empty.bmp";
  EXPECT_TRUE(WriteBmpFile(path.c_str(), image));
  FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  std::fseek(file, 0, SEEK_END);
  EXPECT_EQ(std::ftell(file), 54);
  std::fclose(file);
  std::remove(path.c_str());
  FreeBmpImage(image);
}

}  // namespace
