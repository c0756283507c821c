#include "platform/vuPlatformQuit.h"

#include <SDL_hints.h>
#include <signal.h>

#include <atomic>

#include "platform/vuPlatformMessageBoxProcess.h"

namespace {

std::atomic<bool> g_quit{false};

// Async-signal-safe: a lock-free store only.
void OnQuitSignal(int) { g_quit.store(true); }

void InstallHandlers() {
  struct sigaction action {};
  action.sa_handler = &OnQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

void PlatformInstallQuitHandlersEarly(char** env) {
  if (!PlatformIsMessageBoxProcess(env)) InstallHandlers();
}

void PlatformInstallQuitSignals() {
  // The window library would turn them into a quit event of its own.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  InstallHandlers();
}

bool PlatformQuitRequested() { return g_quit.load(); }

void PlatformClearQuitRequest() { g_quit.store(false); }
