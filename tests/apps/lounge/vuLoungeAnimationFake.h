/*
 * Keeps an animation's state in plain fields, so code that drives an AnimationState can run
 * without a renderer. The setters store what they are given and the getters hand it back, which
 * lets a test read the effect of the code it exercised. vuMakeEntry wraps one or two such handles
 * in an AnimationEntry.
 */
#pragma once
// An animation handle without OGRE, for the tests of the animation entries,
// the tracking hooks and the edition records.

#include <string>

#include "apps/lounge/vuGraphicsObject.h"

class vuFakeAnimation : public vucOgreScenette::AnimationState {
 public:
  explicit vuFakeAnimation(std::string name = "clip", float length = 2.0f, bool loop = false)
      : m_name(std::move(name)), m_length(length), m_loop(loop) {}
  const std::string& getAnimationName() override { return m_name; }
  void setLength(float length) override { m_length = length; }
  float getLength() override { return m_length; }
  // Neither clamped nor wrapped: with the default length of 2.0, a time of 5.0 reads back as 5.0,
  // looping or not.
  void setTimePosition(float time) override { m_time = time; }
  float getTimePosition() override { return m_time; }
  void setWeight(float weight) override { m_weight = weight; }
  float getWeight() override { return m_weight; }
  void setEnabled(bool enabled) override { m_enabled = enabled; }
  bool getEnabled() override { return m_enabled; }
  void setLoop(bool loop) override { m_loop = loop; }
  bool getLoop() override { return m_loop; }

 private:
  std::string m_name;
  float m_length;
  bool m_loop;
  float m_time = 0.0f;
  float m_weight = 1.0f;
  bool m_enabled = false;
};

/// An entry over one or two fake handles.
inline AnimationEntry vuMakeEntry(vuFakeAnimation* main, vuFakeAnimation* cutoff = nullptr,
                                  int32_t pointingIndex = -1) {
  AnimationEntry entry;
  entry.main.handle = main;
  entry.pointingIndex = pointingIndex;
  // The cutoff part is allocated only when there is a handle to put in it.
  if (cutoff) {
    entry.cutoff = std::make_unique<AnimationPart>();
    entry.cutoff->handle = cutoff;
  }
  return entry;
}
