#include "tracker/RUD/App/vuTrackingCommands.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(TrackingCommands, TablesHoldEveryNameOnceInRegistrationOrder) {
  vucRUDApplication app;
  RegisterTrackingCommands(app);
  const auto& sets = app.GetSetCommands();
  const auto& gets = app.GetGetCommands();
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

TEST(TrackingCommands, CommandsWithoutBodiesAnswerLikeUnknownOnes) {
  vucRUDApplication app;
  RegisterTrackingCommands(app);
  size_t count = 0;
  const vusTrackingCommand* commands = TrackingCommands(count);
  for (size_t i = 0; i < count; ++i) {
    const vusTrackingCommand& c = commands[i];
    // A table entry carries the callback of its own kind only.
    EXPECT_TRUE(c.kind == vucTrackingCommandKind::Set ? c.getCallback == nullptr
                                                      : c.setCallback == nullptr)
        << c.name;
    if (c.kind == vucTrackingCommandKind::Get && !c.getCallback) {
      std::string answer = "stale";
      app.ExecuteGetCommand(std::string(c.name) + ";0", answer);
      EXPECT_EQ("", answer) << c.name;
    }
  }
}

}  // namespace
