/*
 * Sets the process-wide switches of the shared engine to frostel's choices in a single call, which
 * the profile hands to the shared main routine. Some switches store pointers to functions defined
 * here, the video start hook and the forest record writer, so that code runs later, when the
 * engine reaches it. The binder table works the same way: it is registered during the selection,
 * and its factory is called with a binder index afterwards.
 */
#include "apps/frostel/vuFrostelEngine.h"

#include <cstdint>
#include <memory>
#include <string>

#include "apps/lounge/vuMiradorLiteWindow.h"
#include "apps/lounge/vuOgreManager.h"
#include "apps/lounge/vuProgramProfile.h"
#include "core/Base/vuMainModule.h"
#include "core/Config/vuCameraBaseConfig.h"
#include "core/Configuration/vuConfigBinder.h"
#include "core/Configuration/vuPathManager.h"
#include "core/Configuration/vuXMLParser.h"
#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "core/Log/vuStandardListeners.h"
#include "recognition/Input/FaceTracking/vuFaceTrackingEngine.h"
#include "recognition/PlanarDetection/vuPlanarTexturedRectangleManager.h"
#include "recognition/calib/vuCamAugmentation.h"
#include "recognition/viewsets/vuImageClassificationForest.h"
#include "tracker/RUD/Config/vuPointingPage.h"
#include "tracker/RUD/Config/vuRUDBinderRegistry.h"
#include "tracker/RUD/Config/vuRUD_ContextSections.h"
#include "tracker/RUD/Tracker/vuTrackerNotices.h"
#include "video/Output/vuUDPSocket.h"
#include "video/Video/vuVideoManager.h"

namespace {

// The result is dropped, so a library that fails to load does not stop the video start through
// this hook.
void LoadLibrariesAtVideoStart() { FrostelLoadVideoServiceLibraries(); }

// The file and line are passed on from the caller, so the record names the reporting place. The
// text goes through "%s" because a percent sign in it would otherwise be read as a format.
void ForestRefinementRecord(const char* file, int line, const char* text) {
  VU_LOG_AT(vucLogLevel_Warning, line, file, "%s", text);
}

// Replaces one entry of the shared set. Any other index goes to the shared factory, whose result
// is handed back unchanged.
std::unique_ptr<vucConfigBinder> CreateFrostelBinder(int32_t index) {
  if (index == VU_RUD_BINDER_FILE_INFO)
    return std::make_unique<vucFileInfoBinder>(VU_FROSTEL_FILE_INFO_VERSION);
  return vucRUDBinderRegistry::CreateSharedBinder(index);
}

const vusRUDBinderTable kBinderTable = {VU_RUD_BINDER_COUNT, VU_RUD_BINDER_CAMERA,
                                        &CreateFrostelBinder};

}  // namespace

const vusRUDBinderTable* GetFrostelBinderTable() { return &kBinderTable; }

bool UseFrostelBinderTable() { return vucRUDBinderRegistry::SetTable(&kBinderTable); }

bool FrostelLoadVideoServiceLibraries() {
  // Without a path manager the folder is the default one, the program's "Video/".
  const std::string folder = g_PathManager ? g_PathManager->GetResolvedPath(VUPATH_VIDEO_DLL)
                                           : std::string("Video/");
  return LoadVideoServiceLibraries(folder, vueVideoLibraryLog::DisplayNames);
}

// Has to run before the core context is made, since creating that context starts the video module,
// and the hook set here belongs to that start.
void SelectFrostelEngineVariants() {
  CameraBaseSetModelKey(false);
  // frostel's shut-down leaves its camera base binder to the process's end.
  MainModuleKeepCameraBaseBinder(true);
  vucXMLParser::SetValueIndexByPosition(true);
  SetVideoModuleStartHook(&LoadLibrariesAtVideoStart);
  vucConsoleLogListener::SetRecordLines(true);
  SetPointingZoneDefaultSearchArea(9);
  vucOgreManager::GetSingleton().SetResourceFailuresRewritten(false);
  UdpSetHostPartsOnConsole(true);
  // frostel's window has no menu, and Alt+Enter always switches.
  vucMiradorLiteWindow::SetMenuAndProhibition(false);
  SetTrackerNoticesOnStandardOutput(true);
  CamAugmentationSetMatrixNoticesOnConsole(true);
  // Copied, changed and set back, so the other fields keep the values already selected.
  vusFaceEngineVariant face = FaceEngineVariant();
  face.viewCorrelationOnConsole = true;
  FaceSetEngineVariant(face);
  // Starts from a fresh record, unlike the face and planar variants: fields not set here take
  // their defaults.
  vusForestReporting forest;
  forest.treeNodes = true;
  forest.refinement = &ForestRefinementRecord;
  SetForestReporting(forest);
  vusPlanarRecognitionVariant planar = PlanarRecognitionVariant();
  planar.roiOnConsole = true;
  PlanarSetRecognitionVariant(planar);
  // Refused while a registry exists.
  if (!UseFrostelBinderTable())
    LogConsoleError("%s: frostel's tracking binders are not in use\n",
                    ProgramName(ProgramProfile()).c_str());
}
