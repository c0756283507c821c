#pragma once
// Renders the waiting scene into the splash window on a thread of its own
// ("Ogre Waiting Render") while the main thread initialises. The two threads
// take turns on OGRE through the runtime manager's lock: the waiting render
// holds it while it renders a frame and leaves it free for at least 10 ms
// between frames.

#include <OgreFrameListener.h>

#include <atomic>
#include <memory>
#include <string>

#include "apps/lounge/vuOgreManager.h"

class vucSplashScreen;
class vucThread;
class vucWaitingScene;

class vucOgreWaitingRender : public Ogre::FrameListener {
 public:
  static constexpr const char* WindowName = "WaitingRender";
  static constexpr const char* SceneManagerName = "WaitingRenderSM";
  static constexpr const char* ArchiveName = "splash.zip";

  static vucOgreWaitingRender& GetSingleton();
  /// The waiting render when GetSingleton has made it, else null (never makes it).
  static vucOgreWaitingRender* GetExisting();
  ~vucOgreWaitingRender() override;

  /// Starts the thread that renders the splash's waiting scene into its
  /// window: ogreFolder receives OGRE's log, mediaFolder holds "splash.zip".
  /// False when the thread cannot start.
  bool Start(const std::string& ogreFolder, vucSplashScreen* splash, const std::string& mediaFolder);
  /// Stops the frames cooperatively and waits for the thread; the OGRE
  /// objects of the waiting render are removed once. False only when the
  /// thread did not end within 4000 ms (it is then waited for to its end).
  bool Stop();
  bool IsStarted() const { return m_started; }
  /// Receives the initialisation progress before each waiting frame;
  /// SetWaitingSceneValue from Start on.
  using ProgressCallback = void (*)(float progress);
  ProgressCallback GetProgressCallback() const { return m_progressCallback; }
  bool IsTornDown() const { return m_tornDown; }

  bool frameStarted(const Ogre::FrameEvent& event) override;
  bool frameEnded(const Ogre::FrameEvent& event) override;

 private:
  vucOgreWaitingRender();
  static int ThreadBody(void* self);
  int Run(vucSplashScreen* splash);
  /// Removes the OGRE objects once: in the stop's order from Stop, else in the thread's.
  void TearDown(bool fromStop);
  void ReleaseFrameLock();

  std::atomic<bool> m_running{true};
  std::unique_ptr<vucThread> m_thread;
  std::unique_ptr<vucOgreManager::SharedUse> m_shared;
  bool m_started = false;
  std::string m_ogreFolder;
  std::string m_mediaFolder;
  vucSplashScreen* m_splash = nullptr;
  vucWaitingScene* m_waitingScene = nullptr;
  std::string m_waitingResources;
  Ogre::SceneManager* m_sceneManager = nullptr;
  bool m_holdsFrameLock = false;  // the waiting thread holds the manager's lock
  std::atomic<bool> m_tearingDown{false};  // the one teardown has begun
  std::atomic<bool> m_tornDown{false};
  std::atomic<ProgressCallback> m_progressCallback{nullptr};
};
