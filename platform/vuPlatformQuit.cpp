#include "platform/vuPlatformQuit.h"

#include <SDL_hints.h>
#include <signal.h>

#include <atomic>

namespace {

std::atomic<bool> g_quit{false};

// Async-signal-safe: a lock-free store only.
void OnQuitSignal(int) { g_quit.store(true); }

}  // namespace

void PlatformInstallQuitSignals() {
  // The window library would turn them into a quit event of its own.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  struct sigaction action {};
  action.sa_handler = &OnQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool PlatformQuitRequested() { return g_quit.load(); }

void PlatformClearQuitRequest() { g_quit.store(false); }
