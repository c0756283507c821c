#pragma once
// The splash window shown while the application initialises, and the
// settings of the waiting render that draws into it. The splash thread
// ("SplashScreenThread") owns the window: it makes it, shows it when the
// waiting render is ready (or after 10 s), and destroys it at Close, after
// the waiting render has stopped drawing into it (a window destroyed under a
// thread drawing into it with GL takes that thread down), removing the
// dialog hook if it is still installed.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class vucPlatformWindow;
class vucThread;
class vucThreadEvent;
class vucWaitingScene;

class vucSplashScreen {
 public:
  static constexpr uint32_t ReadyTimeoutMilliseconds = 10000;
  static constexpr uint32_t ShowTimeoutMilliseconds = 10000;

  vucSplashScreen();
  ~vucSplashScreen();
  vucSplashScreen(const vucSplashScreen&) = delete;
  vucSplashScreen& operator=(const vucSplashScreen&) = delete;

  /// Starts the splash thread, waits up to 10 s for its window, then
  /// installs the dialog hook on the calling thread: the boxes and dialogs it
  /// opens show above the splash.
  int Start();
  /// Waits up to 10 s for the window; -7 without a start.
  int WaitReady();
  /// Asks the splash thread to show its window; -7 without a start.
  int SignalShow();
  /// Removes the dialog hook when one is installed (the window stays until Close).
  void RemoveHook();
  /// Ends the splash thread, which destroys the window; harmless without a start.
  void Close();

  vucPlatformWindow* GetWindow() const;
  vucWaitingScene* GetWaitingScene() const { return m_waitingScene; }
  void SetWaitingScene(vucWaitingScene* scene) { m_waitingScene = scene; }

  int32_t width = 394;  ///< client size of the splash and the waiting render window
  int32_t height = 294;
  int32_t colourDepth = 32;
  int32_t fsaa = 0;
  bool gamma = false;
  std::string pixelFormat = "rgb32";

 private:
  static int ThreadBody(void* splash);

  vucWaitingScene* m_waitingScene = nullptr;  // not owned
  std::unique_ptr<vucThread> m_thread;
  std::unique_ptr<vucThreadEvent> m_showEvent;
  std::unique_ptr<vucThreadEvent> m_readyEvent;
  std::unique_ptr<vucThreadEvent> m_closeEvent;  // manual reset
  mutable std::mutex m_windowLock;
  std::unique_ptr<vucPlatformWindow> m_window;
};
