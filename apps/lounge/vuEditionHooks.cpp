/*
 * Lets registered edition functions read and change the application's objects through records
 * instead of the objects themselves. BuildHookRecords makes one record per object; at an event a
 * wrapper fills the records concerned from the live objects, calls the function and writes the
 * records back. Objects and records, and the animations inside them, are paired by position, so
 * the records must be built again when the object list changes. The functions sit in g_hooks, and
 * registering one also installs its wrapper in the application, if there is one.
 */
#include "apps/lounge/vuEditionHooks.h"

#include <OgreSceneNode.h>

#include <algorithm>

#include "apps/lounge/vuGraphicsObject.h"
#include "apps/lounge/vuMiradorLite.h"
#include "apps/lounge/vuProgramProfile.h"

namespace {

vusEditionHooks g_hooks;
ObjectRecordList g_records;

// A looping animation counts as playing at any position, and the enabled flag is not consulted.
// Without a loop, a length of 2.0 is playing at position 1.5 and no longer at 2.0.
bool IsPlaying(vucOgreScenette::AnimationState* handle) {
  return handle->getLoop() || handle->getLength() > handle->getTimePosition();
}

// Without a handle the record keeps its earlier values. The command reports the enabled state
// here, whereas WriteBackPart acts on Start and Stop.
void FillPart(const AnimationPart& part, AnimationPartRecord& record) {
  if (!part.handle) return;
  record.rate = part.rate;
  record.loop = part.handle->getLoop();
  record.command = part.handle->getEnabled() ? AnimationPartRecord::Enabled
                                             : AnimationPartRecord::Disabled;
  record.playing = IsPlaying(part.handle);
}

void MakePartRecord(const AnimationPart& part, AnimationPartRecord& record) {
  if (part.handle) record.name = part.handle->getAnimationName();
  FillPart(part, record);
  // Comes after FillPart to replace the part's own rate: a new record starts at 1 until the next
  // Fill copies the real rate.
  record.rate = 1.0f;
}

// Rate and loop are written back whatever the command; the record's playing flag is output only
// and is ignored here. The profile chooses between two readings of Start and Stop. With an enabled
// animation at position 3, Start leaves it at 3 in the first reading and puts it back to 0 in the
// second.
void WriteBackPart(const AnimationPartRecord& record, AnimationPart& part) {
  vucOgreScenette::AnimationState* handle = part.handle;
  if (!handle) return;
  part.rate = record.rate;
  handle->setLoop(record.loop);
  if (!ProgramProfile().editionCommandsRestart) {
    // The record's enabled flag: an animation it enables starts from 0; one it
    // disables may run again.
    if (record.command == AnimationPartRecord::Start) {
      if (!handle->getEnabled()) {
        handle->setTimePosition(0.0f);
        handle->setEnabled(true);
      }
    } else if (record.command == AnimationPartRecord::Stop) {
      handle->setEnabled(false);
      part.running = true;
    }
    return;
  }
  if (record.command == AnimationPartRecord::Start) {
    if (!handle->getEnabled()) {
      handle->setTimePosition(0.0f);
      handle->setEnabled(true);
    } else {
      // The animation is already enabled, so it is switched off, rewound and switched on again to
      // make Start a restart.
      handle->setEnabled(false);
      part.running = true;
      handle->setTimePosition(0.0f);
      handle->setEnabled(true);
    }
  } else if (record.command == AnimationPartRecord::Stop) {
    // The first Stop disables without rewinding, so the position is kept. A further Stop finds the
    // animation disabled and rewinds it to 0, leaving it disabled.
    if (handle->getEnabled()) {
      handle->setEnabled(false);
    } else {
      handle->setTimePosition(0.0f);
      handle->setEnabled(true);
      handle->setEnabled(false);
    }
    part.running = true;
  }
}

// An object without an outer node leaves the record's placement as it was. The orientation is
// stored as w, x, y, z, the order in which WriteBack passes it to setOrientation; change both
// together.
void ReadPlacement(const GraphicsObject& object, ObjectRecord& record) {
  if (!object.outerNode) return;
  const Ogre::Vector3& position = object.outerNode->getPosition();
  const Ogre::Vector3& scale = object.outerNode->getScale();
  const Ogre::Quaternion& orientation = object.outerNode->getOrientation();
  for (int i = 0; i < 3; ++i) {
    record.position[i] = position[i];
    record.scale[i] = scale[i];
  }
  record.orientation[0] = orientation.w;
  record.orientation[1] = orientation.x;
  record.orientation[2] = orientation.y;
  record.orientation[3] = orientation.z;
}

GraphicsObjectList* ObjectsOfApplication() {
  MiradorLite* application = MiradorLite::GetSingleton();
  return application ? &application->GetGraphicsObjects() : nullptr;
}

// Marshallers: records filled before the edition function, written back after.
void FillAll(GraphicsObjectList& objects) {
  // The two lists can differ in length, for instance after FreeHookRecords. With 5 objects and 3
  // records only indices 0 to 2 are copied.
  const size_t count = std::min(objects.size(), g_records.size());
  for (size_t i = 0; i < count; ++i) g_records[i].Fill(*objects[i]);
}

void WriteBackAll(GraphicsObjectList& objects) {
  const size_t count = std::min(objects.size(), g_records.size());
  for (size_t i = 0; i < count; ++i) g_records[i].WriteBack(*objects[i]);
}

// Without a function the answer is true and nothing is copied. Otherwise the whole list goes
// through fill, call and write-back, and the function's answer is returned even though its changes
// are applied in either case.
bool CallPerFrameHook(double time, GraphicsObjectList& objects) {
  if (!g_hooks.perFrame) return true;
  FillAll(objects);
  const bool result = g_hooks.perFrame(time, g_records);
  WriteBackAll(objects);
  return result;
}

bool CallObjectHook(uint32_t wparam, int32_t lparam, EditionMessageFunction function, double time,
                    GraphicsObjectList& objects) {
  if (!function) return true;
  FillAll(objects);
  const bool result = function(time, g_records, wparam, lparam);
  WriteBackAll(objects);
  return result;
}

// Fills and writes back one record only. The index chooses the record while the state comes from
// the object, so both must mean the same place in the list BuildHookRecords walked. The function
// must not rebuild or free the records while it runs, because the reference is used again for the
// write-back.
bool CallSingleObjectHook(GraphicsObject& object, EditionObjectFunction function, double time,
                          int32_t index) {
  if (!function || index < 0 || static_cast<size_t>(index) >= g_records.size()) return true;
  ObjectRecord& record = g_records[index];
  record.Fill(object);
  const bool result = function(time, record, index);
  record.WriteBack(object);
  return result;
}

bool CallSingleObjectHookWithValue(GraphicsObject& object, EditionObjectValueFunction function,
                                   double time, int32_t index, int32_t identifier) {
  if (!function || index < 0 || static_cast<size_t>(index) >= g_records.size()) return true;
  ObjectRecord& record = g_records[index];
  record.Fill(object);
  const bool result = function(time, record, index, identifier);
  record.WriteBack(object);
  return result;
}

}  // namespace

// ---------------------------------------------------------------------------
// Records.

void ObjectRecord::Fill(const GraphicsObject& object) {
  // Refreshes only what changes at run time; name, target index, default flag and pointing index
  // stay as BuildHookRecords set them.
  visible = object.visible;
  ReadPlacement(object, *this);
  const size_t count = std::min(object.entries.size(), animations.size());
  for (size_t i = 0; i < count; ++i) {
    const AnimationEntry& entry = object.entries[i];
    AnimationRecord& record = *animations[i];
    FillPart(entry.main, record.main);
    // Both sides are tested because the record has a cutoff part only if the entry had one when
    // the records were built.
    if (entry.cutoff && record.cutoff) FillPart(*entry.cutoff, *record.cutoff);
  }
}

void ObjectRecord::WriteBack(GraphicsObject& object) const {
  object.visible = visible;
  if (object.outerNode) {
    object.outerNode->setPosition(position[0], position[1], position[2]);
    object.outerNode->setScale(scale[0], scale[1], scale[2]);
    object.outerNode->setOrientation(orientation[0], orientation[1], orientation[2], orientation[3]);
  }
  const size_t count = std::min(object.entries.size(), animations.size());
  for (size_t i = 0; i < count; ++i) {
    AnimationEntry& entry = object.entries[i];
    const AnimationRecord& record = *animations[i];
    WriteBackPart(record.main, entry.main);
    if (entry.cutoff && record.cutoff) WriteBackPart(*record.cutoff, *entry.cutoff);
  }
}

// Walks the objects in list order, which gives each record the index the hooks use later.
// Visibility starts false, whatever the object's state, until the first Fill.
void BuildHookRecords(MiradorLite& application) {
  g_records.clear();
  for (const auto& object : application.GetGraphicsObjects()) {
    ObjectRecord record;
    record.name = object->name;
    record.targetIndex = object->targetIndex;
    record.visible = false;
    ReadPlacement(*object, record);
    for (const AnimationEntry& entry : object->entries) {
      auto animation = std::make_unique<AnimationRecord>();
      animation->isDefault = entry.isDefault ? 1 : 0;
      animation->pointingIndex = entry.pointingIndex;
      MakePartRecord(entry.main, animation->main);
      if (entry.cutoff) {
        animation->cutoff = std::make_unique<AnimationPartRecord>();
        MakePartRecord(*entry.cutoff, *animation->cutoff);
      }
      record.animations.push_back(std::move(animation));
    }
    g_records.push_back(std::move(record));
  }
}

ObjectRecordList& HookRecords() { return g_records; }

// With the list empty, the single-object wrappers answer true without calling their function,
// while the per-frame, key and mouse ones still call theirs with an empty list.
void FreeHookRecords() { g_records.clear(); }

vusEditionHooks& EditionHooks() { return g_hooks; }

// The wrappers already installed in the application stay there; they read g_hooks at each call and
// so meet the reset set at the next event.
void ClearEditionHooks() { g_hooks = vusEditionHooks(); }

// ---------------------------------------------------------------------------
// Registration.

void RegisterPerFrameHook(EditionListFunction function) {
  g_hooks.perFrame = function;
  // Without an application the function is only stored and no wrapper is installed by this call;
  // the other registrations work the same way.
  if (MiradorLite* application = MiradorLite::GetSingleton())
    application->perFrameHook = &CallPerFrameHook;
}

void RegisterObjectLostHook(EditionObjectFunction function) {
  g_hooks.objectLost = function;
  if (MiradorLite* application = MiradorLite::GetSingleton())
    application->trackingHooks.objectLost = [](double time, GraphicsObject& object, int32_t index) {
      // The lambda captures nothing and looks the function up when the event comes, so a later
      // registration takes effect at once.
      return CallSingleObjectHook(object, g_hooks.objectLost, time, index);
    };
}

void RegisterObjectFoundHook(EditionObjectFunction function) {
  g_hooks.objectFound = function;
  if (MiradorLite* application = MiradorLite::GetSingleton())
    application->trackingHooks.objectFound = [](double time, GraphicsObject& object, int32_t index) {
      return CallSingleObjectHook(object, g_hooks.objectFound, time, index);
    };
}

void RegisterKeyHook(EditionMessageFunction function) {
  g_hooks.key = function;
  if (MiradorLite* application = MiradorLite::GetSingleton())
    application->GetWindow().keyHook = [](double time, char character) {
      GraphicsObjectList* objects = ObjectsOfApplication();
      if (!objects) return true;
      // The cast to uint8_t keeps characters above 127 positive: a signed char of -23 arrives as
      // 233 instead of a huge sign-extended number.
      return CallObjectHook(static_cast<uint8_t>(character), 0, g_hooks.key, time, *objects);
    };
}

void RegisterPointingFoundHook(EditionObjectValueFunction function) {
  g_hooks.pointingFound = function;
  if (MiradorLite* application = MiradorLite::GetSingleton())
    application->trackingHooks.pointingFound = [](double time, GraphicsObject& object,
                                                  int32_t index, int32_t identifier) {
      return CallSingleObjectHookWithValue(object, g_hooks.pointingFound, time, index, identifier);
    };
}

void RegisterPointingLostHook(EditionObjectValueFunction function) {
  g_hooks.pointingLost = function;
  if (MiradorLite* application = MiradorLite::GetSingleton())
    application->trackingHooks.pointingLost = [](double time, GraphicsObject& object,
                                                 int32_t index, int32_t identifier) {
      return CallSingleObjectHookWithValue(object, g_hooks.pointingLost, time, index, identifier);
    };
}

void RegisterRightButtonUpHook(EditionMessageFunction function) {
  // The same constant indexes this table and the window's mouseHooks, so the wrapper and the
  // function it looks up stay matched.
  g_hooks.mouse[rightButtonUpHook] = function;
  if (MiradorLite* application = MiradorLite::GetSingleton())
    application->GetWindow().mouseHooks[rightButtonUpHook] = [](double time, uint32_t wparam,
                                                                int32_t lparam) {
      GraphicsObjectList* objects = ObjectsOfApplication();
      if (!objects) return true;
      return CallObjectHook(wparam, lparam, g_hooks.mouse[rightButtonUpHook], time, *objects);
    };
}
