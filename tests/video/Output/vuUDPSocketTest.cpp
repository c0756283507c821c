#include "video/Output/vuUDPSocket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/vuConsoleCapture.h"
#include "tests/support/vuLogCapture.h"
#include "tests/video/Output/vuUdpTestReceiver.h"

namespace {

using vuTest::ErrorReportCollector;
using vuTest::LoopbackReceiver;

uint32_t Address(int a, int b, int c, int d) {
  return static_cast<uint32_t>(a) | static_cast<uint32_t>(b) << 8 |
         static_cast<uint32_t>(c) << 16 | static_cast<uint32_t>(d) << 24;
}

// The descriptor of the process-wide socket, found by its local port.
int FindUdpDescriptor(int port) {
  for (int fd = 3; fd < 1024; ++fd) {
    int type = 0;
    socklen_t typeLength = sizeof type;
    sockaddr_in local{};
    socklen_t localLength = sizeof local;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0 || type != SOCK_DGRAM)
      continue;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) == 0 &&
        local.sin_family == AF_INET && ntohs(local.sin_port) == port)
      return fd;
  }
  return -1;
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
      {"255.255.255.255", Address(255, 255, 255, 255)},
      {"7", Address(7, 0, 0, 0)},
      {"0001.2.3.4", Address(1, 2, 3, 4)},
  };
  vuLogCapture log(-1);
  vuConsoleCapture console;
  for (const Case& c : cases) {
    uint32_t address = 0xDEADBEEF;
    EXPECT_TRUE(ParseUdpHostAddress(c.text, address)) << c.text;
    EXPECT_EQ(address, c.address) << c.text;
  }
  EXPECT_EQ(console.Error(), "");
  // Each part read, one info record each, in the order of the texts.
  std::string parts;
  for (const vuLogCapture::Record& record : log.Records()) {
    EXPECT_EQ(record.level, vucLogLevel_Info) << record.message;
    parts += record.message;
  }
  EXPECT_EQ(parts,
            "192_ 168_ 1_ 20_ 10_ 0_ 0_ 127_ 0_ 0_ 1_ 255_ 255_ 255_ 255_ 7_ 1_ 2_ 3_ 4_ ");
  // Memory order: the first part in the first byte.
  uint32_t address = 0;
  ASSERT_TRUE(ParseUdpHostAddress("192.168.1.20", address));
  uint8_t bytes[4];
  vuByteOrder::Store(bytes, address);
  EXPECT_EQ(bytes[0], 192);
  EXPECT_EQ(bytes[3], 20);
}

// Every other text is read all the same: leading digits of each part (none
// read 0), parts added at 8 bits a place modulo 32. Its parts are logged, and
// it is named on standard error with the address used, once per process.
TEST(UDPHostAddress, OtherTextsAreReadPartByPartAndNamedOnStandardError) {
  struct Case {
    const char* text;
    uint32_t address;
  };
  const Case cases[] = {
      {"300.9.1.1", Address(44, 10, 1, 1)},  // 300 carries into the second byte
      {"1.2.3.4.5", Address(6, 2, 3, 4)},   // a fifth part adds to the first
      {"1.2.3.4.5.6", Address(6, 8, 3, 4)},
      {"1.2.3.256", Address(1, 2, 3, 0)},   // shifted out of the address
      {"camera-host", Address(0, 0, 0, 0)},  // names are not looked up
      {"a.b.c.d", Address(0, 0, 0, 0)},
      {"1..2.3", Address(1, 0, 2, 3)},
      {"1.2.3.", Address(1, 2, 3, 0)},
      {".1.2.3", Address(0, 1, 2, 3)},
      {"1.2.3.4x", Address(1, 2, 3, 4)},
      {"-1.2.3.4", Address(0, 2, 3, 4)},
      {" 9.2.3.4\t", Address(0, 2, 3, 4)},
  };
  for (const Case& c : cases) {
    vuLogCapture log(-1);
    vuConsoleCapture console;
    uint32_t address = 0xDEADBEEF;
    EXPECT_TRUE(ParseUdpHostAddress(c.text, address)) << c.text;
    EXPECT_EQ(address, c.address) << c.text;
    char used[32];
    std::snprintf(used, sizeof used, "%u.%u.%u.%u", c.address & 0xFFu, c.address >> 8 & 0xFFu,
                  c.address >> 16 & 0xFFu, c.address >> 24);
    EXPECT_EQ(console.Error(), std::string("warning: UDP host \"") + c.text +
                                   "\" is not a dotted IPv4 address such as 127.0.0.1 (names "
                                   "are not looked up): its packets go to " + used + "\n");
    EXPECT_FALSE(log.Records().empty()) << c.text;
    ParseUdpHostAddress(c.text, address);  // named once
    const std::string errors = console.Error();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << c.text;
  }
  {
    vuLogCapture log(-1);
    uint32_t address = 0;
    ASSERT_TRUE(ParseUdpHostAddress("300.9.1.1", address));
    std::string parts;
    for (const vuLogCapture::Record& record : log.Records()) parts += record.message;
    EXPECT_EQ(parts, "300_ 9_ 1_ 1_ ");
  }
  // Only a text that is not there leaves the address unset.
  for (const char* text : {"", static_cast<const char*>(nullptr)}) {
    uint32_t address = 0xDEADBEEF;
    EXPECT_FALSE(ParseUdpHostAddress(text, address));
    EXPECT_EQ(address, 0xDEADBEEFu);
  }
}

// Written to standard output instead of the log when the program asks for it;
// the quiet reading reports nothing.
TEST(UDPHostAddress, PartsGoToStandardOutputWhenAsked) {
  uint32_t address = 0;
  UdpSetHostPartsOnConsole(true);
  {
    vuLogCapture log(-1);
    vuConsoleCapture console;
    ASSERT_TRUE(ParseUdpHostAddress("192.168.1.20", address));
    ASSERT_TRUE(ParseUdpHostAddress("127.0.0.1", address, false));
    ASSERT_TRUE(ParseUdpHostAddress("300.2.2.2", address));
    EXPECT_EQ(console.Out(), "192_ 168_ 1_ 20_ 300_ 2_ 2_ 2_ ");
    EXPECT_TRUE(log.Records().empty()) << log.Text();
  }
  UdpSetHostPartsOnConsole(false);
  vuLogCapture log(-1);
  ASSERT_TRUE(ParseUdpHostAddress("127.0.0.1", address, false));
  EXPECT_TRUE(log.Records().empty()) << log.Text();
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

// A port that cannot be had is reported, and the socket stays open unbound:
// datagrams still leave, from a port the system chooses.
TEST_F(UDPSocketTest, ALocalPortInUseIsReportedAndDatagramsStillLeave) {
  ErrorReportCollector reports;
  LoopbackReceiver holder;  // holds 127.0.0.1:<port>
  LoopbackReceiver receiver;
  const uint8_t byte = 7;
  for (int port : {holder.Port(), -1, 65536}) {
    EXPECT_FALSE(UdpOpen(port)) << port;
    EXPECT_TRUE(UdpIsOpen()) << port;
    EXPECT_TRUE(SendUDP(&byte, 1, receiver.Port(), Address(127, 0, 0, 1))) << port;
    EXPECT_EQ(receiver.Receive(), std::vector<uint8_t>{7}) << port;
  }
  EXPECT_TRUE(reports.Contains("veVedereDeriz : [UDP] bind() error"));

  // The refused bind is told by its report alone, with no log record beside it.
  vuLogCapture log(-1);
  const size_t before = reports.Texts().size();
  EXPECT_FALSE(UdpOpen(holder.Port()));
  ASSERT_EQ(reports.Texts().size(), before + 1);
  EXPECT_EQ(reports.Texts().back(), "veVedereDeriz : [UDP] bind() error");
  EXPECT_TRUE(log.Records().empty()) << log.Text();

  // Neither is a port outside 0..65535: its cause goes to standard error.
  vuConsoleCapture console;
  EXPECT_FALSE(UdpOpen(65536));
  EXPECT_NE(console.Error().find("[UDP] local port 65536 is not a port number\n"),
            std::string::npos);
  EXPECT_TRUE(log.Records().empty()) << log.Text();
}

// Closing shuts both directions down first: another handle on the same socket
// can no longer send.
TEST_F(UDPSocketTest, CloseShutsBothDirectionsDown) {
  ASSERT_TRUE(UdpOpen(0));
  const int fd = FindUdpDescriptor(UdpGetLocalPort());
  ASSERT_GE(fd, 0);
  const int other = dup(fd);
  ASSERT_GE(other, 0);
  UdpClose();
  EXPECT_FALSE(UdpIsOpen());
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(9);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const char byte = 1;
  EXPECT_LT(sendto(other, &byte, 1, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  EXPECT_EQ(errno, EPIPE);
  close(other);
}

// A close that fails is told on standard error alone: no report, no log record.
TEST_F(UDPSocketTest, AFailedCloseGoesToStandardErrorOnly) {
  ASSERT_TRUE(UdpOpen(0));
  const int fd = FindUdpDescriptor(UdpGetLocalPort());
  ASSERT_GE(fd, 0);
  ErrorReportCollector reports;
  vuLogCapture log(-1);
  vuConsoleCapture console;
  ASSERT_EQ(close(fd), 0);  // gone under the socket: its close answers EBADF
  UdpClose();
  EXPECT_FALSE(UdpIsOpen());
  EXPECT_NE(console.Error().find("[UDP] closing the socket failed"), std::string::npos)
      << console.Error();
  EXPECT_TRUE(reports.Texts().empty());
  EXPECT_TRUE(log.Records().empty()) << log.Text();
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

namespace {

// What the receive callbacks were handed, in order, with the thread each came on.
// What the callback was handed: always the whole buffer, kept as it came.
struct Received {
  std::mutex lock;
  std::vector<std::vector<uint8_t>> buffers;
  std::vector<int> lengths;
  std::vector<std::thread::id> threads;
  static void Take(const uint8_t* buffer, int length, void* context) {
    auto* self = static_cast<Received*>(context);
    std::lock_guard<std::mutex> guard(self->lock);
    self->buffers.emplace_back(buffer, buffer + length);
    self->lengths.push_back(length);
    self->threads.push_back(std::this_thread::get_id());
  }
  /// The datagram at the head of buffer i, and whether zeros follow it.
  bool Holds(size_t i, const std::vector<uint8_t>& datagram) {
    std::lock_guard<std::mutex> guard(lock);
    if (i >= buffers.size() || lengths[i] != UdpReceiveBufferSize) return false;
    const std::vector<uint8_t>& b = buffers[i];
    const size_t n = std::min(datagram.size(), b.size());
    if (!std::equal(datagram.begin(), datagram.begin() + n, b.begin())) return false;
    return std::all_of(b.begin() + n, b.end(), [](uint8_t v) { return v == 0; });
  }
  size_t Count() {
    std::lock_guard<std::mutex> guard(lock);
    return buffers.size();
  }
};

std::vector<uint8_t> Pattern(size_t size, int seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + seed);
  return bytes;
}

/// Asks done every 5 ms, for up to 2 s; true as soon as it answers true.
bool WaitUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 400; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST_F(UDPSocketTest, PolledReceiveHandsTheWholeBufferForEachWaitingDatagram) {
  Received got;
  EXPECT_EQ(UdpPollReceive(&Received::Take, &got), -1);  // no socket
  ASSERT_TRUE(UdpOpen(0));
  const int port = UdpGetLocalPort();
  EXPECT_EQ(UdpPollReceive(&Received::Take, &got), 0);  // nothing waiting
  EXPECT_EQ(UdpPollReceive(nullptr, &got), -1);

  // A long datagram first, so the short one after it shows the tail cleared;
  // one above the buffer is cut to it.
  const std::vector<std::vector<uint8_t>> sent = {Pattern(3000, 1), Pattern(96, 2),
                                                  Pattern(9000, 3)};
  LoopbackReceiver peer;  // a socket of another program sending to ours
  for (const auto& datagram : sent)
    ASSERT_EQ(PlatformSocketSendTo(peer.Handle(), datagram.data(), datagram.size(),
                                   std::array<uint8_t, 4>{127, 0, 0, 1}.data(),
                                   static_cast<uint16_t>(port)),
              0);
  int total = 0;
  ASSERT_TRUE(WaitUntil([&] {
    const int n = UdpPollReceive(&Received::Take, &got);
    total += std::max(n, 0);
    return total == 3;
  }));
  // Each time the whole 8192-byte buffer: the datagram, then zeros.
  ASSERT_EQ(got.Count(), 3u);
  EXPECT_TRUE(got.Holds(0, sent[0]));
  EXPECT_TRUE(got.Holds(1, sent[1]));
  EXPECT_TRUE(got.Holds(2, sent[2]));
}

TEST_F(UDPSocketTest, ReadNotificationDeliversOnItsOwnThreadUntilStopped) {
  Received got;
  EXPECT_FALSE(UdpStartReadNotification(&Received::Take, &got));  // no socket
  ASSERT_TRUE(UdpOpen(0));
  const uint32_t loopback = Address(127, 0, 0, 1);
  const int port = UdpGetLocalPort();
  ASSERT_TRUE(UdpStartReadNotification(&Received::Take, &got));
  EXPECT_FALSE(UdpStartReadNotification(&Received::Take, &got));  // one at a time

  // The socket sends to itself: the output's own packets come back.
  const std::vector<uint8_t> first = Pattern(160, 4), second = Pattern(16, 5);
  ASSERT_TRUE(SendUDP(first.data(), 160, port, loopback));
  ASSERT_TRUE(SendUDP(second.data(), 16, port, loopback));
  ASSERT_TRUE(WaitUntil([&] { return got.Count() == 2; }));
  UdpStopReadNotification();
  UdpStopReadNotification();  // nothing runs: nothing happens
  EXPECT_TRUE(got.Holds(0, first));
  EXPECT_TRUE(got.Holds(1, second));
  {
    std::lock_guard<std::mutex> guard(got.lock);
    EXPECT_NE(got.threads[0], std::this_thread::get_id());
  }

  // Stopped: a datagram waits for the next reader.
  ASSERT_TRUE(SendUDP(first.data(), 40, port, loopback));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(got.Count(), 2u);
  ASSERT_TRUE(WaitUntil([&] { return UdpPollReceive(&Received::Take, &got) == 1; }));
  EXPECT_EQ(got.Count(), 3u);

  // Reopening the socket under a running notification: it reads the new one.
  ASSERT_TRUE(UdpStartReadNotification(&Received::Take, &got));
  ASSERT_TRUE(UdpOpen(0));
  ASSERT_TRUE(SendUDP(second.data(), 16, UdpGetLocalPort(), loopback));
  EXPECT_TRUE(WaitUntil([&] { return got.Count() == 4; }));
  UdpStopReadNotification();
}

}  // namespace
