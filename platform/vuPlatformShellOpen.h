#pragma once
// Opening a web address or a file with the desktop's default program
// (xdg-open). The address is passed as one argument, never through a shell;
// the call does not wait for the program. Tests record the calls through a handler.

#include <functional>
#include <string>

/// Receives every open in place of xdg-open; returns what PlatformShellOpen answers.
using vucShellOpenHandler = std::function<int(const std::string& address)>;

/// Installs the handler for all threads; an empty handler restores xdg-open.
void SetShellOpenHandler(vucShellOpenHandler handler);

/// Starts xdg-open with the address: 0, EINVAL for an empty address or one that
/// xdg-open would read as an option ('-' first) or that holds control
/// characters, else the errno value of the failed start (ENOENT without xdg-open).
int PlatformShellOpen(const std::string& address);
