#pragma once
// Per-target tracking state of the current and the previous rendered frame,
// taken from the status words the tracking context publishes, and the
// tracking hooks that its transitions call. Main thread only.

#include <cstdint>
#include <functional>

#include "apps/lounge/vuGraphicsObject.h"
#include "video/Sampling/vuPosed.h"

/// Every per-target array has this many entries.
constexpr int kMaxTargets = 5;

/// Bits of a target's status word.
constexpr uint32_t kStatusRecognised = 0x80000000u;
constexpr uint32_t kStatusTracked = 0x40000000u;
constexpr uint32_t kStatusPointing = 0x20000000u;

struct vusTargetStates {
  vusTargetStates();
  int32_t targetCount = 0;  ///< 0 to 5
  uint8_t recognised[kMaxTargets];
  uint8_t tracked[kMaxTargets];
  uint8_t pointing[kMaxTargets];
  int32_t identifiers[kMaxTargets];
  vusPosed poses[kMaxTargets];  ///< kept from the last frame the target was tracked
  int32_t trackedCount = 0;
  uint8_t previousTracked[kMaxTargets];
  uint8_t previousPointing[kMaxTargets];
  int32_t previousIdentifiers[kMaxTargets];
  int32_t previousTrackedCount = 0;

  /// The current flags become the previous ones.
  void KeepPrevious();
  /// Flags and identifier of target i from its status word.
  void SetStatus(int i, uint32_t status);
  /// Every target untracked, without pointing, identifier -1.
  void Clear();
  void CountTracked();
};

/// Clock time in seconds, the object, its index in the object list[, identifier].
using vucObjectHook = std::function<bool(double, GraphicsObject&, int32_t)>;
using vucObjectValueHook = std::function<bool(double, GraphicsObject&, int32_t, int32_t)>;

struct vusTrackingHooks {
  vucObjectHook objectLost;
  vucObjectHook objectFound;
  vucObjectValueHook pointingLost;
  vucObjectValueHook pointingFound;
};

/// For each object bound to a target below the count: lost, found and
/// pointing transitions, in that order, through the hooks or the default
/// behaviours. Answers the result of the last call (an empty pointing-lost
/// slot answers true), true when nothing was called.
bool CallTrackingHooks(const vusTargetStates& states, GraphicsObjectList& objects,
                       const vusTrackingHooks& hooks, const std::function<double()>& clock);
