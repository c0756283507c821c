/*
 * Copies, compares and mirrors the pointing page of a keyframe. Zones and groups sit behind owning
 * pointers, so copying makes new records and comparing looks at their contents.
 */
#include "tracker/RUD/Config/vuPointingPage.h"

namespace {

// Shared by the whole program and read when a zone is constructed; changing it leaves existing
// zones as they are.
int32_t s_defaultSearchArea = 13;

// Order counts: the same zones in another sequence are unequal. Entries are dereferenced
// unchecked, so a list must not hold null pointers.
template <class T>
bool ListsEqual(const std::vector<std::unique_ptr<T>>& a, const std::vector<std::unique_ptr<T>>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!(*a[i] == *b[i])) return false;
  return true;
}

// The old records are destroyed and new ones made, so pointers to records of the destination list
// dangle afterwards.
template <class T>
void CopyList(std::vector<std::unique_ptr<T>>& to, const std::vector<std::unique_ptr<T>>& from) {
  to.clear();
  for (const auto& record : from) to.push_back(std::make_unique<T>(*record));
}

}  // namespace

int32_t PointingZoneDefaultSearchArea() { return s_defaultSearchArea; }

void SetPointingZoneDefaultSearchArea(int32_t size) { s_defaultSearchArea = size; }

bool vusPointingZone::operator==(const vusPointingZone& o) const {
  return locU == o.locU && locV == o.locV && width == o.width && height == o.height &&
         corrWinSizeLoc == o.corrWinSizeLoc && corrWinSizeDec == o.corrWinSizeDec &&
         corrThreshLoc == o.corrThreshLoc && corrThreshDec == o.corrThreshDec &&
         searchAreaSize == o.searchAreaSize && ipdist == o.ipdist && ipQuality == o.ipQuality &&
         detectionThreshold == o.detectionThreshold && objectString == o.objectString;
}

vusPointingPage& vusPointingPage::operator=(const vusPointingPage& o) {
  // Needed for correctness: CopyList clears its destination first, which on self-assignment would
  // empty the source as well.
  if (&o == this) return *this;
  IsPointingDetectionKeyframe = o.IsPointingDetectionKeyframe;
  Keyframe = o.Keyframe;
  MaxMoveThreshold = o.MaxMoveThreshold;
  MaxMoveThresholdReal = o.MaxMoveThresholdReal;
  MaxZThreshold = o.MaxZThreshold;
  YawThreshold = o.YawThreshold;
  PitchThreshold = o.PitchThreshold;
  CopyList(zones, o.zones);
  CopyList(groups, o.groups);
  return *this;
}

bool vusPointingPage::operator==(const vusPointingPage& o) const {
  return IsPointingDetectionKeyframe == o.IsPointingDetectionKeyframe && Keyframe == o.Keyframe &&
         MaxMoveThreshold == o.MaxMoveThreshold && MaxZThreshold == o.MaxZThreshold &&
         YawThreshold == o.YawThreshold && PitchThreshold == o.PitchThreshold &&
         ListsEqual(zones, o.zones) && ListsEqual(groups, o.groups);
}

void vusPointingPage::MirrorZones() {
  // The zone's right edge becomes its left edge: locU 0.1 with width 0.3 gives 1 - 0.1 - 0.3 =
  // 0.6. Mirroring twice restores the place, apart from rounding.
  for (auto& zone : zones) zone->locU = 1.0f - zone->locU - zone->width;
}

// The flag and the thresholds keep their values, so a page that is filled again starts with the
// earlier ones.
void vusPointingPage::Clear() {
  zones.clear();
  groups.clear();
  Keyframe.clear();
}
