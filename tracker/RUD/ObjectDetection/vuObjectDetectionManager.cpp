/*
 * Sets up the detectors of a target, runs them over a frame in the order the search mode gives,
 * and turns a chosen detection into a pose and a grey keyframe picture. The calls build on each
 * other: types and parameters are registered first, CreateDetectorParams makes the parameter
 * records, InitDetectors uses them up, then Run fills the results that ComputePose reads. A
 * detector is known by its position, an index shared by the type, instance, activity and detected
 * arrays and stored in the run order and the results. The last results, the cursor and the
 * statistics carry over from one frame to the next and shape the following order.
 */
#include "tracker/RUD/ObjectDetection/vuObjectDetectionManager.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "core/System/vuFile.h"
#include "tracker/RUD/Config/vuRUD_KeyframeSections.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/Tracker/vuTrackerNotices.h"

namespace {

// The tags tie a target type to a registered detector type: CreateDetectorParams compares them
// exactly with the names given to RegisterDetectorType, so both sides must use the same text.
const char* const kPlaneTag = "[PLANE]";
const char* const kFaceTag = "[FACE]";
// The spelling is part of the file name on disk; with another one, counters saved earlier would no
// longer be found and would start from 0.
const char* const kStatisticsFileStem = "DetectionStatisitcs";
const char* const kClassifierSuffix = "_model.jpg.classifier";
const char* const kWorkingFolder = ".";

const char* const kMsgRunStart = "ImageGUID (%d): Recognizer[";
// Run picks one of these two formats at run time and passes the same arguments to either, so both
// must take an integer position and then a double.
const char* const kMsgFirstDetection = "%d (quality=%e)";
const char* const kMsgFurtherDetection = ", %d (support=%e)";
const char* const kMsgOneDetected = "] has been detected  ";
const char* const kMsgSeveralDetected = "] have been detected  ";
const char* const kMsgNotDetected = "   -> NOT Detected\n";
const char* const kRenderDoesNotFit =
    "Object detection: the rendered keyframe (%d x %d, %d channels) does not fit the %d x %d "
    "keyframe image; it keeps its picture\n";
const char* const kMsgDetected = "   -> Detected\n";

struct SearchModeWord {
  const char* word;
  vucObjectDetectionSearchMode mode;
};
// The words are compared exactly, case included. A mode without an entry here can only be set
// through its enum value.
const SearchModeWord kSearchModeWords[] = {
    {"DECLAR_ORDER", vucObjectDetectionSearchMode::DECLAR_ORDER},
    {"PREVIOUS_THEN_DECLAR_ORDER", vucObjectDetectionSearchMode::PREVIOUS_THEN_DECLAR_ORDER},
    {"ONE_DETECTION_BY_TRAME", vucObjectDetectionSearchMode::ONE_DETECTION_BY_TRAME},
    {"N_DETECTIONS_BY_TRAME", vucObjectDetectionSearchMode::N_DETECTIONS_BY_TRAME},
    {"STATISTICS_BASED", vucObjectDetectionSearchMode::STATISTICS_BASED},
    {"CALLBACK_BASED", vucObjectDetectionSearchMode::CALLBACK_BASED},
};

/// Instance numbers of the managers of the process.
std::atomic<int32_t> g_nextInstance{0};

/// Verbose pieces of a run: bare on standard output in the programs that
/// print the tracker's notices there, else one info record each in the log.
template <class... Args>
void VerbosePrint(const char* format, Args... args) {
  if (TrackerNoticesOnStandardOutput())
    LogConsole(format, args...);
  else
    VU_LOG_INFO(format, args...);
}
// Chosen over the template for a lone string; passing the text as an argument of "%s" keeps a
// percent sign in it from being read as a format.
void VerbosePrint(const char* text) { VerbosePrint("%s", text); }

}  // namespace

// An unknown word is not reported and does not keep the mode in force: through SetSearchMode it
// replaces even the default PREVIOUS_THEN_DECLAR_ORDER by DECLAR_ORDER.
vucObjectDetectionSearchMode ParseSearchMode(const std::string& word, bool knowsNDetections) {
  for (const SearchModeWord& entry : kSearchModeWords) {
    if (word != entry.word) continue;
    if (!knowsNDetections && entry.mode == vucObjectDetectionSearchMode::N_DETECTIONS_BY_TRAME)
      break;
    return entry.mode;
  }
  return vucObjectDetectionSearchMode::DECLAR_ORDER;
}

// ---------------------------------------------------------------------------
// DetectionStatistics

void DetectionStatistics::Load(int32_t count, const std::string& name) {
  fileName = name;
  counters.assign(count > 0 ? count : 0, 0);
  vuFilePtr file(std::fopen(name.c_str(), "r"));
  if (!file) return;
  int value = 0;
  for (size_t k = 0; k < counters.size() && std::fscanf(file.get(), "%d", &value) == 1; ++k)
    counters[k] = value;
}

bool DetectionStatistics::Save() const {
  vuFilePtr file(std::fopen(fileName.c_str(), "w"));
  if (!file) return false;
  for (int32_t counter : counters) std::fprintf(file.get(), "%d\n", counter);
  return true;
}

void DetectionStatistics::Increment(int32_t detector) {
  if (detector >= 0 && detector < static_cast<int32_t>(counters.size())) ++counters[detector];
}

// ---------------------------------------------------------------------------
// Set-up

vucObjectDetectionManager::vucObjectDetectionManager() : m_instance(g_nextInstance++) {}

// The counters reach the disk only here. They exist only after a STATISTICS_BASED run, so a
// manager that never used that mode writes no file.
vucObjectDetectionManager::~vucObjectDetectionManager() {
  if (m_statistics) m_statistics->Save();
}

// The instance number follows the order in which managers are created in the process, so a target
// gets its own counters back at the next start only if that order is the same.
std::string vucObjectDetectionManager::GetStatisticsFileName() const {
  return kStatisticsFileStem + std::to_string(m_instance);
}

int32_t vucObjectDetectionManager::RegisterDetectorType(const std::string& name,
                                                        vucDetectorParamsFactory paramsFactory,
                                                        vucObjectDetectorFactory detectorFactory) {
  // A known name is updated in place: its index stays valid for callers and for m_detectorTypes,
  // and the parameters already set for the type are kept.
  for (size_t i = 0; i < m_types.size(); ++i) {
    if (m_types[i].name != name) continue;
    m_types[i].paramsFactory = paramsFactory;
    m_types[i].detectorFactory = detectorFactory;
    return static_cast<int32_t>(i);
  }
  vucDetectorType type;
  type.name = name;
  type.paramsFactory = paramsFactory;
  type.detectorFactory = detectorFactory;
  m_types.push_back(std::move(type));
  return static_cast<int32_t>(m_types.size()) - 1;
}

int32_t vucObjectDetectionManager::AddParameter(int32_t type, const std::string& name) {
  if (type < 0 || type >= static_cast<int32_t>(m_types.size())) return -1;
  vusDetectorParameters& parameters = m_types[type].parameters;
  for (size_t i = 0; i < parameters.size(); ++i)
    if (parameters[i].name == name) return static_cast<int32_t>(i);
  // A new parameter starts at 0.0 and goes to the end, so indices handed out earlier stay valid.
  parameters.push_back({name, 0.0});
  return static_cast<int32_t>(parameters.size()) - 1;
}

template <class T>
bool vucObjectDetectionManager::SetParameterValue(int32_t type, const std::string& name, T value) {
  // AddParameter has checked the type and made sure the parameter exists, so both subscripts below
  // are in range and an unknown type is the one way to fail.
  int32_t index = AddParameter(type, name);
  if (index < 0) return false;
  m_types[type].parameters[index].value = value;
  return true;
}

bool vucObjectDetectionManager::SetParameter(int32_t type, const std::string& name, uint8_t value) {
  return SetParameterValue(type, name, value);
}
bool vucObjectDetectionManager::SetParameter(int32_t type, const std::string& name, int32_t value) {
  return SetParameterValue(type, name, value);
}
bool vucObjectDetectionManager::SetParameter(int32_t type, const std::string& name, float value) {
  return SetParameterValue(type, name, value);
}
bool vucObjectDetectionManager::SetParameter(int32_t type, const std::string& name, double value) {
  return SetParameterValue(type, name, value);
}

// The factories are given the type's parameters during this call, so SetParameter has to come
// before it. The old detectors are dropped even when the target turns out to have none.
bool vucObjectDetectionManager::CreateDetectorParams(const vucTargetConfig& target) {
  const char* tag = nullptr;
  int32_t candidates = 0;
  const vucTargetTrackingConfig* tracking = target.GetTargetTracking();
  int32_t targetType = tracking ? tracking->GetRecord().targetType : VU_TARGET_UNDEFINED;
  if (targetType == VU_TARGET_PLANAR_AUTOINIT) {
    tag = kPlaneTag;
    const vucKeyframeManagerConfig* keyframes = target.GetKeyframeManager();
    candidates = keyframes ? keyframes->CountAutoInitKeyframes() : 0;
  } else if (targetType == VU_TARGET_FACE_AUTOINIT) {
    tag = kFaceTag;
    candidates = 1;
  }

  m_detectorTypes.clear();
  m_params.clear();
  m_detectors.clear();
  m_active.clear();
  // Also guards the lookup below: a count above 0 comes only from the branches that set the tag,
  // so the tag is not null there.
  if (candidates <= 0) return false;

  int32_t typeIndex = -1;
  for (size_t i = 0; i < m_types.size(); ++i)
    if (m_types[i].name == tag) typeIndex = static_cast<int32_t>(i);
  if (typeIndex < 0 || !m_types[typeIndex].paramsFactory) return false;
  const vucDetectorType& type = m_types[typeIndex];
  for (int32_t j = 0; j < candidates; ++j) {
    std::unique_ptr<vucDetecParams> params = type.paramsFactory(target, j, type.parameters);
    // A refused candidate takes no position, so positions and keyframe numbers can differ: with
    // three keyframes and no record for number 1, positions 0 and 1 stand for keyframes 0 and 2.
    if (!params) continue;
    m_detectorTypes.push_back(typeIndex);
    m_params.push_back(std::move(params));
  }
  // The instances are still null here although the flags say active; InitDetectors fills them or
  // clears the flag.
  m_detectors.resize(m_params.size());
  m_active.assign(m_params.size(), 1);
  return !m_params.empty();
}

void vucObjectDetectionManager::SetCamera(const vusCameraParameters& camera) {
  m_camera.Copy(camera);
  m_width = camera.current.width;
  m_height = camera.current.height;
  m_fx = camera.current.fx;
  m_fy = camera.current.fy;
  m_cx = camera.current.px;
  m_cy = camera.current.py;
}

void vucObjectDetectionManager::InitDetectors(const vusCameraParameters& camera,
                                              const std::string& autoInitFolder,
                                              const std::string& baseFolder) {
  // Stored before the early return, so SaveClassifiers uses this folder even when there are no
  // detectors.
  m_classifierFolder = autoInitFolder;
  const int32_t n = GetDetectorCount();
  if (n == 0) return;
  // Must precede the loop, because each detector is given the address of m_camera, the manager's
  // own copy, and not the caller's record.
  SetCamera(camera);
  // A camera without a positive size leaves no keyframe image; ComputePose then skips the picture
  // and still gives the pose.
  m_keyframeImage.reset();
  if (m_width > 0 && m_height > 0)
    m_keyframeImage.reset(cvCreateImage(cvSize(m_width, m_height), IPL_DEPTH_8U, 1));

  for (int32_t i = 0; i < n; ++i) {
    const vucDetectorType& type = m_types[m_detectorTypes[i]];
    std::unique_ptr<vucObjectDetector> detector;
    if (type.detectorFactory) detector = type.detectorFactory();
    // The parameters go with the first Init after CreateDetectorParams.
    vucDetecParams* params =
        i < static_cast<int32_t>(m_params.size()) ? m_params[i].get() : nullptr;
    if (detector &&
        detector->Init(m_instance, params, autoInitFolder, baseFolder, &m_camera)) {
      // The activity flag is left as it was, so a detector switched off before a repeated
      // InitDetectors stays off even when its Init succeeds.
      m_detectors[i] = std::move(detector);
    } else {
      m_detectors[i].reset();
      m_active[i] = 0;
    }
  }
  m_params.clear();

  m_order.clear();
  m_order.reserve(n);
  // With -1 the first ONE_DETECTION_BY_TRAME frame advances to position 0.
  m_cursor = -1;
  m_results.clear();
  m_results.reserve(n);
  // One flag per detector has to exist before a run, since PREVIOUS_THEN_DECLAR_ORDER reads the
  // flag of each active position.
  m_detected.assign(n, 0);
}

// ---------------------------------------------------------------------------
// Activation and queries

vucObjectDetector* vucObjectDetectionManager::GetDetector(int32_t position) const {
  if (position < 0 || position >= static_cast<int32_t>(m_detectors.size())) return nullptr;
  return m_detectors[position].get();
}

bool vucObjectDetectionManager::IsActive(int32_t position) const {
  return position >= 0 && position < static_cast<int32_t>(m_active.size()) && m_active[position];
}

bool vucObjectDetectionManager::IsDetectorActive(int32_t position) const {
  return IsActive(position);
}

void vucObjectDetectionManager::ActivateDetector(int32_t position) {
  // GetDetector does the range check; m_active has the same length as m_detectors, so the
  // subscript is valid whenever an instance is found.
  if (GetDetector(position)) m_active[position] = 1;
}

void vucObjectDetectionManager::DeactivateDetector(int32_t position) {
  if (position >= 0 && position < static_cast<int32_t>(m_active.size())) m_active[position] = 0;
}

void vucObjectDetectionManager::ActivateAll() {
  for (int32_t i = 0; i < GetDetectorCount(); ++i) ActivateDetector(i);
}

void vucObjectDetectionManager::DeactivateAll() { std::fill(m_active.begin(), m_active.end(), 0); }

int32_t vucObjectDetectionManager::GetResultDetector(int32_t result) const {
  if (result < 0 || result >= GetResultCount()) return -1;
  return m_results[result].detector;
}

// Without an instance at position 0 the caller's landmarks are left untouched.
void vucObjectDetectionManager::GetLandmarks(vusFaceLandmarks& landmarks) const {
  if (vucObjectDetector* detector = GetDetector(0)) detector->GetLandmarks(landmarks);
}

void vucObjectDetectionManager::SaveClassifiers(const std::string& folder) const {
  // Never the root of the file system: no folder is the one the detectors
  // were initialised with, else the working folder.
  std::string base = folder.empty() ? m_classifierFolder : folder;
  if (base.empty()) base = kWorkingFolder;
  // Drops one trailing slash so that the path built below has a single separator: "data/" and a
  // detector named "a" give "data/a_model.jpg.classifier".
  if (base.size() > 1 && base.back() == '/') base.pop_back();
  for (const auto& detector : m_detectors)
    if (detector) detector->Save(base + "/" + detector->GetName() + kClassifierSuffix,
                                 m_frameCounter);
}

// ---------------------------------------------------------------------------
// Run orders

void vucObjectDetectionManager::BuildRunOrder() {
  const int32_t n = GetDetectorCount();
  m_order.clear();
  switch (m_mode) {
    case vucObjectDetectionSearchMode::DECLAR_ORDER:
      for (int32_t i = 0; i < n; ++i)
        if (IsActive(i)) m_order.push_back(i);
      break;
    case vucObjectDetectionSearchMode::PREVIOUS_THEN_DECLAR_ORDER:
      // Results of the last frame come first, in their order, then the detectors that found
      // nothing. With four active detectors and a last result from 2, the order is 2, 0, 1, 3.
      for (const vucDetectionResult& result : m_results)
        if (IsActive(result.detector)) m_order.push_back(result.detector);
      // A detector that detected last time but was replaced by a better
      // detection is in neither part: it rests for this frame.
      for (int32_t i = 0; i < n; ++i)
        if (IsActive(i) && !m_detected[i]) m_order.push_back(i);
      break;
    case vucObjectDetectionSearchMode::ONE_DETECTION_BY_TRAME:
      BuildOneByFrameOrder();
      break;
    case vucObjectDetectionSearchMode::N_DETECTIONS_BY_TRAME:
      BuildNByFrameOrder();
      break;
    case vucObjectDetectionSearchMode::STATISTICS_BASED:
      BuildStatisticsOrder();
      break;
    case vucObjectDetectionSearchMode::CALLBACK_BASED:
      BuildCallbackOrder();
      break;
  }
}

void vucObjectDetectionManager::BuildOneByFrameOrder() {
  const int32_t n = GetDetectorCount();
  // At most n steps, so the search ends with an empty order when no detector is active. With three
  // detectors and 1 switched off, successive frames run 0, 2, 0, 2.
  for (int32_t looked = 0; looked < n; ++looked) {
    m_cursor = m_cursor + 1 >= n ? 0 : m_cursor + 1;
    if (IsActive(m_cursor)) {
      m_order.push_back(m_cursor);
      return;
    }
  }
}

void vucObjectDetectionManager::BuildNByFrameOrder() {
  const int32_t n = GetDetectorCount();
  // The lowered value is stored, so GetN reports it afterwards; it also keeps the window from
  // being longer than the list of detectors.
  if (m_N > n) m_N = n;
  if (m_N <= 0) return;
  // Slot 0 moves on by N each frame (N - 1 on the first); slot k follows
  // slot k - 1. A slot moves forward to the next active detector by fewer
  // than n - k steps, so no detector fills two slots.
  int32_t position = m_cursor + m_N;
  // One subtraction is enough: the cursor is at most n - 1 and N at most n, so the sum is at most
  // 2n - 1.
  if (position >= n) position -= n;
  m_cursor = position;
  std::vector<int32_t> window;
  for (int32_t k = 0; k < m_N; ++k) {
    if (k > 0) position = position + 1 >= n ? 0 : position + 1;
    for (int32_t steps = 0; !IsActive(position) && steps < n - k - 1; ++steps)
      position = position + 1 >= n ? 0 : position + 1;
    if (!IsActive(position)) break;
    window.push_back(position);
    // The cursor remembers where slot 0 really landed after skipping inactive detectors, and the
    // next frame counts its N steps from there.
    if (k == 0) m_cursor = position;
  }
  // The window runs backwards. With 10 active detectors and N = 5 the first frame starts at 4 and
  // runs 8, 7, 6, 5, 4; the next starts at 9 and runs 3, 2, 1, 0, 9.
  m_order.assign(window.rbegin(), window.rend());
}

void vucObjectDetectionManager::BuildStatisticsOrder() {
  const int32_t n = GetDetectorCount();
  // The file is read once, on the first run in this mode; later runs sort by the counters in
  // memory, which Run keeps raising.
  if (!m_statistics) {
    m_statistics = std::make_unique<DetectionStatistics>();
    m_statistics->Load(n, GetStatisticsFileName());
  }
  for (int32_t i = 0; i < n; ++i)
    if (IsActive(i)) m_order.push_back(i);
  const std::vector<int32_t>& counters = m_statistics->counters;
  auto count = [&counters](int32_t i) {
    return i < static_cast<int32_t>(counters.size()) ? counters[i] : 0;
  };
  // The stable sort keeps declaration order between equal counts: counters 1, 4, 4 give the order
  // 1, 2, 0.
  std::stable_sort(m_order.begin(), m_order.end(),
                   [&count](int32_t a, int32_t b) { return count(a) > count(b); });
}

void vucObjectDetectionManager::BuildCallbackOrder() {
  // Without a callback the order stays empty and the run tries no detector.
  if (!m_callback) return;
  const int32_t n = GetDetectorCount();
  // A callback that never answers an end is no longer called after a bounded
  // number of calls.
  const int32_t maxCalls = 16 * n + 16;
  bool first = true;
  for (int32_t call = 0; call < maxCalls; ++call) {
    int32_t position = m_callback(first);
    first = false;
    if (position < 0 || position >= n) break;
    // Inactive and repeated answers are skipped without ending the order: with three active
    // detectors, the answers 2, 0, 2, 1, -1 give 2, 0, 1.
    if (IsActive(position) &&
        std::find(m_order.begin(), m_order.end(), position) == m_order.end())
      m_order.push_back(position);
  }
}

// ---------------------------------------------------------------------------
// Detection pass and pose

void vucObjectDetectionManager::Run(const IplImage* frame, bool stopAtFirst, bool qualityAnalysis,
                                    const IplImage* mask) {
  // Has to come before the two clearing lines below, because PREVIOUS_THEN_DECLAR_ORDER is built
  // from the results and detected flags of the last frame.
  BuildRunOrder();
  m_results.clear();
  std::fill(m_detected.begin(), m_detected.end(), 0);
  m_qualityAnalysis = qualityAnalysis;
  m_mask = mask;
  m_goodDetection = false;
  ++m_frameCounter;
  if (m_verbose) VerbosePrint(kMsgRunStart, m_frameCounter);

  for (int32_t position : m_order) {
    vucObjectDetector* detector = GetDetector(position);
    if (!detector || !detector->Detect(frame, m_frameCounter, mask)) continue;
    // A detector that does not rate its detections gets the largest double, so under quality
    // analysis its detection always counts as good.
    double quality = DetectorKindRatesQuality(detector->GetKind()) ? detector->GetDetectQuality()
                                                                   : UnratedQuality;
    if (m_verbose)
      VerbosePrint(m_results.empty() ? kMsgFirstDetection : kMsgFurtherDetection, position,
                   quality);
    bool accepted;
    // The first good detection discards the weak ones before it; weak ones found later are still
    // added. Without stopAtFirst, qualities 12, 35, 8, 40 leave the results 35, 8, 40; with it,
    // the pass ends with 35 alone.
    if (qualityAnalysis && quality > GoodQuality) {
      if (stopAtFirst || !m_goodDetection) m_results.clear();
      m_results.push_back({position, quality});
      m_goodDetection = true;
      accepted = true;
    } else {
      // Under quality analysis a quality of 20 or less is kept as a fallback result but not
      // accepted, so the search goes on and no counter is raised.
      m_results.push_back({position, quality});
      accepted = !qualityAnalysis;
    }
    // Set for weak detections too, even if a good one later removes them from the results; this is
    // how the next order can tell a replaced detector from one that found nothing.
    if (position < static_cast<int32_t>(m_detected.size())) m_detected[position] = 1;
    if (!accepted) continue;
    // Once the statistics exist, accepted detections are counted in every search mode, not just in
    // STATISTICS_BASED.
    if (m_statistics) m_statistics->Increment(position);
    if (stopAtFirst) break;
  }

  // When nothing was found, the carriage returns and blanks wipe the text begun at the start of
  // the run from a console line.
  if (m_verbose) {
    if (m_results.size() == 1)
      VerbosePrint(kMsgOneDetected);
    else if (m_results.size() > 1)
      VerbosePrint(kMsgSeveralDetected);
    else
      VerbosePrint(("\r" + std::string(81, ' ') + "\r").c_str());
  }
}

bool vucObjectDetectionManager::ComputePose(int32_t result) {
  // An invalid result index becomes position -1, for which GetDetector answers null, so this one
  // test covers a bad index and a missing instance.
  vucObjectDetector* detector = GetDetector(GetResultDetector(result));
  if (!detector) return false;
  double rotation[9];
  if (!detector->ComputePose(rotation, m_translation)) {
    if (m_verbose) VerbosePrint(kMsgNotDetected);
    return false;
  }
  // The rotation passes through a local array, so m_rotation changes only when a pose was found.
  std::copy(rotation, rotation + 9, m_rotation);
  // Rendering uses the new pose and must come before the rendered image is fetched below.
  detector->RenderKeyframe(m_rotation, m_translation);

  const IplImage* rendered = detector->GetRenderedImage();
  // Without a rendered image the keyframe image keeps its earlier content. Channel counts other
  // than 1, 3 and 4 leave the grey picture empty, which leads to the error message.
  if (rendered && m_keyframeImage) {
    cv::Mat source = cv::cvarrToMat(rendered);
    cv::Mat grey;
    if (source.channels() == 1)
      grey = source;
    else if (source.channels() == 3)
      cv::cvtColor(source, grey, cv::COLOR_RGB2GRAY);
    else if (source.channels() == 4)
      cv::cvtColor(source, grey, cv::COLOR_RGBA2GRAY);
    // This header shares the pixels of m_keyframeImage. The checks on depth and size matter
    // because copyTo would otherwise allocate a new buffer and leave the keyframe image unchanged.
    cv::Mat target = cv::cvarrToMat(m_keyframeImage.get());
    // A picture of another size does not fit the keyframe image: not copied.
    if (!grey.empty() && grey.depth() == CV_8U && grey.size() == target.size())
      grey.copyTo(target);
    else
      LogConsoleProgramError(kRenderDoesNotFit, source.cols, source.rows, source.channels(),
                             target.cols, target.rows);
  }
  // Reached even when the picture did not fit: the return value speaks for the pose, not for the
  // keyframe image.
  if (m_verbose) VerbosePrint(kMsgDetected);
  return true;
}
