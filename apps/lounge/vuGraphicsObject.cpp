/*
 * Plays and stops the animations of graphics objects when a target is found or lost or a pointing
 * identifier is seen. The events go through the stop and restart helpers, which switch scene
 * animations on and off; the frame step then moves the time of the parts left enabled. The two
 * sides meet in each part's running flag, which ends a part without disabling it.
 */
#include "apps/lounge/vuGraphicsObject.h"

GraphicsObject::GraphicsObject() = default;
GraphicsObject::~GraphicsObject() = default;

void AnimationPart::Stop() {
  if (handle) handle->setEnabled(false);
}

void AnimationPart::Restart() {
  running = true;
  // Needs a handle; the callers test for one first.
  handle->setTimePosition(0.0f);
  handle->setEnabled(true);
}

void AnimationPart::Advance(float seconds) {
  if (!handle || !handle->getEnabled()) return;
  const bool loop = handle->getLoop();
  if (!loop && !running) return;
  const float time = handle->getTimePosition() + rate * seconds;
  handle->setTimePosition(time);
  // A part that does not loop stays enabled past its end, only its time stands still. The test is
  // strict: with a length of 2, a time of exactly 2 still counts as running.
  if (!loop && handle->getLength() < time) running = false;
}

bool StopAnimationEntry(AnimationEntry& entry) {
  entry.main.Stop();
  if (entry.cutoff) entry.cutoff->Stop();
  return entry.main.handle != nullptr;
}

bool RestartAnimationEntry(AnimationEntry& entry) {
  if (!StopAnimationEntry(entry)) return false;
  entry.main.Restart();
  return true;
}

bool OnObjectFound(GraphicsObject& object) {
  object.tracked = true;
  object.visible = true;
  bool result = true;
  for (AnimationEntry& entry : object.entries)
    if (!StopAnimationEntry(entry)) return false;
  for (int32_t index : object.defaultEntries) {
    if (index < 0 || static_cast<size_t>(index) >= object.entries.size()) continue;
    result = RestartAnimationEntry(object.entries[index]);
  }
  return result;
}

bool OnObjectLost(GraphicsObject& object) {
  object.tracked = false;
  object.visible = false;
  // Cut-offs stop in a pass of their own, so that one started below is not stopped again.
  for (AnimationEntry& entry : object.entries)
    if (entry.cutoff) entry.cutoff->Stop();
  // Each playing animation ends with its cut-off animation.
  for (AnimationEntry& entry : object.entries) {
    if (!entry.main.IsEnabled()) continue;
    entry.main.Stop();
    if (entry.cutoff && entry.cutoff->handle) entry.cutoff->Restart();
  }
  return true;
}

bool OnPointingFound(GraphicsObject& object, int32_t identifier) {
  auto entryAt = [&](int32_t index) -> AnimationEntry* {
    if (index < 0 || static_cast<size_t>(index) >= object.entries.size()) return nullptr;
    return &object.entries[index];
  };
  // A persistent part in a bound entry blocks the whole event, whether or not it is playing.
  for (const auto& binding : object.pointingBindings) {
    AnimationEntry* entry = entryAt(binding.second);
    if (entry && (entry->main.persistent || (entry->cutoff && entry->cutoff->persistent)))
      return true;
  }
  for (const auto& binding : object.pointingBindings) {
    AnimationEntry* entry = entryAt(binding.second);
    if (!entry) continue;
    if (binding.first == identifier) {
      // An entry already enabled is left alone, so the same identifier seen again does not start
      // it over.
      if (entry->main.IsEnabled()) continue;
      if (entry->cutoff && entry->cutoff->IsEnabled()) entry->cutoff->Stop();
      if (!RestartAnimationEntry(*entry)) return false;
    } else {
      if (entry->main.IsEnabled()) entry->main.Stop();
      if (entry->cutoff && entry->cutoff->IsEnabled()) entry->cutoff->Stop();
    }
  }
  return true;
}

void AdvanceAnimations(GraphicsObjectList& objects, float seconds) {
  for (auto& object : objects)
    for (AnimationEntry& entry : object->entries) {
      entry.main.Advance(seconds);
      if (entry.cutoff) entry.cutoff->Advance(seconds);
    }
}
