#include "video/Output/vuGraphOutputManager.h"

#include <gtest/gtest.h>

#include <limits>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "core/System/vuClock.h"
#include "platform/vuPlatformMessageBox.h"
#include "tests/support/vuConsoleCapture.h"
#include "tests/support/vuLogCapture.h"
#include "tests/video/Output/vuUdpTestReceiver.h"
#include "video/Input/vuCaptureFrameTimer.h"
#include "video/Module/vuModuleGraph.h"
#include "video/Output/vuOutputPoseModules.h"
#include "video/Output/vuOutputThread.h"
#include "video/Output/vuPosePackets.h"
#include "video/Output/vuUDPSocket.h"

namespace {

using vuTest::At;
using vuTest::LoopbackReceiver;
using vuTest::TextAt;


class GraphOutputManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClockInit(0.000001, 1.0 / 60.0);
    network.localPort = 0;  // any free port: tests run side by side
    context.network = &network;
    context.targetNames = {"Cup", "Box"};
  }
  void TearDown() override {
    manager.Destroy();
    UdpClose();
  }

  /// Host k (1 to 8) to the receiver.
  void Route(int k, const LoopbackReceiver& to) {
    network.host[k - 1] = "127.0.0.1";
    network.port[k - 1] = to.Port();
  }

  static vusRUD_OutputObject Tracked(float x, float y, float z) {
    vusRUD_OutputObject object;
    object.state = 3;
    object.position[0] = x;
    object.position[1] = y;
    object.position[2] = z;
    object.fovX = 50.0f;
    object.fovY = 40.0f;
    object.pageIndex = 2;
    return object;
  }

  vusRUD_NetworkOutput network;
  vusRUD_OutputContext context;
  vucRUD_GraphOutputManager manager;
  LoopbackReceiver receiverA, receiverB;
};

TEST_F(GraphOutputManagerTest, EachFeedSendsEveryTargetToEveryHostInOrder) {
  network.sendUDP = true;
  Route(1, receiverA);
  Route(3, receiverB);
  ASSERT_TRUE(manager.Build(context, nullptr, nullptr));
  EXPECT_TRUE(UdpIsOpen());

  vusRUD_OutputObject objects[2] = {Tracked(1, 2, 3), Tracked(4, 5, 6)};
  manager.Feed(objects, 2, nullptr, 1000000);
  for (LoopbackReceiver* receiver : {&receiverA, &receiverB}) {
    const auto packets = receiver->Drain();
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(TextAt(packets[0], 96, 36), "Cup");  // target 0 first
    EXPECT_EQ(TextAt(packets[1], 96, 36), "Box");
    // (x, y, z) -> (z, -x, -y) through identity output matrices.
    EXPECT_EQ(At<float>(packets[0], 8), 3.0f);
    EXPECT_EQ(At<float>(packets[0], 12), -1.0f);
    EXPECT_EQ(At<float>(packets[0], 16), -2.0f);
    EXPECT_EQ(At<float>(packets[1], 8), 6.0f);
    EXPECT_DOUBLE_EQ(At<double>(packets[0], 136), 1.0);  // frame time in seconds
    EXPECT_EQ(At<float>(packets[0], 36), 2.0f);   // page index
    EXPECT_EQ(At<float>(packets[0], 56), 1.0f);   // tracked
    EXPECT_EQ(At<float>(packets[0], 88), 50.0f);
    EXPECT_EQ(At<float>(packets[0], 92), 40.0f);
  }
  manager.Feed(objects, 2, nullptr, 1000000);  // each Feed sends once more
  EXPECT_EQ(receiverA.Drain().size(), 2u);
}

TEST_F(GraphOutputManagerTest, PacketsLeaveTargetByTargetThenHostByHost) {
  // Two hosts to one receiver: target 0's packets for every host (each pose
  // packet followed by its time packet) come before any of target 1's.
  network.sendUDP = true;
  network.sendTime = true;
  Route(1, receiverA);
  Route(3, receiverA);
  ASSERT_TRUE(manager.Build(context, nullptr, nullptr));
  vusRUD_OutputObject objects[2] = {Tracked(1, 2, 3), Tracked(4, 5, 6)};
  manager.Feed(objects, 2, nullptr, 0);
  std::vector<std::string> sent;
  for (const auto& p : receiverA.Drain())
    sent.push_back(p.size() == 160 ? TextAt(p, 96, 36) : std::to_string(p.size()));
  const std::vector<std::string> expected = {"Cup", "16", "Cup", "16", "Box", "16", "Box", "16"};
  EXPECT_EQ(sent, expected);
}

TEST_F(GraphOutputManagerTest, AnUntrackedTargetSendsTheFarAwayPosition) {
  network.sendUDP = true;
  Route(1, receiverA);
  context.targetNames = {"TargetName"};
  ASSERT_TRUE(manager.Build(context, nullptr, nullptr));
  vusRUD_OutputObject lost = Tracked(1, 2, 3);
  lost.state = 2;
  lost.rotation[1] = 1.0;  // ignored when not tracked
  manager.Feed(&lost, 1, nullptr, 0);
  const auto p = receiverA.Receive();
  ASSERT_EQ(p.size(), 160u);
  EXPECT_EQ(At<float>(p, 8), 1000000.0f);
  EXPECT_EQ(At<float>(p, 12), -1000000.0f);
  EXPECT_EQ(At<float>(p, 16), -1000000.0f);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(At<float>(p, 20 + 4 * i), 0.0f);
  EXPECT_EQ(At<float>(p, 56), 0.0f);
  EXPECT_EQ(TextAt(p, 96, 36), "UDP_ACCESS_CH0");
}

TEST_F(GraphOutputManagerTest, PacketTextFallsBackForUnnamedTargets) {
  network.sendUDP = true;
  Route(1, receiverA);
  const std::string longName(40, 'n');
  context.targetNames = {"", "TargetName", longName};
  ASSERT_TRUE(manager.Build(context, nullptr, nullptr));
  vusRUD_OutputObject objects[3];
  manager.Feed(objects, 3, nullptr, 0);
  const auto packets = receiverA.Drain();
  ASSERT_EQ(packets.size(), 3u);
  EXPECT_EQ(TextAt(packets[0], 96, 36), "UDP_ACCESS_CH0");
  EXPECT_EQ(TextAt(packets[1], 96, 36), "UDP_ACCESS_CH0");
  EXPECT_EQ(TextAt(packets[2], 96, 36), longName.substr(0, 35));
}

TEST_F(GraphOutputManagerTest, FormatsChooseThePackets) {
  struct Case {
    int format;
    bool sendTime;
    std::vector<size_t> sizes;  // per Feed with two targets and one host
  };
  const Case cases[] = {
      {0, false, {160, 160}},
      {-1, false, {160, 160}},
      {1, true, {160, 16, 160, 16}},
      {2, false, {132, 132}},
      {3, true, {16, 16}},  // only time packets
      {3, false, {}},
      {-2, true, {16, 16}},
  };
  for (const Case& c : cases) {
    vucRUD_GraphOutputManager local;
    network.sendUDP = true;
    network.sendTime = c.sendTime;
    network.networkOutputFormat = c.format;
    Route(2, receiverA);
    ASSERT_TRUE(local.Build(context, nullptr, nullptr));
    vusRUD_OutputObject objects[2];
    local.Feed(objects, 2, nullptr, 0);
    std::vector<size_t> sizes;
    for (const auto& p : receiverA.Drain(50)) sizes.push_back(p.size());
    EXPECT_EQ(sizes, c.sizes) << "format " << c.format;
    local.Destroy();
  }
}

TEST_F(GraphOutputManagerTest, DivoruPacketsCarryTheStartModuleValues) {
  network.sendUDP = true;
  network.networkOutputFormat = 2;
  network.sceneID = 42;
  Route(1, receiverA);
  context.targetNames = {"Cup"};
  CreateCaptureFrameTimer();
  ASSERT_TRUE(manager.Build(context, nullptr, nullptr));
  vusRUD_OutputObject object = Tracked(1, 2, 3);
  object.keyframeIndex = 6;
  manager.Feed(&object, 1, nullptr, 0);
  DestroyCaptureFrameTimer();
  const auto p = receiverA.Receive();
  ASSERT_EQ(p.size(), 132u);
  EXPECT_EQ(At<int32_t>(p, 112), 4);  // CamWrtObj off: the pose in block C
  EXPECT_EQ(At<float>(p, 64), 3.0f);
  EXPECT_EQ(At<float>(p, 40), 50.0f);
  EXPECT_EQ(At<float>(p, 116), std::numeric_limits<float>::infinity());  // no mean period yet
  EXPECT_EQ(At<int32_t>(p, 120), -1);
  EXPECT_EQ(At<int32_t>(p, 124), 42);
  EXPECT_EQ(At<int32_t>(p, 128), 6);
}

TEST_F(GraphOutputManagerTest, StartModulesHoldTheObjectValues) {
  network.camWrtObj = true;
  context.targetNames = {"Cup"};
  vusRUD_OutputSubImage subImage;
  subImage.absoluteMinU = 17;
  subImage.absoluteMinV = 23;
  ASSERT_TRUE(manager.Build(context, nullptr, nullptr));
  vusRUD_OutputObject object = Tracked(1, 2, 3);
  object.hasPointingDetection = true;
  object.pointingObjectId = 9;
  object.activatedGroups = {4, 5};
  object.principalPoint[0] = 160.5;
  object.principalPoint[1] = 120.25;
  object.modelScaleX = 2.0;
  object.modelScaleY = 3.0;
  object.keyframeIndex = 1;
  manager.Feed(&object, 1, &subImage, 777);

  using G = vucModGetTrackerData;
  G* start = manager.GetStart(0);
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(*start->Output<vucModVec3f>(G::Out_Position), (vucModVec3f{1, 2, 3}));
  EXPECT_EQ(*start->Output<int32_t>(G::Out_PointingId), 9);
  EXPECT_EQ(*start->Output<int64_t>(G::Out_FrameTime), 777);
  EXPECT_EQ(*start->Output<int32_t>(G::Out_Tracked), 1);
  EXPECT_EQ(*start->Output<char>(G::Out_PoseKind), 'A');
  EXPECT_EQ(*start->Output<int32_t>(G::Out_SubImageMinU), 17);
  EXPECT_EQ(*start->Output<int32_t>(G::Out_SubImageMinV), 23);
  EXPECT_EQ(*start->Output<vucModIntList>(G::Out_ActivatedGroups), (vucModIntList{4, 5}));
  EXPECT_EQ(*start->Output<vucModVec2f>(G::Out_PrincipalPoint), (vucModVec2f{160.5f, 120.25f}));
  EXPECT_EQ(*start->Output<double>(G::Out_ModelScaleY), 3.0);

  // Without pointing detection: id 0 and the group list left as it was.
  object.hasPointingDetection = false;
  object.activatedGroups = {8};
  manager.Feed(&object, 1, nullptr, 778);
  EXPECT_EQ(*start->Output<int32_t>(G::Out_PointingId), 0);
  EXPECT_EQ(*start->Output<vucModIntList>(G::Out_ActivatedGroups), (vucModIntList{4, 5}));
  EXPECT_EQ(*start->Output<int32_t>(G::Out_SubImageMinU), 0);
}

TEST(GraphOutputManagerAngles, RotationToOutputAngles) {
  struct Case {
    double r[9];
    float angles[3];
  };
  const Case cases[] = {
      // Identity: rz = pi - atan2(0, 1), not above pi, kept.
      {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0.0f, 0.0f, static_cast<float>(M_PI)}},
      // r5 = -1: cos(ry) is 0, so rx comes from r0 and r1 and rz is 0.
      {{0, 1, 0, 0, 0, -1, -1, 0, 0}, {static_cast<float>(M_PI / 2), static_cast<float>(M_PI / 2), 0}},
      // Half a turn about z: rz = pi - atan2(0, -1) = 0; above-pi values wrap.
      {{-1, 0, 0, 0, -1, 0, 0, 0, 1}, {0.0f, 0.0f, 0.0f}},
      // A quarter turn about z: rz = pi - atan2(-1, 0) = 3pi/2, reduced to -pi/2.
      {{0, -1, 0, 1, 0, 0, 0, 0, 1}, {0.0f, 0.0f, static_cast<float>(-M_PI / 2)}},
  };
  for (const Case& c : cases) {
    float angles[3];
    vucRUD_GraphOutputManager::RotationToOutputAngles(c.r, angles);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(angles[i], c.angles[i], 1e-6) << i;
  }
  // Rounding past +-1 in r5 stays a number.
  const double beyond[9] = {0, 1, 0, 0, 0, -1.0000001, -1, 0, 0};
  float angles[3];
  vucRUD_GraphOutputManager::RotationToOutputAngles(beyond, angles);
  EXPECT_FALSE(std::isnan(angles[1]));
}

TEST_F(GraphOutputManagerTest, ChainsHoldOnlyTheConfiguredModules) {
  struct Case {
    double jitter, shake;
    bool subImage, camWrtObj, sendUDP;
    int modules;  // for one target with one host
  };
  const Case cases[] = {
      {0, 0, false, false, false, 4},  // start, axis change, two output transforms
      {-1, -0.5, false, false, false, 4},
      {0.1, 0, false, false, false, 5},
      {0.1, 0.2, true, false, false, 7},
      {0, 0, false, true, false, 5},
      {0, 0, false, false, true, 5},  // plus the sender
  };
  context.targetNames = {"Cup"};
  for (const Case& c : cases) {
    vucRUD_GraphOutputManager local;
    context.jitterCompensation = c.jitter;
    context.shakeCompensation = c.shake;
    network.camWrtObj = c.camWrtObj;
    network.sendUDP = c.sendUDP;
    network.host[0] = "127.0.0.1";
    vusRUD_OutputSubImage subImage;
    subImage.enabled = c.subImage;
    subImage.imageWidth = subImage.cellWidth = 320;
    subImage.imageHeight = subImage.cellHeight = 240;
    ASSERT_TRUE(local.Build(context, nullptr, &subImage));
    EXPECT_EQ(local.GetGraph()->GetModuleCount(), c.modules) << c.jitter << " " << c.shake;
    vusRUD_OutputObject object = Tracked(1, 2, 3);
    object.fovX = 60;
    object.fovY = 45;
    local.Feed(&object, 1, &subImage, 0);  // runs, whatever the chain
  }
}

TEST_F(GraphOutputManagerTest, WithoutOutputNothingLeavesTheProcess) {
  context.targetNames = {"Cup"};
  network.host[0] = "127.0.0.1";
  network.port[0] = receiverA.Port();
  double record[vucModPlugin::kRecordSize] = {};
  double* plugins[1] = {record};
  ASSERT_TRUE(manager.Build(context, plugins, nullptr));
  EXPECT_FALSE(UdpIsOpen());
  vusRUD_OutputObject object = Tracked(1, 2, 3);
  manager.Feed(&object, 1, nullptr, 2000000);
  EXPECT_TRUE(receiverA.Receive(50).empty());
  // The graph still ran: the plug-in record has the transformed pose.
  EXPECT_EQ(record[0], 3.0);
  EXPECT_EQ(record[1], -1.0);
  EXPECT_EQ(record[6], 2.0);
  EXPECT_EQ(record[15], 0.0);
  for (int i = 16; i < 22; ++i) EXPECT_EQ(record[i], -1.0);
}

TEST_F(GraphOutputManagerTest, PluginRecordsFollowTheirTargets) {
  double second[vucModPlugin::kRecordSize] = {};
  double* plugins[2] = {nullptr, second};
  ASSERT_TRUE(manager.Build(context, plugins, nullptr));
  vusRUD_OutputObject objects[2] = {Tracked(1, 1, 1), Tracked(7, 8, 9)};
  objects[1].hasPointingDetection = true;
  objects[1].activatedGroups = {3};
  manager.Feed(objects, 2, nullptr, 0);
  EXPECT_EQ(second[0], 9.0);
  EXPECT_EQ(second[15], 1.0);  // target index
  EXPECT_EQ(second[16], 3.0);
  EXPECT_EQ(second[22], 50.0);  // field of view
}

TEST_F(GraphOutputManagerTest, MatrixSettersReachTheLastTargetOnly) {
  network.sendUDP = true;
  Route(1, receiverA);
  ASSERT_TRUE(manager.Build(context, nullptr, nullptr));
  const double doubled[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
  const double shifted[16] = {1, 0, 0, 10, 0, 1, 0, 20, 0, 0, 1, 30, 0, 0, 0, 1};
  manager.SetOutputRotMatrix(doubled);
  manager.SetOutputTransMatrix(shifted);
  EXPECT_EQ(manager.GetOrientationTransform()->GetMatrix()[0], 2.0);
  EXPECT_EQ(manager.GetNetworkOutput().matOutputRot[0], 1.0);  // record unchanged
  EXPECT_EQ(network.matOutputTrans[3], 0.0);

  vusRUD_OutputObject objects[2] = {Tracked(1, 2, 3), Tracked(1, 2, 3)};
  // A quarter turn about z: angles (0, 0, -pi/2).
  const double quarter[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
  for (auto& o : objects) std::copy(quarter, quarter + 9, o.rotation);
  manager.Feed(objects, 2, nullptr, 0);
  const auto packets = receiverA.Drain();
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_NEAR(At<float>(packets[0], 28), -M_PI / 2, 1e-6);
  EXPECT_NEAR(At<float>(packets[1], 28), -M_PI, 1e-6);
  EXPECT_EQ(At<float>(packets[0], 8), 3.0f);
  EXPECT_EQ(At<float>(packets[1], 8), 13.0f);
  EXPECT_EQ(At<float>(packets[1], 12), 19.0f);
}

TEST_F(GraphOutputManagerTest, ThreadOutputSendsOnItsOwnAndStopsWithTheManager) {
  int boxes = 0;
  SetMessageBoxHandler([&boxes](const char*, const char*, int, int) { return ++boxes, 1; });
  vuLogCapture log;
  network.sendUDP = true;  // in conflict with the thread: disabled in the context
  network.useThreadMilliseconds = true;
  network.networkOutputFormat = 2;
  network.ms = 5.0;
  network.networkDelay = 1;
  Route(1, receiverA);
  context.targetNames = {"Cup"};
  ASSERT_TRUE(manager.Build(context, nullptr, nullptr));
  SetMessageBoxHandler(nullptr);
  EXPECT_EQ(boxes, 1);
  EXPECT_FALSE(network.sendUDP);
  EXPECT_TRUE(manager.GetNetworkOutput().sendUDP);  // the copy keeps it
  ASSERT_NE(manager.GetOutputThread(), nullptr);
  EXPECT_TRUE(manager.GetOutputThread()->HasThread());
  ASSERT_NE(manager.GetInterpolation(), nullptr);
  EXPECT_DOUBLE_EQ(manager.GetInterpolation()->GetDelay(), 5.0);

  vusRUD_OutputObject object = Tracked(1, 2, 3);
  object.keyframeIndex = -1;
  manager.Feed(&object, 1, nullptr, ClockGetTick());
  // The thread runs from Build on: on a busy machine it may have sent the
  // unfed values before the feed. Skip those; then it sends without further feeds.
  auto first = receiverA.Receive();
  for (int k = 0; k < 100 && first.size() == 132u && At<int32_t>(first, 120) == -1; ++k)
    first = receiverA.Receive();
  const auto second = receiverA.Receive();
  ASSERT_EQ(first.size(), 132u);
  ASSERT_EQ(second.size(), 132u);
  EXPECT_EQ(At<int32_t>(first, 120), 1);  // probe linked: thread output
  EXPECT_EQ(At<int32_t>(second, 8), At<int32_t>(first, 8) + 1);

  // The setters run beside the output thread (under the output lock).
  const double shifted[16] = {1, 0, 0, 10, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  manager.SetOutputTransMatrix(shifted);
  manager.SetOutputRotMatrix(shifted);
  manager.SetPhase(3.75);
  EXPECT_EQ(manager.GetNetworkOutput().phaseMS, 3);
  EXPECT_EQ(network.phaseMS, 3);  // the record the thread reads
  EXPECT_DOUBLE_EQ(manager.GetInterpolation()->GetDelay(), 3.75);

  manager.Destroy();
  EXPECT_TRUE(log.Contains("Asynchrone Output Thread Stopped.\n"));
  EXPECT_EQ(manager.GetGraph(), nullptr);
}

TEST_F(GraphOutputManagerTest, SetPhaseWithoutThreadOutputOnlyStoresThePhase) {
  ASSERT_TRUE(manager.Build(context, nullptr, nullptr));
  // Truncated toward zero; only values past the int32 range are held to it.
  const struct {
    double ms;
    int32_t phase;
  } cases[] = {{-12.9, -12}, {20000.7, 20000}, {-250000.2, -250000}, {1e9, 1000000000},
               {1e12, INT32_MAX}, {-1e12, INT32_MIN}};
  for (const auto& c : cases) {
    manager.SetPhase(c.ms);
    EXPECT_EQ(manager.GetNetworkOutput().phaseMS, c.phase) << c.ms;
    EXPECT_EQ(network.phaseMS, c.phase) << c.ms;
  }
  EXPECT_EQ(manager.GetInterpolation(), nullptr);
}

TEST_F(GraphOutputManagerTest, BadCallsAreRefusedWithoutHarm) {
  vusRUD_OutputContext empty;
  EXPECT_FALSE(manager.Build(empty, nullptr, nullptr));
  vusRUD_OutputObject objects[3];
  manager.Feed(objects, 3, nullptr, 0);  // nothing built
  manager.SetOutputRotMatrix(nullptr);
  manager.SetPhase(5);

  vuLogCapture log;
  ASSERT_TRUE(manager.Build(context, nullptr, nullptr));
  manager.Feed(objects, 3, nullptr, 0);  // one more object than targets
  EXPECT_TRUE(log.Contains("3 objects for 2 targets"));
  manager.Feed(nullptr, 2, nullptr, 0);
}

TEST_F(GraphOutputManagerTest, TheLocalPortIsOpenedAndLogged) {
  vuLogCapture log;
  LoopbackReceiver holder;
  network.localPort = holder.Port();  // taken on loopback
  network.sendUDP = true;
  ASSERT_TRUE(manager.Build(context, nullptr, nullptr));  // built all the same
  EXPECT_TRUE(log.Contains("UDP error while opening " + std::to_string(holder.Port()) +
                           " local port.\n"));
  EXPECT_EQ(manager.GetStartCount(), 2);
  network.localPort = 0;
  vucRUD_GraphOutputManager other;
  ASSERT_TRUE(other.Build(context, nullptr, nullptr));
  EXPECT_TRUE(log.Contains("UDP local port 0 opened.\n"));
}

// An output that cannot work says so on standard error, once per process
// (the graph is built again whenever the fields of view change): a local port
// held by another socket, a host that is not a dotted address (with the
// address its text reads as). The program goes on: the graph is built, the
// other hosts get their packets.
TEST_F(GraphOutputManagerTest, AnOutputThatCannotWorkSaysSoOnStandardErrorOnce) {
  LoopbackReceiver holder;
  network.sendUDP = true;
  Route(1, receiverA);
  network.host[1] = "localhost";
  network.port[1] = receiverB.Port();
  network.localPort = holder.Port();  // taken on loopback
  vuConsoleCapture console;
  for (int build = 0; build < 2; ++build) {
    vucRUD_GraphOutputManager rebuilt;
    ASSERT_TRUE(rebuilt.Build(context, nullptr, nullptr));
  }
  const std::string errors = console.Error();
  const std::string port = std::to_string(holder.Port());
  const std::string lines[] = {
      "warning: tracker.xml: NETWORK LOCALPORT " + port +
          " cannot be opened (the port is in use by another program): pose packets leave from a "
          "port the system chooses\n",
      "warning: tracker.xml: NETWORK HOST2 \"localhost\" is not a dotted IPv4 address such as "
      "127.0.0.1 (names are not looked up): its pose packets go to 0.0.0.0\n",
  };
  for (const std::string& line : lines) {
    const size_t at = errors.find(line);
    EXPECT_NE(at, std::string::npos) << line << "\nin:\n" << errors;
    EXPECT_EQ(errors.find(line, at + 1), std::string::npos) << "twice: " << line;
  }
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 2) << errors;
  EXPECT_EQ(console.Out(), "");

  // A free port and dotted hosts: nothing on standard error, packets leave.
  UdpClose();
  network.localPort = 0;
  network.host[1].clear();
  context.configFile = "other.xml";
  vuConsoleCapture quiet;
  ASSERT_TRUE(manager.Build(context, nullptr, nullptr));
  vusRUD_OutputObject objects[2] = {Tracked(1, 2, 3), Tracked(4, 5, 6)};
  manager.Feed(objects, 2, nullptr, 1000000);
  EXPECT_EQ(receiverA.Drain().size(), 2u);
  EXPECT_EQ(quiet.Error(), "");
}

}  // namespace
