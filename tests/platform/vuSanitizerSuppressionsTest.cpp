// The sanitizer suppressions for the libraries under the platform layer hide
// the libraries' own reports: our own accesses to memory handed to OpenAL-soft
// are still watched (its copies of it are not), and a leak of ours through
// Xlib is still reported in the programs that open no windows (only those
// take the window-system entries).
// Each case runs in a child (a death test runs this program again), whose
// sanitizer report is read back.

#include <gtest/gtest.h>

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/efx.h>
#include <unistd.h>
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "vuPrivateDisplay.h"
#include "vuSanitizer.h"
#include "vuSanitizerChildren.h"

namespace {

using vuTest::AnyExit;
using vuTest::CheckLeaksNow;
using vuTest::ClearStack;

/// Lists the windows below the root of the display and frees the list unless
/// told to forget it, as a careless window walk would.
__attribute__((noinline)) void ListTopWindows(bool forget) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) std::_Exit(2);
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  // A window of our own, so that the list is not empty.
  const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 8, 8, 0, 0, 0);
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) ||
      count == 0)
    std::_Exit(2);
  if (!forget) XFree(children);
  children = nullptr;
  XDestroyWindow(display, window);
  XCloseDisplay(display);
}

/// One second of a 440 Hz tone, 16-bit mono at 22050 Hz.
std::vector<int16_t> Tone() {
  std::vector<int16_t> samples(22050);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<int16_t>(8000 * ((i / 25) % 2 ? 1 : -1));
  return samples;
}

/// An OpenAL-soft device writing to a scratch wave file: its mixer thread
/// runs as it would for a sound card.
struct WaveDevice {
  WaveDevice() {
    const std::string base = "/tmp/vu_suppressions_" + std::to_string(getpid());
    config = base + ".conf";
    output = base + ".wav";
    std::ofstream(config) << "[general]\ndrivers = wave\nfrequency = 44100\nchannels = stereo\n"
                             "[wave]\nfile = "
                          << output << "\n";
    setenv("ALSOFT_CONF", config.c_str(), 1);
    setenv("ALSOFT_DRIVERS", "wave", 1);
    device = alcOpenDevice(nullptr);
    if (!device) std::_Exit(2);
    context = alcCreateContext(device, nullptr);
    if (!context || !alcMakeContextCurrent(context)) std::_Exit(2);
  }
  ~WaveDevice() {
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
    std::remove(config.c_str());
    std::remove(output.c_str());
  }
  std::string config, output;
  ALCdevice* device = nullptr;
  ALCcontext* context = nullptr;
};

template <typename Function>
Function EFX(const char* name) {
  void* address = alGetProcAddress(name);
  if (!address) std::_Exit(2);
  return reinterpret_cast<Function>(address);
}

/// Plays a buffer through a reverb slot for a while on OpenAL-soft's mixer
/// thread, then releases everything, as the sound renderer does.
void PlayOnTheMixer() {
  WaveDevice output;
  const auto genSlots = EFX<LPALGENAUXILIARYEFFECTSLOTS>("alGenAuxiliaryEffectSlots");
  const auto deleteSlots = EFX<LPALDELETEAUXILIARYEFFECTSLOTS>("alDeleteAuxiliaryEffectSlots");
  const auto slotI = EFX<LPALAUXILIARYEFFECTSLOTI>("alAuxiliaryEffectSloti");
  const auto genEffects = EFX<LPALGENEFFECTS>("alGenEffects");
  const auto deleteEffects = EFX<LPALDELETEEFFECTS>("alDeleteEffects");
  const auto effectI = EFX<LPALEFFECTI>("alEffecti");
  const std::vector<int16_t> samples = Tone();
  ALuint buffer = 0, source = 0, slot = 0, effect = 0;
  genEffects(1, &effect);
  effectI(effect, AL_EFFECT_TYPE, AL_EFFECT_REVERB);
  genSlots(1, &slot);
  slotI(slot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(effect));
  alGenBuffers(1, &buffer);
  alBufferData(buffer, AL_FORMAT_MONO16, samples.data(),
               static_cast<ALsizei>(samples.size() * sizeof(int16_t)), 22050);
  alGenSources(1, &source);
  alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
  alSource3i(source, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(slot), 0, AL_FILTER_NULL);
  alSourcePlay(source);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  alSourceStop(source);
  alDeleteSources(1, &source);
  alDeleteBuffers(1, &buffer);
  deleteSlots(1, &slot);
  deleteEffects(1, &effect);
  if (alGetError() != AL_NO_ERROR) std::_Exit(2);
}

/// One thread fills a block of samples while another hands it to OpenAL, with
/// nothing ordering the two (the flag is relaxed); with `alsoRead`, the second
/// thread reads the samples itself first, as a caller that checks them would.
void RaceOnSamplesHandedToOpenAL(bool alsoRead) {
  WaveDevice output;
  ALuint buffer = 0;
  alGenBuffers(1, &buffer);
  const size_t count = 22050;
  int16_t* samples = new int16_t[count]();
  std::atomic<bool> started{false};
  std::thread painter([&] {
    started.store(true, std::memory_order_relaxed);
    for (size_t i = 0; i < count; ++i) samples[i] = static_cast<int16_t>(i);
  });
  std::thread loader([&] {
    while (!started.load(std::memory_order_relaxed)) std::this_thread::yield();
    if (alsoRead) {
      long sum = 0;
      for (size_t i = 0; i < count; ++i) sum += samples[i];
      if (sum == -1) std::_Exit(2);  // keeps the reads
    }
    alBufferData(buffer, AL_FORMAT_MONO16, samples, static_cast<ALsizei>(count * sizeof(int16_t)),
                 22050);
  });
  painter.join();
  loader.join();
  delete[] samples;
  alDeleteBuffers(1, &buffer);
}

class SanitizerSuppressions : public vuTest::SanitizerChildren {};

TEST_F(SanitizerSuppressions, ALeakOfOursThroughXlibIsReported) {
  VU_SKIP_WITHOUT_LEAK_SANITIZER();
  // The children fork from this process and share its X server.
  ASSERT_TRUE(vuUsePrivateDisplay());
  GTEST_FLAG_SET(death_test_style, "fast");
  const struct Case {
    const char* name;
    bool forget;
    int exitCode;
    const char* report;
  } cases[] = {
      {"window list freed", false, 0, ""},
      {"window list forgotten", true, 1, "LeakSanitizer: detected memory leaks"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          ListTopWindows(c.forget);
          ClearStack();
          std::_Exit(CheckLeaksNow());
        },
        ::testing::ExitedWithCode(c.exitCode), c.report);
  }
}

// OpenAL-soft's entry unwatches every memory operation the library makes, its
// copy of the samples a caller hands to alBufferData too: a thread of ours
// still writing them races with that copy unseen (the sound code hands over
// only blocks its calling thread filled). Our own accesses stay watched.
TEST_F(SanitizerSuppressions, OpenALMixerAndItsCopiesOfOurSamplesAreHiddenOurAccessesAreNot) {
  VU_SKIP_WITHOUT_THREAD_SANITIZER();
  EXPECT_EXIT(
      {
        PlayOnTheMixer();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        RaceOnSamplesHandedToOpenAL(false);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        RaceOnSamplesHandedToOpenAL(true);
        std::exit(0);
      },
      AnyExit, "ThreadSanitizer: data race");
}

}  // namespace
