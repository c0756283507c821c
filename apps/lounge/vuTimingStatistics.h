#pragma once
// The application's timing statistics: 65 named rows of minimum, maximum, sum
// and count of measured durations (seconds), one table per process. The main
// thread and the tracking thread write disjoint rows without a lock; the rows
// are statistics only.

#include <cstdint>
#include <iosfwd>
#include <string>

/// One row: a start mark and the values recorded so far.
struct vusTimingStatistic {
  double start = 0.0;  ///< clock seconds of the last Start
  double min = 0.0;
  double max = 0.0;
  double sum = 0.0;
  int32_t count = 0;
  std::string name;  ///< padded with blanks to 33 characters

  void Record(double value);
  /// Start mark := clock seconds now.
  void Start();
  /// Records the clock seconds since the start mark.
  void Stop();
  double Mean() const { return count > 0 ? sum / count : 0.0; }
};

/// Row numbers; the per-target groups hold one row per target 0 to 4.
enum vuTimingRow : int32_t {
  VU_TIMING_VIDEOCAPTURE_FPS = 0,
  VU_TIMING_PROCESSING_COUNT = 1,
  VU_TIMING_PROCESSING_DURATION = 2,
  VU_TIMING_UPDATE_ANIMATIONS = 3,
  VU_TIMING_UPDATE_SCENETTES = 4,
  VU_TIMING_GET_FRAME = 5,
  VU_TIMING_IMAGE_FROM_FRAME = 6,
  VU_TIMING_TEXTURE_FROM_IMAGE = 7,
  VU_TIMING_EMPTY_IMAGE_AND_TEXTURE = 8,
  VU_TIMING_IMAGE_FOR_RUD = 9,
  VU_TIMING_RUD_ALL = 10,
  VU_TIMING_FILL_RUD_RESULTS = 11,
  VU_TIMING_RUD_NOTHING_RECOGNISED = 12,
  VU_TIMING_RENDERING_FPS = 13,
  VU_TIMING_RENDERING_DURATION = 14,
  VU_TIMING_RESULTS_WAIT_MAIN = 15,
  VU_TIMING_RESULTS_WAIT_RUD = 16,
  VU_TIMING_RENDER_FPS_TARGET = 17,
  VU_TIMING_RENDER_DURATION_TARGET = 22,
  VU_TIMING_RUD_RECO_ONE_NOT_TRACKED = 27,
  VU_TIMING_RUD_RECO_ONE_TRACKED = 32,
  VU_TIMING_POSE_FILTER_ADD = 37,
  VU_TIMING_POSE_FILTER_GET = 42,
  VU_TIMING_RENDER_FPS_MIXED_2 = 47,
  VU_TIMING_RENDER_DURATION_MIXED_2 = 48,
  VU_TIMING_RUD_RECO_2 = 49,  ///< + number tracked (0 to 2)
  VU_TIMING_RENDER_FPS_MIXED_3 = 52,
  VU_TIMING_RENDER_DURATION_MIXED_3 = 53,
  VU_TIMING_RUD_RECO_3 = 54,  ///< + number tracked (0 to 3)
  VU_TIMING_RENDER_FPS_MIXED_4 = 58,
  VU_TIMING_RENDER_DURATION_MIXED_4 = 59,
  VU_TIMING_RUD_RECO_4 = 60,  ///< + number tracked (0 to 4, 4 meaning 4 or more)
  VU_TIMING_ROW_COUNT = 65,
};

struct vusTimingStatistics {
  vusTimingStatistics();

  vusTimingStatistic rows[VU_TIMING_ROW_COUNT];
  /// 0 until the first frame ends, then 1 + the tracked targets of the last frame (at most 5).
  int32_t mode = 0;

  /// The "RUD when Reco ..." row for `recognised` recognised targets of which
  /// `tracked` are tracked; `target` names the one recognised target.
  static int32_t TrackingRow(int32_t recognised, int32_t tracked, int32_t target);
};

/// The process-wide table, null when none exists.
vusTimingStatistics* GetTimingStatistics();
/// Makes the table when none exists; the table.
vusTimingStatistics* CreateTimingStatistics();
/// Frees the table and clears the pointer.
void FreeTimingStatistics();
/// The rows that recorded something, one a line under a header: name, count,
/// mean, minimum and maximum (durations in milliseconds, "FPS" rows in frames
/// a second).
void WriteTimingStatistics(std::ostream& out, const vusTimingStatistics& table);
