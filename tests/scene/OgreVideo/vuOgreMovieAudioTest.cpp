#include "scene/OgreVideo/vuOgreMovieAudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <OgreCamera.h>
#include <OgreRenderWindow.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreViewport.h>

#include "scene/OgreVideo/vuOgreMovieSource.h"
#include "scene/OgreVideo/vuOgreVideo.h"
#include "scene/Sound/vuALSoundRenderer.h"
#include "tests/scene/Sound/vuSoundTestSupport.h"
#include "tests/scene/vuOgreTestWindow.h"
#include "tests/support/vuPrivateDisplay.h"
#include "tests/support/vuSanitizer.h"
#include "tests/video/Video/vuMovieTestClip.h"

namespace {

using namespace vuSoundTest;

constexpr int kFrames = 25, kFrameRate = 25;  // one second of pictures
constexpr double kSeconds = 1.0;
constexpr double kSilence = 0.02;
// How soon the sound follows a status change or a movie's end, in mixer
// time: the sound thread's turn, which a sanitized build on a loaded machine
// takes later. Read once the sound is written.
double HeardWithin() { return vuTest::ScaledBound(0.08); }
// The silence that parts two sounds: a starved sound thread on a loaded
// machine may leave a short gap within one. The cases keep their sounds at
// least 0.3 s apart.
double Parting() { return std::min(0.1, vuTest::ScaledBound(kSilence)); }

// Movies written by the ffmpeg program: test pictures with a 600 Hz tone
// (44100 Hz) as audio stream 0 and a 900 Hz tone (22050 Hz, stereo) as audio
// stream 1, and the same pictures without audio.
struct Movies {
  vuTest::ScratchFolder scratch;
  std::string withAudio, silent;
  bool made = false;
  Movies() {
    withAudio = scratch.File("tones.avi");
    std::ofstream(scratch.File("movie.material"))
        << "material Movie\n{\n technique\n {\n  pass\n  {\n   texture_unit\n   {\n"
           "    texture_source vu_video\n    {\n     name MovieSound\n     filename tones.avi\n"
           "     play_mode play\n"
           "     audio on 0\n    }\n   }\n  }\n }\n}\n";
    silent = scratch.File("silent.avi");
    const std::string pictures = "testsrc=size=64x48:rate=25:duration=1";
    made = vuTest::RunProgram({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                               pictures, "-f", "lavfi", "-i",
                               "sine=frequency=600:sample_rate=44100:duration=1,volume=3", "-f",
                               "lavfi", "-i",
                               "sine=frequency=900:sample_rate=22050:duration=1,volume=3,"
                               "aformat=channel_layouts=stereo",
                               "-map", "0:v", "-map", "1:a", "-map", "2:a", "-c:v", "mpeg4",
                               "-c:a", "pcm_s16le", withAudio}) &&
           vuTest::RunProgram({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                               pictures, "-c:v", "mpeg4", silent});
  }
};

const Movies& TestMovies() {
  static Movies movies;
  return movies;
}

double Seconds(size_t samples) { return double(samples) / kOutputRate; }

// Counts the audio events a source dispatches.
class AudioCounter : public vucOgreVideoSource::Listener {
 public:
  void onEvent(const vucOgreVideoSource::Event& event) override {
    if (!event.audio) return;
    std::lock_guard<std::mutex> guard(m_lock);
    m_bytes += event.size;
    m_stream = event.stream;
  }
  int64_t Bytes() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_bytes;
  }
  int Stream() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_stream;
  }

 private:
  std::mutex m_lock;
  int64_t m_bytes = 0;
  int m_stream = -1;
};

class OgreMovieAudioTest : public WaveOutputTest {
 protected:
  void SetUp() override {
    WaveOutputTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!TestMovies().made) GTEST_SKIP() << "the ffmpeg program could not write the movies";
  }

  std::unique_ptr<vucOgreVideoSource> Open(const std::string& file, int mode, uint32_t stream) {
    vusOgreVideoSourceParams params;
    params.fileName = file;
    params.audioMode = mode;
    params.audioStream = stream;
    return createSource(params);
  }

  // Renders on the mixer's clock: OGRE's frame time is what the mixer has
  // written since `start`, so pictures and sound share one time base on a
  // machine of any load (a source keeps one start: its clock never goes
  // back). Runs until `until` answers true or `seconds` of mixer time have
  // passed since `start`.
  void Render(vucOgreVideoSource& source, int64_t start, double seconds,
              const std::function<bool()>& until = [] { return false; }) {
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    double last = -1.0;
    while (std::chrono::steady_clock::now() < guard) {
      const double elapsed = Seconds(size_t(MixedSamples() - start));
      source.frameStarted(elapsed);
      if (last >= 0.0 && elapsed - last > kFrameGap) stalled += elapsed - last;
      last = elapsed;
      if (elapsed >= seconds || until()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "the mixer did not advance";
  }

  // Mixer seconds between frames longer than kFrameGap, summed: the test
  // thread's turns missed on a loaded machine. While the pictures stand still
  // the sound read ahead of them plays on, and when it is heard too far
  // ahead it starts again at the pictures' time, as in a program whose
  // rendering stalls: up to that much is heard twice.
  static constexpr double kFrameGap = 0.05;
  double stalled = 0.0;
};

TEST_F(OgreMovieAudioTest, DecoderReadsTheChosenStreamFromWhereItSeeks) {
  struct Case {
    uint32_t stream;
    int rate, channels;
    double frequency;
  } cases[] = {{0, 44100, 1, 600.0}, {1, 22050, 2, 900.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stream);
    vucOgreMovieAudio audio;
    ASSERT_TRUE(audio.Open(TestMovies().withAudio, c.stream));
    EXPECT_EQ(audio.GetRate(), c.rate);
    EXPECT_EQ(audio.GetChannels(), c.channels);
    std::vector<int16_t> all;
    while (audio.Read(all, 1000) > 0) {
    }
    EXPECT_TRUE(audio.AtEnd());
    EXPECT_NEAR(double(all.size()) / c.channels / c.rate, kSeconds, 0.03);
    std::vector<float> left;
    for (size_t i = 0; i < all.size(); i += size_t(c.channels)) left.push_back(all[i] / 32768.0f);
    EXPECT_NEAR(DominantFrequency(left, c.rate, 0, left.size()), c.frequency, 10.0);

    // After a seek the samples run on from that time.
    ASSERT_TRUE(audio.Seek(0.6));
    EXPECT_NEAR(audio.GetPosition(), 0.6, 1e-6);
    std::vector<int16_t> rest;
    while (audio.Read(rest, 1000) > 0) {
    }
    EXPECT_NEAR(double(rest.size()) / c.channels / c.rate, kSeconds - 0.6, 0.03);
  }
  vucOgreMovieAudio audio;
  EXPECT_FALSE(audio.Open(TestMovies().withAudio, 2));  // no third audio stream
  EXPECT_FALSE(audio.Open(TestMovies().silent, 0));
  EXPECT_FALSE(audio.GetError().empty());
}

TEST_F(OgreMovieAudioTest, MovieSoundPlaysInStepWithThePicturesAndEndsWithThem) {
  struct Played {
    int64_t start, lastPicture;
  } played[2];
  for (uint32_t stream : {0u, 1u}) {
    std::unique_ptr<vucOgreVideoSource> source = Open(TestMovies().withAudio, 1, stream);
    ASSERT_EQ(source->getFlags() & 1u, 1u);
    auto* movie = static_cast<vucOgreMovieSource*>(source.get());
    const int64_t start = MixedSamples();
    ASSERT_GE(start, 0);
    source->setStatus(SS_PLAY);
    // Until the last picture was shown, then on for half a second more.
    Render(*source, start, 10.0, [&] { return movie->getPosition() >= kFrames; });
    played[stream] = {start, MixedSamples()};
    Render(*source, start, Seconds(size_t(played[stream].lastPicture - start)) + 0.5);
  }
  const std::vector<float> pcm = FinishOutput();
  const auto bursts = Bursts(pcm, kOutputRate, Parting());
  ASSERT_EQ(bursts.size(), 2u);
  const double tones[2] = {600.0, 900.0};  // the stream chosen
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    // Starts with the first picture, lasts the movie, ends with the last picture.
    EXPECT_NEAR(Seconds(bursts[i].first), Seconds(size_t(played[i].start)), HeardWithin());
    EXPECT_NEAR(Seconds(bursts[i].second - bursts[i].first), kSeconds, HeardWithin());
    EXPECT_NEAR(Seconds(bursts[i].second), Seconds(size_t(played[i].lastPicture)),
                0.02 + HeardWithin());
    EXPECT_GT(Rms(pcm, bursts[i].first, bursts[i].second), 0.1);
    EXPECT_NEAR(DominantFrequency(pcm, kOutputRate, bursts[i].first, bursts[i].second), tones[i],
                10.0);
  }
}

TEST_F(OgreMovieAudioTest, StopAndPauseSilenceTheMovieSound) {
  std::unique_ptr<vucOgreVideoSource> source = Open(TestMovies().withAudio, 1, 0);
  const int64_t start = MixedSamples();
  source->setStatus(SS_PLAY);
  Render(*source, start, 0.3);
  source->setStatus(SS_PAUSE);
  const int64_t paused = MixedSamples();
  Render(*source, start, 0.8);
  source->setStatus(SS_PLAY);  // resumes where the pictures are
  const int64_t resumed = MixedSamples();
  Render(*source, start, 1.1);
  source->setStatus(SS_STOP);
  const int64_t stopped = MixedSamples();
  Render(*source, start, 1.6);

  const std::vector<float> pcm = FinishOutput();
  const auto bursts = Bursts(pcm, kOutputRate, Parting());
  ASSERT_EQ(bursts.size(), 2u);
  EXPECT_NEAR(Seconds(bursts[0].first), Seconds(size_t(start)), HeardWithin());
  EXPECT_NEAR(Seconds(bursts[0].second), Seconds(size_t(paused)), HeardWithin());
  EXPECT_NEAR(Seconds(bursts[1].first), Seconds(size_t(resumed)), HeardWithin());
  EXPECT_NEAR(Seconds(bursts[1].second), Seconds(size_t(stopped)), HeardWithin());
}

TEST_F(OgreMovieAudioTest, LoopingAndRateCarryTheSoundAlong) {
  // Looped: heard on through every rewind until stopped.
  std::unique_ptr<vucOgreVideoSource> source = Open(TestMovies().withAudio, 1, 0);
  // The mixer's clock on both sides of each change: a thread held between a
  // call and its reading cannot move the bounds.
  const int64_t start = MixedSamples();
  source->setStatus(SS_LOOP);
  const int64_t started = MixedSamples();
  stalled = 0.0;
  Render(*source, start, 2.5);
  const double loopStalled = stalled;
  const int64_t stopping = MixedSamples();
  source->setStatus(SS_STOP);
  const int64_t stopped = MixedSamples();
  Render(*source, start, Seconds(size_t(stopped - start)) + 0.3);  // silence
  // Twice as fast: the tone an octave up, for half the movie's length.
  source->setRate(2.0f);
  const int64_t fast = MixedSamples();
  stalled = 0.0;
  source->setStatus(SS_PLAY);
  auto* movie = static_cast<vucOgreMovieSource*>(source.get());
  Render(*source, start, 20.0, [&] { return movie->getPosition() >= kFrames; });
  Render(*source, start, Seconds(size_t(MixedSamples() - start)) + 0.3);
  source.reset();

  const std::vector<float> pcm = FinishOutput();
  double looped = 0, octave = 0;
  for (const auto& burst : Bursts(pcm, kOutputRate, Parting())) {
    const double f = DominantFrequency(pcm, kOutputRate, burst.first, burst.second);
    if (burst.second <= size_t(stopped) + kOutputRate / 10) {
      EXPECT_NEAR(f, 600.0, 10.0);
      looped += Seconds(burst.second - burst.first);
    } else {
      EXPECT_NEAR(f, 1200.0, 15.0);
      EXPECT_GE(burst.first + kOutputRate / 10, size_t(fast));  // not before the rate changed
      octave += Seconds(burst.second - burst.first);
    }
  }
  EXPECT_LE(looped, Seconds(size_t(stopped - start)) + HeardWithin());
  EXPECT_GE(looped, Seconds(size_t(stopping - started)) - HeardWithin() - loopStalled)
      << "frames stalled " << loopStalled << " s";
  EXPECT_GE(octave, kSeconds / 2 - 0.08);
  EXPECT_LE(octave, kSeconds / 2 + 0.08 + stalled) << "frames stalled " << stalled << " s";
}

TEST_F(OgreMovieAudioTest, ExternalAudioIsDecodedNotPlayedAndSilentMoviesStaySilent) {
  struct Case {
    std::string file;
    int mode;
    uint32_t flags;
    bool events;
  } cases[] = {
      {TestMovies().withAudio, 2, 1, true},   // external: decoded for listeners only
      {TestMovies().withAudio, 0, 0, false},  // off
      {TestMovies().silent, 0, 0, false},     // off, no audio at all: pictures as ever
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.file + " mode " + std::to_string(c.mode));
    std::unique_ptr<vucOgreVideoSource> source = Open(c.file, c.mode, 0);
    EXPECT_EQ(source->getFlags(), c.flags);
    AudioCounter counter;
    source->addListener(&counter);
    auto* movie = static_cast<vucOgreMovieSource*>(source.get());
    const int64_t start = MixedSamples();
    source->setStatus(SS_PLAY);
    Render(*source, start, 10.0, [&] { return movie->getPosition() >= kFrames; });
    Render(*source, MixedSamples(), 0.1);
    source->removeListener(&counter);
    if (c.events) {
      EXPECT_NEAR(double(counter.Bytes()) / (2 * 44100), kSeconds, 0.03);
      EXPECT_EQ(counter.Stream(), 0);
    } else {
      EXPECT_EQ(counter.Bytes(), 0);
    }
  }
  // Mode on with no renderer to play through: the pictures alone, whatever
  // the movie holds.
  vucSoundRenderer* renderer = SoundRendererInstance;
  SoundRendererInstance = nullptr;
  EXPECT_EQ(Open(TestMovies().withAudio, 1, 0)->getFlags(), 0u);
  EXPECT_EQ(Open(TestMovies().withAudio, 1, 5)->getFlags(), 0u);
  SoundRendererInstance = renderer;

  // Audio asked of a movie without that stream, with a renderer to take it:
  // the source cannot be made.
  struct Refused {
    std::string file;
    int mode;
    uint32_t stream;
  } refused[] = {{TestMovies().withAudio, 1, 5}, {TestMovies().silent, 1, 0},
                 {TestMovies().silent, 2, 0}};
  for (const Refused& r : refused) {
    try {
      Open(r.file, r.mode, r.stream);
      ADD_FAILURE() << r.file << " mode " << r.mode << " opened";
    } catch (const vucOgreVideoException& e) {
      EXPECT_NE(std::string(e.what()).find("': Source / Audio Grabber 0 connection failure ("),
                std::string::npos)
          << e.what();
    }
  }

  const std::vector<float> pcm = FinishOutput();
  EXPECT_TRUE(Bursts(pcm, kOutputRate, Parting()).empty());
}

// The whole road: a material script names the audio mode, OGRE renders, the
// movie's sound comes out of the renderer while its pictures play.
TEST_F(OgreMovieAudioTest, MaterialWithAudioOnIsHeardWhileItsMovieRenders) {
  VU_REQUIRE_DISPLAY();
  auto root = std::make_unique<Ogre::Root>("", "", TestMovies().scratch.File("ogre.log"));
  Ogre::RenderWindow* window = vuOgreTest::OpenGLWindow(*root, "OgreMovieAudioTest", 64);
  ASSERT_NE(window, nullptr);
  Ogre::SceneManager* scene = root->createSceneManager();
  window->addViewport(scene->createCamera("Camera"));
  auto video = std::make_unique<vucOgreVideo>();
  Ogre::ResourceGroupManager::getSingleton().addResourceLocation(TestMovies().scratch.Path(),
                                                                 "FileSystem", "Movies");
  Ogre::ResourceGroupManager::getSingleton().initialiseResourceGroup("Movies");
  vucOgreVideoSource* source = video->getSource("MovieSound");
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->getFlags(), 1u);
  auto* movie = static_cast<vucOgreMovieSource*>(source);
  const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (movie->getPosition() < kFrames && std::chrono::steady_clock::now() < guard)
    root->renderOneFrame();
  const int64_t lastPicture = MixedSamples();
  for (int k = 0; k < 20; ++k) {
    root->renderOneFrame();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  video->shutDown();
  video.reset();
  root.reset();

  // OGRE's frame time and the mixer both follow the wall clock here: the
  // tone is heard for about the movie's length and not after its end.
  const std::vector<float> pcm = FinishOutput();
  double toneSeconds = 0;
  size_t end = 0;
  for (const auto& burst : Bursts(pcm, kOutputRate, Parting())) {
    EXPECT_NEAR(DominantFrequency(pcm, kOutputRate, burst.first, burst.second), 600.0, 10.0);
    toneSeconds += Seconds(burst.second - burst.first);
    end = burst.second;
  }
  EXPECT_NEAR(toneSeconds, kSeconds, 0.2);
  EXPECT_LT(Seconds(end), Seconds(size_t(lastPicture)) + vuTest::ScaledBound(0.2));
}

}  // namespace
