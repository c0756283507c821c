#pragma once
// OpenAL buffer formats of the sound files and the size of a streamed buffer.

#include <cstdint>

/// The OpenAL format of 8- or 16-bit samples in 1, 2, 4 or 6 channels (the
/// multichannel ones by their extension names); 0 for any other layout. Needs
/// a current context.
int32_t ALFormatForLayout(int channels, int bitsPerSample);

/// A quarter of a second of audio, rounded down to whole frames of blockAlign
/// bytes; 0 when not even one frame fits.
uint32_t QuarterSecondBytes(uint32_t bytesPerSecond, uint32_t blockAlign);
