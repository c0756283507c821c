/*
 * Installs quillon's policies in the shared libraries through their global setters, so it has to
 * run before the sampling, filter and texture code is used.
 */
#include "apps/quillon/engine/vuEngineVariants.h"

#include "apps/quillon/engine/vuFilterContexts.h"
#include "apps/quillon/engine/vuGLTextureReport.h"
#include "apps/quillon/engine/vuQuillonRecognition.h"
#include "geometry/Geometry/vuGLTexture.h"
#include "video/Sampling/vuSamplingReport.h"

void QuillonSelectEngineVariants() {
  SamplingSetReportChannel(vucSamplingReportChannel::ErrorManager);
  QuillonRegisterFilters();
  vucTextureGL::SetReporter(&QuillonTextureReport);
  QuillonSelectRecognitionVariants();
}
