#pragma once
// How a tracker build numbers the states of a tracked object. The reference
// build counts off, auto-initialisation, initialisation and tracked as 0 to
// 3; another build may put an initialised state before tracked. Whoever reads
// a published state (the output graph, the application layer, the debug
// view) asks here instead of comparing with a number.

#include <cstdint>

struct vusTrackingStateNumbering {
  int32_t off = 0;
  int32_t autoInit = 1;
  int32_t init = 2;
  /// Initialised but not yet tracked; -1 when the build has no such state.
  int32_t initialised = -1;
  int32_t tracked = 3;
};

/// The process's numbering: the reference one until a program sets its own.
vusTrackingStateNumbering TrackingStateNumbering();
void SetTrackingStateNumbering(const vusTrackingStateNumbering& numbering);

/// True when `state` is the tracked state of `numbering`.
inline bool IsTrackedState(int32_t state, const vusTrackingStateNumbering& numbering) {
  return state == numbering.tracked;
}
/// True when `state` is the tracked state of the process's numbering.
bool IsTrackedState(int32_t state);
