/*
 * Rectifies the whole camera frame with GPU renderers and can time each render. Detect prepares
 * the current renderer, renders, and stores the renderer's image in m_current, or null when there
 * is no frame.
 */
#include "tracker/RUD/PointingDetection/vuRUD_PointingDetectionGPU.h"

#include <atomic>

#include "core/Log/vuLogConsole.h"
#include "core/System/vuClock.h"
#include "tracker/RUD/KeyframeRenders/vuKfRenderPlaneGPU.h"

namespace {
const char* const kRenderTime = "res %f \n";
// One switch for all detectors; atomic, so it may be set while another thread renders.
std::atomic<bool> g_reportRenderTime{false};
}  // namespace

void vucRUD_PointingDetectionGPU::SetRenderTimeReport(bool report) { g_reportRenderTime = report; }
bool vucRUD_PointingDetectionGPU::IsRenderTimeReported() { return g_reportRenderTime; }

vucRUD_PointingDetectionGPU::vucRUD_PointingDetectionGPU()
    : vucRUD_PointingDetection(std::make_unique<vucKfRenderPlaneGPU>(),
                               std::make_unique<vucKfRenderPlaneGPU>()) {}

IplImage* vucRUD_PointingDetectionGPU::Detect(const IplImage* frame,
                                               const FptProjectionMatrix& projection) {
  vucKfRenderPlane* renderer = PrepareCurrentRenderer(frame, projection);
  if (!renderer) return m_current = nullptr;
  const int64_t start = ClockGetCounter();
  renderer->Render(true);
  // Counter ticks times seconds per tick times 1000 gives milliseconds; fetching the image is not
  // included.
  if (g_reportRenderTime)
    LogConsole(kRenderTime, (ClockGetCounter() - start) * ClockGetInverseFrequency() * 1000.0);
  m_current = renderer->GetRenderedImage();
  return m_current;
}
