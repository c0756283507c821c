/*
 * Plays finds, losses, keys and frames to quillon's edition logic at invented clock times, then
 * reads back part commands, record visibility, counters, console text and opened pages. State and
 * counters live behind accessor functions outside the fixture, so each fixture test starts by
 * overwriting them. The logic leaves Start and Stop requests in the records, and Settle plays the
 * part of the frame that carries them out, so it has to run between one event and the next. The
 * last test leaves the fixture out and runs the real write-back against a fake animation.
 */
#include "apps/quillon/app/vuQuillonEdition.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "apps/lounge/vuProgramProfile.h"
#include "apps/quillon/app/vuQuillonProfile.h"
#include "apps/quillon/app/vuUsageMetrics.h"
#include "core/Log/vuLogConsole.h"
#include "platform/vuPlatformShellOpen.h"
#include "tests/apps/lounge/vuLoungeAnimationFake.h"

namespace {

// Every main part begins Disabled, so whatever Active reports later was started by the code under
// test or set by the test. Without withCutoff the cutoff pointer stays null, which is the case
// Settle has to skip.
ObjectRecord MakeRecord(int animations, bool withCutoff = false) {
  ObjectRecord record;
  for (int i = 0; i < animations; ++i) {
    auto animation = std::make_unique<AnimationRecord>();
    animation->main.name = "a" + std::to_string(i);
    animation->main.command = AnimationPartRecord::Disabled;
    if (withCutoff) {
      animation->cutoff = std::make_unique<AnimationPartRecord>();
      animation->cutoff->name = "c" + std::to_string(i);
    }
    record.animations.push_back(std::move(animation));
  }
  return record;
}

// Indices of the animation records whose main part runs (or is asked to).
std::vector<int> Active(const ObjectRecord& record) {
  std::vector<int> active;
  // A pending Start already counts as active and a pending Stop no longer does, so tests may call
  // this before or after Settle with the same result.
  for (size_t i = 0; i < record.animations.size(); ++i)
    if (record.animations[i]->main.IsActive()) active.push_back(static_cast<int>(i));
  return active;
}

// What the frame does to the animations once the records are written back.
void Settle(ObjectRecord& record) {
  for (auto& animation : record.animations) {
    for (AnimationPartRecord* part : {&animation->main, animation->cutoff.get()}) {
      if (!part) continue;
      // The two checks can't chain: a Start becomes Enabled, which the Stop check ignores, so each
      // part moves one step per call.
      if (part->command == AnimationPartRecord::Start) part->command = AnimationPartRecord::Enabled;
      if (part->command == AnimationPartRecord::Stop) part->command = AnimationPartRecord::Disabled;
    }
  }
}

class QuillonEdition : public ::testing::Test {
 protected:
  void SetUp() override {
    // Assigning fresh values through the returned references keeps one test's colour, hints and
    // counts from reaching the next.
    QuillonEditionState() = vusQuillonEditionState();
    UsageCounters() = vusUsageCounters();
    // The copy is taken before the page is replaced, so TearDown can put the former setup back.
    m_setup = UsageMetricsSetup();
    UsageMetricsSetup().updatePage = "https://update.example/page";
    LogSetConsoleWriter(
        [](int, const char* text, void* context) { *static_cast<std::string*>(context) += text; },
        &console);
    SetShellOpenHandler([this](const std::string& address) {
      opened.push_back(address);
      return 0;
    });
    // Sixteen records cover the highest index used below, 15. Record 0 gets 17 animations because
    // the Z key reaches animation 16; the others manage with 8.
    for (int i = 0; i < 16; ++i) records.push_back(MakeRecord(i == 0 ? 17 : 8));
  }
  void TearDown() override {
    // The writer and the handler both point into this fixture, so they are removed before its
    // members go away.
    LogSetConsoleWriter(nullptr, nullptr);
    SetShellOpenHandler({});
    UsageMetricsSetup() = m_setup;
  }
  void Key(double time, char key) {
    // Settling every record after the key means the next key finds parts Enabled or Disabled, as
    // it would a frame later.
    OnEditionKey(time, records, static_cast<uint8_t>(key), 0);
    for (auto& record : records) Settle(record);
  }
  std::string console;
  std::vector<std::string> opened;
  ObjectRecordList records;

 private:
  vusUsageMetricsSetup m_setup;
};

TEST_F(QuillonEdition, EnterOpensTheUpdatePageOnlyInTheFirstFiveSeconds) {
  // Before the first frame the seconds count from the clock's start: a
  // start slower than five seconds leaves the page closed.
  Key(4.0, '\r');
  ASSERT_EQ(opened.size(), 1u);
  opened.clear();
  Key(9.0, '\r');
  EXPECT_TRUE(opened.empty());
  // The first frame moves the start of the five seconds to 100: the key at 104 is 4 s in and opens
  // the page, the one at 106 is 6 s in and adds nothing.
  OnEditionFrame(100.0, records);
  Key(104.0, '\r');
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], "https://update.example/page");
  Key(106.0, '\r');
  EXPECT_EQ(opened.size(), 1u);
}

TEST_F(QuillonEdition, MarkersWriteTheirLinesOnlyWhenTheStateChanges) {
  AnimationPartRecord part;
  part.name = "spin";
  StartAnimationPart(&part, 3);
  StartAnimationPart(&part, 3);
  EXPECT_EQ(part.command, AnimationPartRecord::Start);
  StopAnimationPart(&part, 3);
  StopAnimationPart(&part, 3);
  // A null part is accepted and writes no line, so callers may pass an absent cutoff.
  StopAnimationPart(nullptr, 3);
  EXPECT_EQ(part.command, AnimationPartRecord::Stop);
  EXPECT_EQ(console, "[3:START] spin\n                    [3:STOP] spin\n");
}

TEST_F(QuillonEdition, FoundStartsTheDefaultsAndLostStopsThemAndStartsTheirCrossParts) {
  ObjectRecord record = MakeRecord(3, true);
  // Animation 1 is the default but idle, while 2 is running without being a default, so the find
  // has one part to start and one to stop.
  record.animations[1]->isDefault = 1;
  record.animations[2]->main.command = AnimationPartRecord::Enabled;
  OnEditionFound(10.2, record, 1);
  EXPECT_TRUE(record.visible);
  EXPECT_EQ(record.animations[1]->main.command, AnimationPartRecord::Start);
  EXPECT_EQ(record.animations[2]->main.command, AnimationPartRecord::Stop);
  // Turns the requested Start into Enabled, so the loss below meets an animation that is really
  // running.
  Settle(record);
  console.clear();
  OnEditionLost(15.9, record, 1);
  EXPECT_FALSE(record.visible);
  EXPECT_EQ(record.animations[1]->main.command, AnimationPartRecord::Stop);
  EXPECT_EQ(record.animations[1]->cutoff->command, AnimationPartRecord::Start);
  // Animation 0 was not running when the object was lost, so its cutoff stays untouched. A cutoff
  // starts along with the stop of its own main part.
  EXPECT_EQ(record.animations[0]->cutoff->command, AnimationPartRecord::Disabled);
  EXPECT_EQ(console, "                    [1:STOP] a1\n[1:START] c1\n");
  EXPECT_EQ(UsageCounters().foundCount[1], 1);
  // From 10.2 to 15.9 is 5.7 s, counted as 5 whole seconds.
  EXPECT_EQ(UsageCounters().seenSeconds[1], 5);
}

TEST_F(QuillonEdition, ObjectTwoStartsItsSelectionAndFallsBackAfterEightSeconds) {
  OnEditionFrame(0.0, records);
  OnEditionFound(1.0, records[2], 2);
  EXPECT_EQ(Active(records[2]), std::vector<int>({1}));
  Settle(records[2]);
  // 8.5 is 7.5 s after the find at 1.0, still inside the eight seconds; 9.5 is 8.5 s after it, so
  // animation 0 takes over and record 11 appears as the hint.
  OnEditionFrame(8.5, records);
  EXPECT_EQ(Active(records[2]), std::vector<int>({1}));
  OnEditionFrame(9.5, records);
  EXPECT_EQ(Active(records[2]), std::vector<int>({0}));
  EXPECT_EQ(QuillonEditionState().secondHint, 1);
  EXPECT_TRUE(records[11].visible);
  // Exactly 5 s after the frame that showed record 11, it is already hidden: reaching the limit is
  // enough.
  OnEditionFrame(14.5, records);
  EXPECT_FALSE(records[11].visible);
}

TEST_F(QuillonEdition, XCyclesTheColoursAndZStartsFromTheLastOne) {
  records[0].visible = true;
  OnEditionFound(0.0, records[0], 0);
  Settle(records[0]);
  // Animation 0 is set running by hand, so the single active entry after the first press also
  // proves that X stops it.
  records[0].animations[0]->main.command = AnimationPartRecord::Enabled;
  std::vector<int> started;
  for (int press = 0; press < 9; ++press) {
    Key(1.0, press % 2 ? 'x' : 'X');
    const std::vector<int> active = Active(records[0]);
    // Guards active[0] below and checks that each press stops the colour before it.
    ASSERT_EQ(active.size(), 1u) << press;
    started.push_back(active[0]);
  }
  // Nine presses go once round and one further: 8 wraps to 1, not to 0, and upper and lower case
  // act alike.
  EXPECT_EQ(started, std::vector<int>({2, 3, 4, 5, 6, 7, 8, 1, 2}));
  EXPECT_EQ(UsageCounters().xzPresses, 9);

  // A new find re-arms: Z stops record 0 and starts the colour below 1.
  QuillonEditionState().colourIndex = 1;
  // Clears the colour the last X left running, so Active shows what Z alone brings about.
  for (auto& animation : records[0].animations) animation->main.command = AnimationPartRecord::Disabled;
  OnEditionFound(2.0, records[0], 0);
  records[0].animations[0]->main.command = AnimationPartRecord::Enabled;
  Key(3.0, 'Z');
  EXPECT_EQ(Active(records[0]), std::vector<int>({16}));
}

TEST_F(QuillonEdition, StyleKeysChooseObjectOnesAnimationAndOtherKeysStopIt) {
  records[1].visible = true;
  OnEditionFound(0.0, records[1], 1);
  Settle(records[1]);
  records[1].animations[0]->main.command = AnimationPartRecord::Enabled;
  // The steps build on each other, so their order matters: d alternates between 2 and 1, a walks
  // 4, 5, 6, 3 whatever the case, s gives 7, and the unassigned q leaves nothing running.
  struct Step {
    char key;
    std::vector<int> active;
  } steps[] = {{'d', {2}}, {'D', {1}}, {'a', {4}}, {'A', {5}}, {'a', {6}},
               {'a', {3}}, {'s', {7}}, {'q', {}}};
  for (const Step& step : steps) {
    Key(1.0, step.key);
    EXPECT_EQ(Active(records[1]), step.active) << step.key;
  }
  EXPECT_EQ(UsageCounters().dPresses, 2);
  EXPECT_EQ(UsageCounters().aPresses, 4);
  EXPECT_EQ(QuillonEditionState().hintShown, 1);
}

TEST_F(QuillonEdition, MessagesFollowTheFindsAndTheClock) {
  OnEditionFrame(0.0, records);
  EXPECT_TRUE(records[15].visible);  // the opening message
  EXPECT_FLOAT_EQ(records[15].position[2], 8.45f);
  EXPECT_FALSE(records[8].visible);
  OnEditionFrame(5.5, records);
  EXPECT_FALSE(records[15].visible);
  EXPECT_TRUE(records[8].visible);  // nothing found for 5 s
  EXPECT_FLOAT_EQ(records[8].position[2], 65.0f);
  // Orientations hold w first, so a 1 in slot 1 is the x part: a half turn about the x axis.
  EXPECT_FLOAT_EQ(records[8].orientation[1], 1.0f);

  OnEditionFound(6.0, records[0], 0);
  OnEditionFrame(6.1, records);
  EXPECT_TRUE(records[9].visible);  // welcome
  EXPECT_TRUE(records[4].visible);
  EXPECT_FALSE(records[8].visible);
  // 5.2 s after the find the welcome is gone, but record 4 stays because the object has not been
  // lost.
  OnEditionFrame(11.2, records);
  EXPECT_FALSE(records[9].visible);
  EXPECT_TRUE(records[4].visible);
  OnEditionLost(12.0, records[0], 0);
  // The loss at 12.0 takes effect on the messages after five seconds: 4.9 s later record 4 is
  // still up, 5.1 s later record 8 has replaced it.
  OnEditionFrame(16.9, records);
  EXPECT_TRUE(records[4].visible);
  OnEditionFrame(17.1, records);
  EXPECT_FALSE(records[4].visible);
  EXPECT_TRUE(records[8].visible);
  EXPECT_EQ(UsageCounters().seenSeconds[0], 6);
  EXPECT_EQ(UsageCounters().lastFrameSecond, 17);
}

TEST_F(QuillonEdition, ObjectThreeChoosesItsFaceFromItsOrientation) {
  const float position[3] = {0, 0, 50};
  const float upright[4] = {1, 0, 0, 0};
  EXPECT_EQ(ChooseFace(position, upright, 0), 3);
  // Both the cosine and the sine of 45 degrees, so each quaternion below is a quarter turn of unit
  // length.
  const float s = 0.70710678f;
  const float aboutX[4] = {s, s, 0, 0};   // c = 48 lowest
  const float aboutXBack[4] = {s, -s, 0, 0};  // d lowest
  const float aboutY[4] = {s, 0, s, 0};   // a lowest
  const float aboutYBack[4] = {s, 0, -s, 0};  // b lowest: no change
  EXPECT_EQ(ChooseFace(position, aboutX, 0), 3);
  EXPECT_EQ(ChooseFace(position, aboutXBack, 0), 1);
  EXPECT_EQ(ChooseFace(position, aboutY, 0), 2);
  // The last argument is the face already chosen. Passing 2 here makes "no change" visible, since
  // 0 would not show that the old face is handed back.
  EXPECT_EQ(ChooseFace(position, aboutYBack, 2), 2);

  ObjectRecord& record = records[3];
  record.visible = true;
  // Every animation but 1 among the first four is running, so the frame must stop three and start
  // one. Face 3 goes with animation 1: face numbers are not animation indices.
  for (int i : {0, 2, 3}) record.animations[i]->main.command = AnimationPartRecord::Enabled;
  std::copy(upright, upright + 4, record.orientation);
  OnEditionFrame(1.0, records);
  EXPECT_EQ(Active(record), std::vector<int>({1}));
  EXPECT_EQ(QuillonEditionState().faceShown, 3);
  EXPECT_TRUE(records[14].visible);
  Settle(record);
  console.clear();
  // The same orientation again gives the same face, so no marker line may be written.
  OnEditionFrame(1.1, records);
  EXPECT_EQ(console, "");
}

// quillon's write-back: the record's enabled flag. Only an animation it
// enables while disabled goes back to 0; a Start on an enabled one and a Stop
// on a disabled one change nothing but the running flag of the latter.
TEST(QuillonEditionWriteBack, OnlyEnablingADisabledAnimationResetsItsTime) {
  SetProgramProfile(&QuillonProfile());
  struct Case {
    const char* what;
    bool enabled;
    AnimationPartRecord::Command command;
    bool enabledAfter;
    float timeAfter;
    bool runningAfter;
  } cases[] = {
      {"start a disabled one", false, AnimationPartRecord::Start, true, 0.0f, false},
      {"start an enabled one", true, AnimationPartRecord::Start, true, 1.5f, false},
      {"stop an enabled one", true, AnimationPartRecord::Stop, false, 1.5f, true},
      {"stop a disabled one", false, AnimationPartRecord::Stop, false, 1.5f, true},
      {"leave an enabled one", true, AnimationPartRecord::Enabled, true, 1.5f, false},
  };
  for (const Case& c : cases) {
    vuFakeAnimation animation("clip", 2.0f);
    animation.setEnabled(c.enabled);
    // 1.5 lies inside the 2 s clip and is exact in a float, so a reset to 0 stands out and the
    // plain equality below holds.
    animation.setTimePosition(1.5f);
    GraphicsObject object;
    object.entries.push_back(vuMakeEntry(&animation));
    object.entries[0].main.running = false;
    ObjectRecord record;
    record.animations.push_back(std::make_unique<AnimationRecord>());
    record.Fill(object);
    // Set after Fill, so that WriteBack sees the case's command rather than anything Fill took
    // from the object.
    record.animations[0]->main.command = c.command;
    record.WriteBack(object);
    EXPECT_EQ(animation.getEnabled(), c.enabledAfter) << c.what;
    EXPECT_EQ(animation.getTimePosition(), c.timeAfter) << c.what;
    EXPECT_EQ(object.entries[0].main.running, c.runningAfter) << c.what;
  }
  SetProgramProfile(nullptr);
}

}  // namespace
