/*
 * Runs the splash window on its own thread and steers it with three events. Start creates the
 * events before the thread that uses them, then waits for the ready event; the thread makes the
 * window, signals ready, waits to show it, then waits for the close event. Close sets the events,
 * joins the thread and only then frees them. The window pointer is shared between threads under
 * m_windowLock.
 */
#include "apps/lounge/vuSplashScreen.h"

#include <algorithm>

#include "apps/lounge/vuProgramProfile.h"
#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "core/System/vuThread.h"
#include "core/System/vuThreadEvent.h"
#include "platform/vuPlatformMessageBox.h"
#include "platform/vuPlatformWindow.h"

namespace {

const char* const kSplashThreadName = "SplashScreenThread";
const char* const kWindowTitle = "Waiting Render";
constexpr int kNoEvent = -7;

}  // namespace

vucSplashScreen::vucSplashScreen() = default;

vucSplashScreen::~vucSplashScreen() { Close(); }

int vucSplashScreen::Start() {
  m_showEvent = std::make_unique<vucThreadEvent>();
  m_readyEvent = std::make_unique<vucThreadEvent>();
  m_closeEvent = std::make_unique<vucThreadEvent>();
  m_showEvent->Create(false);
  m_readyEvent->Create(false);
  // Manual reset keeps the close event set, so the thread sees it even when it reaches that wait
  // later.
  m_closeEvent->Create(true);
  m_thread = std::make_unique<vucThread>();
  int result = m_thread->Start(kSplashThreadName, &vucSplashScreen::ThreadBody, this);
  if (result != 0) {
    // Without a thread object Close skips the join; the events stay until Close.
    m_thread.reset();
    return result;
  }
  m_thread->SetPriority(0);
  // The hook is installed even when this wait times out, and the wait's result becomes Start's
  // answer.
  const int ready = m_readyEvent->Wait(ReadyTimeoutMilliseconds);
  PlatformInstallDialogHook();
  return ready;
}

int vucSplashScreen::WaitReady() {
  return m_readyEvent ? m_readyEvent->Wait(ReadyTimeoutMilliseconds) : kNoEvent;
}

int vucSplashScreen::SignalShow() { return m_showEvent ? m_showEvent->Set() : kNoEvent; }

void vucSplashScreen::RemoveHook() {
  PlatformRemoveDialogHook();
  if (m_showEvent) m_showEvent->Set();
}

void vucSplashScreen::Close() {
  if (m_thread) {
    // Set before the show event, so a thread released from the show wait finds the close request
    // already there. The join comes before m_windowLock is taken below, since the thread needs
    // that lock to destroy its window.
    m_closeEvent->Set();
    m_showEvent->Set();  // a thread still waiting to show goes on
    m_thread->Wait();
    m_thread.reset();
  }
  {
    std::lock_guard<std::mutex> lock(m_windowLock);
    m_window.reset();
  }
  m_showEvent.reset();
  m_readyEvent.reset();
  m_closeEvent.reset();
}

// The lock covers reading the pointer, not its use: the window can be used only until Close. The
// mutex is not recursive, so callers must not hold it.
vucPlatformWindow* vucSplashScreen::GetWindow() const {
  std::lock_guard<std::mutex> lock(m_windowLock);
  return m_window.get();
}

int vucSplashScreen::ThreadBody(void* argument) {
  auto* splash = static_cast<vucSplashScreen*>(argument);
  int areaWidth = splash->width, areaHeight = splash->height;
  vucPlatformWindow::GetWorkAreaSize(areaWidth, areaHeight);
  vusPlatformWindowDesc desc;
  desc.title = kWindowTitle;
  desc.width = std::min<int>(splash->width, areaWidth);
  desc.height = std::min<int>(splash->height, areaHeight);
  // Centres the window: a 1920 x 1040 area with a 394 x 294 splash gives x = 960 - 197 = 763 and y
  // = 520 - 147 = 373.
  desc.x = areaWidth / 2 - desc.width / 2;
  desc.y = areaHeight / 2 - desc.height / 2;
  desc.borderless = true;
  std::string error;
  {
    std::lock_guard<std::mutex> lock(splash->m_windowLock);
    splash->m_window = vucPlatformWindow::Create(desc, &error);
    // The start goes on without it: a warning now, no cause left for a later
    // failure. Without a display the start's own failure says so, once.
    if (!splash->m_window && vucPlatformWindow::IsDisplayAvailable(nullptr))
      LogConsoleError("%s: cannot open the splash window: %s\n",
                      ProgramName(ProgramProfile()).c_str(), error.c_str());
  }
  // Set even when no window could be made, so Start does not sit out its timeout.
  splash->m_readyEvent->Set();
  splash->m_showEvent->Wait(ShowTimeoutMilliseconds);
  if (vucPlatformWindow* window = splash->GetWindow()) window->Show();
  // The window stays until Close, not only until RemoveHook: the waiting
  // render may still draw into it.
  splash->m_closeEvent->Wait(vucThreadEvent::Infinite);
  PlatformRemoveDialogHook();  // a close without RemoveHook
  std::lock_guard<std::mutex> lock(splash->m_windowLock);
  splash->m_window.reset();
  return 0;
}
