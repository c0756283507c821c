#pragma once
// Files of a rendered sequence: the movie (FFmpeg encoder), or an image
// folder, and the ground-truth poses beside them.
//
// Ground-truth file (text, LF, '#' starts a comment line):
//   camera <width> <height> <fx> <fy> <cx> <cy>
//   object planar <planeWidth> <planeHeight> | object box <width> <height> <depth>
//   rate <frames per second>
//   frame <k> <R00..R22> <T0 T1 T2> <visible fraction> <u v of each corner>
// Corners are those of vucSequenceScene::Corners, pixels with the centre of
// the top-left pixel at (0, 0), the picture's rows top-down.

#include <memory>
#include <string>
#include <vector>

#include "tools/sequences/vuSequenceScene.h"

struct vusSequenceTruthFrame {
  int index = 0;
  vusSequencePose pose;
  double visible = 0;
  std::vector<cv::Point2d> corners;
};

struct vusSequenceTruth {
  vusSequenceCamera camera;
  vueSequenceScene scene = vueSequenceScene::Planar;
  double width = 0, height = 0, depth = 0;  ///< object size
  double rate = 25.0;
  std::vector<vusSequenceTruthFrame> frames;
};

/// Reads a ground-truth file; false with a message naming the file and line.
bool ReadSequenceTruth(const std::string& path, vusSequenceTruth& truth, std::string& error);
bool WriteSequenceTruth(const std::string& path, const vusSequenceTruth& truth);

/// The ground truth of a scene's frames.
vusSequenceTruth MakeSequenceTruth(const vucSequenceScene& scene, double rate);

/// Encoder settings of a movie: H.264 at a constant quality by default, as a
/// camera or phone would record; mpeg4 when the H.264 encoder is missing.
struct vusMovieSettings {
  std::string encoder = "libx264";
  int quality = 20;  ///< constant rate factor (libx264) or quantiser (mpeg4)
  int gop = 50;
  int bFrames = 2;
  double rate = 25.0;
};

/// Writes BGR pictures of one size into a movie file (container from the name).
class vucSequenceMovieWriter {
 public:
  vucSequenceMovieWriter();
  ~vucSequenceMovieWriter();
  vucSequenceMovieWriter(const vucSequenceMovieWriter&) = delete;
  vucSequenceMovieWriter& operator=(const vucSequenceMovieWriter&) = delete;

  bool Open(const std::string& path, int width, int height, const vusMovieSettings& settings);
  bool Write(const cv::Mat& bgr);
  /// Flushes the encoder and closes the file; false when anything failed.
  bool Close();
  const std::string& GetError() const { return m_error; }

 private:
  struct State;
  std::unique_ptr<State> m_state;
  std::string m_error;
};

/// What WriteSequence produces.
struct vusSequenceOutput {
  std::string folder;         ///< created when missing
  std::string movie;          ///< file name in the folder; empty: an image folder "frames"
  vusMovieSettings movieSettings;
  std::vector<int> keyframes;  ///< frames whose clean render is written as keyframe_<k>.png
  std::string pictureExtension = ".png";  ///< of the target, face and keyframe pictures (".jpg": smaller)
};

/// Renders every frame of the scene into the output and writes "target.png"
/// (and "face_<i>.png" for a box; or .jpg) and "poses.txt". False with a message.
bool WriteSequence(const vucSequenceScene& scene, const vusSequenceOutput& output,
                   std::string& error);
