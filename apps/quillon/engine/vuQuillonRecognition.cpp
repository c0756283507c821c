/*
 * Switches process-wide settings of the recognition modules: one function installs quillon's
 * choices, the other puts default-constructed settings back. The forest's failures and progress
 * texts are routed through two local callbacks to the error manager.
 */
#include "apps/quillon/engine/vuQuillonRecognition.h"

#include "core/Error/vuErrorManager.h"
#include "core/Error/vuErrorReporter.h"
#include "recognition/Input/FaceTracking/vuFaceTrackingEngine.h"
#include "recognition/PlanarDetection/vuPlanarTexturedRectangleManager.h"
#include "recognition/calib/vuCamAugmentation.h"
#include "recognition/viewsets/vuImageClassificationForest.h"
#include "tracker/RUD/PointingDetection/vuRUD_PointingDetectionGPU.h"

namespace {

// Reports of level 1 to the warnings file, with the forest's source place.
void ForestFailureReport(const char*, const char* file, int line, const char* category,
                         const char* sentence) {
  // The first argument is dropped; the format must take the category and then the sentence, both
  // as strings.
  ErrorManagerPrint(VU_ERRMGR_WARNING, line, file, VU_CHECK_SITE_FORMAT, category, sentence);
}

void ForestProgressReport(const char* file, int line, const char* text) {
  // Printed through "%s" so that a percent sign in the text is not read as a format.
  ErrorManagerPrint(VU_ERRMGR_WARNING, line, file, "%s", text);
}

}  // namespace

void QuillonSelectRecognitionVariants() {
  vusForestReporting forest;
  forest.failure = &ForestFailureReport;
  forest.progress = &ForestProgressReport;
  SetForestReporting(forest);

  // Starts from the defaults, so a field not assigned here keeps its default value.
  vusFaceEngineVariant face;
  face.outsideLibraryEngines = false;
  face.consoleReports = true;
  face.viewCorrelationOnConsole = true;
  face.frontScoreAccumulated = true;
  FaceSetEngineVariant(face);

  vusPlanarRecognitionVariant planar;
  planar.roiOnConsole = true;
  planar.cacheFirst = true;
  PlanarSetRecognitionVariant(planar);

  vucRUD_PointingDetectionGPU::SetRenderTimeReport(true);
  CamAugmentationSetMatrixNoticesOnConsole(true);
}

// Restores the defaults, not whatever was in force before the selection.
void QuillonResetRecognitionVariants() {
  SetForestReporting(vusForestReporting());
  FaceSetEngineVariant(vusFaceEngineVariant());
  PlanarSetRecognitionVariant(vusPlanarRecognitionVariant());
  vucRUD_PointingDetectionGPU::SetRenderTimeReport(false);
  CamAugmentationSetMatrixNoticesOnConsole(false);
}
