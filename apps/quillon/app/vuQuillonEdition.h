#pragma once
// quillon's edition: four edition functions on the plain hook records of the
// graphics objects. Found and lost start and stop the animations of the
// object whose target came or went and count how often and how long each
// target was seen; keys open the update page and switch the animations of
// the first two objects; the frame shows and places the message objects
// (4 to 15) and picks one of three animations of object 3 from the side it
// lies on. Every animation start and stop writes a marker line to the
// console. Main thread only, inside the frame; no locks.

#include <cstdint>

#include "apps/lounge/vuEditionHooks.h"

/// The edition's state (one per process), with its initial values.
struct vusQuillonEditionState {
  int32_t lastFoundIndex = -1;  ///< -1 once nothing was found for 5 s after a loss
  int32_t foundState = 0;       ///< 0 after a loss, else 1 + the object found last (1 to 4)
  double lostTime = 0;
  double foundTime[4] = {0, 0, 0, 0};
  double startTime = 0;
  bool firstFrame = true;
  bool firstFind = true;
  int32_t welcome = 0;
  double welcomeTime = 0;
  bool hintPending = true;
  int32_t hintShown = 0;
  double hintTime = 0;
  bool secondHintPending = true;
  int32_t secondHint = 0;
  int32_t selection = 1;
  double selectionTime = 0;
  int32_t face = 0;
  int32_t faceShown = 0;
  double faceTime = 0;
  bool rearm = true;
  int32_t currentStyleAnimation = -1;  ///< object 1's animation started last; -1 none
  int32_t dState = 1;
  int32_t aIndex = 1;
  int32_t colourIndex = 1;  ///< 1 to 8
};
vusQuillonEditionState& QuillonEditionState();

/// Seconds after the first frame during which Enter opens the update page.
constexpr double kUpdatePageSeconds = 5.0;

// Markers: a part that is stopped starts (enabled, "[n:START] name"), one that
// runs stops ("                    [n:STOP] name"); otherwise nothing.
void StartAnimationPart(AnimationPartRecord* part, int32_t number);
void StopAnimationPart(AnimationPartRecord* part, int32_t number);

// Edition functions (slots: frame 1, key 2, lost 4, found 5). The key comes
// as the character in wparam. All answer true.
bool OnEditionFound(double time, ObjectRecord& record, int32_t index);
bool OnEditionLost(double time, ObjectRecord& record, int32_t index);
bool OnEditionKey(double time, ObjectRecordList& records, uint32_t key, int32_t unused);
bool OnEditionFrame(double time, ObjectRecordList& records);

/// X/Z cycle the colour of object 0 over its animation records 1 to 16.
void HandleColourKeys(ObjectRecord& record, char key);
/// D, A and S choose object 1's animation; any key stops the current one.
void HandleStyleKeys(ObjectRecord& record, char key, double time);

/// Object 3's side: 3, 2, 1 from the heights of the points one unit along
/// its local x and y axes, or `current` when none of the rules holds.
int32_t ChooseFace(const float position[3], const float orientation[4], int32_t current);

/// Resets the state and registers the four edition functions.
void RegisterQuillonEdition();
