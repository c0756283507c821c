// Writes the media of the bundled sample's object scene into a folder: two
// meshes through OGRE's serializer (no render system: software buffers) and
// a short chime as a 16-bit mono WAV file.
//   marbrel_sample_media <folder>

#include <OgreDefaultHardwareBufferManager.h>
#include <OgreHardwareBufferManager.h>
#include <OgreLogManager.h>
#include <OgreRoot.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "apps/marbrel/tools/vuMeshWriter.h"

namespace {

const char kUsage[] = "usage: %s <folder>\n";
const char kCannotWrite[] = "cannot write %s\n";

// A chime: two partials fading out, 0.4 s at 22050 Hz, 16-bit mono.
bool WriteChime(const std::string& path) {
  const int rate = 22050;
  const int count = rate * 2 / 5;
  std::vector<int16_t> samples(count);
  for (int i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double envelope = std::exp(-6.0 * t) * std::min(1.0, t * 200.0);
    const double value = 0.5 * std::sin(2 * M_PI * 880 * t) + 0.25 * std::sin(2 * M_PI * 1320 * t);
    samples[i] = static_cast<int16_t>(std::lround(20000 * envelope * value));
  }
  std::string data;
  auto put32 = [&](uint32_t v) {
    for (int k = 0; k < 4; ++k) data += static_cast<char>((v >> (8 * k)) & 0xFF);
  };
  auto put16 = [&](uint16_t v) {
    data += static_cast<char>(v & 0xFF);
    data += static_cast<char>(v >> 8);
  };
  const uint32_t bytes = static_cast<uint32_t>(count * 2);
  data += "RIFF";
  put32(36 + bytes);
  data += "WAVEfmt ";
  put32(16);
  put16(1);  // PCM
  put16(1);  // mono
  put32(rate);
  put32(rate * 2);
  put16(2);
  put16(16);
  data += "data";
  put32(bytes);
  for (int16_t s : samples) put16(static_cast<uint16_t>(s));
  std::ofstream out(path, std::ios::binary);
  out << data;
  return out.good();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, kUsage, argv[0]);
    return 2;
  }
  std::string folder = argv[1];
  if (!folder.empty() && folder.back() != '/') folder += '/';
  auto* logs = new Ogre::LogManager();
  logs->createLog("marbrel_sample_media.log", true, false, true);
  Ogre::Root root("", "", "");
  std::unique_ptr<Ogre::HardwareBufferManager> buffers =
      std::make_unique<Ogre::DefaultHardwareBufferManager>();
  struct Output {
    const char* file;
    bool written;
  } outputs[] = {
      // The slab covers the 20 x 15 card: x across, z along its height, y up from it.
      {"card_slab.mesh", WriteShapeMesh(vusMeshShape::Box(-10, 0, -7.5f, 10, 1, 7.5f), "card_slab",
                                        "Sample/Slab", folder + "card_slab.mesh")},
      {"spinner.mesh", WriteShapeMesh(vusMeshShape::Pyramid(3, 4), "spinner", "Sample/Spinner",
                                      folder + "spinner.mesh")},
      {"chime.wav", WriteChime(folder + "chime.wav")},
  };
  buffers.reset();
  int failures = 0;
  for (const Output& output : outputs)
    if (!output.written) {
      std::fprintf(stderr, kCannotWrite, (folder + output.file).c_str());
      ++failures;
    }
  return failures ? 1 : 0;
}
