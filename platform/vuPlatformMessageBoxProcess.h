#pragma once
// SDL shows a message box on X in a forked copy of the calling process, which
// opens its own display connection. A copy made while another thread is inside
// Xlib (OGRE creating its GL window, the waiting render drawing) inherits that
// thread's locks without the thread and waits on them for ever: the box never
// shows, the copy ignores the quit signals it inherited the handlers of, and it
// keeps every file and lock the program held. So each box is shown by a fresh
// image of this program started for it alone (posix_spawn of /proc/self/exe),
// which shows the box before its own main runs and ends.

#include <SDL_messagebox.h>

#include <string>

/// Shows the box from a process of its own and waits for it. 0 with the id of
/// the pressed button in `pressed` (-1: closed without one); -1 when it could
/// not be shown or a quit signal (SIGINT, SIGTERM) ended it, the reason in
/// `error`. Any thread; boxes of several threads show side by side.
int PlatformShowMessageBoxProcess(const SDL_MessageBoxData& box, int* pressed, std::string* error);

/// Whether the environment is that of a box's process (read entry by entry:
/// usable before the libraries are initialised).
bool PlatformIsMessageBoxProcess(char** env);
