/*
 * Exercises vucWaveFile on WAV files put in the scratch folder, either by WriteWav or byte by
 * byte. Good files must give back their format fields and the exact sample bytes, through whole
 * reads and through positioned ones. Damaged files come from one good file with a single fault put
 * in, and Open must refuse each with a matching reason. The fixed chunk offsets below hold only
 * for the layout WriteWav produces, so they must change along with it.
 */
#include "scene/Sound/vuWaveFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "core/Base/vuByteOrder.h"
#include "vuSoundTestSupport.h"

using namespace vuSoundTest;

namespace {

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)),
                              std::istreambuf_iterator<char>());
}

// The stream is closed on return, so the bytes are written out before a test opens the path. An
// existing file is truncated, which lets the malformed cases reuse one path.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Offsets in the files WriteWav makes: RIFF header 12, LIST chunk 12, then
// "fmt " at 24 (body at 32), "data" at 48 (samples at 56).
const size_t kFormatChunk = 24, kFormatBody = 32, kDataChunk = 48;

}  // namespace

TEST(WaveFileTest, ReadsPcmLayoutsSampleForSample) {
  struct Case {
    int channels, rate, bits;
  } cases[] = {{1, 44100, 16}, {2, 22050, 16}, {6, 48000, 16}, {1, 11025, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.bits << " bits");
    const std::vector<int16_t> samples =
        Tone(std::vector<double>(static_cast<size_t>(c.channels), 440.0), 0.1, c.rate);
    const std::string path = ScratchDir() + "/layout.wav";
    WriteWav(path, samples, c.channels, c.rate, c.bits);

    vucWaveFile wave;
    std::string error;
    ASSERT_TRUE(wave.Open(path, &error)) << error;
    const vusWaveFormat& format = wave.GetFormat();
    EXPECT_EQ(format.formatTag, 1);
    EXPECT_EQ(format.channels, c.channels);
    EXPECT_EQ(format.samplesPerSecond, static_cast<uint32_t>(c.rate));
    EXPECT_EQ(format.bitsPerSample, c.bits);
    EXPECT_EQ(format.blockAlign, c.channels * c.bits / 8);
    EXPECT_EQ(format.averageBytesPerSecond, static_cast<uint32_t>(c.rate) * format.blockAlign);
    EXPECT_EQ(wave.GetDataSize(), samples.size() * static_cast<size_t>(c.bits / 8));

    std::vector<uint8_t> all;
    ASSERT_TRUE(wave.ReadAll(all, &error)) << error;
    ASSERT_EQ(all.size(), wave.GetDataSize());
    const std::vector<uint8_t> file = ReadBytes(path);
    // ReadAll must give the stored bytes unchanged, for 8-bit samples too. They start at 56, which
    // is kDataChunk (48) plus the 8 bytes of chunk tag and size.
    EXPECT_TRUE(std::equal(all.begin(), all.end(), file.begin() + 56));

    // Positions fall on whole frames; reads go on from there and end with 0.
    const size_t half = format.blockAlign / 2u;
    // With six 16-bit channels a frame is 12 bytes and half is 6: position 126 falls back to 120,
    // and a 42-byte request yields 36 bytes, three frames. For 8-bit mono a frame is one byte and
    // half is 0, so nothing is rounded there.
    ASSERT_TRUE(wave.SetDataPosition(format.blockAlign * 10u + half));
    EXPECT_EQ(wave.GetDataPosition(), format.blockAlign * 10u);
    std::vector<uint8_t> part(format.blockAlign * 3u + half);
    EXPECT_EQ(wave.Read(part.data(), part.size()), format.blockAlign * 3);
    EXPECT_TRUE(std::equal(part.begin(), part.begin() + format.blockAlign * 3,
                           all.begin() + format.blockAlign * 10));
    // The end itself is a valid position, from which a read gives 0; one byte beyond it is
    // refused.
    EXPECT_FALSE(wave.SetDataPosition(wave.GetDataSize() + 1));
    ASSERT_TRUE(wave.SetDataPosition(wave.GetDataSize()));
    EXPECT_EQ(wave.Read(part.data(), part.size()), 0);
  }
}

TEST(WaveFileTest, ReadsTheExtensibleHeader) {
  // As OpenAL-soft's own wave writer and many recorders write it.
  const std::vector<int16_t> samples = Tone({300.0, 500.0}, 0.05, 22050);
  std::vector<uint8_t> bytes;
  using vuByteOrder::Append;
  const uint32_t dataSize = static_cast<uint32_t>(samples.size() * 2);
  auto tag = [&](const char* t) { bytes.insert(bytes.end(), t, t + 4); };
  tag("RIFF");
  // The RIFF size counts what follows it: the WAVE tag (4), the format chunk's header and body (8
  // + 40), the data chunk's header (8) and the samples.
  Append<uint32_t>(bytes, 4 + 8 + 40 + 8 + dataSize);
  tag("WAVE");
  tag("fmt ");
  Append<uint32_t>(bytes, 40);
  for (uint32_t v : {0xFFFEu, 2u}) Append<uint16_t>(bytes, static_cast<uint16_t>(v));
  Append<uint32_t>(bytes, 22050);
  Append<uint32_t>(bytes, 22050 * 4);
  // Frame size, bits per sample, the length of the extension (22 bytes) and the valid bits per
  // sample.
  for (uint32_t v : {4u, 16u, 22u, 16u}) Append<uint16_t>(bytes, static_cast<uint16_t>(v));
  Append<uint32_t>(bytes, 3);  // front left and right
  // The real sample format is in the first two bytes of this GUID, 1 for PCM. GetFormat must
  // report that 1 in place of the 0xFFFE in the header's tag field.
  const uint8_t pcmGuid[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
  bytes.insert(bytes.end(), pcmGuid, pcmGuid + 16);
  tag("data");
  Append<uint32_t>(bytes, dataSize);
  for (int16_t s : samples) Append<int16_t>(bytes, s);
  const std::string path = ScratchDir() + "/extensible.wav";
  WriteBytes(path, bytes);

  vucWaveFile wave;
  std::string error;
  ASSERT_TRUE(wave.Open(path, &error)) << error;
  EXPECT_EQ(wave.GetFormat().formatTag, 1);
  EXPECT_EQ(wave.GetFormat().channels, 2);
  std::vector<uint8_t> all;
  ASSERT_TRUE(wave.ReadAll(all));
  ASSERT_EQ(all.size(), dataSize);
  // Byte 2 is the second channel of the first frame, so this also checks that the channels stay
  // interleaved.
  EXPECT_EQ(vuByteOrder::Load<int16_t>(all.data() + 2), samples[1]);
}

TEST(WaveFileTest, RefusesMalformedFilesWithAReason) {
  const std::string good = ScratchDir() + "/good.wav";
  WriteWav(good, Tone({440.0}, 0.05, 8000), 1, 8000);
  const std::vector<uint8_t> original = ReadBytes(good);
  using Bytes = std::vector<uint8_t>;
  // The value's type decides how many bytes Store writes, so each field width has its own helper.
  auto put16 = [](Bytes& b, size_t at, uint16_t v) { vuByteOrder::Store(&b[at], v); };
  auto put32 = [](Bytes& b, size_t at, uint32_t v) { vuByteOrder::Store(&b[at], v); };
  // Each spoil changes a fresh copy of the good file, mono 16-bit with a 16-byte format body. A
  // frame size of 3 contradicts the 2 bytes such a frame takes, and the huge chunk size would wrap
  // to a small offset if added to its position in 32 bits.
  struct Case {
    const char* what;
    std::function<void(Bytes&)> spoil;
    const char* reason;
  } cases[] = {
      {"empty", [](Bytes& b) { b.clear(); }, "not a RIFF WAVE file"},
      {"other magic", [](Bytes& b) { b[3] = 'X'; }, "not a RIFF WAVE file"},
      {"not WAVE", [](Bytes& b) { b[8] = 'A'; }, "not a RIFF WAVE file"},
      {"cut samples", [](Bytes& b) { b.resize(b.size() - 100); }, "truncated chunk"},
      {"cut header", [](Bytes& b) { b.resize(kFormatBody + 6); }, "truncated chunk"},
      {"huge chunk", [&](Bytes& b) { put32(b, kFormatChunk + 4, 0xFFFFFFF0u); }, "truncated chunk"},
      {"short format", [&](Bytes& b) { put32(b, kFormatChunk + 4, 12); }, "malformed format chunk"},
      {"no channels", [&](Bytes& b) { put16(b, kFormatBody + 2, 0); }, "malformed format chunk"},
      {"no rate", [&](Bytes& b) { put32(b, kFormatBody + 4, 0); }, "malformed format chunk"},
      {"frame size", [&](Bytes& b) { put16(b, kFormatBody + 12, 3); }, "malformed format chunk"},
      {"24 bits", [&](Bytes& b) { put16(b, kFormatBody + 14, 24); }, "unsupported sample format"},
      {"float", [&](Bytes& b) { put16(b, kFormatBody, 3); }, "unsupported sample format"},
      {"extensible without its fields", [&](Bytes& b) { put16(b, kFormatBody, 0xFFFE); },
       "malformed format chunk"},
      {"no format",
       [](Bytes& b) {
         // The data chunk is renamed as well; left in place, it would come before any format chunk
         // and give the other reason, as in the next case.
         std::memcpy(&b[kFormatChunk], "junk", 4);
         std::memcpy(&b[kDataChunk], "junk", 4);
       },
       "no format chunk"},
      {"data first", [](Bytes& b) { std::memcpy(&b[12], "data", 4); },
       "data chunk before the format chunk"},
      {"no data", [](Bytes& b) { b.resize(kDataChunk); }, "no data chunk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = original;
    c.spoil(bytes);
    const std::string path = ScratchDir() + "/bad.wav";
    WriteBytes(path, bytes);
    vucWaveFile wave;
    std::string error;
    EXPECT_FALSE(wave.Open(path, &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_FALSE(wave.IsOpen());
    std::vector<uint8_t> out;
    // After a refused Open the object must hold nothing readable, not even the chunks parsed
    // before the fault.
    EXPECT_FALSE(wave.ReadAll(out));
  }
  vucWaveFile wave;
  std::string error;
  EXPECT_FALSE(wave.Open(ScratchDir() + "/missing.wav", &error));
  EXPECT_EQ(error, "cannot open the file");
}
