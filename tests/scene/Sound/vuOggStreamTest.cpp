/*
 * Checks vucOggStream against Ogg files generated on the spot: Tone synthesises PCM, WriteOgg
 * encodes it into the scratch directory, and the stream decodes it again. Because Vorbis is lossy,
 * decoded sound is compared by dominant frequency or byte count, and exact bytes are compared only
 * between two decodes of the same file.
 */
#include "scene/Sound/vuOggStream.h"

#include <AL/al.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "vuSoundTestSupport.h"

using namespace vuSoundTest;

// Expected sizes are a quarter second of 16-bit frames, rounded down. Six channels at 22050 Hz
// give 66150 bytes, which become 66144, or 5512 whole 12-byte frames; mono gives 11025, which
// becomes 11024.
TEST(OggStreamTest, StreamedBufferHoldsAQuarterSecondPerLayout) {
  struct Case {
    int channels, rate;
    uint32_t bufferSize;
    const char* format;
  } cases[] = {
      {1, 44100, 22050, "AL_FORMAT_MONO16"},  {1, 22050, 11024, "AL_FORMAT_MONO16"},
      {2, 44100, 44100, "AL_FORMAT_STEREO16"}, {2, 22050, 22048, "AL_FORMAT_STEREO16"},
      {4, 22050, 44096, "AL_FORMAT_QUAD16"},  {6, 22050, 66144, "AL_FORMAT_51CHN16"},
      {3, 22050, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels at " << c.rate);
    const std::string path = ScratchDir() + "/layout.ogg";
    WriteOgg(path, Tone(std::vector<double>(static_cast<size_t>(c.channels), 440.0), 0.2, c.rate),
             c.channels, c.rate);
    vucOggStream stream;
    int32_t frequency = 0, format = 0;
    uint32_t bufferSize = 0;
    const bool opened = stream.Open(path, frequency, bufferSize, format);
    // A null format marks a layout that must be refused: Open returns false and leaves the stream
    // closed.
    if (!c.format) {
      EXPECT_FALSE(opened);
      EXPECT_FALSE(stream.IsOpen());
      continue;
    }
    ASSERT_TRUE(opened);
    EXPECT_EQ(frequency, c.rate);
    EXPECT_EQ(bufferSize, c.bufferSize);
    EXPECT_EQ(format, alGetEnumValue(c.format));
  }
}

TEST(OggStreamTest, SixChannelsComeInOpenALOrder) {
  // One frequency per channel of the file, in the decoder's order: front left,
  // centre, front right, rear left, rear right, low frequency.
  const std::vector<double> decoderOrder = {300, 500, 700, 900, 1100, 1300};
  const int rate = 22050;
  const std::string path = ScratchDir() + "/surround.ogg";
  WriteOgg(path, Tone(decoderOrder, 0.5, rate), 6, rate);

  vucOggStream stream;
  int32_t frequency = 0, format = 0;
  uint32_t bufferSize = 0;
  ASSERT_TRUE(stream.Open(path, frequency, bufferSize, format));
  // Two buffers are 11024 frames, just inside the 11025 encoded, so one Read can fill them
  // completely.
  std::vector<char> bytes(bufferSize * 2);
  ASSERT_EQ(stream.Read(bytes.data(), static_cast<int>(bytes.size())), int(bytes.size()));

  // OpenAL's order: front left, front right, centre, low frequency, rear left, rear right.
  const double openALOrder[6] = {300, 700, 500, 1300, 900, 1100};
  const auto* samples = reinterpret_cast<const int16_t*>(bytes.data());
  const size_t frames = bytes.size() / 12;
  for (int c = 0; c < 6; ++c) {
    std::vector<float> channel(frames);
    for (size_t i = 0; i < frames; ++i) channel[i] = samples[i * 6 + size_t(c)] / 32768.0f;
    // The tones lie 200 Hz apart, so a 10 Hz tolerance cannot mistake one channel for another.
    EXPECT_NEAR(DominantFrequency(channel, rate, 0, frames), openALOrder[c], 10.0)
        << "channel " << c;
  }
}

TEST(OggStreamTest, SeeksAndReadsToTheEnd) {
  const int rate = 22050;
  const std::string path = ScratchDir() + "/seek.ogg";
  WriteOgg(path, Tone({440.0}, 1.0, rate), 1, rate);
  vucOggStream stream;
  int32_t frequency = 0, format = 0;
  uint32_t bufferSize = 0;
  ASSERT_TRUE(stream.Open(path, frequency, bufferSize, format));

  std::vector<char> first(bufferSize), again(bufferSize);
  ASSERT_EQ(stream.Read(first.data(), int(bufferSize)), int(bufferSize));
  EXPECT_NEAR(stream.TellTime(), 0.25, 0.01);
  ASSERT_TRUE(stream.SeekTime(0.75));
  EXPECT_NEAR(stream.TellTime(), 0.75, 0.01);
  size_t rest = 0;
  for (int got; (got = stream.Read(again.data(), int(bufferSize))) > 0;) rest += size_t(got);
  // A quarter second of mono is 11025 bytes; the margin of 128 bytes allows 64 frames of seek
  // error.
  EXPECT_NEAR(double(rest), 0.25 * rate * 2, 2.0 * 64);
  ASSERT_TRUE(stream.SeekRaw(0));
  ASSERT_EQ(stream.Read(again.data(), int(bufferSize)), int(bufferSize));
  EXPECT_EQ(first, again);
  stream.Close();
  EXPECT_FALSE(stream.SeekRaw(0));
  EXPECT_EQ(stream.Read(again.data(), int(bufferSize)), 0);
}
