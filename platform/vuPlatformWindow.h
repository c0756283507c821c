#pragma once
// Top-level windows, their messages and the screen (SDL2 on X11). A window
// is created hidden; its messages (the numbers below, as the engine's window
// procedures know them) queue per window and are handed to its procedure by
// PumpMessages on the thread that created the window. Every function may be
// called from any thread: the layer serialises its use of SDL.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

/// Message numbers of the engine's window procedures.
enum vucWindowMessage : uint32_t {
  vucWindowMessage_Destroy = 0x0002,
  vucWindowMessage_Close = 0x0010,
  vucWindowMessage_KeyDown = 0x0100,
  vucWindowMessage_KeyUp = 0x0101,
  vucWindowMessage_SysKeyDown = 0x0104,  ///< a key pressed with Alt held
  vucWindowMessage_SysKeyUp = 0x0105,
  vucWindowMessage_Command = 0x0111,
  vucWindowMessage_MouseMove = 0x0200,
  vucWindowMessage_LButtonDown = 0x0201,
  vucWindowMessage_LButtonUp = 0x0202,
  vucWindowMessage_LButtonDblClk = 0x0203,
  vucWindowMessage_RButtonDown = 0x0204,
  vucWindowMessage_RButtonUp = 0x0205,
  vucWindowMessage_RButtonDblClk = 0x0206,
  vucWindowMessage_MButtonDown = 0x0207,
  vucWindowMessage_MButtonUp = 0x0208,
  vucWindowMessage_MButtonDblClk = 0x0209,
  vucWindowMessage_User = 0x0400,
};

/// Key codes in wparam of the key messages: 'A'..'Z' and '0'..'9' for letters
/// and digits, else these, else the key's character (printable ASCII).
enum vucVirtualKey : uint32_t {
  vucVirtualKey_Back = 8,
  vucVirtualKey_Tab = 9,
  vucVirtualKey_Return = 13,
  vucVirtualKey_Escape = 27,
  vucVirtualKey_Space = 32,
};

// lparam of the key messages: bits 16..23 the scan code, bit 25 Shift held,
// bit 26 Caps Lock on, bit 27 Ctrl held, bit 29 Alt held.
// lparam of the mouse messages: x in bits 0..15, y in bits 16..31 (client
// pixels); wparam the buttons held (1 left, 2 right, 0x10 middle).

class vucPlatformWindow;

/// Answers the message; the window carries the procedure's user data (GetUserData).
using vucWindowProcedure = int32_t (*)(vucPlatformWindow* window, uint32_t message,
                                       uint32_t wparam, int32_t lparam);

struct vusPlatformWindowDesc {
  std::string title;
  int x = 0;  ///< screen position of the client area
  int y = 0;
  int width = 640;  ///< client size, pixels
  int height = 480;
  bool borderless = false;
  bool topmost = false;
  /// A tool window: no task-bar entry (skip-taskbar state, utility type).
  bool toolWindow = false;
};

class vucPlatformWindow {
 public:
  /// Messages waiting for a window beyond this are dropped.
  static constexpr size_t MaxQueuedMessages = 1000;

  /// A hidden window; null (with the reason in `error`) without a display.
  static std::unique_ptr<vucPlatformWindow> Create(const vusPlatformWindowDesc& desc,
                                                   std::string* error = nullptr);
  ~vucPlatformWindow();
  vucPlatformWindow(const vucPlatformWindow&) = delete;
  vucPlatformWindow& operator=(const vucPlatformWindow&) = delete;

  /// The X11 window id (what OGRE takes as the window handle).
  uint64_t GetNativeHandle() const;
  uint32_t GetId() const { return m_id; }

  /// Installs the procedure; answers the one it replaces (null at first).
  vucWindowProcedure SetProcedure(vucWindowProcedure procedure);
  vucWindowProcedure GetProcedure() const;
  void SetUserData(void* userData);
  void* GetUserData() const;

  /// Calls the procedure now, on the calling thread; 0 without one.
  int32_t Send(uint32_t message, uint32_t wparam = 0, int32_t lparam = 0);
  /// Queues the message for the next pump of the window's thread.
  bool Post(uint32_t message, uint32_t wparam = 0, int32_t lparam = 0);

  /// True once another client destroyed the window (the program then ends
  /// as on a close): nothing may be drawn into it or read from it any more.
  bool IsTakenAway() const;

  void Show();
  void Hide();
  /// Under a window manager, returns once it has iconified the window (at
  /// most a second); without one the window stays as it is.
  void Minimize();
  void Restore();
  /// Full screen: the window covers the whole screen without a frame, above
  /// the desktop's panels (the window manager's full-screen state where one
  /// runs, else a borderless window at the screen's place and size). False
  /// ends that state; the caller then gives the window its frame, place and size.
  void SetFullScreen(bool fullScreen);
  bool IsShown() const;
  void SetBordered(bool bordered);
  void SetPosition(int x, int y);
  void SetClientSize(int width, int height);
  void GetClientSize(int& width, int& height) const;
  void GetPosition(int& x, int& y) const;
  /// Waits until the window system has carried out every request made so
  /// far (others then see the new size and place).
  void Sync();
  /// Paints an 8-bit blue-green-red image (rows `stride` bytes apart) into the
  /// client area from its top left corner, clipped to the client size. False
  /// for bad arguments or when the window system refuses.
  bool PaintBGR(const uint8_t* pixels, int width, int height, int stride);
  /// The client area as the window system shows it: red, green, blue per
  /// pixel, top row first. False while the window is not on screen.
  bool ReadClientPixels(std::vector<uint8_t>& rgb, int& width, int& height) const;

  /// Reads pending window-system events into the queues, then hands every
  /// queued message of the calling thread's windows to their procedures.
  /// Answers the count handed over.
  static int PumpMessages();
  /// Whole screen, pixels; false without a display.
  static bool GetScreenSize(int& width, int& height);
  /// The screen less the desktop's panels.
  static bool GetWorkAreaSize(int& width, int& height);
  static void ShowCursor(bool show);
  /// The character of a key message (its wparam and lparam): false when the
  /// key gives none (function keys, Ctrl held).
  static bool TranslateKey(uint32_t wparam, int32_t lparam, char& character);
  /// True when a display can be opened; else `reason` (if given) says why.
  static bool IsDisplayAvailable(std::string* reason = nullptr);
  /// Makes this layer's X error handler Xlib's again (once the display is
  /// open): a library that set its own for a while and left on a failure
  /// without putting the previous one back leaves errors to it.
  static void RestoreXErrorHandler();

 private:
  vucPlatformWindow() = default;
  struct Impl;
  std::unique_ptr<Impl> m_impl;
  uint32_t m_id = 0;
};
