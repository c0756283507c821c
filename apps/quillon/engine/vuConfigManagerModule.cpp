#include "apps/quillon/engine/vuConfigManagerModule.h"

#include "apps/quillon/engine/vuDeviceSections.h"
#include "apps/quillon/engine/vuIniParser.h"
#include "apps/quillon/engine/vuPathManagerTable.h"
#include "apps/quillon/engine/vuVideoCaptureSection.h"
#include "core/Base/vuMainModule.h"
#include "core/Config/vuAnimationLoader.h"
#include "core/Config/vuEngineBinders.h"
#include "core/Config/vuRenderConfig.h"
#include "core/Config/vuSystemSections.h"
#include "core/Config/vuVideoCaptureConfig.h"
#include "core/Config/vuVideoModeConfig.h"
#include "core/Config/vuVideoSenderConfig.h"
#include "core/Configuration/vuConfigManager.h"
#include "core/Configuration/vuXMLParser.h"
#include "core/Error/vuErrorManager.h"
#include "video/Video/vuVideoChannel.h"

namespace {

bool s_setUp = false;

void MainModuleUse() {
  if (MainModuleUseCount++ == 0) CoreServicesInit();
}

void MainModuleRelease() {
  if (MainModuleUseCount > 0 && --MainModuleUseCount == 0) CoreServicesShutdown();
}

}  // namespace

int QuillonVideoModuleInit() {
  MainModuleUse();
  int rc = VideoCaptureBinderAcquire();
  if (rc == 0) rc = VideoModeBinderAcquire();
  if (rc == 0) rc = VideoSenderBinderAcquire();
  return rc;
}

int QuillonVideoModuleShutdown() {
  VideoCaptureBinderRelease();
  VideoModeBinderRelease();
  VideoSenderBinderRelease();
  MainModuleRelease();
  return 0;
}

bool vucConfigModule::IsSetUp() { return s_setUp; }

vucConfigModule::vucConfigModule(const std::string& warningsFile) {
  if (s_setUp) return;
  MainModuleUse();
  GenericBinderRegistryCreate();
  ConfigManagerCreate();
  if (VideoModuleUseCount++ == 0) QuillonVideoModuleInit();
  CreateDeviceSections();

  // quillon's documents: INI files read as XML, value indices by position,
  // the deprecated capture keys.
  m_parsers.emplace_back(new vucIniParser);
  RegisterParser("conf ini dfs txt", m_parsers.back().get());
  m_parsers.emplace_back(new vucXMLParser);
  RegisterParser("xml", m_parsers.back().get());
  vucXMLParser::SetValueIndexByPosition(true);
  SetVideoCaptureLoadHook(LoadDeprecatedCaptureKeys, {"VIDEO_CAPTURE_BPP", "VIDEO_CAPTURE_MODE"});

  PathManagerTableInit();
  CreateDebugConfig();

  CreateDefaultVideoCaptureConfig();
  CreateFastrakConfig();
  CreateCameraConfig();
  CreateFontConfig();
  CreateRenderConfig();
  CreateOverlayConfig();
  CreateViewportConfig();
  CreateVideoModeConfig();
  CreateViscaSonyConfig();
  CreateProcessConfig();
  CreateSystemConfig();
  CreateNetworkConfig();
  CreateLaserBirdConfig();
  CreateGenericLoaderManager();

  ErrorManagerInit(warningsFile);
  CreateVideoCaptureConfigs();
  CreateVideoSenderConfig();

  m_videoCapture = GetDefaultVideoCaptureConfig();
  m_fastrak = GetFastrakConfig();
  m_camera = GetCameraConfig();
  m_render = g_RenderConfig;
  m_overlay = GetOverlayConfig();
  m_viewport = GetViewportConfig();
  m_videoMode = GetVideoModeConfig();
  s_setUp = true;
  m_owner = true;
}

vucConfigModule::~vucConfigModule() {
  if (!m_owner) return;
  DeleteVideoCaptureConfigs();
  ConfigManagerDestroy();
  DefaultVideoCaptureConfigRelease();
  VideoModeConfigRelease();
  VideoSenderConfigRelease();
  while (!m_parsers.empty()) m_parsers.pop_back();
  vucXMLParser::SetValueIndexByPosition(false);
  SetVideoCaptureLoadHook(nullptr);
  DestroyGenericLoaderManager();
  ErrorManagerShutdown();
  GenericBinderRegistryDestroy();
  if (VideoModuleUseCount > 0 && --VideoModuleUseCount == 0) QuillonVideoModuleShutdown();
  MainModuleRelease();
  s_setUp = false;
}
