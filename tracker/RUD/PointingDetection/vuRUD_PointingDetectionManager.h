#pragma once
// Pointing detection of one tracked target: one detector per pointing
// keyframe (page), run on the page the target was found with when the pose is
// close, frontal and steady enough; the pointed-area index is filtered over
// the last frames. Runs on the tracking thread of the target's context.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tracker/RUD/Tracker/vuTrackerNotices.h"

struct _IplImage;
typedef struct _IplImage IplImage;
struct vusKeyframeDesc;
struct vusCameraParameterSet;
struct vusRUD_PointingDetectionRecord;
class FptProjectionMatrix;
class vucRUD_PointingDetection;
class vucRUD_AreaDescriptor;
class vucTrackingContext;

/// Smallest number of counters of the index filter.
constexpr int32_t VU_PTDET_HISTOGRAM_SIZE = 30;

class vucRUD_PointingDetectionManager {
 public:
  vucRUD_PointingDetectionManager();
  ~vucRUD_PointingDetectionManager();
  vucRUD_PointingDetectionManager(const vucRUD_PointingDetectionManager&) = delete;
  vucRUD_PointingDetectionManager& operator=(const vucRUD_PointingDetectionManager&) = delete;

  /// (Re)configures for target t of the context's multi-target configuration:
  /// its POINTING_DETECTION and TARGET_TRACKING sections and the pointing
  /// keyframes of its keyframe manager. An unknown target leaves no pointing.
  void Configure(const vucTrackingContext& context, int32_t target);
  /// (Re)configures from the target's POINTING_DETECTION section, its plane
  /// size, its pointing keyframes (in page order) and the tracking camera.
  void Configure(const vusRUD_PointingDetectionRecord& section, double planeWidth,
                 double planeHeight, const std::vector<const vusKeyframeDesc*>& pages,
                 const vusCameraParameterSet& camera);
  /// One frame: page k is examined when the target is tracked and k >= 0.
  void Update(int32_t page, bool tracked, const FptProjectionMatrix& projection,
              const IplImage* frame);
  /// Deletes every detector (when enabled).
  void ClearDetectors();

  /// Raw index of page k in this frame; -1 for an unknown page or an unsuitable pose.
  int32_t DetectOnKeyframe(int32_t page, const IplImage* frame,
                           const FptProjectionMatrix& projection, int32_t mode);
  /// True when the pose is within page k's depth, angle and move limits.
  /// Remembers where the object origin projected, on every call.
  bool IsPoseSuitable(const FptProjectionMatrix& projection, int32_t page);
  /// Pushes the raw index into the filter buffer and answers the filtered index.
  int32_t FilterIndex(int32_t raw);

  /// Appends the activated areas of the page examined last, in increasing order.
  void GetActivatedAreas(std::vector<int32_t>& areas) const;
  int32_t GetPointedArea() const { return m_pointedArea; }
  int32_t GetCurrentPage() const { return m_currentPage; }
  int32_t GetPageCount() const { return static_cast<int32_t>(m_detectors.size()); }
  bool IsEnabled() const { return m_enabled; }

  // Areas of page k; an unknown page or area is logged and reads as 0.
  int32_t GetAreaCount(int32_t page) const;
  int32_t GetAreaX(int32_t page, int32_t area) const;
  int32_t GetAreaY(int32_t page, int32_t area) const;
  int32_t GetAreaWidth(int32_t page, int32_t area) const;
  int32_t GetAreaHeight(int32_t page, int32_t area) const;
  std::string GetAreaObjectString(int32_t page, int32_t area) const;
  IplImage* GetReferenceImage(int32_t page) const;
  IplImage* GetDebugImage(int32_t page) const;
  /// Page k's detector, null when there is no such page.
  const vucRUD_PointingDetection* GetDetector(int32_t page) const {
    return IsPage(page) ? m_detectors[page].get() : nullptr;
  }
  /// First area of page k strictly containing (u, v); -1 when none.
  int32_t FindAreaAt(int32_t page, double u, double v) const;
  void SetAreaCorrWinSizeLoc(int32_t page, int32_t area, int32_t value);
  void SetAreaCorrWinSizeDec(int32_t page, int32_t area, int32_t value);
  void SetAreaSearchAreaSize(int32_t page, int32_t area, int32_t value);
  void SetAreaCorrThreshLoc(int32_t page, int32_t area, double value);
  void SetAreaCorrThreshDec(int32_t page, int32_t area, double value);
  void SetAreaIpQuality(int32_t page, int32_t area, double value);
  void SetAreaIpDist(int32_t page, int32_t area, double value);
  void SetAreaDetectionThreshold(int32_t page, int32_t area, double value);
  /// Applies the parameters set above to area a of page k.
  void UpdateArea(int32_t page, int32_t area);
  void SetMaxMoveThreshold(int32_t page, int32_t pixels);
  /// Restricts page k to its group of that name (group names come from no file yet).
  void SelectGroup(int32_t page, const std::string& name);
  void ClearGroupSelection(int32_t page);

  /// The detectors count as not yet made: the next Update makes them again
  /// from the context and target of the last configuration by context.
  void MarkDetectorsNotMade() { m_detectorsMade = false; }
  bool AreDetectorsMade() const { return m_detectorsMade; }

  // Written directly by the tracking application's commands.
  /// Opens or closes the window of the debug images ("Current Rendered Image").
  void SetDebugMode(bool on);
  void SetSearchMode(int32_t mode) { m_searchMode = mode; }
  int32_t GetSearchMode() const { return m_searchMode; }
  /// Debug lines to the standard output instead of the log; the process's
  /// choice of TrackerNoticesOnStandardOutput at construction.
  void SetDebugToStandardOutput(bool on) { m_debugToStdout = on; }

 private:
  bool IsPage(int32_t page) const { return page >= 0 && page < GetPageCount(); }
  void LogDebugLine(int32_t page, int32_t filtered) const;
  void OpenDebugWindow() const;
  /// Area a of page k, null (logged) when there is none.
  vucRUD_AreaDescriptor* Area(int32_t page, int32_t area) const;

  bool m_enabled = false;
  bool m_debugMode = false;
  int32_t m_filterBufferSize = 30;
  int32_t m_minSameIndex = 22;
  int32_t m_sameIndexConsecutive = 8;
  int32_t m_negativeConsecutive = 1;
  bool m_useGpu = false;
  int32_t m_searchMode = 0;
  std::vector<std::unique_ptr<vucRUD_PointingDetection>> m_detectors;
  int32_t m_pointedArea = -1;
  int32_t m_currentPage = -1;
  double m_planeWidth = 0.0;
  double m_planeHeight = 0.0;
  std::vector<int32_t> m_filterBuffer;  // oldest first
  std::vector<int32_t> m_histogram;
  double m_lastOriginU = 0.0;
  double m_lastOriginV = 0.0;
  std::vector<std::vector<std::string>> m_groupNames;  // per page
  std::vector<int32_t> m_maxMove;     // per page, pixels
  std::vector<double> m_maxZ;         // per page
  std::vector<double> m_yawLimit;     // per page, degrees
  std::vector<double> m_pitchLimit;   // per page, degrees
  bool m_debugToStdout = TrackerNoticesOnStandardOutput();
  bool m_detectorsMade = false;
  /// The configuration by context: the context (it outlives the tracked
  /// objects it configures) and the target.
  const vucTrackingContext* m_context = nullptr;
  int32_t m_target = -1;
};
