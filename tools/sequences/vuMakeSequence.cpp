// vu_make_sequence: renders a test sequence of a known object at known camera
// poses into a folder: the movie (or an image folder), the target's picture
// and the ground-truth poses.
//
//   vu_make_sequence <folder> [--scene planar|box] [--motion smooth|leave|fast|turn]
//       [--frames N] [--size WxH] [--seed N] [--movie NAME | --images]
//       [--quality CRF] [--rate FPS] [--defocus SIGMA] [--exposure F]
//       [--noise SIGMA] [--lighting A] [--keyframes K,K,...] [--jpeg]
//       [--picture FILE]
//
// --jpeg writes the target, face and keyframe pictures as JPEG (smaller).
// --picture takes the target's picture (the plane, or the box's front face)
// from an image file instead of generating one.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "tools/sequences/vuSequenceFiles.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

constexpr char kUsage[] =
    "usage: vu_make_sequence <folder> [--scene planar|box] [--motion smooth|leave|fast|turn]\n"
    "       [--frames N] [--size WxH] [--seed N] [--movie NAME | --images] [--quality CRF]\n"
    "       [--rate FPS] [--defocus SIGMA] [--exposure F] [--noise SIGMA] [--lighting A]\n"
    "       [--keyframes K,K,...] [--jpeg] [--picture FILE]\n";

bool ParseNumber(const char* text, double& value) {
  char* end = nullptr;
  value = std::strtod(text, &end);
  return end != text && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') {
    std::fputs(kUsage, stderr);
    return 2;
  }
  vusSequenceSettings settings;
  vusSequenceOutput output;
  output.folder = argv[1];
  output.movie = "sequence.mp4";
  for (int i = 2; i < argc; ++i) {
    const std::string option = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    double number = 0;
    auto bad = [&]() {
      std::fprintf(stderr, "vu_make_sequence: bad value for %s\n%s", option.c_str(), kUsage);
      return 2;
    };
    if (option == "--images") {
      output.movie.clear();
      continue;
    }
    if (option == "--jpeg") {
      output.pictureExtension = ".jpg";
      continue;
    }
    if (!value) return bad();
    ++i;
    const bool numeric = ParseNumber(value, number);
    if (option == "--scene") {
      if (!std::strcmp(value, "planar")) settings.scene = vueSequenceScene::Planar;
      else if (!std::strcmp(value, "box")) settings.scene = vueSequenceScene::Box;
      else return bad();
    } else if (option == "--motion") {
      if (!std::strcmp(value, "smooth")) settings.motion = vueSequenceMotion::Smooth;
      else if (!std::strcmp(value, "leave")) settings.motion = vueSequenceMotion::LeaveAndReturn;
      else if (!std::strcmp(value, "fast")) settings.motion = vueSequenceMotion::Fast;
      else if (!std::strcmp(value, "turn")) settings.motion = vueSequenceMotion::Turn;
      else return bad();
    } else if (option == "--frames" && numeric && number >= 1 && number <= 100000) {
      settings.frames = static_cast<int>(number);
    } else if (option == "--size") {
      if (std::sscanf(value, "%dx%d", &settings.width, &settings.height) != 2) return bad();
    } else if (option == "--seed" && numeric && number >= 0) {
      settings.seed = static_cast<uint32_t>(number);
    } else if (option == "--movie") {
      output.movie = value;
    } else if (option == "--quality" && numeric && number >= 0 && number <= 51) {
      output.movieSettings.quality = static_cast<int>(number);
    } else if (option == "--rate" && numeric && number > 0 && number <= 240) {
      output.movieSettings.rate = number;
    } else if (option == "--defocus" && numeric && number >= 0) {
      settings.defocus = number;
    } else if (option == "--exposure" && numeric && number >= 0 && number <= 1) {
      settings.exposure = number;
    } else if (option == "--noise" && numeric && number >= 0) {
      settings.noise = number;
    } else if (option == "--lighting" && numeric && number >= 0 && number < 1) {
      settings.lighting = number;
    } else if (option == "--picture") {
      settings.picture = value;
    } else if (option == "--keyframes") {
      std::istringstream list(value);
      std::string item;
      while (std::getline(list, item, ','))
        if (ParseNumber(item.c_str(), number)) output.keyframes.push_back(static_cast<int>(number));
        else return bad();
    } else {
      return bad();
    }
  }
  av_log_set_level(AV_LOG_ERROR);
  try {
    const vucSequenceScene scene(settings);
    std::string error;
    if (!WriteSequence(scene, output, error)) {
      std::fprintf(stderr, "vu_make_sequence: %s\n", error.c_str());
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vu_make_sequence: %s\n", e.what());
    return 1;
  }
  return 0;
}
