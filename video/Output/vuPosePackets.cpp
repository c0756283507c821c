/*
 * Turns the values on the output graph's links into fixed-size datagrams and sends them over UDP.
 * A sender's Process copies its inputs into a plain values struct, has the matching Build function
 * lay them out in a stack buffer, and passes that to Send in the common base, which adds the
 * destination. The Build functions depend on nothing but their arguments, so a layout can be
 * checked without a socket. The one member that changes between calls is the packet counter of
 * vucModSendUDPDragon; the debug packet has a builder here but no sender.
 */
#include "video/Output/vuPosePackets.h"

#include <cstring>

#include "core/Base/vuByteOrder.h"
#include "core/Log/vuLog.h"
#include "core/System/vuClock.h"
#include "video/Output/vuOutputPoseModules.h"
#include "video/Output/vuUDPSocket.h"

namespace {

/// Degrees as the receivers of "DIVORU-R" packets expect them: divided by
/// 3.1415927 exactly (not pi, not its float rounding), in double, rounded once.
inline float ToDegrees(float radians) {
  return static_cast<float>(static_cast<double>(radians) * 180.0 / 3.1415927);
}

// The type T sets how many bytes go out, so it is part of the layout: where a field's width
// matters the callers spell it out, as in Put<int32_t>, and a double literal such as 0.0 fills
// eight bytes. Offsets are not checked against the packet size.
template <class T>
void Put(uint8_t* packet, int offset, T value) {
  vuByteOrder::Store(packet + offset, value);
}

void PutVec3(uint8_t* packet, int offset, const float v[3]) {
  for (int i = 0; i < 3; ++i) Put(packet, offset + 4 * i, v[i]);
}

}  // namespace

// ---------------------------------------------------------------------------

void BuildPosePacket(uint8_t out[VU_POSE_PACKET_SIZE], const vusPosePacketValues& values,
                     const char* text, double timeSeconds, double nowSeconds) {
  std::memset(out, 0, VU_POSE_PACKET_SIZE);  // 0.0 fields and the unused tail
  Put<int32_t>(out, 0, 2);
  Put<int32_t>(out, 4, 0);
  PutVec3(out, 8, values.position);
  PutVec3(out, 20, values.angles);
  // A float holds about seven digits: at 100000 s its steps are already 1/128 s. The same time
  // goes out again as a double at 136.
  Put(out, 32, static_cast<float>(timeSeconds));
  Put(out, 36, static_cast<float>(values.pageIndex));
  Put(out, 44, static_cast<float>(nowSeconds));
  Put(out, 48, static_cast<float>(values.pointingId));
  Put(out, 56, static_cast<float>(values.tracked));
  Put(out, 88, values.fovX);
  Put(out, 92, values.fovY);
  if (text) {
    // At most 35 bytes are taken, so a text of 40 characters fills bytes 96 to 130 and byte 131
    // keeps the zero from the memset.
    const size_t length = strnlen(text, VU_POSE_PACKET_TEXT_SIZE - 1);
    std::memcpy(out + 96, text, length);  // the zero after it is already there
  }
  // Keeps the low 32 bits of the tick count, so the field wraps: a time of 0x100000005 is sent as
  // 5.
  Put(out, 132, static_cast<uint32_t>(static_cast<uint64_t>(values.time)));
  Put(out, 136, timeSeconds);
}

void BuildDivoruPacket(uint8_t out[VU_DIVORU_PACKET_SIZE], const vusDivoruPacketValues& values,
                       int32_t counter, int32_t sceneId) {
  std::memset(out, 0, VU_DIVORU_PACKET_SIZE);
  // Exactly the eight letters, with no terminating zero: the counter starts right behind them.
  std::memcpy(out, "DIVORU-R", 8);
  Put<int32_t>(out, 8, counter);
  Put<int32_t>(out, 12, VU_DIVORU_PACKET_SIZE);

  const float degrees[3] = {ToDegrees(values.angles[0]), ToDegrees(values.angles[1]),
                            ToDegrees(values.angles[2])};
  // The other block stays 0.0; with any other character neither block nor
  // the block code is assigned and they stay zero too.
  if (values.block == 'A' || values.block == 'a') {
    PutVec3(out, 16, values.position);
    PutVec3(out, 28, degrees);
    Put<int32_t>(out, 112, 1);
  } else if (values.block == 'C' || values.block == 'c') {
    PutVec3(out, 64, values.position);
    PutVec3(out, 76, degrees);
    Put<int32_t>(out, 112, 4);
  }
  Put(out, 40, values.input5);
  Put(out, 44, values.input6);
  Put(out, 116, values.input4);
  // With input3 at -1, input2 at 4 and the probe linked, this field is 1 and the one at 128 is 4.
  // With input3 at 7 they are -1 and 7, whatever the probe.
  Put<int32_t>(out, 120, values.input3 != -1 ? -1 : (values.probeConnected ? 1 : 0));
  Put<int32_t>(out, 124, sceneId);
  Put<int32_t>(out, 128, values.input3 != -1 ? values.input3 : values.input2);
}

void BuildTimePacket(uint8_t out[VU_TIME_PACKET_SIZE], double nowSeconds) {
  std::memset(out, 0, VU_TIME_PACKET_SIZE);
  Put<int32_t>(out, 0, 3);
  Put(out, 8, nowSeconds);
}

void BuildDebugPacket(uint8_t out[VU_DEBUG_PACKET_SIZE], const vusDebugPacketValues& values) {
  std::memset(out, 0, VU_DEBUG_PACKET_SIZE);
  std::memcpy(out, "DBG_PCKT", 8);
  Put<int32_t>(out, 8, VU_DEBUG_PACKET_SIZE);
  Put<int32_t>(out, 12, 0);
  // From here on each field takes eight bytes, and the last one, at 88, ends exactly at the
  // packet's 96.
  Put(out, 16, values.tickPeriod);
  Put(out, 24, values.tick);
  Put(out, 32, values.ticksSincePrevious);
  Put(out, 40, values.secondsSinceFirst);
  Put(out, 48, values.secondsSincePrevious);
  Put(out, 56, 0.0);
  Put(out, 64, 0.0);
  Put(out, 72, values.frameTime);
  Put(out, 80, values.frameMinusTickSeconds);
  Put(out, 88, values.skipped);
}

// ---------------------------------------------------------------------------

vucModSendUDP::vucModSendUDP(const char* host, int port) : m_port(port) {
  m_hasAddress = ParseUdpHostAddress(host, m_address);
}

vucModSendUDP::vucModSendUDP(uint32_t address, int port)
    : m_address(address), m_port(port), m_hasAddress(true) {}

void vucModSendUDP::Send(const uint8_t* packet, int length) const {
  // The result is dropped because SendUDP reports its own failures; a lost datagram does not stop
  // the graph.
  if (m_hasAddress) SendUDP(packet, length, m_port, m_address);
}

// ---------------------------------------------------------------------------

vucModSendUDPMirador::vucModSendUDPMirador(const char* host, int port, const char* text)
    : vucModSendUDP(host, port), m_text(text ? text : "") {
  SetInputCount(8);
}

vucModSendUDPMirador::vucModSendUDPMirador(uint32_t address, int port, const char* text)
    : vucModSendUDP(address, port), m_text(text ? text : "") {
  SetInputCount(8);
}

void vucModSendUDPMirador::Process() {
  const vucModVec3f* position = Input<vucModVec3f>(0);
  const vucModVec3f* angles = Input<vucModVec3f>(1);
  const int64_t* time = Input<int64_t>(2);
  const int32_t* pageIndex = Input<int32_t>(3);
  const int32_t* pointingId = Input<int32_t>(4);
  const float* fovX = Input<float>(5);
  const float* fovY = Input<float>(6);
  const int32_t* tracked = Input<int32_t>(7);
  if (!position || !angles || !time || !pageIndex || !pointingId || !fovX || !fovY || !tracked)
    return;
  // Send makes the same test; asking here first spares building a packet that would go nowhere.
  if (!HasAddress()) return;

  vusPosePacketValues values;
  for (int i = 0; i < 3; ++i) {
    values.position[i] = (*position)[i];
    values.angles[i] = (*angles)[i];
  }
  values.time = *time;
  values.pageIndex = *pageIndex;
  values.pointingId = *pointingId;
  values.fovX = *fovX;
  values.fovY = *fovY;
  values.tracked = *tracked;
  uint8_t packet[VU_POSE_PACKET_SIZE];
  // Two times in seconds: the frame's own, converted from the ticks of input 2, and the clock's
  // reading at this moment.
  BuildPosePacket(packet, values, m_text.c_str(), ClockTicksToSeconds(*time), ClockGetSeconds());
  Send(packet, VU_POSE_PACKET_SIZE);
}

// ---------------------------------------------------------------------------

vucModSendUDPDragon::vucModSendUDPDragon(const char* host, int port, int32_t sceneId)
    : vucModSendUDP(host, port), m_sceneId(sceneId) {
  SetInputCount(10);
}

vucModSendUDPDragon::vucModSendUDPDragon(uint32_t address, int port, int32_t sceneId)
    : vucModSendUDP(address, port), m_sceneId(sceneId) {
  // Ten places although input 7 is never read: the probe sits at index 9, so the count must cover
  // it.
  SetInputCount(10);
}

void vucModSendUDPDragon::Process() {
  const vucModVec3f* position = Input<vucModVec3f>(0);
  const vucModVec3f* angles = Input<vucModVec3f>(1);
  const int32_t* input2 = Input<int32_t>(2);
  const int32_t* input3 = Input<int32_t>(3);
  const float* input4 = Input<float>(4);
  const float* input5 = Input<float>(5);
  const float* input6 = Input<float>(6);
  const char* block = Input<char>(8);
  // Inputs 7 and 9 are missing from this test on purpose: leaving either unlinked must not hold
  // back the packet.
  if (!position || !angles || !input2 || !input3 || !input4 || !input5 || !input6 || !block)
    return;
  if (!HasAddress()) return;

  vusDivoruPacketValues values;
  for (int i = 0; i < 3; ++i) {
    values.position[i] = (*position)[i];
    values.angles[i] = (*angles)[i];
  }
  values.input2 = *input2;
  values.input3 = *input3;
  values.input4 = *input4;
  values.input5 = *input5;
  values.input6 = *input6;
  values.block = *block;
  values.probeConnected = GetInput(9) != nullptr;
  uint8_t packet[VU_DIVORU_PACKET_SIZE];
  BuildDivoruPacket(packet, values, m_counter, m_sceneId);
  // Advanced after the build, so the first packet carries 0, and before the send, so a datagram
  // that fails to leave still uses up a number and shows as a gap. Calls that returned early above
  // use none.
  m_counter = static_cast<int32_t>(static_cast<uint32_t>(m_counter) + 1u);  // wraps, never overflows
  Send(packet, VU_DIVORU_PACKET_SIZE);
}

// ---------------------------------------------------------------------------

vucModSendTime::vucModSendTime(const char* host, int port) : vucModSendUDP(host, port) {}

void vucModSendTime::Process() {
  if (!HasAddress()) return;
  uint8_t packet[VU_TIME_PACKET_SIZE];
  // Goes through the same tick conversion as the frame time in the pose packet, which keeps the
  // two on one scale.
  BuildTimePacket(packet, ClockTicksToSeconds(ClockGetTick()));
  Send(packet, VU_TIME_PACKET_SIZE);
}
