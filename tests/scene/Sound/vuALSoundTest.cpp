#include "scene/Sound/vuALSound.h"

#include <AL/al.h>
#include <AL/efx.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/Log/vuLogConsole.h"
#include "platform/vuPlatformAudioCapture.h"
#include "scene/Sound/vuALSoundRenderer.h"
#include "tests/support/vuConsoleCapture.h"
#include "tests/support/vuLogCapture.h"
#include "tests/support/vuSanitizer.h"
#include "vuSoundTestSupport.h"

using namespace vuSoundTest;

namespace {

const double kSilence = 0.02;

/// The first burst of sound in the output, which must hold the tone.
void ExpectTone(const std::vector<float>& pcm, std::pair<size_t, size_t> burst, double frequency) {
  const size_t middle = (burst.first + burst.second) / 2;
  const size_t half = static_cast<size_t>(kOutputRate / 10);
  EXPECT_GT(Rms(pcm, middle - half, middle + half), 0.1);
  EXPECT_NEAR(DominantFrequency(pcm, kOutputRate, middle - half, middle + half), frequency, 10.0);
}

double Seconds(size_t samples) { return double(samples) / kOutputRate; }

/// Lets the mixer write `seconds` more output: rests and play times counted
/// in what was played, so a loaded machine does not shorten them.
void MixFor(double seconds) { EXPECT_TRUE(WaitForMixed(MixedSamples(), seconds)); }

struct TwoTones {
  std::string file;
  bool streaming;
};
/// One second at 440 Hz then one at 880 Hz, as a WAV and an Ogg file: both
/// streamed, and the WAV whole.
std::vector<TwoTones> TwoToneSounds() {
  std::vector<int16_t> tone = Tone({440.0}, 1.0, 22050);
  const std::vector<int16_t> high = Tone({880.0}, 1.0, 22050);
  tone.insert(tone.end(), high.begin(), high.end());
  const std::string wav = ScratchDir() + "/two.wav", ogg = ScratchDir() + "/two.ogg";
  WriteWav(wav, tone, 1, 22050);
  WriteOgg(ogg, tone, 1, 22050);
  return {{wav, true}, {ogg, true}, {wav, false}};
}

}  // namespace

using ALSoundTest = WaveOutputTest;

TEST_F(ALSoundTest, WholeWavFilePlaysIntoTheOutput) {
  const std::string path = ScratchDir() + "/beep.wav";
  WriteWav(path, Tone({440.0, 440.0}, 0.5, 22050), 2, 22050);
  vucALSound* sound = m_renderer->CreateSound("beep", path, false);
  ASSERT_NE(sound, nullptr);
  EXPECT_FALSE(sound->IsLoaded());  // not read before Load
  ASSERT_TRUE(sound->Load());
  EXPECT_EQ(sound->GetBufferFrequency(0), 22050);
  EXPECT_EQ(sound->GetBufferChannels(0), 2);
  EXPECT_EQ(sound->GetBufferBits(0), 16);
  ASSERT_TRUE(sound->Play());
  EXPECT_TRUE(sound->IsPlaying());
  EXPECT_TRUE(WaitFor([&] { return !sound->IsPlaying(); }, 2.0));

  const std::vector<float> pcm = FinishOutput();
  const auto bursts = Bursts(pcm, kOutputRate, kSilence);
  ASSERT_EQ(bursts.size(), 1u);
  EXPECT_NEAR(Seconds(bursts[0].second - bursts[0].first), 0.5, 0.05);
  ExpectTone(pcm, bursts[0], 440.0);
}

TEST_F(ALSoundTest, LoopingOggStreamPlaysOnUntilStopped) {
  const std::string path = ScratchDir() + "/loop.ogg";
  WriteOgg(path, Tone({660.0}, 0.7, 44100), 1, 44100);
  vucALSound* sound = m_renderer->CreateSound("loop", path, true);
  ASSERT_NE(sound, nullptr);
  EXPECT_TRUE(sound->IsOgg());
  sound->SetLoop(true);
  // The mixer's clock on both sides of Play and of Stop: a thread held
  // between the call and the reading cannot move the bound.
  const int64_t beforePlay = MixedSamples();
  ASSERT_GE(beforePlay, 0) << "no device clock";
  m_renderer->TakeLongestPassGap();
  ASSERT_TRUE(sound->Play());
  const int64_t start = MixedSamples();
  EXPECT_EQ(sound->GetBufferSize(), 22050u);
  // More than three times through the file, counted on the mixer's own clock.
  ASSERT_TRUE(WaitForMixed(start, 2.3));
  EXPECT_TRUE(sound->IsPlaying());
  const int64_t beforeStop = MixedSamples();
  sound->Stop();
  const int64_t stop = MixedSamples();
  EXPECT_FALSE(sound->IsPlaying());
  const double loopHeld = m_renderer->TakeLongestPassGap();

  const std::vector<float> pcm = FinishOutput();
  const auto bursts = Bursts(pcm, kOutputRate, kSilence);
  // The stream queues a second of sound and refills only in the renderer's
  // passes: a machine that holds the renderer's thread longer than that lets
  // it run dry.
  if (bursts.size() != 1u && loopHeld > 0.9)
    GTEST_SKIP() << "the machine held the renderer's thread " << loopHeld
                 << " s, longer than the stream's queue";
  ASSERT_EQ(bursts.size(), 1u) << "the loop has a gap";
  // The burst spans what the mixer wrote between Play and Stop, give or take
  // the periods it mixes ahead.
  EXPECT_GE(Seconds(bursts[0].first) + 0.06, Seconds(size_t(beforePlay)));
  EXPECT_LE(Seconds(bursts[0].first), Seconds(size_t(start)) + 0.06);
  EXPECT_GE(Seconds(bursts[0].second) + 0.06, Seconds(size_t(beforeStop)));
  EXPECT_LE(Seconds(bursts[0].second), Seconds(size_t(stop)) + 0.06);
  EXPECT_GT(Seconds(bursts[0].second - bursts[0].first), 2.2);
  ExpectTone(pcm, bursts[0], 660.0);
}

TEST_F(ALSoundTest, StreamWithoutLoopStopsRewoundAndPlaysAgain) {
  struct Case {
    const char* file;
  } cases[] = {{"once.wav"}, {"once.ogg"}};
  const std::vector<int16_t> tone = Tone({550.0}, 0.6, 22050);
  std::vector<vucALSound*> sounds;
  for (const Case& c : cases) {
    const std::string path = ScratchDir() + "/" + c.file;
    if (std::string(c.file).find(".ogg") != std::string::npos)
      WriteOgg(path, tone, 1, 22050);
    else
      WriteWav(path, tone, 1, 22050);
    sounds.push_back(m_renderer->CreateSound(c.file, path, true));
    ASSERT_NE(sounds.back(), nullptr);
  }
  // Each sound plays, rests, then plays twice in a row (the second Play comes
  // as soon as the first is seen to stop): bursts of one and two files' length.
  // The second Play follows the stop by the test thread's reaction, which on a
  // loaded machine can outlast the bursts' bridge: the two files' burst then
  // shows as two of one file's length.
  for (vucALSound* sound : sounds) {
    SCOPED_TRACE(sound->GetName());
    for (int play = 0; play < 3; ++play) {
      ASSERT_TRUE(sound->Play());
      EXPECT_TRUE(WaitFor([&] { return !sound->IsPlaying(); }, 3.0)) << "never stopped";
      // Rests well above the burst bridge: a mixer that lags under load and
      // then catches up shortens the silence it writes.
      if (play == 0 || play == 2) MixFor(0.3);
    }
    EXPECT_EQ(sound->GetBufferSize(), 11024u);
  }

  const std::vector<float> pcm = FinishOutput();
  const auto bursts = Bursts(pcm, kOutputRate, kSilence);
  // Whole files only: every play starts at the beginning and runs to the end.
  std::vector<int> files;
  for (const auto& burst : bursts) {
    const double seconds = Seconds(burst.second - burst.first);
    files.push_back(int(std::lround(seconds / 0.6)));
    EXPECT_NEAR(seconds, 0.6 * files.back(), 0.08) << "burst " << files.size();
    ExpectTone(pcm, burst, 550.0);
  }
  // Per sound one file, a rest, two files in a row (heard as one burst or two).
  size_t next = 0;
  for (int expected : {1, 2, 1, 2}) {
    int heard = 0;
    while (heard < expected && next < files.size()) heard += files[next++];
    EXPECT_EQ(heard, expected) << "play " << next;
  }
  EXPECT_EQ(next, files.size()) << "bursts of no play";
}

TEST_F(ALSoundTest, SeekingPicksTheRightPartOfTheFile) {
  for (const TwoTones& c : TwoToneSounds()) {
    vucALSound* sound = m_renderer->CreateSound("two", c.file, c.streaming);
    ASSERT_TRUE(sound->PlayFrom(1.2f));
    EXPECT_TRUE(WaitFor([&] { return !sound->IsPlaying(); }, 2.0));
    MixFor(0.3);
  }
  const std::vector<float> pcm = FinishOutput();
  const auto bursts = Bursts(pcm, kOutputRate, kSilence);
  ASSERT_EQ(bursts.size(), 3u);
  for (const auto& burst : bursts) {
    EXPECT_NEAR(Seconds(burst.second - burst.first), 0.8, 0.06);
    ExpectTone(pcm, burst, 880.0);
  }
}

TEST_F(ALSoundTest, PlayRestartsAndOnlyANegativeStopTimeStops) {
  const std::string path = ScratchDir() + "/long.wav";
  WriteWav(path, Tone({440.0}, 2.0, 22050), 1, 22050);
  vucALSound* sound = m_renderer->CreateSound("long", path, false);
  ASSERT_TRUE(sound->Play());
  MixFor(0.4);
  float offset = 0;
  alGetSourcef(sound->GetSource(), AL_SEC_OFFSET, &offset);
  EXPECT_GT(offset, 0.25f);
  ASSERT_TRUE(sound->Play());
  alGetSourcef(sound->GetSource(), AL_SEC_OFFSET, &offset);
  EXPECT_LT(offset, 0.1f);
  sound->StopAt(0.0f);
  sound->StopAt(1.5f);
  EXPECT_TRUE(sound->IsPlaying());
  sound->Pause();
  EXPECT_TRUE(sound->IsPaused());
  sound->StopAt(-1.0f);
  EXPECT_FALSE(sound->IsPlaying());
  EXPECT_FALSE(sound->IsPaused());
}

TEST_F(ALSoundTest, LoadingChecksNameContentAndLayout) {
  const std::vector<int16_t> mono = Tone({440.0}, 0.3, 22050);
  const std::string ogg = ScratchDir() + "/tone.ogg";
  WriteOgg(ogg, mono, 1, 22050);
  const std::string oggBeforeOtherExtension = ScratchDir() + "/tone.ogg.bak";
  const std::string oggInCapitals = ScratchDir() + "/tone.OGG";
  WriteOgg(oggBeforeOtherExtension, mono, 1, 22050);
  WriteOgg(oggInCapitals, mono, 1, 22050);
  const std::string threeOgg = ScratchDir() + "/three.ogg";
  const std::string threeWav = ScratchDir() + "/three.wav";
  const std::vector<int16_t> three = Tone({440.0, 550.0, 660.0}, 0.3, 22050);
  WriteOgg(threeOgg, three, 3, 22050);
  WriteWav(threeWav, three, 3, 22050);
  const std::string stereoWav = ScratchDir() + "/stereo.wav";
  WriteWav(stereoWav, Tone({440.0, 550.0}, 0.3, 44100), 2, 44100);
  const std::string bytesWav = ScratchDir() + "/bytes.wav";
  WriteWav(bytesWav, mono, 1, 22050, 8);

  struct Case {
    std::string file;
    bool streaming;
    bool loads;
    bool ogg;
    uint32_t bufferSize;  // streamed only
  } cases[] = {
      {ogg, true, true, true, 11024},
      {ogg, false, true, true, 0},
      {oggBeforeOtherExtension, true, true, true, 11024},
      {oggInCapitals, false, false, false, 0},  // read as WAV: not one
      {threeOgg, true, false, true, 0},
      {threeOgg, false, false, true, 0},
      {threeWav, true, false, false, 0},
      {threeWav, false, false, false, 0},
      {stereoWav, true, true, false, 44100},
      {bytesWav, true, true, false, 5512},
      {bytesWav, false, true, false, 0},
      {ScratchDir() + "/missing.wav", true, false, false, 0},
      {ScratchDir() + "/missing.ogg", false, false, true, 0},
      {"", false, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.file << (c.streaming ? " streamed" : " whole"));
    vucALSound* sound = m_renderer->CreateSound("s", c.file, c.streaming);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->IsOgg(), c.ogg);
    EXPECT_EQ(sound->Load(), c.loads);
    EXPECT_EQ(sound->IsLoaded(), c.loads);
    if (c.loads && c.streaming) {
      EXPECT_EQ(sound->GetBufferSize(), c.bufferSize);
    }
    if (!c.loads) {
      EXPECT_FALSE(sound->Play());
    }
    m_renderer->RemoveSound(sound);
  }
}

TEST_F(ALSoundTest, EffectNamesSelectTypesAndReverbPresets) {
  vucALSound* sound = m_renderer->CreateSound("fx", "fx.wav", false);
  ASSERT_NE(sound->GetEffect(), 0u);
  auto* getEffecti = reinterpret_cast<LPALGETEFFECTI>(alGetProcAddress("alGetEffecti"));
  auto* getEffectf = reinterpret_cast<LPALGETEFFECTF>(alGetProcAddress("alGetEffectf"));
  auto effectType = [&] {
    ALint type = -1;
    getEffecti(sound->GetEffect(), AL_EFFECT_TYPE, &type);
    return type;
  };
  EXPECT_EQ(effectType(), AL_EFFECT_EAXREVERB);

  struct Case {
    const char* name;
    bool result;
    ALint type;  // after the call
  } cases[] = {
      {"CHORUS", false, AL_EFFECT_CHORUS},
      {"REVERB_PRESET_HANGAR", true, AL_EFFECT_EAXREVERB},
      {"ECHO", false, AL_EFFECT_ECHO},
      {"WOBBLE_PRESET_HANGAR", false, AL_EFFECT_ECHO},  // unknown type: nothing changes
      {"", false, AL_EFFECT_ECHO},
      {"REVERB", false, AL_EFFECT_EAXREVERB},
      {"REVERB_PRESET_NOWHERE", false, AL_EFFECT_EAXREVERB},
      {"NULL", false, AL_EFFECT_NULL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sound->SetEffectByName(c.name), c.result);
    EXPECT_EQ(effectType(), c.type);
  }

  ASSERT_TRUE(sound->SetEffectByName("REVERB_PRESET_HANGAR"));
  const EFXEAXREVERBPROPERTIES hangar = EFX_REVERB_PRESET_HANGAR;
  float decay = 0, density = 0;
  getEffectf(sound->GetEffect(), AL_EAXREVERB_DECAY_TIME, &decay);
  getEffectf(sound->GetEffect(), AL_EAXREVERB_DENSITY, &density);
  EXPECT_FLOAT_EQ(decay, hangar.flDecayTime);
  EXPECT_FLOAT_EQ(density, hangar.flDensity);
  // Reverb parameters a chorus does not have: said on standard output, and
  // the effect is loaded all the same with a true result.
  ASSERT_TRUE(sound->SetEffectType(AL_EFFECT_CHORUS));
  std::vector<std::pair<int, std::string>> console;
  LogSetConsoleWriter(
      [](int stream, const char* text, void* context) {
        static_cast<std::vector<std::pair<int, std::string>>*>(context)->emplace_back(stream, text);
      },
      &console);
  EXPECT_TRUE(sound->SetReverbPreset(hangar));
  LogSetConsoleWriter(nullptr, nullptr);
  const std::vector<std::pair<int, std::string>> said = {
      {vucConsoleStream_Out, "Failed to set Reverb Parameters\n"}};
  EXPECT_EQ(console, said);
  sound->ClearEffect();
  EXPECT_EQ(effectType(), AL_EFFECT_NULL);
}

TEST_F(ALSoundTest, UnpositionedSoundFollowsTheListener) {
  vucALSound* sound = m_renderer->CreateSound("p", "p.wav", false);
  auto position = [&] {
    float p[3] = {-1, -1, -1};
    alGetSource3f(sound->GetSource(), AL_POSITION, &p[0], &p[1], &p[2]);
    return std::vector<float>(p, p + 3);
  };
  auto relative = [&] {
    ALint r = -1;
    alGetSourcei(sound->GetSource(), AL_SOURCE_RELATIVE, &r);
    return r;
  };
  sound->SetPosition(5, 0, 2);
  EXPECT_EQ(position(), (std::vector<float>{5, 0, 2}));
  sound->SetPositioned(false);
  EXPECT_EQ(relative(), AL_TRUE);
  EXPECT_EQ(position(), (std::vector<float>{0, 0, 0}));
  sound->SetPosition(3, 3, 3);
  EXPECT_EQ(position(), (std::vector<float>{0, 0, 0}));
  sound->SetPositioned(true);
  EXPECT_EQ(relative(), AL_FALSE);
  sound->SetPosition(3, 3, 3);
  EXPECT_EQ(position(), (std::vector<float>{3, 3, 3}));
}

TEST_F(ALSoundTest, HangarReverbRingsOnAfterTheSound) {
  const std::string path = ScratchDir() + "/click.wav";
  WriteWav(path, Tone({440.0}, 0.15, 22050), 1, 22050);
  vucALSound* dry = m_renderer->CreateSound("dry", path, false);
  vucALSound* wet = m_renderer->CreateSound("wet", path, false);
  dry->ClearEffect();
  ASSERT_TRUE(wet->SetEffectByName("REVERB_PRESET_HANGAR"));
  ASSERT_TRUE(dry->Play());
  MixFor(1.0);
  ASSERT_TRUE(wet->Play());
  MixFor(1.5);

  const std::vector<float> pcm = FinishOutput();
  const auto bursts = Bursts(pcm, kOutputRate, 0.002);
  ASSERT_EQ(bursts.size(), 2u);
  EXPECT_NEAR(Seconds(bursts[0].second - bursts[0].first), 0.15, 0.03);
  EXPECT_GT(Seconds(bursts[1].second - bursts[1].first), 0.6);
}

// The microphone says two rising sweeps with a silence between them: the
// queue runs dry and the source stops, then starts again with the second.
// Every sample is heard once: what the output plays rises throughout (a
// buffer heard before and played again would fall back).
// Why a sound failed is one line on standard error, no line of the log.
TEST_F(ALSoundTest, LoadAndCaptureFailuresAreNotedOnStandardErrorOnly) {
  vuLogCapture log;
  std::string error;
  {
    vuConsoleCapture console;
    vucALSound* missing = m_renderer->CreateSound("s", ScratchDir() + "/missing.wav", false);
    EXPECT_FALSE(missing->Load());
    m_renderer->RemoveSound(missing);
    vucAudioCaptureFeed silent;  // a microphone that delivers nothing
    PlatformSetAudioCaptureFeed(&silent);
    vucALSound* mic = m_renderer->CreateSound("mic", "", false);
    EXPECT_FALSE(mic->StartCapture());
    m_renderer->RemoveSound(mic);
    PlatformSetAudioCaptureFeed(nullptr);
    error = console.Error();
  }
  EXPECT_NE(error.find("vucALSound 's': cannot load '" + ScratchDir() + "/missing.wav': "),
            std::string::npos)
      << error;
  EXPECT_NE(error.find("vucALSound 'mic': microphone capture failed: the capture device "
                       "delivers no samples\n"),
            std::string::npos)
      << error;
  EXPECT_FALSE(log.Contains("vucALSound")) << log.Text();
}

TEST_F(ALSoundTest, MicrophoneIsMonitoredAndResumesAfterASilence) {
  vucAudioCaptureFeed feed;
  PlatformSetAudioCaptureFeed(&feed);
  const int rate = vucALSound::CaptureFrequency;
  const size_t block = vucALSound::CaptureBlockSamples;
  ASSERT_GE(MixedSamples(), 0) << "no device clock";
  // The renderer reads a block once more than a block waits: whole blocks and
  // one sample, so that one sample of the first is all it keeps for the second.
  struct Sweep {
    size_t blocks;
    double from, to;  // Hz
  };
  const Sweep first{19, 300.0, 1260.0}, second{13, 1500.0, 2140.0};  // 1.18 s, 0.80 s
  // Pushes a sweep in 20 ms pieces at the pace the mixer plays, as a
  // microphone on the same clock would deliver it.
  auto speak = [&](const Sweep& sweep) {
    const size_t count = sweep.blocks * block + 1;
    const double seconds = double(count) / rate;
    std::vector<int16_t> samples(count);
    for (size_t i = 0; i < count; ++i) {
      const double t = double(i) / rate;
      const double phase = sweep.from * t + (sweep.to - sweep.from) * t * t / (2 * seconds);
      samples[i] = static_cast<int16_t>(std::lround(0.5 * 32767.0 * std::sin(6.283185307179586 * phase)));
    }
    const size_t piece = static_cast<size_t>(rate / 50);
    const int64_t start = MixedSamples();
    for (size_t at = 0, n = 1; at < count; at += piece, ++n) {
      feed.Push(samples.data() + at, std::min(piece, count - at));
      if (!WaitForMixed(start, 0.02 * double(n))) return;
    }
  };
  std::thread microphone([&] { speak(first); });
  vucALSound* sound = m_renderer->CreateSound("mic", "", false);
  ASSERT_TRUE(sound->StartCapture());
  ASSERT_TRUE(sound->Play());
  microphone.join();
  // The rest counts from when the sound stops: all it was given is queued
  // and played.
  const auto ranDry = [&] {
    ALint state = 0;
    alGetSourcei(sound->GetSource(), AL_SOURCE_STATE, &state);
    return feed.Pending() < block && state == AL_STOPPED;
  };
  ASSERT_TRUE(WaitFor(ranDry, std::chrono::duration<double>(vuTest::ScaledWait(10)).count()))
      << "the source never ran dry";
  ASSERT_TRUE(WaitForMixed(MixedSamples(), 0.6));
  speak(second);
  ASSERT_TRUE(WaitForMixed(MixedSamples(), 0.3));
  EXPECT_TRUE(sound->StopCapture());
  EXPECT_FALSE(sound->StopCapture());
  PlatformSetAudioCaptureFeed(nullptr);

  const std::vector<float> pcm = FinishOutput();
  // A piece that reaches the renderer late may split a sweep into bursts.
  // Each burst is read 50 ms at a time: the sweep rises 40 Hz in that time.
  const size_t window = static_cast<size_t>(kOutputRate / 20);
  const auto within = [](double f, const Sweep& sweep) {
    return f >= sweep.from - 30.0 && f <= sweep.to + 30.0;
  };
  double secondsFirst = 0, secondsSecond = 0, highest = 0;
  size_t endFirst = 0, startSecond = pcm.size();
  for (const auto& burst : Bursts(pcm, kOutputRate, kSilence)) {
    if (burst.second - burst.first < size_t(kOutputRate / 10)) continue;
    bool low = false, high = false;
    for (size_t at = burst.first; at + window <= burst.second; at += window) {
      const double f = DominantFrequency(pcm, kOutputRate, at, at + window);
      if (within(f, first))
        low = true;
      else if (within(f, second))
        high = true;
      else
        ADD_FAILURE() << "a sound at " << f << " Hz at " << Seconds(at) << " s";
      EXPECT_GT(f, highest - 25.0) << "heard again at " << Seconds(at) << " s";
      highest = std::max(highest, f);
    }
    if (low && !high) secondsFirst += Seconds(burst.second - burst.first);
    if (high && !low) secondsSecond += Seconds(burst.second - burst.first);
    if (low) endFirst = std::max(endFirst, burst.second);
    if (high) startSecond = std::min(startSecond, burst.first);
  }
  EXPECT_GT(secondsFirst, 0.8);
  EXPECT_GT(secondsSecond, 0.4);
  EXPECT_GT(Seconds(startSecond - std::min(endFirst, startSecond)), 0.3) << "no silence in between";
}

TEST_F(ALSoundTest, SkipMovesOnFromWhatIsHeard) {
  // A skip of one second after 0.3 s plays 0.3 s of the low tone, then the
  // last 0.7 s of the high one; a WAV stream counts the heard time in whole
  // seconds (0 here), so it plays the whole high second.
  const std::vector<TwoTones> sounds = TwoToneSounds();
  const double burstSeconds[] = {1.3, 1.0, 1.0};  // streamed WAV, Ogg, whole WAV
  ASSERT_EQ(sounds.size(), std::size(burstSeconds));
  for (const TwoTones& c : sounds) {
    vucALSound* sound = m_renderer->CreateSound("skip", c.file, c.streaming);
    ASSERT_TRUE(sound->Play());
    MixFor(0.3);
    EXPECT_TRUE(sound->Skip(1.0f));
    EXPECT_TRUE(WaitFor([&] { return !sound->IsPlaying(); }, 2.0));
    MixFor(0.15);
  }
  const std::vector<float> pcm = FinishOutput();
  const auto bursts = Bursts(pcm, kOutputRate, kSilence);
  ASSERT_EQ(bursts.size(), 3u);
  // The sound thread takes the skip at its next turn: later on a loaded machine.
  const double skipTakenWithin = vuTest::ScaledBound(0.1);
  for (size_t i = 0; i < bursts.size(); ++i) {
    const auto& burst = bursts[i];
    EXPECT_NEAR(Seconds(burst.second - burst.first), burstSeconds[i], skipTakenWithin) << i;
    EXPECT_NEAR(DominantFrequency(pcm, kOutputRate, burst.first, burst.first + kOutputRate / 5),
                440.0, 10.0);
    EXPECT_NEAR(DominantFrequency(pcm, kOutputRate, burst.second - kOutputRate / 2, burst.second),
                880.0, 10.0);
  }
}

// A looping stream given a new file while it plays: once the old file's
// queue has run out, it opens the new file and loops on with it.
TEST_F(ALSoundTest, LoopingStreamGivenANewFileLoopsOnWithIt) {
  const std::string low = ScratchDir() + "/loop_low.wav", high = ScratchDir() + "/loop_high.wav";
  WriteWav(low, Tone({440.0}, 0.5, 22050), 1, 22050);
  WriteWav(high, Tone({880.0}, 0.5, 22050), 1, 22050);
  vucALSound* sound = m_renderer->CreateSound("loop", low, true);
  sound->SetLoop(true);
  ASSERT_TRUE(sound->Play());
  MixFor(0.3);
  sound->SetFileName(high);
  MixFor(2.5);
  EXPECT_TRUE(sound->IsPlaying());
  EXPECT_EQ(sound->GetFileName(), high);
  sound->Stop();
  MixFor(0.2);
  const std::vector<float> pcm = FinishOutput();
  const auto bursts = Bursts(pcm, kOutputRate, kSilence);
  ASSERT_FALSE(bursts.empty());
  EXPECT_NEAR(DominantFrequency(pcm, kOutputRate, bursts.front().first,
                                bursts.front().first + kOutputRate / 5),
              440.0, 10.0);
  EXPECT_GT(Seconds(bursts.back().second - bursts.front().first), 2.6);
  EXPECT_NEAR(DominantFrequency(pcm, kOutputRate, bursts.back().second - kOutputRate / 5,
                                bursts.back().second),
              880.0, 10.0);
}

// Resuming a stream plays what it has queued, one second: the cached state
// stays as it was, so the renderer's passes do not refill it.
TEST_F(ALSoundTest, ResumeIfQueuedPlaysTheQueueOnly) {
  const std::string path = ScratchDir() + "/resume.wav";
  WriteWav(path, Tone({440.0}, 2.0, 22050), 1, 22050);
  vucALSound* sound = m_renderer->CreateSound("resume", path, true);
  ASSERT_TRUE(sound->Load());
  EXPECT_TRUE(sound->ResumeIfQueued());
  EXPECT_TRUE(WaitFor([&] { return !sound->IsPlaying(); }, 3.0));
  MixFor(0.3);
  const std::vector<float> pcm = FinishOutput();
  const auto bursts = Bursts(pcm, kOutputRate, kSilence);
  ASSERT_EQ(bursts.size(), 1u);
  EXPECT_NEAR(Seconds(bursts.front().second - bursts.front().first), 1.0, 0.06);
}

TEST_F(ALSoundTest, NewFileNameTakesEffectAtTheNextLoad) {
  const std::string low = ScratchDir() + "/low.wav", high = ScratchDir() + "/high.wav";
  WriteWav(low, Tone({440.0}, 0.3, 22050), 1, 22050);
  WriteWav(high, Tone({880.0}, 0.3, 11025), 1, 11025);
  const std::string lowOgg = ScratchDir() + "/low.ogg", highOgg = ScratchDir() + "/high.ogg";
  WriteOgg(lowOgg, Tone({440.0}, 0.3, 22050), 1, 22050);
  WriteOgg(highOgg, Tone({880.0}, 0.3, 11025), 1, 11025);

  // A WAV stream drops its file and reads the new one.
  vucALSound* wav = m_renderer->CreateSound("wav", low, true);
  ASSERT_TRUE(wav->Load());
  EXPECT_EQ(wav->GetFrequency(), 22050);
  wav->SetFileName(high);
  EXPECT_FALSE(wav->IsLoaded());
  ASSERT_TRUE(wav->Load());
  EXPECT_EQ(wav->GetFrequency(), 11025);
  EXPECT_EQ(wav->GetBufferFrequency(0), 11025);

  // Any other sound keeps what it has until reloaded.
  vucALSound* ogg = m_renderer->CreateSound("ogg", lowOgg, false);
  ASSERT_TRUE(ogg->Load());
  EXPECT_EQ(ogg->GetBufferFrequency(0), 22050);
  ogg->SetFileName(highOgg);
  EXPECT_TRUE(ogg->IsLoaded());
  ASSERT_TRUE(ogg->Play());
  ASSERT_TRUE(ogg->Reload());
  EXPECT_TRUE(ogg->IsPlaying());  // resumed
  EXPECT_EQ(ogg->GetBufferFrequency(0), 11025);
  ogg->SetFileName(ScratchDir() + "/missing.ogg");
  EXPECT_FALSE(ogg->Reload());
  EXPECT_FALSE(ogg->IsLoaded());
}

TEST_F(ALSoundTest, WavOnlyLoadingAndOpening) {
  const std::string wav = ScratchDir() + "/only.wav", ogg = ScratchDir() + "/only.ogg";
  const std::string three = ScratchDir() + "/only3.wav";
  WriteWav(wav, Tone({440.0, 550.0}, 0.3, 11025), 2, 11025);
  WriteOgg(ogg, Tone({440.0}, 0.3, 22050), 1, 22050);
  WriteWav(three, Tone({440.0, 550.0, 660.0}, 0.3, 22050), 3, 22050);
  struct Case {
    std::string file;
    bool streaming;
    bool loads;      // LoadWav
    bool opens;      // OpenWav
    int frequency;   // after OpenWav
  } cases[] = {
      {wav, true, true, true, 11025},
      {wav, false, true, true, 11025},
      {ogg, true, false, false, 0},   // an Ogg file is not a WAV, whatever the mode
      {ogg, false, false, false, 0},
      {three, false, false, false, 0},  // a layout OpenAL has no format for
      {ScratchDir() + "/missing.wav", false, false, false, 0},
      {"", false, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + (c.streaming ? " streamed" : " whole"));
    vucALSound* sound = m_renderer->CreateSound("w", c.file, c.streaming);
    EXPECT_EQ(sound->OpenWav(), c.opens);
    if (c.opens) {
      EXPECT_EQ(sound->GetFrequency(), c.frequency);
      EXPECT_EQ(sound->GetBufferSize(), 11024u);  // a quarter second of 16-bit stereo
      EXPECT_FALSE(sound->IsLoaded());            // opening reads no samples
    }
    EXPECT_EQ(sound->LoadWav(), c.loads);
    EXPECT_EQ(sound->IsLoaded(), c.loads);
    m_renderer->RemoveSound(sound);
  }
}
