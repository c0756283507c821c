#pragma once
// Copy routines between packed 8-bit pixel layouts (texture uploads).
// Entries 0..127 are indexed L*64 + C*16 + O*4 + F:
//   L 0 colour only, 1 also a one-channel image of every source pixel's second byte;
//   C 0 three bytes to three, 1 three to four (fourth 255), 2 four to three, 3 four to four;
//   O 0 and 3 byte order kept, 1 and 2 first and third bytes swapped;
//   F 0 as is, 1 rows reversed, 2 rows mirrored, 3 both.
// Entries 128..131 write only the one-channel image, F = 0..3. Rows are packed
// (no padding); the one-channel image follows the destination's flip.

#include <cstdint>

/// (one-channel destination or null, colour destination or null, source, width, height).
typedef void (*vuPixelConverter)(uint8_t* grey, uint8_t* destination, const uint8_t* source,
                                 int width, int height);

constexpr int kPixelConverterCount = 132;
/// kPixelConverterCount entries.
extern const vuPixelConverter* const PixelConverterTable;
