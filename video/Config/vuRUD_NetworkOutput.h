#pragma once
// The network output record of a tracking context's NETWORK section: what the
// output graph sends, where, in which form and on which timing. The tracker's
// NETWORK section binds its keys to this record.

#include <cmath>
#include <cstdint>
#include <string>

/// Destinations of one target's packets.
constexpr int VU_NETWORK_HOST_COUNT = 8;

struct vusRUD_NetworkOutput {
  bool sendUDP = false;
  bool useThreadMilliseconds = false;  ///< run the output graph on its own timed thread
  bool sendTime = false;
  int32_t localPort = 5003;
  int32_t ip[4] = {127, 0, 0, 1};  ///< Ip1 to Ip4, not used by the output graph
  double matOutputTrans[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  ///< row-major
  double matOutputRot[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};    ///< row-major
  std::string host[VU_NETWORK_HOST_COUNT];  ///< Host1 to Host8; empty: no destination
  int32_t port[VU_NETWORK_HOST_COUNT] = {7001, 7001, 7001, 7001, 7001, 7001, 7001, 7001};
  int32_t hostEnabled[VU_NETWORK_HOST_COUNT] = {1, 1, 1, 1, 1, 1, 1, 1};  ///< bound to no key
  int32_t networkOutputFormat = 0;  ///< 0, 1, -1 pose packet; 2 "DIVORU-R"; else none
  double ms = 16.68335002;          ///< period of the timed output, milliseconds
  int32_t phaseMS = 8;              ///< phase of the timed output, milliseconds
  int32_t networkDelay = 2;         ///< re-timing delay, in periods
  int32_t sceneID = -1;
  bool camWrtObj = false;  ///< send the camera in object coordinates

  /// Every member a key binds; MS within 1e-8, the rest exactly.
  bool operator==(const vusRUD_NetworkOutput& other) const {
    for (int i = 0; i < 16; ++i)
      if (matOutputTrans[i] != other.matOutputTrans[i] || matOutputRot[i] != other.matOutputRot[i])
        return false;
    for (int i = 0; i < VU_NETWORK_HOST_COUNT; ++i)
      if (host[i] != other.host[i] || port[i] != other.port[i]) return false;
    for (int i = 0; i < 4; ++i)
      if (ip[i] != other.ip[i]) return false;
    return sendUDP == other.sendUDP && useThreadMilliseconds == other.useThreadMilliseconds &&
           sendTime == other.sendTime && localPort == other.localPort &&
           networkOutputFormat == other.networkOutputFormat && std::fabs(ms - other.ms) <= 1e-8 &&
           phaseMS == other.phaseMS && networkDelay == other.networkDelay &&
           sceneID == other.sceneID && camWrtObj == other.camWrtObj;
  }
  bool operator!=(const vusRUD_NetworkOutput& other) const { return !(*this == other); }
};
