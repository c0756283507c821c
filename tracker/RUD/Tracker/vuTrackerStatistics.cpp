/*
 * Collects the tracker's per-frame figures in memory and writes them as text, one file per
 * category. Create makes the single instance and, when enabled, registers categories, which opens
 * their files. BeginFrame then moves each registered recorder to a cleared row, and Record
 * overwrites that row. Rows reach the disk in blocks when a recorder's table is full, and the
 * remaining finished ones when the instance is destroyed.
 */
#include "tracker/RUD/Tracker/vuTrackerStatistics.h"

#include <cstdio>

#include "core/System/vuThread.h"
#include "tracker/RUD/Tracker/vuRUD_FeaturePointTable.h"

namespace {

// Indexed by category number. Each name is also the base name of the category's file, as in
// Statistics/M_ROI.stats.
const char* const kCategoryNames[vucStatisticsCategory_Count] = {
    "M_TrackerInfo", "M_InterestPoints", "M_KeyFrame",          "M_Correlation",
    "M_ROI",         "M_Minimization",   "M_InterestPointsList",
};
const char* const kStatisticsFileFormat = "Statistics/%s.stats";

// Owned here, so an instance still alive at normal process exit is destroyed then, and its
// destructor flushes the rows.
std::unique_ptr<vucTrackerStatistics> g_statistics;

// Line writers, one per row type.
void WriteLine(FILE* f, const int32_t& state) { std::fprintf(f, "%d\n", state); }

void WriteLine(FILE* f, const vusStatInterestPoints& r) {
  std::fprintf(f, "%i %f %i %f %i %f\n", r.count[0], r.value[0], r.count[1], r.value[1],
               r.count[2], r.value[2]);
}

void WriteLine(FILE* f, const vusStatInt4& r) {
  std::fprintf(f, "%i %i %i %i\n", r.value[0], r.value[1], r.value[2], r.value[3]);
}

void WriteLine(FILE* f, const vusStatInt6& r) {
  std::fprintf(f, "%i %i %i %i %i %i\n", r.value[0], r.value[1], r.value[2], r.value[3],
               r.value[4], r.value[5]);
}

void WritePose(FILE* f, const float (&pose)[6], const char* end) {
  std::fprintf(f, "%f %f %f %f %f %f%s", pose[0], pose[1], pose[2], pose[3], pose[4], pose[5],
               end);
}

void WriteLine(FILE* f, const vusStatPoses& r) {
  WritePose(f, r.previous, " ");
  WritePose(f, r.afterKeyframe, " ");
  WritePose(f, r.current, "\n");
}

// Writes one line per point, so a single row takes as many lines as the frame has points, and none
// for an empty list.
void WriteLine(FILE* f, const vusStatPointList& list) {
  for (const vusStatPoint& p : list) {
    const vusStatPointRef& a = p.first;
    const vusStatPointRef& b = p.second;
    std::fprintf(f, "%d %d %d %d %d %f %f %f %d %d %d %d %f %f %f %d\n", p.u, p.v,
                 a.present ? 1 : 0, a.u, a.v, a.X, a.Y, a.Z, a.consistent, b.present ? 1 : 0,
                 b.u, b.v, b.X, b.Y, b.Z, b.consistent);
  }
}

/// The value a new row of each row type starts from.
template <class Row>
Row ClearedRow() {
  return Row();
}
template <>
int32_t ClearedRow<int32_t>() {
  return 0;
}

template <class Row>
class vucStatisticsRecorderT : public vucStatisticsRecorder {
 public:
  // The whole table is allocated up front, so moving to a new row never grows it.
  vucStatisticsRecorderT() : m_rows(Capacity) {}

  /// Null before the first row or after the flush.
  Row* CurrentRow() {
    if (m_current < 0 || m_current >= static_cast<int32_t>(m_rows.size())) return nullptr;
    return &m_rows[m_current];
  }

 protected:
  void ClearRow(int32_t row) override {
    if (row >= 0 && row < static_cast<int32_t>(m_rows.size())) m_rows[row] = ClearedRow<Row>();
  }
  void WriteRow(FILE* file, int32_t row) const override {
    if (row >= 0 && row < static_cast<int32_t>(m_rows.size())) WriteLine(file, m_rows[row]);
  }
  // Swapping with an empty vector gives the memory back, which clear() would not do. With size 0,
  // the bound checks above then turn row access into a no-op or null.
  void ReleaseRows() override { std::vector<Row>().swap(m_rows); }

 private:
  std::vector<Row> m_rows;
};

}  // namespace

const char* StatisticsCategoryName(int32_t category) {
  return category >= 0 && category < vucStatisticsCategory_Count ? kCategoryNames[category]
                                                                  : nullptr;
}

namespace {

void FillReference(vusStatPointRef& ref, const vucRUD_FeaturePoint* point, uint8_t consistent) {
  // Reset first, so that a missing reference leaves a default record and nothing of the entry's
  // earlier content.
  ref = vusStatPointRef();
  if (!point) return;
  ref.present = true;
  // The cast truncates towards zero: 12.9 becomes 12.
  ref.u = static_cast<int32_t>(point->u);
  ref.v = static_cast<int32_t>(point->v);
  ref.X = static_cast<float>(point->X);
  ref.Y = static_cast<float>(point->Y);
  ref.Z = static_cast<float>(point->Z);
  ref.consistent = consistent;
}

}  // namespace

void BuildStatPointList(const vucRUD_FeaturePointTable& table, vusStatPointList& list) {
  // Entry i describes table point i. Entries kept by the resize are overwritten in full below.
  list.resize(table.GetCount());
  for (int i = 0; i < table.GetCount(); ++i) {
    const vucRUD_FeaturePoint& point = table[i];
    vusStatPoint& entry = list[i];
    entry.u = static_cast<int32_t>(point.u);
    entry.v = static_cast<int32_t>(point.v);
    FillReference(entry.first, point.firstReference, point.referenceConsistent);
    FillReference(entry.second, point.secondReference, point.matchConsistent);
  }
}

// ---------------------------------------------------------------------------
// vucStatisticsRecorder

void vucStatisticsRecorder::Register(int32_t category, const std::string& name) {
  // IsRegistered compares this number with the recorder's index, so setting it is what lets
  // BeginFrame and Record reach the recorder.
  m_category = category;
  m_name = name.size() <= MaxNameLength ? name : std::string();
  // The format adds 17 characters and a terminator to the name, so 32 extra bytes hold the longest
  // accepted one.
  char path[MaxNameLength + 32];
  std::snprintf(path, sizeof path, kStatisticsFileFormat, m_name.c_str());
  // Mode "w" empties a file left by an earlier run. If the open fails, m_file stays null and
  // WriteRows does nothing, while rows are still kept in memory.
  m_file.reset(std::fopen(path, "w"));
}

void vucStatisticsRecorder::NextRow() {
  ++m_current;
  // The step past the last row, Capacity - 1, writes the full table and starts again at row 0.
  if (m_current >= Capacity) {
    WriteRows(Capacity);
    m_current = 0;
  }
  // A reused row still holds the figures of a frame Capacity rows earlier; without the clear they
  // would be written again for a category not recorded in this frame.
  ClearRow(m_current);
}

void vucStatisticsRecorder::WriteRows(int32_t count) {
  if (!m_file) return;
  if (count > Capacity) count = Capacity;
  for (int32_t row = 0; row < count; ++row) WriteRow(m_file.get(), row);
  // Hands the block to the system at once, so a later crash of the process does not lose it.
  std::fflush(m_file.get());
}

// The current index serves as the row count: at index 5, rows 0 to 4 are written. Before the first
// row it is negative and nothing is written.
void vucStatisticsRecorder::Flush() {
  // The rows of the finished frames; the current one may be partial.
  WriteRows(m_current);
  ReleaseRows();
  m_current = -1;
  m_file.reset();
}

// ---------------------------------------------------------------------------
// vucTrackerStatistics

vucTrackerStatistics::vucTrackerStatistics() {
  // The row type at each index decides which Record overload that category accepts, so this order
  // has to match the category numbers and their names.
  m_recorders[0] = std::make_unique<vucStatisticsRecorderT<int32_t>>();
  m_recorders[1] = std::make_unique<vucStatisticsRecorderT<vusStatInterestPoints>>();
  m_recorders[2] = std::make_unique<vucStatisticsRecorderT<vusStatInt4>>();
  m_recorders[3] = std::make_unique<vucStatisticsRecorderT<vusStatInt6>>();
  m_recorders[4] = std::make_unique<vucStatisticsRecorderT<vusStatInt4>>();
  m_recorders[5] = std::make_unique<vucStatisticsRecorderT<vusStatPoses>>();
  m_recorders[6] = std::make_unique<vucStatisticsRecorderT<vusStatPointList>>();
}

vucTrackerStatistics::~vucTrackerStatistics() {
  // Recorders that were never registered have no file, so flushing them writes nothing.
  for (int32_t category = vucStatisticsCategory_Count - 1; category >= 0; --category)
    m_recorders[category]->Flush();
}

vucTrackerStatistics* vucTrackerStatistics::Create(bool& created, bool enabled, bool advanced) {
  if (g_statistics) {
    created = false;
    // A later call changes only the enable flag; categories are registered by the call that
    // creates the instance, so advanced has no effect here.
    g_statistics->m_enabled = enabled;
    return g_statistics.get();
  }
  created = true;
  g_statistics.reset(new vucTrackerStatistics());
  g_statistics->m_enabled = enabled;
  if (enabled) {
    // The bound is inclusive. Without advanced, the per-point list, whose rows grow with the
    // number of points, gets no file.
    int32_t last = advanced ? vucStatisticsCategory_InterestPointsList
                            : vucStatisticsCategory_Minimization;
    for (int32_t category = 0; category <= last; ++category)
      g_statistics->m_recorders[category]->Register(category, kCategoryNames[category]);
  }
  return g_statistics.get();
}

vucTrackerStatistics* vucTrackerStatistics::Get() { return g_statistics.get(); }

void vucTrackerStatistics::Destroy() {
  if (!g_statistics) return;
  vucThread::Sleep(1);
  // Runs the destructor, which flushes the recorders; pointers obtained from Create or Get are
  // invalid afterwards.
  g_statistics.reset();
}

bool vucTrackerStatistics::IsRegistered(int32_t category) const {
  return category >= 0 && category < vucStatisticsCategory_Count &&
         m_recorders[category]->GetCategory() == category;
}

const vucStatisticsRecorder* vucTrackerStatistics::GetRecorder(int32_t category) const {
  if (category < 0 || category >= vucStatisticsCategory_Count) return nullptr;
  return m_recorders[category].get();
}

// Call this before the frame's Record calls: without a current row they are dropped. The enable
// flag is not consulted, so a frame with recording switched off still takes a row, left at its
// cleared value, and the registered categories stay in step.
void vucTrackerStatistics::BeginFrame() {
  for (auto& recorder : m_recorders)
    if (recorder->GetCategory() >= 0) recorder->NextRow();
  ++m_frameCount;
}

template <class Row>
void vucTrackerStatistics::RecordRow(int32_t category, const Row& row) {
  if (!m_enabled || !IsRegistered(category)) return;
  // The cast checks at run time that the category's recorder was built for this row type.
  auto* recorder = dynamic_cast<vucStatisticsRecorderT<Row>*>(m_recorders[category].get());
  if (!recorder) return;  // the category keeps rows of another type
  // The whole row is replaced, so the last Record of a category within a frame wins.
  if (Row* current = recorder->CurrentRow()) *current = row;
}

void vucTrackerStatistics::Record(int32_t category, int32_t trackerState) {
  RecordRow(category, trackerState);
}
void vucTrackerStatistics::Record(int32_t category, const vusStatInterestPoints& row) {
  RecordRow(category, row);
}
void vucTrackerStatistics::Record(int32_t category, const vusStatInt4& row) {
  RecordRow(category, row);
}
void vucTrackerStatistics::Record(int32_t category, const vusStatInt6& row) {
  RecordRow(category, row);
}
void vucTrackerStatistics::Record(int32_t category, const vusStatPoses& row) {
  RecordRow(category, row);
}
void vucTrackerStatistics::Record(int32_t category, const vusStatPointList& row) {
  RecordRow(category, row);
}
