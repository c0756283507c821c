/*
 * Asks the user to pick a list entry or to confirm a file to save. Both dialogs try an installed
 * handler first, then settle the matter without a window when message boxes are headless, and
 * otherwise show one through the platform's message box or list window functions. The list dialog
 * falls back to the preselected entry when nothing can be shown, while the save dialog returns
 * false. One mutex guards both handlers and is held only while they are set or copied.
 */
#include "platform/vuPlatformDialog.h"

#include <SDL_messagebox.h>

#include <cstring>
#include <mutex>

#include "platform/vuPlatformListWindow.h"
#include "platform/vuPlatformMessageBox.h"
#include "platform/vuPlatformMessageBoxProcess.h"

namespace {

std::mutex g_handlerLock;
vucListDialogHandler g_handler;

// Button ids: entry i is i + 1, so that 0 is left for "closed".
constexpr int kCancelButton = -2;

}  // namespace

void SetListDialogHandler(vucListDialogHandler handler) {
  std::lock_guard<std::mutex> lock(g_handlerLock);
  g_handler = std::move(handler);
}

int PlatformListDialog(const char* caption, const std::vector<std::string>& entries, int selected,
                       std::string* failure, const vusListDialogStyle& style) {
  if (!caption) caption = "";
  const int count = static_cast<int>(entries.size());
  // An empty list is answered before any handler or window is involved, so the code below can rely
  // on at least one entry.
  if (count == 0) return vucListDialog_Cancel;
  if (selected < 0 || selected >= count) selected = 0;

  vucListDialogHandler handler;
  {
    std::lock_guard<std::mutex> lock(g_handlerLock);
    // The handler is copied and called after the lock is released. It may thus install another
    // handler itself without deadlocking on the mutex.
    handler = g_handler;
  }
  int answer;
  if (handler) {
    answer = handler(caption, entries, selected);
  } else if (MessageBoxIsHeadless()) {
    // Unattended on purpose, or no display to show it on (said as for message boxes).
    if (failure && !MessageBoxUnattended()) *failure = "no display";
    answer = selected;
  } else if (style.topmost) {
    answer = ShowTopmostListWindow(caption, entries, selected, failure);
    // A window that could not be shown counts as accepting the preselected entry, not as a cancel.
    if (answer == vucListWindow_NotShown) answer = selected;
  } else {
    std::string text;
    for (int i = 0; i < count; ++i) {
      // The full entries stand in the message and the buttons carry just their numbers.
      text += std::to_string(i + 1) + ". " + entries[i] + "\n";
    }
    std::vector<std::string> labels;
    std::vector<SDL_MessageBoxButtonData> buttons(static_cast<size_t>(count) + 1);
    labels.reserve(static_cast<size_t>(count));
    // All labels are in place before the next loop takes their c_str pointers, as a growing vector
    // could move the strings. They must also live until the box has been answered.
    for (int i = 0; i < count; ++i) labels.push_back(std::to_string(i + 1));
    for (int i = 0; i < count; ++i) {
      buttons[i].flags = i == selected ? SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT : 0;
      buttons[i].buttonid = i + 1;
      buttons[i].text = labels[i].c_str();
    }
    buttons[count].flags = SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    buttons[count].buttonid = kCancelButton;
    buttons[count].text = "Cancel";

    SDL_MessageBoxData box;
    // Fields not set below, such as the parent window and the colour scheme, stay null.
    std::memset(&box, 0, sizeof box);
    box.flags = SDL_MESSAGEBOX_INFORMATION | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    box.title = caption;
    box.message = text.c_str();
    box.numbuttons = count + 1;
    box.buttons = buttons.data();
    int pressed = 0;
    if (PlatformShowMessageBoxProcess(box, &pressed, failure) != 0) {
      answer = selected;
    } else {
      // Ids count from 1 and answers from 0: button 3 gives entry 2. The Cancel button (-2) and a
      // closed box (0) fall outside the range and cancel.
      answer = pressed >= 1 && pressed <= count ? pressed - 1 : vucListDialog_Cancel;
    }
  }
  // Also bounds what a handler or the list window returned, so callers get a valid index or
  // vucListDialog_Cancel.
  return answer >= 0 && answer < count ? answer : vucListDialog_Cancel;
}

namespace {

vucSaveDialogHandler g_saveHandler;

// Must differ from kCancelButton and from 0, the value pressed holds before the box is answered.
constexpr int kSaveButton = 1;

}  // namespace

void SetSaveDialogHandler(vucSaveDialogHandler handler) {
  std::lock_guard<std::mutex> lock(g_handlerLock);
  g_saveHandler = std::move(handler);
}

bool PlatformSaveDialog(const vusSaveDialogRequest& request, std::string& chosen) {
  vucSaveDialogHandler handler;
  {
    std::lock_guard<std::mutex> lock(g_handlerLock);
    handler = g_saveHandler;
  }
  if (handler) return handler(request, chosen);
  // With nobody to confirm, nothing is saved: chosen stays as the caller passed it.
  if (MessageBoxIsHeadless()) return false;

  const std::string text = "Save the " + request.filterLabel + " (" + request.filterPattern +
                           ") as\n" + request.initialFile;
  SDL_MessageBoxButtonData buttons[2];
  std::memset(buttons, 0, sizeof buttons);
  buttons[0].flags = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
  buttons[0].buttonid = kSaveButton;
  buttons[0].text = "Save";
  buttons[1].flags = SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
  buttons[1].buttonid = kCancelButton;
  buttons[1].text = "Cancel";
  SDL_MessageBoxData box;
  std::memset(&box, 0, sizeof box);
  box.flags = SDL_MESSAGEBOX_INFORMATION;
  box.title = "Save As";
  box.message = text.c_str();
  box.numbuttons = 2;
  box.buttons = buttons;
  int pressed = 0;
  // Anything but a press of Save, a box that could not be shown included, returns false before
  // chosen is touched. The null argument means no failure text is asked for.
  if (PlatformShowMessageBoxProcess(box, &pressed, nullptr) != 0 || pressed != kSaveButton) return false;
  // The box has no field for typing, so the proposed name is the only one it can return.
  chosen = request.initialFile;
  return true;
}
