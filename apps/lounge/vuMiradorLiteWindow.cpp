/*
 * Keeps a second program of the family from starting, opens the window and turns its messages into
 * calls of the hooks that are set. WindowProc passes each message to PumpMessages in Immediate
 * mode, which acts at once on closing, Escape, Alt+Enter and the recording key, and puts character
 * keys and hooked mouse messages in the queue. A PumpMessages call in Drain mode later empties
 * that queue and runs the hooks. The queue has its own lock, while the single-instance mutex and
 * the menu switch are shared by the whole process.
 */
#include "apps/lounge/vuMiradorLiteWindow.h"

#include <vector>

#include "core/Error/vuFailureCause.h"
#include "core/Base/vuException.h"
#include "apps/lounge/vuOgreManager.h"
#include "apps/lounge/vuProgramProfile.h"
#include "core/Base/vuString.h"
#include "core/Log/vuLog.h"
#include "core/System/vuClock.h"
#include "platform/vuPlatformDialog.h"
#include "platform/vuPlatformMessageBox.h"
#include "platform/vuPlatformNamedMutex.h"

namespace {

const char* const kMutexFailed = "Could not create mutex";
const char* const kAlreadyRunning =
    "Another Mirador Lounge application is already running.\nOnly one instance can be in "
    "execution at the same time.";
const char* const kKeyHookFailed = "Error : key processing function not successful.";
const char* const kMouseHookFailedPrefix = "Error : Callback on message ";
const char* const kMouseHookFailedSuffix = " not successful";
const char* const kAboutTitle = "About Vostrel";
const char* const kAboutText = "For more informations visit https://www.vostrel.com";
const char* const kMenuTitle = "Menu";
// Enabled entries of the popup menu with their commands ("&About
// MiradorLounge" is shown disabled and cannot be chosen).
struct MenuEntry {
  const char* text;
  uint32_t command;
};
// ShowPopupMenu uses the dialog's index directly on this table, so order and commands must stay
// paired: index 0 sends 10001, index 1 sends 10002.
const MenuEntry kMenu[] = {{"About Vostrel", vucMiradorLiteWindow::Command_AboutVostrel},
                           {"Close application", vucMiradorLiteWindow::Command_Close}};

// One mutex object for the process, made at first use; callers hold g_singleInstanceLock, so that
// testing IsHeld and creating the mutex are one step.
vucPlatformNamedMutex& SingleInstanceMutex() {
  static vucPlatformNamedMutex mutex;
  return mutex;
}
std::mutex g_singleInstanceLock;

// Gives the index into mouseHooks, or -1 for a message that has no slot; callers must test the
// sign before indexing.
int MouseSlotOf(uint32_t message) {
  switch (message) {
    case vucWindowMessage_LButtonDown: return leftButtonDownHook;
    case vucWindowMessage_LButtonUp: return leftButtonUpHook;
    case vucWindowMessage_LButtonDblClk: return leftButtonDoubleClickHook;
    case vucWindowMessage_MButtonDown: return middleButtonDownHook;
    case vucWindowMessage_MButtonUp: return middleButtonUpHook;
    case vucWindowMessage_MButtonDblClk: return middleButtonDoubleClickHook;
    case vucWindowMessage_RButtonDown: return rightButtonDownHook;
    case vucWindowMessage_RButtonUp: return rightButtonUpHook;
    case vucWindowMessage_RButtonDblClk: return rightButtonDoubleClickHook;
    default: return -1;
  }
}

}  // namespace

// ---------------------------------------------------------------- queue

bool LockedEventQueue::Push(const vusEventRecord& record) {
  // A full queue refuses the newest record and keeps the waiting ones, so what is handled stays in
  // arrival order.
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_records.size() >= Capacity) return false;
  m_records.push_back(record);
  return true;
}

bool LockedEventQueue::Pop(vusEventRecord& record) {
  // The lock is held only while the record is copied out, so a hook run for that record may queue
  // another without a deadlock. On an empty queue the caller's record is left as it was.
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_records.empty()) return false;
  record = m_records.front();
  m_records.pop_front();
  return true;
}

size_t LockedEventQueue::Size() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_records.size();
}

// ---------------------------------------------------------------- window

vucMiradorLiteWindow::vucMiradorLiteWindow() {
  // Only a default: the member is public and may be replaced, and an empty function turns
  // Alt+Enter off.
  toggleFullScreen = [] {
    vucOgreManager::GetSingleton().ToggleFullScreen(vucOgreManager::ApplicationWindowName, false);
  };
}

vucMiradorLiteWindow::~vucMiradorLiteWindow() { DestroyOwnWindow(); }

void vucMiradorLiteWindow::CreateSingleInstanceMutex() {
  std::lock_guard<std::mutex> lock(g_singleInstanceLock);
  // Held already (another application object of this process): refused alike.
  if (SingleInstanceMutex().IsHeld()) throw vucApplicationError(kAlreadyRunning);
  std::string error;
  switch (SingleInstanceMutex().Create(SingleInstanceMutexName, &error)) {
    case vucPlatformNamedMutex::Result_Created:
      return;
    case vucPlatformNamedMutex::Result_AlreadyExists:
      throw vucApplicationError(kAlreadyRunning);
    default:
      // The cause is stored before the throw because the exception carries only the fixed
      // user-facing text, not the system's error.
      SetFailureCause("single-instance mutex: " + error);
      throw vucApplicationError(kMutexFailed);
  }
}

void vucMiradorLiteWindow::ReleaseSingleInstanceMutex() {
  std::lock_guard<std::mutex> lock(g_singleInstanceLock);
  SingleInstanceMutex().Close();
}

vucPlatformWindow* vucMiradorLiteWindow::CreateOwnWindow(bool fullScreen, const std::string& title,
                                                         int width, int height) {
  int screenWidth = 0, screenHeight = 0;
  // Full screen measures the whole screen, a normal window only the work area.
  bool known = fullScreen ? vucPlatformWindow::GetScreenSize(screenWidth, screenHeight)
                          : vucPlatformWindow::GetWorkAreaSize(screenWidth, screenHeight);
  if (known) {
    width = std::min(width, screenWidth);
    height = std::min(height, screenHeight);
  }
  vusPlatformWindowDesc desc;
  desc.title = title;
  desc.width = width;
  desc.height = height;
  // Uses the size already cut to the screen. In a 1920 by 1040 area a 1280 by 720 window gets x =
  // 960 - 640 = 320 and y = 520 - 360 = 160.
  desc.x = screenWidth / 2 - width / 2;
  desc.y = screenHeight / 2 - height / 2;
  desc.borderless = fullScreen;
  desc.topmost = !fullScreen && ProgramProfile().ownWindowTopmost;
  std::string error;
  std::unique_ptr<vucPlatformWindow> window = vucPlatformWindow::Create(desc, &error);
  if (!window) {
    SetFailureCause("cannot open the window \"" + title + "\": " + error);
    return nullptr;
  }
  // Comes after the check above, so a window that could not be opened leaves the cursor visible.
  if (fullScreen) vucPlatformWindow::ShowCursor(false);
  // The user data goes in before the procedure, since WindowProc casts it back to this class and
  // ignores messages while it is null.
  window->SetUserData(this);
  window->SetProcedure(&vucMiradorLiteWindow::WindowProc);
  // This object keeps ownership. The returned pointer is good until DestroyOwnWindow, the next
  // successful CreateOwnWindow, which replaces the window, or the destructor.
  m_ownWindow = std::move(window);
  return m_ownWindow.get();
}

void vucMiradorLiteWindow::DestroyOwnWindow() { m_ownWindow.reset(); }

namespace {
// One switch for all windows of the process; atomic, so it can be set while a window procedure
// reads it.
std::atomic<bool> g_menuAndProhibition{true};
}  // namespace

void vucMiradorLiteWindow::SetMenuAndProhibition(bool on) { g_menuAndProhibition = on; }

int32_t vucMiradorLiteWindow::WindowProc(vucPlatformWindow* window, uint32_t message,
                                         uint32_t wparam, int32_t lparam) {
  auto* self = static_cast<vucMiradorLiteWindow*>(window->GetUserData());
  if (!self) return 1;
  if (g_menuAndProhibition && message == vucWindowMessage_Command) {
    // The command number is in the low 16 bits; the upper half is masked off before the
    // comparison.
    uint32_t command = wparam & 0xFFFF;
    if (command == Command_AboutLounge || command == Command_AboutVostrel)
      ShowMessageBox(kAboutTitle, kAboutText, vucMessageBoxKind_Ok, vucMessageBoxIcon_None);
    else if (command == Command_Close)
      window->Send(vucWindowMessage_Close);
  } else if (g_menuAndProhibition && message == vucWindowMessage_RButtonDown &&
             !self->mouseHooks[rightButtonUpHook]) {
    // The menu gives way to a right-button-up hook, which would otherwise compete for the same
    // click. The message still goes on to PumpMessages, so a right-button-down hook gets it as
    // well.
    self->ShowPopupMenu();
  }
  return self->PumpMessages(message, Immediate, wparam, lparam);
}

void vucMiradorLiteWindow::ShowPopupMenu() {
  std::vector<std::string> entries;
  for (const MenuEntry& entry : kMenu) entries.push_back(entry.text);
  int chosen = PlatformListDialog(kMenuTitle, entries, 0);
  // A negative index means nothing was chosen. The window is tested after the dialog, since it is
  // needed only now, to take the command.
  if (chosen < 0 || chosen >= static_cast<int>(entries.size()) || !m_ownWindow) return;
  m_ownWindow->Send(vucWindowMessage_Command, kMenu[chosen].command);
}

int vucMiradorLiteWindow::PumpMessages(uint32_t message, PumpMode mode, uint32_t wparam,
                                       int32_t lparam) {
  // 1 means not handled. In Drain mode the value is that of the last record, or 1 if the queue was
  // empty.
  int result = 1;
  for (;;) {
    vusEventRecord record{message, wparam, lparam};
    // Pop overwrites the record built from the arguments, so in Drain mode those do not matter.
    // The loop runs until the queue is empty, including records that hooks add meanwhile.
    if (mode == Drain && !queue.Pop(record)) break;
    switch (record.message) {
      case vucWindowMessage_Destroy:
      case vucWindowMessage_Close:
        // Only the flag is cleared here; the window itself stays until DestroyOwnWindow.
        running = false;
        result = 0;
        break;
      case vucWindowMessage_KeyDown: {
        result = 0;
        if (record.wparam == vucVirtualKey_Escape) {
          running = false;
          break;
        }
        const bool recordingKeyDown = mode == Immediate && toggleRecording;
        // A program that records takes the space bar of a blank recording
        // key, also when it has no recorder (the toggle then does nothing).
        if (mode == Immediate && ProgramProfile().recordsMovies &&
            record.wparam == vucVirtualKey_Space && recordingKey == ' ') {
          if (toggleRecording) toggleRecording();
          // Leaves before Queue, so this space bar never reaches the key hook or the key bindings.
          break;
        }
        char character = 0;
        // A key that yields no character is neither queued nor reported, yet counts as handled, as
        // result is already 0.
        if (!vucPlatformWindow::TranslateKey(record.wparam, record.lparam, character)) break;
        // Told when the key arrives and again when its queued copy is handled.
        if (ProgramProfile().keyStroked) ProgramProfile().keyStroked(character);
        if (mode == Immediate) {
          // The recording key is queued too after toggling, so with 'r' as the key, the key hook
          // or bindings still see the 'r' later.
          if (recordingKeyDown && character == recordingKey) toggleRecording();
          Queue(record);
        } else if (keyHook) {
          // The key hook takes precedence: with one set, the key bindings are not called. The time
          // passed is that of the draining, not of the key press.
          if (!keyHook(ClockGetSeconds(), character)) throw vucApplicationError(kKeyHookFailed);
        } else if (keyBindings) {
          keyBindings(character);
        }
        break;
      }
      case vucWindowMessage_SysKeyDown:
        // The "prohibited" setting blocks the switch only while the menu-and-prohibition flag is
        // on; with the flag off, Alt+Enter works under that setting as well.
        if (record.wparam == vucVirtualKey_Return &&
            (fullScreen != vucFullScreenSetting_Prohibited || !g_menuAndProhibition) &&
            toggleFullScreen)
          toggleFullScreen();
        result = 0;
        break;
      default: {
        int slot = MouseSlotOf(record.message);
        if (slot >= 0) DispatchMouseHook(static_cast<vucMouseHookSlot>(slot), record, mode);
        result = 1;
        break;
      }
    }
    // Immediate mode handles just the one message it was given and must not touch the queue's
    // older records.
    if (mode == Immediate) break;
  }
  return result;
}

void vucMiradorLiteWindow::Queue(const vusEventRecord& record) {
  if (queue.Push(record)) return;
  if (auto report = ProgramProfile().queueOverflow) report(record.message, record.wparam, record.lparam);
}

void vucMiradorLiteWindow::DispatchMouseHook(vucMouseHookSlot slot, const vusEventRecord& record,
                                             PumpMode mode) {
  const MouseHook& hook = mouseHooks[slot];
  // Without a hook the message is not queued, so unused mouse messages take none of the 100
  // places.
  if (!hook) return;
  if (mode == Immediate) {
    Queue(record);
    return;
  }
  // Reached in Drain mode only, so the hook runs in the caller of the drain and its exception
  // surfaces there, not in the window procedure.
  if (!hook(ClockGetSeconds(), record.wparam, record.lparam))
    throw vucApplicationError(kMouseHookFailedPrefix + std::to_string(record.message) +
                              kMouseHookFailedSuffix);
}
