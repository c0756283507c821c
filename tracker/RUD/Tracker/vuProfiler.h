#pragma once
// Process-wide profiler of named timers. Each timer (CChrono) adds up the
// milliseconds between its starts and stops within a frame, keeps one value
// per frame in a buffer of 4000 frames and writes them, with the running mean,
// to "Statistics/<name>.stats" under the working directory: every 4000 frames
// and when the timer is destroyed. Used by the tracking thread only; no lock.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "core/System/vuFile.h"

/// Timer slots, registered in this order by vucProfiler::Configure.
enum vucProfilerSlot : int32_t {
  vucProfilerSlot_GlobalIdle = 0,
  vucProfilerSlot_KeyFrameSelection,
  vucProfilerSlot_InterestPoints,
  vucProfilerSlot_CorrelationsWithKF,
  vucProfilerSlot_CorrelationsWithPF,
  vucProfilerSlot_MinimizationStep1,
  vucProfilerSlot_MinimizationStep2,
  vucProfilerSlot_KeyFrameReprojection,
  vucProfilerSlot_RecopyPreviousFrame,
  vucProfilerSlot_PrepareCapturedFrame,
  vucProfilerSlot_CaptureFrame,
  vucProfilerSlot_PointingDetection,      ///< registered; no step is timed on it
  vucProfilerSlot_PlanarObjectDetection,  ///< registered; no step is timed on it
  vucProfilerSlot_OutlierDetectionKF,
  vucProfilerSlot_OutlierDetectionPF,
  vucProfilerSlot_RecopyPreviousObject,
  vucProfilerSlot_InitPoseEstimation,
  vucProfilerSlot_BackProjection,
  vucProfilerSlot_RansacFirstPoseEst,
  vucProfilerSlot_RansacSecndPoseEst,
  vucProfilerSlot_KLTFeatureTracking,
  vucProfilerSlot_Count
};

/// The timer name of a slot ("T_GlobalIdle" ...); null outside the slots.
const char* ProfilerSlotName(int32_t slot);

/// One named timer.
class CChrono {
 public:
  static constexpr int32_t Capacity = 4000;  ///< frames in the buffer
  static constexpr int32_t GraphStep = 10;   ///< frames per graph column
  static constexpr int32_t GraphHeight = 100;
  static constexpr size_t MaxNameLength = 255;

  CChrono();
  /// Writes the rows up to and including the current frame, then closes the file.
  virtual ~CChrono();
  CChrono(const CChrono&) = delete;
  CChrono& operator=(const CChrono&) = delete;

  /// Stores the slot and the name (left empty when longer than 255
  /// characters) and opens the statistics file; without a file the timer
  /// measures and writes nothing.
  void Init(int32_t slot, const std::string& name);
  void Start();
  /// Adds the milliseconds since Start to the current frame; nothing when not
  /// running or before the first frame.
  void Stop();
  /// Next frame of the buffer; at the end of the buffer its rows go to the
  /// file and the buffer starts over.
  void NextFrame();
  /// Writes the frames below the current index to the file ("%f %f").
  void FlushRows();
  /// The same rows in the stream's own number format.
  void WriteRows(std::ostream& out) const;
  void OpenFile();
  void CloseFile();

  /// Creates the graph (Capacity / GraphStep x GraphHeight, white) and, when a
  /// display is available, a window named after the timer showing it.
  void OpenGraphWindow(int32_t slot);
  /// Adds the frame's value to the current column; every GraphStep frames
  /// draws the column's mean as a grey bar and the running mean as a mark.
  void DrawGraph();

  const std::string& GetName() const { return m_name; }
  int32_t GetSlot() const { return m_slot; }
  bool IsRunning() const { return m_running; }
  int32_t GetFrame() const { return m_frame; }
  int32_t GetSamples() const { return m_samples; }
  /// Value of a buffer frame, milliseconds; 0 outside the buffer.
  float GetValue(int32_t frame) const;
  float GetMaxValue() const { return m_maxValue; }
  float GetMinValue() const { return m_minValue; }
  /// sum / samples; 0 before the first sample.
  double GetMean() const;
  bool HasFile() const { return m_file != nullptr; }
  bool HasGraph() const { return m_graph != nullptr; }
  /// Pixel of the graph (row 0 at the top); -1 without a graph or outside it.
  int GetGraphPixel(int x, int y) const;

 private:
  struct Graph;
  void WriteFileRows(int32_t count);
  void ShowGraph();

  bool m_running = false;
  bool m_graphOpen = false;
  std::string m_name;
  int32_t m_slot = -1;
  int64_t m_startCounter = 0;
  double m_startSecondsPerCount = 0.0;
  std::vector<float> m_values;
  int32_t m_frame = -1;
  int32_t m_samples = 0;
  float m_maxValue = -1.0f;
  float m_minValue = 100000.0f;
  double m_sum = 0.0;
  std::unique_ptr<Graph> m_graph;
  float m_column = 0.0f;
  vuFilePtr m_file;
};

class vucProfiler {
 public:
  /// Makes a new profiler (flags off, no timers) the instance, replacing any.
  static vucProfiler* Create();
  static vucProfiler* Instance();
  /// Deletes the timers (writing their files) and the instance.
  static void Destroy();

  /// Sets both flags; when enabled registers the timers of every slot.
  void Configure(bool enabled, bool display);
  /// Appends a timer (slot -1: the next index); null when disabled.
  CChrono* AddTimer(const std::string& name, int32_t slot = -1);
  /// Slots outside the registered timers are ignored.
  void Start(int32_t slot);
  void Stop(int32_t slot);
  void NextFrame();

  bool IsEnabled() const { return m_enabled; }
  bool IsDisplayed() const { return m_display; }
  int32_t GetTimerCount() const { return static_cast<int32_t>(m_timers.size()); }
  /// Null outside the registered timers.
  CChrono* GetTimer(int32_t slot) const;
  int32_t GetFrameCounter() const { return m_frameCounter; }

  ~vucProfiler();

 private:
  vucProfiler() = default;

  bool m_enabled = false;
  bool m_display = false;
  std::vector<std::unique_ptr<CChrono>> m_timers;
  int32_t m_frameCounter = -1;
};

/// Starts a profiler slot and stops it when leaving the scope (no-op without
/// a profiler).
class vucProfilerScope {
 public:
  explicit vucProfilerScope(int32_t slot);
  ~vucProfilerScope();
  vucProfilerScope(const vucProfilerScope&) = delete;
  vucProfilerScope& operator=(const vucProfilerScope&) = delete;

 private:
  int32_t m_slot;
};
