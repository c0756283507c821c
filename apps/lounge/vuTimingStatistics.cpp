/*
 * Keeps one process-wide table of timing rows and prints it as text. A row gathers count, sum,
 * minimum and maximum, either from values passed to Record or from the seconds between Start and
 * Stop. The table exists from CreateTimingStatistics to FreeTimingStatistics; outside that span
 * GetTimingStatistics gives null, so callers test the pointer. No lock is taken here, so the table
 * must not be freed while another thread still writes a row.
 */
#include "apps/lounge/vuTimingStatistics.h"

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <memory>

#include "core/System/vuClock.h"

namespace {

// Equals the length of the longest names, such as "CS results wait time, main thread", so the
// columns line up.
constexpr size_t kNameWidth = 33;

// Indexed by vuTimingRow, so order and number must match the enum: a missing name would leave a
// null pointer for the constructor to assign. Runs of five equal names are targets 0 to 4.
const char* const kRowNames[VU_TIMING_ROW_COUNT] = {
    "Videocapture FPS",
    "Processing count (all)",
    "Processing duration (successful)",
    "update animations time",
    "update scenettes time",
    "get frame",
    "do image from frame",
    "do texture from image",
    "do empty image and texture",
    "do image for RUD",
    "RUD (all)",
    "fill RUD result measures",
    "RUD when Reco not OK & RUD not OK",
    "Rendering FPS (all)",
    "Rendering duration (all)",
    "CS results wait time, main thread",
    "CS results wait time, RUD thread",
    "Render FPS, target specific",
    "Render FPS, target specific",
    "Render FPS, target specific",
    "Render FPS, target specific",
    "Render FPS, target specific",
    "Render duration, target specific",
    "Render duration, target specific",
    "Render duration, target specific",
    "Render duration, target specific",
    "Render duration, target specific",
    "RUD when Reco OK RUD not OK",
    "RUD when Reco OK RUD not OK",
    "RUD when Reco OK RUD not OK",
    "RUD when Reco OK RUD not OK",
    "RUD when Reco OK RUD not OK",
    "RUD when Reco OK RUD OK",
    "RUD when Reco OK RUD OK",
    "RUD when Reco OK RUD OK",
    "RUD when Reco OK RUD OK",
    "RUD when Reco OK RUD OK",
    "Pose6D Filter Add",
    "Pose6D Filter Add",
    "Pose6D Filter Add",
    "Pose6D Filter Add",
    "Pose6D Filter Add",
    "Pose6D Filter Get",
    "Pose6D Filter Get",
    "Pose6D Filter Get",
    "Pose6D Filter Get",
    "Pose6D Filter Get",
    "Render FPS mixed 2X",
    "Render duration mixed 2X",
    "RUD when Reco OK 2X RUD not OK",
    "RUD when Reco OK 2X RUD OK 1X",
    "RUD when Reco OK 2X RUD OK 2X",
    "Render FPS mixed 3X",
    "Render duration mixed 3X",
    "RUD when Reco OK 3X RUD not OK",
    "RUD when Reco OK 3X RUD OK 1X",
    "RUD when Reco OK 3X RUD OK 2X",
    "RUD when Reco OK 3X RUD OK 3X",
    "Render FPS mixed 4+",
    "Render duration mixed 4+",
    "RUD when Reco OK 4+ RUD not OK",
    "RUD when Reco OK 4+ RUD OK 1X",
    "RUD when Reco OK 4+ RUD OK 2X",
    "RUD when Reco OK 4+ RUD OK 3X",
    "RUD when Reco OK 4+ RUD OK 4+",
};

std::unique_ptr<vusTimingStatistics> g_timingStatistics;

}  // namespace

void vusTimingStatistic::Record(double value) {
  // The first value replaces the initial zeros; otherwise the minimum of positive durations would
  // stay at 0.
  if (count == 0) {
    min = max = sum = value;
  } else {
    min = std::min(min, value);
    max = std::max(max, value);
    sum += value;
  }
  ++count;
}

// A row has one start mark, so a second Start before Stop discards the first.
void vusTimingStatistic::Start() { start = ClockGetSeconds(); }

void vusTimingStatistic::Stop() { Record(ClockGetSeconds() - start); }

vusTimingStatistics::vusTimingStatistics() {
  for (int32_t i = 0; i < VU_TIMING_ROW_COUNT; ++i) {
    rows[i].name = kRowNames[i];
    if (rows[i].name.size() < kNameWidth) rows[i].name.resize(kNameWidth, ' ');
  }
}

int32_t vusTimingStatistics::TrackingRow(int32_t recognised, int32_t tracked, int32_t target) {
  // Limits the offset to the group's own rows: 2 recognised and 5 tracked gives 49 + 2 = 51, not a
  // row of the next group.
  tracked = std::max(0, std::min(tracked, recognised));
  switch (recognised) {
    case 0:
      return VU_TIMING_RUD_NOTHING_RECOGNISED;
    case 1:
      target = std::max(0, std::min(target, 4));
      // With one target recognised the row depends on which one: target 3 gives row 35 when
      // tracked, row 30 when not.
      return (tracked ? VU_TIMING_RUD_RECO_ONE_TRACKED : VU_TIMING_RUD_RECO_ONE_NOT_TRACKED) +
             target;
    case 2:
      return VU_TIMING_RUD_RECO_2 + tracked;
    case 3:
      return VU_TIMING_RUD_RECO_3 + tracked;
    default:
      // Negative counts land here too. Six recognised and five tracked gives 60 + 4 = 64, the last
      // row.
      return recognised < 0 ? VU_TIMING_RUD_NOTHING_RECOGNISED
                            : VU_TIMING_RUD_RECO_4 + std::min(tracked, 4);
  }
}

vusTimingStatistics* GetTimingStatistics() { return g_timingStatistics.get(); }

vusTimingStatistics* CreateTimingStatistics() {
  if (!g_timingStatistics) g_timingStatistics = std::make_unique<vusTimingStatistics>();
  return g_timingStatistics.get();
}

void FreeTimingStatistics() { g_timingStatistics.reset(); }

void WriteTimingStatistics(std::ostream& out, const vusTimingStatistics& table) {
  out << "===== Timing statistics (durations in milliseconds, FPS rows in frames a second): "
         "name, count, mean, min, max =====\n";
  char line[256];
  for (const vusTimingStatistic& row : table.rows) {
    if (row.count == 0) continue;
    // The name alone selects the unit: without "FPS" in it, 0.004 prints as 4.000.
    const double unit = row.name.find("FPS") != std::string::npos ? 1.0 : 1000.0;
    std::snprintf(line, sizeof line, "%s %8d %12.3f %12.3f %12.3f\n", row.name.c_str(), row.count,
                  row.Mean() * unit, row.min * unit, row.max * unit);
    out << line;
  }
}
