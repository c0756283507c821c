/*
 * Times named steps of each frame and records the results as text rows and, when display is on, as
 * small scrolling-free bar graphs. A single owned profiler holds the timers; scope objects look it
 * up and drive Start and Stop by slot, while NextFrame moves every timer to a fresh buffer entry.
 * NextFrame has to run once before a Stop can record, since the frame index starts at -1. Stop
 * feeds both the buffer and the running sum, from which the file rows and the graph's mean mark
 * are derived.
 */
#include "tracker/RUD/Tracker/vuProfiler.h"

#include <algorithm>

#include <cmath>
#include <ostream>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "core/System/vuClock.h"
#include "tracker/RUD/DebugView/vuImageWindows.h"

namespace {

// Entries must follow the order of vucProfilerSlot. A name left out would leave a null pointer at
// the end, which AddTimer's std::string parameter cannot take.
const char* const kSlotNames[vucProfilerSlot_Count] = {
    "T_GlobalIdle",          "T_KeyFrameSelection",   "T_InterestPoints",
    "T_CorrelationsWithKF",  "T_CorrelationsWithPF",  "T_MinimizationStep1",
    "T_MinimizationStep2",   "T_KeyFrameReprojection", "T_RecopyPreviousFrame",
    "T_PrepareCapturedFrame", "T_CaptureFrame",       "T_PointingDetection",
    "T_PlanarObjectDetection", "T_OutlierDetectionKF", "T_OutlierDetectionPF",
    "T_RecopyPreviousObject", "T_InitPoseEstimation", "T_BackProjection",
    "T_RansacFirstPoseEst",  "T_RansacSecndPoseEst",  "T_KLTFeatureTracking",
};

const char* const kStatisticsFolder = "Statistics/";
const char* const kStatisticsExtension = ".stats";
const char* const kMsgGraphWindowFailed = "Profiler: no graph window for %s: %s\n";

constexpr int kGraphWidth = CChrono::Capacity / CChrono::GraphStep;
constexpr uchar kGraphWhite = 255;
constexpr uchar kBarGrey = 125;
constexpr uchar kMeanMark = 0;

std::unique_ptr<vucProfiler> g_profiler;

}  // namespace

const char* ProfilerSlotName(int32_t slot) {
  return slot >= 0 && slot < vucProfilerSlot_Count ? kSlotNames[slot] : nullptr;
}

// ---------------------------------------------------------------------------
// CChrono

struct CChrono::Graph {
  cv::Mat image;
  bool window = false;  // an image window shows the graph
};

CChrono::CChrono() : m_values(Capacity, 0.0f) {}

// Defined here because destroying m_graph needs the complete Graph type, which the header only
// declares.
CChrono::~CChrono() {
  // The finished frames; the current one may be partial and is not written.
  if (m_file) WriteFileRows(m_frame);
  if (m_graph && m_graph->window) GetImageWindows().Close(m_name);
  CloseFile();
}

void CChrono::Init(int32_t slot, const std::string& name) {
  m_slot = slot;
  m_name = name.size() <= MaxNameLength ? name : std::string();
  OpenFile();
}

void CChrono::OpenFile() {
  // Closed before fopen runs, so that reopening the same path never has two streams on one file.
  CloseFile();
  std::string path = std::string(kStatisticsFolder) + m_name + kStatisticsExtension;
  // Mode "w" empties an existing file, and fopen does not create the folder. On failure m_file
  // stays null and WriteFileRows returns early.
  m_file.reset(std::fopen(path.c_str(), "w"));
}

void CChrono::CloseFile() { m_file.reset(); }

// Starting a running timer restarts its interval and drops the time since the earlier start. The
// counter is read last, which keeps the frequency lookup out of the measurement.
void CChrono::Start() {
  m_running = true;
  m_startSecondsPerCount = ClockGetInverseFrequency();
  m_startCounter = ClockGetCounter();
}

void CChrono::Stop() {
  if (!m_running) return;
  m_running = false;
  if (m_frame < 0 || m_frame >= Capacity) return;  // no frame begun yet
  int64_t now = ClockGetCounter();
  // Counts times seconds per count times 1000: 20000 counts at 1e-7 s each give 2 ms.
  float ms = static_cast<float>(static_cast<double>(now - m_startCounter) *
                                m_startSecondsPerCount * 1000.0);
  float& value = m_values[m_frame];
  value += ms;
  ++m_samples;
  m_sum += value;
  // The initial extremes, -1 and 100000, let an ordinary first sample replace both.
  if (value > m_maxValue) m_maxValue = value;
  if (value < m_minValue) m_minValue = value;
}

void CChrono::NextFrame() {
  ++m_frame;
  if (m_frame >= Capacity) {
    // Must precede the reset of m_frame, which FlushRows uses as its row count: here 4000, so rows
    // 0 to 3999 are written. The sum and sample count are kept, so the mean spans the timer's
    // whole life.
    FlushRows();
    if (m_graph) m_graph->image.setTo(kGraphWhite);
    m_frame = 0;
  }
  // Stop adds to this entry, so the value left from the buffer's previous round has to be cleared.
  m_values[m_frame] = 0.0f;
}

double CChrono::GetMean() const {
  return m_samples > 0 ? m_sum / m_samples : 0.0;
}

float CChrono::GetValue(int32_t frame) const {
  return frame >= 0 && frame < Capacity ? m_values[frame] : 0.0f;
}

void CChrono::FlushRows() { WriteFileRows(m_frame); }

// Rows are appended to the open file, and every row of one call carries the mean as it stands at
// that call. A count of -1, before any frame, writes no rows.
void CChrono::WriteFileRows(int32_t count) {
  if (!m_file) return;
  if (count > Capacity) count = Capacity;
  // sum / samples as it stands: a timer never stopped writes not-a-number.
  const double mean = m_sum / m_samples;
  for (int32_t i = 0; i < count; ++i)
    std::fprintf(m_file.get(), "%f %f\n", m_values[i], mean);
  std::fflush(m_file.get());
}

void CChrono::WriteRows(std::ostream& out) const {
  int32_t count = m_frame < Capacity ? m_frame : Capacity;
  const double mean = m_sum / m_samples;
  for (int32_t i = 0; i < count; ++i) out << m_values[i] << ' ' << mean << '\n';
}

void CChrono::OpenGraphWindow(int32_t slot) {
  m_graphOpen = true;
  // The image is made before the window is tried, so drawing and GetGraphPixel work without a
  // display.
  m_graph = std::make_unique<Graph>();
  m_graph->image = cv::Mat(GraphHeight, kGraphWidth, CV_8UC1, cv::Scalar(kGraphWhite));
  // The graphs stand on screen in two columns, 140 pixels apart.
  const int x = slot <= 6 ? 800 : 350;
  const int y = slot <= 6 ? slot * 140 : slot * 140 - 430;
  std::string failure;
  if (!GetImageWindows().Open(m_name, x, y, failure)) {
    if (!failure.empty())
      LogConsoleProgramError(kMsgGraphWindowFailed, m_name.c_str(), failure.c_str());
    return;
  }
  m_graph->window = true;
  ShowGraph();
}

void CChrono::ShowGraph() {
  if (!m_graph->window) return;
  std::string failure;
  // One failed Show ends further attempts, and the destructor then leaves the window alone.
  if (!GetImageWindows().Show(m_name, m_graph->image, failure)) m_graph->window = false;
}

void CChrono::DrawGraph() {
  if (!m_graph || m_frame < 0 || m_frame >= Capacity) return;
  m_column += m_values[m_frame];
  if (m_frame % GraphStep != 0) return;
  m_column /= GraphStep;
  cv::Mat& image = m_graph->image;
  int x = m_frame / GraphStep;
  int height = static_cast<int>(std::lround(m_column));
  // One pixel stands for one millisecond: a height of 30 fills rows 99 up to 70. Taller bars are
  // clipped by OpenCV.
  if (height > 0)
    cv::rectangle(image, cv::Point(x, GraphHeight - 1), cv::Point(x, GraphHeight - height),
                  cv::Scalar(kBarGrey), cv::FILLED);
  if (m_samples > 0) {
    int mean = static_cast<int>(std::lround(GetMean()));
    // A mean below half a millisecond would stand one row below the graph:
    // its mark goes on the bottom row.
    int y = std::min(GraphHeight - mean, GraphHeight - 1);
    // A mean above 100 ms gives a negative row, which must be skipped because at() is no checked
    // access in release builds.
    if (y >= 0) image.at<uchar>(y, x) = kMeanMark;
  }
  ShowGraph();
  m_column = 0.0f;
}

int CChrono::GetGraphPixel(int x, int y) const {
  if (!m_graph || x < 0 || y < 0 || x >= kGraphWidth || y >= GraphHeight) return -1;
  return m_graph->image.at<uchar>(y, x);
}

// ---------------------------------------------------------------------------
// vucProfiler

vucProfiler* vucProfiler::Create() {
  // Pointers from an earlier Create or Instance dangle after this call.
  g_profiler.reset(new vucProfiler());
  return g_profiler.get();
}

vucProfiler* vucProfiler::Instance() { return g_profiler.get(); }

void vucProfiler::Destroy() { g_profiler.reset(); }

vucProfiler::~vucProfiler() = default;

// Changing the display flag affects only timers added later; kept timers neither gain nor lose
// their graph.
void vucProfiler::Configure(bool enabled, bool display) {
  m_enabled = enabled;
  m_display = display;
  if (!enabled) return;
  // The slots' timers are made once: configured again (the program in
  // benchmark mode, then the tracking application), the profiler keeps them
  // rather than listing every slot twice.
  for (int32_t slot = GetTimerCount(); slot < vucProfilerSlot_Count; ++slot)
    AddTimer(kSlotNames[slot], slot);
}

// GetTimer looks timers up by position in m_timers, so an explicit slot should equal the next
// index; otherwise it only sets the label and window place. The profiler owns the timer, and the
// returned pointer survives growth of the vector.
CChrono* vucProfiler::AddTimer(const std::string& name, int32_t slot) {
  if (!m_enabled) return nullptr;
  if (slot < 0) slot = GetTimerCount();
  auto timer = std::make_unique<CChrono>();
  timer->Init(slot, name);
  if (m_display) timer->OpenGraphWindow(slot);
  m_timers.push_back(std::move(timer));
  return m_timers.back().get();
}

CChrono* vucProfiler::GetTimer(int32_t slot) const {
  return slot >= 0 && slot < GetTimerCount() ? m_timers[slot].get() : nullptr;
}

void vucProfiler::Start(int32_t slot) {
  if (!m_enabled) return;
  if (CChrono* timer = GetTimer(slot)) timer->Start();
}

void vucProfiler::Stop(int32_t slot) {
  if (!m_enabled) return;
  CChrono* timer = GetTimer(slot);
  if (!timer) return;
  timer->Stop();
  if (m_display) timer->DrawGraph();
}

void vucProfiler::NextFrame() {
  // Runs even when disabled, so existing timers stay in step with the frame counter.
  for (auto& timer : m_timers) timer->NextFrame();
  ++m_frameCounter;
}

vucProfilerScope::vucProfilerScope(int32_t slot) : m_slot(slot) {
  if (vucProfiler* profiler = vucProfiler::Instance()) profiler->Start(slot);
}

vucProfilerScope::~vucProfilerScope() {
  // The instance is looked up again because it may have been destroyed or replaced within the
  // scope; a replacement's timer that was never started ignores the Stop.
  if (vucProfiler* profiler = vucProfiler::Instance()) profiler->Stop(m_slot);
}
