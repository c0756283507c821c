/*
 * Registers the tracking commands with a fresh application and checks the resulting set and get
 * tables by size, order and exact spelling. Tests that need an application build their own, so
 * nothing carries over between them and registration has to come first. The command list is also
 * checked against the bodies gathered by family: a body must belong to a listed command and carry
 * the callback of its kind. The reverse is not demanded, as a get command without a body has to
 * answer with an empty string.
 */
#include "tracker/RUD/App/vuTrackingCommands.h"

#include "tracker/RUD/App/vuTrackingCommandBodies.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace {

TEST(TrackingCommands, TablesHoldEveryNameOnceInRegistrationOrder) {
  vucRUDApplication app;
  RegisterTrackingCommands(app);
  const auto& sets = app.GetSetCommands();
  const auto& gets = app.GetGetCommands();
  // The sizes are asserted first, since the fixed positions below would index past the end of a
  // shorter table.
  ASSERT_EQ(117u, sets.size());
  ASSERT_EQ(109u, gets.size());

  // Ends of each run of the registration order.
  EXPECT_EQ("setPose", sets.front().name);
  EXPECT_EQ("ChangeDisplayFullKeyframeMode", sets[102].name);
  EXPECT_EQ("SetFrameSkip", sets[103].name);
  EXPECT_EQ("setOutputRotMatrixElement", sets.back().name);
  EXPECT_EQ("getTrackingStatus", gets.front().name);
  EXPECT_EQ("GetGPU_UsedForTracking", gets[95].name);
  EXPECT_EQ("GetFrameSkip", gets[96].name);
  EXPECT_EQ("GetOutputTransMatrixElement", gets.back().name);

  // One set takes the names of both tables, so a set command and a get command may not share a
  // name either.
  std::set<std::string> names;
  for (const auto& e : sets) EXPECT_TRUE(names.insert(e.name).second) << e.name;
  for (const auto& e : gets) EXPECT_TRUE(names.insert(e.name).second) << e.name;
}

TEST(TrackingCommands, SpellingsHostsRelyOnAreKept) {
  vucRUDApplication app;
  RegisterTrackingCommands(app);
  auto has = [](const auto& table, const char* name) {
    for (const auto& e : table)
      if (e.name == name) return true;
    return false;
  };
  for (const char* name : {"SetOuputMode", "GetOuputMode", "getNumberOfGeomtries", "SetSubImage",
                           "ChangeDisplayedKeyframe", "isValidScenarioPath", "aboutString"})
    EXPECT_TRUE(has(app.GetGetCommands(), name)) << name;
  for (const char* name : {"setPoseMiradorAR", "ActivateAutoInitObjects", "ActivateAutoInitObject",
                           "setRenderVRML_Wireframe", "SetIPAddressAndPort", "bindSceneToCOs"})
    EXPECT_TRUE(has(app.GetSetCommands(), name)) << name;
  for (const char* name : {"SetOutputMode", "getNumberOfGeometries", "SetOuputMode"})
    EXPECT_FALSE(has(app.GetSetCommands(), name)) << name;
}

TEST(TrackingCommands, EveryFamilyBodyNamesOneListedCommandOfItsKind) {
  size_t count = 0;
  const vusTrackingCommand* commands = TrackingCommands(count);
  std::map<std::string, vucTrackingCommandKind> kinds;
  for (size_t i = 0; i < count; ++i) kinds[commands[i].name] = commands[i].kind;

  // The loop below walks all ten slots, so the call has to fill each of them.
  vusTrackingCommandFamily families[10];
  AllTrackingCommandFamilies(families);
  std::set<std::string> seen;
  for (const vusTrackingCommandFamily& family : families) {
    for (size_t i = 0; i < family.count; ++i) {
      const vusTrackingCommandBody& body = family.bodies[i];
      auto kind = kinds.find(body.name);
      ASSERT_NE(kinds.end(), kind) << body.name << " is not a listed command";
      EXPECT_TRUE(seen.insert(body.name).second) << body.name << " has two bodies";
      if (kind->second == vucTrackingCommandKind::Set)
        EXPECT_TRUE(body.setCallback && !body.getCallback) << body.name;
      else
        EXPECT_TRUE(body.getCallback && !body.setCallback) << body.name;
    }
  }
}

TEST(TrackingCommands, CommandsWithoutBodiesAnswerLikeUnknownOnes) {
  vucRUDApplication app;
  RegisterTrackingCommands(app);
  for (const auto& entry : app.GetGetCommands()) {
    if (entry.callback) continue;
    // The leftover text shows that the call clears the answer instead of leaving it untouched.
    std::string answer = "stale";
    app.ExecuteGetCommand(entry.name + ";0", answer);
    EXPECT_EQ("", answer) << entry.name;
  }
}

}  // namespace
