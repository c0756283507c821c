/*
 * Checks how an animation hands time, weight and the enabled state to its bindings, and in which
 * order a scene does so for several animations. A recording binding takes the place of real scene
 * targets; it can write to a call list shared with other bindings and with an update listener, so
 * that the order across objects is compared as one sequence. The tests go from one animation
 * applied by hand, through enabling and disabling, to a scene's whole update.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene/OgreScenette/vuOgreScenette.h"

namespace {

using Animation = vucOgreScenette::Animation;

// Records what an animation tells it.
class Probe : public vucOgreScenette::Binding {
 public:
  // Without a call list a probe still records times and enabled flags. The relative flag changes
  // just the answer of putsTargetBack and the word noted on a reset.
  explicit Probe(float length, std::vector<std::string>* calls = nullptr, bool relative = false)
      : m_length(length), m_calls(calls), m_relative(relative) {}
  void setTimePosition(float time) override {
    times.push_back(time);
    Note("time");
  }
  float getLength() override { return m_length; }
  void resetTarget() override { Note(m_relative ? "put back" : "reset"); }
  bool putsTargetBack() override { return m_relative; }
  void setWeight(float w) override { weight = w; }
  float getWeight() override { return weight; }
  void setEnabled(bool e) override {
    enabled.push_back(e);
    Note(e ? "enable" : "disable");
  }
  bool getEnabled() override { return !enabled.empty() && enabled.back(); }
  void setLoop(bool) override {}
  bool getLoop() override { return false; }

  std::vector<float> times;
  std::vector<bool> enabled;
  float weight = 1.0f;

 private:
  void Note(const char* what) {
    if (m_calls) m_calls->push_back(what);
  }
  float m_length;
  std::vector<std::string>* m_calls;
  bool m_relative;
};

TEST(OgreScenetteAnimation, SamplingTimeFollowsLoopAndLength) {
  struct Case {
    const char* what;
    bool loop;
    float length;          // explicit; negative: none
    float bindingLength;   // computed from the binding
    float position;
    float sampled;
  };
  // A length of 0 or more is taken as it is, and a negative one gives way to the binding's.
  // Looping takes the remainder, so 5.5 over length 2 is sampled at 1.5 and -0.5 stays -0.5; over
  // length 0 there is no remainder to take and the time is 0.
  const Case cases[] = {
      {"looping, effective length 0", true, -1, 0, 3.5f, 0},
      {"an explicit 0 hides a longer binding", true, 0, 5, 3.5f, 0},
      {"looping past the end", true, 2, 9, 5.5f, 1.5f},
      {"looping before the start keeps the sign", true, 2, 9, -0.5f, -0.5f},
      {"computed length when none is set", true, -1, 2, 5.5f, 1.5f},
      {"not looping, past the end", false, 2, 2, 7, 7},
  };
  for (const Case& c : cases) {
    Probe probe(c.bindingLength);
    Animation animation("a", {&probe}, c.loop, c.length);
    animation.getAnimationState()->setTimePosition(c.position);
    animation.apply();
    ASSERT_EQ(probe.times.size(), 1u) << c.what;
    EXPECT_FLOAT_EQ(probe.times[0], c.sampled) << c.what;
    animation.apply();  // nothing new: not applied again
    EXPECT_EQ(probe.times.size(), 1u) << c.what;
  }
}

TEST(OgreScenetteAnimation, EnablingTellsTheBindingsOnceAndDisablingResets) {
  std::vector<std::string> calls;
  Probe first(1, &calls), second(4, &calls);
  Animation animation("a", {&first, &second}, false, -1);
  // The computed length is that of the longest binding, 4 out of 1 and 4. It is not frozen: once
  // the second binding is removed it falls to 1.
  EXPECT_FLOAT_EQ(animation.getLength(), 4);
  vucOgreScenette::AnimationState* state = animation.getAnimationState();
  EXPECT_EQ(state, animation.getAnimationState()) << "one handle for the animation's life";
  EXPECT_EQ(state->getAnimationName(), "a");
  state->setEnabled(true);
  state->setEnabled(true);
  // Two entries are one per binding; had the repeated call been passed on, there would be four.
  EXPECT_EQ(calls, (std::vector<std::string>{"enable", "enable"}));
  state->setTimePosition(3);
  calls.clear();
  state->setEnabled(false);
  // Both bindings are switched off before either is reset, and the position of 3 goes back to 0 as
  // well.
  EXPECT_EQ(calls, (std::vector<std::string>{"disable", "disable", "reset", "reset"}));
  EXPECT_FLOAT_EQ(state->getTimePosition(), 0);
  EXPECT_TRUE(animation.dirty) << "disabling leaves dirty alone";
  state->setEnabled(false);
  EXPECT_EQ(calls.size(), 4u);
  state->setWeight(0.5f);
  EXPECT_FLOAT_EQ(state->getWeight(), 0.5f);
  EXPECT_FLOAT_EQ(first.weight, 0.5f);
  EXPECT_FLOAT_EQ(second.weight, 0.5f);
  animation.removeBinding(&second);
  EXPECT_FLOAT_EQ(animation.getLength(), 1);
}

class Listener : public vucOgreScenette::UpdateListener {
 public:
  explicit Listener(std::vector<std::string>& calls) : m_calls(calls) {}
  void preUpdate() override { m_calls.push_back("pre"); }
  void postUpdate() override { m_calls.push_back("post"); }

 private:
  std::vector<std::string>& m_calls;
};

TEST(OgreScenetteAnimation, UpdateResetsEveryAnimationBeforeApplyingAny) {
  std::vector<std::string> calls;
  vucOgreScenette scene;
  Listener listener(calls);
  scene.addUpdateListener(&listener);
  scene.update();
  EXPECT_EQ(calls, (std::vector<std::string>{"pre", "post"})) << "nothing enabled: the listeners only";
  Probe a(1, &calls, /*relative=*/true), b(1, &calls), idle(1, &calls);
  scene.animations().try_emplace("a", "a", vucOgreScenette::BindingList{&a}, false, -1.0f);
  scene.animations().try_emplace("b", "b", vucOgreScenette::BindingList{&b}, false, -1.0f);
  scene.animations().try_emplace("c", "c", vucOgreScenette::BindingList{&idle}, false, -1.0f);
  scene.findAnimationState("a", true)->setEnabled(true);
  scene.findAnimationState("b", true)->setEnabled(true);
  calls.clear();
  scene.update();
  // Both resets come before the first time is handed on. If each animation were reset and applied
  // in turn, the reset of a later one could undo what an earlier one had just written to a target
  // they share.
  EXPECT_EQ(calls, (std::vector<std::string>{"pre", "put back", "reset", "time", "time", "post"}));
  // An unchanged time reaches only the binding whose target the reset put
  // back; the other keeps what it was given.
  calls.clear();
  scene.update();
  EXPECT_EQ(calls, (std::vector<std::string>{"pre", "put back", "reset", "time", "post"}));
  EXPECT_EQ(a.times.size(), 2u);
  EXPECT_EQ(b.times.size(), 1u);
  // A new time reaches both again.
  scene.findAnimationState("b", true)->setTimePosition(0.5f);
  scene.update();
  EXPECT_EQ(a.times.size(), 3u);
  ASSERT_EQ(b.times.size(), 2u);
  EXPECT_FLOAT_EQ(b.times[1], 0.5f);
  EXPECT_TRUE(idle.times.empty());
  // The listener and the probes are declared after the scene and are therefore destroyed before
  // it, so the scene must let go of its pointers to them here.
  scene.removeUpdateListener(&listener);
  for (auto& entry : scene.animations()) entry.second.clearBindings();  // the probes are the test's
}

}  // namespace
