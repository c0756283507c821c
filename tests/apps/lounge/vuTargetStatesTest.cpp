/*
 * Feeds status words into CallTrackingHooks and checks which hooks fire, in what order, and which
 * answer comes back. Words written before KeepPrevious stand for the earlier frame and words
 * written after it for the current one; the difference decides the calls. Some tests plug in
 * recording or scripted hooks, others leave the hooks empty so that the default behaviours change
 * the objects and fake animations. The last two tests drive OnPointingFound and
 * AnimationPart::Advance directly.
 */
#include "apps/lounge/vuTargetStates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/apps/lounge/vuLoungeAnimationFake.h"

namespace {

// Records every hook call as "<event>(<object>[,<identifier>])".
struct HookLog {
  std::vector<std::string> calls;
  bool answer = true;
  // The four lambdas capture this, so the HookLog has to stay alive and in place while the
  // returned hooks are in use.
  vusTrackingHooks Hooks() {
    vusTrackingHooks hooks;
    hooks.objectLost = [this](double, GraphicsObject&, int32_t j) {
      calls.push_back("lost(" + std::to_string(j) + ")");
      return answer;
    };
    hooks.objectFound = [this](double, GraphicsObject&, int32_t j) {
      calls.push_back("found(" + std::to_string(j) + ")");
      return answer;
    };
    hooks.pointingLost = [this](double, GraphicsObject&, int32_t j, int32_t id) {
      calls.push_back("pointingLost(" + std::to_string(j) + "," + std::to_string(id) + ")");
      return answer;
    };
    hooks.pointingFound = [this](double, GraphicsObject&, int32_t j, int32_t id) {
      calls.push_back("pointingFound(" + std::to_string(j) + "," + std::to_string(id) + ")");
      return answer;
    };
    return hooks;
  }
};

double Clock() { return 1.0; }

// The list position is the object index the hooks receive, the value there the target it follows:
// {1, 0} makes object 0 follow target 1.
GraphicsObjectList Objects(std::initializer_list<int32_t> targets) {
  GraphicsObjectList objects;
  for (int32_t target : targets) {
    objects.push_back(std::make_unique<GraphicsObject>());
    objects.back()->targetIndex = target;
  }
  return objects;
}

uint32_t Tracked(int32_t identifier = -1) {
  uint32_t word = kStatusRecognised | kStatusTracked;
  // Identifier 0 is a real one, so only a negative value leaves the pointing bit clear. The
  // identifier is OR-ed in unmasked and must stay below the flag bits.
  if (identifier >= 0) word |= kStatusPointing | static_cast<uint32_t>(identifier);
  return word;
}

// Two frames of target 0's status words and the calls the second one makes.
TEST(TrackingHooks, TransitionsCallTheHooksInOrder) {
  struct Case {
    const char* what;
    uint32_t before, now;
    std::vector<std::string> calls;
  } cases[] = {
      {"found with a pointing identifier", 0, Tracked(2), {"found(0)", "pointingFound(0,2)"}},
      {"identifier 3 becomes 5", Tracked(3), Tracked(5), {"pointingLost(0,3)", "pointingFound(0,5)"}},
      {"same identifier", Tracked(3), Tracked(3), {}},
      {"identifier lost", Tracked(3), Tracked(), {"pointingLost(0,3)"}},
      {"lost while pointing: only lost", Tracked(4), kStatusRecognised, {"lost(0)"}},
      {"still untracked", 0, kStatusRecognised, {}},
      {"tracked on", Tracked(), Tracked(), {}},
  };
  for (const Case& c : cases) {
    vusTargetStates states;
    states.targetCount = 1;
    states.SetStatus(0, c.before);
    // Has to stand between the two writes: it makes the first word the earlier state. Without it a
    // tracked target counts as newly found, which the next test relies on.
    states.KeepPrevious();
    states.SetStatus(0, c.now);
    GraphicsObjectList objects = Objects({0});
    HookLog log;
    EXPECT_TRUE(CallTrackingHooks(states, objects, log.Hooks(), Clock));
    EXPECT_EQ(log.calls, c.calls) << c.what;
  }
}

TEST(TrackingHooks, OnlyObjectsOfTargetsBelowTheCountAreCalled) {
  vusTargetStates states;
  states.targetCount = 2;
  for (int i = 0; i < kMaxTargets; ++i) states.SetStatus(i, Tracked());
  GraphicsObjectList objects = Objects({1, 0, 5, -1, 1});
  HookLog log;
  CallTrackingHooks(states, objects, log.Hooks(), Clock);
  // Calls go target by target, then through the objects in list order: target 0 has object 1,
  // target 1 has objects 0 and 4. Objects 2 and 3 are skipped because 5 is not below the count and
  // -1 names no target.
  EXPECT_EQ(log.calls, (std::vector<std::string>{"found(1)", "found(0)", "found(4)"}));
}

// An earlier false is not lost when a later hook of the frame answers true.
TEST(TrackingHooks, TheStepAnswersTheLastCall) {
  struct Case {
    const char* name;
    std::vector<bool> answers;  // of the found hook, per object in order
    bool emptyPointingLost;     // target 1 also loses its pointing identifier
    bool expected;
  };
  const Case cases[] = {
      {"an earlier false, a later true", {false, true}, false, true},
      {"an earlier true, a later false", {true, false}, false, false},
      {"no call at all", {}, false, true},
      {"an empty pointing-lost slot after a false", {true, false}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vusTargetStates states;
    states.targetCount = c.answers.empty() ? 0 : 2;
    states.SetStatus(0, Tracked());
    states.SetStatus(1, Tracked());
    // Written directly, without KeepPrevious, so target 1 is found and loses its pointing
    // identifier in the same call. In the last case the found hook answers true, then false, and
    // the unset pointingLost slot answers true after them, which becomes the result.
    states.previousPointing[1] = c.emptyPointingLost ? 1 : 0;
    GraphicsObjectList objects = Objects({0, 1});
    size_t call = 0;
    vusTrackingHooks hooks;
    hooks.objectFound = [&](double, GraphicsObject&, int32_t) { return bool(c.answers[call++]); };
    EXPECT_EQ(CallTrackingHooks(states, objects, hooks, Clock), c.expected);
    EXPECT_EQ(call, c.answers.size());
  }
}

// Without hooks, found shows the object and plays its default entries; lost
// hides it and ends each playing animation with its cut-off.
TEST(TrackingHooks, DefaultBehavioursShowAndHideTheObject) {
  vuFakeAnimation walk("walk"), stop("stop"), idle("idle");
  GraphicsObjectList objects = Objects({0});
  GraphicsObject& object = *objects[0];
  object.entries.push_back(vuMakeEntry(&walk, &stop));
  object.entries.push_back(vuMakeEntry(&idle));
  object.defaultEntries = {0};

  vusTargetStates states;
  states.targetCount = 1;
  states.SetStatus(0, Tracked());
  EXPECT_TRUE(CallTrackingHooks(states, objects, {}, Clock));
  EXPECT_TRUE(object.visible);
  EXPECT_TRUE(object.tracked);
  EXPECT_TRUE(walk.getEnabled());
  EXPECT_FALSE(idle.getEnabled());

  states.KeepPrevious();
  states.SetStatus(0, 0);
  EXPECT_TRUE(CallTrackingHooks(states, objects, {}, Clock));
  EXPECT_FALSE(object.visible);
  EXPECT_FALSE(walk.getEnabled());
  EXPECT_TRUE(stop.getEnabled());
  EXPECT_EQ(stop.getTimePosition(), 0.0f);
}

TEST(TrackingHooks, DefaultPointingStartsTheBoundEntryUnlessOneIsPersistent) {
  vuFakeAnimation wave("wave"), nod("nod");
  GraphicsObject object;
  object.entries.push_back(vuMakeEntry(&wave, nullptr, 1));
  object.entries.push_back(vuMakeEntry(&nod, nullptr, 2));
  // Each pair is an identifier and an entry index: 1 plays wave, 2 plays nod. Nod is switched on
  // beforehand to show that starting one bound entry ends the other.
  object.pointingBindings = {{1, 0}, {2, 1}};
  nod.setEnabled(true);
  EXPECT_TRUE(OnPointingFound(object, 1));
  EXPECT_TRUE(wave.getEnabled());
  EXPECT_FALSE(nod.getEnabled());

  object.entries[1].main.persistent = true;
  EXPECT_TRUE(OnPointingFound(object, 2));
  EXPECT_TRUE(wave.getEnabled()) << "a persistent binding ignores every pointing change";
  EXPECT_FALSE(nod.getEnabled());
}

TEST(AnimationPart, AdvanceStopsAtTheEndOfAnAnimationThatDoesNotLoop) {
  vuFakeAnimation once("once", 1.0f, false), loop("loop", 1.0f, true);
  AnimationPart a{&once, false, 2.0f, true}, b{&loop, false, 1.0f, true};
  once.setEnabled(true);
  loop.setEnabled(true);
  // Part a runs at speed 2: it stands at 0.8 after one step and 1.6 after two, which passes its
  // end at 1.0 and stops it, so the third step adds nothing. Part b runs at speed 1 and loops, so
  // it reaches 1.2 still running.
  for (int i = 0; i < 3; ++i) {
    a.Advance(0.4f);
    b.Advance(0.4f);
  }
  EXPECT_FALSE(a.running);
  EXPECT_FLOAT_EQ(once.getTimePosition(), 1.6f);
  a.Advance(0.4f);
  EXPECT_FLOAT_EQ(once.getTimePosition(), 1.6f) << "a finished part stays where it ended";
  EXPECT_TRUE(b.running);
  EXPECT_FLOAT_EQ(loop.getTimePosition(), 1.2f);
}

}  // namespace
