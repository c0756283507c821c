/*
 * Checks the conversion of decoded pictures into stored frame blocks, whose rows run bottom-up and
 * are padded to a multiple of four bytes. A small two-coloured picture goes through Convert for
 * each pixel format code, and the bytes are compared at offsets computed with FrameRowBytes.
 * Callers size the destination with FrameBlockBytes before converting, and read GetError after a
 * refusal. Other tests cover refused input, the size arithmetic and scaling.
 */
#include "video/Video/vuFrameConverter.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <cstdlib>
#include <vector>

namespace {

// A 6 x 2 BGR24 picture: upper row blue-ish (B 200, G 100, R 50), lower row
// pure red.
struct TwoRows {
  static constexpr int kWidth = 6;
  std::vector<uint8_t> pixels = std::vector<uint8_t>(kWidth * 3 * 2);
  TwoRows() {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* top = &pixels[x * 3];
      top[0] = 200, top[1] = 100, top[2] = 50;
      // Source rows are packed without padding, so the lower row starts at pixel 6, byte 18.
      uint8_t* bottom = &pixels[(kWidth + x) * 3];
      bottom[0] = 0, bottom[1] = 0, bottom[2] = 255;
    }
  }
  bool ConvertTo(vucFrameConverter& converter, int stored, std::vector<uint8_t>& out) {
    const vuePixelFormat code = PixelFormatOf(stored);
    // The filler is neither 0 nor 255, so a byte that Convert leaves unwritten does not pass for a
    // black, red or opaque one.
    out.assign(FrameBlockBytes(code, kWidth, 2), 0xEE);
    // BGR24 is a packed format: the first plane holds everything and the other three stay null.
    const uint8_t* planes[4] = {pixels.data(), nullptr, nullptr, nullptr};
    const int strides[4] = {kWidth * 3, 0, 0, 0};
    return converter.Convert(planes, strides, AV_PIX_FMT_BGR24, kWidth, 2, out.data(), code,
                             kWidth, 2);
  }
};

TEST(FrameConverter, RowsAreStoredBottomUpInTheByteOrderOfEachCode) {
  struct Case {
    int code;
    std::vector<int> lowerPixel;  // first stored row = lower picture row (red)
    std::vector<int> upperPixel;  // second stored row = upper picture row
  };
  // The source has no alpha, so the four-byte codes must get 255 there.
  const Case cases[] = {
      {3, {255, 0, 0}, {50, 100, 200}},            // RGB24
      {4, {0, 0, 255}, {200, 100, 50}},            // BGR24
      {7, {255, 0, 0, 255}, {50, 100, 200, 255}},  // RGB32: R, G, B, A
      {38, {255, 0, 0, 255}, {50, 100, 200, 255}}, // ARGB32 read as RGBA
      {23, {0, 0, 255, 255}, {200, 100, 50, 255}}, // BGR32
  };
  // One converter serves all the codes, so it also has to cope with a destination format that
  // changes between calls.
  vucFrameConverter converter;
  TwoRows source;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    std::vector<uint8_t> out;
    ASSERT_TRUE(source.ConvertTo(converter, c.code, out)) << converter.GetError();
    // Includes the padding: 6 RGB24 pixels take 18 bytes but the row is 20, so the upper picture
    // row starts at out[20].
    const int row = FrameRowBytes(PixelFormatOf(c.code), TwoRows::kWidth);
    const size_t bytes = c.lowerPixel.size();
    for (int x = 0; x < TwoRows::kWidth; ++x)
      for (size_t b = 0; b < bytes; ++b) {
        EXPECT_EQ(out[x * bytes + b], c.lowerPixel[b]);
        EXPECT_EQ(out[row + x * bytes + b], c.upperPixel[b]);
      }
  }
}

TEST(FrameConverter, LumaFormatsKeepTheirLayout) {
  vucFrameConverter converter;
  TwoRows source;
  std::vector<uint8_t> out;
  // Luma of pure red is about 82 (video range), of the upper colour about 101.
  ASSERT_TRUE(source.ConvertTo(converter, 12, out));
  EXPECT_NEAR(out[0], 76, 8);  // full-range grey of red
  // A grey row of 6 is padded to 8, so this reads out[8], the first upper pixel. Its grey is about
  // 0.299 x 50 + 0.587 x 100 + 0.114 x 200 = 96, against 76 for red.
  EXPECT_GT(out[FrameRowBytes(vuePixelFormat_GRAY8, 6)], out[0]);
  // Both codes store two pixels in four bytes as Y0 U Y1 V, so luma sits at the even offsets.
  for (int code : {39, 2}) {
    ASSERT_TRUE(source.ConvertTo(converter, code, out));
    EXPECT_NEAR(out[0], 82, 4);   // Y0
    EXPECT_NEAR(out[2], 82, 4);   // Y1
    EXPECT_NEAR(out[3], 240, 6);  // V of red
  }
  // Here chroma comes first, which moves luma to the odd offsets.
  for (int code : {21, 41}) {
    ASSERT_TRUE(source.ConvertTo(converter, code, out));
    EXPECT_NEAR(out[1], 82, 4);  // U Y0 V Y1
    EXPECT_NEAR(out[2], 240, 6);
  }
}

TEST(FrameConverter, UnsupportedCodesAndBadInputAreRefused) {
  vucFrameConverter converter;
  TwoRows source;
  std::vector<uint8_t> out;
  for (int code : {0, 1, 40, 42, -1}) {
    EXPECT_FALSE(FrameFormatIsSupported(PixelFormatOf(code))) << code;
    EXPECT_EQ(FrameBlockBytes(PixelFormatOf(code), 6, 2), 0u);
    // FrameBlockBytes gives 0 for these codes, so the buffer is sized by hand. The destination is
    // then a valid pointer, and the refusal is due to the code alone.
    out.assign(64, 0);
    const uint8_t* planes[4] = {source.pixels.data(), nullptr, nullptr, nullptr};
    const int strides[4] = {18, 0, 0, 0};
    EXPECT_FALSE(converter.Convert(planes, strides, AV_PIX_FMT_BGR24, 6, 2, out.data(),
                                   PixelFormatOf(code), 6, 2));
    EXPECT_FALSE(converter.GetError().empty());
  }
  const uint8_t* planes[4] = {source.pixels.data(), nullptr, nullptr, nullptr};
  const int strides[4] = {18, 0, 0, 0};
  out.assign(FrameBlockBytes(vuePixelFormat_RGB24, 6, 2), 0);
  const vuePixelFormat rgb24 = vuePixelFormat_RGB24;
  // Each of these calls spoils one argument and keeps the rest valid: a source width of 0, an
  // unknown source format, then a null destination.
  EXPECT_FALSE(converter.Convert(planes, strides, AV_PIX_FMT_BGR24, 0, 2, out.data(), rgb24, 6, 2));
  EXPECT_FALSE(converter.Convert(planes, strides, -5, 6, 2, out.data(), rgb24, 6, 2));
  EXPECT_FALSE(converter.Convert(planes, strides, AV_PIX_FMT_BGR24, 6, 2, nullptr, rgb24, 6, 2));
}

TEST(FrameConverter, RowsArePaddedAndBlocksCoverTheTableSize) {
  struct Case {
    int code, width, row;
  };
  // Rows round up to a multiple of four: 5 RGB24 pixels take 15 bytes and give 16, 3 pixels of
  // code 39 take 6 and give 8, while 4 RGB24 pixels already fill 12.
  const Case cases[] = {{3, 5, 16}, {3, 4, 12}, {12, 5, 8}, {39, 3, 8}, {7, 3, 12}, {11, 3, 8}};
  for (const Case& c : cases) {
    EXPECT_EQ(FrameRowBytes(PixelFormatOf(c.code), c.width), c.row) << c.code << " " << c.width;
    EXPECT_EQ(FrameBlockBytes(PixelFormatOf(c.code), c.width, 7), static_cast<size_t>(c.row) * 7);
  }
  EXPECT_EQ(FrameRowBytes(vuePixelFormat_RGB24, 0), 0);
  EXPECT_EQ(FrameBlockBytes(vuePixelFormat_RGB24, 4, 0), 0u);
}

TEST(FrameConverter, ScalesToTheDestinationSize) {
  std::vector<uint8_t> pixels(8 * 8 * 3, 0);
  // Green is the middle byte in both BGR and RGB, so the expected values do not depend on the
  // channel swap.
  for (size_t i = 0; i < pixels.size(); i += 3) pixels[i + 1] = 200;  // green
  vucFrameConverter converter;
  const uint8_t* planes[4] = {pixels.data(), nullptr, nullptr, nullptr};
  const int strides[4] = {24, 0, 0, 0};
  std::vector<uint8_t> out(FrameBlockBytes(vuePixelFormat_RGB24, 4, 4));
  ASSERT_TRUE(converter.Convert(planes, strides, AV_PIX_FMT_BGR24, 8, 8, out.data(),
                                vuePixelFormat_RGB24, 4, 4));
  // A row of 4 pixels takes 12 bytes and needs no padding, so steps of 3 land on pixels throughout
  // the block.
  for (size_t i = 0; i < out.size(); i += 3) {
    EXPECT_EQ(out[i], 0);
    EXPECT_NEAR(out[i + 1], 200, 1);
  }
}

}  // namespace
