/*
 * Sends the network output commands to a tracking application and checks them at three places: the
 * record in the configuration section, the answers of the get commands, and the packets that
 * arrive over UDP. Many tests are tables of steps, each an optional set command followed by a get
 * command and its expected answer. The steps share one application, so a refused command is
 * recognised by the value of an earlier step still being answered. The last test changes the
 * output matrices by command and feeds an object through the running output graph to see its
 * position turned.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "tests/tracker/RUD/App/Commands/vuViewCommandTest.h"
#include "tests/video/Output/vuUdpTestReceiver.h"
#include "tracker/RUD/Config/vuRUD_NetworkConfig.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTracking.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTrackingManager.h"
#include "video/Output/vuGraphOutputManager.h"
#include "video/Output/vuUDPSocket.h"

namespace {

class NetworkOutputCommands : public vuViewCommandTest {
 protected:
  void SetUp() override { StartWith(1); }
  // A live reference to the section's record. Tests read results through it and also write to it,
  // to reach states the commands cannot produce.
  vusRUD_NetworkOutput& Net() { return app.GetContext().GetNetworkConfig()->GetRecord(); }
};

// A refused value leaves the old one in place: after frequencies 0, 1000 and nan the rate is still
// 16.683350. Address and port are taken together or not at all, so the command with an empty port
// leaves the address of channel 7 unchanged too.
TEST_F(NetworkOutputCommands, AnswersFollowTheSectionAndRefuseBadChannelsAndElements) {
  const vusCommandStep steps[] = {
      {nullptr, "GetOuputMode", "0"},
      {nullptr, "GetOutputFrequencyRate", "16.683350"},
      {nullptr, "GetOutputPhase", "8.000000"},
      {nullptr, "getHostPort;0", "7001"},
      {nullptr, "getHostPort;8", "-1"},
      {nullptr, "getHostPort;-1", "-1"},
      {nullptr, "getHostPort;x", "-1"},
      {nullptr, "getIPAddress;0", ""},
      {nullptr, "getIPAddress;9", ""},
      {nullptr, "getIPEnable;8", "0"},
      // Read from the running graph's copy of the section.
      {nullptr, "getIPEnable;0", "1"},
      {nullptr, "getNetworkProtocol", "0"},
      {nullptr, "getMode", "4"},
      {nullptr, "GetOutputRotMatrixElement;0", "1.000000"},
      {nullptr, "GetOutputRotMatrixElement;16", ""},
      {nullptr, "GetOutputTransMatrixElement;-1", ""},

      {"SetOutputFrequencyRate;0", "GetOutputFrequencyRate", "16.683350"},
      {"SetOutputFrequencyRate;1000", "GetOutputFrequencyRate", "16.683350"},
      {"SetOutputFrequencyRate;nan", "GetOutputFrequencyRate", "16.683350"},
      {"SetOutputFrequencyRate;40", "GetOutputFrequencyRate", "40.000000"},
      {"SetOutputPhase;2.9", "GetOutputPhase", "2.000000"},
      {"SetOutputPhase;-2.9", "GetOutputPhase", "-2.000000"},
      {"SetOutputPhase;1e12", "GetOutputPhase", "2147483647.000000"},  // held to int32
      {"SetOutputPhase;", "GetOutputPhase", "2147483647.000000"},
      {"setIPAddress;2;127.0.0.1", "getIPAddress;2", "127.0.0.1"},
      {"setIPAddress;8;10.0.0.9", "getIPAddress;2", "127.0.0.1"},
      {"setHostPort;3;9000", "getHostPort;3", "9000"},
      {"setHostPort;;9001", "getHostPort;0", "7001"},
      {"setHostPort;-1;9002", "getHostPort;0", "7001"},
      {"SetIPAddressAndPort;7;10.0.0.1;7100", "getHostPort;7", "7100"},
      {nullptr, "getIPAddress;7", "10.0.0.1"},
      {"SetIPAddressAndPort;7;10.0.0.2;", "getIPAddress;7", "10.0.0.1"},
      {"setOutputTransMatrixElement;3;5", "GetOutputTransMatrixElement;3", "5.000000"},
      {"setOutputTransMatrixElement;16;5", "GetOutputTransMatrixElement;3", "5.000000"},
      {"setOutputRotMatrixElement;15;2.5", "GetOutputRotMatrixElement;15", "2.500000"},
      {"setOutputRotMatrixElement;2;abc", "GetOutputRotMatrixElement;2", "0.000000"},
  };
  RunSteps(steps);
}

// The phase is the value truncated, held only to the int32 range; NaN changes
// nothing. The same through the running graph's thread and with no output
// graph (a context without targets).
class PhaseCommands : public vuViewCommandTest, public ::testing::WithParamInterface<int> {};

TEST_P(PhaseCommands, PhaseIsTheValueTruncated) {
  StartWith(GetParam());
  // With no target there is no output graph, and this makes sure that each parameter really runs
  // the case it stands for.
  ASSERT_EQ(GetParam() > 0, app.GetOutputGraph() != nullptr);
  // The nan step directly follows a clamped value, so its expected answer is the upper int32 limit
  // kept from the step before.
  const vusCommandStep steps[] = {
      {"SetOutputPhase;20000.7", "GetOutputPhase", "20000.000000"},
      {"SetOutputPhase;-15000", "GetOutputPhase", "-15000.000000"},
      {"SetOutputPhase;1e12", "GetOutputPhase", "2147483647.000000"},
      {"SetOutputPhase;nan", "GetOutputPhase", "2147483647.000000"},
      {"SetOutputPhase;-1e12", "GetOutputPhase", "-2147483648.000000"},
  };
  RunSteps(steps);
}

INSTANTIATE_TEST_SUITE_P(TargetCounts, PhaseCommands, ::testing::Values(0, 1));

// The mode is derived from two switches: 1 when sendUDP is set, 2 when only the thread switch is
// set, and 0 when neither is.
TEST_F(NetworkOutputCommands, OutputModeIsAGetCommandThatAnswersNothing) {
  EXPECT_EQ("", Get("SetOuputMode;true"));
  EXPECT_TRUE(Net().sendUDP);
  EXPECT_FALSE(Net().useThreadMilliseconds);
  EXPECT_EQ("1", Get("GetOuputMode"));
  EXPECT_EQ("", Get("SetOuputMode;false"));
  EXPECT_EQ("0", Get("GetOuputMode"));
  // Only a configuration that asks for the thread without SendUDP answers 2;
  // the command itself always clears the thread switch.
  Net().useThreadMilliseconds = true;
  EXPECT_EQ("2", Get("GetOuputMode"));
  Get("SetOuputMode;untrue");  // strictly refused but stored, as the field reader does
  EXPECT_EQ("1", Get("GetOuputMode"));
  Get("SetOuputMode;maybe");
  EXPECT_TRUE(Net().sendUDP) << "a field without a boolean word changes nothing";
}

TEST_F(NetworkOutputCommands, ChannelSwitchesOnlyForChannelsZeroToSeven) {
  Set("setIPEnable;1;0");
  Set("setIPEnable;9;0");
  Set("setIPEnable;2;7");
  // Channel 1 alone is switched off. Index 9 is outside the channels, and the value 7 for channel
  // 2 is not stored as it stands, since that channel still reads 1.
  for (int k = 0; k < VU_NETWORK_HOST_COUNT; ++k) EXPECT_EQ(k == 1 ? 0 : 1, Net().hostEnabled[k]) << k;
}

TEST_F(NetworkOutputCommands, WholeMatricesAreTakenOnlyWithAllSixteenValues) {
  Set("setOutputRotMatrix;1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16");
  for (int i = 0; i < 16; ++i) EXPECT_EQ(i + 1, Net().matOutputRot[i]) << i;
  // A fresh record supplies the default matrix, to show that setting the rotation matrix leaves
  // the translation matrix alone.
  const vusRUD_NetworkOutput defaults;
  for (int i = 0; i < 16; ++i) EXPECT_EQ(defaults.matOutputTrans[i], Net().matOutputTrans[i]);

  // One value short: not even the 15 given values may be stored.
  Set("setOutputTransMatrix;1;2;3;4;5;6;7;8;9;10;11;12;13;14;15");
  for (int i = 0; i < 16; ++i) EXPECT_EQ(defaults.matOutputTrans[i], Net().matOutputTrans[i]);
  Set("setOutputTransMatrix;2;0;0;1;0;2;0;2;0;0;2;3;0;0;0;1");
  EXPECT_EQ(2, Net().matOutputTrans[0]);
  // The values are stored row by row, so index 11 is row 2, column 3 (2 * 4 + 3).
  EXPECT_EQ(3, Net().matOutputTrans[11]);
}

TEST_F(NetworkOutputCommands, ProtocolOneTurnsTheFirstThreeRowsOfBothMatrices) {
  // These two values mark the last row of each matrix before the protocol changes, so that
  // overwriting it would show.
  Set("setOutputTransMatrixElement;15;4");
  Set("setOutputRotMatrixElement;12;7");
  Set("setNetworkProtocol;1");
  EXPECT_EQ(1, Net().networkOutputFormat);
  // Read as rows of four, this matrix gives x' = -y, y' = x and z' = z.
  const double trans[12] = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
  const double rot[12] = {1, 0, 0, 3.141592653589793, 0, -1, 0, 0, 0, 0, -1, 0};
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(trans[i], Net().matOutputTrans[i]) << i;
    EXPECT_EQ(rot[i], Net().matOutputRot[i]) << i;
  }
  EXPECT_EQ(4, Net().matOutputTrans[15]) << "the last row is kept";
  EXPECT_EQ(7, Net().matOutputRot[12]);

  Set("setNetworkProtocol;2");
  EXPECT_EQ(2, Net().networkOutputFormat);
  // The -1 is left from protocol 1, so choosing another format does not put the earlier matrix
  // back.
  EXPECT_EQ(-1, Net().matOutputTrans[1]) << "other formats leave the matrices";
}

TEST_F(NetworkOutputCommands, ReferencePoseModeWithoutObjectChangesNothing) {
  TrackingApp bare;  // no tracking manager at all
  for (const char* mode : {"setMode;2", "setMode;1", "setMode;4", "setMode;0", "setMode;"})
    bare.ExecuteSetCommand(mode);
  // With no tracking manager the answer is 0, where the started application of this fixture
  // answers 4.
  EXPECT_EQ(0, bare.GetIntCommand("getMode"));
}

// Mode 2 switches the reference pose on and mode 3 switches it off. Mode 4 and an unreadable mode
// come in between to show that they keep it.
TEST_F(NetworkOutputCommands, ReferencePoseModeOfObjectZero) {
  vucRUD_ObjectTracking& object = *app.GetTrackingManager()->GetObject(0);
  Set("setMode;2");
  EXPECT_TRUE(object.IsReferencePoseMode());
  Set("setMode;4");  // the running graph's form; the object keeps its mode
  EXPECT_TRUE(object.IsReferencePoseMode());
  Set("setMode;x");
  EXPECT_TRUE(object.IsReferencePoseMode());
  Set("setMode;3");
  EXPECT_FALSE(object.IsReferencePoseMode());
}

// Packets on 127.0.0.1 of one tracked object at (1, 2, 3), through the
// output graph the commands rebuilt.
TEST_F(NetworkOutputCommands, ProtocolOneSendsTheTurnedPositionOverUdp) {
  vuTest::LoopbackReceiver receiver;
  // Port 0 lets the system pick a free local port when a socket is bound. It is written before the
  // commands below, so that the output graph they rebuild uses it.
  Net().localPort = 0;
  Set("SetIPAddressAndPort;0;127.0.0.1;" + std::to_string(receiver.Port()));
  Get("SetOuputMode;true");
  // The graph is fetched on every call, because a command between two calls may have replaced it.
  // On failure the lambda returns an empty vector: ASSERT macros cannot be used in a function that
  // returns a value, so the size checks after each call end the test instead.
  auto send = [&]() {
    vucRUD_GraphOutputManager* graph = app.GetOutputGraph();
    EXPECT_NE(nullptr, graph);
    if (!graph) return std::vector<float>();
    vusRUD_OutputObject object;
    object.state = VU_RUD_STATE_TRACKED;
    object.position[0] = 1;
    object.position[1] = 2;
    object.position[2] = 3;
    graph->Feed(&object, 1, nullptr, 1000);
    const std::vector<uint8_t> packet = receiver.Receive();
    EXPECT_EQ(160u, packet.size());
    if (packet.size() != 160u) return std::vector<float>();
    // The position is read as three consecutive 4-byte floats starting at byte 8.
    return std::vector<float>{vuTest::At<float>(packet, 8), vuTest::At<float>(packet, 12),
                              vuTest::At<float>(packet, 16)};
  };
  const std::vector<float> plain = send();
  ASSERT_EQ(3u, plain.size());
  // The product is nonzero only if all three coordinates are. With a zero among them, a swapped or
  // negated axis could go unnoticed.
  EXPECT_NE(0.0f, plain[0] * plain[1] * plain[2]) << "the object's position is sent";
  Set("setNetworkProtocol;1");
  EXPECT_EQ("1", Get("getNetworkProtocol"));
  const std::vector<float> turned = send();
  ASSERT_EQ(3u, turned.size());
  // These three lines are the rows of the protocol 1 matrix applied to the plain position.
  EXPECT_FLOAT_EQ(-plain[1], turned[0]);
  EXPECT_FLOAT_EQ(plain[0], turned[1]);
  EXPECT_FLOAT_EQ(plain[2], turned[2]);

  // A matrix element reaches the running graph without a rebuild.
  Set("setOutputTransMatrixElement;11;10");
  const std::vector<float> moved = send();
  ASSERT_EQ(3u, moved.size());
  // Element 11 is the offset in the z row. That row passes z through unchanged, so the result is
  // the plain z plus 10.
  EXPECT_FLOAT_EQ(plain[2] + 10, moved[2]);
  UdpClose();
}

}  // namespace
