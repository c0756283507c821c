/*
 * Drives what the scene shows as tracked objects are found and lost and keys are pressed.
 * RegisterQuillonEdition resets the state and installs four hooks, which work together through the
 * single g_state. The found, lost and key hooks set states, timestamps and animation commands; the
 * frame hook then expires them by time and decides which message objects from index 4 on are
 * visible. Nothing here locks g_state, so the hooks must not run at the same time on different
 * threads.
 */
#include "apps/quillon/app/vuQuillonEdition.h"

#include <algorithm>

#include "apps/quillon/app/vuUsageMetrics.h"
#include "core/Log/vuLogConsole.h"

namespace {

vusQuillonEditionState g_state;

constexpr char kEnter = 13;
// Where the message objects stand in front of the camera, and its turn.
const float kMessagePosition[3] = {0, 0, 8.45f};
const float kLostMessagePosition[3] = {0, 0, 65.0f};
const float kMessageOrientation[4] = {0, 1, 0, 0};  // w, x, y, z

// Gives null for any index outside the list. Negative values are tested first, because the cast to
// size_t would turn them into huge ones.
AnimationRecord* AnimationAt(ObjectRecord& record, int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= record.animations.size()) return nullptr;
  return record.animations[index].get();
}

AnimationPartRecord* MainPart(ObjectRecord& record, int32_t index) {
  AnimationRecord* animation = AnimationAt(record, index);
  return animation ? &animation->main : nullptr;
}

void Place(ObjectRecord& record, const float position[3]) {
  record.visible = true;
  std::copy(position, position + 3, record.position);
  std::copy(kMessageOrientation, kMessageOrientation + 4, record.orientation);
}

void ShowMessage(ObjectRecord& record, bool shown) {
  if (shown)
    Place(record, kMessagePosition);
  else
    record.visible = false;  // its pose stays
}

// The first of the keys A, D, S after a find shows the key hint.
void NoteHint(double time) {
  vusQuillonEditionState& s = g_state;
  if (!s.hintPending) return;
  s.hintTime = time;
  s.hintPending = false;
  s.hintShown = 1;
}

// upper must be a capital letter. For 'X' the second test is 88 - 65 + 97 = 120, which is 'x', so
// both cases match.
bool IsKey(char key, char upper) { return key == upper || key == upper - 'A' + 'a'; }

}  // namespace

vusQuillonEditionState& QuillonEditionState() { return g_state; }

// Only leaves a command in the record. Null and already active parts are ignored, so callers can
// pass the result of MainPart or a missing cutoff unchecked.
void StartAnimationPart(AnimationPartRecord* part, int32_t number) {
  if (!part || part->IsActive()) return;
  part->command = AnimationPartRecord::Start;
  LogConsole("[%d:START] %s\n", number, part->name.c_str());
}

void StopAnimationPart(AnimationPartRecord* part, int32_t number) {
  if (!part || !part->IsActive()) return;
  part->command = AnimationPartRecord::Stop;
  LogConsole("                    [%d:STOP] %s\n", number, part->name.c_str());
}

// For objects 0 to 3 foundState becomes n + 1, the value OnEditionFrame switches on. Then all
// animations are stopped before the starting one is chosen, as a cutoff begun by the last loss may
// still be running.
bool OnEditionFound(double time, ObjectRecord& record, int32_t n) {
  vusQuillonEditionState& s = g_state;
  s.lastFoundIndex = n;
  switch (n) {
    case 0:
      s.selection = 1;
      s.foundState = 1;
      s.hintPending = s.secondHintPending = true;
      // The welcome shows on the first find of object 0 and again only after another object was
      // found in between, since the other cases set firstFind back to true.
      if (s.firstFind) {
        s.firstFind = false;
        s.welcome = 1;
        s.welcomeTime = time;
      }
      break;
    case 1:
      s.foundState = 2;
      s.secondHintPending = true;
      s.firstFind = true;
      s.selection = 1;
      break;
    case 2:
      s.foundState = 3;
      s.hintPending = true;
      s.firstFind = true;
      break;
    case 3:
      s.foundState = 4;
      s.hintPending = s.secondHintPending = true;
      s.firstFind = true;
      s.selection = 1;
      break;
    default:
      break;
  }
  if (n >= 0 && n < 4) {
    UsageCounters().foundCount[n] += 1;
    s.foundTime[n] = time;
  }
  record.visible = true;
  // Tells the next key handler that a find has intervened, so it stops animation 0 and not the one
  // remembered from before.
  s.rearm = true;
  for (auto& animation : record.animations) {
    StopAnimationPart(&animation->main, n);
    StopAnimationPart(animation->cutoff.get(), n);
  }
  if (n != 2) {
    for (auto& animation : record.animations)
      if (animation->isDefault) StartAnimationPart(&animation->main, n);
  } else {
    // Object 2 starts animation 1 or 0 by selection. Once that has expired to 0 in OnEditionFrame,
    // finding object 2 again gives animation 0 until another object is found.
    StartAnimationPart(MainPart(record, s.selection), 2);
    if (s.selection != 0) s.selectionTime = time;
  }
  return true;
}

bool OnEditionLost(double time, ObjectRecord& record, int32_t n) {
  vusQuillonEditionState& s = g_state;
  s.lostTime = time;
  s.foundState = s.face = s.faceShown = s.secondHint = s.hintShown = s.welcome = 0;
  // Whole seconds are added and the fraction is lost: found at 10.0 and lost at 12.9 adds 2.
  if (n >= 0 && n < 4) UsageCounters().seenSeconds[n] += static_cast<int32_t>(time - s.foundTime[n]);
  record.visible = false;
  // Only an animation that was running gets its cutoff part; idle ones stay silent.
  for (auto& animation : record.animations) {
    if (!animation->main.IsActive()) continue;
    StopAnimationPart(&animation->main, n);
    StartAnimationPart(animation->cutoff.get(), n);
  }
  return true;
}

bool OnEditionKey(double time, ObjectRecordList& records, uint32_t key, int32_t) {
  const char character = static_cast<char>(key);
  // Before the first frame the start time is still 0: the clock's own start counts.
  if (character == kEnter && time - g_state.startTime < kUpdatePageSeconds) OpenUpdatePage();
  if (records.size() > 0 && records[0].visible) HandleColourKeys(records[0], character);
  if (records.size() > 1 && records[1].visible) HandleStyleKeys(records[1], character, time);
  return true;
}

// X steps forward through animations 1 to 8, Z backward through 9 to 16. From colourIndex 8, X
// wraps to 1 and plays animation 1; Z from there wraps to 8 and plays 8 + 8 = 16.
void HandleColourKeys(ObjectRecord& record, char key) {
  vusQuillonEditionState& s = g_state;
  const bool up = IsKey(key, 'X');
  if (!up && !IsKey(key, 'Z')) return;
  UsageCounters().xzPresses += 1;
  if (s.rearm) {
    s.rearm = false;
    StopAnimationPart(MainPart(record, 0), 0);
  } else {
    // The direction of the last key is not stored, so both candidates are stopped; stopping an
    // idle one does nothing.
    StopAnimationPart(MainPart(record, s.colourIndex), 0);
    StopAnimationPart(MainPart(record, s.colourIndex + 8), 0);
  }
  if (up) {
    s.colourIndex = s.colourIndex == 8 ? 1 : s.colourIndex + 1;
    StartAnimationPart(MainPart(record, s.colourIndex), 0);
  } else {
    s.colourIndex = s.colourIndex == 1 ? 8 : s.colourIndex - 1;
    StartAnimationPart(MainPart(record, s.colourIndex + 8), 0);
  }
}

void HandleStyleKeys(ObjectRecord& record, char key, double time) {
  vusQuillonEditionState& s = g_state;
  if (s.rearm) {
    s.rearm = false;
    s.currentStyleAnimation = 0;
  }
  // Happens before the key is examined, so any key that arrives while this object is visible ends
  // the running style animation.
  StopAnimationPart(MainPart(record, s.currentStyleAnimation), 1);
  if (IsKey(key, 'D')) {
    UsageCounters().dPresses += 1;
    NoteHint(time);
    if (s.dState == 1) {
      s.currentStyleAnimation = 2;
      s.dState = 2;
    } else {
      s.currentStyleAnimation = 1;
      s.dState = 1;
    }
  } else if (IsKey(key, 'A')) {
    UsageCounters().aPresses += 1;
    NoteHint(time);
    // aIndex cycles through 1 to 4, which gives animations 3 to 6; D alternates between 1 and 2,
    // and S plays 7.
    s.aIndex = s.aIndex == 4 ? 1 : s.aIndex + 1;
    s.currentStyleAnimation = 2 + s.aIndex;
  } else if (IsKey(key, 'S')) {
    NoteHint(time);
    s.currentStyleAnimation = 7;
  } else {
    return;
  }
  StartAnimationPart(MainPart(record, s.currentStyleAnimation), 1);
}

// Compares four depths around the object, each its z offset by a rotated axis, and picks the
// smallest. With p z = 10 and q = (0.707, 0, 0.707, 0), a is 9, b is 11, c and d are 10, so the
// face is 2. When b alone is smallest the current face is kept.
int32_t ChooseFace(const float p[3], const float q[4], int32_t current) {
  const double w = q[0], x = q[1], y = q[2], z = q[3];
  const double a = p[2] + 2 * (x * z - w * y);
  const double b = p[2] - 2 * (x * z - w * y);
  const double c = p[2] - 2 * (y * z + w * x);
  const double d = p[2] + 2 * (y * z + w * x);
  if (c <= a && c <= b && c <= d) return 3;
  if (a <= b && a <= c && a <= d) return 2;
  if (d <= a && d <= b && d <= c) return 1;
  return current;
}

bool OnEditionFrame(double time, ObjectRecordList& records) {
  vusQuillonEditionState& s = g_state;
  UsageCounters().lastFrameSecond = static_cast<int32_t>(time);
  if (s.firstFrame) {
    s.firstFrame = false;
    s.startTime = time;
  }
  switch (s.foundState) {
    case 0:
      // lastFoundIndex outlives the loss by five seconds, so the message of the lost object stays
      // that long.
      if (time - s.lostTime > 5) s.lastFoundIndex = -1;
      break;
    case 1:
      if (time - s.welcomeTime > 5) s.welcome = 0;
      break;
    case 2:
      if (time - s.hintTime > 5) s.hintShown = 0;
      break;
    case 3:
      // With selectionTime 20, animation 1 gives way to 0 just after 28. A pending second hint
      // appears at the same moment and goes just after 33.
      if (s.selection != 0 && time - s.selectionTime > 8) {
        s.selection = 0;
        if (records.size() > 2) {
          StopAnimationPart(MainPart(records[2], 1), 2);
          StartAnimationPart(MainPart(records[2], 0), 2);
        }
      }
      if (s.secondHintPending && time - s.selectionTime > 8) {
        s.secondHintPending = false;
        s.secondHint = 1;
      }
      if (time - s.selectionTime > 13) s.secondHint = 0;
      break;
    case 4:
      // Only faceShown expires. face is kept, so the message returns when another face turns up
      // and not on the next frame.
      if (time - s.faceTime > 5) s.faceShown = 0;
      break;
    default:
      break;
  }
  const bool lostLongEnough = s.lastFoundIndex == -1 && time - s.startTime > 5;
  for (size_t k = 3; k < records.size() && k < 16; ++k) {
    ObjectRecord& record = records[k];
    switch (k) {
      case 3:
        if (record.visible) {
          const int32_t face = ChooseFace(record.position, record.orientation, s.face);
          if (face != s.face) {
            s.faceTime = time;
            s.faceShown = s.face = face;
            // Face 3 plays animation 1, face 2 plays 2 and face 1 plays 3. The others are stopped
            // first.
            const int32_t chosen = 4 - face;
            for (int32_t i = 0; i < static_cast<int32_t>(record.animations.size()); ++i)
              if (i != chosen) StopAnimationPart(MainPart(record, i), 3);
            StartAnimationPart(MainPart(record, chosen), 3);
          }
        }
        break;
      case 4: ShowMessage(record, s.lastFoundIndex == 0); break;
      case 5: ShowMessage(record, s.lastFoundIndex == 1); break;
      case 6: record.visible = false; break;
      case 7: ShowMessage(record, s.lastFoundIndex == 3); break;
      case 8:
        if (lostLongEnough)
          Place(record, kLostMessagePosition);
        else
          record.visible = false;
        break;
      case 9: ShowMessage(record, s.welcome != 0); break;
      case 10: ShowMessage(record, s.hintShown != 0); break;
      case 11: ShowMessage(record, s.secondHint != 0); break;
      case 12: ShowMessage(record, s.faceShown == 1); break;
      case 13: ShowMessage(record, s.faceShown == 2); break;
      case 14: ShowMessage(record, s.faceShown == 3); break;
      // Shown for the first five seconds after the start; record 8 can appear only after that
      // time, so the two never overlap.
      case 15: ShowMessage(record, time - s.startTime < 5); break;
      default: break;
    }
  }
  return true;
}

void RegisterQuillonEdition() {
  // The state is reset before the hooks are installed, so the first call already finds fresh
  // values.
  g_state = vusQuillonEditionState();
  RegisterPerFrameHook(&OnEditionFrame);
  RegisterObjectLostHook(&OnEditionLost);
  RegisterObjectFoundHook(&OnEditionFound);
  RegisterKeyHook(&OnEditionKey);
}
