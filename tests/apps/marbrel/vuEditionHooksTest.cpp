/*
 * Drives the edition hooks by hand on records built in memory, passing the time in as plain
 * seconds so that each switch is decided by the test and not by a clock. Pointing events turn on
 * the cycling held in EditionState(), EditionPerFrame then advances it through the commands of
 * object 0, and a lost pointer or object ends it. The last test covers the other half of the path:
 * Fill reads an object into a record, and WriteBack applies the commands to the animations.
 */
#include "apps/marbrel/vuMarbrelEdition.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/apps/lounge/vuLoungeAnimationFake.h"

namespace {

using Command = AnimationPartRecord::Command;

// Records of `objects` objects, the first with `animations` animations.
ObjectRecordList Records(int objects, int animations, bool cutoffs = false) {
  // All animations go to records[0], so a nonzero `animations` needs at least one object.
  ObjectRecordList records(objects);
  for (int i = 0; i < animations; ++i) {
    auto animation = std::make_unique<AnimationRecord>();
    animation->main.command = Command::Enabled;
    if (cutoffs) animation->cutoff = std::make_unique<AnimationPartRecord>();
    records[0].animations.push_back(std::move(animation));
  }
  return records;
}

// Collects the main commands only; cutoff parts need checks of their own.
std::vector<int32_t> Commands(const ObjectRecord& record) {
  std::vector<int32_t> commands;
  for (const auto& animation : record.animations) commands.push_back(animation->main.command);
  return commands;
}

// The edition state outlives a single test, so each one starts from cleared hooks and a default
// state.
class EditionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearEditionHooks();
    EditionState() = vusEditionState();
  }
  void TearDown() override { ClearEditionHooks(); }
};

TEST_F(EditionTest, PointingIdentifierZeroOnObjectZeroCyclesOneAnimationASecond) {
  ObjectRecordList records = Records(2, 8);
  EditionPerFrame(0.0, records);  // initialises the state
  // Identifier 3 on object 0 and identifier 0 on object 1 start nothing.
  EditionPointingFound(1.0, records[0], 0, 3);
  EditionPointingFound(1.0, records[1], 1, 0);
  EXPECT_FALSE(EditionState().cycling);

  EditionPointingFound(10.0, records[0], 0, 0);
  ASSERT_TRUE(EditionState().cycling);
  EditionPerFrame(10.5, records);
  EXPECT_EQ(Commands(records[0]), std::vector<int32_t>(8, Command::Enabled)) << "0.5 s: no switch";
  EditionPerFrame(11.01, records);
  std::vector<int32_t> expected(8, Command::Stop);
  expected[0] = Command::Start;
  EXPECT_EQ(Commands(records[0]), expected);
  // Each step of 1.01 s is just over the period, so each call switches once: k = 1 starts
  // animation 1, k = 7 animation 7, and k = 8, at 19.09 s, wraps to 0.
  for (int k = 1; k <= 8; ++k) EditionPerFrame(11.01 + 1.01 * k, records);
  EXPECT_EQ(EditionState().currentAnimation, 0) << "the ninth switch starts animation 0 again";

  EditionPointingLost(30.0, records[0], 0, 0);
  EXPECT_FALSE(EditionState().cycling);
}

// Fewer than eight animations: the cycle runs over the ones that exist.
TEST_F(EditionTest, CyclingUsesTheAnimationsThatExist) {
  for (int count : {0, 1, 3}) {
    // SetUp runs once per test, not per count, so the reset is repeated here.
    ClearEditionHooks();
    EditionState() = vusEditionState();
    ObjectRecordList records = Records(1, count);
    EditionPerFrame(0.0, records);
    EditionPointingFound(0.0, records[0], 0, 0);
    // Four switches, at 1.5, 3, 4.5 and 6 s, reach index 3 modulo the count: with 3 animations the
    // order is 0, 1, 2, 0.
    for (int k = 1; k <= 4; ++k) EXPECT_TRUE(EditionPerFrame(1.5 * k, records)) << count;
    // Without animations there is no index to check, and 3 % 0 would be undefined.
    if (count > 0) {
      EXPECT_EQ(EditionState().currentAnimation, 3 % count) << count;
      EXPECT_EQ(records[0].animations[3 % count]->main.command, Command::Start);
    }
  }
  // Cycling is still on from the last count and a switch is due, yet there is no object 0 to take
  // it.
  ObjectRecordList none;
  EXPECT_TRUE(EditionPerFrame(9.0, none));
}

TEST_F(EditionTest, ObjectLostHidesAndStopsActiveParts) {
  ObjectRecordList records = Records(3, 2, true);
  for (auto* r : {&records[2]}) {
    // This animation has no cutoff part, so the hook must cope with a null one.
    r->animations.push_back(std::make_unique<AnimationRecord>());
    r->animations.back()->main.command = Command::Start;
  }
  // Main and cutoff get opposite states to show that each part is judged by its own command.
  records[0].animations[1]->main.command = Command::Disabled;
  records[0].animations[1]->cutoff->command = Command::Enabled;
  records[0].visible = records[2].visible = true;
  EditionPerFrame(0.0, records);
  EditionPointingFound(0.0, records[0], 0, 0);

  // Object 2 leaves the cycling alone.
  EditionObjectLost(1.0, records[2], 2);
  EXPECT_FALSE(records[2].visible);
  EXPECT_EQ(records[2].animations[0]->main.command, Command::Stop);
  EXPECT_TRUE(EditionState().cycling);

  EditionObjectLost(2.0, records[0], 0);
  EXPECT_FALSE(records[0].visible);
  EXPECT_FALSE(EditionState().cycling);
  EXPECT_EQ(EditionState().currentAnimation, -1);
  EXPECT_EQ(records[0].animations[0]->main.command, Command::Stop);
  EXPECT_EQ(records[0].animations[1]->main.command, Command::Disabled) << "inactive: untouched";
  EXPECT_EQ(records[0].animations[1]->cutoff->command, Command::Stop);
}

// Record to object and back: the commands and the flags of the parts.
TEST_F(EditionTest, WriteBackAppliesStartAndStop) {
  // Declared before the object, so the animations outlive the entries made from their addresses.
  vuFakeAnimation playing("playing"), idle("idle"), restarted("restarted");
  GraphicsObject object;
  object.entries.push_back(vuMakeEntry(&playing));
  object.entries.push_back(vuMakeEntry(&idle));
  object.entries.push_back(vuMakeEntry(&restarted));
  playing.setEnabled(true);
  restarted.setEnabled(true);
  restarted.setTimePosition(1.5f);
  idle.setTimePosition(0.7f);
  // Cleared so that the check after WriteBack can only pass if stopping sets it again.
  object.entries[1].main.running = false;

  ObjectRecord record;
  for (int i = 0; i < 3; ++i) record.animations.push_back(std::make_unique<AnimationRecord>());
  record.Fill(object);
  EXPECT_EQ(record.animations[0]->main.command, Command::Enabled);
  EXPECT_EQ(record.animations[1]->main.command, Command::Disabled);
  EXPECT_TRUE(record.animations[1]->main.playing);

  record.visible = true;
  record.animations[0]->main.command = Command::Stop;
  record.animations[1]->main.command = Command::Stop;
  record.animations[2]->main.command = Command::Start;
  record.animations[2]->main.loop = true;
  record.WriteBack(object);
  EXPECT_TRUE(object.visible);
  EXPECT_FALSE(playing.getEnabled());
  // Stopping an animation that was not enabled leaves it at 0, disabled.
  EXPECT_FALSE(idle.getEnabled());
  EXPECT_EQ(idle.getTimePosition(), 0.0f);
  EXPECT_TRUE(object.entries[1].main.running);
  EXPECT_TRUE(restarted.getEnabled());
  EXPECT_EQ(restarted.getTimePosition(), 0.0f);
  EXPECT_TRUE(restarted.getLoop());
}

}  // namespace
