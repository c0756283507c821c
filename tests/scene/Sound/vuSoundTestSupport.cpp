/*
 * Support code for the sound tests: it synthesises tones, encodes them as WAV or Ogg Vorbis, and
 * measures what OpenAL plays. The wave backend writes its mix to a file in a scratch directory,
 * which ReadPcm turns into floats for Rms, DominantFrequency and Bursts to analyse. The backend is
 * chosen through environment variables, so UseBackend has to run before OpenAL starts, and the
 * first choice holds for the whole process. WaveOutputTest ties this together around a renderer,
 * while WaitForMixed paces a test by the device clock.
 */
#include "vuSoundTestSupport.h"

#include <vorbis/vorbisenc.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "core/Base/vuByteOrder.h"

namespace vuSoundTest {

namespace {

// Backend fixed by the first UseBackend call; empty until then.
std::string s_backend;

struct ScratchFolder {
  std::string path;
  ScratchFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vu_sound_XXXXXX";
    // mkdtemp overwrites the X characters in place, so it needs a writable, null-terminated copy.
    // If it fails, path stays empty and the destructor removes nothing.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data())) path = name.data();
  }
  ~ScratchFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};

void PutTag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

}  // namespace

// The folder is created on the first call and removed at process exit. Tests in one process share
// it, so reusing a file name overwrites the earlier file.
const std::string& ScratchDir() {
  static ScratchFolder folder;
  return folder.path;
}

std::string OutputPath() { return ScratchDir() + "/output.wav"; }

// Returns true if the process runs, or can still be set up, on the given backend. After the first
// call nothing is changed: asking for "wave" again succeeds, while another name returns false.
bool UseBackend(const std::string& backend) {
  if (!s_backend.empty()) return s_backend == backend;
  s_backend = backend;
  if (backend == "wave") {
    const std::string config = ScratchDir() + "/alsoft.conf";
    // The stream closes at the end of this block, so the configuration is completely on disk
    // before the caller can open a device.
    std::ofstream out(config);
    out << "[general]\ndrivers = wave\nfrequency = 44100\nchannels = mono\n"
           "sample-type = int16\n[wave]\nfile = "
        << OutputPath() << "\n";
    setenv("ALSOFT_CONF", config.c_str(), 1);
  }
  setenv("ALSOFT_DRIVERS", backend.c_str(), 1);
  return true;
}

// Returns interleaved samples with one sine per channel, so frequencies.size() is the channel
// count. Half a second at 22050 Hz with six frequencies gives 11025 frames, or 66150 samples.
std::vector<int16_t> Tone(const std::vector<double>& frequencies, double seconds, int rate,
                          double amplitude) {
  const size_t channels = frequencies.size();
  const size_t frames = static_cast<size_t>(seconds * rate);
  std::vector<int16_t> samples(frames * channels);
  // The fixed seed makes the added noise, and so the generated samples, repeat from call to call.
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0.0, 0.01);
  const double kTwoPi = 6.283185307179586;
  for (size_t i = 0; i < frames; ++i)
    for (size_t c = 0; c < channels; ++c) {
      const double v = amplitude * std::sin(kTwoPi * frequencies[c] * i / rate) + noise(random);
      // Clamping before scaling keeps a peak pushed past 1.0 by noise from overflowing int16_t.
      samples[i * channels + c] =
          static_cast<int16_t>(std::lround(std::max(-1.0, std::min(1.0, v)) * 32767.0));
    }
  return samples;
}

void WriteWav(const std::string& path, const std::vector<int16_t>& samples, int channels,
              int rate, int bits) {
  using namespace vuByteOrder;
  const uint32_t bytesPerSample = static_cast<uint32_t>(bits / 8);
  const uint32_t dataSize = static_cast<uint32_t>(samples.size()) * bytesPerSample;
  std::vector<uint8_t> out;
  PutTag(out, "RIFF");
  // Counts everything after this field: the WAVE tag, a LIST chunk holding only its type, the fmt
  // chunk, and the data with its pad byte. The data chunk's own size leaves the pad out, as RIFF
  // requires.
  Append<uint32_t>(out, 4 + 8 + 4 + 8 + 16 + 8 + dataSize + (dataSize & 1));
  PutTag(out, "WAVE");
  // Placing a LIST chunk ahead of fmt means a reader has to walk the chunks instead of assuming
  // fixed offsets.
  PutTag(out, "LIST");
  Append<uint32_t>(out, 4);
  PutTag(out, "INFO");
  PutTag(out, "fmt ");
  Append<uint32_t>(out, 16);
  Append<uint16_t>(out, 1);
  Append<uint16_t>(out, static_cast<uint16_t>(channels));
  Append<uint32_t>(out, static_cast<uint32_t>(rate));
  Append<uint32_t>(out, static_cast<uint32_t>(rate * channels) * bytesPerSample);
  Append<uint16_t>(out, static_cast<uint16_t>(channels * bytesPerSample));
  Append<uint16_t>(out, static_cast<uint16_t>(bits));
  PutTag(out, "data");
  Append<uint32_t>(out, dataSize);
  for (int16_t s : samples) {
    // 8-bit WAV is unsigned around 128: -32768 becomes 0, 0 becomes 128 and 32767 becomes 255.
    if (bits == 8)
      out.push_back(static_cast<uint8_t>((s >> 8) + 128));
    else
      Append<int16_t>(out, s);
  }
  if (dataSize & 1) out.push_back(0);
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
}

// Encodes interleaved samples as a single Vorbis stream. Channels are passed on in the order
// given, so callers supply them in Vorbis order. It must return void because it uses ASSERT
// macros.
void WriteOgg(const std::string& path, const std::vector<int16_t>& samples, int channels,
              int rate) {
  vorbis_info info;
  vorbis_info_init(&info);
  ASSERT_EQ(vorbis_encode_init_vbr(&info, channels, rate, 0.4f), 0);
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_dsp_state dsp;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block block;
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  ogg_stream_init(&stream, 31);
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  ogg_page page;
  auto writePage = [&] {
    std::fwrite(page.header, 1, static_cast<size_t>(page.header_len), file);
    std::fwrite(page.body, 1, static_cast<size_t>(page.body_len), file);
  };
  ogg_packet header, headerComment, headerCode;
  vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
  ogg_stream_packetin(&stream, &header);
  ogg_stream_packetin(&stream, &headerComment);
  ogg_stream_packetin(&stream, &headerCode);
  while (ogg_stream_flush(&stream, &page) != 0) writePage();

  const size_t frames = samples.size() / static_cast<size_t>(channels);
  const size_t kChunk = 1024;
  size_t done = 0;
  bool end = false;
  while (!end) {
    const size_t n = std::min(kChunk, frames - done);
    if (n == 0) {
      // Zero samples tells the encoder that input is over. It then marks its last packet, the
      // final page carries the end-of-stream flag, and that flag ends the outer loop.
      vorbis_analysis_wrote(&dsp, 0);
    } else {
      float** in = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
      for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c)
          in[c][i] = samples[(done + i) * static_cast<size_t>(channels) + static_cast<size_t>(c)] /
                     32768.0f;
      vorbis_analysis_wrote(&dsp, static_cast<int>(n));
      done += n;
    }
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
        ogg_stream_packetin(&stream, &packet);
        while (ogg_stream_pageout(&stream, &page) != 0) {
          writePage();
          if (ogg_page_eos(&page)) end = true;
        }
      }
    }
  }
  std::fclose(file);
  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
}

// Returns the first channel of a 16-bit WAV file as floats. A missing file, a wrong tag or another
// sample width gives an empty vector, and *rate is left alone if no fmt chunk is found.
std::vector<float> ReadPcm(const std::string& path, int* rate) {
  std::ifstream file(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());
  std::vector<float> out;
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0) return out;
  size_t at = 12;
  int channels = 0;
  while (at + 8 <= bytes.size()) {
    const uint32_t size = vuByteOrder::Load<uint32_t>(&bytes[at + 4]);
    const uint8_t* body = &bytes[at + 8];
    if (std::memcmp(&bytes[at], "fmt ", 4) == 0) {
      channels = vuByteOrder::Load<uint16_t>(body + 2);
      if (rate) *rate = static_cast<int>(vuByteOrder::Load<uint32_t>(body + 4));
      if (vuByteOrder::Load<uint16_t>(body + 14) != 16) return out;
    } else if (std::memcmp(&bytes[at], "data", 4) == 0 && channels > 0) {
      // A writer that was not closed leaves the size unset: take what is there.
      const size_t end = std::min(bytes.size(), at + 8 + static_cast<size_t>(size));
      // Steps a whole frame at a time but keeps only its first sample; an incomplete last frame is
      // dropped.
      for (size_t i = at + 8; i + 2 * channels <= end; i += 2 * static_cast<size_t>(channels))
        out.push_back(vuByteOrder::Load<int16_t>(&bytes[i]) / 32768.0f);
      return out;
    }
    at += 8 + size + (size & 1);
  }
  return out;
}

double Rms(const std::vector<float>& samples, size_t begin, size_t end) {
  end = std::min(end, samples.size());
  if (begin >= end) return 0.0;
  double sum = 0.0;
  for (size_t i = begin; i < end; ++i) sum += double(samples[i]) * samples[i];
  return std::sqrt(sum / double(end - begin));
}

// Tries 50 to 4000 Hz in 5 Hz steps and returns the strongest, so results are multiples of 5.
// Silence or an empty range yields 50, since zero power already beats the starting -1.
double DominantFrequency(const std::vector<float>& samples, int rate, size_t begin, size_t end) {
  end = std::min(end, samples.size());
  double best = 0.0, bestPower = -1.0;
  for (double f = 50.0; f <= 4000.0; f += 5.0) {
    // Goertzel filter at f.
    const double coefficient = 2.0 * std::cos(6.283185307179586 * f / rate);
    double s1 = 0.0, s2 = 0.0;
    for (size_t i = begin; i < end; ++i) {
      const double s0 = samples[i] + coefficient * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    if (power > bestPower) {
      bestPower = power;
      best = f;
    }
  }
  return best;
}

// Finds loud stretches as [begin, end) sample ranges, using 10 ms windows and joining those
// separated by up to 50 ms. At 44100 Hz a window is 441 samples: five quiet windows (2205) are
// bridged, six (2646) start a new burst. A partial window at the end is ignored.
std::vector<std::pair<size_t, size_t>> Bursts(const std::vector<float>& samples, int rate,
                                              double threshold) {
  const size_t window = static_cast<size_t>(rate / 100);
  const size_t bridge = static_cast<size_t>(rate / 20);
  std::vector<std::pair<size_t, size_t>> bursts;
  for (size_t at = 0; at + window <= samples.size(); at += window) {
    if (Rms(samples, at, at + window) < threshold) continue;
    if (!bursts.empty() && at - bursts.back().second <= bridge)
      bursts.back().second = at + window;
    else
      bursts.emplace_back(at, at + window);
  }
  return bursts;
}

// The condition is tested before the deadline, so one that already holds succeeds even with a zero
// timeout.
bool WaitFor(const std::function<bool()>& done, double seconds) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(int(seconds * 1000));
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Converts the device clock from nanoseconds to samples at kOutputRate, or returns -1 without a
// current context or the clock extension.
int64_t MixedSamples() {
  ALCcontext* context = alcGetCurrentContext();
  ALCdevice* device = context ? alcGetContextsDevice(context) : nullptr;
  if (!device || !alcIsExtensionPresent(device, "ALC_SOFT_device_clock")) return -1;
  auto* getInteger64 =
      reinterpret_cast<LPALCGETINTEGER64VSOFT>(alcGetProcAddress(device, "alcGetInteger64vSOFT"));
  if (!getInteger64) return -1;
  ALCint64SOFT nanoseconds = 0;
  getInteger64(device, ALC_DEVICE_CLOCK_SOFT, 1, &nanoseconds);
  return static_cast<int64_t>(nanoseconds * kOutputRate / 1000000000);
}

// Here from is an earlier MixedSamples reading and seconds is device time, whereas timeout is real
// time, so a stalled device makes this return false.
bool WaitForMixed(int64_t from, double seconds, double timeout) {
  const int64_t target = from + static_cast<int64_t>(seconds * kOutputRate);
  return WaitFor([&] { return MixedSamples() >= target; }, timeout);
}

}  // namespace vuSoundTest

#include "scene/Sound/vuALSoundRenderer.h"

namespace vuSoundTest {

void WaveOutputTest::SetUp() {
  // Must come before the renderer is built, while the environment can still decide the backend.
  if (!UseBackend("wave")) GTEST_SKIP() << "OpenAL was set up for another backend in this process";
  m_renderer = std::make_unique<vucALSoundRenderer>();
  ASSERT_TRUE(m_renderer->IsReady());
  SoundRendererInstance = m_renderer.get();
}

void WaveOutputTest::TearDown() {
  // The global pointer does not own the renderer, so it is cleared first to avoid dangling. After
  // a skipped SetUp both steps are harmless.
  SoundRendererInstance = nullptr;
  m_renderer.reset();
}

// Shuts the renderer down before reading its output, so a test calls this once its playing is
// done. With rate starting at 0, an absent or unreadable file fails the check instead of passing
// as silence.
std::vector<float> WaveOutputTest::FinishOutput() {
  m_renderer->Shutdown();
  int rate = 0;
  std::vector<float> pcm = ReadPcm(OutputPath(), &rate);
  EXPECT_EQ(rate, kOutputRate);
  return pcm;
}

}  // namespace vuSoundTest
