#pragma once
// A request to end the program from outside: SIGINT (Ctrl-C) and SIGTERM
// (kill) set a flag the program's loop reads, so the program ends the way it
// does when its window is closed (its files closed, its logs complete). The
// window library is told to leave these signals alone.

/// Installs the handlers; once per process, before the window library starts.
void PlatformInstallQuitSignals();
/// True once SIGINT or SIGTERM arrived after PlatformInstallQuitSignals.
bool PlatformQuitRequested();
/// Forgets an earlier request (tests).
void PlatformClearQuitRequest();

/// In a program's main file: installs the handlers before main, ahead of the
/// program's own static initialisation (only the dynamic loader and the
/// shared libraries' initialisation come first). A message box's process of
/// the program (priority 101) has ended by then.
#define VU_INSTALL_QUIT_SIGNALS_BEFORE_MAIN()                                        \
  __attribute__((constructor(102))) static void vuInstallQuitSignalsBeforeMain() { \
    PlatformInstallQuitSignals();                                                  \
  }
