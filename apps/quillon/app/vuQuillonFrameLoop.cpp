#include "apps/quillon/app/vuQuillonFrameLoop.h"

#include "apps/lounge/vuMiradorLiteWindow.h"
#include "apps/lounge/vuProgramProfile.h"
#include "core/Log/vuLogConsole.h"

namespace {
constexpr int32_t kSleepStep = 8;  // ms; a step may start up to this early, never late
}  // namespace

int32_t QuillonPacingMilliseconds(double remainingMs) {
  const int32_t milliseconds = static_cast<int32_t>(remainingMs);  // towards zero
  if (milliseconds < 0) return 0;
  return milliseconds - milliseconds % kSleepStep;
}

int QuillonFramePacing(double period, double now, double lastFrameTime) {
  return QuillonPacingMilliseconds((period - (now - lastFrameTime)) * 1000.0);
}

void QuillonKeyStroked(char character) { LogConsole("Stroked key: %c\n", character); }

void QuillonQueueOverflow(uint32_t message, uint32_t wparam, int32_t lparam) {
  LogConsole("WM_FIFO overflow. Skipping the message%u %u %d\n", message, wparam, lparam);
}

void UseQuillonFrameLoop(vusProgramProfile& profile) {
  profile.framePacing = &QuillonFramePacing;
  profile.keyStroked = &QuillonKeyStroked;
  profile.queueOverflow = &QuillonQueueOverflow;
  // quillon's window has no menu, and Alt+Enter always switches: set as
  // the program starts, not when its profile is made.
  profile.selectEngineVariants = [previous = profile.selectEngineVariants] {
    if (previous) previous();
    vucMiradorLiteWindow::SetMenuAndProhibition(false);
  };
}
