#include "video/Video/vuVideoFileRecorder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/video/Video/vuFileSizeLimit.h"
#include "tests/video/Video/vuMovieProbe.h"
#include "tests/video/Video/vuMovieTestClip.h"
#include "video/Video/vuFrameConverter.h"
#include "video/Video/vuImageBuffer.h"
#include "video/Video/vuVideoFileReader.h"
#include "video/Video/vuVideoSenderFile.h"
#include "vuConsoleCapture.h"
#include "vuLogCapture.h"
#include "vuSanitizer.h"

namespace {

using vuTest::FileSizeLimit;
using vuTest::ScratchFolder;

// A BGR24 picture (top row first) as a frame of the capture layout.
class LayoutFrame {
 public:
  explicit LayoutFrame(const cv::Mat& bgr) {
    const int row = FrameRowBytes(vuePixelFormat_BGR24, bgr.cols);
    m_pixels.assign(FrameBlockBytes(vuePixelFormat_BGR24, bgr.cols, bgr.rows), 0);
    for (int y = 0; y < bgr.rows; ++y)
      std::memcpy(m_pixels.data() + static_cast<size_t>(bgr.rows - 1 - y) * row, bgr.ptr(y),
                  static_cast<size_t>(bgr.cols) * 3);
    m_buffer.pixelFormat = vuePixelFormat_BGR24;
    m_buffer.ResetHeader(bgr.cols, bgr.rows);
    m_buffer.SetData(m_pixels.data());
    m_buffer.timeStamp = 1;
  }
  ~LayoutFrame() { m_buffer.Release(); }
  const vusImageBuffer* Get() const { return &m_buffer; }

 private:
  std::vector<uint8_t> m_pixels;
  vusImageBuffer m_buffer;
};

cv::Mat ClipPicture(int k, int width, int height) {
  cv::Mat bgr(height, width, CV_8UC3);
  vuTest::PaintClipPicture(k, bgr);
  return bgr;
}

// The clip's picture with noise in the macroblock row between its checked
// parts (ExpectClipPictures): pictures that code large.
cv::Mat NoisyClipPicture(int k, int width, int height) {
  cv::Mat bgr = ClipPicture(k, width, height);
  cv::Mat band = bgr.rowRange(32, 48);
  cv::randu(band, cv::Scalar::all(0), cv::Scalar::all(256));
  return bgr;
}

// Pictures 0..count-1 of the default clip through a recorder; Close's answer.
bool Record(const std::string& path, int count, float rate, int width = 160, int height = 120) {
  vucVideoFileRecorder recorder(width, height, rate, path, 400000);
  if (!recorder.Init() || !recorder.Open(true, false)) return false;
  for (int k = 0; k < count; ++k) {
    LayoutFrame frame(ClipPicture(k, width, height));
    if (!recorder.SetFrame(frame.Get(), 0)) return false;
    while (recorder.HasPendingFrame())
      if (!recorder.WriteNext()) return false;
  }
  return recorder.Close();
}

// Checks picture k of a movie of the default clip read back: grey level of
// the lower half and the white upper quarter (upright).
void ExpectClipPictures(const std::string& path, int count) {
  vucVideoFileReader reader(path);
  ASSERT_TRUE(reader.Open());
  int k = 0;
  while (reader.ReadNext() == vucVideoFileReader::Read_Picture) {
    const uint8_t* data = reader.GetData();
    ASSERT_NE(data, nullptr);
    const int width = reader.GetWidth(), height = reader.GetHeight();
    const cv::Mat picture(height, width, CV_8UC3, const_cast<uint8_t*>(data));
    const cv::Scalar top = cv::mean(picture.rowRange(2, height / 4 - 2));
    const cv::Scalar bottom = cv::mean(picture.rowRange(height / 2, height - 2));
    EXPECT_GT(top[1], 240.0) << "picture " << k;
    EXPECT_NEAR(bottom[1], vuTest::ClipLevel(k), 6.0) << "picture " << k;
    ++k;
  }
  EXPECT_EQ(k, count);
}

TEST(VideoFileRecorderTest, MovEverywherePictureBecomesOneH264FrameTheLastOnesIncluded) {
  ScratchFolder folder;
  const std::string path = folder.File("recording.mov");
  ASSERT_TRUE(Record(path, 30, 25.0f));
  const auto streams = vuTest::ProbeMovie(path, folder.File("probe.txt"));
  ASSERT_EQ(streams.size(), 1u);
  auto stream = streams[0];
  EXPECT_NE(stream["format_name"].find("mov"), std::string::npos);
  EXPECT_EQ(stream["codec_name"], "h264");
  EXPECT_EQ(stream["width"], "160");
  EXPECT_EQ(stream["height"], "120");
  EXPECT_EQ(stream["pix_fmt"], "yuv420p");
  EXPECT_EQ(stream["avg_frame_rate"], "25/1");
  // The encoder holds pictures back; draining it at the close keeps them.
  EXPECT_EQ(stream["nb_read_frames"], "30");
  EXPECT_NE(stream["extradata_size"], "0");
  ExpectClipPictures(path, 30);
}

// Open writes the output's format to FFmpeg's own log.
TEST(VideoFileRecorderTest, OpenDumpsTheOutputFormat) {
  ScratchFolder folder;
  const std::string path = folder.File("dump.mov");
  std::string text;
  {
    vuTest::FFmpegLogCapture ffmpeg;
    vucVideoFileRecorder recorder(160, 120, 25.0f, path, 400000);
    EXPECT_TRUE(recorder.Init());
    EXPECT_TRUE(recorder.Open(true, false));
    recorder.Close();
    text = ffmpeg.Get();
  }
  EXPECT_NE(text.find("Output #0"), std::string::npos) << text;
  EXPECT_NE(text.find(path), std::string::npos);
}

TEST(VideoFileRecorderTest, ContainerCodecAndRateFollowTheFileNameAndRate) {
  ScratchFolder folder;
  struct Case {
    const char* file;
    float rate;
    const char* format;
    const char* codec;
    const char* frameRate;
    bool globalHeader;
  };
  const Case cases[] = {
      {"a.avi", 25.0f, "avi", "mpeg4", "25/1", false},
      {"b.mov", 29.97f, "mov", "h264", "29/1", true},
      {"c.mp4", 12.5f, "mp4", "h264", "12/1", true},
      // Formats whose muxer takes a global header but writes these codecs
      // without one.
      {"d.flv", 25.0f, "flv", "flv1", "25/1", false},
      {"e.asf", 25.0f, "asf", "msmpeg4v3", "25/1", false},
      // Without it no Matroska header is written, and an iPod movie does not open.
      {"f.mkv", 25.0f, "matroska", "h264", "25/1", true},
      {"g.m4v", 25.0f, "mp4", "h264", "25/1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = folder.File(c.file);
    vucVideoFileRecorder recorder(64, 48, c.rate, path, 200000);
    ASSERT_TRUE(recorder.Init());
    ASSERT_TRUE(recorder.Open(true, false));
    EXPECT_EQ(recorder.HasGlobalHeader(), c.globalHeader);
    for (int k = 0; k < 5; ++k) {
      LayoutFrame frame(ClipPicture(k, 64, 48));
      ASSERT_TRUE(recorder.SetFrame(frame.Get(), 0));
      ASSERT_TRUE(recorder.WriteNext());
      EXPECT_FALSE(recorder.HasPendingFrame());
    }
    ASSERT_TRUE(recorder.Close());
    const auto streams = vuTest::ProbeMovie(path, folder.File("probe.txt"));
    ASSERT_EQ(streams.size(), 1u);
    auto stream = streams[0];
    EXPECT_NE(stream["format_name"].find(c.format), std::string::npos);
    EXPECT_EQ(stream["codec_name"], c.codec);
    EXPECT_EQ(stream["avg_frame_rate"], c.frameRate);
    EXPECT_EQ(stream["nb_read_frames"], "5");
  }
}

// The periods of a movie's key pictures, as ffprobe reads its packets.
std::vector<int> KeyPeriods(const std::string& path, float rate) {
  std::vector<int> keys;
  std::istringstream lines(vuTest::RunProgramOutput({"ffprobe", "-v", "error", "-select_streams",
                                                     "v:0", "-show_entries", "packet=pts_time,flags",
                                                     "-of", "csv=p=0", path}));
  for (std::string line; std::getline(lines, line);)
    if (line.find(",K") != std::string::npos)
      keys.push_back(static_cast<int>(std::lround(std::atof(line.c_str()) * std::floor(rate))));
  return keys;
}

// A group of twelve pictures at any rate, also where dropped pictures leave
// periods between them.
TEST(VideoFileRecorderTest, KeyPicturesComeEveryTwelvePictures) {
  ScratchFolder folder;
  struct Case {
    float rate;
    int step;  ///< periods from one picture to the next
    std::vector<int> keys;
  } cases[] = {
      {10.0f, 1, {0, 12, 24}},
      {25.0f, 1, {0, 12, 24}},
      {25.0f, 4, {0, 48, 96}},
      {10.0f, 4, {0, 48, 96}},
  };
  // One still picture: no change of scene brings a key of the encoder's own.
  LayoutFrame still(ClipPicture(3, 64, 48));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " step " + std::to_string(c.step));
    const std::string path = folder.File("keys.mov");
    vucVideoFileRecorder recorder(64, 48, c.rate, path, 200000);
    ASSERT_TRUE(recorder.Init());
    ASSERT_TRUE(recorder.Open(true, false));
    for (int k = 0; k < 30; ++k) {
      recorder.SetFramePosition(static_cast<int64_t>(k) * c.step);
      ASSERT_TRUE(recorder.SetFrame(still.Get(), 0));
      ASSERT_TRUE(recorder.WriteNext());
    }
    ASSERT_TRUE(recorder.Close());
    EXPECT_EQ(KeyPeriods(path, c.rate), c.keys);
  }
}

// The encoder decides which picture sizes it takes.
TEST(VideoFileRecorderTest, PictureSizesAreTheEncodersToRefuse) {
  ScratchFolder folder;
  vuLogCapture log;
  struct Case {
    const char* file;
    int width, height;
    bool opens;
  } cases[] = {
      {"a.avi", 1, 1, true},         {"b.avi", 3, 5, true},         {"c.mov", 2, 2, true},
      {"d.mov", 3, 5, false},        {"e.avi", 0, 48, false},       {"f.avi", -4, 48, false},
      {"g.mov", 40000, 40000, false}, {"h.avi", 2000000, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    log.Clear();
    vucVideoFileRecorder recorder(c.width, c.height, 25.0f, folder.File(c.file), 200000);
    ASSERT_TRUE(recorder.Init());
    EXPECT_EQ(recorder.Open(true, false), c.opens);
    if (c.opens) {
      LayoutFrame frame(ClipPicture(0, c.width, c.height));
      EXPECT_TRUE(recorder.SetFrame(frame.Get(), 0));
      EXPECT_TRUE(recorder.WriteNext());
    } else {
      EXPECT_TRUE(log.Contains("VuVideoFileRecorder: could not open codec\n"));
    }
    EXPECT_TRUE(recorder.Close());
  }
}

// Below one picture a second the time base is 1/0: the encoder does not
// open, which the log says in the codec's own line.
TEST(VideoFileRecorderTest, ARateBelowOneDoesNotOpenTheCodec) {
  ScratchFolder folder;
  vuLogCapture log;
  for (float rate : {0.5f, 0.0f, -3.0f}) {
    SCOPED_TRACE(rate);
    log.Clear();
    vucVideoFileRecorder recorder(64, 48, rate, folder.File("slow.mov"), 200000);
    ASSERT_TRUE(recorder.Init());
    EXPECT_FALSE(recorder.Open(true, false));
    EXPECT_TRUE(log.Contains("VuVideoFileRecorder: could not open codec\n"));
    EXPECT_FALSE(log.Contains("codec not found"));
    EXPECT_TRUE(recorder.Close());
  }
}

TEST(VideoFileRecorderTest, RefusedPicturesAndNames) {
  ScratchFolder folder;
  vuLogCapture log;
  vucVideoFileRecorder unknown(64, 48, 25.0f, folder.File("movie.nothing"), 200000);
  EXPECT_FALSE(unknown.Init());
  EXPECT_FALSE(unknown.Open(true, false));

  vucVideoFileRecorder recorder(64, 48, 25.0f, folder.File("pictures.mov"), 200000);
  ASSERT_TRUE(recorder.Init());
  LayoutFrame early(ClipPicture(0, 64, 48));
  EXPECT_FALSE(recorder.SetFrame(early.Get(), 0));  // not open
  ASSERT_TRUE(recorder.Open(true, false));
  LayoutFrame other(ClipPicture(0, 32, 24));
  EXPECT_FALSE(recorder.SetFrame(other.Get(), 0));  // another size
  vusImageBuffer none;
  none.pixelFormat = vuePixelFormat_BGR24;
  none.ResetHeader(64, 48);
  EXPECT_FALSE(recorder.SetFrame(&none, 0));  // no pixels
  none.Release();
  EXPECT_FALSE(recorder.HasPendingFrame());
  EXPECT_TRUE(recorder.Close());
}

TEST(VideoFileRecorderTest, UnwritableOrFullOutputFailsLoudlyAndKeepsWhatPlays) {
  ScratchFolder folder;
  vuLogCapture log;
  // The causes are told to the caller alone: neither the log nor standard
  // error has them (the recording says the one line the user reads).
  vuConsoleCapture console;
  auto silent = [&](const std::string& text) {
    return console.Error().find(text) == std::string::npos && !log.Contains(text);
  };
  // A folder that cannot exist (below a plain file).
  const std::string plain = folder.File("plain");
  std::ofstream(plain) << "x";
  {
    vucVideoFileRecorder recorder(64, 48, 25.0f, plain + "/movie.mov", 200000);
    ASSERT_TRUE(recorder.Init());
    EXPECT_FALSE(recorder.Open(true, false));
    EXPECT_TRUE(recorder.HasFailed());
    EXPECT_EQ(recorder.GetErrorNumber(), ENOTDIR);
    EXPECT_EQ(recorder.GetError().rfind("could not open the file ", 0), 0u) << recorder.GetError();
    EXPECT_TRUE(silent("could not open the file"));
  }
  // A disk that is full from the start.
  const std::string full = folder.File("full.mov");
  std::filesystem::create_symlink("/dev/full", full);
  {
    vucVideoFileRecorder recorder(64, 48, 25.0f, full, 200000);
    ASSERT_TRUE(recorder.Init());
    EXPECT_FALSE(recorder.Open(true, false));
    EXPECT_EQ(recorder.GetErrorNumber(), ENOSPC);
    EXPECT_EQ(recorder.GetCause(), std::strerror(ENOSPC));
    EXPECT_EQ(recorder.GetError().rfind("could not write the header", 0), 0u) << recorder.GetError();
    EXPECT_FALSE(recorder.Close());
    EXPECT_EQ(recorder.GetFramesKept(), 0);
  }
  EXPECT_TRUE(silent("could not write the header"));
  EXPECT_TRUE(std::filesystem::is_symlink(full));

  // A disk that fills during the recording: the process may write 30 kB. The
  // movie keeps its name and plays every picture of its whole fragments, for
  // as long as said. Pictures lie 1 to 4 periods apart (dropped ones between):
  // one picture lasts until the next.
  const std::string cut = folder.File("cut.mov");
  constexpr rlim_t kLimit = 30000;
  int kept = 0;
  double seconds = 0;
  {
    FileSizeLimit limit(kLimit);
    ASSERT_TRUE(limit.Set());
    vucVideoFileRecorder recorder(160, 120, 25.0f, cut, 400000);
    ASSERT_TRUE(recorder.Init());
    ASSERT_TRUE(recorder.Open(true, false));
    bool failed = false;
    int k = 0;
    for (int64_t position = 0; k < 250 && !failed; ++k, position += 1 + k % 4) {
      LayoutFrame frame(NoisyClipPicture(k, 160, 120));
      recorder.SetFramePosition(position);
      failed = !recorder.SetFrame(frame.Get(), 0) || !recorder.WriteNext();
    }
    EXPECT_TRUE(failed) << k << " pictures written within the limit";
    EXPECT_TRUE(recorder.HasFailed());
    EXPECT_FALSE(recorder.WriteNext());  // nothing more after a failure
    EXPECT_EQ(recorder.GetErrorNumber(), EFBIG);
    EXPECT_EQ(recorder.GetCause().rfind(std::strerror(EFBIG), 0), 0u) << recorder.GetCause();
    EXPECT_FALSE(recorder.Close());
    kept = recorder.GetFramesKept();
    EXPECT_GE(kept, 5);
    EXPECT_LT(kept, k);
    seconds = recorder.GetSecondsKept();
  }
  EXPECT_TRUE(silent("could not write " + cut));
  EXPECT_TRUE(silent("keeps its first"));
  ASSERT_TRUE(std::filesystem::exists(cut));
  EXPECT_LE(std::filesystem::file_size(cut), kLimit);
  const auto streams = vuTest::ProbeMovie(cut, folder.File("probe.txt"));
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].at("nb_read_frames"), std::to_string(kept));
  EXPECT_NEAR(std::atof(streams[0].at("format_duration").c_str()), seconds, 0.001) << kept;
  ExpectClipPictures(cut, kept);
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
    EXPECT_EQ(entry.path().string().find(".incomplete"), std::string::npos) << entry.path();
  // None of these causes is a line of the recorder's own in the log.
  for (const auto& record : log.Records())
    EXPECT_NE(record.message.rfind("VuVideoFileRecorder:", 0), 0u) << record.message;
}

// The top-level boxes of a movie file: (offset, type).
std::vector<std::pair<uintmax_t, std::string>> MovieBoxes(const std::string& path) {
  std::vector<std::pair<uintmax_t, std::string>> boxes;
  std::ifstream in(path, std::ios::binary);
  for (uintmax_t at = 0;;) {
    unsigned char head[8];
    in.seekg(static_cast<std::streamoff>(at));
    if (!in.read(reinterpret_cast<char*>(head), 8)) break;
    const uintmax_t size = (uintmax_t{head[0]} << 24) | (uintmax_t{head[1]} << 16) |
                           (uintmax_t{head[2]} << 8) | head[3];
    boxes.emplace_back(at, std::string(reinterpret_cast<char*>(head) + 4, 4));
    if (size < 8) break;
    at += size;
  }
  return boxes;
}

// NoisyClipPicture with the same noise for the same k.
cv::Mat SeededNoisyPicture(int k) {
  cv::theRNG().state = 1000 + static_cast<uint64_t>(k);
  return NoisyClipPicture(k, 160, 120);
}

// Records pictures 0..count-1 (seeded noise, one encoder thread: the same
// bytes each time); `beforeClose` sees the file before Close. Close's answer.
bool RecordNoisy(vucVideoFileRecorder& recorder, int count,
                 const std::function<void()>& beforeClose = nullptr) {
  if (!recorder.Init() || !recorder.Open(true, false)) return false;
  for (int k = 0; k < count; ++k) {
    LayoutFrame frame(SeededNoisyPicture(k));
    if (!recorder.SetFrame(frame.Get(), 0) || !recorder.WriteNext()) return false;
  }
  if (beforeClose) beforeClose();
  return recorder.Close();
}

// A disk that fills as the movie is finished: while the last fragment (held
// by the muxer until the end) or the index after the fragments is written.
// The close fails and says so; the movie keeps every fragment written whole
// (the last one too when only the index failed) and plays as long as said.
TEST(VideoFileRecorderTest, AFailureWhileTheMovieIsFinishedIsSaidAndKeepsTheWholeFragments) {
  ScratchFolder folder;
  constexpr int kPictures = 30;
  vucVideoFileRecorder::SetEncoderThreads(1);
  // The same movie without a limit: the bytes written while recording, the
  // last fragment and the index.
  const std::string whole = folder.File("whole.mov");
  uintmax_t recorded = 0;
  {
    vucVideoFileRecorder recorder(160, 120, 25.0f, whole, 400000);
    ASSERT_TRUE(RecordNoisy(recorder, kPictures,
                            [&] { recorded = std::filesystem::file_size(whole); }));
  }
  const auto boxes = MovieBoxes(whole);
  ASSERT_GE(boxes.size(), 4u);
  ASSERT_EQ(boxes.back().second, "mfra");
  const uintmax_t index = boxes.back().first;
  const uintmax_t total = std::filesystem::file_size(whole);
  ASSERT_LT(recorded, index);
  // The pictures of the fragments written while recording.
  int recordedPictures = 0;
  const std::string positions = vuTest::RunProgramOutput(
      {"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pos", "-of",
       "csv=p=0", whole});
  for (size_t at = 0; at < positions.size();) {
    if (std::strtoull(positions.c_str() + at, nullptr, 10) < recorded) ++recordedPictures;
    const size_t end = positions.find('\n', at);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  const int lastFragmentPictures = kPictures - recordedPictures;
  ASSERT_GT(lastFragmentPictures, 0);

  const struct Case {
    const char* name;
    uintmax_t limit;
    int kept;  ///< pictures the movie plays
  } cases[] = {
      {"at the last fragment's start", recorded, kPictures - lastFragmentPictures},
      {"inside the last fragment", recorded + (index - recorded) / 2,
       kPictures - lastFragmentPictures},
      {"inside the index", index + (total - index) / 2, kPictures},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vuLogCapture log;
    const std::string path = folder.File("end.mov");
    std::filesystem::remove(path);
    vucVideoFileRecorder recorder(160, 120, 25.0f, path, 400000);
    bool closed = true;
    {
      FileSizeLimit limit(c.limit);
      ASSERT_TRUE(limit.Set());
      ASSERT_TRUE(recorder.Init());
      ASSERT_TRUE(recorder.Open(true, false));
      for (int k = 0; k < kPictures; ++k) {
        LayoutFrame frame(SeededNoisyPicture(k));
        ASSERT_TRUE(recorder.SetFrame(frame.Get(), 0));
        ASSERT_TRUE(recorder.WriteNext()) << k;
      }
      ASSERT_FALSE(recorder.HasFailed());
      closed = recorder.Close();
    }
    EXPECT_FALSE(closed);
    EXPECT_TRUE(recorder.HasFailed());
    EXPECT_EQ(recorder.GetErrorNumber(), EFBIG);
    EXPECT_EQ(recorder.GetFramesKept(), c.kept);
    EXPECT_NEAR(recorder.GetSecondsKept(), c.kept / 25.0, 1e-9);
    // What is kept goes to the caller only, as a failed write's does.
    EXPECT_FALSE(log.Contains("keeps its first")) << log.Text();
    EXPECT_LE(std::filesystem::file_size(path), c.limit);
    const auto streams = vuTest::ProbeMovie(path, folder.File("probe.txt"));
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].at("nb_read_frames"), std::to_string(c.kept));
    EXPECT_NEAR(std::atof(streams[0].at("format_duration").c_str()), c.kept / 25.0, 0.001);
  }
  vucVideoFileRecorder::SetEncoderThreads(0);
}

// A recording program ended abruptly keeps what it recorded up to its last
// quarter of a second. The recording runs in a program of its own (this one again,
// running only the disabled case below) so that it can be killed. It adds a
// byte to `<movie>.handed` for each picture the sender has taken, so that the
// test kills it after a number of pictures rather than of seconds (a
// sanitized or loaded encoder takes far longer than real time).
const char kKilledMovieVariable[] = "VU_TEST_KILLED_RECORDING";
constexpr int kPicturesBeforeTheKill = 75;  // three seconds' worth

TEST(VideoFileRecorderKillTest, DISABLED_RecordsInRealTimeUntilKilled) {
  const char* path = std::getenv(kKilledMovieVariable);
  ASSERT_NE(path, nullptr);
  auto config = std::make_unique<vucVideoSenderConfig>();
  config->outputFile = path;
  config->width = 320;
  config->height = 240;
  config->rate = 25.0f;
  config->bitRate = 400000;
  config->type = 1;
  vucVideoSenderFile sender;
  sender.SetKeepEveryPicture(true);
  ASSERT_TRUE(sender.Init(*config));
  sender.Start(0);
  // Picture k at k / 25 s, for far longer than the test waits; each counted
  // once the sender took it (it keeps every picture: SendFrame waits).
  std::ofstream handed(std::string(path) + ".handed", std::ios::binary | std::ios::app);
  const auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < 25 * 120; ++k) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(40 * k));
    LayoutFrame frame(ClipPicture(k, 320, 240));
    sender.SendFrame(frame.Get());
    handed.put('.').flush();
  }
  sender.Close();
}

TEST(VideoFileRecorderKillTest, AMovieCutByKillKeepsItsPicturesUpToTheLastSecond) {
  ScratchFolder folder;
  const std::string path = folder.File("killed.mov");
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
  environment.push_back(std::string(kKilledMovieVariable) + "=" + path);
  std::vector<char*> environmentPointers;
  for (std::string& entry : environment) environmentPointers.push_back(entry.data());
  environmentPointers.push_back(nullptr);
  std::string filter = "--gtest_filter=VideoFileRecorderKillTest.DISABLED_RecordsInRealTimeUntilKilled";
  std::string disabled = "--gtest_also_run_disabled_tests";
  std::string program = "/proc/self/exe";
  char* arguments[] = {program.data(), filter.data(), disabled.data(), nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, program.c_str(), nullptr, nullptr, arguments,
                        environmentPointers.data()),
            0);
  // Three seconds' pictures taken by the sender, then the hardest end.
  const auto handed = [&path] {
    std::error_code error;
    const auto bytes = std::filesystem::file_size(path + ".handed", error);
    return error ? 0 : static_cast<int>(bytes);
  };
  const auto end = std::chrono::steady_clock::now() + vuTest::ScaledWait(30);
  while (handed() < kPicturesBeforeTheKill && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  const int taken = handed();
  ASSERT_GE(taken, kPicturesBeforeTheKill) << "the recording program fell silent";
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

  // The decoder plays all but the last second of it (25 pictures), each
  // picture the one handed over at its time, at the recording's size and rate.
  const auto streams = vuTest::ProbeMovie(path, folder.File("probe.txt"));
  ASSERT_EQ(streams.size(), 1u) << "the movie cannot be read";
  auto stream = streams[0];
  // What the kill lost: the pictures of the last quarter second (and the one
  // being encoded), more only where the encoder lags behind a loaded machine.
  const int frames = std::atoi(stream["nb_read_frames"].c_str());
  EXPECT_LE(frames, taken);
  EXPECT_LE(taken - frames, vuTest::ScaledBound(6)) << taken << " pictures taken, " << frames
                                                    << " in the movie";
  EXPECT_NE(stream["format_name"].find("mov"), std::string::npos);
  EXPECT_EQ(stream["codec_name"], "h264");
  EXPECT_EQ(stream["width"], "320");
  EXPECT_EQ(stream["avg_frame_rate"], "25/1");
  EXPECT_GE(std::atoi(stream["nb_read_frames"].c_str()), taken - 25) << stream["nb_read_frames"];
  vucVideoFileReader reader(path);
  ASSERT_TRUE(reader.Open());
  // Within the last second the cut may lose pictures between kept ones (a
  // reordered picture left in the fragment not yet written): there each frame
  // shows the next picture of the recording that matches it.
  int k = 0, shown = -1;
  for (; reader.ReadNext() == vucVideoFileReader::Read_Picture; ++k) {
    const cv::Mat picture(240, 320, CV_8UC3, const_cast<uint8_t*>(reader.GetData()));
    const double level = cv::mean(picture.rowRange(140, 220))[1];
    int handedOver = k;
    if (k >= taken - 25)
      for (handedOver = shown + 1;
           handedOver < taken - 1 && std::abs(level - vuTest::ClipLevel(handedOver)) > 6.0;)
        ++handedOver;
    ASSERT_NEAR(level, vuTest::ClipLevel(handedOver), 6.0)
        << "frame " << k << " of " << stream["nb_read_frames"] << ", " << taken << " taken";
    shown = handedOver;
  }
  EXPECT_GE(k, taken - 25) << taken << " pictures taken";
}

// Each output pixel is taken between the sample positions of the previous
// and the current output pixel (a shift of about one sampling step), the
// fractions from the current position, the value truncated; the last column
// and the last row copy source pixels.
TEST(ResampleFrame24Test, SamplesBetweenThePreviousAndTheCurrentPosition) {
  // 6 x 4 pixels whose three bytes are 10 x + 50 y.
  cv::Mat source(4, 6, CV_8UC3);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) source.at<cv::Vec3b>(y, x) = cv::Vec3b::all(10 * x + 50 * y);
  struct Case {
    int width, height;
    std::vector<int> expected;  ///< row by row
  } cases[] = {
      // dx = dy = 2: positions from 0.5; the inner row between rows 0 and 2.
      {3, 2, {55, 55, 20, 100, 100, 120}},
      // dx = 1.5, dy = 4/3: positions from 0.
      {4, 3, {0, 5, 10, 30, 50, 55, 60, 80, 100, 100, 110, 130}},
      // One output row: the row after the picture is never read.
      {2, 1, {150, 150}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    cv::Mat out(c.height, c.width, CV_8UC3, cv::Scalar::all(7));
    ASSERT_EQ(ResampleFrame24(6, 4, c.height, source.data, static_cast<int>(source.step),
                              out.data, c.width, static_cast<int>(out.step)),
              1);
    std::vector<int> values;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) values.push_back(out.at<cv::Vec3b>(y, x)[1]);
    EXPECT_EQ(values, c.expected);
  }

  // Only shrinks: a larger output is refused and nothing is written.
  cv::Mat small(240, 320, CV_8UC3, cv::Scalar::all(9)), large(480, 640, CV_8UC3,
                                                            cv::Scalar::all(77));
  EXPECT_EQ(ResampleFrame24(320, 240, 480, small.data, static_cast<int>(small.step), large.data,
                            640, static_cast<int>(large.step)),
            -1);
  cv::Mat changed = large.reshape(1) != 77;
  EXPECT_EQ(cv::countNonZero(changed), 0);
}

class VideoSenderFileTest : public ::testing::Test {
 protected:
  std::unique_ptr<vucVideoSenderConfig> Config(const std::string& file, int width = 160,
                                               int height = 120) {
    auto made = std::make_unique<vucVideoSenderConfig>();
    vucVideoSenderConfig& config = *made;
    config.outputFile = file;
    config.width = width;
    config.height = height;
    config.rate = 25.0f;
    config.bitRate = 400000;
    config.type = 1;
    config.priority = 0;
    return made;
  }
  ScratchFolder folder;
};

TEST_F(VideoSenderFileTest, EachPictureHandedOverBecomesOneFrame) {
  const std::string path = folder.File("sent.mov");
  vucVideoSenderFile sender;
  ASSERT_TRUE(sender.Init(*Config(path)));
  // Not started: pictures are ignored.
  LayoutFrame ignored(ClipPicture(19, 160, 120));
  sender.SendFrame(ignored.Get());
  sender.Start(0);
  for (int k = 0; k < 12; ++k) {
    if (k == 6) sender.Stop();
    if (k == 9) sender.Start(0);
    LayoutFrame frame(ClipPicture(k, 160, 120));
    sender.SendFrame(frame.Get());
    // Each written before the next comes (else the latest is written again).
    for (int wait = 0; wait < 2000 && sender.GetFramesPending() > 0; ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // A larger picture is shrunk into the sender's size.
  LayoutFrame large(ClipPicture(12, 320, 240));
  sender.SendFrame(large.Get());
  sender.Close();
  EXPECT_FALSE(sender.HasFailed());
  EXPECT_EQ(sender.GetFramesWritten(), 10);  // 0..5, 9..12

  const auto streams = vuTest::ProbeMovie(path, folder.File("probe.txt"));
  ASSERT_EQ(streams.size(), 1u);
  auto stream = streams[0];
  EXPECT_EQ(stream["nb_read_frames"], "10");
  EXPECT_EQ(stream["width"], "160");
  vucVideoFileReader reader(path);
  ASSERT_TRUE(reader.Open());
  const int levels[] = {0, 1, 2, 3, 4, 5, 9, 10, 11, 12};
  for (int k : levels) {
    ASSERT_EQ(reader.ReadNext(), vucVideoFileReader::Read_Picture);
    const cv::Mat picture(120, 160, CV_8UC3, const_cast<uint8_t*>(reader.GetData()));
    EXPECT_NEAR(cv::mean(picture.rowRange(70, 110))[1], vuTest::ClipLevel(k), 6.0) << k;
  }
}

// The pictures of a movie as the engine's reader decodes them (their clip
// number, from the grey level), each with its frame period from ffprobe.
std::vector<std::pair<int, int>> PicturesAndPeriods(const std::string& path) {
  std::vector<std::pair<int, int>> found;
  const std::string times = vuTest::RunProgramOutput({"ffprobe", "-v", "error", "-select_streams",
                                                      "v:0", "-show_entries", "packet=pts_time",
                                                      "-of", "csv=p=0", path});
  std::vector<int> periods;
  for (size_t at = 0; at < times.size();) {
    const size_t end = times.find('\n', at);
    periods.push_back(static_cast<int>(std::lround(std::atof(times.c_str() + at) * 25.0)));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  vucVideoFileReader reader(path);
  if (!reader.Open()) return found;
  for (size_t k = 0; reader.ReadNext() == vucVideoFileReader::Read_Picture; ++k) {
    const cv::Mat picture(120, 160, CV_8UC3, const_cast<uint8_t*>(reader.GetData()));
    const double level = cv::mean(picture.rowRange(70, 110))[1];
    found.emplace_back(static_cast<int>(std::lround((level - 16.0) / 12.0)),
                       k < periods.size() ? periods[k] : -1);
  }
  return found;
}

// The movie's length in seconds, as ffprobe reads its container.
double MovieSeconds(const std::string& path) {
  return std::atof(vuTest::RunProgramOutput({"ffprobe", "-v", "error", "-show_entries",
                                             "format=duration", "-of", "csv=p=0", path})
                       .c_str());
}

// An encoder slower than the pictures come: those it cannot take in time are
// dropped, never queued, and the movie still lasts one period per picture
// handed over, each frame at the period of its own picture. The hand-over
// never waits for the encoder, and the close writes at most what waits.
TEST_F(VideoSenderFileTest, PicturesHandedOverFasterThanWrittenAreDroppedAndTheMovieKeepsItsLength) {
  const std::string path = folder.File("burst.mov");
  setenv("VU_TEST_ENCODE_DELAY_MS", "40", 1);
  vucVideoSenderFile sender;
  const bool initialised = sender.Init(*Config(path));
  unsetenv("VU_TEST_ENCODE_DELAY_MS");
  ASSERT_TRUE(initialised);
  sender.Start(0);
  const auto begin = std::chrono::steady_clock::now();
  for (int k = 0; k < 20; ++k) {
    LayoutFrame frame(ClipPicture(k, 160, 120));
    sender.SendFrame(frame.Get());
    EXPECT_LE(sender.GetFramesPending(), 2) << k;  // one in hand, one waiting
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const double handing =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  const auto closing = std::chrono::steady_clock::now();
  sender.Close();
  const double closed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - closing).count();
  // Twenty hand-overs of 5 ms each, not twenty encodes of 40 ms; the close
  // writes the picture in hand and the one waiting.
  EXPECT_LT(handing, vuTest::ScaledBound(0.6)) << handing;
  EXPECT_LT(closed, vuTest::ScaledBound(0.5)) << closed;
  EXPECT_FALSE(sender.HasFailed());
  EXPECT_LT(sender.GetFramesWritten(), 20);
  EXPECT_GE(sender.GetFramesWritten(), 2);
  EXPECT_NEAR(MovieSeconds(path), 20 / 25.0, 0.01);
  const auto pictures = PicturesAndPeriods(path);
  ASSERT_EQ(static_cast<int>(pictures.size()), sender.GetFramesWritten());
  EXPECT_EQ(pictures.front(), std::make_pair(0, 0));
  EXPECT_EQ(pictures.back(), std::make_pair(19, 19));
  for (const auto& [picture, period] : pictures) EXPECT_EQ(picture, period);
}

// IsFrameDue answers true a frame period (25 a second) after its last true
// answer, looking ahead by its offset, whether the sender records or not and
// whatever was handed over since.
TEST_F(VideoSenderFileTest, AFrameIsDueAPeriodAfterTheLastOneFound) {
  const std::string path = folder.File("due.mov");
  double now = 9.9;
  vucVideoSenderFile sender;
  sender.SetClock([&now] { return now; });
  ASSERT_TRUE(sender.Init(*Config(path)));  // the last answer: now
  struct Step {
    double at, offset;
    bool due;
    int action;  ///< after the question: 1 Start, 2 a picture, 3 Stop
  } steps[] = {
      {9.900, 0.00, false, 0},  {9.950, 0.00, true, 0},   {9.960, 0.00, false, 0},
      {9.995, 0.00, true, 1},   {10.010, 0.00, false, 0}, {10.030, 0.00, false, 2},
      {10.034, 0.00, false, 0}, {10.036, 0.00, true, 2},  {10.050, 0.01, false, 0},
      {10.050, 0.04, true, 0},  {10.100, 0.00, false, 3}, {10.131, 0.00, true, 2},
      {10.140, 0.00, false, 0},
  };
  for (const Step& step : steps) {
    now = step.at;
    EXPECT_EQ(sender.IsFrameDue(step.offset), step.due) << step.at << " + " << step.offset;
    LayoutFrame frame(ClipPicture(1, 160, 120));
    if (step.action == 1) sender.Start(0);
    if (step.action == 2) sender.SendFrame(frame.Get());
    if (step.action == 3) sender.Stop();
    for (int wait = 0; wait < 2000 && sender.GetFramesPending() > 0; ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  sender.Close();
  EXPECT_EQ(sender.GetFramesWritten(), 2);  // the pictures handed over while started
}

// A frame loop at 60 a second asks every 1/60 s and finds a frame due every
// third time (50 ms): 20 pictures a second. Each takes the slots (one per
// 40 ms period from the start) come since the picture before, so the movie
// lasts as long as the time recorded (one picture a period would make 0.8 s
// of the second recorded here).
TEST_F(VideoSenderFileTest, PicturesAskedForAtAnotherRateKeepTheRecordedTime) {
  const std::string path = folder.File("slots.mov");
  double now = -1.0;
  vucVideoSenderFile sender;
  sender.SetClock([&now] { return now; });
  ASSERT_TRUE(sender.Init(*Config(path)));
  now = 0.0;
  sender.Start(0);  // slots at 0.00, 0.04, 0.08, ...
  int handed = 0;
  for (int k = 0; k < 60; ++k) {
    now = 0.005 + k / 60.0;  // never on a slot's moment
    if (!sender.IsFrameDue(0.0)) continue;
    EXPECT_EQ(k % 3, 0) << k;
    LayoutFrame frame(ClipPicture(handed++, 160, 120));
    sender.SendFrame(frame.Get());
    // Written before the next comes (else it would be dropped).
    for (int wait = 0; wait < 2000 && sender.GetFramesPending() > 0; ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  sender.Close();
  ASSERT_EQ(handed, 20);
  EXPECT_EQ(sender.GetFramesWritten(), 20);
  // Picture j (at 5 + 50 j ms) starts at the slot after the last one come by
  // picture j - 1; the last, 19, at slot 23, ends the movie at 24 periods.
  const auto pictures = PicturesAndPeriods(path);
  ASSERT_EQ(pictures.size(), 20u);
  for (int j = 0; j < 20; ++j) {
    const int slot = j == 0 ? 0 : (5 + 50 * (j - 1)) / 40 + 1;
    EXPECT_EQ(pictures[static_cast<size_t>(j)], std::make_pair(j, slot));
  }
  EXPECT_NEAR(MovieSeconds(path), 24 / 25.0, 0.01);
}

TEST_F(VideoSenderFileTest, OutputFailuresAreReportedToTheCaller) {
  vuLogCapture log;
  vuConsoleCapture console;
  const std::string plain = folder.File("plain");
  std::ofstream(plain) << "x";
  {
    vucVideoSenderFile sender;
    EXPECT_FALSE(sender.Init(*Config(plain + "/movie.mov")));
    EXPECT_TRUE(log.Contains("VideoSenderFile: Failed to add audio/video stream"));
    vucVideoSenderFile named;
    EXPECT_FALSE(named.Init(*Config(folder.File("movie.unknown"))));
    EXPECT_TRUE(log.Contains("VideoSenderFile: Failed to init encoder"));
    // The recorder's own cause is the caller's to tell: no line of its own.
    EXPECT_EQ(console.Error().find("could not open the file"), std::string::npos);
    EXPECT_FALSE(log.Contains("could not open the file"));
    // A name without a movie format fails without a line of the recorder's.
    EXPECT_FALSE(log.Contains("no movie format"));
    // Each line names its source.
    const struct {
      const char* text;
      const char* source;
    } sources[] = {
        {"VideoSenderFile: Failed to add audio/video stream", "vuVIdeoSenderFile"},
        {"VideoSenderFile: Failed to init encoder", "vuVIdeoSenderFile"},
    };
    for (const auto& c : sources) {
      SCOPED_TRACE(c.text);
      std::string source;
      for (const auto& record : log.Records())
        if (record.message.find(c.text) != std::string::npos && source.empty()) source = record.file;
      EXPECT_EQ(source, c.source);
    }
  }
  // Full during the recording: the cause for the user, with what the movie
  // keeps, and the movie under its name.
  const std::string cut = folder.File("cut.mov");
  std::string failure;
  {
    FileSizeLimit limit(30000);
    ASSERT_TRUE(limit.Set());
    vucVideoSenderFile sender;
    ASSERT_TRUE(sender.Init(*Config(cut)));
    EXPECT_EQ(sender.DescribeFailure(), "");
    sender.Start(0);
    // Pictures until the limit stops the writing: how many that takes depends
    // on how fast the writing thread keeps up, so only a deadline bounds it.
    const auto end = std::chrono::steady_clock::now() + vuTest::ScaledWait(20.0);
    for (int k = 0; !sender.HasFailed() && std::chrono::steady_clock::now() < end; ++k) {
      LayoutFrame frame(NoisyClipPicture(k, 160, 120));
      sender.SendFrame(frame.Get());
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    sender.Close();
    ASSERT_TRUE(sender.HasFailed()) << sender.GetFramesWritten() << " pictures written";
    EXPECT_FALSE(sender.GetError().empty());
    failure = sender.DescribeFailure();
  }
  EXPECT_EQ(console.Error().find("recording stopped"), std::string::npos);
  EXPECT_FALSE(log.Contains("recording stopped"));
  const std::string head = cut + ": " + std::strerror(EFBIG) + " (";
  EXPECT_EQ(failure.rfind(head, 0), 0u) << failure;
  double seconds = 0;
  const size_t stopped = failure.find("); recording stopped, ");
  ASSERT_NE(stopped, std::string::npos) << failure;
  ASSERT_EQ(std::sscanf(failure.c_str() + stopped, "); recording stopped, %lf s kept", &seconds), 1);
  EXPECT_EQ(failure.substr(failure.size() - 7), " s kept") << failure;
  const auto streams = vuTest::ProbeMovie(cut, folder.File("probe.txt"));
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_NEAR(MovieSeconds(cut), seconds, 0.05);
  EXPECT_GT(seconds, 0.1);

  // A file that cannot take the header: the recording does not start.
  const std::string full = folder.File("full.mov");
  std::filesystem::create_symlink("/dev/full", full);
  vucVideoSenderFile unopened;
  EXPECT_FALSE(unopened.Init(*Config(full)));
  EXPECT_EQ(unopened.DescribeFailure(),
            full + ": " + std::strerror(ENOSPC) + "; recording not started");
}

}  // namespace
