/*
 * Runs button pointing for one target and smooths the result over time. Configure builds one
 * detector per page, with areas scaled to its reference image, and parallel lists of pose limits.
 * Each Update checks the pose, lets the page's detector pick a raw area index, and passes that
 * index, or -1 when the target is lost, through a filter buffer shared by all pages. The filtered
 * index becomes m_pointedArea. Configuration has to come first; Update repeats it from the
 * remembered context when the detectors are marked as not made.
 */
#include "tracker/RUD/PointingDetection/vuRUD_PointingDetectionManager.h"

#include <algorithm>
#include <cmath>

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>

#include "core/Base/vuString.h"
#include "core/Config/vuCameraParameters.h"
#include "core/Configuration/vuXMLParser.h"
#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "tracker/RUD/DebugView/vuImageWindows.h"
#include "geometry/Geometry/FptProjectionMatrix.h"
#include "tracker/RUD/Config/vuKeyframeDesc.h"
#include "tracker/RUD/Config/vuRUD_KeyframeSections.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/Config/vuTrackingContext.h"
#include "tracker/RUD/PointingDetection/vuRUD_PointingDetectionCPU.h"
#include "tracker/RUD/PointingDetection/vuRUD_PointingDetectionGPU.h"

namespace {

const char* const kLogSource = "Tracker\\RUD\\Tracker\\PointingDetection\\vuRUD_PointingDetectionManager";
const char* const kDebugEnabled = "ptDet debug mode enabled\n";
const char* const kDebugWindow = "Current Rendered Image";
// The log gets the page line followed by an object line; the console gets everything in one line.
const char* const kDebugPageLine = "Planar Page   id : %d, PtDet Object id : %d, ";
const char* const kDebugObjectLine = "PtDet Object def : %s.\n";
const char* const kDebugNothingLine = "PtDet Object def : Nothing.\n";
const char* const kDebugConsoleLine = "Planar Page   id : %d  PtDet Object id : %d  PtDet Object def: %s\n";
const char* const kDebugConsoleNothing = "nothing";
const char* const kBadGroupPiece =
    "Pointing detection: page %d, group '%s': '%s' is not an area index\n";
const char* const kNoPointingTarget = "Pointing detection: the tracking context has no target %d\n";
const char* const kNoSuchArea = "Pointing detection: page %d has no area %d\n";
const char* const kBadFilterSize =
    "Pointing detection: filter buffer size %d is not usable; 1 is used\n";

}  // namespace

// Constructor and destructor are defined here because the header only forward-declares the
// detector class, and deleting through the unique_ptr members needs the full type.
vucRUD_PointingDetectionManager::vucRUD_PointingDetectionManager() = default;

vucRUD_PointingDetectionManager::~vucRUD_PointingDetectionManager() = default;

void vucRUD_PointingDetectionManager::Configure(const vucTrackingContext& context, int32_t t) {
  // Remembered before anything can fail, so that Update can configure again from the same context
  // and target.
  m_context = &context;
  m_target = t;
  const vucMultiTargetConfig* multi = context.GetMultiTargetConfig();
  const vucTargetConfig* target = multi ? multi->GetTarget(t) : nullptr;
  if (!target || !target->GetPointingDetection() || !target->GetTargetTracking() ||
      !target->GetKeyframeManager()) {
    LogConsoleProgramError(kNoPointingTarget, t);
    // m_detectorsMade is left as it was; while it is false, the next Update tries this
    // configuration again.
    m_enabled = false;
    m_pointedArea = -1;
    m_currentPage = -1;
    return;
  }
  const vucKeyframeManagerConfig& keyframes = *target->GetKeyframeManager();
  std::vector<const vusKeyframeDesc*> pages;
  // Null keyframes are left out, so a page number is a position in this list, not always the
  // keyframe's own position k.
  for (int32_t k = 0; k < keyframes.CountPointingKeyframes(); ++k)
    if (const vusKeyframeDesc* kf = keyframes.GetPointingKeyframe(k)) pages.push_back(kf);
  const vusRUD_TargetTrackingRecord& tracking = target->GetTargetTracking()->GetRecord();
  Configure(target->GetPointingDetection()->GetRecord(), tracking.planeWidth, tracking.planeHeight,
            pages, keyframes.GetCamera().current);
}

void vucRUD_PointingDetectionManager::Configure(const vusRUD_PointingDetectionRecord& section,
                                                double planeWidth, double planeHeight,
                                                const std::vector<const vusKeyframeDesc*>& pages,
                                                const vusCameraParameterSet& camera) {
  // The previous result belongs to the old pages, so it is reset before the new settings are read.
  // Both public ways of configuring end here.
  m_pointedArea = -1;
  m_currentPage = -1;
  m_enabled = section.usePointingDetection;
  m_debugMode = section.ptDetDebugMode;
  m_filterBufferSize = section.ptDetFilterBufferSize;
  m_minSameIndex = section.ptDetFilterNbOfSameIdxMin;
  m_sameIndexConsecutive = section.ptDetFilterNbOfSameIdxConsecutive;
  m_negativeConsecutive = section.ptDetfilterNbOfNegative;
  m_useGpu = section.useGpu;
  m_searchMode = section.areaSearchMode;
  m_planeWidth = planeWidth;
  m_planeHeight = planeHeight;
  int32_t mostAreas = 0;

  if (m_enabled) {
    if (m_debugMode) {
      OpenDebugWindow();
      if (m_debugToStdout)
        LogConsole("%s", kDebugEnabled);
      else
        VU_LOG_INFO("%s", kDebugEnabled);
    }
    // These lists are all indexed by page and must keep the same length as m_detectors, so they
    // are cleared together and each page appends one entry to each. When pointing is disabled they
    // are not touched.
    m_detectors.clear();
    m_groupNames.clear();
    m_maxMove.clear();
    m_maxZ.clear();
    m_yawLimit.clear();
    m_pitchLimit.clear();
    for (size_t k = 0; k < pages.size(); ++k) {
      const vusKeyframeDesc& kf = *pages[k];
      std::unique_ptr<vucRUD_PointingDetection> detector;
      if (m_useGpu)
        detector = std::make_unique<vucRUD_PointingDetectionGPU>();
      else
        detector = std::make_unique<vucRUD_PointingDetectionCPU>(section.useOptimizedCPU);
      // Setup renders the reference image, so it must come before GetReferenceSize, whose result
      // scales the areas.
      detector->Setup(kf, planeWidth, planeHeight, camera);
      double W = 0.0, H = 0.0;
      detector->GetReferenceSize(W, H);
      detector->ClearAreas();
      for (const auto& z : kf.pointing->zones) {
        // Zones are stored as fractions of the reference image and become whole pixels, rounded
        // toward zero: locU 0.33 on a 640 wide image gives 211.2, so 211. Window sizes, thresholds
        // and distances are passed on unscaled.
        detector->AddArea(static_cast<int32_t>(W * z->locU), static_cast<int32_t>(H * z->locV),
                          static_cast<int32_t>(W * z->width), static_cast<int32_t>(H * z->height),
                          z->corrWinSizeLoc, z->corrWinSizeDec, z->corrThreshLoc,
                          z->corrThreshDec, z->searchAreaSize, z->ipQuality, z->ipdist,
                          z->detectionThreshold, z->objectString);
      }
      std::vector<std::vector<int32_t>> groups;
      for (const auto& g : kf.pointing->groups) {
        std::vector<int32_t> entries;
        std::string rest = g->groupString, piece;
        while (true) {
          // Read before SplitFirst shortens rest. For "3,5" the first pass sees a comma and
          // continues; the second sees none and stops after adding 5. An empty piece ends the list
          // too.
          const bool more = rest.find(',') != std::string::npos;
          SplitFirst(rest, piece, &rest, ',', false);
          if (piece.empty()) break;
          // A piece that is not a number still counts, as what its reading left.
          int value = 0;
          if (!StringToInt(piece.c_str(), value, true))
            LogConsoleProgramError(kBadGroupPiece, static_cast<int>(k), g->groupString.c_str(),
                                   piece.c_str());
          entries.push_back(value);
          if (!more) break;
        }
        groups.push_back(std::move(entries));
      }
      // Groups are set after the areas because SetGroups drops entries that name no area.
      detector->SetGroups(groups);
      detector->SetName(kf);
      mostAreas = std::max(mostAreas, detector->GetAreaCount());
      m_detectors.push_back(std::move(detector));
      m_groupNames.emplace_back();
      m_maxMove.push_back(kf.pointing->MaxMoveThreshold);
      m_maxZ.push_back(kf.pointing->MaxZThreshold);
      m_yawLimit.push_back(kf.pointing->YawThreshold);
      m_pitchLimit.push_back(kf.pointing->PitchThreshold);
    }
  }

  if (m_filterBufferSize < 1) {
    LogConsoleProgramError(kBadFilterSize, m_filterBufferSize);
    // The filter always needs room for at least the newest index.
    m_filterBufferSize = 1;
  }
  // Entries already held stay; new ones are -1.
  m_filterBuffer.resize(static_cast<size_t>(m_filterBufferSize), -1);
  // One counter per area index of the largest page.
  m_histogram.resize(static_cast<size_t>(std::max(VU_PTDET_HISTOGRAM_SIZE, mostAreas)), 0);
  // Set even when pointing is disabled, so that Update does not configure again on every frame.
  m_detectorsMade = true;
}

// Pages are counted by the detectors, so afterwards every page is unknown and detection yields -1.
// The per-page limits stay, and m_detectorsMade too, so Update does not rebuild the detectors by
// itself.
void vucRUD_PointingDetectionManager::ClearDetectors() {
  if (!m_enabled) return;
  m_detectors.clear();
}

void vucRUD_PointingDetectionManager::Update(int32_t page, bool tracked,
                                             const FptProjectionMatrix& projection,
                                             const IplImage* frame) {
  if (!m_detectorsMade && m_context) Configure(*m_context, m_target);
  // A call without a frame leaves the filter, the pointed area and the current page as they were.
  if (!m_enabled || !frame) return;
  int32_t filtered = -1;
  if (tracked && page >= 0) {
    const int32_t raw = DetectOnKeyframe(page, frame, projection, m_searchMode);
    filtered = FilterIndex(raw);
    m_currentPage = page;
  } else {
    m_currentPage = -1;
    // A lost target still feeds the filter, so the pointed area fades out instead of freezing.
    // With the default settings, one lost frame after a long steady run keeps the area, and the
    // second in a row gives -1.
    filtered = FilterIndex(-1);
  }
  m_pointedArea = filtered;
  if (m_debugMode) LogDebugLine(page, filtered);
}

void vucRUD_PointingDetectionManager::LogDebugLine(int32_t page, int32_t filtered) const {
  std::string object;
  // The filter may still answer an index seen on an earlier page, so it is checked against this
  // page's area count before the area is read.
  const bool named = page != -1 && filtered != -1 && IsPage(page) &&
                     filtered < m_detectors[page]->GetAreaCount();
  if (named) object = m_detectors[page]->GetArea(filtered)->GetObjectString();
  if (m_debugToStdout) {
    LogConsole(kDebugConsoleLine, page, filtered, named ? object.c_str() : kDebugConsoleNothing);
    return;
  }
  // Skips the formatting when information messages are off.
  if (!LogLevelEnabled(vucLogLevel_Info)) return;
  LogPrint(g_LogManager, 0, vucLogLevel_Info, __LINE__, kLogSource, kDebugPageLine, page, filtered);
  if (named)
    LogPrint(g_LogManager, 0, vucLogLevel_Info, __LINE__, kLogSource, kDebugObjectLine,
             object.c_str());
  else
    LogPrint(g_LogManager, 0, vucLogLevel_Info, __LINE__, kLogSource, "%s", kDebugNothingLine);
}

int32_t vucRUD_PointingDetectionManager::DetectOnKeyframe(int32_t page, const IplImage* frame,
                                                          const FptProjectionMatrix& projection,
                                                          int32_t mode) {
  // The page is checked first because the pose check depends on its limits. An unsuitable pose
  // ends here, which saves rectifying the frame.
  if (!IsPage(page) || !IsPoseSuitable(projection, page)) return -1;
  vucRUD_PointingDetection& detector = *m_detectors[page];
  const int32_t result = detector.Process(frame, projection, mode);
  if (m_debugMode) {
    detector.DrawDebugImage();
    if (const IplImage* image = detector.GetDebugImage()) {
      std::string failure;
      // cvarrToMat wraps the detector's image without copying the pixels. The failure text is not
      // read, so a display problem does not change the result.
      GetImageWindows().Show(kDebugWindow, cv::cvarrToMat(image), failure);
    }
  }
  return result;
}

void vucRUD_PointingDetectionManager::SetDebugMode(bool on) {
  // The window is touched only when the mode changes, so m_debugMode must be updated last.
  if (on && !m_debugMode) OpenDebugWindow();
  if (!on && m_debugMode) GetImageWindows().Close(kDebugWindow);
  m_debugMode = on;
}

void vucRUD_PointingDetectionManager::OpenDebugWindow() const {
  std::string failure;
  GetImageWindows().Open(kDebugWindow, -1, -1, failure);
}

// Compares the pose with the page's four limits; a value equal to its limit passes. The last
// origin is a single pair shared by all pages.
bool vucRUD_PointingDetectionManager::IsPoseSuitable(const FptProjectionMatrix& projection,
                                                     int32_t page) {
  double u = 0.0, v = 0.0;
  projection.Project(u, v, 0.0, 0.0, 0.0);
  // Image distance the object origin moved since the last call: from (320, 240) to (323, 244) is 5
  // pixels, too much for a limit of 4. The first call measures from (0, 0), so it usually shows a
  // large move.
  const double move = std::hypot(u - m_lastOriginU, v - m_lastOriginV);
  // Stored before any test can return, so a pose refused for its move becomes the starting point
  // of the next one, and a target that comes to rest is accepted again.
  m_lastOriginU = u;
  m_lastOriginV = v;
  if (!IsPage(page)) return false;
  float pose[6];
  projection.GetOutputPose(pose);
  // The limits are in degrees and the pose angles in radians.
  const double a1 = pose[0] * 180.0 / M_PI;
  const double a2 = pose[1] * 180.0 / M_PI;
  if (m_maxZ[page] < projection.T[2]) return false;
  // This limit is a lower bound: with 150, an angle of 170 or -170 passes and 140 does not. The
  // pitch limit below is an upper bound.
  if (m_yawLimit[page] > std::fabs(a1)) return false;
  if (m_pitchLimit[page] < std::fabs(a2)) return false;
  if (m_maxMove[page] < move) return false;
  return true;
}

// Takes the newest long enough run of equal entries; without one, it falls back to the most
// frequent index, if that is frequent enough. Both tests use the buffer after raw has been added.
int32_t vucRUD_PointingDetectionManager::FilterIndex(int32_t raw) {
  // Lets the filter work before any configuration has sized the buffer.
  if (m_filterBuffer.empty()) m_filterBuffer.assign(1, -1);
  // Dropping the oldest entry for each new one keeps the length constant.
  m_filterBuffer.erase(m_filterBuffer.begin());
  m_filterBuffer.push_back(raw);
  if (m_histogram.size() < static_cast<size_t>(VU_PTDET_HISTOGRAM_SIZE))
    m_histogram.resize(VU_PTDET_HISTOGRAM_SIZE, 0);
  std::fill(m_histogram.begin(), m_histogram.end(), 0);
  for (int32_t e : m_filterBuffer)
    if (e >= 0 && static_cast<size_t>(e) < m_histogram.size()) ++m_histogram[e];
  int32_t best = -1, bestCount = 0;
  for (size_t i = 0; i < m_histogram.size(); ++i) {
    // The strict comparison gives a tie to the lowest index.
    if (m_histogram[i] > bestCount) {
      best = static_cast<int32_t>(i);
      bestCount = m_histogram[i];
    }
  }
  const int size = static_cast<int>(m_filterBuffer.size());
  int32_t value = m_filterBuffer[size - 1];
  int run = 0;
  // Walks from newest to oldest. run counts repeats after the first entry, so the default 8 needs
  // nine equal entries in a row, and the default 1 for -1 needs two. With nine 4s followed by a
  // single 7, the 7 starts no run and 4 is answered.
  for (int p = size - 2; p >= 1; --p) {
    if (m_filterBuffer[p] == value) {
      ++run;
      if (value == -1 && run >= m_negativeConsecutive) return -1;
      if (value != -1 && run >= m_sameIndexConsecutive) return value;
    } else {
      value = m_filterBuffer[p];
      run = 0;
    }
  }
  // With the default minimum of 22, an index found 21 times in the buffer still gives -1.
  return bestCount < m_minSameIndex ? -1 : best;
}

void vucRUD_PointingDetectionManager::GetActivatedAreas(std::vector<int32_t>& areas) const {
  // After an untracked frame the current page is -1 and nothing is appended. The caller clears the
  // list if it wants only this frame's areas.
  if (!IsPage(m_currentPage)) return;
  const vucRUD_PointingDetection& d = *m_detectors[m_currentPage];
  for (int i = 0; i < d.GetAreaCount(); ++i)
    if (d.IsActivated(i)) areas.push_back(i);
}

// Common range check of the per-area getters and setters below, which turn null into a zero, an
// empty string or no action.
vucRUD_AreaDescriptor* vucRUD_PointingDetectionManager::Area(int32_t page, int32_t area) const {
  if (IsPage(page) && area >= 0 && area < m_detectors[page]->GetAreaCount())
    return m_detectors[page]->GetArea(area);
  LogConsoleProgramError(kNoSuchArea, page, area);
  return nullptr;
}

// Does not go through Area, so an unknown page gives 0 without a log line.
int32_t vucRUD_PointingDetectionManager::GetAreaCount(int32_t page) const {
  return IsPage(page) ? m_detectors[page]->GetAreaCount() : 0;
}
// Position and size are in pixels of the reference image. A 0 can also be a real position, so
// compare the index with GetAreaCount to tell them apart.
int32_t vucRUD_PointingDetectionManager::GetAreaX(int32_t page, int32_t area) const {
  const vucRUD_AreaDescriptor* a = Area(page, area);
  return a ? a->GetLocU() : 0;
}
int32_t vucRUD_PointingDetectionManager::GetAreaY(int32_t page, int32_t area) const {
  const vucRUD_AreaDescriptor* a = Area(page, area);
  return a ? a->GetLocV() : 0;
}
int32_t vucRUD_PointingDetectionManager::GetAreaWidth(int32_t page, int32_t area) const {
  const vucRUD_AreaDescriptor* a = Area(page, area);
  return a ? a->GetWidth() : 0;
}
int32_t vucRUD_PointingDetectionManager::GetAreaHeight(int32_t page, int32_t area) const {
  const vucRUD_AreaDescriptor* a = Area(page, area);
  return a ? a->GetHeight() : 0;
}
std::string vucRUD_PointingDetectionManager::GetAreaObjectString(int32_t page, int32_t area) const {
  const vucRUD_AreaDescriptor* a = Area(page, area);
  return a ? a->GetObjectString() : std::string();
}
// The image belongs to the page's detector, so the pointer must not be kept across Configure or
// ClearDetectors.
IplImage* vucRUD_PointingDetectionManager::GetReferenceImage(int32_t page) const {
  return IsPage(page) ? m_detectors[page]->GetReferenceImage() : nullptr;
}
IplImage* vucRUD_PointingDetectionManager::GetDebugImage(int32_t page) const {
  return IsPage(page) ? m_detectors[page]->GetDebugImage() : nullptr;
}

int32_t vucRUD_PointingDetectionManager::FindAreaAt(int32_t page, double u, double v) const {
  if (!IsPage(page)) return -1;
  const vucRUD_PointingDetection& d = *m_detectors[page];
  for (int i = 0; i < d.GetAreaCount(); ++i) {
    const vucRUD_AreaDescriptor& a = *d.GetArea(i);
    // Borders are excluded: an area at 160 with width 64 contains 161 but neither 160 nor 224, so
    // a point on the edge shared by two areas is in neither. Where areas overlap, the lowest index
    // wins.
    if (a.GetLocU() < u && u < a.GetLocU() + a.GetWidth() && a.GetLocV() < v &&
        v < a.GetLocV() + a.GetHeight())
      return i;
  }
  return -1;
}

// This setter and the seven after it only hand the value to the descriptor; call UpdateArea after
// the last change so that the area's points are found again with the new values.
void vucRUD_PointingDetectionManager::SetAreaCorrWinSizeLoc(int32_t page, int32_t area, int32_t value) {
  if (vucRUD_AreaDescriptor* a = Area(page, area)) a->SetCorrWinSizeLoc(value);
}
void vucRUD_PointingDetectionManager::SetAreaCorrWinSizeDec(int32_t page, int32_t area, int32_t value) {
  if (vucRUD_AreaDescriptor* a = Area(page, area)) a->SetCorrWinSizeDec(value);
}
void vucRUD_PointingDetectionManager::SetAreaSearchAreaSize(int32_t page, int32_t area, int32_t value) {
  if (vucRUD_AreaDescriptor* a = Area(page, area)) a->SetSearchAreaSize(value);
}
void vucRUD_PointingDetectionManager::SetAreaCorrThreshLoc(int32_t page, int32_t area, double value) {
  if (vucRUD_AreaDescriptor* a = Area(page, area)) a->SetCorrThreshLoc(value);
}
void vucRUD_PointingDetectionManager::SetAreaCorrThreshDec(int32_t page, int32_t area, double value) {
  if (vucRUD_AreaDescriptor* a = Area(page, area)) a->SetCorrThreshDec(value);
}
void vucRUD_PointingDetectionManager::SetAreaIpQuality(int32_t page, int32_t area, double value) {
  if (vucRUD_AreaDescriptor* a = Area(page, area)) a->SetIpQuality(value);
}
void vucRUD_PointingDetectionManager::SetAreaIpDist(int32_t page, int32_t area, double value) {
  if (vucRUD_AreaDescriptor* a = Area(page, area)) a->SetIpDist(value);
}
void vucRUD_PointingDetectionManager::SetAreaDetectionThreshold(int32_t page, int32_t area,
                                                                double value) {
  if (vucRUD_AreaDescriptor* a = Area(page, area)) a->SetDetectionThreshold(value);
}
void vucRUD_PointingDetectionManager::UpdateArea(int32_t page, int32_t area) {
  if (IsPage(page)) m_detectors[page]->UpdateArea(area);
}
void vucRUD_PointingDetectionManager::SetMaxMoveThreshold(int32_t page, int32_t pixels) {
  // Checked against the limit list itself, which outlives ClearDetectors. The next Configure with
  // pointing enabled replaces the value with the keyframe's own.
  if (page >= 0 && static_cast<size_t>(page) < m_maxMove.size()) m_maxMove[page] = pixels;
}

void vucRUD_PointingDetectionManager::SelectGroup(int32_t page, const std::string& name) {
  if (!IsPage(page) || static_cast<size_t>(page) >= m_groupNames.size()) return;
  const std::vector<std::string>& names = m_groupNames[page];
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) {
      // The name's position serves as the group index, so names must be in the order of the
      // detector's groups. An unmatched name leaves the present selection alone.
      m_detectors[page]->SelectGroup(static_cast<uint32_t>(i));
      return;
    }
  }
}

void vucRUD_PointingDetectionManager::ClearGroupSelection(int32_t page) {
  // The groups themselves stay in the detector, so one can be selected again later.
  if (IsPage(page)) m_detectors[page]->ClearGroupSelection();
}
