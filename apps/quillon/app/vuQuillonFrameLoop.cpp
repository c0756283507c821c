#include "apps/quillon/app/vuQuillonFrameLoop.h"

#include "apps/lounge/vuProgramProfile.h"
#include "core/Log/vuLogConsole.h"

namespace {
constexpr int kSleepStep = 8;  // ms; a frame may start up to this early, never late
}  // namespace

int QuillonFramePacing(double period, double now, double lastFrameTime) {
  const int remaining = static_cast<int>((period - (now - lastFrameTime)) * 1000.0);
  return remaining >= 0 ? remaining / kSleepStep * kSleepStep : 0;
}

void QuillonKeyStroked(char character) { LogConsole("Stroked key: %c\n", character); }

void QuillonQueueOverflow(uint32_t message, uint32_t wparam, int32_t lparam) {
  LogConsole("WM_FIFO overflow. Skipping the message%u %u %d\n", message, wparam, lparam);
}

void UseQuillonFrameLoop(vusProgramProfile& profile) {
  profile.framePacing = &QuillonFramePacing;
  profile.keyStroked = &QuillonKeyStroked;
  profile.queueOverflow = &QuillonQueueOverflow;
}
