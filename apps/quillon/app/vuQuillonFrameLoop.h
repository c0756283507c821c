#pragma once
// quillon's policies in the shared frame loop: the pacing in whole steps of
// 8 ms, and the console lines of the window's key queue.

#include <cstdint>

struct vusProgramProfile;

/// Milliseconds to sleep with `remainingMs` of a period left (truncated
/// towards zero): that rounded down to a multiple of 8, 0 when none remain.
/// 33 ms left sleep 32, 5 ms left sleep 0. The frame loop's and the tracking
/// thread's pacing.
int32_t QuillonPacingMilliseconds(double remainingMs);
/// The frame loop's sleep: QuillonPacingMilliseconds of what remains of the
/// render period (seconds) since the last frame.
int QuillonFramePacing(double period, double now, double lastFrameTime);

/// "Stroked key: " and the character, on the console.
void QuillonKeyStroked(char character);
/// "WM_FIFO overflow. Skipping the message", the message number, the two
/// parameters, on the console.
void QuillonQueueOverflow(uint32_t message, uint32_t wparam, int32_t lparam);

/// Sets the frame loop's policies of the profile to quillon's; its window
/// has no right-click menu and no "PROHIBITED" full-screen setting.
void UseQuillonFrameLoop(vusProgramProfile& profile);
