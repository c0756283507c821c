#pragma once
// Pointing-detection records of a keyframe: its page of on-screen buttons
// (zones) and button groups. One [PAGE] of a pointing-detection file, or the
// keyframe's KF_POINTING_DETECTION section. Zone coordinates are fractions of
// the keyframe image (0..1).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

/// The "searchAreaSize" of a new zone: 13 unless the program chose another
/// before reading any zone.
int32_t PointingZoneDefaultSearchArea();
void SetPointingZoneDefaultSearchArea(int32_t size);

struct vusPointingZone {
  bool operator==(const vusPointingZone& other) const;
  bool operator!=(const vusPointingZone& other) const { return !(*this == other); }

  // Position and size are set by every reader; 0 until then.
  float locU = 0.0f;
  float locV = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
  int32_t corrWinSizeLoc = 9;
  int32_t corrWinSizeDec = 13;
  double corrThreshLoc = 0.6;
  double corrThreshDec = 0.6;
  int32_t searchAreaSize = PointingZoneDefaultSearchArea();
  int32_t ipdist = 7;
  float ipQuality = 0.01f;
  double detectionThreshold = 0.6;
  std::string objectString;
};

struct vusPointingGroup {
  bool operator==(const vusPointingGroup& other) const {
    return objects == other.objects && groupString == other.groupString;
  }
  bool operator!=(const vusPointingGroup& other) const { return !(*this == other); }

  std::string objects;
  std::string groupString;
};

struct vusPointingPage {
  vusPointingPage() = default;
  vusPointingPage(const vusPointingPage& other) { *this = other; }
  /// The scalars and the name, then a copy of each zone and group, in order.
  vusPointingPage& operator=(const vusPointingPage& other);
  /// Flag, name, thresholds, then the zones and the groups position by position.
  bool operator==(const vusPointingPage& other) const;
  bool operator!=(const vusPointingPage& other) const { return !(*this == other); }

  /// Mirrors every zone sideways: locU := 1 - locU - width.
  void MirrorZones();
  /// Empties both lists and the keyframe name.
  void Clear();
  void ClearZones() { zones.clear(); }
  void ClearGroups() { groups.clear(); }

  bool IsPointingDetectionKeyframe = false;
  std::string Keyframe;  ///< the keyframe file name
  int32_t MaxMoveThreshold = 30;
  /// MaxMoveThreshold where a binder keys it as a real: the int field takes
  /// it truncated. Not compared.
  double MaxMoveThresholdReal = 30.0;
  double MaxZThreshold = 10000.0;
  double YawThreshold = 125.0;
  double PitchThreshold = 55.0;
  // Records held by pointer: sections over them keep their addresses while
  // other records are added or removed.
  std::vector<std::unique_ptr<vusPointingZone>> zones;
  std::vector<std::unique_ptr<vusPointingGroup>> groups;
};
