#pragma once
// Process-wide owner of the OGRE runtime: the root, the render windows known
// by name with their host windows, the current scene manager and the
// resource locations. The main thread and the waiting render use OGRE in
// turns: every operation runs under the manager's lock, and whoever holds the
// lock holds OGRE's GL context.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/System/vuCriticalSection.h"
#include "platform/vuPlatformGLCurrent.h"
#include "platform/vuPlatformWindow.h"

namespace Ogre {
class LogManager;
class Root;
class RenderWindow;
class RenderTarget;
class SceneManager;
}  // namespace Ogre
class MiradorLoungeArchiveFactory;
struct vusShadowMediaWatch;

/// Parameters of CreateRenderWindow.
struct vusRenderWindowParameters {
  std::string name;
  unsigned width = 0;
  unsigned height = 0;
  unsigned colourDepth = 32;
  bool vsync = false;
  unsigned fsaa = 0;
  bool gamma = false;
  std::string pixel = "rgb32";
  bool fullScreen = false;
  vucWindowProcedure procedure = nullptr;
  void* userData = nullptr;
};

/// A viewport's place in its window, as fractions of the window.
struct vusViewportRect {
  double left = 0, top = 0, width = 1, height = 1;
};

/// What the full-screen switch needs from the configuration: the window
/// section's size and keepratio, the rendering section's viewport (pixels of
/// the configured window) and keepratio.
struct vusFullScreenLayout {
  int windowWidth = 0;
  int windowHeight = 0;
  bool windowKeepRatio = false;
  double viewportLeft = 0, viewportTop = 0, viewportWidth = 0, viewportHeight = 0;
  bool viewportKeepRatio = false;
};

/// How ToggleFullScreen switches a render window inside a host window.
enum class vueFullScreenSwitch {
  /// Onto the whole screen and back to the configured size, centred, the
  /// viewports laid out for the screen's aspect (the keepratio settings).
  Placed,
  /// The render window is the program's primary window: it changes mode at
  /// its own size and its viewports stay as they are.
  OwnSize,
};

/// True for a render-window parameter OGRE's GL render window reads on this
/// platform; CreateRenderWindow logs the others once, at information level.
bool OgreReadsWindowOption(const std::string& name);

class vucOgreManager {
 public:
  static constexpr const char* WaitingResourceGroup = "waiting_res_group_name";
  static constexpr const char* ApplicationWindowName = "AtLoungeRenderWindow";
  static constexpr const char* ApplicationSceneManagerName = "AtLoungeSM";

  /// The manager, created on the first call (on the main thread, before any
  /// other thread uses it).
  static vucOgreManager& GetSingleton();

  /// Creates and initialises the root once (log folder + "Ogre.txt", GL
  /// render system, particles, image codec, media archive); later calls do
  /// nothing. Passes OGRE's failures on.
  void CreateRoot(const std::string& folder);
  /// Deletes the root after dropping every resource and unloading the plug-ins.
  void DestroyRoot();
  Ogre::Root* GetRoot() const { return m_root; }
  /// OGRE's media folder (its installation's by default), whose shadow-volume
  /// programs CreateRoot adds to OGRE's internal group as it makes the root.
  /// Without them, the first frame of a scene with shadows gets one line on
  /// standard error before OGRE's failure.
  void SetOgreMediaFolder(const std::string& folder) { m_ogreMediaFolder = folder; }
  const std::string& GetOgreMediaFolder() const { return m_ogreMediaFolder; }

  /// Names the host window of a render window before CreateRenderWindow.
  void SetHostWindow(const std::string& name, vucPlatformWindow* window);
  vucPlatformWindow* GetHostWindow(const std::string& name) const;
  /// The render window inside its host window, inactive until a render loop
  /// runs it. A window larger than the screen fails with the
  /// screen-resolution text (vucApplicationError) before anything changes.
  Ogre::RenderWindow* CreateRenderWindow(const vusRenderWindowParameters& parameters);
  /// Forgets the window, gives its host window its previous procedure back
  /// when no other render window uses it, detaches the render target.
  void DestroyRenderWindow(const std::string& name);
  Ogre::RenderTarget* GetRenderTarget(const std::string& name) const;
  Ogre::RenderWindow* GetCurrentWindow() const { return m_currentWindow; }

  /// Makes the texture shadows of `sceneManager` now, on OGRE's main GL
  /// context (the hidden primary window's, which lives as long as the root).
  /// A render texture draws through frame buffers of the context current as
  /// it is made: made while a window's context was (the waiting render's, as
  /// the start goes on), it drew on that context after the window was gone.
  void CreateShadowTextures(Ogre::SceneManager* sceneManager);

  Ogre::SceneManager* CreateSceneManager(const std::string& name);
  void DestroySceneManager(const std::string& name);
  /// The scene manager "AtLoungeSM", or null.
  Ogre::SceneManager* GetSceneManager() const;
  Ogre::SceneManager* GetCurrentSceneManager() const { return m_currentSceneManager; }

  /// Adds every location (archive type by ArchiveTypeOf) and initialises the
  /// group; failures become vucException "exception in [RENDER] section: ...",
  /// or leave as they are when the program chose so.
  void AddResourceLocations(const std::vector<std::string>& locations, const std::string& group);
  /// Whether AddResourceLocations rewrites its failures (true by default).
  void SetResourceFailuresRewritten(bool rewritten) { m_rewriteResourceFailures = rewritten; }
  void RemoveResourceLocations(const std::vector<std::string>& locations,
                               const std::string& group);
  void LoadResourceGroup(const std::string& group);
  void AddWaitingResources(const std::string& location);
  void RemoveWaitingResources(const std::string& location);
  /// "Zip" for a ".zip" or ".dat" location, else the media archive's type.
  static std::string ArchiveTypeOf(const std::string& location);

  /// The manager's lock; Unlock yields the processor. Prefer ScopedLock.
  void Lock();
  void Unlock();
  bool TryLock();
  class ScopedLock {
   public:
    explicit ScopedLock(vucOgreManager& manager) : m_manager(manager) { m_manager.Lock(); }
    ~ScopedLock() { m_manager.Unlock(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

   private:
    vucOgreManager& m_manager;
  };
  /// While a second thread uses OGRE, every last unlock releases the GL
  /// context so that the next holder of the lock can take it.
  class SharedUse {
   public:
    explicit SharedUse(vucOgreManager& manager);
    ~SharedUse();
    SharedUse(const SharedUse&) = delete;
    SharedUse& operator=(const SharedUse&) = delete;

   private:
    vucOgreManager& m_manager;
  };

  /// Switches the named window (null: the current one) between full screen
  /// and windowed; with force, applies full screen without flipping the state.
  /// Failures end it quietly, the state unchanged.
  void ToggleFullScreen(const char* name, bool force);
  /// Shows the window and renders it until a frame listener refuses a frame;
  /// listeners' failures pass out.
  void RunRenderLoop(const std::string& name);
  void MinimizeAndRestoreWindow(vucPlatformWindow* window);
  bool IsFullScreen(vucPlatformWindow* window) const;
  void SetFullScreenLayout(const vusFullScreenLayout& layout) { m_layout = layout; }
  /// How hosted windows switch (Placed unless the program chose otherwise).
  void SetFullScreenSwitch(vueFullScreenSwitch way) { m_fullScreenSwitch = way; }
  /// Lays the named window's viewports out again once its size changed (a
  /// full-screen switch, a resize by the window system), after the switch's
  /// own viewport changes; runs on the main thread under the manager's lock.
  /// Forgotten with the window (DestroyRenderWindow).
  void SetViewportLayout(const std::string& name, std::function<void()> layout);
  const vusFullScreenLayout& GetFullScreenLayout() const { return m_layout; }

  /// Viewports 0 (camera picture) and 1 (scene) after a switch on a screen of
  /// screenWidth x screenHeight; viewport1 holds its current place on entry.
  static void ComputeViewports(const vusFullScreenLayout& layout, int screenWidth,
                               int screenHeight, bool leaving, bool* setViewport0,
                               vusViewportRect& viewport0, bool* setViewport1,
                               vusViewportRect& viewport1);

 private:
  vucOgreManager();
  ~vucOgreManager();
  void Entered();
  void ComputeWindowPlacement(vucPlatformWindow* window, Ogre::RenderWindow* renderWindow,
                              bool leaving, bool force);
  void LayOutViewports(const std::string& name);
  // The viewports of a placed window after its switch (screen: its size).
  void LayOutForScreen(Ogre::RenderWindow* renderWindow, int screenWidth, int screenHeight,
                       bool leaving);
  void AddOgreMedia();
  friend struct vusOgreContextTaken;
  // Called as a thread that took OGRE's GL context from the lock ends with it
  // still current: the context goes back to the lock for its next holder.
  void GiveBackContextOfEndingThread(void* context);

  const std::thread::id m_mainThread = std::this_thread::get_id();  // made on the main thread
  mutable vucCriticalSection m_lock;
  int m_lockDepth = 0;          // of the owning thread
  int m_sharedUsers = 0;        // threads besides the main one using OGRE
  bool m_releaseOnUnlock = false;
  vusPlatformGLCurrent m_released;  // GL context given up by the last holder
  Ogre::Root* m_root = nullptr;
  bool m_rootInitialised = false;
  Ogre::RenderWindow* m_currentWindow = nullptr;
  Ogre::SceneManager* m_currentSceneManager = nullptr;
  std::map<std::string, vucPlatformWindow*> m_windows;
  std::map<vucPlatformWindow*, bool> m_fullScreen;
  std::map<vucPlatformWindow*, vucWindowProcedure> m_previousProcedures;
  std::map<std::string, std::function<void()>> m_viewportLayouts;
  std::vector<std::string> m_plugins;
  std::unique_ptr<MiradorLoungeArchiveFactory> m_archiveFactory;
  std::unique_ptr<Ogre::LogManager> m_logManager;  ///< OGRE's log, to its file only
  Ogre::RenderWindow* m_primaryWindow = nullptr;  // hidden; owns OGRE's main GL context
  std::unique_ptr<vucPlatformWindow> m_primaryHost;  // the primary window's X window
  void* m_windowConnection = nullptr;  // OGRE's X connection for its windows
  vusFullScreenLayout m_layout;
  vueFullScreenSwitch m_fullScreenSwitch = vueFullScreenSwitch::Placed;
  bool m_rewriteResourceFailures = true;
  std::string m_ogreMediaFolder;  // OGRE's installation's unless set
  std::unique_ptr<vusShadowMediaWatch> m_shadowMediaWatch;  // while OGRE's shadow media are missing
};
