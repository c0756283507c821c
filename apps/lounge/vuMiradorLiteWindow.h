#pragma once
// The application's window and input: the single-instance guard, the own
// window that OGRE renders into, its window procedure with the popup menu,
// and the message pump. The window procedure handles closing, Escape and
// Alt+Enter at once and queues character keys and hooked mouse messages; the
// frame drains the queue on the main thread, where hooks and key-bound
// animations run.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/vuPlatformWindow.h"

/// One queued window message.
struct vusEventRecord {
  uint32_t message = 0;
  uint32_t wparam = 0;
  int32_t lparam = 0;
};

/// First-in first-out queue of at most 100 records, shared by the window
/// procedure and the frame.
class LockedEventQueue {
 public:
  static constexpr size_t Capacity = 100;
  /// False (record dropped) when 100 are waiting.
  bool Push(const vusEventRecord& record);
  /// False when empty.
  bool Pop(vusEventRecord& record);
  size_t Size() const;

 private:
  mutable std::mutex m_lock;
  std::deque<vusEventRecord> m_records;
};

/// The window section's fullscreen setting.
enum vucFullScreenSetting : int {
  vucFullScreenSetting_False,
  vucFullScreenSetting_True,
  vucFullScreenSetting_Prohibited,
};

/// Mouse hook slots, in the order of the application object's hook table.
enum vucMouseHookSlot : int {
  leftButtonDownHook,
  leftButtonUpHook,
  leftButtonDoubleClickHook,
  middleButtonDownHook,
  middleButtonUpHook,
  middleButtonDoubleClickHook,
  rightButtonDownHook,
  rightButtonUpHook,
  rightButtonDoubleClickHook,
  vucMouseHookSlot_Count
};

class vucMiradorLiteWindow {
 public:
  enum PumpMode { Immediate = 0, Drain = 1 };
  /// Edition hooks; clock time in seconds. False ends the main loop with a failure.
  using KeyHook = std::function<bool(double seconds, char character)>;
  using MouseHook = std::function<bool(double seconds, uint32_t wparam, int32_t lparam)>;
  /// Starts the animations bound to a character (when no key hook is set).
  using KeyBindings = std::function<void(char character)>;

  static constexpr const char* SingleInstanceMutexName = "6A0D4E21-93B7-4F5C-A812-D7C35E90B14F";
  /// Menu commands.
  enum : uint32_t { Command_AboutLounge = 10000, Command_AboutVostrel = 10001, Command_Close = 10002 };

  vucMiradorLiteWindow();
  ~vucMiradorLiteWindow();
  vucMiradorLiteWindow(const vucMiradorLiteWindow&) = delete;
  vucMiradorLiteWindow& operator=(const vucMiradorLiteWindow&) = delete;

  /// Takes the process family's single-instance mutex; throws
  /// vucApplicationError with the user-facing text when another program of
  /// the family holds it or it cannot be made.
  static void CreateSingleInstanceMutex();
  static void ReleaseSingleInstanceMutex();

  /// The hidden own window (full screen: borderless at the screen size, the
  /// cursor hidden), centred, its size cut to the screen; null without a display.
  vucPlatformWindow* CreateOwnWindow(bool fullScreen, const std::string& title, int width,
                                     int height);
  vucPlatformWindow* GetOwnWindow() const { return m_ownWindow.get(); }
  void DestroyOwnWindow();

  /// The right-click menu and the "PROHIBITED" full-screen setting (on by
  /// default); a program whose window has neither turns them off at start.
  static void SetMenuAndProhibition(bool on);
  /// The own window's procedure; its user data is this object.
  static int32_t WindowProc(vucPlatformWindow* window, uint32_t message, uint32_t wparam,
                            int32_t lparam);
  /// Immediate: one message from the window procedure; Drain: every queued
  /// record (the frame, with message 0). 0 tells the window procedure the
  /// message is handled. Hook failures throw vucApplicationError.
  int PumpMessages(uint32_t message, PumpMode mode, uint32_t wparam, int32_t lparam);
  void DispatchMouseHook(vucMouseHookSlot slot, const vusEventRecord& record, PumpMode mode);

  std::atomic<bool> running{false};
  vucFullScreenSetting fullScreen = vucFullScreenSetting_False;
  KeyHook keyHook;
  MouseHook mouseHooks[vucMouseHookSlot_Count];
  KeyBindings keyBindings;
  /// Alt+Enter; by default the OGRE runtime manager's switch of the
  /// application's render window.
  std::function<void()> toggleFullScreen;
  /// The recording key (a blank: the space bar), seen as the key goes down;
  /// null: keys never record.
  std::function<void()> toggleRecording;
  char recordingKey = ' ';
  LockedEventQueue queue;

 private:
  void ShowPopupMenu();
  /// Queues the record; a full queue drops it (the profile may report it).
  void Queue(const vusEventRecord& record);

  std::unique_ptr<vucPlatformWindow> m_ownWindow;
};
