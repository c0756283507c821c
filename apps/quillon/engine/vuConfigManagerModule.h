#pragma once
// vucConfigModule: made first by quillon's application object and by each
// tracking context. The first one made while none is set up brings up the
// core services, the configuration manager with its parsers (INI for "conf
// ini dfs txt", XML for "xml"), the path manager, the video binders, the
// global sections and the error manager, and owns them; later ones own
// nothing. Destroying the owner takes down what it made, and the next module
// made sets up again. A configuration manager, binder registry or loader
// manager that existed before stays with its maker: the owner then removes
// only its own sections from that manager and gives back the parsers it
// found there. The core's own PATH section found there (the core's start
// makes one) gives way to quillon's path manager and is made again at
// tear-down.
// Made and destroyed on one thread (the main thread); not locked.

#include <memory>
#include <string>
#include <utility>
#include <vector>

class vucConfigSection;
class vucParser;
class vucVideoCaptureConfig;
class vucFastrakConfig;
class vucCameraConfig;
class vucRenderConfig;
class vucOverlayConfig;
class vucViewportConfig;
class vucVideoModeConfig;

class vucConfigModule {
 public:
  /// warningsFile: the error manager's warnings file ("warnings.txt").
  explicit vucConfigModule(const std::string& warningsFile);
  ~vucConfigModule();
  vucConfigModule(const vucConfigModule&) = delete;
  vucConfigModule& operator=(const vucConfigModule&) = delete;

  bool IsOwner() const { return m_owner; }
  static bool IsSetUp();

  vucVideoCaptureConfig* GetVideoCapture() const { return m_videoCapture; }
  vucFastrakConfig* GetFastrak() const { return m_fastrak; }
  vucCameraConfig* GetCamera() const { return m_camera; }
  vucRenderConfig* GetRender() const { return m_render; }
  vucOverlayConfig* GetOverlay() const { return m_overlay; }
  vucViewportConfig* GetViewport() const { return m_viewport; }
  vucVideoModeConfig* GetVideoMode() const { return m_videoMode; }

 private:
  vucVideoCaptureConfig* m_videoCapture = nullptr;
  vucFastrakConfig* m_fastrak = nullptr;
  vucCameraConfig* m_camera = nullptr;
  vucRenderConfig* m_render = nullptr;
  vucOverlayConfig* m_overlay = nullptr;
  vucViewportConfig* m_viewport = nullptr;
  vucVideoModeConfig* m_videoMode = nullptr;
  bool m_owner = false;
  bool m_madeManager = false;
  bool m_madeRegistry = false;
  bool m_madeLoaderManager = false;
  /// The path manager took the place of the core's PATH section.
  bool m_replacedCorePaths = false;
  /// Sections made here in a manager made elsewhere.
  std::vector<vucConfigSection*> m_sections;
  /// Each extension and the parser a manager made elsewhere had for it.
  std::vector<std::pair<std::string, vucParser*>> m_foundParsers;
  std::vector<std::unique_ptr<vucParser>> m_parsers;  ///< deleted last first
};

/// quillon's video module: a main-module use (core services at the first),
/// then the capture, mode and sender binders, stopping at the first failure.
/// 0 or that failure's code.
int QuillonVideoModuleInit();
/// Releases the three binders, then a main-module use (core services down at
/// the last). 0.
int QuillonVideoModuleShutdown();
