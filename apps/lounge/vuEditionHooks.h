#pragma once
// The marshalling of a program's edition functions. Edition functions see the
// graphics objects only as plain records: before an edition function runs
// the records are filled from the objects, afterwards they are written back.
// The program's profile registers its edition functions into the
// application object's hook slots. Main thread only; nothing is locked.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class MiradorLite;
struct GraphicsObject;

struct AnimationPartRecord {
  enum Command : int32_t { Enabled = 0, Disabled = 1, Start = 2, Stop = 3 };
  std::string name;
  float rate = 1.0f;
  bool loop = false;
  /// In: Enabled or Disabled; out: Start or Stop ask for a change, anything else for none.
  int32_t command = Disabled;
  bool playing = false;  ///< loops, or has not reached its length
  bool IsActive() const { return command == Enabled || command == Start; }
};

struct AnimationRecord {
  int32_t isDefault = 0;
  int32_t pointingIndex = -1;
  AnimationPartRecord main;
  std::unique_ptr<AnimationPartRecord> cutoff;  ///< null without a cut-off part
};

struct ObjectRecord {
  std::string name;
  int32_t targetIndex = -1;
  bool visible = false;
  float position[3] = {0, 0, 0};
  float scale[3] = {1, 1, 1};
  float orientation[4] = {1, 0, 0, 0};  ///< w, x, y, z
  std::vector<std::unique_ptr<AnimationRecord>> animations;

  /// Object to record.
  void Fill(const GraphicsObject& object);
  /// Record to object, with the animation commands applied.
  void WriteBack(GraphicsObject& object) const;
};

using ObjectRecordList = std::vector<ObjectRecord>;

// Edition functions; clock time in seconds. False fails the frame or message.
using EditionListFunction = bool (*)(double time, ObjectRecordList& records);
using EditionObjectFunction = bool (*)(double time, ObjectRecord& record, int32_t index);
using EditionObjectValueFunction = bool (*)(double time, ObjectRecord& record, int32_t index,
                                            int32_t identifier);
using EditionMessageFunction = bool (*)(double time, ObjectRecordList& records, uint32_t wparam,
                                        int32_t lparam);

/// The process-wide table of edition functions, in the order of the
/// application's hook slots; null until registered.
struct vusEditionHooks {
  EditionListFunction perFrame = nullptr;
  EditionMessageFunction key = nullptr;
  EditionListFunction frame = nullptr;
  EditionObjectFunction objectLost = nullptr;
  EditionObjectFunction objectFound = nullptr;
  EditionObjectValueFunction pointingLost = nullptr;
  EditionObjectValueFunction pointingFound = nullptr;
  EditionMessageFunction mouse[9] = {};
};
vusEditionHooks& EditionHooks();
void ClearEditionHooks();

/// The records of the application's graphics objects, built once after the
/// initialisation; freed by the shut-down.
void BuildHookRecords(MiradorLite& application);
ObjectRecordList& HookRecords();
void FreeHookRecords();

// Each sets its edition slot to the program's function and the application's
// hook slot (when there is an application object) to the marshaller.
void RegisterPerFrameHook(EditionListFunction function);
void RegisterObjectLostHook(EditionObjectFunction function);
void RegisterObjectFoundHook(EditionObjectFunction function);
/// The window's key hook; the function gets the key's character as wparam.
void RegisterKeyHook(EditionMessageFunction function);
void RegisterPointingFoundHook(EditionObjectValueFunction function);
void RegisterPointingLostHook(EditionObjectValueFunction function);
void RegisterRightButtonUpHook(EditionMessageFunction function);
