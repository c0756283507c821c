/*
 * Plays a ten-picture clip through a movie source and checks which pictures reach a listener, in
 * what order, how their pixels are packed and how a failed opening is reported. The fixture writes
 * the clip anew for each test, the test adjusts the opening parameters, and a listener is attached
 * before the status is set so that the first sample is not missed. Movie time moves with the frame
 * times a test hands in, not with the wall clock. Samples can arrive while the test thread sleeps,
 * so tests wait on a locked record, then compare grey levels with those painted.
 */
#include "scene/OgreVideo/vuOgreMovieSource.h"

#include <gtest/gtest.h>

#include <OgrePixelFormat.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/video/Video/vuMovieTestClip.h"

namespace {

// Ten pictures at 50 a second give a movie of 0.2 s with slots of 20 ms.
constexpr int kMovieWidth = 64, kMovieHeight = 48, kMovieFrames = 10, kMovieRate = 50;
// The extra half millisecond puts each frame time just past a slot boundary, so rounding cannot
// leave a picture undue. It adds up, but slowly: after 12 steps the time is 246 ms, 6 ms into its
// slot, and a whole slot would be gained only after 40.
constexpr double kStep = 1.0 / kMovieRate + 0.0005;  // one rendered frame: one movie slot

// Picture k: grey ClipLevel(k), a white top quarter and a black left strip on
// the rest, so that both mirrors show.
void PaintAsymmetric(int k, cv::Mat& bgr) {
  vuTest::PaintClipPicture(k, bgr);
  // Painted after the clip picture so that it covers the grey. It starts a quarter down, at x 0 to
  // 7 and y 12 to 47, and leaves the white band whole.
  bgr(cv::Rect(0, bgr.rows / 4, 8, bgr.rows - bgr.rows / 4)).setTo(cv::Scalar::all(0));
}

// What a listener saw of each sample: its time, its grey level, and the
// green byte at the four corners (top left, top right, bottom left, bottom
// right) of the packed picture.
struct Seen {
  // Seconds of movie time: the last picture is expected at 9 / 50 = 0.18.
  float time;
  // Taken at the middle of the second row from the bottom, clear of the strip and the white band.
  // With a vertical flip the white band lies there, so only unflipped tests can tell pictures by
  // it.
  int level;
  int corners[4];
  int size;
};

// The pixel size given must match the source's format, since it sets both the pixel and the row
// stride when a sample is read.
class Recorder : public vucOgreVideoSource::Listener {
 public:
  explicit Recorder(int pixelBytes) : m_pixel(pixelBytes) {}
  void onEvent(const vucOgreVideoSource::Event& event) override {
    // Rows are taken as tightly packed. Green is byte 1 of a pixel in the 3-byte and the 4-byte
    // formats alike, so one offset serves both.
    auto at = [&](int x, int y) { return event.data[(y * kMovieWidth + x) * m_pixel + 1]; };
    Seen seen{event.time, at(kMovieWidth / 2, kMovieHeight - 2), {at(1, 1), at(kMovieWidth - 2, 1),
              at(1, kMovieHeight - 2), at(kMovieWidth - 2, kMovieHeight - 2)}, event.size};
    // The pixels are read before the lock is taken, so it is held only for the append.
    std::lock_guard<std::mutex> guard(m_lock);
    m_seen.push_back(seen);
  }
  // Returns a copy, so a caller can walk it while onEvent goes on appending.
  std::vector<Seen> All() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_seen;
  }
  size_t Count() { return All().size(); }
  /// Waits up to two seconds for `count` samples; false when they do not come.
  bool WaitFor(size_t count) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (Count() < count && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Counts once more, so a sample that arrives just as the time runs out still passes.
    return Count() >= count;
  }
  std::vector<int> Levels() {
    std::vector<int> levels;
    for (const Seen& s : All()) levels.push_back(s.level);
    return levels;
  }

 private:
  int m_pixel;
  std::mutex m_lock;
  std::vector<Seen> m_seen;
};

// Lets a test state the expected order as picture numbers, which become the grey levels the clip
// was painted with.
std::vector<int> ClipLevels(std::initializer_list<int> pictures) {
  std::vector<int> levels;
  for (int k : pictures) levels.push_back(vuTest::ClipLevel(k));
  return levels;
}

class OgreMovieSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch.Path().empty());
    vuTest::ClipSpec spec;
    spec.width = kMovieWidth;
    spec.height = kMovieHeight;
    spec.frames = kMovieFrames;
    spec.rate = kMovieRate;
    spec.paint = PaintAsymmetric;
    movie = scratch.File("clip.avi");
    ASSERT_TRUE(vuTest::WriteClip(movie, spec));
    params.fileName = movie;
  }
  // The source is given the recorder's address, so the recorder must outlive it. Tests declare the
  // recorder first, and the source is then destroyed before it.
  std::unique_ptr<vucOgreVideoSource> Open(Recorder& recorder) {
    std::unique_ptr<vucOgreVideoSource> source = createSource(params);
    source->addListener(&recorder);
    return source;
  }
  // Renders `frames` frames, each waiting for the sample it makes due
  // (or a short while when none is expected).
  void Render(vucOgreVideoSource& source, Recorder& recorder, int frames, bool expectSamples = true) {
    for (int k = 0; k < frames; ++k) {
      // Counted before the frame is handed in, as its sample may arrive before frameStarted
      // returns. A failed wait leaves only this helper, not the calling test.
      const size_t before = recorder.Count();
      now += kStep;
      source.frameStarted(now);
      if (expectSamples)
        ASSERT_TRUE(recorder.WaitFor(before + 1)) << "rendered frame " << k;
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
  }

  vuTest::ScratchFolder scratch;
  std::string movie;
  vusOgreVideoSourceParams params;
  // Seconds handed to frameStarted. It runs on across Render calls within a test and never goes
  // back.
  double now = 0.0;
};

TEST_F(OgreMovieSourceTest, SamplesAreUprightUnlessFlipped) {
  struct Case {
    int format;
    bool flipHorizontal, flipVertical;
    int pixelBytes;
    int corners[4];  // white 255, grey g, black 0 at the four corners
  };
  const int g = vuTest::ClipLevel(0);
  // Unflipped, the corners read white, white, black strip, grey. A horizontal flip swaps left and
  // right, giving 255, 255, g, 0; a vertical one swaps the rows, giving 0, g, 255, 255; both
  // together give g, 0, 255, 255.
  const Case cases[] = {
      {Ogre::PF_X8R8G8B8, false, false, 4, {255, 255, 0, g}},
      {Ogre::PF_A8R8G8B8, false, false, 4, {255, 255, 0, g}},
      {Ogre::PF_R8G8B8, false, false, 3, {255, 255, 0, g}},
      {Ogre::PF_X8R8G8B8, true, false, 4, {255, 255, g, 0}},
      {Ogre::PF_X8R8G8B8, false, true, 4, {0, g, 255, 255}},
      {Ogre::PF_R8G8B8, true, true, 3, {g, 0, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " flips " << c.flipHorizontal
                                    << c.flipVertical);
    params.sourceFormat = c.format;
    params.flipHorizontal = c.flipHorizontal;
    params.flipVertical = c.flipVertical;
    Recorder recorder(c.pixelBytes);
    auto source = Open(recorder);
    EXPECT_EQ(source->getWidth(), static_cast<uint32_t>(kMovieWidth));
    EXPECT_EQ(source->getHeight(), static_cast<uint32_t>(kMovieHeight));
    EXPECT_EQ(source->getFormat(), c.format);
    EXPECT_EQ(source->getFlags(), 0u);
    source->setStatus(SS_PAUSE);  // a paused movie shows its current picture
    ASSERT_TRUE(recorder.WaitFor(1));
    const Seen seen = recorder.All()[0];
    EXPECT_EQ(seen.size, kMovieWidth * kMovieHeight * c.pixelBytes);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(seen.corners[i], c.corners[i], 3) << "corner " << i;
  }
}

TEST_F(OgreMovieSourceTest, PlayAdvancesWithRenderingAndStaysAtTheEnd) {
  Recorder recorder(4);
  auto source = Open(recorder);
  EXPECT_EQ(source->getStatus(), SS_STOP);
  source->setStatus(SS_PLAY);
  EXPECT_EQ(source->getStatus(), SS_PLAY);
  ASSERT_TRUE(recorder.WaitFor(1));
  // Five slots of wall time pass here, enough to show a movie that ran on the wall clock.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(recorder.Count(), 1u) << "without rendered frames the movie stands still";
  // Play has already delivered picture 0, so nine frames bring pictures 1 to 9. The five frames
  // after them must add nothing.
  Render(*source, recorder, kMovieFrames - 1);
  Render(*source, recorder, 5, false);
  EXPECT_EQ(recorder.Levels(), ClipLevels({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_NEAR(recorder.All().back().time, 9.0 / kMovieRate, 1e-4);
  EXPECT_EQ(source->getStatus(), SS_PLAY);
}

TEST_F(OgreMovieSourceTest, LoopRewindsWithinOneRenderedFrame) {
  Recorder recorder(4);
  auto source = Open(recorder);
  source->setStatus(SS_LOOP);
  EXPECT_EQ(source->getStatus(), SS_LOOP);
  ASSERT_TRUE(recorder.WaitFor(1));
  // One sample from the status change and twelve from frames make 13. The tenth frame already
  // brings picture 0 again, so the rewind costs no slot.
  Render(*source, recorder, kMovieFrames + 2);
  EXPECT_EQ(recorder.Levels(), ClipLevels({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2}));
  // Play ends the looping: the movie then stays at its end.
  source->setStatus(SS_PLAY);
  EXPECT_EQ(source->getStatus(), SS_PLAY);
  // Picture 2 was the last shown, so seven frames bring 3 to 9 and the total to 20. The change
  // from loop to play must add no sample of its own.
  Render(*source, recorder, kMovieFrames - 3);
  Render(*source, recorder, 4, false);
  EXPECT_EQ(recorder.Count(), 2u * kMovieFrames);
}

TEST_F(OgreMovieSourceTest, StopRewindsPauseResumes) {
  Recorder recorder(4);
  auto source = Open(recorder);
  source->setStatus(SS_PLAY);
  ASSERT_TRUE(recorder.WaitFor(1));
  Render(*source, recorder, 3);  // 0..3 shown
  source->setStatus(SS_PAUSE);
  EXPECT_EQ(source->getStatus(), SS_PAUSE);
  // Sample 5 is picture 4, the one after the last played, not picture 3 again. Resuming delivers
  // picture 4 once more as sample 6, although three frame times passed during the pause.
  ASSERT_TRUE(recorder.WaitFor(5));  // the paused picture
  Render(*source, recorder, 3, false);
  EXPECT_EQ(recorder.Count(), 5u);
  source->setStatus(SS_PLAY);  // resumes where it was
  ASSERT_TRUE(recorder.WaitFor(6));
  Render(*source, recorder, 1);
  // Values the source does not take as a status leave the current one in force.
  for (int ignored : {4, 5, -1, 99}) {
    source->setStatus(ignored);
    EXPECT_EQ(source->getStatus(), SS_PLAY) << ignored;
  }
  source->setStatus(SS_STOP);
  EXPECT_EQ(source->getStatus(), SS_STOP);
  Render(*source, recorder, 2, false);
  EXPECT_EQ(recorder.Count(), 7u) << "a stopped movie delivers nothing";
  source->setStatus(SS_PLAY);  // from the beginning
  ASSERT_TRUE(recorder.WaitFor(8));
  EXPECT_EQ(recorder.Levels(), ClipLevels({0, 1, 2, 3, 4, 4, 5, 0}));
}

TEST_F(OgreMovieSourceTest, RateScalesTheMovieTime) {
  params.rate = 2.0f;
  Recorder recorder(4);
  auto source = Open(recorder);
  EXPECT_FLOAT_EQ(source->getRate(), 2.0f);
  source->setStatus(SS_PLAY);
  ASSERT_TRUE(recorder.WaitFor(1));
  // At double speed a slot lasts 10 ms of frame time. The step of 20.5 ms is 41 ms of movie time,
  // past the slots at 20 and 40 ms, so one frame must deliver both pictures 1 and 2. Render is not
  // used because it waits for one sample a frame.
  now += 2.0 / (2 * kMovieRate) + 0.0005;  // two slots are due at double speed
  source->frameStarted(now);
  ASSERT_TRUE(recorder.WaitFor(3));
  EXPECT_EQ(recorder.Levels(), ClipLevels({0, 1, 2}));
  for (float bad : {0.0f, -1.0f}) EXPECT_THROW(source->setRate(bad), vucOgreVideoException);
}

TEST_F(OgreMovieSourceTest, BackslashesSeparateFolders) {
  std::string name = movie;
  for (char& c : name)
    if (c == '/') c = '\\';
  params.fileName = name;
  Recorder recorder(4);
  auto source = Open(recorder);
  EXPECT_EQ(source->getWidth(), static_cast<uint32_t>(kMovieWidth));
}

TEST_F(OgreMovieSourceTest, FailuresNameTheFileAndTheStep) {
  const std::string garbage = scratch.File("garbage.avi");
  std::ofstream(garbage) << "not a movie at all";
  // A movie file with a sound and no picture: a tenth of a second of silence.
  const std::string sound = scratch.File("sound.wav");
  {
    // The enclosing block closes the stream, so the file is complete before a source opens it.
    std::ofstream out(sound, std::ios::binary);
    const uint32_t rate = 8000, samples = 800, bytes = samples * 2;
    // Writes the low byte first, as WAV files need: 1600 in four bytes becomes 40 06 00 00 in hex.
    auto put = [&out](uint32_t value, int size) {
      for (int k = 0; k < size; ++k) out.put(static_cast<char>((value >> (8 * k)) & 0xFF));
    };
    out << "RIFF";
    // The RIFF size counts what follows it: 4 bytes of "WAVE", 24 of format chunk, 8 of data
    // header and the 1600 of samples, 1636 in all.
    put(36 + bytes, 4);
    out << "WAVEfmt ";
    // Format chunk of 16 bytes: PCM, one channel, 8000 samples and 16000 bytes a second, 2 bytes a
    // sample frame, 16 bits.
    put(16, 4), put(1, 2), put(1, 2), put(rate, 4), put(rate * 2, 4), put(2, 2), put(16, 2);
    out << "data";
    put(bytes, 4);
    for (uint32_t i = 0; i < samples; ++i) put(0, 2);
  }
  struct Case {
    std::string file;
    int format;
    std::string message;
    bool whole;  ///< the message is the whole text, else its beginning
    int32_t audioMode = 0;
    float rate = 1.0f;
  };
  const std::string head = "Error while creating video texture '";
  const std::string connection = "Source / Video Sample Grabber 0 connection failure (";
  // The rows fix the order of the steps: open, format, picture connection, audio connection, rate.
  // Where a row is wrong in two ways, the earlier step must be the one reported, as for the sound
  // file with PF_L8.
  const Case cases[] = {
      // A file that does not open is told by the step alone, before the format is asked.
      {scratch.File("missing.avi"), Ogre::PF_X8R8G8B8, head + "missing.avi': AddSourceFilter()\n", true},
      {scratch.File("missing.avi"), Ogre::PF_L8, head + "missing.avi': AddSourceFilter()\n", true},
      {garbage, Ogre::PF_X8R8G8B8, head + "garbage.avi': AddSourceFilter()\n", true},
      {"", Ogre::PF_X8R8G8B8, head + "': AddSourceFilter()\n", true},
      {movie, Ogre::PF_L8, head + "clip.avi': Unkown format\n", true},
      {sound, Ogre::PF_L8, head + "sound.wav': Unkown format\n", true},
      {sound, Ogre::PF_X8R8G8B8, head + "sound.wav': " + connection, false},
      // The audio is connected before the rate is set.
      {movie, Ogre::PF_X8R8G8B8, head + "clip.avi': Source / Audio Grabber 0 connection failure (",
       false, 2, 0.0f},
      {movie, Ogre::PF_X8R8G8B8, head + "clip.avi': setRate()\n", true, 0, 0.0f},
  };
  for (const Case& c : cases) {
    params.fileName = c.file;
    params.sourceFormat = c.format;
    params.audioMode = c.audioMode;
    params.rate = c.rate;
    try {
      createSource(params);
      ADD_FAILURE() << c.file << " opened";
    } catch (const vucOgreVideoException& e) {
      // The text after the opening bracket is left open, so those rows test only that the message
      // begins as expected; rfind from position 0 can match nowhere else.
      if (c.whole)
        EXPECT_EQ(e.what(), c.message);
      else
        EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
  }
}

// The packed formats: little-endian words of 16 or 32 bits, green in the
// bits the format gives it.
TEST_F(OgreMovieSourceTest, PackedFormatsArePackedWords) {
  // Keeps the whole first sample, because green here spans parts of bytes that Recorder does not
  // read.
  class FirstSample : public vucOgreVideoSource::Listener {
   public:
    void onEvent(const vucOgreVideoSource::Event& event) override {
      std::lock_guard<std::mutex> guard(lock);
      if (bytes.empty()) bytes.assign(event.data, event.data + event.size);
    }
    std::mutex lock;
    std::vector<uint8_t> bytes;
  };
  struct Case {
    int format;
    int bytes;
    int greenShift, greenBits;
  };
  const int g = vuTest::ClipLevel(0);
  // Green sits in the middle of the word, so the two 10-bit formats, which differ in the places of
  // red and blue, share shift 10.
  for (const Case& c : {Case{Ogre::PF_R5G6B5, 2, 5, 6}, Case{Ogre::PF_A1R5G5B5, 2, 5, 5},
                        Case{Ogre::PF_A4R4G4B4, 2, 4, 4}, Case{Ogre::PF_A2R10G10B10, 4, 10, 10},
                        Case{Ogre::PF_A2B10G10R10, 4, 10, 10}}) {
    SCOPED_TRACE(c.format);
    params.sourceFormat = c.format;
    FirstSample sample;
    std::unique_ptr<vucOgreVideoSource> source = createSource(params);
    EXPECT_EQ(source->getFormat(), c.format);
    source->addListener(&sample);
    source->setStatus(SS_PAUSE);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::vector<uint8_t> bytes;
    while (bytes.empty() && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // Taken after the sleep and released at the end of each turn, so the listener is not kept
      // waiting while this thread sleeps.
      std::lock_guard<std::mutex> guard(sample.lock);
      bytes = sample.bytes;
    }
    source->removeListener(&sample);
    // If no sample came, the vector is empty and the test stops here, before green would index
    // into it.
    ASSERT_EQ(bytes.size(), size_t{kMovieWidth} * kMovieHeight * c.bytes);
    auto green = [&](int x, int y) {
      const size_t i = (static_cast<size_t>(y) * kMovieWidth + x) * c.bytes;
      uint32_t word = 0;
      // Joins the bytes from the highest down: E0 07 in R5G6B5 becomes 0x07E0, whose green is 63
      // of 63, scaled to 255.
      for (int k = c.bytes - 1; k >= 0; --k) word = word << 8 | bytes[i + k];
      const int max = (1 << c.greenBits) - 1;
      return static_cast<int>((word >> c.greenShift) & max) * 255 / max;
    };
    // White top, black left strip below it, grey elsewhere; rows top first.
    EXPECT_NEAR(green(kMovieWidth / 2, 1), 255, 9);
    EXPECT_NEAR(green(1, kMovieHeight - 2), 0, 9);
    // Four bits of green move in steps of 17, so rounding to the nearest step is off by 8.5 at
    // most, within the 9 allowed.
    EXPECT_NEAR(green(kMovieWidth - 2, kMovieHeight - 2), g, 9);
  }
}

// A looping movie paused at its end goes back to its first picture, which
// the pause then shows.
TEST_F(OgreMovieSourceTest, ALoopingMoviePausedAtItsEndRewinds) {
  Recorder recorder(4);
  auto source = Open(recorder);
  source->setStatus(SS_LOOP);
  ASSERT_TRUE(recorder.WaitFor(1));
  Render(*source, recorder, kMovieFrames - 1);  // pictures 0 to 9
  source->setStatus(SS_PAUSE);
  // After picture 9 there is no next picture for the pause to show, so picture 0 is expected only
  // with this frame. The two frames after it must bring nothing, as the movie is still paused.
  Render(*source, recorder, 1);
  Render(*source, recorder, 2, false);
  EXPECT_EQ(recorder.Levels(), ClipLevels({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0}));
  EXPECT_EQ(source->getStatus(), SS_PAUSE);
}

}  // namespace
