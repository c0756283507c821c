// Animations of a scene binding and the per-frame step: the scenario moves
// the named animations forward, then every enabled animation resets its
// targets and applies its tracks.

#include <OgreController.h>
#include <OgreControllerManager.h>

#include <algorithm>
#include <cmath>

#include "scene/OgreScenette/vuOgreScenette.h"

namespace {
// Keeps each animation's time, flags and list of track bindings, and turns them into binding calls
// once per `update`. A handle's time setter only stores the time and marks the animation dirty;
// the bindings hear of it when `update` next runs with that animation enabled. Weights and enabled
// flags go to the bindings at once. Bindings are held as plain pointers and never deleted here, so
// they must outlive their place in a list.
const char* const kInvalidAnimationKey = "Invalid animation";

using OgreAnimation = vucOgreScenette::Animation;

class AnimationHandle : public vucOgreScenette::AnimationState {
 public:
  explicit AnimationHandle(OgreAnimation* animation) : m_animation(animation) {}
  const std::string& getAnimationName() override { return m_animation->name; }
  void setLength(float length) override { m_animation->setLength(length); }
  float getLength() override { return m_animation->getLength(); }
  // Dirty is set even when the time is the same, so the next update gives it to every binding
  // again.
  void setTimePosition(float time) override {
    m_animation->timePosition = time;
    m_animation->dirty = true;
  }
  float getTimePosition() override { return m_animation->timePosition; }
  void setWeight(float weight) override {
    m_animation->weight = weight;
    for (vucOgreScenette::Binding* binding : m_animation->bindings) binding->setWeight(weight);
  }
  float getWeight() override { return m_animation->weight; }
  void setEnabled(bool enabled) override { m_animation->setEnabled(enabled); }
  bool getEnabled() override { return m_animation->enabled; }
  void setLoop(bool loop) override { m_animation->loop = loop; }
  bool getLoop() override { return m_animation->loop; }

 private:
  OgreAnimation* m_animation;
};

// Hands OGRE's frame time to the scenario clock and runs the update.
class FrameTimeValue : public Ogre::ControllerValue<Ogre::Real> {
 public:
  explicit FrameTimeValue(vucOgreScenette& scene) : m_scene(scene) {}
  Ogre::Real getValue() const override { return 0; }
  void setValue(Ogre::Real value) override {
    // The clock moves first, so the update samples this frame's time and not the last one's.
    m_scene.scenarioClock += value;
    m_scene.update();
  }

 private:
  vucOgreScenette& m_scene;
};
}  // namespace

vucOgreScenette::Animation::Animation() = default;

vucOgreScenette::Animation::Animation(const std::string& name, const BindingList& list, bool loop, float length)
    : length(length), loop(loop), name(name) {
  setBindings(list);
}

vucOgreScenette::Animation::~Animation() = default;

// Drops the bindings without resetting their targets and destroys the handle: a pointer got
// earlier from `getAnimationState` is invalid afterwards.
void vucOgreScenette::Animation::reset() {
  timePosition = 0.0f;
  length = -1.0f;
  computedLength = 0.0f;
  bindings.clear();
  enabled = false;
  weight = 1.0f;
  dirty = true;
  loop = false;
  name.clear();
  handle.reset();
}

vucOgreScenette::AnimationState* vucOgreScenette::Animation::getAnimationState() {
  // Made on first request, then the same pointer is returned until `reset`.
  if (!handle) handle = std::make_unique<AnimationHandle>(this);
  return handle.get();
}

void vucOgreScenette::Animation::computeLength() {
  // Starts at zero, so an empty list gives 0. Bindings of 2 s and 3.5 s give 3.5. An explicit
  // length of zero or more still wins in `getLength`.
  computedLength = 0.0f;
  for (Binding* binding : bindings) computedLength = std::max(computedLength, binding->getLength());
}

void vucOgreScenette::Animation::addBinding(Binding* binding) {
  bindings.push_back(binding);
  computeLength();
}

void vucOgreScenette::Animation::removeBinding(Binding* binding) {
  // Takes out the first match only; an unknown binding leaves the list as it was.
  auto found = std::find(bindings.begin(), bindings.end(), binding);
  if (found != bindings.end()) bindings.erase(found);
  computeLength();
}

void vucOgreScenette::Animation::setBindings(const BindingList& list) {
  bindings = list;
  computeLength();
}

void vucOgreScenette::Animation::clearBindings() {
  bindings.clear();
  computedLength = 0.0f;
}

void vucOgreScenette::Animation::setEnabled(bool state) {
  // An unchanged state stops here, so disabling twice does not reset the targets again.
  if (state == enabled) return;
  enabled = state;
  for (Binding* binding : bindings) binding->setEnabled(state);
  if (!state) {
    resetTargets();
    timePosition = 0.0f;
  }
}

void vucOgreScenette::Animation::resetTargets() {
  for (Binding* binding : bindings) binding->resetTarget();
}

float vucOgreScenette::Animation::samplingTime() const {
  if (!loop) return timePosition;
  const float period = getLength();
  // With a length of 4, time 9.5 samples at 1.5 and time 4 samples at 0. A zero length must not
  // reach fmod, which would return NaN.
  return period > 0.0f ? std::fmod(timePosition, period) : 0.0f;
}

void vucOgreScenette::Animation::apply() {
  if (!dirty) return;
  const float t = samplingTime();
  for (Binding* binding : bindings) binding->setTimePosition(t);
  dirty = false;
}

void vucOgreScenette::Animation::applyPutBack() {
  if (dirty) return;
  const float t = samplingTime();
  for (Binding* binding : bindings)
    if (binding->putsTargetBack()) binding->setTimePosition(t);
}

vucOgreScenette::AnimationState* vucOgreScenette::findAnimationState(const std::string& name, bool throwIfMissing) {
  OgreAnimation* animation = findAnimation(name, throwIfMissing);
  return animation ? animation->getAnimationState() : nullptr;
}

vucOgreScenette::AnimationState* vucOgreScenette::getScenarioAnimationState(bool throwIfMissing) {
  // Without `throwIfMissing` the result is a handle even when there is no scenario, never null.
  if (throwIfMissing && !hasScenario()) throw Exception(kInvalidAnimationKey);
  return m_scenario.getAnimationState();
}

void vucOgreScenette::update() {
  // Listeners must not be added or removed from inside these callbacks: that would invalidate the
  // running loop.
  for (UpdateListener* listener : m_updateListeners) listener->preUpdate();
  if (m_scenario.enabled) {
    // The scenario follows `scenarioClock`, which overwrites a time set through its handle. It
    // runs before the named animations so that what it changes on them takes effect in this same
    // frame.
    m_scenario.timePosition = scenarioClock;
    m_scenario.dirty = true;
    m_scenario.resetTargets();
    m_scenario.apply();
  }
  // All resets come before the first apply. If two animations share a node, resetting the second
  // after applying the first would wipe the first one's pose and accumulated weight.
  for (auto& entry : m_animations)
    if (entry.second.enabled) entry.second.resetTargets();
  // A relative target the reset put back takes its animation's value again,
  // also at an unchanged time; it would fall back to its initial state
  // whenever the time stands still. Other bindings see each time once.
  for (auto& entry : m_animations)
    if (entry.second.enabled) {
      if (entry.second.dirty)
        entry.second.apply();
      else
        entry.second.applyPutBack();
    }
  for (UpdateListener* listener : m_updateListeners) listener->postUpdate();
}

bool vucOgreScenette::isAnimating() const {
  // Looks at the enabled flags alone, so an enabled animation whose time stands still also counts.
  if (m_scenario.enabled) return true;
  for (const auto& entry : m_animations)
    if (entry.second.enabled) return true;
  return false;
}

void vucOgreScenette::setAutoUpdate(bool on) {
  if (on == m_autoUpdate) return;
  m_autoUpdate = on;
  Ogre::ControllerManager* controllers = Ogre::ControllerManager::getSingletonPtr();
  if (on && controllers) {
    // The controller's value keeps a reference to this scene, so the controller must be gone
    // before the scene is.
    m_controller = controllers->createFrameTimePassthroughController(
        std::make_shared<FrameTimeValue>(*this));
  } else if (!on && m_controller) {
    // Without a manager the pointer is only cleared, since the manager owned the controller.
    if (controllers) controllers->destroyController(m_controller);
    m_controller = nullptr;
  }
}

void vucOgreScenette::resetAnimationTargets() {
  // Leaves the targets in their reset state until a later apply; the scenario's own bindings are
  // not touched.
  for (auto& entry : m_animations)
    if (entry.second.enabled) entry.second.resetTargets();
}

// The listener is not owned and must stay valid until removed. One added twice is called twice,
// and each removal takes out one entry.
void vucOgreScenette::addUpdateListener(UpdateListener* listener) { m_updateListeners.push_back(listener); }

void vucOgreScenette::removeUpdateListener(UpdateListener* listener) {
  auto found = std::find(m_updateListeners.begin(), m_updateListeners.end(), listener);
  if (found != m_updateListeners.end()) m_updateListeners.erase(found);
}
