/*
 * Checks the bytes of the pose, time and Divoru packets at fixed offsets. Some tests call the
 * Build functions on a local buffer, which needs neither socket nor clock. The others link inputs
 * to a sender module, run Process and read the datagram back from a loopback receiver, so the
 * output socket must be open before a sender runs. Buffers filled with a marker byte beforehand
 * show that unused ranges are really written as zero.
 */
#include "video/Output/vuPosePackets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/System/vuClock.h"
#include "tests/support/vuLogCapture.h"
#include "tests/video/Output/vuUdpTestReceiver.h"
#include "video/Output/vuOutputPoseModules.h"
#include "video/Output/vuUDPSocket.h"

namespace {

using vuTest::At;
using vuTest::LoopbackReceiver;
using vuTest::TextAt;
using vuTest::ZeroBytes;

// The sender keeps the address of the value, so the variable has to live until the last Process
// call. The exact C++ type goes with it, which is why the tests declare int32_t, int64_t or float
// to suit the input.
template <class T>
void Feed(vucModule& module, int index, T& value) {
  ASSERT_TRUE(module.SetInput(index, &value, &typeid(T)));
}

// Copies a raw buffer into the vector form that a received datagram has, so the same read helpers
// serve both.
std::vector<uint8_t> Bytes(const uint8_t* data, size_t size) {
  return std::vector<uint8_t>(data, data + size);
}

// Opens the output socket before a test and closes it afterwards; the senders use it without being
// handed it. If opening fails, the assertion in SetUp keeps the test body from running.
class PosePacketsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClockInit(0.000001, 1.0 / 60.0);
    ASSERT_TRUE(UdpOpen(0));
  }
  void TearDown() override { UdpClose(); }

  LoopbackReceiver receiver;
};

TEST_F(PosePacketsTest, PosePacketLayout) {
  vucModSendUDPMirador sender("127.0.0.1", receiver.Port(), "Cup");
  vucModVec3f position = {1.5f, -2.25f, 300.0f};
  vucModVec3f angles = {0.1f, -0.2f, 3.0f};
  // Chosen to need more than 32 bits, so the packet's shortened copy can be told from the full
  // time.
  int64_t time = 0x123456789LL;  // ticks: 4886.718345 s at 1 us
  int32_t page = 4, pointing = -7, tracked = 1;
  float fovX = 52.5f, fovY = 40.25f;
  Feed(sender, 0, position);
  Feed(sender, 1, angles);
  Feed(sender, 2, time);
  Feed(sender, 3, page);
  Feed(sender, 4, pointing);
  Feed(sender, 5, fovX);
  Feed(sender, 6, fovY);
  Feed(sender, 7, tracked);

  const double before = ClockGetSeconds();
  sender.Process();
  const double after = ClockGetSeconds();
  const std::vector<uint8_t> p = receiver.Receive();
  ASSERT_EQ(p.size(), 160u);

  EXPECT_EQ(At<int32_t>(p, 0), 2);
  EXPECT_EQ(At<int32_t>(p, 4), 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(At<float>(p, 8 + 4 * i), position[i]);
    EXPECT_EQ(At<float>(p, 20 + 4 * i), angles[i]);
  }
  const double seconds = ClockTicksToSeconds(time);
  // The float at 32 has steps of about 0.0005 s at this size, so the same time is also sent as a
  // double at 136. Offset 132 holds the low 32 bits of the tick count, which drops the leading 1
  // of 0x123456789.
  EXPECT_EQ(At<float>(p, 32), static_cast<float>(seconds));
  EXPECT_EQ(At<double>(p, 136), seconds);
  EXPECT_EQ(At<uint32_t>(p, 132), 0x23456789u);
  // Page, pointing and tracked go in as integers and are sent as floats: 4, -7 and 1 become 4.0,
  // -7.0 and 1.0.
  EXPECT_EQ(At<float>(p, 36), 4.0f);
  EXPECT_EQ(At<float>(p, 40), 0.0f);
  // The time of sending is known only as a range. The bounds are rounded to float like the field
  // itself, since an unrounded bound could fall on the wrong side of it.
  EXPECT_GE(At<float>(p, 44), static_cast<float>(before));
  EXPECT_LE(At<float>(p, 44), static_cast<float>(after));
  EXPECT_EQ(At<float>(p, 48), -7.0f);
  EXPECT_EQ(At<float>(p, 52), 0.0f);
  EXPECT_EQ(At<float>(p, 56), 1.0f);
  EXPECT_TRUE(ZeroBytes(p, 60, 88));
  EXPECT_EQ(At<float>(p, 88), fovX);
  EXPECT_EQ(At<float>(p, 92), fovY);
  EXPECT_EQ(TextAt(p, 96, 36), "Cup");
  // The text takes three bytes from offset 96, and the rest of its 36-byte field must be zero.
  EXPECT_TRUE(ZeroBytes(p, 99, 132));
  EXPECT_TRUE(ZeroBytes(p, 144, 160));
}

// The field at 96 to 131 has 36 bytes and the last one stays 0, so 35 characters fit. A text of 40
// loses five, and one of exactly 35 is kept whole.
TEST(PosePackets, PoseTextIsCutTo35Characters) {
  struct Case {
    std::string text;
    std::string sent;
  };
  const std::string forty(40, 'x');
  const Case cases[] = {{forty, forty.substr(0, 35)},
                        {std::string(35, 'y'), std::string(35, 'y')},
                        {"", ""}};
  for (const Case& c : cases) {
    uint8_t raw[VU_POSE_PACKET_SIZE];
    std::memset(raw, 0xAB, sizeof raw);  // stale bytes must not leak
    BuildPosePacket(raw, vusPosePacketValues(), c.text.c_str(), 0.0, 0.0);
    const std::vector<uint8_t> p = Bytes(raw, sizeof raw);
    EXPECT_EQ(TextAt(p, 96, 36), c.sent);
    EXPECT_EQ(p[131], 0);
    EXPECT_TRUE(ZeroBytes(p, 96 + c.sent.size(), 132));
    EXPECT_TRUE(ZeroBytes(p, 144, 160));
  }
}

TEST(PosePackets, DivoruBlocksAndCodes) {
  struct Case {
    char block;
    int32_t code;     // at 112
    int blockAt;      // offset of the block holding the pose, -1 for none
  };
  // The letter is read without regard to case and selects both the code and the place of the pose:
  // A gives code 1 at offset 16, C gives code 4 at offset 64. Another letter such as B gives code
  // 0 and leaves both places zero.
  const Case cases[] = {{'A', 1, 16}, {'a', 1, 16}, {'C', 4, 64}, {'c', 4, 64}, {'B', 0, -1}};
  for (const Case& c : cases) {
    vusDivoruPacketValues values;
    values.position[0] = 1;
    values.position[1] = 2;
    values.position[2] = 3;
    values.angles[0] = 0.5f;
    values.angles[1] = -1.0f;
    values.angles[2] = 3.1415927f;
    values.input4 = 29.97f;
    values.input5 = 45.0f;
    values.input6 = 33.0f;
    values.block = c.block;
    uint8_t raw[VU_DIVORU_PACKET_SIZE];
    std::memset(raw, 0xCD, sizeof raw);
    // The last two arguments are the packet counter, found at offset 8, and the number found at
    // offset 124.
    BuildDivoruPacket(raw, values, 7, 12);
    const std::vector<uint8_t> p = Bytes(raw, sizeof raw);
    SCOPED_TRACE(std::string(1, c.block));

    EXPECT_EQ(std::string(p.begin(), p.begin() + 8), "DIVORU-R");
    EXPECT_EQ(At<int32_t>(p, 8), 7);
    EXPECT_EQ(At<int32_t>(p, 12), 132);
    EXPECT_EQ(At<float>(p, 40), 45.0f);
    EXPECT_EQ(At<float>(p, 44), 33.0f);
    EXPECT_TRUE(ZeroBytes(p, 48, 64));
    EXPECT_TRUE(ZeroBytes(p, 88, 112));
    EXPECT_EQ(At<int32_t>(p, 112), c.code);
    EXPECT_EQ(At<float>(p, 116), 29.97f);
    EXPECT_EQ(At<int32_t>(p, 124), 12);
    // A pose block is 24 bytes, three position floats followed by three angles. The block that is
    // not selected must be zero, not left with the filler.
    for (int block : {16, 64}) {
      if (block != c.blockAt) {
        EXPECT_TRUE(ZeroBytes(p, block, block + 24)) << block;
        continue;
      }
      EXPECT_EQ(At<float>(p, block), 1.0f);
      EXPECT_EQ(At<float>(p, block + 8), 3.0f);
      // radians x 180 / 3.1415927 rounded once to float: 0.5 gives 28.6478901,
      // where float arithmetic (with 3.1415927f) gives 28.6478882.
      EXPECT_EQ(At<float>(p, block + 12), static_cast<float>(0.5 * 180.0 / 3.1415927));
      EXPECT_NE(At<float>(p, block + 12), 0.5f * 180.0f / 3.1415927f);
      EXPECT_EQ(At<float>(p, block + 16), static_cast<float>(-180.0 / 3.1415927));
      EXPECT_EQ(At<float>(p, block + 20),
                static_cast<float>(static_cast<double>(3.1415927f) * 180.0 / 3.1415927));
    }
  }
}

TEST(PosePackets, DivoruKeyframeWords) {
  struct Case {
    int32_t input2, input3;
    bool probe;
    int32_t at120, at128;
  };
  // An input3 other than -1 wins: it goes to 128, and 120 becomes -1 whatever the probe says. With
  // input3 at -1, offset 128 takes input2 and offset 120 tells whether a probe is connected, as 1
  // or 0.
  const Case cases[] = {
      {9, 5, false, -1, 5},   {9, 5, true, -1, 5},     {-1, -1, true, 1, -1},
      {-1, -1, false, 0, -1}, {3, -1, false, 0, 3},
  };
  for (const Case& c : cases) {
    vusDivoruPacketValues values;
    values.input2 = c.input2;
    values.input3 = c.input3;
    values.probeConnected = c.probe;
    uint8_t raw[VU_DIVORU_PACKET_SIZE];
    BuildDivoruPacket(raw, values, 0, -1);
    const std::vector<uint8_t> p = Bytes(raw, sizeof raw);
    EXPECT_EQ(At<int32_t>(p, 120), c.at120) << c.input2 << " " << c.input3 << " " << c.probe;
    EXPECT_EQ(At<int32_t>(p, 128), c.at128) << c.input2 << " " << c.input3 << " " << c.probe;
  }
}

TEST_F(PosePacketsTest, DivoruSenderCountsItsPackets) {
  vucModSendUDPDragon sender("127.0.0.1", receiver.Port(), 3);
  vucModVec3f position = {1, 2, 3}, angles = {0, 0, 0};
  int32_t keyframe = 2;
  float rate = 30.0f, fovX = 50.0f, fovY = 40.0f, probe = 0.0f;
  vucModVec2f principal = {160, 120};
  char block = 'C';
  Feed(sender, 0, position);
  Feed(sender, 1, angles);
  Feed(sender, 2, keyframe);
  // One variable feeds both inputs, so offset 128 reads 2 whichever of them is used.
  Feed(sender, 3, keyframe);
  Feed(sender, 4, rate);
  Feed(sender, 5, fovX);
  Feed(sender, 6, fovY);
  Feed(sender, 7, principal);
  Feed(sender, 8, block);
  sender.Process();
  // The first packet goes out with input 9 unlinked, so the probe is optional; the second run has
  // it linked.
  Feed(sender, 9, probe);
  sender.Process();

  const std::vector<uint8_t> first = receiver.Receive();
  const std::vector<uint8_t> second = receiver.Receive();
  ASSERT_EQ(first.size(), 132u);
  ASSERT_EQ(second.size(), 132u);
  EXPECT_EQ(At<int32_t>(first, 8), 0);
  EXPECT_EQ(At<int32_t>(second, 8), 1);
  // The counter holds the number of the next packet: after packets 0 and 1 it stands at 2.
  EXPECT_EQ(sender.GetCounter(), 2);
  EXPECT_EQ(At<int32_t>(first, 112), 4);
  EXPECT_EQ(At<float>(first, 64), 1.0f);
  EXPECT_EQ(At<float>(first, 116), 30.0f);
  EXPECT_EQ(At<int32_t>(first, 124), 3);
  EXPECT_EQ(At<int32_t>(first, 128), 2);
  // Block C puts the pose at 64, so the place of the other block stays empty.
  EXPECT_TRUE(vuTest::ZeroBytes(first, 16, 40));
}

TEST_F(PosePacketsTest, TimePacketLayout) {
  vucModSendTime sender("127.0.0.1", receiver.Port());
  // Converted from ticks in the same way as the expected field, so the two readings enclose it as
  // doubles without rounding to float.
  const double before = ClockTicksToSeconds(ClockGetTick());
  sender.Process();
  const double after = ClockTicksToSeconds(ClockGetTick());
  const std::vector<uint8_t> p = receiver.Receive();
  ASSERT_EQ(p.size(), 16u);
  EXPECT_EQ(At<int32_t>(p, 0), 3);
  EXPECT_TRUE(ZeroBytes(p, 4, 8));
  EXPECT_GE(At<double>(p, 8), before);
  EXPECT_LE(At<double>(p, 8), after);
}

TEST_F(PosePacketsTest, MuteSendersSendNothing) {
  // An empty host: no address.
  vucModSendTime none("", receiver.Port());
  EXPECT_FALSE(none.HasAddress());
  none.Process();
  // Any other text is read part by part (300 carries into the second byte).
  vucModSendTime read("300.1.1.1", receiver.Port());
  EXPECT_TRUE(read.HasAddress());
  // The parts are added, not masked: 300 is 0x12C, and the second part adds 0x100, giving 0x22C.
  // The third and fourth parts add 0x10000 and 0x1000000.
  EXPECT_EQ(read.GetAddress(), 0x0101022Cu);
  // Inputs not linked.
  vucModSendUDPMirador unlinked("127.0.0.1", receiver.Port(), "x");
  unlinked.Process();
  vucModSendUDPDragon unlinkedDragon("127.0.0.1", receiver.Port(), 0);
  unlinkedDragon.Process();
  // A run that sends nothing does not use up a packet number.
  EXPECT_EQ(unlinkedDragon.GetCounter(), 0);
  // The senders above share this port, so one empty receive covers those that were run.
  EXPECT_TRUE(receiver.Receive(100).empty());

  // The numeric constructors take the address as it stands.
  vucModSendUDPMirador numeric(0x0100007Fu, receiver.Port(), "n");
  EXPECT_TRUE(numeric.HasAddress());
  EXPECT_EQ(numeric.GetAddress(), 0x0100007Fu);
  vucModSendUDPMirador dotted("127.0.0.1", receiver.Port(), "n");
  EXPECT_EQ(dotted.GetAddress(), numeric.GetAddress());
}

}  // namespace
