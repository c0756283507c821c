#pragma once
// Movie files as users bring them, for the movie capture and virtual camera
// tests: reordered (B) pictures in AVI and MP4, irregular and sparse time
// stamps, an edit list, AVI headers whose frame count lies. Each file shows
// numbered pictures (vuMovieTestClip.h); the ffmpeg program decodes it
// independently, and the fixture says which picture every frame number
// must show: slot k shows the picture on show k / rate after the first
// picture shown, the later of two in one slot.

#include <opencv2/core.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/video/Video/vuMovieTestClip.h"
#include "video/Video/vuFrameConverter.h"
#include "video/Video/vuImageBuffer.h"

namespace vuTest {

enum class Touch { None, EditList, CountMore, CountFewer };

struct MovieCase {
  const char* name;
  const char* file;
  const char* encoder;
  int bFrames;
  int rate;
  std::vector<double> times;  ///< empty: 30 pictures at the rate
  int timeUnits;              ///< per second; 0: the rate
  Touch touch;
};

inline std::ostream& operator<<(std::ostream& out, const MovieCase& c) { return out << c.name; }

/// Sparse pictures: 24 over 90 slots.
inline std::vector<double> SparseTimes(int rate) {
  std::vector<double> times;
  for (int i = 0; i < 24; ++i) times.push_back((i + i * i / 8) / static_cast<double>(rate));
  return times;
}

/// A phone-like recording at 30 pictures per second: a little jitter, a gap
/// of five slots, and a picture a third of a slot after the previous one.
inline std::vector<double> IrregularTimes() {
  std::vector<double> times;
  double slot = 0.0;
  for (int i = 0; i < 32; ++i) {
    if (i == 15) slot += 5.0;
    times.push_back(slot / 30.0 + 0.004 * std::sin(i * 1.3));
    slot += i == 19 ? 0.3 : 1.0;
  }
  return times;
}

inline const std::vector<MovieCase>& MovieCases() {
  static const std::vector<MovieCase> cases = {
      {"Mpeg4BFramesAvi", "mpeg4_b.avi", "mpeg4", 2, 50, {}, 0, Touch::None},
      {"Mpeg4BFramesMp4", "mpeg4_b.mp4", "mpeg4", 2, 50, {}, 0, Touch::None},
      {"H264BFramesAvi", "h264_b.avi", "libx264", 2, 50, {}, 0, Touch::None},
      {"H264BFramesMp4", "h264_b.mp4", "libx264", 2, 50, {}, 0, Touch::None},
      {"IrregularMp4", "irregular.mp4", "libx264", 2, 30, IrregularTimes(), 90000, Touch::None},
      {"SparseAvi", "sparse.avi", "mpeg4", 0, 50, SparseTimes(50), 0, Touch::None},
      {"SparseH264Mp4", "sparse.mp4", "libx264", 2, 50, SparseTimes(50), 1000, Touch::None},
      {"EditListMp4", "edited.mp4", "libx264", 2, 50, {}, 0, Touch::EditList},
      {"CountTooHighAvi", "more.avi", "mpeg4", 2, 50, {}, 0, Touch::CountMore},
      {"CountTooLowAvi", "fewer.avi", "mpeg4", 2, 50, {}, 0, Touch::CountFewer},
  };
  return cases;
}

/// What a delivered frame shows: its number, its picture and how far its
/// pixels are from the independent decode of that picture (mean absolute
/// difference per byte).
struct Shown {
  int64_t number = -1;
  int picture = -1;
  double difference = 1e9;
};

class MovieFixture {
 public:
  static constexpr int kWidth = 160, kHeight = 120;

  /// Writes the case's file into `folder` and decodes it with ffmpeg; false,
  /// with *why, when either fails or the file is not what the case says.
  bool Make(const MovieCase& c, const ScratchFolder& folder, std::string* why) {
    ClipSpec spec;
    spec.encoder = c.encoder;
    spec.layout = AV_PIX_FMT_YUV420P;
    spec.width = kWidth;
    spec.height = kHeight;
    spec.frames = 30;
    spec.rate = c.rate;
    spec.gop = 12;
    spec.bFrames = c.bFrames;
    spec.quality = std::strcmp(c.encoder, "libx264") == 0 ? 23 : 4;
    spec.paint = PaintNumberedPicture;
    spec.times = c.times;
    if (c.timeUnits > 0) spec.timeBase = AVRational{1, c.timeUnits};
    std::vector<double> times = c.times;
    if (times.empty())
      for (int i = 0; i < spec.frames; ++i) times.push_back(i / static_cast<double>(c.rate));
    rate = c.rate;

    path = folder.File(c.file);
    const std::string written = c.touch == Touch::EditList ? folder.File("uncut.mp4") : path;
    if (!WriteClip(written, spec)) return Fail(why, "cannot write " + written);
    // A cut that does not start on a key picture: the copy keeps the key
    // picture before it and an edit list that hides what comes before 0.3 s.
    if (c.touch == Touch::EditList &&
        !RunProgram({"ffmpeg", "-v", "error", "-nostdin", "-y", "-ss", "0.3", "-i", written, "-c",
                     "copy", path}))
      return Fail(why, "ffmpeg cannot cut " + written);
    if ((c.touch == Touch::CountMore && !PatchAviFrameCount(path, 100)) ||
        (c.touch == Touch::CountFewer && !PatchAviFrameCount(path, 10)))
      return Fail(why, "cannot patch " + path);

    // The independent decode: the pictures shown, in order.
    const std::vector<cv::Mat> decoded =
        DecodeWithFfmpeg(path, folder.File("decoded.bgr"), kWidth, kHeight);
    if (decoded.size() < 10) return Fail(why, "ffmpeg cannot decode " + path);
    std::vector<int> order;
    for (const cv::Mat& picture : decoded) {
      const int number =
          ReadPictureNumber(picture.data, static_cast<ptrdiff_t>(picture.step), kWidth, kHeight);
      if (number < 0 || number >= static_cast<int>(times.size()))
        return Fail(why, "a decoded picture has no number");
      oracle[number] = picture;
      order.push_back(number);
    }
    for (size_t i = 0; i < order.size(); ++i) {
      const int64_t slot = std::llround((times[order[i]] - times[order[0]]) * c.rate);
      if (!shown.empty() && shown.back().first == slot) shown.pop_back();
      shown.emplace_back(slot, order[i]);
    }
    if (c.touch == Touch::EditList && shown.front().second == 0)
      return Fail(why, "the edit list cut nothing");
    expected.assign(static_cast<size_t>(shown.back().first + 1), -1);
    for (size_t i = 0; i < shown.size(); ++i) {
      const int64_t end = i + 1 < shown.size() ? shown[i + 1].first : shown.back().first + 1;
      for (int64_t k = shown[i].first; k < end; ++k)
        expected[static_cast<size_t>(k)] = shown[i].second;
    }
    return true;
  }

  /// A BGR24 or RGB24 frame (rows bottom-up) against the decode; the blocks
  /// and the comparison read bytes, the same in both orders for grey blocks.
  Shown Look(const vusImageBuffer* frame) const {
    Shown result;
    if (!frame || !frame->GetData()) return result;
    result.number = frame->frameNumber;
    const int width = frame->GetWidth();
    const int height = frame->GetHeight();
    const ptrdiff_t row = FrameRowBytes(frame->pixelFormat, width);
    const uint8_t* top = frame->GetData() + (height - 1) * row;
    result.picture = ReadPictureNumber(top, -row, width, height);
    const auto found = oracle.find(result.picture);
    if (found == oracle.end() || frame->pixelFormat != 4) return result;
    double sum = 0.0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width * 3; ++x)
        sum += std::abs(top[-row * y + x] - found->second.ptr<uint8_t>(y)[x]);
    result.difference = sum / (width * height * 3);
    return result;
  }

  /// Frames in the file: the last shown picture's slot + 1.
  int64_t Count() const { return static_cast<int64_t>(expected.size()); }

  std::string path;
  int rate = 0;
  std::map<int, cv::Mat> oracle;               ///< picture number -> decoded picture
  std::vector<std::pair<int64_t, int>> shown;  ///< (slot, picture) in order
  std::vector<int> expected;                   ///< picture of each slot

 private:
  static bool Fail(std::string* why, const std::string& text) {
    if (why) *why = text;
    return false;
  }
};

/// Largest mean difference from the independent decode (the two convert
/// the same decoded picture with different rounding).
constexpr double kMaxPictureDifference = 3.0;

}  // namespace vuTest
