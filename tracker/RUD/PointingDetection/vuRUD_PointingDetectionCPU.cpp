/*
 * Warps the camera frame into the page's frontal view on the CPU, whole or only around the areas.
 * Detect passes frame and pose to the current renderer, renders, and leaves in m_current an image
 * that the renderer still owns. In the optimized mode the areas are rendered one after another
 * before that image is fetched, so only their neighbourhoods are warped for this frame.
 */
#include "tracker/RUD/PointingDetection/vuRUD_PointingDetectionCPU.h"

#include <opencv2/core/core_c.h>

#include <algorithm>

#include "tracker/RUD/KeyframeRenders/vuKfRenderPlaneCPU.h"

vucRUD_PointingDetectionCPU::vucRUD_PointingDetectionCPU(bool useOptimizedCPU)
    : vucRUD_PointingDetection(std::make_unique<vucKfRenderPlaneCPU>(),
                               std::make_unique<vucKfRenderPlaneCPU>()),
      m_useOptimizedCPU(useOptimizedCPU) {}

IplImage* vucRUD_PointingDetectionCPU::Detect(const IplImage* frame,
                                               const FptProjectionMatrix& projection) {
  vucKfRenderPlane* prepared = PrepareCurrentRenderer(frame, projection);
  if (!prepared) return m_current = nullptr;
  vucKfRenderPlane& renderer = *prepared;
  if (!m_useOptimizedCPU) {
    renderer.Render(true);
  } else {
    renderer.ComputeHomographies();
    bool fill = true;
    for (const auto& area : m_areas) {
      const double u0 = area->GetLocU(), v0 = area->GetLocV();
      const double u1 = u0 + area->GetWidth(), v1 = v0 + area->GetHeight();
      const double corners[4][2] = {{u0, v0}, {u0, v1}, {u1, v1}, {u1, v0}};
      double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
      for (const auto& c : corners) {
        double x = 0.0, y = 0.0;
        renderer.MapRenderedToKeyframe(c[0], c[1], x, y);
        minX = std::min(minX, x);
        minY = std::min(minY, y);
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
      }
      // The neighbourhood reaches a margin before the area and the larger
      // correlation window past it, in both images.
      const int m = area->GetMargin();
      const int M = area->GetMaxWindow();
      // With minX 100.6, maxX 150.2, m 5 and M 12, the source window starts at 95 and is 12 + 50 =
      // 62 wide. An area whose box leaves the frame gets no source window, only the output one.
      if (minX > 0 && minY > 0 && maxX < frame->width && maxY < frame->height)
        renderer.SetKeyframeROI(static_cast<int>(minX) - m, static_cast<int>(minY) - m,
                                M + static_cast<int>(maxX - minX + 0.5),
                                M + static_cast<int>(maxY - minY + 0.5));
      renderer.SetOutputROI(area->GetLocU() - m, area->GetLocV() - m, area->GetWidth() + M,
                            area->GetHeight() + M);
      renderer.Render(fill);
      fill = false;
      // Both windows are dropped so that they do not restrict the next area.
      renderer.ClearKeyframeROI();
      renderer.ClearOutputROI();
    }
  }
  m_current = renderer.GetRenderedImage();
  return m_current;
}
