#pragma once
// A classifier's training takes seconds on its first run. A program asked to
// end meanwhile (Ctrl-C, kill) must not wait for it: the training loops ask
// here at every view, stop, and keep nothing (no cache is written from a
// training that did not finish).

#include "platform/vuPlatformQuit.h"

/// True once the program was asked to end.
inline bool TrainingStopRequested() { return PlatformQuitRequested(); }
