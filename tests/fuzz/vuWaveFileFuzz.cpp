// libFuzzer target: an input is a WAV file read from a memory stream. What
// opens is read whole, then in buffer-sized pieces from a few data positions,
// as a streamed sound reads it.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "scene/Sound/vuWaveFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!file) return 0;
  vucWaveFile wave;
  if (!wave.Attach(file, true)) return 0;
  std::vector<uint8_t> all;
  wave.ReadAll(all);
  const uint64_t dataSize = wave.GetDataSize();
  std::vector<uint8_t> block(257);
  for (uint64_t position : {uint64_t(0), dataSize / 3, dataSize, dataSize + 1}) {
    if (!wave.SetDataPosition(position)) continue;
    while (wave.Read(block.data(), block.size()) > 0) {
    }
  }
  return 0;
}
