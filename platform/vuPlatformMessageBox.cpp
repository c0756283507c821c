/*
 * Answers a message box by the first route that applies: an installed handler, the default answer
 * of an unattended run, or a real box shown by a process of its own. One table of buttons per kind
 * serves both the default answer and the box on screen, so the two cannot disagree. The handler
 * and the dialog hook are process-wide state, each under its own mutex, and may be changed from
 * any thread.
 */
#include "platform/vuPlatformMessageBox.h"

#include <SDL_messagebox.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/vuPlatformMessageBoxProcess.h"


namespace {

std::mutex g_messageBoxLock;
vucMessageBoxHandler g_messageBoxHandler;

std::mutex g_dialogHookLock;
bool g_dialogHookInstalled = false;
std::thread::id g_dialogHookThread;

bool EnvironmentSet(const char* name) {
  const char* value = std::getenv(name);
  // A variable that is set but empty counts as unset.
  return value && *value;
}

// The answer doubles as the SDL button id, so the id of the pressed button needs no translation
// back.
struct Button {
  int answer;
  const char* label;
};

// Buttons of each kind, left to right; the first is the default.
int KindButtons(int kind, const Button** buttons) {
  static const Button ok[] = {{vucMessageBoxAnswer_Ok, "OK"}};
  static const Button okCancel[] = {{vucMessageBoxAnswer_Ok, "OK"},
                                    {vucMessageBoxAnswer_Cancel, "Cancel"}};
  static const Button yesNo[] = {{vucMessageBoxAnswer_Yes, "Yes"}, {vucMessageBoxAnswer_No, "No"}};
  static const Button yesNoCancel[] = {{vucMessageBoxAnswer_Yes, "Yes"},
                                       {vucMessageBoxAnswer_No, "No"},
                                       {vucMessageBoxAnswer_Cancel, "Cancel"}};
  static const Button abortRetryIgnore[] = {{vucMessageBoxAnswer_Abort, "Abort"},
                                            {vucMessageBoxAnswer_Retry, "Retry"},
                                            {vucMessageBoxAnswer_Ignore, "Ignore"}};
  switch (kind) {
    case vucMessageBoxKind_OkCancel: *buttons = okCancel; return 2;
    case vucMessageBoxKind_YesNo: *buttons = yesNo; return 2;
    case vucMessageBoxKind_YesNoCancel: *buttons = yesNoCancel; return 3;
    case vucMessageBoxKind_AbortRetryIgnore: *buttons = abortRetryIgnore; return 3;
    default: *buttons = ok; return 1;
  }
}

}  // namespace

void SetMessageBoxHandler(vucMessageBoxHandler handler) {
  std::lock_guard<std::mutex> lock(g_messageBoxLock);
  g_messageBoxHandler = std::move(handler);
}

void PlatformInstallDialogHook() {
  std::lock_guard<std::mutex> lock(g_dialogHookLock);
  g_dialogHookInstalled = true;
  g_dialogHookThread = std::this_thread::get_id();
}

bool PlatformRemoveDialogHook() {
  std::lock_guard<std::mutex> lock(g_dialogHookLock);
  const bool installed = g_dialogHookInstalled;
  g_dialogHookInstalled = false;
  // A default-constructed id matches no running thread.
  g_dialogHookThread = std::thread::id();
  return installed;
}

bool PlatformDialogHookApplies() {
  std::lock_guard<std::mutex> lock(g_dialogHookLock);
  return g_dialogHookInstalled && g_dialogHookThread == std::this_thread::get_id();
}

int MessageBoxDefaultAnswer(int kind) {
  const Button* buttons;
  KindButtons(kind, &buttons);
  // The table order decides this: kind 3 (YesNoCancel) gives Yes, 3, and an unknown kind such as 9
  // gives Ok, 1.
  return buttons[0].answer;
}

bool MessageBoxUnattended() {
  const char* headless = std::getenv("VU_HEADLESS");
  return headless && *headless && std::strcmp(headless, "0") != 0;
}

bool MessageBoxIsHeadless() {
  return MessageBoxUnattended() || (!EnvironmentSet("DISPLAY") && !EnvironmentSet("WAYLAND_DISPLAY"));
}

int PlatformMessageBox(const char* caption, const char* text, int kind, int icon,
                       std::string* failure) {
  if (!caption) caption = "";
  if (!text) text = "";

  vucMessageBoxHandler handler;
  {
    // The handler is copied under the lock and called after its release, so a handler may open
    // another box or replace itself without a deadlock.
    std::lock_guard<std::mutex> lock(g_messageBoxLock);
    handler = g_messageBoxHandler;
  }
  // Asked before the environment, so scripted answers also win in an unattended run; the result is
  // passed on without a range check.
  if (handler) return handler(caption, text, kind, icon);
  if (MessageBoxUnattended()) return MessageBoxDefaultAnswer(kind);
  // Kept apart from the unattended case: a missing display answers None with a reason, not the
  // default.
  if (!EnvironmentSet("DISPLAY") && !EnvironmentSet("WAYLAND_DISPLAY")) {
    if (failure) *failure = "no display";
    return vucMessageBoxAnswer_None;
  }

  const Button* buttons;
  const int count = KindButtons(kind, &buttons);
  // Must hold the longest table of KindButtons, three buttons.
  SDL_MessageBoxButtonData data[3];
  for (int i = 0; i < count; ++i) {
    data[i].flags = 0;
    if (i == 0) data[i].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    // Escape presses Cancel or a sole button; YesNo and AbortRetryIgnore get no Escape button.
    if (buttons[i].answer == vucMessageBoxAnswer_Cancel || count == 1)
      data[i].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    data[i].buttonid = buttons[i].answer;
    data[i].text = buttons[i].label;
  }
  SDL_MessageBoxData box;
  std::memset(&box, 0, sizeof box);
  box.flags = icon == vucMessageBoxIcon_Error     ? SDL_MESSAGEBOX_ERROR
              : icon == vucMessageBoxIcon_Warning ? SDL_MESSAGEBOX_WARNING
                                                  : SDL_MESSAGEBOX_INFORMATION;
  // Keeps the table's order on screen.
  box.flags |= SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
  box.window = nullptr;
  box.title = caption;
  box.message = text;
  box.numbuttons = count;
  box.buttons = data;

  int pressed = -1;
  if (PlatformShowMessageBoxProcess(box, &pressed, failure) != 0) return vucMessageBoxAnswer_None;
  // Closing without a button leaves -1, which falls outside 1 to 7 and becomes None.
  return pressed >= vucMessageBoxAnswer_Ok && pressed <= vucMessageBoxAnswer_Ignore
             ? pressed
             : vucMessageBoxAnswer_None;
}
