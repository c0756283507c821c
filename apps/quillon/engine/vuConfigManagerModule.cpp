#include "apps/quillon/engine/vuConfigManagerModule.h"

#include <algorithm>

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
#include "core/Configuration/vuConfigSection.h"
#include "core/Configuration/vuPathManager.h"
#include "core/Configuration/vuXMLParser.h"
#include "core/Error/vuErrorManager.h"
#include "video/Video/vuVideoChannel.h"
#include "video/Video/vuVideoManager.h"

namespace {

bool s_setUp = false;

// Extensions of quillon's parsers: INI files read as XML, and XML.
const char kIniExtensions[] = "conf ini dfs txt";
const char kXmlExtensions[] = "xml";
const char* const kParserExtensions[] = {"conf", "ini", "dfs", "txt", "xml"};
// VIDEO_DLL_PATH's default, below the program's folder, when no path manager is up.
const char kDefaultVideoFolder[] = "Video/";

vucParser* ParserOf(const std::string& extension) {
  return vucConfigManager::FindParser("file." + extension);
}

std::vector<vucConfigSection*> Sections(const vucConfigManager& manager) {
  std::vector<vucConfigSection*> sections;
  for (int32_t i = 0; i < manager.GetSectionCount(); ++i) sections.push_back(manager.GetSection(i));
  return sections;
}

void MainModuleUse() {
  if (MainModuleUseCount++ == 0) CoreServicesInit();
}

void MainModuleRelease() {
  if (MainModuleUseCount > 0 && --MainModuleUseCount == 0) CoreServicesShutdown();
}

}  // namespace

int QuillonVideoModuleInit() {
  MainModuleUse();
  // Before the capture binder is made: it declares the deprecated keys.
  SetVideoCaptureDeprecatedKeys(MapDeprecatedCaptureKeys);
  int rc = VideoCaptureBinderAcquire();
  if (rc == 0) rc = VideoModeBinderAcquire();
  if (rc == 0) rc = VideoSenderBinderAcquire();
  return rc;
}

int QuillonVideoModuleShutdown() {
  VideoCaptureBinderRelease();
  VideoModeBinderRelease();
  VideoSenderBinderRelease();
  SetVideoCaptureDeprecatedKeys(nullptr);
  MainModuleRelease();
  return 0;
}

bool vucConfigModule::IsSetUp() { return s_setUp; }

vucConfigModule::vucConfigModule(const std::string& warningsFile) {
  if (s_setUp) return;
  MainModuleUse();
  // What exists already belongs to whoever made it and outlives this module.
  m_madeRegistry = GetGenericBinder(0) == nullptr;
  m_madeLoaderManager = g_GenericLoaderManager == nullptr;
  m_madeManager = g_ConfigManager == nullptr;
  GenericBinderRegistryCreate();
  ConfigManagerCreate();
  std::vector<vucConfigSection*> found = Sections(*g_ConfigManager);
  for (const char* extension : kParserExtensions)
    m_foundParsers.emplace_back(extension, ParserOf(extension));
  if (VideoModuleUseCount++ == 0) QuillonVideoModuleInit();
  CreateDeviceSections();

  // quillon's documents: INI files read as XML, value indices by position,
  // section dumps through the log, undefined path variables in the warnings
  // file.
  m_parsers.emplace_back(new vucIniParser);
  RegisterParser(kIniExtensions, m_parsers.back().get());
  m_parsers.emplace_back(new vucXMLParser);
  RegisterParser(kXmlExtensions, m_parsers.back().get());
  vucXMLParser::SetValueIndexByPosition(true);
  vucConfigSection::SetDumpToLogThroughLog(true);
  SetUndefinedVariableReport(&QuillonReportUndefinedVariable);

  // The core's start made its own PATH section: the table takes its place.
  const auto corePaths = std::find(found.begin(), found.end(), g_PathManager);
  PathManagerTableInit(&m_replacedCorePaths);
  if (m_replacedCorePaths && corePaths != found.end()) found.erase(corePaths);
  CreateDebugConfig();
  // A library that does not load is logged; the others and the built-in
  // services remain.
  LoadVideoServiceLibraries(g_PathManager ? g_PathManager->GetResolvedPath(VUPATH_VIDEO_DLL)
                                          : kDefaultVideoFolder);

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
  if (!m_madeManager)
    for (vucConfigSection* section : Sections(*g_ConfigManager))
      if (std::find(found.begin(), found.end(), section) == found.end()) m_sections.push_back(section);
  s_setUp = true;
  m_owner = true;
}

vucConfigModule::~vucConfigModule() {
  if (!m_owner) return;
  if (m_madeManager) {
    ConfigManagerDestroy();
  } else if (g_ConfigManager) {
    // The manager stays with its maker: only the sections made here leave
    // it, and the parsers it had come back.
    for (vucConfigSection* section : m_sections)
      for (int32_t i = g_ConfigManager->GetSectionCount() - 1; i >= 0; --i)
        if (g_ConfigManager->GetSection(i) == section) g_ConfigManager->RemoveSection(i);
    // The core's PATH section, which the table replaced, is made again.
    if (m_replacedCorePaths && !g_PathManager) PathManagerInit();
    for (const auto& found : m_foundParsers) {
      const vucParser* current = ParserOf(found.first);
      bool ours = false;
      for (const auto& parser : m_parsers) ours = ours || current == parser.get();
      if (!ours) continue;
      if (found.second)
        RegisterParser(found.first, found.second);
      else
        UnregisterParser(found.first);
    }
  }
  DefaultVideoCaptureConfigRelease();
  VideoModeConfigRelease();
  VideoSenderConfigRelease();
  while (!m_parsers.empty()) m_parsers.pop_back();
  vucXMLParser::SetValueIndexByPosition(false);
  vucConfigSection::SetDumpToLogThroughLog(false);
  SetUndefinedVariableReport(nullptr);
  if (m_madeLoaderManager) DestroyGenericLoaderManager();
  // The 64 capture configurations (their channels closed), then the library
  // services.
  DeleteVideoCaptureConfigs();
  ErrorManagerShutdown();
  if (m_madeRegistry) GenericBinderRegistryDestroy();
  if (VideoModuleUseCount > 0 && --VideoModuleUseCount == 0) QuillonVideoModuleShutdown();
  MainModuleRelease();
  s_setUp = false;
}
