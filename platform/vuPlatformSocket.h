#pragma once
// IPv4 datagram sockets. Sockets are created non-blocking: a send that cannot
// be queued at once fails (WouldBlock) instead of waiting, so the thread that
// sends never waits for the network. Addresses are the four parts of a dotted
// address in their written order (127, 0, 0, 1); ports are host numbers.
// Functions returning int answer 0 on success or the errno value of the failed call.

#include <cstddef>
#include <cstdint>

constexpr int kPlatformInvalidSocket = -1;

/// Causes of a failed send that the engine names in its reports.
enum vucSocketErrorKind : int {
  vucSocketError_Other = 0,
  vucSocketError_WouldBlock,
  vucSocketError_InProgress,
  vucSocketError_NetworkDown,
  vucSocketError_NoBuffers,
  vucSocketError_TimedOut,
  vucSocketError_HostUnreachable,
};

/// A new non-blocking, close-on-exec UDP socket into `handle` (socket).
int PlatformUdpSocketCreate(int& handle);
/// Closes the socket (close); an invalid handle answers EBADF.
int PlatformSocketClose(int handle);
/// Shuts down both directions (shutdown SHUT_RDWR); a waiting receive wakes.
/// An unconnected datagram socket answers ENOTCONN yet is shut down.
int PlatformSocketShutdown(int handle);
/// SO_BROADCAST.
int PlatformSocketSetBroadcast(int handle, bool enabled);
/// SO_SNDBUF and SO_RCVBUF, in bytes.
int PlatformSocketSetSendBufferSize(int handle, int bytes);
int PlatformSocketSetReceiveBufferSize(int handle, int bytes);
/// Binds to the address (0.0.0.0: every local address) and port (0: any free port).
int PlatformSocketBind(int handle, const uint8_t address[4], uint16_t port);
/// The port the socket is bound to (getsockname).
int PlatformSocketGetLocalPort(int handle, uint16_t& port);
/// One datagram of `size` bytes (sendto); never waits.
int PlatformSocketSendTo(int handle, const void* data, size_t size, const uint8_t address[4],
                         uint16_t port);
/// Waits up to timeoutMilliseconds for one datagram (poll, recvfrom); a longer
/// datagram is cut to `capacity` bytes and `received` gives the full length.
/// ETIMEDOUT when none arrived in time.
int PlatformSocketReceive(int handle, void* buffer, size_t capacity, size_t& received,
                          int timeoutMilliseconds);
/// The cause of an errno value returned by PlatformSocketSendTo.
vucSocketErrorKind PlatformSocketErrorKind(int error);
