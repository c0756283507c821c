/*
 * Generates a copy routine for each supported layout at compile time and gathers their addresses
 * in one table. The layout choices are template constants, so a caller selects the routine once by
 * index and then passes only buffers and a size.
 */
#include "tracker/RUD/KeyframeRenders/vuPixelConverter.h"

#include <cstring>
#include <utility>

namespace {

template <int L, int C, int O, int F>
void Convert(uint8_t* grey, uint8_t* destination, const uint8_t* source, int width, int height) {
  constexpr bool kColour = L < 2;
  constexpr bool kGrey = L >= 1;
  constexpr int kSrc = (C < 2) ? 3 : 4;
  constexpr int kDst = (C == 0 || C == 2) ? 3 : 4;
  constexpr bool kSwap = (O == 1 || O == 2);
  if (width <= 0 || height <= 0) return;
  const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
  if (kColour && !kGrey && C == 0 && !kSwap && F == 0) {  // entry 0: one block
    std::memcpy(destination, source, w * h * 3);
    return;
  }
  for (size_t y = 0; y < h; ++y) {
    // Bit 1 of F reverses the row order and bit 2 the column order: with height 4 and F = 1,
    // destination row 0 reads source row 3.
    const size_t sy = (F & 1) ? h - 1 - y : y;
    for (size_t x = 0; x < w; ++x) {
      const size_t sx = (F & 2) ? w - 1 - x : x;
      const uint8_t* s = source + (sy * w + sx) * kSrc;
      if (kColour) {
        uint8_t* d = destination + (y * w + x) * kDst;
        d[0] = kSwap ? s[2] : s[0];
        d[1] = s[1];
        d[2] = kSwap ? s[0] : s[2];
        if (kDst == 4) d[3] = (kSrc == 4) ? s[3] : 255;
      }
      if (kGrey) grey[y * w + x] = s[1];
    }
  }
}

// Splits the index into its digits: 86 is 64 + 16 + 4 + 2, so L = 1, C = 1, O = 1 and F = 2.
template <int I>
constexpr vuPixelConverter Entry() {
  if constexpr (I < 128)
    return &Convert<I / 64, (I / 16) % 4, (I / 4) % 4, I % 4>;
  else
    return &Convert<2, 0, 0, I - 128>;  // one-channel image only (three-byte source)
}

template <size_t... I>
constexpr auto MakeTable(std::index_sequence<I...>) {
  struct Table {
    vuPixelConverter entries[sizeof...(I)];
  };
  return Table{{Entry<static_cast<int>(I)>()...}};
}

constexpr auto kTable = MakeTable(std::make_index_sequence<kPixelConverterCount>());

}  // namespace

const vuPixelConverter* const PixelConverterTable = kTable.entries;
