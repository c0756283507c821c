#pragma once
// Test helper: a UDP socket bound to 127.0.0.1 on a free port, to receive what
// the network output sends; and a collector of the tracking error report.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/Base/vuByteOrder.h"
#include "core/Error/vuErrorManager.h"
#include "platform/vuPlatformSocket.h"

namespace vuTest {

class LoopbackReceiver {
 public:
  LoopbackReceiver() {
    static const uint8_t kLoopback[4] = {127, 0, 0, 1};
    EXPECT_EQ(PlatformUdpSocketCreate(m_handle), 0);
    EXPECT_EQ(PlatformSocketBind(m_handle, kLoopback, 0), 0);
    EXPECT_EQ(PlatformSocketGetLocalPort(m_handle, m_port), 0);
  }
  ~LoopbackReceiver() { PlatformSocketClose(m_handle); }
  LoopbackReceiver(const LoopbackReceiver&) = delete;
  LoopbackReceiver& operator=(const LoopbackReceiver&) = delete;

  int Port() const { return m_port; }
  int Handle() const { return m_handle; }

  /// The next datagram, or an empty one when none came within the timeout.
  std::vector<uint8_t> Receive(int timeoutMilliseconds = 2000) {
    std::vector<uint8_t> packet(512);
    size_t received = 0;
    if (PlatformSocketReceive(m_handle, packet.data(), packet.size(), received,
                              timeoutMilliseconds) != 0)
      received = 0;
    packet.resize(received);
    return packet;
  }

  /// Every datagram already queued (each wait is short).
  std::vector<std::vector<uint8_t>> Drain(int timeoutMilliseconds = 100) {
    std::vector<std::vector<uint8_t>> packets;
    for (std::vector<uint8_t> p = Receive(timeoutMilliseconds); !p.empty();
         p = Receive(timeoutMilliseconds))
      packets.push_back(std::move(p));
    return packets;
  }

 private:
  int m_handle = kPlatformInvalidSocket;
  uint16_t m_port = 0;
};

template <class T>
T At(const std::vector<uint8_t>& packet, size_t offset) {
  EXPECT_LE(offset + sizeof(T), packet.size());
  if (offset + sizeof(T) > packet.size()) return T();
  return vuByteOrder::Load<T>(packet.data() + offset);
}

inline std::string TextAt(const std::vector<uint8_t>& packet, size_t offset, size_t size) {
  std::string text;
  for (size_t i = offset; i < offset + size && i < packet.size() && packet[i]; ++i)
    text += static_cast<char>(packet[i]);
  return text;
}

/// True when bytes [from, to) are all zero.
inline bool ZeroBytes(const std::vector<uint8_t>& packet, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i)
    if (i >= packet.size() || packet[i] != 0) return false;
  return true;
}

/// Collects the texts of the tracking error report while it lives.
class ErrorReportCollector {
 public:
  ErrorReportCollector() {
    s_texts.clear();
    ErrorManagerResetForTest();
    ErrorManagerSetCallback(&Collect);
  }
  ~ErrorReportCollector() { ErrorManagerSetCallback(nullptr); }
  const std::vector<std::string>& Texts() const { return s_texts; }
  bool Contains(const std::string& text) const {
    for (const std::string& t : s_texts)
      if (t == text) return true;
    return false;
  }

 private:
  static void Collect(const char* text) { s_texts.push_back(text ? text : ""); }
  static inline std::vector<std::string> s_texts;
};

}  // namespace vuTest
