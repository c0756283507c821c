#include "apps/lounge/vuOgreWaitingRender.h"

#include <atomic>

#include <OgreCamera.h>
#include <OgreMaterialManager.h>
#include <OgreRenderWindow.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreViewport.h>

#include "apps/lounge/vuApplicationUtilities.h"
#include "apps/lounge/vuInitializationProgress.h"
#include "apps/lounge/vuOgreManager.h"
#include "apps/lounge/vuProgramProfile.h"
#include "apps/lounge/vuSplashScreen.h"
#include "apps/lounge/vuWaitingScene.h"
#include "core/Base/vuException.h"
#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "core/System/vuThread.h"
#include "platform/vuPlatformThread.h"
#include "platform/vuPlatformWindow.h"

namespace {

const char* const kThreadName = "Ogre Waiting Render";
const char* const kNoScene = "Error in initializing of the splash screen interface.";
const char* const kThreadFailed = "Error in waiting render thread: %s";
const char* const kThreadFailedUnknown = "Unknowed exception in Waiting render thread";
const char* const kCameraName = "Waiting/Camera/0";
const char* const kNotWaited = "%s: the waiting render could not be waited for (%d): %s\n";
constexpr uint32_t kPauseBetweenFramesMilliseconds = 10;
constexpr int kNoSplash = -8;
constexpr int kFailed = -10;

// The waiting render's window: a close reaches nobody (the splash has no parent).
int32_t WaitingWindowProc(vucPlatformWindow*, uint32_t, uint32_t, int32_t) { return 1; }

}  // namespace

vucOgreWaitingRender::vucOgreWaitingRender() = default;

vucOgreWaitingRender::~vucOgreWaitingRender() = default;

namespace {
std::atomic<vucOgreWaitingRender*> g_existingRender{nullptr};
}  // namespace

vucOgreWaitingRender& vucOgreWaitingRender::GetSingleton() {
  // Never destroyed: at the process's end its thread may still run (a start
  // that ends on an error), and nothing may wait for it or free what it uses.
  static vucOgreWaitingRender* render = [] {
    vucOgreWaitingRender* made = new vucOgreWaitingRender();
    g_existingRender.store(made);
    return made;
  }();
  return *render;
}

vucOgreWaitingRender* vucOgreWaitingRender::GetExisting() { return g_existingRender.load(); }

bool vucOgreWaitingRender::Start(const std::string& ogreFolder, vucSplashScreen* splash,
                                 const std::string& mediaFolder) {
  if (m_started) return false;
  m_ogreFolder = ogreFolder;
  m_mediaFolder = mediaFolder;
  m_splash = splash;
  m_running = true;
  m_tearingDown = false;
  m_tornDown = false;
  m_waitingResources.clear();
  m_sceneManager = nullptr;
  m_progressCallback = &SetWaitingSceneValue;
  // From now on OGRE's GL context goes with the manager's lock (a context the
  // calling thread holds is given up here).
  m_shared = std::make_unique<vucOgreManager::SharedUse>(vucOgreManager::GetSingleton());
  m_thread = std::make_unique<vucThread>();
  if (m_thread->Start(kThreadName, &vucOgreWaitingRender::ThreadBody, this) != 0) {
    m_thread.reset();
    m_shared.reset();
    return false;
  }
  m_thread->SetPriority(0);
  m_started = true;
  return true;
}

int vucOgreWaitingRender::ThreadBody(void* self) {
  auto* render = static_cast<vucOgreWaitingRender*>(self);
  return render->Run(render->m_splash);
}

int vucOgreWaitingRender::Run(vucSplashScreen* splash) {
  vucOgreManager& manager = vucOgreManager::GetSingleton();
  // The last thing this thread does: the main thread has OGRE to itself again.
  struct EndSharedUse {
    std::unique_ptr<vucOgreManager::SharedUse>& shared;
    ~EndSharedUse() { shared.reset(); }
  } endSharedUse{m_shared};
  if (!splash) return kNoSplash;
  // A stop asked during the set-up ends it at the next step: no thread is
  // killed here, so the stop would otherwise wait for the whole set-up (seconds
  // of the software GL driver on a busy machine) before the program can end.
  struct Stopped {};
  auto stopIfAsked = [this] {
    if (!m_running) throw Stopped();
  };
  try {
    m_waitingScene = splash->GetWaitingScene();
    if (!m_waitingScene) throw vucException(kNoScene);
    stopIfAsked();
    manager.CreateRoot(m_ogreFolder);
    stopIfAsked();
    manager.SetHostWindow(WindowName, splash->GetWindow());
    vusRenderWindowParameters parameters;
    parameters.name = WindowName;
    parameters.width = static_cast<unsigned>(splash->width);
    parameters.height = static_cast<unsigned>(splash->height);
    parameters.colourDepth = static_cast<unsigned>(splash->colourDepth);
    parameters.vsync = false;
    parameters.fsaa = static_cast<unsigned>(splash->fsaa);
    parameters.gamma = splash->gamma;
    parameters.pixel = splash->pixelFormat;
    parameters.fullScreen = false;
    parameters.procedure = WaitingWindowProc;
    Ogre::RenderWindow* window = manager.CreateRenderWindow(parameters);
    stopIfAsked();
    // Its own, by pointer: the main thread may make another current meanwhile.
    Ogre::SceneManager* sceneManager = manager.CreateSceneManager(SceneManagerName);
    m_waitingResources = m_mediaFolder;
    if (!m_waitingResources.empty() && m_waitingResources.back() != '/' &&
        m_waitingResources.back() != '\\')
      m_waitingResources += '/';
    m_waitingResources += ArchiveName;
    manager.AddWaitingResources(m_waitingResources);
    stopIfAsked();
    {
      vucOgreManager::ScopedLock lock(manager);
      Ogre::MaterialManager::getSingleton().setDefaultTextureFiltering(Ogre::TFO_NONE);
      m_sceneManager = sceneManager;
      Ogre::Camera* camera = m_sceneManager->createCamera(kCameraName);
      Ogre::Viewport* viewport = window->addViewport(camera, 0, 0, 0, 1, 1);
      camera->setAspectRatio(static_cast<Ogre::Real>(viewport->getActualWidth()) /
                             static_cast<Ogre::Real>(viewport->getActualHeight()));
      m_waitingScene->Build(m_sceneManager);
      m_waitingScene->SetupViewport(viewport);
      manager.GetRoot()->addFrameListener(this);
    }
    splash->SignalShow();
    {
      // Frames run with the lock held; frameEnded lets it go between them.
      struct FrameLock {
        vucOgreWaitingRender& render;
        explicit FrameLock(vucOgreWaitingRender& r) : render(r) {
          vucOgreManager::GetSingleton().Lock();
          render.m_holdsFrameLock = true;
        }
        ~FrameLock() { render.ReleaseFrameLock(); }
      } frameLock(*this);
      manager.RunRenderLoop(WindowName);
    }
    TearDown(false);
    return 0;
  } catch (const Stopped&) {
    ReleaseFrameLock();
    splash->SignalShow();
    try {
      TearDown(false);
    } catch (...) {
    }
    return 0;
  } catch (const std::exception& e) {
    ReleaseFrameLock();
    splash->SignalShow();
    VU_LOG_ERROR(kThreadFailed, e.what());
  } catch (...) {
    ReleaseFrameLock();
    splash->SignalShow();
    VU_LOG_ERROR("%s", kThreadFailedUnknown);
  }
  // What was made before the failure goes too: the splash window outlives none of it.
  try {
    TearDown(false);
  } catch (...) {
  }
  return kFailed;
}

void vucOgreWaitingRender::ReleaseFrameLock() {
  if (!m_holdsFrameLock) return;
  m_holdsFrameLock = false;
  vucOgreManager::GetSingleton().Unlock();
}

bool vucOgreWaitingRender::frameStarted(const Ogre::FrameEvent& event) {
  if (m_running) {
    try {
      if (ProgressCallback callback = m_progressCallback)
        callback(static_cast<float>(GetInitializationProgress()));
      m_waitingScene->Update(m_sceneManager, event);
      // Asked last, after the pause between frames: a splash another client
      // destroyed meanwhile is not drawn into (the software GL driver sizes a
      // drawable that is gone from unset values, a frame of seconds).
      vucPlatformWindow* host = vucOgreManager::GetSingleton().GetHostWindow(WindowName);
      if (!host || !host->IsTakenAway()) return true;
    } catch (...) {
      // A failed update ends the loop like a stop.
    }
  }
  ReleaseFrameLock();
  return false;
}

bool vucOgreWaitingRender::frameEnded(const Ogre::FrameEvent&) {
  if (!m_running) {
    PlatformYield();
    return false;
  }
  ReleaseFrameLock();  // yields
  PlatformSleepMilliseconds(kPauseBetweenFramesMilliseconds);
  PlatformYield();
  vucOgreManager::GetSingleton().Lock();
  m_holdsFrameLock = true;
  return true;
}

void vucOgreWaitingRender::TearDown(bool fromStop) {
  vucOgreManager& manager = vucOgreManager::GetSingleton();
  vucOgreManager::ScopedLock lock(manager);
  if (m_tearingDown.exchange(true)) return;
  auto removeResources = [&] {
    if (!m_waitingResources.empty()) manager.RemoveWaitingResources(m_waitingResources);
  };
  auto removeListener = [&] {
    if (manager.GetRoot()) manager.GetRoot()->removeFrameListener(this);
  };
  if (fromStop) {
    manager.DestroyRenderWindow(WindowName);
    removeResources();
    removeListener();
    manager.DestroySceneManager(SceneManagerName);
  } else {
    removeResources();
    removeListener();
    manager.DestroySceneManager(SceneManagerName);
    manager.DestroyRenderWindow(WindowName);
  }
  // The scene's own rectangles, detached with the scene manager, go while OGRE lives.
  if (m_waitingScene) m_waitingScene->Destroy();
  m_sceneManager = nullptr;
  m_tornDown = true;
}

bool vucOgreWaitingRender::Stop() {
  if (!m_started) {
    PlatformYield();
    return true;
  }
  m_running = false;
  PlatformYield();
  bool result = true;
  const int waited = m_thread->WaitTimeout();
  if (waited != 0) {
    if (waited == VU_WAIT_TIMEOUT) {
      // No thread is killed: it was asked to stop, so wait for it to end.
      LogConsoleError("%s: the waiting render did not end within %u ms\n",
                      ProgramName(ProgramProfile()).c_str(), vucThread::WaitTimeoutMilliseconds);
      m_thread->Terminate();
      result = false;
    } else {
      std::string reason;
      LogConsoleError(kNotWaited, ProgramName(ProgramProfile()).c_str(), waited,
                      GetLastSystemErrorText(reason).c_str());
    }
    TearDown(true);
  }
  m_thread.reset();
  m_started = false;
  PlatformYield();
  return result;
}
