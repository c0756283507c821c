#pragma once
// The datagrams of the network output and the modules that send them at the
// end of a target's chain in the output graph. Packets are packed field by
// field, little-endian (floats IEEE single, doubles IEEE double); every byte a
// layout leaves unassigned is sent as zero.
//
//   pose packet      160 bytes  vucModSendUDPMirador
//   "DIVORU-R"       132 bytes  vucModSendUDPDragon
//   time packet       16 bytes  vucModSendTime
//   "DBG_PCKT"        96 bytes  vucThreadMilliseconds::BuildDebugPacket
//
// A sender's host text is read by ParseUdpHostAddress; one with an empty text
// has no address and sends nothing. A sender whose inputs are not all linked
// sends nothing. Each sender runs on the thread that runs its graph.

#include <cstdint>
#include <string>

#include "video/Module/vuModule.h"

constexpr int VU_POSE_PACKET_SIZE = 160;
constexpr int VU_DIVORU_PACKET_SIZE = 132;
constexpr int VU_TIME_PACKET_SIZE = 16;
constexpr int VU_DEBUG_PACKET_SIZE = 96;
/// Bytes of the pose packet's text field, terminating zero included.
constexpr int VU_POSE_PACKET_TEXT_SIZE = 36;

/// The inputs of a pose packet (named after the output graph's wiring).
struct vusPosePacketValues {
  float position[3] = {0, 0, 0};
  float angles[3] = {0, 0, 0};  ///< radians
  int64_t time = 0;             ///< frame time, clock ticks
  int32_t pageIndex = -1;       ///< input 3
  int32_t pointingId = 0;       ///< input 4
  float fovX = 0, fovY = 0;     ///< inputs 5 and 6, degrees
  int32_t tracked = 0;          ///< input 7
};

/// Layout: 0 int32 2 | 4 int32 0 | 8 position | 20 angles | 32 float time (s) |
/// 36 float pageIndex | 40 0.0 | 44 float nowSeconds | 48 float pointingId |
/// 52 0.0 | 56 float tracked | 60 7 x 0.0 | 88 fovX | 92 fovY | 96 text[36] |
/// 132 uint32 low bits of time (ticks) | 136 double time (s) | 144 zero.
/// The text is cut to 35 characters; timeSeconds is the time in seconds.
void BuildPosePacket(uint8_t out[VU_POSE_PACKET_SIZE], const vusPosePacketValues& values,
                     const char* text, double timeSeconds, double nowSeconds);

/// The inputs of a "DIVORU-R" packet.
struct vusDivoruPacketValues {
  float position[3] = {0, 0, 0};
  float angles[3] = {0, 0, 0};  ///< radians; sent in degrees
  int32_t input2 = -1;          ///< selected keyframe index
  int32_t input3 = -1;          ///< selected keyframe index
  float input4 = 0;             ///< capture frame rate
  float input5 = 0, input6 = 0; ///< fields of view
  char block = 'C';             ///< 'A'/'a': pose in block A, 'C'/'c': block C, else neither
  bool probeConnected = false;  ///< input 9 linked (thread output)
};

/// Layout: 0 "DIVORU-R" | 8 int32 counter | 12 int32 132 | 16 block A (position,
/// degrees) | 40 input5 | 44 input6 | 48 0.0 | 52 zero | 60 0.0 | 64 block C |
/// 88 6 x 0.0 | 112 int32 block code 1 (A) or 4 (C) | 116 input4 |
/// 120 int32 -1 when input3 != -1, else probeConnected | 124 int32 sceneId |
/// 128 int32 input3, or input2 when input3 is -1.
void BuildDivoruPacket(uint8_t out[VU_DIVORU_PACKET_SIZE], const vusDivoruPacketValues& values,
                       int32_t counter, int32_t sceneId);

/// Layout: 0 int32 3 | 4 zero | 8 double nowSeconds.
void BuildTimePacket(uint8_t out[VU_TIME_PACKET_SIZE], double nowSeconds);

/// The timing of the output thread that the debug packet carries.
struct vusDebugPacketValues {
  double tickPeriod = 0;            ///< seconds per clock tick
  int64_t tick = 0;                 ///< clock tick now
  int64_t ticksSincePrevious = 0;
  double secondsSinceFirst = 0;     ///< performance counter
  double secondsSincePrevious = 0;  ///< performance counter
  int64_t frameTime = 0;            ///< the output thread's frame time, ticks
  double frameMinusTickSeconds = 0; ///< frame time minus tick now, seconds
  int64_t skipped = 0;              ///< deadlines skipped by the output thread
};

/// Layout: 0 "DBG_PCKT" | 8 int32 96 | 12 int32 0 | 16 double tickPeriod |
/// 24 int64 tick | 32 int64 ticksSincePrevious | 40 double secondsSinceFirst |
/// 48 double secondsSincePrevious | 56 0.0 | 64 0.0 | 72 int64 frameTime |
/// 80 double frameMinusTickSeconds | 88 int64 skipped.
void BuildDebugPacket(uint8_t out[VU_DEBUG_PACKET_SIZE], const vusDebugPacketValues& values);

/// Common part of the senders: the destination.
class vucModSendUDP : public vucModule {
 public:
  bool HasAddress() const { return m_hasAddress; }
  /// First dotted part in the lowest byte.
  uint32_t GetAddress() const { return m_address; }
  int GetPort() const { return m_port; }

 protected:
  /// host: dotted text; an invalid one is logged and leaves the sender mute.
  vucModSendUDP(const char* host, int port);
  vucModSendUDP(uint32_t address, int port);
  void Send(const uint8_t* packet, int length) const;

 private:
  uint32_t m_address = 0;
  int m_port;
  bool m_hasAddress = false;
};

/// Pose packet. Inputs: 0 position and 1 angles (vucModVec3f), 2 time
/// (int64_t), 3 and 4 int32_t, 5 and 6 float, 7 int32_t.
class vucModSendUDPMirador : public vucModSendUDP {
 public:
  vucModSendUDPMirador(const char* host, int port, const char* text);
  vucModSendUDPMirador(uint32_t address, int port, const char* text);
  const std::string& GetText() const { return m_text; }
  void Process() override;

 private:
  std::string m_text;
};

/// "DIVORU-R" packet. Inputs: 0 position, 1 angles, 2 and 3 int32_t, 4, 5 and 6
/// float, 7 not read, 8 char, 9 any object (only whether it is linked counts).
class vucModSendUDPDragon : public vucModSendUDP {
 public:
  vucModSendUDPDragon(const char* host, int port, int32_t sceneId);
  vucModSendUDPDragon(uint32_t address, int port, int32_t sceneId);
  int32_t GetCounter() const { return m_counter; }
  void Process() override;

 private:
  int32_t m_sceneId;
  int32_t m_counter = 0;  ///< packets built so far
};

/// Time packet; no inputs.
class vucModSendTime : public vucModSendUDP {
 public:
  vucModSendTime(const char* host, int port);
  void Process() override;
};
