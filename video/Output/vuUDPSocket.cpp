#include "video/Output/vuUDPSocket.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cctype>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/Error/vuErrorManager.h"
#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "platform/vuPlatformError.h"
#include "platform/vuPlatformSocket.h"

namespace {

// Messages.
constexpr char kUDPLocalPortIsNot[] = "[UDP] local port %d is not a port number\n";
constexpr char kUDPHostPart[] = "%d_ ";
// Standard error: closing the socket failed.
constexpr char kUDPCloseFailed[] = "[UDP] closing the socket failed: %s\n";
// Standard error: the host text is read another way than a dotted address.
constexpr char kUDPHostNotPlain[] =
    "warning: UDP host \"%s\" is not a dotted IPv4 address such as 127.0.0.1 (names are not "
    "looked up): its packets go to %u.%u.%u.%u\n";

}  // namespace

namespace {

const char kSocketError[] = "veVedereDeriz : [UDP] socket() error";
const char kBroadcastError[] = "veVedereDeriz : [UDP] SetSocketOptions SO_BROADCAST";
const char kSendBufferError[] = "veVedereDeriz : [UDP] SetSocketOptions SO_SNDBUF";
const char kReceiveBufferError[] = "veVedereDeriz : [UDP] SetSocketOptions SO_RCVBUF";
const char kBindError[] = "veVedereDeriz : [UDP] bind() error";
const char kSendFailed[] = "UDP error: SendUDP.sento():";
const char kRemoteHostNotFound[] = "[UDP] Remote Host not found for a message";
const char kReceiveFailed[] = "[UDP] recvfrom() socket_error";

// Longest wait of one receive under the socket lock: opening again waits for it.
constexpr int kReceiveWaitMilliseconds = 20;

constexpr int kSocketBufferBytes = 65535;

// Flag words of the reports.
constexpr uint32_t kReportError = VU_ERRMGR_ERROR;           // 1
constexpr uint32_t kReportWarning = VU_ERRMGR_WARNING;       // 2
constexpr uint32_t kReportLevel3 = VU_ERRMGR_LEVEL3;         // 6

// The socket handle: sends hold the lock shared, opening and closing hold it
// alone, so a send never reaches a descriptor closed (and reused) under it.
std::shared_mutex s_socketLock;
int s_socket = kPlatformInvalidSocket;

const char* SendErrorText(vucSocketErrorKind kind) {
  switch (kind) {
    case vucSocketError_WouldBlock:
      return "UDP error: The socket is marked as nonblocking and the requested operation would "
             "block";
    case vucSocketError_InProgress:
      return "UDP error: Provider Still Processing Callback";
    case vucSocketError_NetworkDown:
      return "UDP error: Network Subsystem has failed";
    case vucSocketError_NoBuffers:
      return "UDP error: Overrun";
    case vucSocketError_TimedOut:
      return "UDP error: The connection has been dropped, because of a network failure or because "
             "the system on the other end went down without notice";
    case vucSocketError_HostUnreachable:
      return "UDP error: Host Unreachable";
    default:
      return nullptr;
  }
}

void CloseLocked() {
  if (s_socket == kPlatformInvalidSocket) return;
  // Both directions first, so a receive waiting on the socket wakes.
  PlatformSocketShutdown(s_socket);
  const int error = PlatformSocketClose(s_socket);
  s_socket = kPlatformInvalidSocket;  // the descriptor is gone even when close complains
  if (error != 0) LogConsoleError(kUDPCloseFailed, PlatformErrorText(error).c_str());
}

}  // namespace

bool UdpOpen(int localPort, std::string* cause) {
  std::unique_lock<std::shared_mutex> lock(s_socketLock);
  const auto because = [cause](const std::string& why) {
    if (cause) *cause = why;
  };
  if (s_socket != kPlatformInvalidSocket) {
    const int error = PlatformSocketClose(s_socket);
    s_socket = kPlatformInvalidSocket;
    if (error != 0) {
      ErrorManagerPrint(kReportWarning, "%s", kSocketError);
      because("the socket open before cannot be closed: " + PlatformErrorText(error));
      return false;
    }
  }

  int handle = kPlatformInvalidSocket;
  int error = PlatformUdpSocketCreate(handle);
  if (error != 0) {
    ErrorManagerPrint(kReportLevel3, "%s", kSocketError);
    because("no socket: " + PlatformErrorText(error));
    return false;
  }

  // Reads are waited for by UdpStartReadNotification's thread, not here.
  bool answer = true;
  if ((error = PlatformSocketSetBroadcast(handle, true)) != 0) {
    ErrorManagerPrint(kReportLevel3, "%s", kBroadcastError);
    answer = false;
  }
  if ((error = PlatformSocketSetSendBufferSize(handle, kSocketBufferBytes)) != 0) {
    ErrorManagerPrint(kReportLevel3, "%s", kSendBufferError);
    answer = false;
  }
  if ((error = PlatformSocketSetReceiveBufferSize(handle, kSocketBufferBytes)) != 0) {
    ErrorManagerPrint(kReportLevel3, "%s", kReceiveBufferError);
    answer = false;
  }

  static const uint8_t kAnyAddress[4] = {0, 0, 0, 0};
  if (localPort < 0 || localPort > 65535) {
    LogConsoleError(kUDPLocalPortIsNot, localPort);  // a cause of our own: no log record
    error = EINVAL;
    because("not a port number, 0 to 65535");
  } else {
    error = PlatformSocketBind(handle, kAnyAddress, static_cast<uint16_t>(localPort));
    if (error != 0) {
      if (error == EADDRINUSE)
        because("the port is in use by another program");
      else if (error == EACCES)
        because("a port below 1024 needs administrator rights");
      else
        because(PlatformErrorText(error));
    }
  }
  // Kept unbound after a refused bind: sends still leave, from a port the
  // system chooses.
  s_socket = handle;
  if (error != 0) {
    ErrorManagerPrint(kReportLevel3, "%s", kBindError);
    return false;
  }
  return answer;
}

// Left unused by the design's own paths (the socket lives as long as the
// process); tests and a clean shut-down close it.
void UdpClose() {
  std::unique_lock<std::shared_mutex> lock(s_socketLock);
  CloseLocked();
}

bool UdpIsOpen() {
  std::shared_lock<std::shared_mutex> lock(s_socketLock);
  return s_socket != kPlatformInvalidSocket;
}

int UdpGetLocalPort() {
  std::shared_lock<std::shared_mutex> lock(s_socketLock);
  uint16_t port = 0;
  if (s_socket == kPlatformInvalidSocket || PlatformSocketGetLocalPort(s_socket, port) != 0)
    return 0;
  return port;
}

bool SendUDP(const void* buffer, int length, int port, uint32_t address) {
  const uint8_t parts[4] = {static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8),
                            static_cast<uint8_t>(address >> 16),
                            static_cast<uint8_t>(address >> 24)};
  int error;
  if (!buffer || length < 0 || port < 0 || port > 65535) {
    error = EINVAL;
  } else {
    std::shared_lock<std::shared_mutex> lock(s_socketLock);
    error = s_socket == kPlatformInvalidSocket
                ? EBADF
                : PlatformSocketSendTo(s_socket, buffer, static_cast<size_t>(length), parts,
                                       static_cast<uint16_t>(port));
  }
  if (error == 0) return true;
  if (const char* cause = SendErrorText(PlatformSocketErrorKind(error)))
    ErrorManagerPrint(kReportError, "%s", cause);
  ErrorManagerPrint(kReportWarning, "%s", kSendFailed);
  return false;
}

namespace {

// The process-wide receive buffer; held from the read of a datagram to the
// end of its callback, so the poll and the notification never mix datagrams.
std::mutex s_receiveLock;
uint8_t s_receiveBuffer[UdpReceiveBufferSize];

struct ReadNotification {
  std::mutex lock;  // guards the thread's start and stop
  std::thread thread;
  std::atomic<bool> stop{false};
};
ReadNotification s_notification;

// One datagram into the buffer and to the callback: 1, 0 when none came
// within wait, -1 after a reported failure.
int ReceiveOne(vucUdpReceiveCallback callback, void* context, int waitMilliseconds) {
  std::lock_guard<std::mutex> receiving(s_receiveLock);
  size_t received = 0;
  int error;
  {
    std::shared_lock<std::shared_mutex> lock(s_socketLock);
    if (s_socket == kPlatformInvalidSocket) return -1;  // closed: nothing to report
    error = PlatformSocketReceive(s_socket, s_receiveBuffer, sizeof s_receiveBuffer, received,
                                  waitMilliseconds);
  }
  if (error == ETIMEDOUT) return 0;
  if (error != 0) {
    ErrorManagerPrint(kReportWarning, "%s",
                      error == ECONNREFUSED || error == ECONNRESET ? kRemoteHostNotFound
                                                                   : kReceiveFailed);
    return -1;
  }
  const size_t length = std::min(received, sizeof s_receiveBuffer);
  std::memset(s_receiveBuffer + length, 0, sizeof s_receiveBuffer - length);
  callback(s_receiveBuffer, static_cast<int>(sizeof s_receiveBuffer), context);
  return 1;
}

}  // namespace

int UdpPollReceive(vucUdpReceiveCallback callback, void* context) {
  if (!callback) return -1;
  int count = 0;
  while (true) {
    const int got = ReceiveOne(callback, context, 0);
    if (got < 0) return -1;
    if (got == 0) return count;
    ++count;
  }
}

bool UdpStartReadNotification(vucUdpReceiveCallback callback, void* context) {
  if (!callback || !UdpIsOpen()) return false;
  std::lock_guard<std::mutex> guard(s_notification.lock);
  if (s_notification.thread.joinable()) return false;
  s_notification.stop = false;
  s_notification.thread = std::thread([callback, context] {
    while (!s_notification.stop.load()) {
      // A failure was reported: wait a little before the next try, so a socket
      // that keeps failing (closed under us) does not spin.
      if (ReceiveOne(callback, context, kReceiveWaitMilliseconds) < 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(kReceiveWaitMilliseconds));
    }
  });
  return true;
}

void UdpStopReadNotification() {
  std::lock_guard<std::mutex> guard(s_notification.lock);
  if (!s_notification.thread.joinable()) return;
  s_notification.stop = true;
  s_notification.thread.join();
}

namespace {
std::atomic<bool> s_hostPartsOnConsole{false};
}  // namespace

void UdpSetHostPartsOnConsole(bool onConsole) { s_hostPartsOnConsole = onConsole; }

bool ClaimUdpHostWarning(const std::string& text) {
  static std::mutex lock;
  static std::set<std::string> named;
  std::lock_guard<std::mutex> guard(lock);
  return named.insert(text).second;
}

bool ReadUdpHostAddress(const char* text, uint32_t& address, std::vector<int>* parts) {
  address = 0;
  if (parts) parts->clear();
  if (!text) return false;
  // Each part between dots read from its leading digits (none: 0), shifted
  // by 8 bits per place modulo 32 and added: a fifth part adds to the first.
  bool plain = true;
  int count = 0;
  const char* at = text;
  for (;;) {
    uint32_t value = 0;
    int digits = 0;
    bool over = false;
    for (; std::isdigit(static_cast<unsigned char>(*at)); ++at, ++digits) {
      value = value * 10u + static_cast<uint32_t>(*at - '0');
      over = over || value > 255;
    }
    if (digits == 0 || over) plain = false;
    address += value << ((8 * count) % 32);
    if (parts) parts->push_back(static_cast<int>(value));
    ++count;
    while (*at && *at != '.') {
      plain = false;  // text after the digits
      ++at;
    }
    if (!*at) break;
    ++at;
  }
  return plain && count <= 4;
}

bool ParseUdpHostAddress(const char* text, uint32_t& address, bool reportParts) {
  if (!text || !*text) return false;
  std::vector<int> parts;
  uint32_t result = 0;
  const bool plain = ReadUdpHostAddress(text, result, &parts);
  for (size_t i = 0; reportParts && i < parts.size(); ++i) {
    if (s_hostPartsOnConsole)
      LogConsole(kUDPHostPart, parts[i]);
    else
      VU_LOG_INFO(kUDPHostPart, parts[i]);
  }
  if (!plain && ClaimUdpHostWarning(text))
    LogConsoleError(kUDPHostNotPlain, text, result & 0xFFu, result >> 8 & 0xFFu,
                    result >> 16 & 0xFFu, result >> 24);
  address = result;
  return true;
}
