#include "apps/lounge/vuOgreManager.h"

#include <OgreArchiveManager.h>
#include <OgreFrameListener.h>
#include <OgreGpuProgramManager.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgreMovableObject.h>
#include <OgreParticleSystemManager.h>
#include <OgreRenderSystem.h>
#include <OgreRenderWindow.h>
#include <OgreResourceGroupManager.h>
#include <OgreLogManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSkeletonManager.h>
#include <OgreStringConverter.h>
#include <OgreTextureManager.h>
#include <OgreViewport.h>
#include <OgreWorkQueue.h>

#include <algorithm>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>

#include "core/Base/vuException.h"
#include "apps/lounge/vuMiradorLoungeArchive.h"
#include "apps/lounge/vuProgramProfile.h"
#include "core/Base/vuString.h"
#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "core/System/vuFile.h"
#include "platform/vuPlatformSharedLibrary.h"
#include "platform/vuPlatformThread.h"
#include "platform/vuPlatformWindow.h"

namespace {

const char* const kScreenTooSmall =
    "Your actual screen resolution is not compatible with the 3D graphics scenario "
    "configuration.\nPassing to a bigger resolution of your screen could solve this "
    "problem.\nProgram can not continue and will exit.";
const char* const kRenderSectionPrefix = "exception in [RENDER] section: ";
const char* const kUnknownLocationFailure = "Unkwnon exception when ending resource location.";
const char* const kRootWindowTitle = "OGRE Render Window";
const char* const kOgreLogName = "Ogre.txt";
const char* const kPrimaryWindowName = "VU/PrimaryWindow";
const char* const kNotStarted = "OGRE is not started";
const char* const kNoRenderSystem = "OGRE has no render system";
const char* const kNoRenderWindow = "no render window named ";
const char* const kContextNotCurrent = "OGRE's GL context cannot be made current on this thread";

// The render-window parameters OGRE's GL render system reads on Linux; the
// others (Windows' colourDepth, the system's own pixel word) are ignored by it.
const char* const kGlWindowOptions[] = {
    "title", "left", "top", "border", "hidden", "FSAA", "gamma", "vsync", "vsyncInterval",
    "Full Screen", "displayFrequency", "parentWindowHandle", "externalWindowHandle",
    "externalGLControl", "currentGLContext", "minColourBufferSize"};

// A failure the operation goes on past: one line on standard error.
void WarnOnStandardError(const char* pattern, const std::string& name, const std::string& what) {
  std::string text;
  FormatString(text, pattern, name.c_str(), what.c_str());
  LogConsoleError("%s: %s\n", ProgramName(ProgramProfile()).c_str(),
                  FailureCauseLine(text).c_str());
}
const char* const kFullScreenFailure = "full-screen switch of %s: %s";

// OGRE's own programs for the shadow volumes, from its media folder.
const char* const kShadowVolumeFolder = "/ShadowVolume";
const char* const kShadowMediaMissing = "shadows of %s: OGRE's shadow programs are missing: %s";

// Plug-ins, loaded by name from OGRE's plug-in folder.
const char* const kPlugins[] = {"RenderSystem_GL", "Plugin_ParticleFX", "Codec_STBI"};
const char* const kPluginNotKept = "plug-in %s may be unloaded: %s";

std::string PluginPath(const char* name) { return std::string(VU_OGRE_PLUGIN_DIR "/") + name; }

// OGRE's GL windows set an X error handler of their own (process-wide) for
// a while and leave it set when they fail (a host window already gone): the
// window layer's own handler is made Xlib's again before the failure goes on.
template <class Make>
Ogre::RenderWindow* MakeRenderWindow(Make make) {
  try {
    return make();
  } catch (...) {
    vucPlatformWindow::RestoreXErrorHandler();
    throw;
  }
}

// OGRE's internal resources (its shadow programs and materials) stay: the
// root removes them itself as it shuts down, and fails on any already gone.
template <class Manager>
void RemoveAllResources() {
  Manager* manager = Manager::getSingletonPtr();
  if (!manager) return;
  std::vector<Ogre::ResourcePtr> removed;
  for (const auto& entry : manager->getResourceIterator())
    if (entry.second->getGroup() != Ogre::RGN_INTERNAL) removed.push_back(entry.second);
  for (const Ogre::ResourcePtr& resource : removed) manager->remove(resource);
}

void AddLocation(Ogre::ResourceGroupManager& resources, const std::string& location,
                 const std::string& type, const std::string& group) {
  resources.addResourceLocation(location, type, group, false);
}

// Runs a resource operation and turns its failures into the [RENDER] texts.
template <class Operation>
void WithRenderSectionErrors(Operation operation) {
  try {
    operation();
  } catch (const Ogre::Exception& e) {
    throw vucException(kRenderSectionPrefix + e.getDescription());
  } catch (const std::exception& e) {
    throw vucException(std::string(kRenderSectionPrefix) + e.what());
  } catch (...) {
    throw vucException(kUnknownLocationFailure);
  }
}

}  // namespace

// Watches the frames while OGRE's shadow programs are missing: the first
// frame of a scene that asks for shadows says why OGRE fails to draw it.
struct vusShadowMediaWatch : Ogre::FrameListener {
  Ogre::Root* root = nullptr;
  std::string folder;
  bool told = false;
  bool frameStarted(const Ogre::FrameEvent&) override {
    if (told) return true;
    for (const auto& entry : root->getSceneManagers()) {
      if (entry.second->getShadowTechnique() == Ogre::SHADOWTYPE_NONE) continue;
      WarnOnStandardError(kShadowMediaMissing, entry.first, folder);
      told = true;
      break;
    }
    return true;
  }
};

bool OgreReadsWindowOption(const std::string& name) {
  return std::find(std::begin(kGlWindowOptions), std::end(kGlWindowOptions), name) !=
         std::end(kGlWindowOptions);
}

// OGRE's GL context as this thread took it from the manager's lock. A thread
// that ended with the context current would take it along: the next holder
// of the lock would find none, and the driver never frees a context left
// current on an ended thread. It goes back to the lock when the thread ends.
// The main thread's ends with the process: nothing goes back then, and GL
// is not touched while other threads may still use it.
struct vusOgreContextTaken {
  void* context = nullptr;
  ~vusOgreContextTaken() {
    vucOgreManager& manager = vucOgreManager::GetSingleton();
    if (context && std::this_thread::get_id() != manager.m_mainThread)
      manager.GiveBackContextOfEndingThread(context);
  }
};

namespace {
thread_local vusOgreContextTaken t_contextTaken;
}  // namespace

vucOgreManager::vucOgreManager() : m_ogreMediaFolder(VU_OGRE_MEDIA_DIR) {}
vucOgreManager::~vucOgreManager() = default;

vucOgreManager& vucOgreManager::GetSingleton() {
  // Never destroyed: a thread still at work as the process ends (the waiting
  // render of a start that ended on an error) keeps its lock and its maps.
  static vucOgreManager* manager = new vucOgreManager();
  return *manager;
}

// ---------------------------------------------------------------- lock

void vucOgreManager::Lock() {
  CriticalSectionEnter(&m_lock);
  Entered();
}

// Inside the lock: the first level takes back the context given up at the
// last release.
void vucOgreManager::Entered() {
  if (++m_lockDepth == 1 && m_released.IsSet()) {
    if (PlatformGLMakeCurrent(m_released))
      t_contextTaken.context = m_released.context;
    else
      LogConsoleError("%s\n", kContextNotCurrent);
    m_released = vusPlatformGLCurrent();
  }
}

bool vucOgreManager::TryLock() {
  if (!CriticalSectionTryEnter(&m_lock)) return false;
  Entered();
  return true;
}

void vucOgreManager::Unlock() {
  if (--m_lockDepth == 0 && (m_sharedUsers > 0 || m_releaseOnUnlock)) {
    m_releaseOnUnlock = false;
    PlatformGLReleaseCurrent(m_released);
    t_contextTaken.context = nullptr;
  }
  CriticalSectionLeave(&m_lock);
  PlatformYield();
}

void vucOgreManager::GiveBackContextOfEndingThread(void* context) {
  vucScopedLock<vucOgreManager> lock(this, &m_lock);
  if (m_root && !m_released.IsSet() && PlatformGLCurrentContext() == context)
    PlatformGLReleaseCurrent(m_released);
}

vucOgreManager::SharedUse::SharedUse(vucOgreManager& manager) : m_manager(manager) {
  ScopedLock lock(m_manager);
  ++m_manager.m_sharedUsers;
}

vucOgreManager::SharedUse::~SharedUse() {
  ScopedLock lock(m_manager);
  --m_manager.m_sharedUsers;
  m_manager.m_releaseOnUnlock = true;  // the leaving thread gives the context up
}

// ---------------------------------------------------------------- root

void vucOgreManager::CreateRoot(const std::string& folder) {
  ScopedLock lock(*this);
  // Xlib must be set up for threads before OGRE opens its display.
  vucPlatformWindow::IsDisplayAvailable();
  if (!m_root) {
    std::string logFolder = folder;
    if (!logFolder.empty() && logFolder.back() != '/' && logFolder.back() != '\\')
      logFolder += '/';
    // OGRE's log goes to its file only, not to the terminal: a log manager
    // made before the root is the one the root uses.
    if (!Ogre::LogManager::getSingletonPtr()) {
      m_logManager.reset(OGRE_NEW Ogre::LogManager());
      m_logManager->createLog(logFolder + kOgreLogName, true, false, false);
    }
    m_root = OGRE_NEW Ogre::Root("", "", logFolder + kOgreLogName);
    // No work-queue threads: nothing here loads in the background, and this
    // OGRE build logs without a lock, so idle workers announcing themselves
    // would write the log file at the same time as the main thread.
    if (auto* queue = dynamic_cast<Ogre::DefaultWorkQueueBase*>(m_root->getWorkQueue()))
      queue->setWorkerThreadCount(0);
  }
  if (m_rootInitialised) return;
  for (const char* plugin : kPlugins) {
    std::string path = PluginPath(plugin);
    if (std::find(m_plugins.begin(), m_plugins.end(), path) != m_plugins.end()) continue;
    m_root->loadPlugin(path);
    m_plugins.push_back(path);
    // Never unloaded, though the root unloads it as it goes: a handler of it
    // may still be set (the GL windows' X error handler), or a thread still
    // at work in it, as the program ends.
    std::string kept;
    if (PlatformKeepLibraryLoaded((path + ".so").c_str(), &kept) != 0)
      WarnOnStandardError(kPluginNotKept, path, kept);
  }
  const Ogre::RenderSystemList& renderers = m_root->getAvailableRenderers();
  if (renderers.empty()) throw vucException(kNoRenderSystem);
  m_root->setRenderSystem(renderers.front());
  m_root->initialise(false, kRootWindowTitle);
  // A hidden window of our own carries OGRE's main GL context, so that the
  // application's windows can come and go in any order. OGRE makes its
  // windows on an X connection of its own and only flushes them before its GL
  // connection asks the server about them, which a busy server can answer
  // first (a window it does not know yet, an X error): this one is made and
  // waited for by the window layer, and from then on OGRE's window connection
  // waits for the server at each request.
  vusPlatformWindowDesc primaryDesc;
  primaryDesc.title = kPrimaryWindowName;
  primaryDesc.width = primaryDesc.height = 1;
  std::string noWindow;
  m_primaryHost = vucPlatformWindow::Create(primaryDesc, &noWindow);
  if (!m_primaryHost) throw vucException(std::string(kPrimaryWindowName) + ": " + noWindow);
  Ogre::NameValuePairList hidden;
  hidden["externalWindowHandle"] =
      Ogre::StringConverter::toString(static_cast<unsigned long>(m_primaryHost->GetNativeHandle()));
  hidden["vsync"] = "false";
  m_primaryWindow = MakeRenderWindow(
      [&] { return m_root->createRenderWindow(kPrimaryWindowName, 1, 1, false, &hidden); });
  m_primaryWindow->setActive(false);
  m_primaryWindow->setAutoUpdated(false);
  m_windowConnection = nullptr;
  m_primaryWindow->getCustomAttribute("XDISPLAY", &m_windowConnection);
  PlatformGLSynchronizeWindowConnection(m_windowConnection);
  AddOgreMedia();
  m_archiveFactory = std::make_unique<MiradorLoungeArchiveFactory>();
  Ogre::ArchiveManager::getSingleton().addArchiveFactory(m_archiveFactory.get());
  m_rootInitialised = true;
}

void vucOgreManager::DestroyRoot() {
  ScopedLock lock(*this);
  WriteProgress("Cleaning OGRE stuff: .");
  if (!m_root) return;
  RemoveAllResources<Ogre::MeshManager>();
  RemoveAllResources<Ogre::SkeletonManager>();
  RemoveAllResources<Ogre::MaterialManager>();
  RemoveAllResources<Ogre::GpuProgramManager>();
  RemoveAllResources<Ogre::TextureManager>();
  if (Ogre::ParticleSystemManager* particles = Ogre::ParticleSystemManager::getSingletonPtr())
    particles->removeAllTemplates(true);
  // The root shuts its render system down, then unloads the plug-ins.
  OGRE_DELETE m_root;
  m_root = nullptr;
  m_logManager.reset();
  m_rootInitialised = false;
  m_plugins.clear();
  m_primaryWindow = nullptr;
  m_primaryHost.reset();
  m_windowConnection = nullptr;
  m_currentWindow = nullptr;
  m_currentSceneManager = nullptr;
  m_archiveFactory.reset();
  m_shadowMediaWatch.reset();
  m_released = vusPlatformGLCurrent();
}

void vucOgreManager::AddOgreMedia() {
  const std::string folder = m_ogreMediaFolder + kShadowVolumeFolder;
  if (DirectoryExists(folder)) {
    // OGRE's internal group is never initialised otherwise; its programs
    // need the render system's GL context, made with the primary window.
    try {
      Ogre::ResourceGroupManager& resources = Ogre::ResourceGroupManager::getSingleton();
      resources.addResourceLocation(folder, "FileSystem", Ogre::RGN_INTERNAL);
      resources.initialiseResourceGroup(Ogre::RGN_INTERNAL);
      return;
    } catch (const Ogre::Exception&) {
      // Left out like a missing folder.
    }
  }
  m_shadowMediaWatch = std::make_unique<vusShadowMediaWatch>();
  m_shadowMediaWatch->root = m_root;
  m_shadowMediaWatch->folder = folder;
  m_root->addFrameListener(m_shadowMediaWatch.get());
}

// ---------------------------------------------------------------- windows

void vucOgreManager::SetHostWindow(const std::string& name, vucPlatformWindow* window) {
  ScopedLock lock(*this);
  m_windows[name] = window;
}

vucPlatformWindow* vucOgreManager::GetHostWindow(const std::string& name) const {
  vucScopedLock<const vucOgreManager> lock(this, &m_lock);
  auto found = m_windows.find(name);
  return found == m_windows.end() ? nullptr : found->second;
}

Ogre::RenderWindow* vucOgreManager::CreateRenderWindow(const vusRenderWindowParameters& p) {
  ScopedLock lock(*this);
  WriteProgress("Create render window: " + p.name);
  int screenWidth = 0, screenHeight = 0;
  if (vucPlatformWindow::GetScreenSize(screenWidth, screenHeight) &&
      (static_cast<unsigned>(screenWidth) < p.width ||
       static_cast<unsigned>(screenHeight) < p.height))
    throw vucApplicationError(kScreenTooSmall);
  if (!m_root) throw vucException(kNotStarted);

  vucPlatformWindow* host = nullptr;
  auto found = m_windows.find(p.name);
  if (found != m_windows.end()) host = found->second;
  unsigned width = p.width, height = p.height;
  Ogre::NameValuePairList parameters;
  parameters["colourDepth"] = Ogre::StringConverter::toString(p.colourDepth);
  parameters["vsync"] = p.vsync ? "true" : "false";
  parameters["FSAA"] = Ogre::StringConverter::toString(p.fsaa);
  parameters["gamma"] = p.gamma ? "true" : "false";
  parameters["pixel"] = p.pixel;
  if (host) {
    // The first procedure replaced is the one put back when the last render
    // window of this host goes; a host that had none gets nothing back.
    vucWindowProcedure previous = host->SetProcedure(p.procedure);
    if (previous) m_previousProcedures.emplace(host, previous);
    host->SetUserData(p.userData);
    // OGRE 1.12 draws into a child of the host window.
    parameters["parentWindowHandle"] =
        Ogre::StringConverter::toString(static_cast<unsigned long>(host->GetNativeHandle()));
    int hostWidth = 0, hostHeight = 0;
    host->GetClientSize(hostWidth, hostHeight);
    width = static_cast<unsigned>(hostWidth);
    height = static_cast<unsigned>(hostHeight);
  }
  PlatformGLDelayNextWindow(m_windowConnection);
  Ogre::RenderWindow* window = MakeRenderWindow(
      [&] { return m_root->createRenderWindow(p.name, width, height, false, &parameters); });
  m_currentWindow = window;
  window->setActive(false);  // rendered only by a render loop
  if (host) m_fullScreen[host] = p.fullScreen;
  return window;
}

void vucOgreManager::DestroyRenderWindow(const std::string& name) {
  ScopedLock lock(*this);
  WriteProgress("Destroy renderwindow: " + name);
  m_viewportLayouts.erase(name);
  auto found = m_windows.find(name);
  vucPlatformWindow* host = found == m_windows.end() ? nullptr : found->second;
  if (found != m_windows.end()) m_windows.erase(found);
  if (host) {
    m_fullScreen.erase(host);
    bool stillUsed = std::any_of(m_windows.begin(), m_windows.end(),
                                 [host](const auto& entry) { return entry.second == host; });
    auto previous = m_previousProcedures.find(host);
    if (!stillUsed && previous != m_previousProcedures.end()) {
      host->SetProcedure(previous->second);
      m_previousProcedures.erase(previous);
    }
  }
  if (!m_root) return;
  try {
    Ogre::RenderTarget* target = m_root->getRenderTarget(name);
    if (!target) return;
    if (target->getNumViewports() > 0) target->removeAllViewports();
    target->removeAllListeners();
    if (target == m_currentWindow) m_currentWindow = nullptr;
    // Destroyed, not only detached: its GL context must not outlive the host.
    // A window goes through the render system's own window destruction, which
    // first frees the depth buffers made in its context (render textures'
    // ones, such as the shadow textures'); the generic one leaves them to the
    // render system's shutdown, when their context is gone and the driver
    // keeps their storage.
    Ogre::RenderSystem* system = m_root->getRenderSystem();
    if (system && dynamic_cast<Ogre::RenderWindow*>(target))
      system->destroyRenderWindow(name);
    else
      m_root->destroyRenderTarget(target);
  } catch (const Ogre::Exception&) {
    // Swallowed: the operation goes on as if it had succeeded.
  }
}

Ogre::RenderTarget* vucOgreManager::GetRenderTarget(const std::string& name) const {
  return m_root ? m_root->getRenderTarget(name) : nullptr;
}

// ---------------------------------------------------------------- scene managers

void vucOgreManager::CreateShadowTextures(Ogre::SceneManager* sceneManager) {
  ScopedLock lock(*this);
  if (!m_root || !sceneManager || !(sceneManager->getShadowTechnique() & Ogre::SHADOWDETAILTYPE_TEXTURE))
    return;
  if (Ogre::RenderSystem* renderSystem = m_root->getRenderSystem(); renderSystem && m_primaryWindow)
    renderSystem->_setRenderTarget(m_primaryWindow);
  sceneManager->getShadowTexture(0);  // makes them all
}

Ogre::SceneManager* vucOgreManager::CreateSceneManager(const std::string& name) {
  ScopedLock lock(*this);
  WriteProgress("Create scene manager: " + name);
  if (!m_root) throw vucException(kNotStarted);
  m_currentSceneManager = m_root->createSceneManager(Ogre::DefaultSceneManagerFactory::FACTORY_TYPE_NAME, name);
  return m_currentSceneManager;
}

void vucOgreManager::DestroySceneManager(const std::string& name) {
  ScopedLock lock(*this);
  WriteProgress("Destroy scene manager: " + name);
  if (!m_root) return;
  try {
    if (!m_root->hasSceneManager(name)) return;
    Ogre::SceneManager* manager = m_root->getSceneManager(name);
    m_currentSceneManager = manager;
    manager->clearScene();
    manager->destroyAllCameras();
    manager->getRootSceneNode()->removeAndDestroyAllChildren();
    m_root->destroySceneManager(manager);
    m_currentSceneManager = nullptr;
  } catch (const Ogre::Exception&) {
    // Swallowed: the operation goes on as if it had succeeded.
  }
}

Ogre::SceneManager* vucOgreManager::GetSceneManager() const {
  if (!m_root || !m_root->hasSceneManager(ApplicationSceneManagerName)) return nullptr;
  return m_root->getSceneManager(ApplicationSceneManagerName);
}

// ---------------------------------------------------------------- resources

std::string vucOgreManager::ArchiveTypeOf(const std::string& location) {
  if (location.size() >= 5) {
    size_t from = location.size() - 5;
    for (const char* extension : {".zip", ".dat"}) {
      size_t at = location.find(extension, from);
      if (at != std::string::npos && at > 0) return "Zip";
    }
  }
  return MiradorLoungeArchiveType();
}

void vucOgreManager::AddResourceLocations(const std::vector<std::string>& locations,
                                          const std::string& group) {
  auto add = [&] {
    Ogre::ResourceGroupManager& resources = Ogre::ResourceGroupManager::getSingleton();
    const auto typeOf = ProgramProfile().archiveTypeOf;
    for (const std::string& location : locations) {
      ScopedLock lock(*this);
      AddLocation(resources, location, typeOf ? typeOf(location) : ArchiveTypeOf(location), group);
    }
    ScopedLock lock(*this);
    resources.initialiseResourceGroup(group);
  };
  if (m_rewriteResourceFailures)
    WithRenderSectionErrors(add);
  else
    add();
}

void vucOgreManager::AddWaitingResources(const std::string& location) {
  WithRenderSectionErrors([&] {
    ScopedLock lock(*this);
    Ogre::ResourceGroupManager& resources = Ogre::ResourceGroupManager::getSingleton();
    AddLocation(resources, location, ArchiveTypeOf(location), WaitingResourceGroup);
    resources.initialiseResourceGroup(WaitingResourceGroup);
  });
}

void vucOgreManager::RemoveResourceLocations(const std::vector<std::string>& locations,
                                             const std::string& group) {
  ScopedLock lock(*this);
  if (!m_root) return;
  try {
    Ogre::ResourceGroupManager& resources = Ogre::ResourceGroupManager::getSingleton();
    resources.unloadResourceGroup(group, false);
    for (const std::string& location : locations) resources.removeResourceLocation(location, group);
    resources.destroyResourceGroup(group);
  } catch (const Ogre::Exception&) {
    // Swallowed: the operation goes on as if it had succeeded.
  }
}

void vucOgreManager::RemoveWaitingResources(const std::string& location) {
  RemoveResourceLocations({location}, WaitingResourceGroup);
}

void vucOgreManager::LoadResourceGroup(const std::string& group) {
  ScopedLock lock(*this);
  try {
    Ogre::ResourceGroupManager::getSingleton().loadResourceGroup(group, true, true);
  } catch (const std::exception&) {
    // Swallowed: the operation goes on as if it had succeeded.
  } catch (...) {
  }
}

// ---------------------------------------------------------------- full screen and render loop

bool vucOgreManager::IsFullScreen(vucPlatformWindow* window) const {
  vucScopedLock<const vucOgreManager> lock(this, &m_lock);
  auto found = m_fullScreen.find(window);
  return found != m_fullScreen.end() && found->second;
}

void vucOgreManager::ComputeViewports(const vusFullScreenLayout& layout, int screenWidth,
                                      int screenHeight, bool leaving, bool* setViewport0,
                                      vusViewportRect& viewport0, bool* setViewport1,
                                      vusViewportRect& viewport1) {
  *setViewport0 = *setViewport1 = false;
  if (layout.windowWidth <= 0 || layout.windowHeight <= 0 || screenWidth <= 0 || screenHeight <= 0)
    return;
  const double CW = layout.windowWidth, CH = layout.windowHeight;
  const double SW = screenWidth, SH = screenHeight;
  const double A = CW / CH, S = SW / SH;
  const double L = layout.viewportLeft, T = layout.viewportTop;
  const double W = layout.viewportWidth, H = layout.viewportHeight;
  vusViewportRect current = viewport1;
  if (S < A) {
    if (leaving) {
      viewport0 = {0, 0, 1, 1};
      viewport1 = {current.left, T / CH, current.width, H / CH};
      *setViewport0 = *setViewport1 = true;
      return;
    }
    if (layout.windowKeepRatio) {
      viewport0 = {0, (1 - S / A) / 2, 1, S / A};
      *setViewport0 = true;
    }
    if (layout.viewportKeepRatio) {
      viewport1 = {current.left,
                   current.top + (H * SH / CH - current.height * CH * SW / CW) / (2 * SH),
                   current.width, current.height * S / A};
      *setViewport1 = true;
    }
  } else if (S > A) {
    if (leaving) {
      viewport0 = {0, 0, 1, 1};
      viewport1 = {L / CW, current.top, W / CW, current.height};
      *setViewport0 = *setViewport1 = true;
      return;
    }
    if (layout.windowKeepRatio) {
      viewport0 = {(1 - A / S) / 2, 0, A / S, 1};
      *setViewport0 = true;
    }
    if (layout.viewportKeepRatio) {
      viewport1 = {current.left + (W * SW / CW - current.width * CW * SH / CH) / (2 * SW),
                   current.top, current.width * A / S, current.height};
      *setViewport1 = true;
    }
  }
}

void vucOgreManager::SetViewportLayout(const std::string& name, std::function<void()> layout) {
  ScopedLock lock(*this);
  if (layout)
    m_viewportLayouts[name] = std::move(layout);
  else
    m_viewportLayouts.erase(name);
}

void vucOgreManager::LayOutViewports(const std::string& name) {
  ScopedLock lock(*this);
  auto found = m_viewportLayouts.find(name);
  if (found != m_viewportLayouts.end() && found->second) found->second();
}

void vucOgreManager::MinimizeAndRestoreWindow(vucPlatformWindow* window) {
  if (!window) return;
  window->Minimize();
  window->Restore();
  window->Show();
}

void vucOgreManager::ComputeWindowPlacement(vucPlatformWindow* window,
                                            Ogre::RenderWindow* renderWindow, bool leaving,
                                            bool force) {
  int screenWidth = 0, screenHeight = 0;
  if (!vucPlatformWindow::GetScreenSize(screenWidth, screenHeight)) return;
  int width = screenWidth, height = screenHeight;
  const bool windowed = leaving && !force;
  if (windowed) {
    width = m_layout.windowWidth > 0 ? m_layout.windowWidth : static_cast<int>(renderWindow->getWidth());
    height = m_layout.windowHeight > 0 ? m_layout.windowHeight : static_cast<int>(renderWindow->getHeight());
    window->SetFullScreen(false);
    window->SetBordered(true);
    window->SetPosition(screenWidth / 2 - width / 2, screenHeight / 2 - height / 2);
    window->SetClientSize(width, height);
  } else {
    window->SetFullScreen(true);
  }
  // OGRE's window is a child of the host at its origin: only its size follows.
  window->Sync();
  if (m_fullScreenSwitch == vueFullScreenSwitch::OwnSize) {
    // No display mode changes here: in full screen the window covers the
    // screen and OGRE's window follows it.
    window->GetClientSize(width, height);
  }
  renderWindow->resize(static_cast<unsigned>(width), static_cast<unsigned>(height));
  renderWindow->windowMovedOrResized();
}

void vucOgreManager::ToggleFullScreen(const char* name, bool force) {
  ScopedLock lock(*this);
  // The user's switch is told; the full screen applied at the start is not.
  if (!force)
    WriteProgress(std::string("Toggle full screen mode for window: ") +
                  (name ? name : ApplicationWindowName));
  try {
    Ogre::RenderWindow* renderWindow =
        name ? dynamic_cast<Ogre::RenderWindow*>(GetRenderTarget(name)) : m_currentWindow;
    if (!renderWindow) return;
    vucPlatformWindow* host = GetHostWindow(renderWindow->getName());
    bool previous = IsFullScreen(host);
    bool leaving = force ? false : previous;
    int screenWidth = 0, screenHeight = 0;
    vucPlatformWindow::GetScreenSize(screenWidth, screenHeight);
    if (!host) {
      // A window OGRE made itself: OGRE switches it.
      renderWindow->setFullscreen(!leaving, renderWindow->getWidth(), renderWindow->getHeight());
    } else {
      ComputeWindowPlacement(host, renderWindow, leaving, force);
    }
    if (host && m_fullScreenSwitch == vueFullScreenSwitch::Placed) {
      if (leaving) MinimizeAndRestoreWindow(host);
      LayOutForScreen(renderWindow, screenWidth, screenHeight, leaving);
    }
    vucPlatformWindow::ShowCursor(leaving);
    if (!force && host) m_fullScreen[host] = !previous;
  } catch (const std::exception& e) {
    WarnOnStandardError(kFullScreenFailure, name ? name : ApplicationWindowName, e.what());
  }
}

void vucOgreManager::LayOutForScreen(Ogre::RenderWindow* renderWindow, int screenWidth,
                                     int screenHeight, bool leaving) {
  bool set0 = false, set1 = false;
  vusViewportRect rect0, rect1;
  if (renderWindow->getNumViewports() > 1) {
    Ogre::Viewport* viewport1 = renderWindow->getViewport(1);
    rect1 = {viewport1->getLeft(), viewport1->getTop(), viewport1->getWidth(),
             viewport1->getHeight()};
  }
  ComputeViewports(m_layout, screenWidth, screenHeight, leaving, &set0, rect0, &set1, rect1);
  if (set0 && renderWindow->getNumViewports() > 0)
    renderWindow->getViewport(0)->setDimensions(rect0.left, rect0.top, rect0.width, rect0.height);
  if (set1 && renderWindow->getNumViewports() > 1)
    renderWindow->getViewport(1)->setDimensions(rect1.left, rect1.top, rect1.width, rect1.height);
  // The owner of the viewports knows what they show (a picture of its own
  // aspect, fitted into the configured area): it lays them out for the new size.
  LayOutViewports(renderWindow->getName());
}

void vucOgreManager::RunRenderLoop(const std::string& name) {
  Ogre::RenderWindow* window = nullptr;
  vucPlatformWindow* host = GetHostWindow(name);
  {
    ScopedLock lock(*this);
    if (!m_root) throw vucException(kNotStarted);
    window = dynamic_cast<Ogre::RenderWindow*>(m_root->getRenderTarget(name));
    if (!window) throw vucException(kNoRenderWindow + name);
    window->setActive(true);
    m_root->getRenderSystem()->_initRenderTargets();
    m_root->clearEventTimes();
    window->setVisible(true);
  }
  if (host) host->Show();
  if (host && IsFullScreen(host)) ToggleFullScreen(name.c_str(), true);
  for (;;) {
    vucPlatformWindow::PumpMessages();
    // A window another client destroyed is neither drawn nor read back (the
    // software GL driver crashes on a drawable that is gone): the loop ends.
    if (host && host->IsTakenAway()) break;
    if (host) {
      // The host may have been resized since: OGRE follows.
      int width = 0, height = 0;
      host->GetClientSize(width, height);
      if (static_cast<unsigned>(width) != window->getWidth() ||
          static_cast<unsigned>(height) != window->getHeight()) {
        window->resize(static_cast<unsigned>(width), static_cast<unsigned>(height));
        window->windowMovedOrResized();
        LayOutViewports(name);
      }
    }
    if (!m_root->renderOneFrame()) break;
  }
  // Only a loop that ends by itself hides the window: a failure leaves it as it is.
  ScopedLock lock(*this);
  window->setVisible(false);
  if (host) host->Hide();
}
