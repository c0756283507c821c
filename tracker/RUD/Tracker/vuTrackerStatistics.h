#pragma once
// Per-frame statistics of a tracking run, for offline analysis: one row per
// category and frame, filled by the tracking steps of target 0, written as
// text to "Statistics/<category name>.stats" under the working directory in
// blocks of 400 frames and when the statistics are destroyed. One process-wide
// instance, used by the tracking thread only; no lock.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/System/vuFile.h"

enum vucStatisticsCategory : int32_t {
  vucStatisticsCategory_TrackerInfo = 0,         ///< "M_TrackerInfo"
  vucStatisticsCategory_InterestPoints = 1,      ///< "M_InterestPoints"
  vucStatisticsCategory_KeyFrame = 2,            ///< "M_KeyFrame"
  vucStatisticsCategory_Correlation = 3,         ///< "M_Correlation"
  vucStatisticsCategory_ROI = 4,                 ///< "M_ROI"
  vucStatisticsCategory_Minimization = 5,        ///< "M_Minimization"
  vucStatisticsCategory_InterestPointsList = 6,  ///< "M_InterestPointsList"
  vucStatisticsCategory_Count = 7
};

/// The file name stem of a category; null outside the categories.
const char* StatisticsCategoryName(int32_t category);

/// Category 1: point counts of the current frame, the previous frame and the
/// selected keyframe, each followed by a real (0.0 as recorded today).
struct vusStatInterestPoints {
  int32_t count[3] = {0, 0, 0};
  float value[3] = {0.0f, 0.0f, 0.0f};
};

/// Categories 2 (keyframe index, its point count, keyframe matches,
/// keyframe-step inliers) and 4 (a region); cleared to -1.
struct vusStatInt4 {
  int32_t value[4] = {-1, -1, -1, -1};
};

/// Category 3: keyframe matches, keyframe-step inliers, 0, previous-frame
/// matches, frame-step inliers, 0.
struct vusStatInt6 {
  int32_t value[6] = {0, 0, 0, 0, 0, 0};
};

/// Category 5: three poses of six values (three angles, three positions).
struct vusStatPoses {
  float current[6] = {0, 0, 0, 0, 0, 0};   ///< at the end of the pose update
  float previous[6] = {0, 0, 0, 0, 0, 0};  ///< of the previous frame
  float afterKeyframe[6] = {0, 0, 0, 0, 0, 0};  ///< after the keyframe step
};

/// One reference of a listed point: -1 in every field without one.
struct vusStatPointRef {
  bool present = false;
  int32_t u = -1, v = -1;             ///< image position of the referenced point
  float X = -1, Y = -1, Z = -1;       ///< its model position
  int32_t consistent = 0;             ///< the point's consistency flag; 0 without a reference
};

/// Category 6: one entry per point of target 0's current point table.
struct vusStatPoint {
  int32_t u = 0, v = 0;  ///< image position, truncated
  vusStatPointRef first;   ///< with the reference-consistent flag
  vusStatPointRef second;  ///< with the match-consistent flag
};
using vusStatPointList = std::vector<vusStatPoint>;

class vucRUD_FeaturePointTable;

/// The category 6 row of a point table, in table order.
void BuildStatPointList(const vucRUD_FeaturePointTable& table, vusStatPointList& list);

/// The rows of one category and its file.
class vucStatisticsRecorder {
 public:
  static constexpr int32_t Capacity = 400;
  static constexpr size_t MaxNameLength = 255;

  virtual ~vucStatisticsRecorder() = default;

  /// Stores the category and the name (left empty when longer than 255
  /// characters) and opens "Statistics/<name>.stats"; without the file the
  /// rows are filled and dropped.
  void Register(int32_t category, const std::string& name);
  /// Moves to the next row, writing the whole buffer when it is full, and
  /// clears the new row.
  void NextRow();
  /// Writes the rows below the current one, releases the
  /// buffer and closes the file.
  void Flush();

  int32_t GetCategory() const { return m_category; }
  const std::string& GetName() const { return m_name; }
  int32_t GetCurrentRow() const { return m_current; }
  bool HasFile() const { return m_file != nullptr; }

 protected:
  virtual void ClearRow(int32_t row) = 0;
  virtual void WriteRow(FILE* file, int32_t row) const = 0;
  virtual void ReleaseRows() = 0;
  void WriteRows(int32_t count);

  std::string m_name;
  int32_t m_category = -1;
  int32_t m_current = -1;
  vuFilePtr m_file;
};

class vucTrackerStatistics {
 public:
  /// The instance, made on the first call (`created` true); later calls only
  /// set the enabled flag again. When enabled, categories 0 to 5 are
  /// registered, and 6 with `advanced`.
  static vucTrackerStatistics* Create(bool& created, bool enabled, bool advanced);
  /// Null when never created or destroyed.
  static vucTrackerStatistics* Get();
  /// Writes every category's rows (6 down to 0) and deletes the instance.
  static void Destroy();

  ~vucTrackerStatistics();

  /// Every registered category moves to its next row.
  void BeginFrame();
  /// Copies the row into the current frame; nothing when disabled, when the
  /// category is not registered or does not take that row, or before the
  /// first frame.
  void Record(int32_t category, int32_t trackerState);
  void Record(int32_t category, const vusStatInterestPoints& row);
  void Record(int32_t category, const vusStatInt4& row);
  void Record(int32_t category, const vusStatInt6& row);
  void Record(int32_t category, const vusStatPoses& row);
  void Record(int32_t category, const vusStatPointList& row);

  bool IsEnabled() const { return m_enabled; }
  int32_t GetFrameCount() const { return m_frameCount; }
  bool IsRegistered(int32_t category) const;
  /// Null outside the categories.
  const vucStatisticsRecorder* GetRecorder(int32_t category) const;

 private:
  vucTrackerStatistics();
  template <class Row>
  void RecordRow(int32_t category, const Row& row);

  bool m_enabled = false;
  int32_t m_frameCount = 0;
  std::unique_ptr<vucStatisticsRecorder> m_recorders[vucStatisticsCategory_Count];
};
