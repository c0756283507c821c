/*
 * Wraps the kernel's IPv4 datagram calls so that failures come back as errno values instead of -1.
 * A handle from the create call is configured and bound, then used to send and receive until it is
 * closed; nothing about it is stored here. Sending fails at once when the kernel has no room, and
 * receiving waits in poll rather than in recv.
 */
#include "platform/vuPlatformSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The port is swapped to network order, while the address bytes already stand in it: 127, 0, 0, 1
// is copied unchanged.
sockaddr_in MakeAddress(const uint8_t address[4], uint16_t port) {
  sockaddr_in socketAddress;
  std::memset(&socketAddress, 0, sizeof socketAddress);
  socketAddress.sin_family = AF_INET;
  socketAddress.sin_port = htons(port);
  // s_addr is in network order: the first written part in the first byte.
  std::memcpy(&socketAddress.sin_addr.s_addr, address, 4);
  return socketAddress;
}

int SetIntOption(int handle, int name, int value) {
  return setsockopt(handle, SOL_SOCKET, name, &value, sizeof value) == 0 ? 0 : errno;
}

}  // namespace

int PlatformUdpSocketCreate(int& handle) {
  handle = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (handle < 0) {
    // A failed create leaves a handle that close, shutdown, send and receive answer with EBADF.
    handle = kPlatformInvalidSocket;
    return errno;
  }
  return 0;
}

int PlatformSocketClose(int handle) {
  if (handle < 0) return EBADF;
  return close(handle) == 0 ? 0 : errno;
}

int PlatformSocketShutdown(int handle) {
  if (handle < 0) return EBADF;
  return shutdown(handle, SHUT_RDWR) == 0 ? 0 : errno;
}

int PlatformSocketSetBroadcast(int handle, bool enabled) {
  return SetIntOption(handle, SO_BROADCAST, enabled ? 1 : 0);
}

int PlatformSocketSetSendBufferSize(int handle, int bytes) {
  return SetIntOption(handle, SO_SNDBUF, bytes);
}

int PlatformSocketSetReceiveBufferSize(int handle, int bytes) {
  return SetIntOption(handle, SO_RCVBUF, bytes);
}

int PlatformSocketBind(int handle, const uint8_t address[4], uint16_t port) {
  const sockaddr_in socketAddress = MakeAddress(address, port);
  return bind(handle, reinterpret_cast<const sockaddr*>(&socketAddress), sizeof socketAddress) == 0
             ? 0
             : errno;
}

int PlatformSocketGetLocalPort(int handle, uint16_t& port) {
  sockaddr_in socketAddress;
  socklen_t length = sizeof socketAddress;
  if (getsockname(handle, reinterpret_cast<sockaddr*>(&socketAddress), &length) != 0) return errno;
  // After a bind to port 0 this is the port the kernel picked.
  port = ntohs(socketAddress.sin_port);
  return 0;
}

int PlatformSocketSendTo(int handle, const void* data, size_t size, const uint8_t address[4],
                         uint16_t port) {
  if (handle < 0) return EBADF;
  const sockaddr_in socketAddress = MakeAddress(address, port);
  // MSG_DONTWAIT holds for this call whatever the socket's mode; MSG_NOSIGNAL keeps a broken
  // connection from raising SIGPIPE.
  const ssize_t sent =
      sendto(handle, data, size, MSG_DONTWAIT | MSG_NOSIGNAL,
             reinterpret_cast<const sockaddr*>(&socketAddress), sizeof socketAddress);
  if (sent < 0) return errno;
  return static_cast<size_t>(sent) == size ? 0 : EMSGSIZE;
}

int PlatformSocketReceive(int handle, void* buffer, size_t capacity, size_t& received,
                          int timeoutMilliseconds) {
  received = 0;
  if (handle < 0) return EBADF;
  pollfd entry;
  entry.fd = handle;
  entry.events = POLLIN;
  entry.revents = 0;
  int ready;
  do {
    // A timeout of 0 just looks, a negative one waits without limit.
    ready = poll(&entry, 1, timeoutMilliseconds);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return errno;
  if (ready == 0) return ETIMEDOUT;
  // MSG_TRUNC: the answer is the datagram's full length even when cut.
  const ssize_t length = recv(handle, buffer, capacity, MSG_DONTWAIT | MSG_TRUNC);
  // The datagram may be gone since poll, taken by another thread; MSG_DONTWAIT then gives EAGAIN
  // instead of a wait.
  if (length < 0) return errno;
  // A 1500-byte datagram read into 512 bytes gives 1500, so the caller must compare with capacity
  // before using the data.
  received = static_cast<size_t>(length);
  return 0;
}

vucSocketErrorKind PlatformSocketErrorKind(int error) {
  switch (error) {
    // Where both names have one value, a second case label would not compile.
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
      return vucSocketError_WouldBlock;
    case EINPROGRESS:
    case EALREADY:
      return vucSocketError_InProgress;
    case ENETDOWN:
      return vucSocketError_NetworkDown;
    case ENOBUFS:
      return vucSocketError_NoBuffers;
    case ETIMEDOUT:
      return vucSocketError_TimedOut;
    case EHOSTUNREACH:
      return vucSocketError_HostUnreachable;
    default:
      return vucSocketError_Other;
  }
}
