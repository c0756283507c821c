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
/// Asks the program to end as SIGTERM does, from any thread; with `failure`
/// its exit code becomes the failure code (PlatformQuitExitCode).
void PlatformRequestQuit(bool failure);
/// The program's exit code: `code`, or 1 once a quit was asked with failure.
int PlatformQuitExitCode(int code);

/// The handlers alone (no window-library hint), for the program's earliest
/// moment: env is the environment the process started with. A message box's
/// process of the program keeps the default actions, so that a quit signal
/// ends it.
void PlatformInstallQuitHandlersEarly(char** env);

/// In a program's main file: installs the handlers once the dynamic loader
/// has mapped and linked the shared libraries, before their initialisation
/// (the executable's .preinit_array), then again with the window library's
/// hint before the program's own static initialisation. Only the loader's own
/// work comes first: no code of the program can run then, so a signal in
/// that moment still ends the process by its default action. A message box's
/// process of the program (priority 101) has ended before the second step.
#define VU_INSTALL_QUIT_SIGNALS_BEFORE_MAIN()                                                  \
  static void vuInstallQuitHandlersEarly(int, char**, char** env) {                            \
    PlatformInstallQuitHandlersEarly(env);                                                     \
  }                                                                                            \
  __attribute__((section(".preinit_array"), used)) static void (*const vuQuitHandlersPreinit)( \
      int, char**, char**) = &vuInstallQuitHandlersEarly;                                      \
  __attribute__((constructor(102))) static void vuInstallQuitSignalsBeforeMain() {             \
    PlatformInstallQuitSignals();                                                              \
  }
