// Pointing detection commands: a host draws a zone over a pointing keyframe's
// image with the pointer, adds it to the keyframe (in fractions of the image),
// deletes zones, reads them back, tests a click against the running detector
// and selects a zone group. Zones live in the configuration; object i sees a
// change when it is configured again, which the commands do at once.
//
// Keyframes are numbered two ways: the rank n among the pointing keyframes of
// the target, and the index k among all its keyframes.

#include <opencv2/core/types_c.h>

#include <cstdint>
#include <string>

#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "tracker/RUD/App/Commands/vuTrackedObjectCommands.h"
#include "tracker/RUD/App/vuRUDCommandArgs.h"
#include "tracker/RUD/App/vuTrackingApp.h"
#include "tracker/RUD/App/vuTrackingCommandBodies.h"
#include "tracker/RUD/Config/vuRUD_KeyframeSections.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/PointingDetection/vuRUD_PointingDetectionManager.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTracking.h"

namespace {

const char* const kNoPointingKeyframe =
    "%s: target %d has no pointing keyframe %d, command ignored\n";
const char* const kNoPointingImage = "%s: object %d has no pointing image %d, command ignored\n";
const char* const kNoPointingDetector = "%s: object 0 has no pointing detector %d, command ignored\n";
const char* const kNoZone =
    "%s: pointing keyframe %d of target %d has no zone %d, command ignored\n";

// A zone narrower or lower than this fraction of the image is not added.
constexpr double kSmallestZone = 0.008;

/// The keyframe manager of target i and its pointing keyframe of rank n,
/// both from the first two fields; null, the refusal on standard error, when
/// either is missing.
vusPointingPage* PointingPage(const char* command, vucRUDCommandFields& fields, TrackingApp& app,
                              int32_t& target, int32_t& rank) {
  if (!fields.NextInt(target) || !fields.NextInt(rank)) return nullptr;
  vucTargetConfig* config = CommandTarget(app, target, command);
  if (!config) return nullptr;
  vusKeyframeDesc* keyframe = config->GetKeyframeManager()->GetPointingKeyframe(rank);
  if (!keyframe) {
    LogConsoleProgramError(kNoPointingKeyframe, command, target, rank);
    return nullptr;
  }
  return keyframe->pointing.get();
}

/// Zone z of the page, from the next field; null, the refusal on standard error,
/// when missing.
vusPointingZone* PointingZone(const char* command, vucRUDCommandFields& fields, TrackingApp& app,
                              int32_t& target, int32_t& rank, int32_t& zone) {
  vusPointingPage* page = PointingPage(command, fields, app, target, rank);
  if (!page || !fields.NextInt(zone)) return nullptr;
  if (zone < 0 || zone >= static_cast<int32_t>(page->zones.size())) {
    LogConsoleProgramError(kNoZone, command, rank, target, zone);
    return nullptr;
  }
  return page->zones[static_cast<size_t>(zone)].get();
}

void SetDrawCurrentZonePointing(std::string arguments, vucRUDApplication& base) {
  vucRUDCommandFields fields(std::move(arguments));
  bool show = false;
  double x = 0.0, y = 0.0;
  if (!fields.NextBool(show) || !fields.NextDouble(x) || !fields.NextDouble(y)) return;
  vusPointingZoneDrawing& zone = CommandApp(base).GetPointingZoneDrawing();
  zone.show = show;
  zone.x = x;
  zone.y = y;
  zone.width = 0.0;
  zone.height = 0.0;
}

void DrawCurrentZonePointing(std::string arguments, vucRUDApplication& base) {
  vucRUDCommandFields fields(std::move(arguments));
  double x = 0.0, y = 0.0;
  if (!fields.NextDouble(x) || !fields.NextDouble(y)) return;
  vusPointingZoneDrawing& zone = CommandApp(base).GetPointingZoneDrawing();
  zone.width = x - zone.x;
  zone.height = y - zone.y;
}

/// Hosts send it while dragging a zone; zones are not moved.
void MoveZonePointing(std::string arguments, vucRUDApplication&) {
  vucRUDCommandFields fields(std::move(arguments));
  double u = 0.0, v = 0.0;
  int32_t target = 0, rank = 0, zone = 0;
  fields.NextDouble(u) && fields.NextDouble(v) && fields.NextInt(target) && fields.NextInt(rank) &&
      fields.NextInt(zone);
}

/// The drawn zone with a positive size, its start inside the image; false
/// when it is too small to add.
bool NormaliseDrawnZone(vusPointingZoneDrawing& zone) {
  if (zone.width < 0) {
    zone.x += zone.width;
    zone.width = -zone.width;
  }
  if (zone.height < 0) {
    zone.y += zone.height;
    zone.height = -zone.height;
  }
  if (zone.width <= kSmallestZone || zone.height <= kSmallestZone) return false;
  if (zone.y < 0) {
    zone.height += zone.y;
    zone.y = 0;
  }
  if (zone.x < 0) {
    zone.width += zone.x;
    zone.x = 0;
  }
  return true;
}

void AddZonePointingDetection(std::string arguments, vucRUDApplication& base) {
  vucRUDCommandFields fields(std::move(arguments));
  TrackingApp& app = CommandApp(base);
  int32_t target = 0, rank = 0;
  if (!PointingPage("AddZonePointingDetection", fields, app, target, rank)) return;
  vusPointingZoneDrawing& drawn = app.GetPointingZoneDrawing();
  if (!NormaliseDrawnZone(drawn)) return;

  vusPointingZone zone;
  zone.locU = static_cast<float>(drawn.x);
  zone.locV = static_cast<float>(drawn.y);
  zone.width = static_cast<float>(drawn.width);
  zone.height = static_cast<float>(drawn.height);
  if (zone.locV + zone.height > 1.0f) zone.height = 1.0f - zone.locV;
  if (zone.locU + zone.width > 1.0f) zone.width = 1.0f - zone.locU;
  // Nothing of a zone drawn wholly outside the image is left to watch.
  if (zone.width <= 0.0f || zone.height <= 0.0f) return;
  CommandTarget(app, target)->GetKeyframeManager()->AddPointingArea(rank, zone);
  ReconfigureObject(app, target);
}

void DeleteZonePointing(std::string arguments, vucRUDApplication& base) {
  vucRUDCommandFields fields(std::move(arguments));
  TrackingApp& app = CommandApp(base);
  int32_t target = 0, rank = 0, zone = 0;
  if (!PointingZone("DeleteZonePointing", fields, app, target, rank, zone)) return;
  CommandTarget(app, target)->GetKeyframeManager()->RemovePointingArea(rank, zone);
  ReconfigureObject(app, target);
}

void GetNbZonePointingDetection(std::string arguments, std::string& answer,
                                vucRUDApplication& base) {
  vucRUDCommandFields fields(std::move(arguments));
  int32_t target = 0, rank = 0;
  if (vusPointingPage* page =
          PointingPage("GetNbZonePointingDetection", fields, CommandApp(base), target, rank))
    AnswerInt(answer, static_cast<int32_t>(page->zones.size()));
}

/// Answers one field of a zone, "%f".
template <float vusPointingZone::*Field>
void AnswerZoneField(const char* command, std::string arguments, std::string& answer,
                     vucRUDApplication& base) {
  vucRUDCommandFields fields(std::move(arguments));
  int32_t target = 0, rank = 0, index = 0;
  if (vusPointingZone* zone = PointingZone(command, fields, CommandApp(base), target, rank, index))
    AnswerReal(answer, zone->*Field);
}

void GetPosXZonePointingDetection(std::string arguments, std::string& answer,
                                  vucRUDApplication& app) {
  AnswerZoneField<&vusPointingZone::locU>("GetPosXZonePointingDetection", std::move(arguments),
                                          answer, app);
}
void GetPosYZonePointingDetection(std::string arguments, std::string& answer,
                                  vucRUDApplication& app) {
  AnswerZoneField<&vusPointingZone::locV>("GetPosYZonePointingDetection", std::move(arguments),
                                          answer, app);
}
void GetWidthZonePointingDetection(std::string arguments, std::string& answer,
                                   vucRUDApplication& app) {
  AnswerZoneField<&vusPointingZone::width>("GetWidthZonePointingDetection", std::move(arguments),
                                           answer, app);
}
void GetHeightZonePointingDetection(std::string arguments, std::string& answer,
                                    vucRUDApplication& app) {
  AnswerZoneField<&vusPointingZone::height>("GetHeightZonePointingDetection", std::move(arguments),
                                            answer, app);
}

// --- Running detectors ----------------------------------------------------

/// The image object i's pointing detection rendered for its page of rank n
/// (the keyframe seen frontally); null, the refusal on standard error, when
/// there is none.
const IplImage* PointingImage(const char* command, TrackingApp& app, int32_t object, int32_t rank) {
  const vucRUD_ObjectTracking* tracked =
      CommandTarget(app, object, command) ? CommandObject(app, object) : nullptr;
  const vucRUD_PointingDetectionManager* pointing =
      tracked ? tracked->GetPointingDetection() : nullptr;
  const IplImage* image = pointing ? pointing->GetReferenceImage(rank) : nullptr;
  if (!image) LogConsoleProgramError(kNoPointingImage, command, object, rank);
  return image;
}

/// Rank among the pointing keyframes of target i of its keyframe k; -1 when
/// keyframe k is not a pointing keyframe.
int32_t PointingRank(TrackingApp& app, int32_t target, int32_t keyframe) {
  const vucKeyframeManagerConfig* keyframes = CommandTarget(app, target)->GetKeyframeManager();
  const vusKeyframeDesc* desc = keyframes->GetKeyframeDesc(keyframe);
  if (!desc || !desc->IsPointingKeyframe()) return -1;
  int32_t rank = 0;
  for (int32_t k = 0; k < keyframe; ++k)
    rank += keyframes->GetKeyframeDesc(k)->IsPointingKeyframe();
  return rank;
}

void GetWidthImageRenderForPointing(std::string arguments, std::string& answer,
                                    vucRUDApplication& base) {
  vucRUDCommandFields fields(std::move(arguments));
  int32_t object = 0, rank = 0;
  if (!fields.NextInt(object) || !fields.NextInt(rank)) return;
  if (const IplImage* image =
          PointingImage("GetWidthImageRenderForPointing", CommandApp(base), object, rank))
    AnswerInt(answer, image->width);
}

/// By keyframe index k among all the target's keyframes, unlike the width.
void GetHeightImageRenderForPointing(std::string arguments, std::string& answer,
                                     vucRUDApplication& base) {
  vucRUDCommandFields fields(std::move(arguments));
  TrackingApp& app = CommandApp(base);
  int32_t object = 0, keyframe = 0;
  if (!fields.NextInt(object) || !fields.NextInt(keyframe)) return;
  const int32_t rank = CommandTarget(app, object) ? PointingRank(app, object, keyframe) : -1;
  if (const IplImage* image = PointingImage("GetHeightImageRenderForPointing", app, object, rank))
    AnswerInt(answer, image->height);
}

/// (u, v) in fractions of the image of rank n; both scaled by that image.
void IsClickOnPointingZone(std::string arguments, std::string& answer, vucRUDApplication& base) {
  vucRUDCommandFields fields(std::move(arguments));
  TrackingApp& app = CommandApp(base);
  double u = 0.0, v = 0.0;
  int32_t object = 0, rank = 0;
  if (!fields.NextDouble(u) || !fields.NextDouble(v) || !fields.NextInt(object) ||
      !fields.NextInt(rank))
    return;
  const IplImage* image = PointingImage("IsClickOnPointingZone", app, object, rank);
  if (!image) return;
  AnswerInt(answer, CommandObject(app, object)
                        ->GetPointingDetection()
                        ->FindAreaAt(rank, u * image->width, v * image->height));
}

/// Object 0's detector of rank n keeps to the named zone group; an empty name
/// lifts the restriction.
void setPointingGroup(std::string arguments, vucRUDApplication& base) {
  vucRUDCommandFields fields(std::move(arguments));
  TrackingApp& app = CommandApp(base);
  int32_t rank = 0;
  if (!fields.NextInt(rank)) return;
  const std::string group = fields.Next();
  // A detector whose keyframe gave no reference image still takes a group.
  vucRUD_ObjectTracking* tracked =
      CommandTarget(app, 0, "setPointingGroup") ? CommandObject(app, 0) : nullptr;
  vucRUD_PointingDetectionManager* pointing = tracked ? tracked->GetPointingDetection() : nullptr;
  if (!pointing || rank < 0 || rank >= pointing->GetPageCount()) {
    LogConsoleProgramError(kNoPointingDetector, "setPointingGroup", rank);
    return;
  }
  if (group.empty())
    pointing->ClearGroupSelection(rank);
  else
    pointing->SelectGroup(rank, group);
}

const vusTrackingCommandBody kPointingBodies[] = {
    {"setPointingGroup", setPointingGroup, nullptr},
    {"DeleteZonePointing", DeleteZonePointing, nullptr},
    {"SetDrawCurrentZonePointing", SetDrawCurrentZonePointing, nullptr},
    {"DrawCurrentZonePointing", DrawCurrentZonePointing, nullptr},
    {"MoveZonePointing", MoveZonePointing, nullptr},
    {"AddZonePointingDetection", AddZonePointingDetection, nullptr},
    {"GetNbZonePointingDetection", nullptr, GetNbZonePointingDetection},
    {"GetPosXZonePointingDetection", nullptr, GetPosXZonePointingDetection},
    {"GetPosYZonePointingDetection", nullptr, GetPosYZonePointingDetection},
    {"GetWidthZonePointingDetection", nullptr, GetWidthZonePointingDetection},
    {"GetHeightZonePointingDetection", nullptr, GetHeightZonePointingDetection},
    {"IsClickOnPointingZone", nullptr, IsClickOnPointingZone},
    {"GetWidthImageRenderForPointing", nullptr, GetWidthImageRenderForPointing},
    {"GetHeightImageRenderForPointing", nullptr, GetHeightImageRenderForPointing},
};

}  // namespace

vusTrackingCommandFamily PointingCommandBodies() { return MakeCommandFamily(kPointingBodies); }
