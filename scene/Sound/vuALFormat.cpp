/*
 * Maps a sample layout to an OpenAL format number and sizes stream blocks in whole frames,
 * answering 0 for input it cannot use.
 */
#include "scene/Sound/vuALFormat.h"

#include <AL/al.h>

int32_t ALFormatForLayout(int channels, int bitsPerSample) {
  if (bitsPerSample != 8 && bitsPerSample != 16) return 0;
  const bool wide = bitsPerSample == 16;
  const char* name = nullptr;
  switch (channels) {
    case 1: return wide ? AL_FORMAT_MONO16 : AL_FORMAT_MONO8;
    case 2: return wide ? AL_FORMAT_STEREO16 : AL_FORMAT_STEREO8;
    case 4: name = wide ? "AL_FORMAT_QUAD16" : "AL_FORMAT_QUAD8"; break;
    case 6: name = wide ? "AL_FORMAT_51CHN16" : "AL_FORMAT_51CHN8"; break;
    default: return 0;
  }
  const ALenum format = alGetEnumValue(name);
  return format > 0 ? format : 0;
}

uint32_t QuarterSecondBytes(uint32_t bytesPerSecond, uint32_t blockAlign) {
  if (blockAlign == 0) return 0;
  const uint32_t quarter = bytesPerSecond / 4;
  // With 44100 bytes per second and a blockAlign of 2, the quarter is 11025 and the result 11024.
  return quarter - quarter % blockAlign;
}
