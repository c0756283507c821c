#pragma once
// Test helpers for the sound components: generated tones written as WAV and
// Ogg Vorbis files, OpenAL-soft set up headless (its wave-file writer, or a
// backend that does not exist), and measurements of the written output.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vuSoundTest {

/// A scratch folder of this process, removed at exit.
const std::string& ScratchDir();

/// Selects OpenAL-soft's backend for this process: "wave" writes everything
/// played, as 16-bit mono at 44100 Hz, to OutputPath(); any other name is
/// taken as given. OpenAL reads the choice once per process: false when the
/// process chose another backend before (the test then skips).
bool UseBackend(const std::string& backend);
/// The wave writer's file; rewritten by every device, complete once it closes.
std::string OutputPath();
constexpr int kOutputRate = 44100;

/// One sample per frame and channel, interleaved: channel c of frame i is
/// amplitude (0..1) x sin at frequencies[c], with a little noise as a
/// microphone would add.
std::vector<int16_t> Tone(const std::vector<double>& frequencies, double seconds, int rate,
                          double amplitude = 0.5);

/// Writes 16- or 8-bit PCM (samples are 16-bit, narrowed for 8), with a LIST
/// chunk before the format as common writers add.
void WriteWav(const std::string& path, const std::vector<int16_t>& samples, int channels,
              int rate, int bits = 16);
/// Encodes interleaved samples with libvorbisenc at quality 0.4.
void WriteOgg(const std::string& path, const std::vector<int16_t>& samples, int channels,
              int rate);

/// Channel 0 of a 16-bit PCM WAV file as floats in -1..1; empty when unreadable.
std::vector<float> ReadPcm(const std::string& path, int* rate = nullptr);
double Rms(const std::vector<float>& samples, size_t begin, size_t end);
/// Strongest frequency between 50 and 4000 Hz, in 5 Hz steps.
double DominantFrequency(const std::vector<float>& samples, int rate, size_t begin, size_t end);
/// Stretches of sound (RMS over 10 ms windows above threshold), as
/// [first, last) sample ranges; gaps shorter than 50 ms are bridged.
std::vector<std::pair<size_t, size_t>> Bursts(const std::vector<float>& samples, int rate,
                                              double threshold = 0.05);

/// Waits (in 10 ms steps, up to seconds) until done answers true.
bool WaitFor(const std::function<bool()>& done, double seconds);

/// Samples the current OpenAL device has mixed so far (its own clock, at
/// kOutputRate): with the wave writer, the sample the output file has reached.
/// -1 without a current device or without the device-clock extension.
int64_t MixedSamples();
/// Waits until the device has mixed seconds more than it had at from; false
/// after timeout seconds of wall-clock time.
bool WaitForMixed(int64_t from, double seconds, double timeout = 30.0);

}  // namespace vuSoundTest

#include <gtest/gtest.h>

#include <memory>

class vucALSoundRenderer;

namespace vuSoundTest {

/// A renderer on OpenAL-soft's wave writer, installed as the process-wide
/// renderer for the test's length.
class WaveOutputTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  /// Shuts the renderer down (which completes the output file) and reads it.
  std::vector<float> FinishOutput();

  std::unique_ptr<vucALSoundRenderer> m_renderer;
};

}  // namespace vuSoundTest
