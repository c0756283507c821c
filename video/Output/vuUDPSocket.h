#pragma once
// The process-wide UDP socket of the network output, and the parse of the
// destination host texts. The socket is bound to a local port on every local
// address, allows broadcast destinations and never blocks a send: a datagram
// that cannot leave at once is reported and lost.
//
// Destination addresses are 32-bit values holding the dotted parts in memory
// order: the first part in the lowest byte (192.168.1.20 is 0x1401A8C0).
//
// Sends may come from several threads at once; opening again (which closes the
// previous socket first) waits for the sends under way.

#include <cstdint>
#include <string>

/// Opens the socket on localPort (0: any free port); reports each problem
/// through the tracking error report and answers false when the socket cannot
/// be bound or one of its options cannot be set. When no socket is left open,
/// *cause (if given) says why in a few words ("the port is in use").
bool UdpOpen(int localPort, std::string* cause = nullptr);
/// Closes the socket; nothing when none is open.
void UdpClose();
bool UdpIsOpen();
/// Port the open socket is bound to; 0 when none is open.
int UdpGetLocalPort();

/// Sends one datagram of `length` bytes to the address (as above) and port.
/// A failure (no socket, refused or would-block send) is reported; false then.
bool SendUDP(const void* buffer, int length, int port, uint32_t address);

/// Bytes of the process-wide receive buffer.
constexpr int UdpReceiveBufferSize = 8192;
/// Gets each datagram the socket receives: the receive buffer (8192 bytes,
/// zero past the datagram) and the datagram's length (a longer one is cut).
using vucUdpReceiveCallback = void (*)(const uint8_t* buffer, int length, void* context);
/// Reads every datagram waiting on the socket, without waiting, and hands each
/// to the callback. The number read, or -1 after a failure (reported:
/// "[UDP] Remote Host not found for a message" when a peer refused an earlier
/// datagram, "[UDP] recvfrom() socket_error" otherwise) or with no socket.
int UdpPollReceive(vucUdpReceiveCallback callback, void* context);
/// Read notification: a thread that waits for datagrams on the socket and
/// hands each to the callback (on that thread) as it arrives, until
/// UdpStopReadNotification. False when no socket is open, the callback is null
/// or a notification runs already.
bool UdpStartReadNotification(vucUdpReceiveCallback callback, void* context);
/// Stops the read notification and waits for its thread; nothing when none runs.
void UdpStopReadNotification();

/// Reads a dotted IPv4 address of one to four decimal parts of 0 to 255
/// (missing trailing parts are 0: "10.0.0" is 10.0.0.0), blanks around it
/// allowed. False, `address` untouched,
/// for anything else (a part above 255, a fifth part, a name, an empty text).
/// With reportParts, each part of an address read is logged at info level as
/// "%d_ " (or written so to standard output, see UdpSetHostPartsOnConsole).
bool ParseUdpHostAddress(const char* text, uint32_t& address, bool reportParts = true);
/// Process-wide: the parts of the addresses read go to standard output (the
/// log's console channel) instead of the log.
void UdpSetHostPartsOnConsole(bool onConsole);
