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
#include <vector>

/// Opens the socket on localPort (0: any free port); reports each problem
/// through the tracking error report and answers false when the socket cannot
/// be bound or one of its options cannot be set. A socket that cannot be bound
/// (the port is in use, or no port number) stays open unbound: its sends leave
/// from a port the system chooses. *cause (if given) says why the port could
/// not be had, in a few words ("the port is in use").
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
/// Gets each datagram the socket receives: the whole receive buffer and its
/// length, 8192 bytes (the datagram first, zero past it; a longer one is cut).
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

/// Reads a destination host text: the parts between dots, each from its
/// leading decimal digits (no digits: 0), part i shifted left by 8 x i bits
/// modulo 32 and added (not masked), so "10.0.0" is 10.0.0.0 and a fifth part
/// adds to the first byte. Names are not looked up. False, `address`
/// untouched, only for a null or empty text. With reportParts, each part is
/// logged at info level as "%d_ " (or written so to standard output, see
/// UdpSetHostPartsOnConsole). A text that is not one to four parts of 0 to 255
/// ("localhost", "300.1.1.1", "1.2.3.4.5", "1..2") is named on standard
/// error with the address used, once per text and process.
bool ParseUdpHostAddress(const char* text, uint32_t& address, bool reportParts = true);
/// The same reading, quietly: the address (0 for null), each part's value
/// when asked, and true when the text is one to four parts of 0 to 255 digits.
bool ReadUdpHostAddress(const char* text, uint32_t& address, std::vector<int>* parts = nullptr);
/// True the first time a host text is claimed in the process: whoever names
/// it on standard error claims it first, so that it is named once.
bool ClaimUdpHostWarning(const std::string& text);
/// Process-wide: the parts of the addresses read go to standard output (the
/// log's console channel) instead of the log.
void UdpSetHostPartsOnConsole(bool onConsole);
