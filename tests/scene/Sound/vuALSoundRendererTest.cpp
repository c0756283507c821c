/*
 * Runs vucALSoundRenderer against the real OpenAL library, from a start without a device to
 * restarts and list changes under load. The first test builds its own renderer on a backend that
 * does not exist, while the fixture tests work on the fixture's m_renderer. The free SoundRenderer
 * functions act through the global SoundRendererInstance, so a test that swaps the renderer must
 * reset that pointer as well. The last two tests run in child processes and judge them by exit
 * code and standard error.
 */
#include "scene/Sound/vuALSoundRenderer.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/System/vuThread.h"
#include "scene/Sound/vuSoundLibraries.h"
#include "vuLogCapture.h"
#include "vuSoundTestSupport.h"

using namespace vuSoundTest;

namespace {

const char kNoDevice[] = "OpenAL API could not initialize, sound will not work correctly";

}  // namespace

TEST(ALSoundRendererTest, WithoutADeviceNothingElseFails) {
  if (!UseBackend("vu-no-such-backend"))
    GTEST_SKIP() << "OpenAL was set up for another backend in this process";
  // Must exist before the renderer, because construction itself logs the warning. The count
  // checked again at the end shows that none of the calls in between logged anything more.
  vuLogCapture log;
  vucALSoundRenderer renderer;
  SoundRendererInstance = &renderer;

  ASSERT_EQ(log.Records().size(), 1u);
  EXPECT_EQ(log.Records()[0].message, kNoDevice);
  EXPECT_EQ(log.Records()[0].level, vucLogLevel_Warning);
  EXPECT_EQ(log.Records()[0].line, 144);
  EXPECT_FALSE(renderer.IsReady());
  EXPECT_EQ(renderer.GetContext(), nullptr);
  EXPECT_STREQ(renderer.GetName(), "AL Sound Renderer");
  EXPECT_EQ(renderer.CreateSound("beep", "beep.wav", false), nullptr);
  EXPECT_EQ(SoundRendererCreateSound("beep", "beep.wav", false), nullptr);
  // Without a device the library answers for itself.
  EXPECT_EQ(renderer.IsCaptureAvailable(), alcIsExtensionPresent(nullptr, "ALC_EXT_CAPTURE") == ALC_TRUE);
  EXPECT_EQ(renderer.GetSoundCount(), 0);

  // The listener stays as it was; the distance model is kept for later.
  const float forward[3] = {0, 0, -1}, up[3] = {0, 1, 0};
  renderer.SetListener(1, 2, 3, 4, 5, 6, forward, up);
  renderer.SetListenerGain(0.5f);
  // Position x was passed as 1, velocity z as 6 and the gain as 0.5, so reading 0, 0 and 1 shows
  // that the calls left the stored values alone.
  EXPECT_EQ(renderer.GetListenerPosition()[0], 0.0);
  EXPECT_EQ(renderer.GetListenerVelocity()[2], 0.0);
  EXPECT_EQ(renderer.GetListenerGain(), 1.0f);
  renderer.SetDistanceModel(AL_LINEAR_DISTANCE);
  EXPECT_EQ(renderer.GetDistanceModel(), AL_LINEAR_DISTANCE);
  EXPECT_FALSE(renderer.IsRunning());

  renderer.Shutdown();
  renderer.Shutdown();
  EXPECT_EQ(log.Records().size(), 1u);
  // The renderer is a local, so the global must let go of it before the scope ends.
  SoundRendererInstance = nullptr;
}

using ALSoundRendererOutputTest = WaveOutputTest;

TEST_F(ALSoundRendererOutputTest, ReadyRendererSetsUpListenerAndEffectSlot) {
  vucALSoundRenderer& renderer = *m_renderer;
  EXPECT_NE(renderer.GetContext(), nullptr);
  EXPECT_TRUE(renderer.IsRunning());
  EXPECT_TRUE(renderer.IsEFXPresent());
  EXPECT_NE(renderer.GetEffectSlot(), 0u);
  EXPECT_TRUE(renderer.IsCaptureAvailable());
  EXPECT_EQ(renderer.GetDistanceModel(), AL_INVERSE_DISTANCE_CLAMPED);
  // Asks OpenAL itself, so the renderer's stored value and the library's state have to agree.
  EXPECT_EQ(alGetInteger(AL_DISTANCE_MODEL), AL_INVERSE_DISTANCE_CLAMPED);

  const float forward[3] = {0, 0, -1}, up[3] = {0, 1, 0};
  renderer.SetListener(1, 2, 3, 0.5, 0, 0, forward, up);
  renderer.SetListenerGain(0.25f);
  float position[3], orientation[6], gain = 0;
  alGetListenerfv(AL_POSITION, position);
  alGetListenerfv(AL_ORIENTATION, orientation);
  alGetListenerf(AL_GAIN, &gain);
  EXPECT_EQ(position[2], 3.0f);
  EXPECT_EQ(renderer.GetListenerVelocity()[0], 0.5);
  // OpenAL returns the orientation as forward then up: index 2 is forward z, index 4 is up y.
  EXPECT_EQ(orientation[2], -1.0f);
  EXPECT_EQ(orientation[4], 1.0f);
  EXPECT_EQ(gain, 0.25f);
  EXPECT_EQ(renderer.GetListenerGain(), 0.25f);
}

TEST_F(ALSoundRendererOutputTest, ListOwnsItsSoundsUntilRemovedOrDetached) {
  vucALSoundRenderer& renderer = *m_renderer;
  vucALSound* a = renderer.CreateSound("a", "a.wav", false);
  vucSound* b = SoundRendererCreateSound("b", "b.wav", true);
  vucALSound* c = renderer.CreateSound("c", "c.ogg", false);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(renderer.GetSoundCount(), 3);
  EXPECT_EQ(renderer.GetSound(0), a);
  EXPECT_EQ(renderer.GetSound(1), b);
  EXPECT_EQ(renderer.GetSound(2), c);
  EXPECT_EQ(renderer.GetSound(3), nullptr);
  EXPECT_EQ(renderer.GetSound(-1), nullptr);

  // Detaching hands ownership to the caller, so b outlives its place in the list and a second
  // detach finds nothing.
  std::unique_ptr<vucSound> detached = renderer.DetachSound(b);
  ASSERT_EQ(detached.get(), b);
  EXPECT_EQ(renderer.GetSoundCount(), 2);
  EXPECT_EQ(static_cast<vucALSound*>(detached.get())->GetName(), "b");  // alive
  EXPECT_EQ(renderer.DetachSound(b), nullptr);

  SoundRendererRemoveSound(a);
  EXPECT_EQ(renderer.GetSoundCount(), 1);
  // Later sounds close the gap: a, b, c became a, c and now c alone, which moves from index 2 to
  // 0.
  EXPECT_EQ(renderer.GetSound(0), c);
  renderer.RemoveSound(a);  // no longer held: nothing happens
  EXPECT_EQ(renderer.GetSoundCount(), 1);

  // The pointer is released and wrapped again because AddSound takes the derived type. The sound
  // goes to the end of the list, behind c.
  EXPECT_EQ(renderer.AddSound(std::unique_ptr<vucALSound>(static_cast<vucALSound*>(detached.release()))), b);
  EXPECT_EQ(renderer.GetSound(1), b);
  // The file comes before the name here, the reverse of CreateSound; both are strings, so a swap
  // would still compile.
  auto made = std::make_unique<vucALSound>("d.wav", "d", false);
  vucALSound* d = made.get();
  EXPECT_EQ(renderer.AddSound(std::move(made)), d);
  EXPECT_EQ(renderer.GetSound(2), d);
  EXPECT_EQ(renderer.AddSound(nullptr), nullptr);
  EXPECT_EQ(renderer.GetSoundCount(), 3);

  // The result is 0 although three sounds were held, so it is not the number destroyed.
  EXPECT_EQ(renderer.DestroyAllSounds(), 0);
  EXPECT_EQ(renderer.GetSoundCount(), 0);
}

TEST_F(ALSoundRendererOutputTest, LoopThreadIsNamedUnlessAskedNotTo) {
  // The cast reaches the thread's own name; GetName on the renderer gives "AL Sound Renderer"
  // instead.
  EXPECT_EQ(static_cast<vucThread&>(*m_renderer).GetName(), "vuALSoundRenderer Process");
  SoundRendererInstance = nullptr;
  // The old renderer goes first; assigning the new one directly would construct it while the old
  // one still lived.
  m_renderer.reset();
  m_renderer = std::make_unique<vucALSoundRenderer>(/*threadNamed=*/false);
  SoundRendererInstance = m_renderer.get();
  ASSERT_TRUE(m_renderer->IsReady());
  EXPECT_TRUE(m_renderer->IsRunning());
  EXPECT_EQ(static_cast<vucThread&>(*m_renderer).GetName(), "");
}

TEST_F(ALSoundRendererOutputTest, ShutdownTwiceThenInitAgain) {
  vucALSoundRenderer& renderer = *m_renderer;
  renderer.CreateSound("a", "a.wav", false);
  renderer.Shutdown();
  EXPECT_FALSE(renderer.IsReady());
  EXPECT_FALSE(renderer.IsRunning());
  EXPECT_EQ(renderer.GetSoundCount(), 0);
  renderer.Shutdown();
  EXPECT_FALSE(renderer.IsReady());

  renderer.Init();
  ASSERT_TRUE(renderer.IsReady());
  EXPECT_TRUE(renderer.IsRunning());
  EXPECT_NE(renderer.CreateSound("b", "b.wav", false), nullptr);
  EXPECT_EQ(renderer.GetSoundCount(), 1);
}

TEST_F(ALSoundRendererOutputTest, ListChangesWhileTheLoopRunsNeverDeadlock) {
  const std::string wav = ScratchDir() + "/busy.wav";
  const std::string ogg = ScratchDir() + "/busy.ogg";
  const std::vector<int16_t> tone = Tone({440.0}, 0.3, 22050);
  WriteWav(wav, tone, 1, 22050);
  WriteOgg(ogg, tone, 1, 22050);

  vucALSoundRenderer& renderer = *m_renderer;
  for (int round = 0; round < 12; ++round) {
    std::vector<vucALSound*> sounds;
    for (int i = 0; i < 6; ++i) {
      // Odd i takes the WAV, and i of 0 and 3 is loaded whole. So sound 1 is a streamed WAV, 2 a
      // looping Ogg stream and 3 a whole WAV.
      vucALSound* sound = renderer.CreateSound("s", i % 2 ? wav : ogg, i % 3 != 0);
      ASSERT_NE(sound, nullptr);
      sound->SetLoop(i % 2 == 0);
      ASSERT_TRUE(sound->Play());
      sounds.push_back(sound);
    }
    vucThread::Sleep(15);  // at least one pass over playing streams
    renderer.RemoveSound(sounds[1]);
    // Held until the end of the round, so this sound is destroyed only after the renderer has
    // emptied its list or restarted.
    std::unique_ptr<vucSound> kept = renderer.DetachSound(sounds[2]);
    kept->Stop();
    sounds[3]->Stop();
    // Rounds 2, 5, 8 and 11 restart the renderer; the others only empty the list.
    if (round % 3 == 2) {
      renderer.Shutdown();
      EXPECT_FALSE(renderer.IsRunning());
      renderer.Init();
      ASSERT_TRUE(renderer.IsReady());
    } else {
      renderer.DestroyAllSounds();
    }
    EXPECT_EQ(renderer.GetSoundCount(), 0);
  }
}

// Without a sound card ALSA and OpenAL-soft complain at every device opening;
// none of it reaches the terminal. (With a card there is nothing to hide.)
TEST(SoundLibraries, OpeningTheDefaultDeviceWritesNothingOnTheTerminal) {
  // This style runs the test binary afresh for the child, so no threads or OpenAL state from
  // earlier tests carry over.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The pattern accepts only an empty standard error. The renderer has its own scope because _Exit
  // runs no destructors.
  EXPECT_EXIT(
      {
        for (const char* name : {"ALSOFT_DRIVERS", "ALSOFT_CONF", "ALSOFT_LOGLEVEL"}) unsetenv(name);
        QuietSoundLibraries();
        { vucALSoundRenderer renderer; }
        std::_Exit(0);  // no leak check: the libraries' own caches stay
      },
      ::testing::ExitedWithCode(0), "^$");
}

// ALSA's complaints reach neither the terminal nor the engine log.
TEST(SoundLibraries, AlsaComplaintsStayOutOfTheEngineLog) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Naming the alsa driver makes OpenAL Soft try ALSA. The finding leaves the child as its exit
  // code, 1 if the log mentions ALSA, and is stored before the capture ends.
  EXPECT_EXIT(
      {
        for (const char* name : {"ALSOFT_DRIVERS", "ALSOFT_CONF", "ALSOFT_LOGLEVEL"}) unsetenv(name);
        setenv("ALSOFT_DRIVERS", "alsa", 1);
        QuietSoundLibraries();
        bool alsaInLog = false;
        {
          vuLogCapture log;
          { vucALSoundRenderer renderer; }
          alsaInLog = log.Contains("ALSA");
        }
        std::_Exit(alsaInLog ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "^$");
}
