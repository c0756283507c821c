#include "tracker/RUD/PointingDetection/vuRUD_PointingDetectionGPU.h"

#include "tracker/RUD/KeyframeRenders/vuKfRenderPlaneGPU.h"

vucRUD_PointingDetectionGPU::vucRUD_PointingDetectionGPU()
    : vucRUD_PointingDetection(std::make_unique<vucKfRenderPlaneGPU>(),
                               std::make_unique<vucKfRenderPlaneGPU>()) {}

IplImage* vucRUD_PointingDetectionGPU::Detect(const IplImage* frame,
                                               const FptProjectionMatrix& projection) {
  vucKfRenderPlane* renderer = PrepareCurrentRenderer(frame, projection);
  if (!renderer) return m_current = nullptr;
  renderer->Render(true);
  m_current = renderer->GetRenderedImage();
  return m_current;
}
