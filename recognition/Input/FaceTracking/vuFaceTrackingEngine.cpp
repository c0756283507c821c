/*
 * Finds one new face per frame and supplies the geometry that face engines build a head pose from.
 * DetectFace turns the frame, runs the cascade and hands the detections to ChooseFace, which keeps
 * one in m_face and appends it to the excluded list. UpdateStability compares m_face with
 * m_reference over successive calls through m_stableCount, which ChooseFace also resets. A cascade
 * must be loaded before DetectFace can find anything, and the rotation code governs both the
 * searched pixels and TurnedIntrinsics.
 */
#include "recognition/Input/FaceTracking/vuFaceTrackingEngine.h"

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/objdetect.hpp>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "core/Error/vuErrorReporter.h"
#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "core/Log/vuRUD_MessageManager.h"
#include "geometry/Geometry/FptProjectionMatrix.h"
#include "geometry/Geometry/vuMesh3D.h"

namespace {

const char* const kEmptyIndexFileName =
    "The parameter 'indicePointFeature' in section [FACE_TRACKING] is not filled correctly";
const char* const kIndexFileNotOpened = "Face tracking: cannot open the feature-point index file '%s'\n";
const char* const kIndexFileShortKeyword =
    "Face tracking: keyword '%s' of the feature-point index file '%s' lacks its vertex numbers\n";
const char* const kCascadeLoadFallback = "Unable to read the file '%s'\n";
constexpr int32_t kUnreadableFileMessage = 102;

// Cascade search of every engine: scale step, neighbours, smallest face.
constexpr double kCascadeScale = 1.2;
constexpr int kCascadeNeighbours = 2;
constexpr int kCascadeMinSize = 60;

// Words of the index file are at most this long; longer ones are cut.
constexpr size_t kMaxIndexWord = 200;

}  // namespace

bool vucFaceExcludedList::Add(const vusFaceRect& rect) {
  for (int i = 0; i < kCapacity; ++i) {
    if (!m_used[i]) {
      m_used[i] = true;
      m_rects[i] = rect;
      return true;
    }
  }
  return false;
}

// Only the flags are reset; the old rectangles stay in m_rects, so an entry of Rects() counts only
// while its flag in Used() is set.
void vucFaceExcludedList::Clear() { m_used.fill(false); }

int vucFaceExcludedList::Count() const {
  int n = 0;
  for (bool u : m_used) n += u ? 1 : 0;
  return n;
}

bool vucFaceExcludedList::Contains(int32_t x, int32_t y) const {
  for (int i = 0; i < kCapacity; ++i) {
    if (!m_used[i]) continue;
    const vusFaceRect& r = m_rects[i];
    if (r.x <= x && x <= r.x + r.width && r.y <= y && y <= r.y + r.height) return true;
  }
  return false;
}

namespace {
vusFaceEngineVariant g_faceEngineVariant;
}  // namespace

void FaceSetEngineVariant(const vusFaceEngineVariant& variant) { g_faceEngineVariant = variant; }
const vusFaceEngineVariant& FaceEngineVariant() { return g_faceEngineVariant; }

vucFaceTrackingEngine::vucFaceTrackingEngine() : m_baseAngles{-M_PI, 0.0, 0.0} {}

// Defined here because the header only forward-declares cv::Mat and cv::CascadeClassifier, and the
// unique_ptr members need the complete types to delete them.
vucFaceTrackingEngine::~vucFaceTrackingEngine() = default;

// The name is stored before loading, so GetFaceCascadeFile answers it even after a failure. A
// failed load also drops a cascade loaded earlier.
void vucFaceTrackingEngine::LoadFaceCascade(const std::string& file) {
  m_faceCascadeFile = file;
  auto cascade = std::make_unique<cv::CascadeClassifier>();
  bool loaded = false;
  try {
    loaded = !file.empty() && cascade->load(file) && !cascade->empty();
  } catch (const cv::Exception&) {
    loaded = false;  // a malformed file is reported like a missing one
  }
  if (loaded) {
    m_faceCascade = std::move(cascade);
    return;
  }
  m_faceCascade.reset();
  if (LogLevelEnabled(vucLogLevel_Warning)) {
    std::string format = RUD_Message(kUnreadableFileMessage);
    if (format.empty()) format = kCascadeLoadFallback;
    VU_LOG_WARNING(format.c_str(), file.c_str());
  }
}

bool vucFaceTrackingEngine::HasFaceCascade() const { return m_faceCascade != nullptr; }

bool vucFaceTrackingEngine::LoadFeatureIndexFile(const std::string& file) {
  if (file.empty()) {
    VU_REPORT_ERROR("%s", kEmptyIndexFileName);
    return false;
  }
  return ReadFeatureIndexFile(file);
}

// Splits the file into words, then lets each keyword consume the numbers after it. Other words are
// passed over, and a vertex whose keyword is absent keeps its earlier value.
bool vucFaceTrackingEngine::ReadFeatureIndexFile(const std::string& file) {
  std::ifstream in(file);
  if (!in) {
    LogConsoleProgramError(kIndexFileNotOpened, file.c_str());
    return false;
  }
  struct Keyword {
    const char* word;
    int count;
    int32_t* target;
  };
  const Keyword keywords[] = {
      {"Nose", 1, &m_noseVertex},         {"Leye", 4, m_leftEyeVertices},
      {"Reye", 4, m_rightEyeVertices},    {"CenterEye", 1, &m_eyeCentreVertex},
      {"Lmouth", 1, &m_leftMouthVertex},  {"Rmouth", 1, &m_rightMouthVertex},
  };
  // Words one by one; a keyword takes the decimal integers that follow it.
  // A number is its word's leading integer, and what follows it in the word
  // is read next. A word that does not start with one ends its keyword's
  // numbers (those read so far are kept) and is read as the next word.
  std::vector<std::string> words;
  for (std::string word; in >> word;) {
    if (word.size() > kMaxIndexWord) word.resize(kMaxIndexWord);
    words.push_back(std::move(word));
  }
  for (size_t w = 0; w < words.size(); ++w) {
    for (const Keyword& k : keywords) {
      if (words[w] != k.word) continue;
      for (int i = 0; i < k.count; ++i) {
        const std::string* number = w + 1 < words.size() ? &words[w + 1] : nullptr;
        char* end = nullptr;
        const long value = number ? std::strtol(number->c_str(), &end, 10) : 0;
        if (!number || end == number->c_str()) {
          LogConsoleProgramError(kIndexFileShortKeyword, k.word, file.c_str());
          break;
        }
        k.target[i] = static_cast<int32_t>(value);
        // With the words Nose and 12Leye, 12 is stored and the second word shrinks to Leye. Since
        // w does not advance here, the outer loop meets Leye next and treats it as a keyword.
        if (*end != '\0')
          words[w + 1].erase(0, static_cast<size_t>(end - number->c_str()));
        else
          ++w;
      }
      break;
    }
  }
  // A keyword short of numbers has been logged but does not make the read fail.
  return true;
}

// The result refers to m_rotated, which the next call overwrites. With code 0 it shares the
// frame's pixels, so it is valid only as long as they are.
const cv::Mat& vucFaceTrackingEngine::SearchedImage(const IplImage* frame) {
  if (!m_rotated) m_rotated = std::make_unique<cv::Mat>();
  const cv::Mat source = cv::cvarrToMat(frame);
  // After code 0 the image is a view of an earlier frame: never turn into it.
  if (m_rotationCode != 0 && !m_rotated->u) m_rotated->release();
  switch (m_rotationCode) {
    case 1:
      cv::rotate(source, *m_rotated, cv::ROTATE_90_CLOCKWISE);
      break;
    case 2:
      cv::rotate(source, *m_rotated, cv::ROTATE_180);
      break;
    case 3:
      cv::rotate(source, *m_rotated, cv::ROTATE_90_COUNTERCLOCKWISE);
      break;
    default:
      *m_rotated = source;  // a view of the frame's pixels, no copy
      break;
  }
  return *m_rotated;
}

bool vucFaceTrackingEngine::ChooseFace(const std::vector<vusFaceRect>& detections,
                                       vucFaceExcludedList& excluded) {
  // As an unsigned value a limit of -1 becomes 4294967295, which no centre can exceed; a signed
  // comparison would turn down every centre at 0 or above.
  const uint32_t left = static_cast<uint32_t>(m_headBox[0]);
  const uint32_t right = static_cast<uint32_t>(m_headBox[1]);
  const uint32_t top = static_cast<uint32_t>(m_headBox[2]);
  const uint32_t bottom = static_cast<uint32_t>(m_headBox[3]);
  // Starting at the minimum and rising with each better detection, the bar makes the first of
  // equals win: of widths 80, 120 and 120, the first 120 is kept.
  int32_t widest = m_minFaceWidth;
  const vusFaceRect* candidate = nullptr;
  for (const vusFaceRect& d : detections) {
    const int32_t cx = d.x + d.width / 2;
    const int32_t cy = d.y + d.height / 2;
    if (excluded.Contains(cx, cy)) continue;
    const uint32_t ux = static_cast<uint32_t>(cx), uy = static_cast<uint32_t>(cy);
    if (ux < left || ux > right || uy < top || uy > bottom) continue;
    if (d.width > widest) {
      widest = d.width;
      candidate = &d;
    }
  }
  if (!candidate) {
    m_stableCount = 0;
    return false;
  }
  m_face = *candidate;
  // The result is ignored: with a full list the face is still used, but later searches with this
  // list can pick it again.
  excluded.Add(m_face);
  return true;
}

bool vucFaceTrackingEngine::DetectFace(const IplImage* frame, vucFaceExcludedList& excluded) {
  if (!m_faceCascade || !frame) return false;
  const cv::Mat& image = SearchedImage(frame);
  std::vector<cv::Rect> found;
  m_faceCascade->detectMultiScale(image, found, kCascadeScale, kCascadeNeighbours,
                                  cv::CASCADE_DO_CANNY_PRUNING,
                                  cv::Size(kCascadeMinSize, kCascadeMinSize));
  if (found.empty()) return false;
  std::vector<vusFaceRect> detections;
  detections.reserve(found.size());
  for (const cv::Rect& r : found) detections.push_back({r.x, r.y, r.width, r.height});
  return ChooseFace(detections, excluded);
}

// The reference stays the first face of the run, so slow drift adds up against it and ends the run
// as a jump does. With the default threshold 5 the count goes from 1 to 6 and the sixth face
// within the limits returns true. Expects m_face to be set by ChooseFace beforehand.
bool vucFaceTrackingEngine::UpdateStability(int32_t a, int32_t b) {
  if (m_stableCount == 0) {
    m_reference = m_face;
    m_stableCount = 1;
  } else if (std::abs(m_face.x - m_reference.x) > a || std::abs(m_face.y - m_reference.y) > a ||
             std::abs(m_face.width - m_reference.width) > b ||
             std::abs(m_face.height - m_reference.height) > b) {
    // The face that moved does not become the reference; the next call takes its own.
    m_stableCount = 0;
  } else {
    ++m_stableCount;
  }
  if (m_stableCount > m_stableFrameThreshold) {
    m_stableCount = 0;
    return true;
  }
  return false;
}

// Indices left at VU_FACE_VERTEX_UNSET fail the range test, so an eye with two of its four
// vertices given is averaged over those two. On false, out holds zeros.
bool vucFaceTrackingEngine::MeanVertex(const vucMesh3D& mesh, const int32_t* indices, int count,
                                       double out[3]) {
  out[0] = out[1] = out[2] = 0;
  int used = 0;
  const double* v = mesh.GetVertices();
  for (int i = 0; i < count; ++i) {
    if (!v || indices[i] < 0 || static_cast<uint32_t>(indices[i]) >= mesh.GetNbVertices()) continue;
    for (int k = 0; k < 3; ++k) out[k] += v[3 * indices[i] + k];
    ++used;
  }
  if (used == 0) return false;
  for (int k = 0; k < 3; ++k) out[k] /= used;
  return true;
}

// The optical centre moves with the pixels, and the focal lengths swap when the axes do. For a
// 640x480 camera with cx 300 and cy 200, code 1 gives a centre of (280, 300), code 2 (340, 280)
// and code 3 (200, 340).
void vucFaceTrackingEngine::TurnedIntrinsics(const FptProjectionMatrix& projection, double& fx,
                                             double& fy, double& cx, double& cy) const {
  const double W = projection.width, H = projection.height;
  fx = projection.fx;
  fy = projection.fy;
  cx = projection.cx;
  cy = projection.cy;
  switch (m_rotationCode) {
    case 1:
      fx = projection.fy;
      fy = projection.fx;
      cx = H - projection.cy;
      cy = projection.cx;
      break;
    case 2:
      cx = W - projection.cx;
      cy = H - projection.cy;
      break;
    case 3:
      fx = projection.fy;
      fy = projection.fx;
      cx = projection.cy;
      cy = W - projection.cx;
      break;
    default:
      break;
  }
}

// For X 300 and Z 400 the line of sight is 500 long and yaw is acos(0.8), about 0.64 radians. A
// length of 0 gives angle 0 instead of a division by zero. The base angles are not added here.
void vucFaceTrackingEngine::HeadAngles(double X, double Y, double Z, double& yaw, double& pitch) const {
  // Angle between the optical axis and the line of sight in one plane.
  auto sight = [](double offset, double depth) {
    const double length = std::sqrt(offset * offset + depth * depth);
    return length > 0.0 ? std::acos(depth / length) : 0.0;
  };
  yaw = pitch = 0.0;
  if (m_orientationMode == 0 || m_orientationMode == 1) {
    yaw = sight(X, Z);
    pitch = sight(Y, Z);
  } else if (m_orientationMode == 2) {
    pitch = m_fixedPitch * M_PI / 180.0;
  }
}
