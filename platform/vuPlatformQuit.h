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
