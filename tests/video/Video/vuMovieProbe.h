#pragma once
// Movie-file helpers of the movie reader, recorder and file capture tests:
// the ffprobe program as the oracle of a written movie, and movies with audio
// or several streams written by the ffmpeg program from its own test sources.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/video/Video/vuMovieTestClip.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace vuTest {

/// Collects FFmpeg's own log lines at information level while it lives (then
/// FFmpeg logs to standard error at the level before). One at a time.
class FFmpegLogCapture {
 public:
  FFmpegLogCapture() : m_level(av_log_get_level()) {
    Text().clear();
    av_log_set_level(AV_LOG_INFO);
    av_log_set_callback(&Keep);
  }
  ~FFmpegLogCapture() {
    av_log_set_callback(&av_log_default_callback);
    av_log_set_level(m_level);
  }
  std::string Get() const {
    std::lock_guard<std::mutex> guard(Lock());
    return Text();
  }

 private:
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  static std::string& Text() {
    static std::string text;
    return text;
  }
  static void Keep(void*, int level, const char* format, va_list arguments) {
    if (level > av_log_get_level()) return;
    char line[1024];
    std::vsnprintf(line, sizeof line, format, arguments);
    std::lock_guard<std::mutex> guard(Lock());
    Text() += line;
  }
  int m_level;
};

/// One stream (or the container, key "format") as ffprobe reports it:
/// field name -> value, with the pictures counted (nb_read_frames).
using ProbeFields = std::map<std::string, std::string>;

/// ffprobe's view of the file: entry 0.. per stream in file order, and the
/// container's fields under "format_name" and "format_duration" (seconds);
/// empty when ffprobe fails.
inline std::vector<ProbeFields> ProbeMovie(const std::string& path, const std::string& scratch) {
  std::vector<ProbeFields> streams;
  if (!RunProgram({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                   "stream=index,codec_name,codec_type,width,height,pix_fmt,avg_frame_rate,"
                   "nb_read_frames,extradata_size:format=format_name,duration",
                   "-of", "default=nw=1", "-o", scratch, path}))
    return streams;
  std::ifstream in(scratch);
  std::string line;
  ProbeFields format;
  while (std::getline(in, line)) {
    const size_t equal = line.find('=');
    if (equal == std::string::npos) continue;
    const std::string key = line.substr(0, equal), value = line.substr(equal + 1);
    if (key == "index") streams.emplace_back();
    if (key == "format_name" || key == "duration")
      format[key] = value;
    else if (!streams.empty())
      streams.back()[key] = value;
  }
  for (ProbeFields& stream : streams) {
    stream["format_name"] = format["format_name"];
    stream["format_duration"] = format["duration"];
  }
  return streams;
}

/// Writes a movie with the ffmpeg program from its test sources (no shell):
/// `inputs` are lavfi graphs ("testsrc=size=64x48:rate=25", "sine=..."),
/// `options` what follows them (maps, codecs, duration).
inline bool WriteLavfiMovie(const std::string& path, const std::vector<std::string>& inputs,
                            const std::vector<std::string>& options) {
  std::vector<std::string> arguments = {"ffmpeg", "-v", "error", "-nostdin", "-y"};
  for (const std::string& input : inputs) {
    arguments.insert(arguments.end(), {"-f", "lavfi", "-i", input});
  }
  arguments.insert(arguments.end(), options.begin(), options.end());
  arguments.push_back(path);
  return RunProgram(arguments);
}

/// Wipes (zeroes) the data of the AVI's pictures `from` .. `from + count - 1`
/// ("00dc" chunks), keeping the chunks and the index: pictures that cannot
/// be decoded. The number of pictures the file holds; -1 when unreadable.
inline int WipeAviPictures(const std::string& path, int from, int count) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const size_t movi = bytes.find("movi");
  if (!file || movi == std::string::npos) return -1;
  const size_t index = std::min(bytes.find("idx1", movi), bytes.size());  // its entries name chunks too
  int chunk = 0;
  for (size_t at = bytes.find("00dc", movi); at != std::string::npos && at + 8 < index;
       at = bytes.find("00dc", at + 8), ++chunk) {
    const size_t size = static_cast<size_t>(static_cast<uint8_t>(bytes[at + 4])) |
                        static_cast<size_t>(static_cast<uint8_t>(bytes[at + 5])) << 8 |
                        static_cast<size_t>(static_cast<uint8_t>(bytes[at + 6])) << 16;
    if (chunk >= from && chunk < from + count && at + 8 + size <= bytes.size())
      std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at + 8), size, '\0');
  }
  file.clear();
  file.seekp(0);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return file ? chunk : -1;
}

}  // namespace vuTest
