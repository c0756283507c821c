#pragma once
// marbrel's edition functions: the first object cycles through its
// animations, one a second, while pointing button 0 is pressed.

#include <cstdint>

#include "apps/lounge/vuEditionHooks.h"

/// marbrel's edition state: the animation cycling of the first object.
struct vusEditionState {
  bool initialised = false;
  bool cycling = false;
  double lastSwitchTime = -1.0;
  int32_t currentAnimation = -1;
  int32_t animationCount = 8;
};
vusEditionState& EditionState();

bool EditionPerFrame(double time, ObjectRecordList& records);
bool EditionPointingFound(double time, ObjectRecord& record, int32_t index, int32_t identifier);
bool EditionPointingLost(double time, ObjectRecord& record, int32_t index, int32_t identifier);
bool EditionObjectLost(double time, ObjectRecord& record, int32_t index);
bool EditionRightButtonUp(double time, ObjectRecordList& records, uint32_t wparam, int32_t lparam);

/// Resets the edition state and registers marbrel's edition functions.
void RegisterMarbrelEdition();
