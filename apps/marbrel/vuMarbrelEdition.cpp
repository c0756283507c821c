/*
 * Steps the first object through its animations while the button is held. The hooks share one
 * state: pressing arms the cycle, the per-frame hook does the switching, and releasing or losing
 * the object disarms it. Until the first frame has marked the state as initialised, presses and
 * releases are ignored.
 */
#include "apps/marbrel/vuMarbrelEdition.h"

#include <algorithm>

namespace {
vusEditionState g_state;
}  // namespace

vusEditionState& EditionState() { return g_state; }

bool EditionPerFrame(double time, ObjectRecordList& records) {
  if (!g_state.initialised) {
    g_state = vusEditionState();
    g_state.initialised = true;
  }
  if (records.empty()) return true;
  ObjectRecord& first = records.front();
  if (!g_state.cycling) return true;
  // -1.0 means that no switch is timed. The comparison is strict: after a press at 10.0, a frame
  // at 11.0 changes nothing and the first later one switches.
  if (!(g_state.lastSwitchTime != -1.0 && time > g_state.lastSwitchTime + 1.0)) return true;
  g_state.lastSwitchTime = time;
  // Cycles over the entries that exist, at most the animation count.
  const int32_t count = std::min<int32_t>(g_state.animationCount,
                                          static_cast<int32_t>(first.animations.size()));
  if (count <= 0) return true;
  // Stops all candidates first, then the Start below overwrites the command of the chosen one.
  for (int32_t i = 0; i < count; ++i) {
    AnimationRecord& animation = *first.animations[i];
    animation.main.command = AnimationPartRecord::Stop;
    if (animation.cutoff) animation.cutoff->command = AnimationPartRecord::Stop;
  }
  // With 3 animations the index goes from -1 to 0, 1, 2 and back to 0.
  g_state.currentAnimation = (g_state.currentAnimation + 1) % count;
  first.animations[g_state.currentAnimation]->main.command = AnimationPartRecord::Start;
  return true;
}

bool EditionPointingFound(double time, ObjectRecord&, int32_t index, int32_t identifier) {
  if (index == 0 && g_state.initialised && identifier == 0) {
    g_state.cycling = true;
    g_state.lastSwitchTime = time;
  }
  return true;
}

// currentAnimation is kept, so the next press continues the cycle; losing the object restarts it.
bool EditionPointingLost(double, ObjectRecord&, int32_t index, int32_t identifier) {
  if (index == 0 && g_state.initialised && identifier == 0) {
    g_state.cycling = false;
    g_state.lastSwitchTime = -1.0;
  }
  return true;
}

bool EditionObjectLost(double, ObjectRecord& record, int32_t index) {
  if (index == 0) {
    if (!g_state.initialised) return true;
    g_state.cycling = false;
    g_state.lastSwitchTime = -1.0;
    g_state.currentAnimation = -1;
  }
  record.visible = false;
  for (auto& animation : record.animations) {
    if (animation->main.IsActive()) animation->main.command = AnimationPartRecord::Stop;
    if (animation->cutoff && animation->cutoff->IsActive())
      animation->cutoff->command = AnimationPartRecord::Stop;
  }
  return true;
}

bool EditionRightButtonUp(double, ObjectRecordList&, uint32_t, int32_t) { return true; }

void RegisterMarbrelEdition() {
  g_state = vusEditionState();
  RegisterPerFrameHook(&EditionPerFrame);
  RegisterObjectLostHook(&EditionObjectLost);
  RegisterPointingFoundHook(&EditionPointingFound);
  RegisterPointingLostHook(&EditionPointingLost);
  RegisterRightButtonUpHook(&EditionRightButtonUp);
}
