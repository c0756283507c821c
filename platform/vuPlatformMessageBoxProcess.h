#pragma once
// SDL shows a message box on X in a forked copy of the calling process, which
// opens its own display connection. A copy made while another thread is inside
// Xlib (OGRE creating its GL window, the waiting render drawing) inherits that
// thread's locks without the thread and waits on them for ever: the box never
// shows, the copy ignores the quit signals it inherited the handlers of, and it
// keeps every file and lock the program held. So each box is shown by a
// process started for it alone (posix_spawn, the box as arguments, no shell):
// the small box program vu_message_box, found beside the program or in the
// build tree, which links SDL and the box code only and shows a box within a
// few tens of milliseconds; without it, a fresh image of this program
// (/proc/self/exe), which shows the box before its own main runs but loads
// all of the program's libraries first (up to one or two seconds).

#include <SDL_messagebox.h>

#include <string>

/// Shows the box from a process of its own and waits for it. 0 with the id of
/// the pressed button in `pressed` (-1: closed without one); -1 when it could
/// not be shown or a quit signal (SIGINT, SIGTERM) ended it, the reason in
/// `error`. A box whose window does not show within a bound (a few times what
/// its process took to start, 5 s at least, 60 s at most from its start) is
/// ended and answers as closed without a button, with one line on standard
/// error. Any thread; boxes of several threads show side by side.
int PlatformShowMessageBoxProcess(const SDL_MessageBoxData& box, int* pressed, std::string* error);

/// Whether the environment is that of a box's process (read entry by entry:
/// usable before the libraries are initialised).
bool PlatformIsMessageBoxProcess(char** env);
