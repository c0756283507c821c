/*
 * Gives detectors neutral defaults that return zero, false or null or do nothing, while keyframe
 * rendering goes through an owned renderer that may be absent; a lookup of parameters by name sits
 * beside them.
 */
#include "tracker/RUD/ObjectDetection/vuObjectDetector.h"

#include "tracker/RUD/KeyframeRenders/vuKfRender.h"

vucObjectDetector::vucObjectDetector() = default;

// Defined here, where the renderer's header is included, because unique_ptr needs the complete
// type to delete it.
vucObjectDetector::~vucObjectDetector() = default;

void vucObjectDetector::SetRenderer(std::unique_ptr<vucKfRender> renderer) {
  m_renderer = std::move(renderer);
}

const IplImage* vucObjectDetector::GetRenderedImage() const {
  return m_renderer ? m_renderer->GetRenderedImage() : nullptr;
}

double vucObjectDetector::GetDetectQuality() { return 0.0; }

bool vucObjectDetector::ComputePose(double* /*rotation*/, double* /*translation*/) {
  return false;
}

void vucObjectDetector::RenderKeyframe(const double rotation[9], const double translation[3]) {
  if (!m_renderer) return;
  m_renderer->SetPose(rotation, translation);
  m_renderer->Render(true);
}

vucMesh3D* vucObjectDetector::GenerateMesh() { return nullptr; }

void vucObjectDetector::AddExcludedRegion(int32_t, int32_t, int32_t, int32_t) {}

void vucObjectDetector::ClearExcludedRegions() {}

void vucObjectDetector::Save(const std::string&, int32_t) {}

void vucObjectDetector::GetLandmarks(vusFaceLandmarks&) {}

// Linear search: the first of several equal names wins. The result points into the caller's
// vector, so changing that vector can invalidate it.
const vusDetectorParameter* FindDetectorParameter(const vusDetectorParameters& parameters,
                                                  const std::string& name) {
  for (const vusDetectorParameter& parameter : parameters)
    if (parameter.name == name) return &parameter;
  return nullptr;
}
