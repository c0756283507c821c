/*
 * Binds an outside face library at run time, takes a face and five landmarks from it, and turns
 * them into a head pose and mesh scales. The constructor loads the library and creates its engine;
 * without either, detection returns false. DetectLandmarks must succeed before FitMesh, which
 * reads the landmarks it left in m_landmarks. FitMesh solves the pose, lets Refine stretch the
 * mesh and shift the translation, and only then turns the pose back to the camera. The rotation
 * code and m_turnedWidth and m_turnedHeight link the searched image to frame pixels. A failed step
 * in either method resets m_stableCount, so stability is counted over unbroken successes.
 */
#include "recognition/Input/FaceTracking/vuFaceFraunHoffer.h"

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <sstream>
#include <vector>

#include "core/Base/vuException.h"
#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "core/System/vuSharedLibrary.h"
#include "geometry/Geometry/FptProjectionMatrix.h"
#include "geometry/Geometry/vuMesh3D.h"
#include "geometry/Geometry/vuP3PSolver.h"
#include "recognition/Input/FaceTracking/vuFaceLibraryInterface.h"
#include "recognition/Input/FaceTracking/vuViewCorrelation.h"

namespace {

// Causes of a library that is not used: standard error only.
const char* const kLibraryMissing =
    "Face engine: the face library %s cannot be loaded; face engines of types 4 and 5 stay not "
    "ready\n";
const char* const kFunctionMissing =
    "Face engine: the face library %s lacks the function %s; the library is refused\n";
const char* const kWrongVersion =
    "Face engine: the face library %s has interface version %d where %d is needed; the library is "
    "refused\n";
const char* const kEngineNotCreated = "Face engine: the face library did not create its face engine\n";
const char* const kNoPose = "Face engine: no head pose from the landmarks (engine type %d)\n";

// Texts the library answers with.
const char* const kFaceFront = "Face.Front";
const char* const kGrayscale = "GRAYSCALE";

// Model blocks registered before the engine is created, in this order. Their
// contents belong to the library; this side only names them.
const char* const kModelNames[] = {"LE7C", "Mouth16x12_2007_03_07_005300_5_S98", "MT7C",
                                   "Nose_2006_09_21_123828_5_S98", "RE7C"};
const char* const kModelData = "";
const char* const kSetupScript = "";

// The thirteen values of the engine this program creates.
constexpr float kEngineA = 0.0f;
constexpr bool kEngineB = false;
constexpr uint32_t kEngineC = 1;
constexpr float kEngineD = 0.0f;
constexpr int32_t kEngineE = 15;
// Written in index order as the last eight arguments of the call text, so the position of a value
// decides which argument it becomes.
constexpr bool kEngineFlags[8] = {true, false, false, false, false, false, true, true};

constexpr int32_t kStablePosition = 4;
constexpr int32_t kStableSize = 9;
constexpr int32_t kFitIterations = 10000;
constexpr double kFitErrorLimit = 500000;
// Upper bound only: Posit leaves its loop as soon as the corrections settle, and reaching the
// bound still yields the last pose rather than a failure.
constexpr int kPositIterations = 10000;

// Guards g_libraryFolder, which is shared by the whole process and read by each constructor
// through LibraryFile.
std::mutex g_folderMutex;
std::string g_libraryFolder;

// A null text compares as unequal, so keys and types can be passed straight from the library
// without a check at each call.
bool SameText(const char* text, const char* wanted) { return text && std::strcmp(text, wanted) == 0; }

// Library coordinates become pixels only when they are numbers an int holds.
bool ToPixel(float v, int32_t& out) {
  // Converting NaN or a value outside the int range is undefined behaviour, so both are refused
  // first. The limit of 1e9 stays below the int maximum of 2147483647. The cast cuts toward zero:
  // 12.9 becomes 12 and -0.7 becomes 0.
  if (!std::isfinite(v) || std::fabs(v) > 1e9f) return false;
  out = static_cast<int32_t>(v);
  return true;
}

// POSIT: pose of a rigid set of points (the first one the origin) under a
// scaled orthographic camera refined toward perspective. Image points relative
// to the principal point; R row-major, Pc = R P + T. False for points that do
// not span three dimensions.
bool Posit(const double model[][3], const double image[][2], int n, double focal, double R[9],
           double T[3]) {
  // Four points give three difference vectors, the fewest that can span three dimensions.
  if (n < 4 || focal <= 0) return false;
  cv::Mat A(n - 1, 3, CV_64F);
  // Each row is a model point relative to point 0. These rows also serve below for the depth
  // corrections, so A has to stay unchanged through the loop.
  for (int i = 1; i < n; ++i)
    for (int k = 0; k < 3; ++k) A.at<double>(i - 1, k) = model[i][k] - model[0][k];
  cv::Mat w;
  cv::SVD::compute(A, w);
  if (w.at<double>(2) <= 1e-9 * w.at<double>(0)) return false;
  cv::Mat B;
  // The pseudo-inverse depends on the model alone, so one computation serves all iterations. With
  // six points there are five equations for three unknowns, and it gives the least-squares answer.
  cv::invert(A, B, cv::DECOMP_SVD);

  // Zero corrections make the first pass purely scaled orthographic. eps[0] stays 0 because point
  // 0 is the reference of depth.
  std::vector<double> eps(n, 0.0), xs(n - 1), ys(n - 1);
  double I[3], J[3], K[3], Z0 = 0;
  for (int iteration = 0; iteration < kPositIterations; ++iteration) {
    for (int i = 1; i < n; ++i) {
      // Moves the perspective image point to where a scaled orthographic camera would see it. With
      // eps 0.05, an x of 40 becomes 42 before the reference point's x is subtracted.
      xs[i - 1] = image[i][0] * (1 + eps[i]) - image[0][0];
      ys[i - 1] = image[i][1] * (1 + eps[i]) - image[0][1];
    }
    for (int k = 0; k < 3; ++k) {
      I[k] = J[k] = 0;
      for (int i = 0; i < n - 1; ++i) {
        I[k] += B.at<double>(k, i) * xs[i];
        J[k] += B.at<double>(k, i) * ys[i];
      }
    }
    const double nI = std::sqrt(I[0] * I[0] + I[1] * I[1] + I[2] * I[2]);
    const double nJ = std::sqrt(J[0] * J[0] + J[1] * J[1] + J[2] * J[2]);
    // A zero vector means that the image points coincide along that axis once corrected. No
    // direction can be taken from it, and the division below would fail.
    if (nI <= 0 || nJ <= 0) return false;
    for (int k = 0; k < 3; ++k) {
      I[k] /= nI;
      J[k] /= nJ;
    }
    K[0] = I[1] * J[2] - I[2] * J[1];
    K[1] = I[2] * J[0] - I[0] * J[2];
    K[2] = I[0] * J[1] - I[1] * J[0];
    const double nK = std::sqrt(K[0] * K[0] + K[1] * K[1] + K[2] * K[2]);
    if (nK <= 0) return false;
    for (double& k : K) k /= nK;
    Z0 = 2 * focal / (nI + nJ);
    double change = 0;
    for (int i = 1; i < n; ++i) {
      // The depth of the point beyond point 0 as a share of Z0: 30 units deeper at Z0 = 600 gives
      // 0.05. The next pass uses it to correct the image points.
      const double e = (A.at<double>(i - 1, 0) * K[0] + A.at<double>(i - 1, 1) * K[1] +
                        A.at<double>(i - 1, 2) * K[2]) / Z0;
      change = std::max(change, std::fabs(e - eps[i]));
      eps[i] = e;
    }
    if (change < 1e-12) break;
  }
  // Also catches NaN from the input: comparisons with NaN are false, so it passes the length tests
  // above and shows up here in Z0.
  if (!std::isfinite(Z0) || Z0 <= 0) return false;
  // Rows i, k x i, k: an orthonormal rotation.
  const double Jo[3] = {K[1] * I[2] - K[2] * I[1], K[2] * I[0] - K[0] * I[2], K[0] * I[1] - K[1] * I[0]};
  for (int k = 0; k < 3; ++k) {
    R[k] = I[k];
    R[3 + k] = Jo[k];
    R[6 + k] = K[k];
  }
  // Back-projects point 0 at depth Z0: 40 pixels right of the principal point at depth 500 with
  // focal 800 gives x = 25. T is therefore the camera position of the model's first point.
  T[0] = image[0][0] * Z0 / focal;
  T[1] = image[0][1] * Z0 / focal;
  T[2] = Z0;
  return true;
}

}  // namespace

// The loaded file together with the functions found in it; the pointers hold only while the file
// is loaded. Their types are taken by decltype from the interface header, which keeps the
// signatures in step with it without linking against the library.
struct vucFaceFraunHoffer::Library {
  vucSharedLibrary file;
  decltype(&Shore_InterfaceVersion) interfaceVersion = nullptr;
  decltype(&Shore_RegisterModel) registerModel = nullptr;
  decltype(&Shore_CreateEngine) createEngine = nullptr;
  decltype(&Shore_DeleteEngine) deleteEngine = nullptr;
  decltype(&Shore_EngineProcess) process = nullptr;
  decltype(&Shore_ContentObjectCount) objectCount = nullptr;
  decltype(&Shore_ContentObject) object = nullptr;
  decltype(&Shore_ObjectType) objectType = nullptr;
  decltype(&Shore_ObjectRegion) objectRegion = nullptr;
  decltype(&Shore_ObjectPartCount) partCount = nullptr;
  decltype(&Shore_ObjectPartKey) partKey = nullptr;
  decltype(&Shore_ObjectPart) part = nullptr;
  decltype(&Shore_RegionLeft) regionLeft = nullptr;
  decltype(&Shore_RegionTop) regionTop = nullptr;
  decltype(&Shore_RegionRight) regionRight = nullptr;
  decltype(&Shore_RegionBottom) regionBottom = nullptr;
  decltype(&Shore_PartType) partType = nullptr;
  decltype(&Shore_PartMarkerCount) markerCount = nullptr;
  decltype(&Shore_PartMarkerKey) markerKey = nullptr;
  decltype(&Shore_PartMarker) marker = nullptr;
  decltype(&Shore_MarkerX) markerX = nullptr;
  decltype(&Shore_MarkerY) markerY = nullptr;

  /// Finds every function; false (logged) when one is missing or the
  /// interface version differs.
  bool Bind() {
    struct Entry {
      const char* name;
      void** slot;
    };
    // One table drives the whole binding, so a pointer member added above needs its entry here or
    // it stays null and crashes at its first call.
    const Entry entries[] = {
        {"Shore_InterfaceVersion", reinterpret_cast<void**>(&interfaceVersion)},
        {"Shore_RegisterModel", reinterpret_cast<void**>(&registerModel)},
        {"Shore_CreateEngine", reinterpret_cast<void**>(&createEngine)},
        {"Shore_DeleteEngine", reinterpret_cast<void**>(&deleteEngine)},
        {"Shore_EngineProcess", reinterpret_cast<void**>(&process)},
        {"Shore_ContentObjectCount", reinterpret_cast<void**>(&objectCount)},
        {"Shore_ContentObject", reinterpret_cast<void**>(&object)},
        {"Shore_ObjectType", reinterpret_cast<void**>(&objectType)},
        {"Shore_ObjectRegion", reinterpret_cast<void**>(&objectRegion)},
        {"Shore_ObjectPartCount", reinterpret_cast<void**>(&partCount)},
        {"Shore_ObjectPartKey", reinterpret_cast<void**>(&partKey)},
        {"Shore_ObjectPart", reinterpret_cast<void**>(&part)},
        {"Shore_RegionLeft", reinterpret_cast<void**>(&regionLeft)},
        {"Shore_RegionTop", reinterpret_cast<void**>(&regionTop)},
        {"Shore_RegionRight", reinterpret_cast<void**>(&regionRight)},
        {"Shore_RegionBottom", reinterpret_cast<void**>(&regionBottom)},
        {"Shore_PartType", reinterpret_cast<void**>(&partType)},
        {"Shore_PartMarkerCount", reinterpret_cast<void**>(&markerCount)},
        {"Shore_PartMarkerKey", reinterpret_cast<void**>(&markerKey)},
        {"Shore_PartMarker", reinterpret_cast<void**>(&marker)},
        {"Shore_MarkerX", reinterpret_cast<void**>(&markerX)},
        {"Shore_MarkerY", reinterpret_cast<void**>(&markerY)},
    };
    const std::string& path = file.GetLoadedPath();
    for (const Entry& e : entries) {
      *e.slot = file.GetFunction(e.name);
      if (!*e.slot) {
        LogConsoleProgramError(kFunctionMissing, path.c_str(), e.name);
        return false;
      }
    }
    // Called only after each name was found, since the version function is itself one of the bound
    // pointers.
    const int32_t version = interfaceVersion();
    if (version != VU_FACE_LIBRARY_INTERFACE_VERSION) {
      LogConsoleProgramError(kWrongVersion, path.c_str(), version,
                             VU_FACE_LIBRARY_INTERFACE_VERSION);
      return false;
    }
    return true;
  }
};

void vucFaceFraunHoffer::SetLibraryFolder(const std::string& folder) {
  std::lock_guard<std::mutex> guard(g_folderMutex);
  g_libraryFolder = folder;
}

std::string vucFaceFraunHoffer::GetLibraryFolder() {
  // The copy is made under the lock, so a caller never holds a reference to text that another
  // thread may be replacing.
  std::lock_guard<std::mutex> guard(g_folderMutex);
  return g_libraryFolder;
}

std::string vucFaceFraunHoffer::LibraryFile() {
  const std::string folder = GetLibraryFolder();
  if (folder.empty()) return kLibraryName;
  // Avoids a doubled slash: the folders "lib" and "lib/" both give "lib/" followed by the library
  // name.
  return folder.back() == '/' ? folder + kLibraryName : folder + "/" + kLibraryName;
}

std::string vucFaceFraunHoffer::CreateFaceEngineText(float a, bool b, uint32_t c, float d, int32_t e,
                                                     const bool flags[8]) {
  // Refuses out-of-range values with an empty text, which the constructor takes as a reason not to
  // call createEngine at all.
  if (a < 0 || a > 10 || c > 30 || d < 0) return std::string();
  auto text = [](bool v) { return v ? "true" : "false"; };
  std::ostringstream out;
  // Default stream formatting writes 0.0f as "0", and the bools are spelled out. The engine's own
  // values therefore start the list as 0, false, 1, 0, 15, each on a line of its own.
  out << "CreateFaceEngine( " << " \n" << a << ",\n" << text(b) << ",\n" << c << ",\n" << d << ",\n" << e;
  for (int i = 0; i < 8; ++i) out << ",\n" << text(flags[i]);
  out << ")\n";
  return out.str();
}

// Builds the Library in a local pointer and moves it into m_library only once loading and binding
// have succeeded, so a non-null m_library implies that its function pointers are usable. An engine
// that cannot be created leaves IsReady true but HasFaceEngine false, and FindLandmarks then
// returns false for each frame.
vucFaceFraunHoffer::vucFaceFraunHoffer() {
  auto library = std::make_unique<Library>();
  const std::string file = LibraryFile();
  if (library->file.Load(file.c_str()) != VU_OK) {
    LogConsoleProgramError(kLibraryMissing, kLibraryName);
    return;
  }
  if (!library->Bind()) {
    library->file.Unload();
    return;
  }
  m_library = std::move(library);
  for (const char* name : kModelNames) m_library->registerModel(name, kModelData);
  const std::string call = CreateFaceEngineText(kEngineA, kEngineB, kEngineC, kEngineD, kEngineE, kEngineFlags);
  if (!call.empty()) m_faceEngine = m_library->createEngine(kSetupScript, call.c_str());
  if (!m_faceEngine) LogConsoleProgramError("%s", kEngineNotCreated);
}

vucFaceFraunHoffer::~vucFaceFraunHoffer() {
  // deleteEngine is code inside the library, so the engine has to go before m_library is released.
  if (m_library && m_faceEngine) m_library->deleteEngine(static_cast<ShoreEngine*>(m_faceEngine));
  m_faceEngine = nullptr;
  m_library.reset();
}

bool vucFaceFraunHoffer::IsReady() const { return m_library != nullptr; }

bool vucFaceFraunHoffer::HasFaceEngine() const { return m_faceEngine != nullptr; }

void vucFaceFraunHoffer::TurnPoseBack(int32_t code, float R[9], float T[3]) {
  // About the optical axis by -pi/2, pi, pi/2 for codes 1 to 3 (cosine and
  // sine), as Rz * R: a rebuild from Euler angles would lose a half turn
  // where the pose looks along -x (r20 near 1).
  static const int kTurn[4][2] = {{1, 0}, {0, -1}, {-1, 0}, {0, 1}};
  if (code < 1 || code > 3) return;
  const int c = kTurn[code][0], s = kTurn[code][1];
  const auto turn = [c, s](float& x, float& y) {
    const float tx = c * x - s * y, ty = s * x + c * y;
    x = tx;
    y = ty;
  };
  // Each column of R turns like a point, mixing rows 0 and 1 only; row 2 and T[2] lie along the
  // turning axis and keep their values. For code 1 a point (x, y) becomes (y, -x), so T = (10, 20,
  // 500) becomes (20, -10, 500).
  for (int col = 0; col < 3; ++col) turn(R[col], R[3 + col]);
  turn(T[0], T[1]);
}

bool vucFaceFraunHoffer::DetectLandmarks(const IplImage* frame, vucFaceExcludedList& excluded) {
  const bool found = FindLandmarks(frame, excluded);
  // A frame without a full set of landmarks breaks the run of stable frames that FitMesh counts.
  if (!found) m_stableCount = 0;
  return found;
}

// Picks the largest front face that is not excluded, then collects its five landmarks. m_landmarks
// is filled point by point, so after a false result it may mix points of this frame with older
// ones; use it only after true.
bool vucFaceFraunHoffer::FindLandmarks(const IplImage* frame, vucFaceExcludedList& excluded) {
  if (!m_library || !m_faceEngine || !frame || frame->depth != IPL_DEPTH_8U || frame->nChannels != 1)
    return false;
  // The first accepted frame supplies the size, so that GetLandmarkPoints can turn points before
  // any pose exists. FitMesh later replaces the sides it needs from the projection.
  if (m_turnedWidth == 0 && m_turnedHeight == 0) {
    m_turnedWidth = frame->width;
    m_turnedHeight = frame->height;
  }
  const Library& lib = *m_library;
  const cv::Mat& image = SearchedImage(frame);
  // One grey plane with one byte per pixel. The row step is passed separately from the width
  // because rows of the image may be padded.
  const ShoreContent* content =
      lib.process(static_cast<ShoreEngine*>(m_faceEngine), image.data, static_cast<uint32_t>(image.cols),
                  static_cast<uint32_t>(image.rows), 1, 1, static_cast<int32_t>(image.step[0]), 0, kGrayscale);
  if (!content) return false;
  const uint32_t count = lib.objectCount(content);
  if (count == 0) return false;

  const ShoreObject* chosen = nullptr;
  // Starting below zero lets even a face of area 0 be chosen when there is no larger one.
  float best = -1.0f, left = 0, top = 0, w = 0, h = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const ShoreObject* object = lib.object(content, i);
    if (!object || !SameText(lib.objectType(object), kFaceFront)) continue;
    const ShoreRegion* region = lib.objectRegion(object);
    if (!region) continue;
    const float l = lib.regionLeft(region), t = lib.regionTop(region);
    const float rw = std::fabs(lib.regionRight(region) - l), rh = std::fabs(lib.regionBottom(region) - t);
    const float area = rw * rh;
    // Written as a negated comparison so that a NaN area is skipped too. Faces of equal area keep
    // the earlier one.
    if (!(area > best)) continue;
    int32_t cx, cy;
    if (!ToPixel(l + rw * 0.5f, cx) || !ToPixel(t + rh * 0.5f, cy)) continue;
    // Tests the centre of the face: a region from (100, 50) to (180, 150) is looked up at (140,
    // 100). Since this comes before best is updated, an excluded large face does not hide a
    // smaller free one.
    if (excluded.Contains(cx, cy)) continue;
    chosen = object;
    best = area;
    left = l;
    top = t;
    w = rw;
    h = rh;
  }
  if (!chosen) return false;
  vusFaceRect face;
  if (!ToPixel(left, face.x) || !ToPixel(top, face.y) || !ToPixel(w, face.width) || !ToPixel(h, face.height))
    return false;
  // Set before the landmarks are checked, because the face manager reads this rectangle even when
  // the detection ends in false.
  m_face = face;

  bool found[5] = {};  // right eye, left eye, nose, right mouth corner, left mouth corner
  vusFacePoint* points[5] = {&m_landmarks.rightEye, &m_landmarks.leftEye, &m_landmarks.nose,
                             &m_landmarks.rightMouth, &m_landmarks.leftMouth};
  // Stores a landmark only when both coordinates convert; otherwise its found flag stays false and
  // the whole detection fails at the end.
  auto take = [&](const ShoreMarker* marker, int which) {
    vusFacePoint p;
    if (!marker || !ToPixel(lib.markerX(marker), p.x) || !ToPixel(lib.markerY(marker), p.y)) return;
    *points[which] = p;
    found[which] = true;
  };
  const uint32_t parts = lib.partCount(chosen);
  for (uint32_t i = 0; i < parts; ++i) {
    const char* key = lib.partKey(chosen, i);
    const ShorePart* part = lib.part(chosen, i);
    if (!key || !part) continue;
    const char* type = lib.partType(part);
    int single = -1;
    // Key and type must both match, so a part filed under the eye key but with another type is
    // ignored.
    if (SameText(key, "LeftEye") && SameText(type, "LeftEye.Front")) single = 1;
    if (SameText(key, "RightEye") && SameText(type, "RightEye.Front")) single = 0;
    if (SameText(key, "Nose") && SameText(type, "Nose.Front")) single = 2;
    const uint32_t markers = lib.markerCount(part);
    if (single >= 0) {
      // Eyes and nose use their first marker, whatever its key; the mouth corners below are told
      // apart by marker key.
      if (markers > 0) take(lib.marker(part, 0), single);
    } else if (SameText(key, "Mouth") && SameText(type, "Mouth.Front")) {
      for (uint32_t m = 0; m < markers; ++m) {
        const char* markerKey = lib.markerKey(part, m);
        if (SameText(markerKey, "LeftMouthCorner")) take(lib.marker(part, m), 4);
        if (SameText(markerKey, "RightMouthCorner")) take(lib.marker(part, m), 3);
      }
    }
  }
  // The face is claimed even if landmarks are missing, so a later search with this list passes
  // over it instead of trying it again.
  excluded.Add(m_face);
  for (bool f : found)
    if (!f) return false;
  return true;
}

// Expects the points in the order FitMesh builds: nose, two eyes, two mouth corners, eye centre,
// with the nose as model origin and image points relative to the principal point. T is therefore
// the camera position of the nose.
bool vucFaceFraunHoffer::SolvePose(const double P[6][3], const double q[6][2], double fx, double fy,
                                   double cx, double cy, float R[9], float T[3]) const {
  // Equal model corners mean that the head model has one mouth vertex, which cannot be matched to
  // two different image corners. Both methods then use the eye centre in place of the mouth.
  const bool singleMouth = P[3][0] == P[4][0] && P[3][1] == P[4][1] && P[3][2] == P[4][2];
  if (m_engineType == 5) {
    // Three landmarks and a fourth that chooses, in searched-image pixels.
    vusCameraIntrinsics intrinsics;
    intrinsics.Set(fx, fy, cx, cy);
    const vucP3PSolver solver(intrinsics);
    const int fourth = singleMouth ? 5 : 3;
    // The solver has its own intrinsics and takes full pixel positions, so cx and cy, removed by
    // FitMesh, are added back here.
    return solver.ComputePosesFloat(R, T, q[0][0] + cx, q[0][1] + cy, P[0][0], P[0][1], P[0][2],
                                    q[1][0] + cx, q[1][1] + cy, P[1][0], P[1][1], P[1][2],
                                    q[2][0] + cx, q[2][1] + cy, P[2][0], P[2][1], P[2][2],
                                    q[fourth][0] + cx, q[fourth][1] + cy, P[fourth][0],
                                    P[fourth][1], P[fourth][2]);
  }
  double model[6][3], image[6][2];
  // Places the eye centre fourth, so that cutting the list to four drops exactly the two mouth
  // corners.
  const int order[6] = {0, 1, 2, 5, 3, 4};  // single mouth point: the first four only
  const int n = singleMouth ? 4 : 6;
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < 3; ++k) model[i][k] = P[order[i]][k];
    for (int k = 0; k < 2; ++k) image[i][k] = q[order[i]][k];
  }
  double r[9] = {}, t[3] = {};
  // Posit knows a single focal length, so the mean is used: 800 and 820 give 810.
  if (!Posit(model, image, n, (fx + fy) / 2, r, t)) return false;
  for (int i = 0; i < 9; ++i) R[i] = static_cast<float>(r[i]);
  for (int i = 0; i < 3; ++i) T[i] = static_cast<float>(t[i]);
  return true;
}

// Fits width, height and a translation offset with the rotation held, then applies them to the
// mesh and T. The MeanVertex results need no check because FitMesh has already read the same
// vertices successfully. R and T must still belong to the searched image, since the landmarks are
// in its pixels.
void vucFaceFraunHoffer::Refine(vucMesh3D& mesh, double fx, double fy, double cx, double cy, float R[9],
                                float T[3]) {
  double rightEye[3], leftEye[3], rightMouth[3], leftMouth[3], nose[3];
  MeanVertex(mesh, m_rightEyeVertices, 4, rightEye);
  MeanVertex(mesh, m_leftEyeVertices, 4, leftEye);
  MeanVertex(mesh, &m_rightMouthVertex, 1, rightMouth);
  MeanVertex(mesh, &m_leftMouthVertex, 1, leftMouth);
  MeanVertex(mesh, &m_noseVertex, 1, nose);
  const Landmarks& l = m_landmarks;

  vucViewCorrelation fit;
  fit.SetMaxIterations(kFitIterations);
  fit.SetModel(1);
  // Starts from the unchanged mesh: both scales 1 and no offset. GetResult returns the five values
  // in this same order.
  fit.SetFirstEstimate(1, 1, 0, 0, 0);
  fit.SetCorrespondenceCount(4);
  // Sides are crossed on purpose: the model's right eye goes with the library's left eye, and
  // likewise for the mouth. FitMesh pairs them the same way, and both places have to change
  // together.
  fit.SetCorrespondence(0, rightEye[0], rightEye[1], rightEye[2], l.leftEye.x, l.leftEye.y);
  fit.SetCorrespondence(1, leftEye[0], leftEye[1], leftEye[2], l.rightEye.x, l.rightEye.y);
  if (IsSingleMouthPoint()) {
    // The count was set to four, so without separate mouth corners the nose fills both remaining
    // slots and weighs twice.
    for (int i = 2; i < 4; ++i) fit.SetCorrespondence(i, nose[0], nose[1], nose[2], l.nose.x, l.nose.y);
  } else {
    fit.SetCorrespondence(2, rightMouth[0], rightMouth[1], rightMouth[2], l.leftMouth.x, l.leftMouth.y);
    fit.SetCorrespondence(3, leftMouth[0], leftMouth[1], leftMouth[2], l.rightMouth.x, l.rightMouth.y);
  }
  fit.SetCamera(fx, fy, cx, cy, R, T);
  fit.IterateWhileImproving(kFitErrorLimit);
  double p[5];
  fit.GetResult(p);
  fit.Release();

  m_meshScales[0] = p[0];
  m_meshScales[1] = p[1];
  // Four frontal points say little about depth, so it takes the mean of the other two scales: 1.2
  // and 1.0 give 1.1.
  m_meshScales[2] = (p[0] + p[1]) / 2;
  mesh.Scale(m_meshScales[0], m_meshScales[1], m_meshScales[2]);
  T[0] = static_cast<float>(T[0] + p[2]);
  // The fitted y offset is subtracted while x and z are added, as its sign runs against the y of
  // T.
  T[1] = static_cast<float>(T[1] - p[3]);
  T[2] = static_cast<float>(T[2] + p[4]);
}

bool vucFaceFraunHoffer::FitMesh(FptProjectionMatrix* projection, vucMesh3D* mesh) {
  if (!projection || !mesh) return false;
  // Takes back the previous fit first, as the scales would otherwise multiply from frame to frame.
  // The stored scales return to 1 together with the mesh, so the two agree even when the pose
  // fails below.
  mesh->Scale(1.0 / m_meshScales[0], 1.0 / m_meshScales[1], 1.0 / m_meshScales[2]);
  m_meshScales[0] = m_meshScales[1] = m_meshScales[2] = 1.0;

  double fx, fy, cx, cy;
  TurnedIntrinsics(*projection, fx, fy, cx, cy);
  // Updates just the sides that GetLandmarkPoints uses for the code: the height for 1, the width
  // for 3 and both for 2.
  if (m_rotationCode == 1 || m_rotationCode == 2) m_turnedHeight = static_cast<int32_t>(projection->height);
  if (m_rotationCode == 2 || m_rotationCode == 3) m_turnedWidth = static_cast<int32_t>(projection->width);

  // Head-model points relative to the nose; image points relative to the
  // principal point of the searched image.
  double nose[3], P[6][3];
  const bool singleMouth = IsSingleMouthPoint();
  const bool haveCentre = MeanVertex(*mesh, &m_eyeCentreVertex, 1, P[5]);
  // The eye centre may be absent in one case only: type 5 with two separate mouth corners, where
  // SolvePose takes a corner as its fourth point.
  if (!MeanVertex(*mesh, &m_noseVertex, 1, nose) || !MeanVertex(*mesh, m_rightEyeVertices, 4, P[1]) ||
      !MeanVertex(*mesh, m_leftEyeVertices, 4, P[2]) || !MeanVertex(*mesh, &m_rightMouthVertex, 1, P[3]) ||
      !MeanVertex(*mesh, &m_leftMouthVertex, 1, P[4]) ||
      (!haveCentre && (m_engineType != 5 || singleMouth))) {
    m_stableCount = 0;
    LogConsoleProgramError(kNoPose, m_engineType);
    return false;
  }
  for (int k = 0; k < 3; ++k) {
    P[0][k] = 0;
    for (int i = 1; i < 6; ++i) P[i][k] -= nose[k];
  }
  const Landmarks& l = m_landmarks;
  // Same order as P[0] to P[4], with the sides crossed as in Refine: P[1] holds the model's right
  // eye and is matched to the library's left eye.
  const vusFacePoint* seen[5] = {&l.nose, &l.leftEye, &l.rightEye, &l.leftMouth, &l.rightMouth};
  double q[6][2];
  for (int i = 0; i < 5; ++i) {
    q[i][0] = seen[i]->x - cx;
    q[i][1] = seen[i]->y - cy;
  }
  // The library has no marker for the eye centre, so the midpoint of the two eye landmarks stands
  // for it.
  q[5][0] = (q[1][0] + q[2][0]) / 2;
  q[5][1] = (q[1][1] + q[2][1]) / 2;

  float R[9], T[3];
  if (!SolvePose(P, q, fx, fy, cx, cy, R, T)) {
    // No pose from these landmarks: the frame does not count.
    m_stableCount = 0;
    LogConsoleProgramError(kNoPose, m_engineType);
    return false;
  }
  Refine(*mesh, fx, fy, cx, cy, R, T);

  // Comes after Refine, which compares the pose with landmarks of the turned image. The projection
  // receives the pose as the unturned camera sees it.
  TurnPoseBack(m_rotationCode, R, T);
  projection->SetPoseFromFloats(R, R + 3, R + 6, T);
  // The pose is already stored in the projection at this point, so false here means not yet stable
  // rather than no pose.
  return UpdateStability(kStablePosition, kStableSize);
}

// Maps searched-image points back to the frame. With W = 640 and H = 480, the point (100, 200)
// becomes (200, 380) for code 1, (540, 280) for code 2 and (440, 100) for code 3. Other codes
// outside 0 to 3 leave the array untouched.
void vucFaceFraunHoffer::GetLandmarkPoints(int32_t points[10]) const {
  const Landmarks& l = m_landmarks;
  const vusFacePoint* order[5] = {&l.nose, &l.leftMouth, &l.rightMouth, &l.leftEye, &l.rightEye};
  const int32_t W = m_turnedWidth, H = m_turnedHeight;
  if (m_rotationCode < 0 || m_rotationCode > 3) return;
  for (int i = 0; i < 5; ++i) {
    const int32_t x = order[i]->x, y = order[i]->y;
    int32_t* out = points + 2 * i;
    switch (m_rotationCode) {
      case 0:
        out[0] = x;
        out[1] = y;
        break;
      case 1:
        out[0] = y;
        out[1] = H - x;
        break;
      case 2:
        out[0] = W - x;
        out[1] = H - y;
        break;
      default:
        out[0] = W - y;
        out[1] = x;
        break;
    }
  }
}
