/*
 * Turns a scene into files and reads the ground truth back from text. WriteSequence takes the
 * pictures from the scene, stores the stills first, then feeds the frames in order to the movie
 * writer or to numbered PNG files, and writes the poses last. The movie writer keeps its FFmpeg
 * objects in one state that exists between a successful Open and Close; a frame goes through
 * colour conversion, encoder and container. The truth reader and writer share one line layout, so
 * a change to either needs the same change in the other.
 */
#include "tools/sequences/vuSequenceFiles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <opencv2/imgcodecs.hpp>

// Parses line by line, choosing by the first word. The truth is reset once the file is open and
// filled as lines are read, so after a failure it holds the part before the bad line.
bool ReadSequenceTruth(const std::string& path, vusSequenceTruth& truth, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = path + ": cannot be opened";
    return false;
  }
  truth = vusSequenceTruth();
  std::string line;
  int number = 0;
  bool camera = false;
  // Returns false itself, so a caller can report and leave in one statement. The message reads
  // like "poses.txt:12: bad rate".
  auto fail = [&](const std::string& what) {
    error = path + ":" + std::to_string(number) + ": " + what;
    return false;
  };
  while (std::getline(in, line)) {
    ++number;
    // Files with CRLF line ends leave the '\r' on the line, because getline removes the '\n'
    // alone.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string key;
    fields >> key;
    if (key == "camera") {
      vusSequenceCamera& c = truth.camera;
      if (!(fields >> c.width >> c.height >> c.fx >> c.fy >> c.cx >> c.cy) || c.width <= 0 ||
          c.height <= 0 || c.fx <= 0 || c.fy <= 0)
        return fail("bad camera line");
      camera = true;
    } else if (key == "object") {
      std::string kind;
      fields >> kind;
      if (kind == "planar") {
        truth.scene = vueSequenceScene::Planar;
        if (!(fields >> truth.width >> truth.height)) return fail("bad plane size");
      } else if (kind == "box") {
        truth.scene = vueSequenceScene::Box;
        if (!(fields >> truth.width >> truth.height >> truth.depth)) return fail("bad box size");
      } else {
        return fail("unknown object kind '" + kind + "'");
      }
    } else if (key == "rate") {
      if (!(fields >> truth.rate) || truth.rate <= 0) return fail("bad rate");
    } else if (key == "frame") {
      vusSequenceTruthFrame f;
      // Once one field fails, ok stays false and the short circuits skip the remaining reads.
      bool ok = static_cast<bool>(fields >> f.index);
      for (double& r : f.pose.R) ok = ok && (fields >> r);
      for (double& t : f.pose.T) ok = ok && (fields >> t);
      ok = ok && (fields >> f.visible);
      // The corner count comes from the scene kind read so far, so the object line has to stand
      // before the frames. Without one the default, planar, applies.
      const size_t corners = truth.scene == vueSequenceScene::Planar ? 4 : 8;
      for (size_t i = 0; ok && i < corners; ++i) {
        cv::Point2d p;
        ok = static_cast<bool>(fields >> p.x >> p.y);
        f.corners.push_back(p);
      }
      if (!ok) return fail("bad frame line");
      // The index must equal the number of frames already read, which rejects gaps and duplicates
      // and lets frames[k] be frame k.
      if (f.index != static_cast<int>(truth.frames.size())) return fail("frames out of order");
      truth.frames.push_back(f);
    } else {
      return fail("unknown line '" + key + "'");
    }
  }
  // The camera line is mandatory. A missing object or rate line leaves the defaults of
  // vusSequenceTruth in place.
  if (!camera) {
    error = path + ": no camera line";
    return false;
  }
  return true;
}

// Writes the object line before the frames, as ReadSequenceTruth needs. Numbers are rounded to ten
// significant digits.
bool WriteSequenceTruth(const std::string& path, const vusSequenceTruth& truth) {
  std::ofstream out(path);
  if (!out) return false;
  out.precision(10);
  const vusSequenceCamera& c = truth.camera;
  out << "# Ground truth: frame k, R row-major (object to camera), T, visible fraction,\n"
         "# corner pixels (centre of the top-left pixel at 0 0, rows top-down)\n";
  out << "camera " << c.width << ' ' << c.height << ' ' << c.fx << ' ' << c.fy << ' ' << c.cx
      << ' ' << c.cy << '\n';
  if (truth.scene == vueSequenceScene::Planar)
    out << "object planar " << truth.width << ' ' << truth.height << '\n';
  else
    out << "object box " << truth.width << ' ' << truth.height << ' ' << truth.depth << '\n';
  out << "rate " << truth.rate << '\n';
  for (const vusSequenceTruthFrame& f : truth.frames) {
    out << "frame " << f.index;
    for (double r : f.pose.R) out << ' ' << r;
    for (double t : f.pose.T) out << ' ' << t;
    out << ' ' << f.visible;
    for (const cv::Point2d& p : f.corners) out << ' ' << p.x << ' ' << p.y;
    out << '\n';
  }
  return static_cast<bool>(out);
}

// Takes the pose at the whole frame number, which is the middle of the exposure that Render
// simulates. The rate is recorded and has no influence on the poses.
vusSequenceTruth MakeSequenceTruth(const vucSequenceScene& scene, double rate) {
  vusSequenceTruth truth;
  const vusSequenceSettings& s = scene.GetSettings();
  truth.camera = scene.GetCamera();
  truth.scene = s.scene;
  truth.width = s.planeWidth;
  truth.height = s.planeHeight;
  truth.depth = s.scene == vueSequenceScene::Box ? s.boxDepth : 0.0;
  truth.rate = rate;
  const std::vector<cv::Point3d> corners = scene.Corners();
  for (int k = 0; k < s.frames; ++k) {
    vusSequenceTruthFrame f;
    f.index = k;
    f.pose = scene.PoseAt(k);
    f.visible = scene.VisibleFraction(f.pose);
    f.corners = scene.Project(f.pose, corners);
    truth.frames.push_back(f);
  }
  return truth;
}

// Owns the FFmpeg objects of one movie. Its destructor also cleans up after an Open that gave up
// halfway, since members not yet created are null.
struct vucSequenceMovieWriter::State {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* sws = nullptr;
  // Timestamp of the next frame, counted in frames because the encoder's time base is one frame
  // long.
  int64_t next = 0;
  bool headerWritten = false;
  bool failed = false;

  // The output file is closed through the format context, so this has to happen before that
  // context is freed.
  ~State() {
    sws_freeContext(sws);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    if (format && format->pb) avio_closep(&format->pb);
    avformat_free_context(format);
  }
  /// Moves every finished packet into the file.
  bool Drain() {
    int r;
    // EAGAIN means the encoder wants more input and EOF that it is fully flushed; both are normal
    // ends. After a failed write the loop still empties the encoder.
    while ((r = avcodec_receive_packet(codec, packet)) == 0) {
      // The muxer may choose its own time base when the header is written. At 25 frames per second
      // and a stream base of 1/12800, one frame becomes 512 ticks.
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      if (av_interleaved_write_frame(format, packet) < 0) failed = true;
    }
    return !failed && (r == AVERROR(EAGAIN) || r == AVERROR_EOF);
  }
};

vucSequenceMovieWriter::vucSequenceMovieWriter() = default;
vucSequenceMovieWriter::~vucSequenceMovieWriter() { Close(); }

// Builds everything in a local state and hands it to the writer at the very end, so a failed Open
// leaves the writer closed and frees what was made.
bool vucSequenceMovieWriter::Open(const std::string& path, int width, int height,
                                  const vusMovieSettings& settings) {
  Close();
  m_error.clear();
  auto st = std::make_unique<State>();
  if (avformat_alloc_output_context2(&st->format, nullptr, nullptr, path.c_str()) < 0 ||
      !st->format) {
    m_error = path + ": no container for this file name";
    return false;
  }
  const AVCodec* codec = avcodec_find_encoder_by_name(settings.encoder.c_str());
  // Decided before the fallback below, because the private options set later exist in libx264 and
  // not in mpeg4.
  const bool x264 = codec && settings.encoder == "libx264";
  if (!codec) codec = avcodec_find_encoder_by_name("mpeg4");
  if (!codec) {
    m_error = "no video encoder";
    return false;
  }
  st->stream = avformat_new_stream(st->format, nullptr);
  st->codec = avcodec_alloc_context3(codec);
  st->frame = av_frame_alloc();
  st->packet = av_packet_alloc();
  if (!st->stream || !st->codec || !st->frame || !st->packet) {
    m_error = "out of memory";
    return false;
  }
  // Thousandths keep fractional rates: 29.97 becomes 29970, and a frame lasts 1000/29970 seconds.
  const int rate1000 = static_cast<int>(std::lround(settings.rate * 1000));
  st->codec->width = width;
  st->codec->height = height;
  st->codec->pix_fmt = AV_PIX_FMT_YUV420P;
  st->codec->time_base = AVRational{1000, rate1000};
  st->codec->framerate = AVRational{rate1000, 1000};
  st->codec->gop_size = settings.gop;
  st->codec->max_b_frames = settings.bFrames;
  // One encoder thread: threaded encoders split the work by the core count, so
  // the same sequence would be other bytes (and the tests other pictures) on
  // another machine.
  st->codec->thread_count = 1;
  if (x264) {
    av_opt_set(st->codec->priv_data, "preset", "medium", 0);
    av_opt_set_double(st->codec->priv_data, "crf", settings.quality, 0);
    // The macroblock tree of the x264 at hand reads memory it never wrote: the
    // same pictures became other bytes whenever the heap held something else
    // (a sanitizer's allocator, MALLOC_PERTURB_), and the tests other fixtures.
    av_opt_set_int(st->codec->priv_data, "mbtree", 0, 0);
  } else {
    // Fixed quantiser mode takes the quality in lambda units: a quality of 20 is passed as 118 *
    // 20 = 2360.
    st->codec->flags |= AV_CODEC_FLAG_QSCALE;
    st->codec->global_quality = FF_QP2LAMBDA * settings.quality;
  }
  // Containers such as MP4 store the codec headers once for the stream. The flag must be set
  // before the encoder is opened.
  if (st->format->oformat->flags & AVFMT_GLOBALHEADER)
    st->codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(st->codec, codec, nullptr) < 0 ||
      avcodec_parameters_from_context(st->stream->codecpar, st->codec) < 0) {
    m_error = "the encoder refuses the settings";
    return false;
  }
  st->stream->time_base = st->codec->time_base;
  st->stream->avg_frame_rate = st->codec->framerate;
  if (avio_open(&st->format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) {
    m_error = path + ": cannot be written";
    return false;
  }
  if (avformat_write_header(st->format, nullptr) < 0) {
    m_error = path + ": header not written";
    return false;
  }
  st->headerWritten = true;
  // Format and size must be known before av_frame_get_buffer can allocate the planes.
  st->frame->format = AV_PIX_FMT_YUV420P;
  st->frame->width = width;
  st->frame->height = height;
  if (av_frame_get_buffer(st->frame, 0) < 0) {
    m_error = "out of memory";
    return false;
  }
  st->sws = sws_getContext(width, height, AV_PIX_FMT_BGR24, width, height, AV_PIX_FMT_YUV420P,
                           SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!st->sws) {
    m_error = "no colour conversion";
    return false;
  }
  m_state = std::move(st);
  return true;
}

bool vucSequenceMovieWriter::Write(const cv::Mat& bgr) {
  if (!m_state || m_state->failed) return false;
  State& st = *m_state;
  if (bgr.type() != CV_8UC3 || bgr.cols != st.codec->width || bgr.rows != st.codec->height) {
    m_error = "picture of another size or layout";
    return false;
  }
  // The encoder may still refer to the previous picture's buffer while it reorders frames. This
  // gives the frame a buffer of its own in that case, so a queued picture is not overwritten.
  if (av_frame_make_writable(st.frame) < 0) return false;
  const uint8_t* planes[1] = {bgr.data};
  // The row step is passed in bytes, so pictures with padded rows convert correctly.
  const int strides[1] = {static_cast<int>(bgr.step)};
  sws_scale(st.sws, planes, strides, 0, bgr.rows, st.frame->data, st.frame->linesize);
  st.frame->pts = st.next++;
  // The first frames may yield no packet because the encoder holds them back; Drain counts that as
  // success.
  if (avcodec_send_frame(st.codec, st.frame) < 0 || !st.Drain()) {
    st.failed = true;
    m_error = "encoding failed";
    return false;
  }
  return true;
}

// With nothing open, the result tells whether an earlier error is still recorded, so it is false
// after a failed Open.
bool vucSequenceMovieWriter::Close() {
  if (!m_state) return m_error.empty();
  State& st = *m_state;
  bool ok = !st.failed;
  if (st.headerWritten) {
    // A null frame puts the encoder into flushing, and Drain then delivers the frames it held
    // back.
    avcodec_send_frame(st.codec, nullptr);
    // The call stands before "&& ok" so that flushing and trailer are still attempted after an
    // earlier failure.
    ok = st.Drain() && ok;
    ok = av_write_trailer(st.format) >= 0 && ok;
  }
  if (!ok && m_error.empty()) m_error = "the movie could not be finished";
  m_state.reset();
  return ok;
}

bool WriteSequence(const vucSequenceScene& scene, const vusSequenceOutput& output,
                   std::string& error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(output.folder, ec);
  if (ec) {
    error = output.folder + ": " + ec.message();
    return false;
  }
  const fs::path folder(output.folder);
  // Reports the failing path through error. The quality setting matters for JPEG files alone.
  auto write = [&](const fs::path& path, const cv::Mat& picture) {
    if (cv::imwrite(path.string(), picture, {cv::IMWRITE_JPEG_QUALITY, 92})) return true;
    error = path.string() + ": cannot be written";
    return false;
  };
  if (!write(folder / ("target" + output.pictureExtension), scene.GetTargetImage())) return false;
  if (scene.GetSettings().scene == vueSequenceScene::Box)
    for (int i = 0; i < scene.GetFaceCount(); ++i)
      if (!write(folder / ("face_" + std::to_string(i) + output.pictureExtension), scene.GetFaceImage(i)))
        return false;
  const int frames = scene.GetSettings().frames;
  // Indices are checked as they come up, so keyframes before a bad one are already on disk when
  // the call fails.
  for (int k : output.keyframes) {
    if (k < 0 || k >= frames) {
      error = "keyframe " + std::to_string(k) + " outside the sequence";
      return false;
    }
    if (!write(folder / ("keyframe_" + std::to_string(k) + output.pictureExtension),
               scene.RenderClean(scene.PoseAt(k))))
      return false;
  }

  vucSequenceMovieWriter movie;
  fs::path frameFolder = folder / "frames";
  if (!output.movie.empty()) {
    const vusSequenceCamera& c = scene.GetCamera();
    if (!movie.Open((folder / output.movie).string(), c.width, c.height, output.movieSettings)) {
      error = movie.GetError();
      return false;
    }
  } else {
    fs::create_directories(frameFolder, ec);
    if (ec) {
      error = frameFolder.string() + ": " + ec.message();
      return false;
    }
  }
  for (int k = 0; k < frames; ++k) {
    const cv::Mat picture = scene.Render(k);
    if (!output.movie.empty()) {
      if (!movie.Write(picture)) {
        error = movie.GetError();
        return false;
      }
    } else {
      char name[32];
      // Four digits keep the names in frame order up to frame_9999.png; later names grow to five
      // digits.
      std::snprintf(name, sizeof name, "frame_%04d.png", k);
      if (!write(frameFolder / name, picture)) return false;
    }
  }
  // Frames held back by the encoder reach the file here, so a movie can still fail after the last
  // Write succeeded.
  if (!output.movie.empty() && !movie.Close()) {
    error = movie.GetError();
    return false;
  }
  const std::string truthPath = (folder / "poses.txt").string();
  if (!WriteSequenceTruth(truthPath, MakeSequenceTruth(scene, output.movieSettings.rate))) {
    error = truthPath + ": cannot be written";
    return false;
  }
  return true;
}
