/*
 * Turns SIGINT, SIGTERM and calls from the program into one atomic flag that is polled, with a
 * second flag that forces the exit code to 1.
 */
#include "platform/vuPlatformQuit.h"

#include <SDL_hints.h>
#include <signal.h>

#include <atomic>

#include "platform/vuPlatformMessageBoxProcess.h"

namespace {

std::atomic<bool> g_quit{false};
std::atomic<bool> g_quitWithFailure{false};

// Async-signal-safe: a lock-free store only.
void OnQuitSignal(int) { g_quit.store(true); }

void InstallHandlers() {
  struct sigaction action {};
  action.sa_handler = &OnQuitSignal;
  sigemptyset(&action.sa_mask);
  // Interrupted system calls that can restart do so instead of failing with EINTR, so the signal
  // shows only through the flag.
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

void PlatformClearQuitRequest() {
  g_quit.store(false);
  g_quitWithFailure.store(false);
}

void PlatformRequestQuit(bool failure) {
  // Stored before g_quit, so a thread that sees the quit also sees its failure.
  if (failure) g_quitWithFailure.store(true);
  g_quit.store(true);
}

int PlatformQuitExitCode(int code) { return g_quitWithFailure.load() ? 1 : code; }
