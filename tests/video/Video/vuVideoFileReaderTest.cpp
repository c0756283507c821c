#include "video/Video/vuVideoFileReader.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <dirent.h>

#include <cstdarg>
#include <cstdlib>
#include <mutex>

#include "tests/video/Video/vuMovieProbe.h"
#include "tests/video/Video/vuMovieTestClip.h"
#include "vuLogCapture.h"

namespace {

using vuTest::ClipSpec;
using vuTest::ScratchFolder;

struct Reads {
  int pictures = 0;
  int audio = 0;
  int64_t audioBytes = 0;
};

// Reads the file to its end (bounded), counting what comes.
Reads ReadAll(vucVideoFileReader& reader) {
  Reads reads;
  for (int guard = 0; guard < 100000; ++guard) {
    const int result = reader.ReadNext();
    if (result == vucVideoFileReader::Read_End) break;
    if (result == vucVideoFileReader::Read_Picture) ++reads.pictures;
    if (result == vucVideoFileReader::Read_Audio) {
      ++reads.audio;
      EXPECT_NE(reader.GetData(), nullptr);
      reads.audioBytes += reader.GetDataSize();
    }
  }
  return reads;
}

TEST(VideoFileReaderTest, PicturesComeUprightAsBgr24InOrderThenTheEndForEver) {
  ScratchFolder folder;
  ClipSpec spec;  // lossless: every pixel is known
  spec.width = 66;  // rows of 198 bytes: the flat picture has no padding
  spec.height = 48;
  spec.frames = 12;
  spec.rate = 25;
  const std::string path = folder.File("clip.avi");
  ASSERT_TRUE(vuTest::WriteClip(path, spec));

  vucVideoFileReader reader(path);
  ASSERT_TRUE(reader.Open());
  EXPECT_EQ(reader.GetWidth(), 66);
  EXPECT_EQ(reader.GetHeight(), 48);
  EXPECT_FLOAT_EQ(reader.GetFrameRate(), 25.0f);
  EXPECT_EQ(reader.GetSampleRate(), 0);
  EXPECT_EQ(reader.GetChannelCount(), 0);
  cv::Mat expected(48, 66, CV_8UC3);
  for (int k = 0; k < spec.frames; ++k) {
    ASSERT_EQ(reader.ReadNext(), vucVideoFileReader::Read_Picture) << k;
    ASSERT_EQ(reader.GetDataSize(), 66 * 48 * 3);
    const uint8_t* data = reader.GetData();
    ASSERT_NE(data, nullptr);
    vuTest::PaintClipPicture(k, expected);
    EXPECT_EQ(std::memcmp(data, expected.data, 66 * 48 * 3), 0) << "picture " << k;
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(reader.ReadNext(), vucVideoFileReader::Read_End);
  EXPECT_FALSE(reader.EndedByError());
}

// Each picture decoded is handed out, also two that come within one frame
// period (the fourth 12 ms after the third).
TEST(VideoFileReaderTest, EveryDecodedPictureComesOutAlsoTwoWithinOnePeriod) {
  ScratchFolder folder;
  const std::string path = folder.File("close.mkv");
  ASSERT_TRUE(vuTest::WriteLavfiMovie(
      path, {"testsrc=size=64x48:rate=25"},
      {"-t", "1", "-vf", "setpts='if(eq(N,3),2.3/25/TB,N/25/TB)'", "-fps_mode", "passthrough",
       "-c:v", "ffv1"}));
  vucVideoFileReader reader(path);
  ASSERT_TRUE(reader.Open());
  EXPECT_EQ(ReadAll(reader).pictures, 25);
}

TEST(VideoFileReaderTest, FormatQueries) {
  ScratchFolder folder;
  struct Case {
    const char* name;
    const char* encoder;
    AVPixelFormat layout;
    std::vector<double> times;
    AVRational timeBase;
    float rate;
    int code;
  };
  std::vector<double> ntsc;
  for (int k = 0; k < 8; ++k) ntsc.push_back(k * 1001.0 / 30000.0);
  const Case cases[] = {
      // Engine code = FFmpeg's layout + 1 in its first numbering: YUV420P 1.
      {"mpeg4.avi", "mpeg4", AV_PIX_FMT_YUV420P, {}, {0, 0}, 25.0f, 1},
      {"ntsc.avi", "mpeg4", AV_PIX_FMT_YUV420P, ntsc, {1001, 30000}, 29.0f, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClipSpec spec;
    spec.encoder = c.encoder;
    spec.layout = c.layout;
    spec.rate = c.timeBase.den > 0 ? 30 : 25;
    spec.times = c.times;
    spec.timeBase = c.timeBase;
    const std::string path = folder.File(c.name);
    ASSERT_TRUE(vuTest::WriteClip(path, spec));
    vucVideoFileReader reader(path);
    ASSERT_TRUE(reader.Open());
    EXPECT_FLOAT_EQ(reader.GetFrameRate(), c.rate);
    EXPECT_EQ(reader.GetPixelFormat(), c.code);
  }
}

TEST(VideoFileReaderTest, AudioBlocksComeBetweenThePicturesAndAloneWithoutVideo) {
  ScratchFolder folder;
  const std::string both = folder.File("both.avi");
  const std::string audio = folder.File("audio.wav");
  ASSERT_TRUE(vuTest::WriteLavfiMovie(
      both, {"testsrc=size=64x48:rate=25", "sine=frequency=440:sample_rate=44100"},
      {"-t", "1", "-c:v", "mpeg4", "-c:a", "pcm_s16le"}));
  ASSERT_TRUE(vuTest::WriteLavfiMovie(audio, {"sine=frequency=440:sample_rate=22050"},
                                      {"-t", "0.5", "-ac", "2", "-c:a", "pcm_s16le"}));

  vucVideoFileReader mixed(both);
  ASSERT_TRUE(mixed.Open());
  EXPECT_EQ(mixed.GetSampleRate(), 44100);
  EXPECT_EQ(mixed.GetChannelCount(), 1);
  const Reads reads = ReadAll(mixed);
  EXPECT_EQ(reads.pictures, 25);
  EXPECT_GT(reads.audio, 1);
  // One second of mono 16-bit samples.
  EXPECT_EQ(reads.audioBytes, 44100 * 2);

  vucVideoFileReader alone(audio);
  ASSERT_TRUE(alone.Open());
  EXPECT_EQ(alone.GetWidth(), 0);
  EXPECT_EQ(alone.GetHeight(), 0);
  EXPECT_EQ(alone.GetPixelFormat(), 0);
  EXPECT_EQ(alone.GetFrameRate(), 0.0f);
  EXPECT_EQ(alone.GetSampleRate(), 22050);
  EXPECT_EQ(alone.GetChannelCount(), 2);
  const Reads audioReads = ReadAll(alone);
  EXPECT_EQ(audioReads.pictures, 0);
  EXPECT_GT(audioReads.audio, 0);
  EXPECT_EQ(audioReads.audioBytes, 11025 * 2 * 2);
  EXPECT_EQ(alone.ReadNext(), vucVideoFileReader::Read_End);
}

// An audio stream of a codec FFmpeg cannot decode (an unknown format tag) is
// dropped: the reads give pictures only, and the stream's rate is still told.
// Alone in its file, it fails the open with the codec's own message.
TEST(VideoFileReaderTest, AnAudioStreamWithoutDecoderIsDroppedButKeepsItsRate) {
  ScratchFolder folder;
  // Writes the movie and gives its audio stream an unknown format tag.
  auto undecodableAudio = [&](const std::string& path, std::vector<std::string> sources,
                              std::vector<std::string> options) {
    if (!vuTest::WriteLavfiMovie(path, sources, options)) return false;
    std::string bytes;
    {
      std::ifstream in(path, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The audio stream's format record: its tag right after "strf" and its size.
    const size_t auds = bytes.find("auds");
    const size_t strf = auds == std::string::npos ? auds : bytes.find("strf", auds);
    if (strf == std::string::npos) return false;
    bytes[strf + 8] = '\x34';
    bytes[strf + 9] = '\x7F';
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return true;
  };
  const std::string path = folder.File("unknown.avi");
  ASSERT_TRUE(undecodableAudio(
      path, {"testsrc=size=64x48:rate=25", "sine=frequency=440:sample_rate=32000"},
      {"-t", "1", "-c:v", "mpeg4", "-c:a", "pcm_s16le"}));
  {
    vuLogCapture log;
    vucVideoFileReader reader(path);
    ASSERT_TRUE(reader.Open());
    EXPECT_TRUE(log.Contains("VuVideoFileReader: Audio Codec not found"));
    EXPECT_EQ(reader.GetSampleRate(), 32000);
    EXPECT_EQ(reader.GetChannelCount(), 0);
    const Reads reads = ReadAll(reader);
    EXPECT_EQ(reads.pictures, 25);
    EXPECT_EQ(reads.audio, 0);
  }

  const std::string alone = folder.File("unknown-alone.avi");
  ASSERT_TRUE(undecodableAudio(alone, {"sine=frequency=440:sample_rate=32000"},
                               {"-t", "1", "-c:a", "pcm_s16le"}));
  vuLogCapture log;
  vucVideoFileReader reader(alone);
  EXPECT_FALSE(reader.Open());
  EXPECT_TRUE(log.Contains("VuVideoFileReader: Audio Codec not found")) << log.Text();
  EXPECT_FALSE(log.Contains("VuVideoFileReader: Didn't find any audio/video stream"));
  EXPECT_EQ(reader.ReadNext(), vucVideoFileReader::Read_End);
}

// Threads of this process now.
int ThreadCount() {
  int count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(tasks)) {
      if (entry->d_name[0] != '.') ++count;
    }
    closedir(tasks);
  }
  return count;
}

// The results follow the file's packets one for one: a picture per video
// packet (an intra-only codec), the samples of each audio packet; damaged
// audio ends the reading; the reader starts no thread.
TEST(VideoFileReaderTest, OneResultPerPacketInFileOrder) {
  ScratchFolder folder;
  const std::string path = folder.File("both.avi");
  ASSERT_TRUE(vuTest::WriteLavfiMovie(
      path, {"sine=frequency=440:sample_rate=44100", "testsrc=size=64x48:rate=25"},
      {"-map", "0", "-map", "1", "-t", "1", "-c:v", "mjpeg", "-c:a", "pcm_s16le"}));
  // The oracle: the packets as the demuxer gives them.
  std::vector<int> expected;
  std::vector<int> audioBytes;
  {
    AVFormatContext* format = nullptr;
    ASSERT_EQ(avformat_open_input(&format, path.c_str(), nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(format, nullptr), 0);
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
      const bool video =
          format->streams[packet->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
      expected.push_back(video ? vucVideoFileReader::Read_Picture
                               : vucVideoFileReader::Read_Audio);
      if (!video) audioBytes.push_back(packet->size);
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
  }
  ASSERT_GT(audioBytes.size(), 1u);

  const int threads = ThreadCount();
  vucVideoFileReader reader(path);
  ASSERT_TRUE(reader.Open());
  std::vector<int> results;
  std::vector<int> sizes;
  for (int result; (result = reader.ReadNext()) != vucVideoFileReader::Read_End;) {
    results.push_back(result);
    if (result == vucVideoFileReader::Read_Audio) sizes.push_back(reader.GetDataSize());
  }
  EXPECT_EQ(results, expected);
  EXPECT_EQ(sizes, audioBytes);
  EXPECT_FALSE(reader.EndedByError());

  // A codec that can decode on threads decodes on the caller's.
  ClipSpec spec;
  spec.encoder = "mpeg4";
  spec.layout = AV_PIX_FMT_YUV420P;
  const std::string threaded = folder.File("threads.avi");
  ASSERT_TRUE(vuTest::WriteClip(threaded, spec));
  vucVideoFileReader single(threaded);
  ASSERT_TRUE(single.Open());
  EXPECT_EQ(single.ReadNext(), vucVideoFileReader::Read_Picture);
  EXPECT_EQ(ThreadCount(), threads);
}

// A packet the decoder refuses gives -1 (said on standard error); the next
// read goes on with the packets after it.
TEST(VideoFileReaderTest, ADamagedAudioPacketGivesMinusOneAndTheReadingGoesOn) {
  ScratchFolder folder;
  const std::string path = folder.File("flac.mkv");
  ASSERT_TRUE(vuTest::WriteLavfiMovie(path, {"sine=frequency=440:sample_rate=44100"},
                                      {"-t", "2", "-c:a", "flac"}));
  vucVideoFileReader whole(path);
  ASSERT_TRUE(whole.Open());
  const int audio = ReadAll(whole).audio;
  ASSERT_GT(audio, 6);
  // Every byte of the middle of the file scrambled: some packet there fails.
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 4000 && i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
  const std::string damagedPath = folder.File("damaged.mkv");
  std::ofstream(damagedPath, std::ios::binary) << bytes;
  vucVideoFileReader damaged(damagedPath);
  ASSERT_TRUE(damaged.Open());
  testing::internal::CaptureStderr();
  const int read = ReadAll(damaged).audio;
  EXPECT_LT(read, audio);
  EXPECT_TRUE(damaged.EndedByError());
  // Read on past every -1 until the end answers for good.
  int after = 0;
  for (int ends = 0, guard = 0; ends < 20 && guard < 100000; ++guard) {
    const int result = damaged.ReadNext();
    ends = result == vucVideoFileReader::Read_End ? ends + 1 : 0;
    if (result == vucVideoFileReader::Read_Audio) ++after;
  }
  const std::string cause = testing::internal::GetCapturedStderr();
  EXPECT_GT(after, 0);
  EXPECT_LE(read + after, audio);
  EXPECT_TRUE(damaged.EndedByError());
  EXPECT_NE(cause.find("VuVideoFileReader: reading stopped on an error"), std::string::npos)
      << cause;
}

// Open writes the input's format to FFmpeg's own log.
TEST(VideoFileReaderTest, OpenDumpsTheInputFormat) {
  ScratchFolder folder;
  const std::string path = folder.File("clip.avi");
  ASSERT_TRUE(vuTest::WriteClip(path, ClipSpec()));
  std::string text;
  {
    vuTest::FFmpegLogCapture ffmpeg;
    vucVideoFileReader reader(path);
    EXPECT_TRUE(reader.Open());
    text = ffmpeg.Get();
  }
  EXPECT_NE(text.find("Input #0"), std::string::npos) << text;
  EXPECT_NE(text.find(path), std::string::npos);
}

// Reading and converting pictures leaves FFmpeg's log level and output as
// they stand (a fresh process: the engine quiets that log once per process).
TEST(VideoFileReaderTest, PicturesLeaveFFmpegsLogAsItStands) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScratchFolder folder;
  const std::string path = folder.File("clip.avi");
  ASSERT_TRUE(vuTest::WriteClip(path, ClipSpec()));
  EXPECT_EXIT(
      {
        vuTest::FFmpegLogCapture ffmpeg;
        vucVideoFileReader reader(path);
        bool read = reader.Open() && reader.ReadNext() == vucVideoFileReader::Read_Picture &&
                    reader.GetData() != nullptr;
        av_log(nullptr, AV_LOG_INFO, "still heard\n");
        read = read && av_log_get_level() == AV_LOG_INFO &&
               ffmpeg.Get().find("still heard") != std::string::npos;
        std::exit(read ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(VideoFileReaderTest, TheLaterOfTwoVideoStreamsIsRead) {
  ScratchFolder folder;
  const std::string path = folder.File("two.mkv");
  ASSERT_TRUE(vuTest::WriteLavfiMovie(
      path, {"testsrc=size=64x48:rate=25", "testsrc=size=32x24:rate=10"},
      {"-map", "0", "-map", "1", "-t", "1", "-c:v", "mpeg4"}));
  vucVideoFileReader reader(path);
  ASSERT_TRUE(reader.Open());
  EXPECT_EQ(reader.GetWidth(), 32);
  EXPECT_EQ(reader.GetHeight(), 24);
  EXPECT_FLOAT_EQ(reader.GetFrameRate(), 10.0f);
  EXPECT_EQ(ReadAll(reader).pictures, 10);
}

// Pictures wider than any screen are read at their size.
TEST(VideoFileReaderTest, AVeryWidePictureIsRead) {
  ScratchFolder folder;
  const std::string path = folder.File("wide.mkv");
  ClipSpec settings;
  settings.width = 16400;
  settings.height = 4;
  settings.frames = 2;
  ASSERT_TRUE(vuTest::WriteClip(path, settings));
  vucVideoFileReader reader(path);
  ASSERT_TRUE(reader.Open());
  EXPECT_EQ(reader.GetWidth(), 16400);
  EXPECT_EQ(reader.GetHeight(), 4);
  EXPECT_EQ(ReadAll(reader).pictures, 2);
}

TEST(VideoFileReaderTest, BadFilesFailWithTheirReasonAndNeverCrash) {
  ScratchFolder folder;
  const std::string text = folder.File("notes.avi");
  std::ofstream(text) << "this is not a movie\n";
  vuLogCapture log;
  {
    vucVideoFileReader reader(text);
    EXPECT_FALSE(reader.Open());
    EXPECT_EQ(reader.ReadNext(), vucVideoFileReader::Read_End);
    EXPECT_EQ(reader.GetData(), nullptr);
    EXPECT_EQ(reader.GetWidth(), 0);
    EXPECT_TRUE(log.Contains("VuVideoFileReader: file not found"));
    ASSERT_FALSE(log.Records().empty());
    EXPECT_EQ(log.Records().back().file, "vuVideoFileReader");
  }
  {
    vucVideoFileReader reader(folder.File("missing.mov"));
    EXPECT_FALSE(reader.Open());
  }

  // A movie cut in the middle: the pictures before the cut, then the end.
  ClipSpec spec = vuTest::LossyClipSpec(40);
  const std::string whole = folder.File("whole.avi");
  ASSERT_TRUE(vuTest::WriteClip(whole, spec));
  const std::string cut = folder.File("cut.avi");
  std::filesystem::copy_file(whole, cut);
  std::filesystem::resize_file(cut, std::filesystem::file_size(whole) / 2);
  vucVideoFileReader reader(cut);
  ASSERT_TRUE(reader.Open());
  const Reads reads = ReadAll(reader);
  EXPECT_GT(reads.pictures, 5);
  EXPECT_LT(reads.pictures, 40);
  EXPECT_EQ(reader.ReadNext(), vucVideoFileReader::Read_End);

  // One picture that cannot be decoded (the 11th) gives -1 there, as an
  // error; the next reads give the pictures after it.
  const std::string wiped = folder.File("wiped.avi");
  ASSERT_TRUE(vuTest::WriteLavfiMovie(wiped, {"testsrc=size=64x48:rate=25"},
                                      {"-t", "2", "-c:v", "mjpeg"}));
  ASSERT_EQ(vuTest::WipeAviPictures(wiped, 10, 1), 50);
  vucVideoFileReader damaged(wiped);
  ASSERT_TRUE(damaged.Open());
  // Every picture before the damaged one comes out; the cause goes to
  // standard error, not to the log.
  testing::internal::CaptureStderr();
  const int read = ReadAll(damaged).pictures;
  const std::string cause = testing::internal::GetCapturedStderr();
  EXPECT_EQ(read, 10);
  EXPECT_TRUE(damaged.EndedByError());
  EXPECT_NE(cause.find("VuVideoFileReader: reading stopped on an error"), std::string::npos)
      << cause;
  EXPECT_FALSE(log.Contains("reading stopped on an error"));
  EXPECT_EQ(ReadAll(damaged).pictures, 39);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(damaged.ReadNext(), vucVideoFileReader::Read_End);
  EXPECT_TRUE(damaged.EndedByError());

  // Cut right after its header: Open reads the header only, so the movie
  // opens with its size; the first read finds the end.
  const std::string head = folder.File("head.avi");
  std::filesystem::copy_file(whole, head);
  std::string bytes;
  {
    std::ifstream in(whole, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const size_t movi = bytes.find("movi");
  ASSERT_NE(movi, std::string::npos);
  std::filesystem::resize_file(head, movi + 4);
  vucVideoFileReader headOnly(head);
  ASSERT_TRUE(headOnly.Open());
  EXPECT_EQ(headOnly.GetWidth(), spec.width);
  EXPECT_EQ(headOnly.ReadNext(), vucVideoFileReader::Read_End);

  // A header that claims pictures wider than its raw packets hold (raw
  // pictures carry no size of their own): the movie opens at the claimed
  // size, and no packet gives a picture.
  {
    const std::string raw = folder.File("raw.avi");
    ASSERT_TRUE(vuTest::WriteLavfiMovie(raw, {"testsrc=size=64x48:rate=25"},
                                        {"-t", "0.2", "-c:v", "rawvideo"}));
    std::string huge;
    {
      std::ifstream in(raw, std::ios::binary);
      huge.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const size_t vids = huge.find("vids");
    ASSERT_NE(vids, std::string::npos);
    const size_t strf = huge.find("strf", vids);
    ASSERT_NE(strf, std::string::npos);
    const uint32_t width = 20000;  // the picture's width, little-endian
    std::memcpy(&huge[strf + 12], &width, sizeof width);
    const std::string sizeless = folder.File("oversized.avi");
    std::ofstream(sizeless, std::ios::binary) << huge;
    vucVideoFileReader none(sizeless);
    ASSERT_TRUE(none.Open());
    EXPECT_EQ(none.GetWidth(), 20000);
    EXPECT_EQ(ReadAll(none).pictures, 0);
  }

  // A cut mp4 has lost its index: it does not open.
  const std::string mp4 = folder.File("whole.mp4");
  ASSERT_TRUE(vuTest::WriteClip(mp4, spec));
  std::filesystem::resize_file(mp4, std::filesystem::file_size(mp4) / 2);
  vucVideoFileReader broken(mp4);
  EXPECT_FALSE(broken.Open());
}

}  // namespace
