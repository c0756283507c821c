/*
 * Keeps each target's flags for two frames and turns their differences into hook calls.
 * KeepPrevious has to run before SetStatus writes the new frame, or the transitions are lost;
 * CallTrackingHooks then compares both sets without changing them.
 */
#include "apps/lounge/vuTargetStates.h"

#include <cstring>

vusTargetStates::vusTargetStates() {
  Clear();
  std::memset(previousTracked, 0, sizeof previousTracked);
  std::memset(previousPointing, 0, sizeof previousPointing);
  // Clear resets only the current flags, so the previous identifiers and the poses get their first
  // values here.
  for (int i = 0; i < kMaxTargets; ++i) {
    previousIdentifiers[i] = -1;
    poses[i] = vusPosed{{0, 0, 0}, {0, 0, 0, 0}};
  }
}

void vusTargetStates::Clear() {
  std::memset(recognised, 0, sizeof recognised);
  std::memset(tracked, 0, sizeof tracked);
  std::memset(pointing, 0, sizeof pointing);
  // -1 cannot match a real identifier, which SetStatus limits to 0..65535.
  for (int32_t& identifier : identifiers) identifier = -1;
}

// Entries from targetCount up keep their old values, and with no targets the previous count stays
// too.
void vusTargetStates::KeepPrevious() {
  for (int i = 0; i < targetCount; ++i) {
    previousTracked[i] = tracked[i];
    previousPointing[i] = pointing[i];
    previousIdentifiers[i] = identifiers[i];
  }
  if (targetCount > 0) previousTrackedCount = trackedCount;
}

// The low 16 bits are the identifier: 0xC0000007 gives identifier 7, recognised and tracked, not
// pointing. The index is not checked and must be below kMaxTargets.
void vusTargetStates::SetStatus(int i, uint32_t status) {
  identifiers[i] = static_cast<int32_t>(status & 0xFFFFu);
  recognised[i] = (status & kStatusRecognised) ? 1 : 0;
  tracked[i] = (status & kStatusTracked) ? 1 : 0;
  pointing[i] = (status & kStatusPointing) ? 1 : 0;
}

void vusTargetStates::CountTracked() {
  trackedCount = 0;
  for (int i = 0; i < targetCount; ++i) trackedCount += tracked[i] ? 1 : 0;
}

bool CallTrackingHooks(const vusTargetStates& states, GraphicsObjectList& objects,
                       const vusTrackingHooks& hooks, const std::function<double()>& clock) {
  // Each call replaces the result: the step answers the last call's.
  bool result = true;
  auto combine = [&](bool value) { result = value; };
  for (int i = 0; i < states.targetCount; ++i) {
    for (size_t j = 0; j < objects.size(); ++j) {
      GraphicsObject& object = *objects[j];
      if (object.targetIndex != i) continue;
      const int32_t index = static_cast<int32_t>(j);
      // An untracked target ends here, so losing a target that was pointing calls objectLost but
      // not pointingLost.
      if (!states.tracked[i]) {
        if (states.previousTracked[i])
          combine(hooks.objectLost ? hooks.objectLost(clock(), object, index) : OnObjectLost(object));
        continue;
      }
      if (!states.previousTracked[i])
        combine(hooks.objectFound ? hooks.objectFound(clock(), object, index)
                                  : OnObjectFound(object));
      const bool now = states.pointing[i] != 0;
      const bool before = states.previousPointing[i] != 0;
      // A changed identifier while pointing counts as both: going from 3 to 5 calls pointingLost
      // with 3, then pointingFound with 5. Without pointing in either frame, a change calls
      // nothing.
      const bool changed = states.identifiers[i] != states.previousIdentifiers[i];
      const bool lost = before && (!now || changed);
      const bool found = now && (!before || changed);
      if (lost)
        combine(hooks.pointingLost
                    ? hooks.pointingLost(clock(), object, index, states.previousIdentifiers[i])
                    : true);
      if (found)
        combine(hooks.pointingFound
                    ? hooks.pointingFound(clock(), object, index, states.identifiers[i])
                    : OnPointingFound(object, states.identifiers[i]));
    }
  }
  return result;
}
