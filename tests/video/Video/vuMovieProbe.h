#pragma once
// Movie-file helpers of the movie reader, recorder and file capture tests:
// the ffprobe program as the oracle of a written movie, and movies with audio
// or several streams written by the ffmpeg program from its own test sources.

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/video/Video/vuMovieTestClip.h"

namespace vuTest {

/// One stream (or the container, key "format") as ffprobe reports it:
/// field name -> value, with the pictures counted (nb_read_frames).
using ProbeFields = std::map<std::string, std::string>;

/// ffprobe's view of the file: entry 0.. per stream in file order, and the
/// container's fields under "format_name"; empty when ffprobe fails.
inline std::vector<ProbeFields> ProbeMovie(const std::string& path, const std::string& scratch) {
  std::vector<ProbeFields> streams;
  if (!RunProgram({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                   "stream=index,codec_name,codec_type,width,height,pix_fmt,avg_frame_rate,"
                   "nb_read_frames,extradata_size:format=format_name",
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
    if (key == "format_name")
      format[key] = value;
    else if (!streams.empty())
      streams.back()[key] = value;
  }
  for (ProbeFields& stream : streams) stream["format_name"] = format["format_name"];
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

}  // namespace vuTest
