#include "video/Output/vuUDPSocket.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/video/Output/vuUdpTestReceiver.h"

namespace {

using vuTest::ErrorReportCollector;
using vuTest::LoopbackReceiver;

uint32_t Address(int a, int b, int c, int d) {
  return static_cast<uint32_t>(a) | static_cast<uint32_t>(b) << 8 |
         static_cast<uint32_t>(c) << 16 | static_cast<uint32_t>(d) << 24;
}

class UDPSocketTest : public ::testing::Test {
 protected:
  void TearDown() override { UdpClose(); }
};

TEST(UDPHostAddress, DottedTextsGiveTheirPartsInMemoryOrder) {
  struct Case {
    const char* text;
    uint32_t address;
  };
  const Case cases[] = {
      {"192.168.1.20", Address(192, 168, 1, 20)},
      {"10.0.0", Address(10, 0, 0, 0)},
      {"127.0.0.1", Address(127, 0, 0, 1)},
      {" 255.255.255.255\t", Address(255, 255, 255, 255)},
      {"7", Address(7, 0, 0, 0)},
  };
  for (const Case& c : cases) {
    uint32_t address = 0xDEADBEEF;
    EXPECT_TRUE(ParseUdpHostAddress(c.text, address)) << c.text;
    EXPECT_EQ(address, c.address) << c.text;
  }
  // Memory order: the first part in the first byte.
  uint32_t address = 0;
  ASSERT_TRUE(ParseUdpHostAddress("192.168.1.20", address));
  uint8_t bytes[4];
  vuByteOrder::Store(bytes, address);
  EXPECT_EQ(bytes[0], 192);
  EXPECT_EQ(bytes[3], 20);
}

TEST(UDPHostAddress, AnythingElseIsRefusedAndLeavesTheAddress) {
  for (const char* text : {"300.1.1.1", "1.2.3.4.5", "", "   ", "a.b.c.d", "1..2.3", "1.2.3.",
                           ".1.2.3", "localhost", "1.2.3.4x", "0001.2.3.4", "-1.2.3.4",
                           "1.2.3.256", "1 .2.3.4"}) {
    uint32_t address = 0xDEADBEEF;
    EXPECT_FALSE(ParseUdpHostAddress(text, address)) << text;
    EXPECT_EQ(address, 0xDEADBEEFu) << text;
  }
  uint32_t address = 1;
  EXPECT_FALSE(ParseUdpHostAddress(nullptr, address));
}

TEST_F(UDPSocketTest, DatagramsReachALoopbackReceiverWhole) {
  LoopbackReceiver receiver;
  ASSERT_TRUE(UdpOpen(0));
  EXPECT_TRUE(UdpIsOpen());
  EXPECT_NE(UdpGetLocalPort(), 0);

  std::vector<uint8_t> sent(160);
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<uint8_t>(i * 7 + 1);
  ASSERT_TRUE(SendUDP(sent.data(), static_cast<int>(sent.size()), receiver.Port(),
                      Address(127, 0, 0, 1)));
  EXPECT_EQ(receiver.Receive(), sent);

  // Opening again replaces the socket; sends go on.
  ASSERT_TRUE(UdpOpen(0));
  ASSERT_TRUE(SendUDP(sent.data(), 16, receiver.Port(), Address(127, 0, 0, 1)));
  EXPECT_EQ(receiver.Receive().size(), 16u);
}

TEST_F(UDPSocketTest, AFailedSendIsReportedAndLost) {
  ErrorReportCollector reports;
  const uint8_t byte = 1;
  UdpClose();
  EXPECT_FALSE(SendUDP(&byte, 1, 7001, Address(127, 0, 0, 1)));
  EXPECT_TRUE(reports.Contains("UDP error: SendUDP.sento():"));

  ASSERT_TRUE(UdpOpen(0));
  const size_t before = reports.Texts().size();
  EXPECT_FALSE(SendUDP(&byte, 1, 70000, Address(127, 0, 0, 1)));  // not a port
  EXPECT_FALSE(SendUDP(nullptr, 1, 7001, Address(127, 0, 0, 1)));
  EXPECT_EQ(reports.Texts().size(), before + 2);
}

TEST_F(UDPSocketTest, ALocalPortInUseIsReported) {
  ErrorReportCollector reports;
  LoopbackReceiver holder;  // holds 127.0.0.1:<port>
  EXPECT_FALSE(UdpOpen(holder.Port()));
  EXPECT_TRUE(reports.Contains("veVedereDeriz : [UDP] bind() error"));
  EXPECT_FALSE(UdpIsOpen());
  EXPECT_FALSE(UdpOpen(-1));
  EXPECT_FALSE(UdpOpen(65536));
}

TEST_F(UDPSocketTest, AnAbsentOrIdleReceiverNeverHoldsTheSender) {
  ASSERT_TRUE(UdpOpen(0));
  int port;
  {
    LoopbackReceiver gone;
    port = gone.Port();
  }
  LoopbackReceiver idle;  // never reads: its queue fills and the rest is dropped
  std::vector<uint8_t> packet(160, 0x55);
  // Each call returns at once, whatever it answers (would-block or dropped).
  for (int i = 0; i < 5000; ++i) {
    SendUDP(packet.data(), 160, port, Address(127, 0, 0, 1));
    SendUDP(packet.data(), 160, idle.Port(), Address(127, 0, 0, 1));
  }
  EXPECT_EQ(idle.Receive().size(), 160u);
}

}  // namespace
