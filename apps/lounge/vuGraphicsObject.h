#pragma once
// A scene bound to a tracking target: its three scene nodes, its scene
// binding and its animation entries, with the default behaviours that run
// when the target is found or lost or shows a pointing identifier and no
// edition hook takes the event. Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "scene/OgreScenette/vuOgreScenette.h"

/// One part of an animation entry: a handle on a scene animation (not owned).
struct AnimationPart {
  vucOgreScenette::AnimationState* handle = nullptr;
  bool persistent = false;
  float rate = 1.0f;
  bool running = true;

  /// Disables the animation when there is a handle.
  void Stop();
  /// Running, time position 0, enabled.
  void Restart();
  /// Moves the time position by rate x seconds while the part plays.
  void Advance(float seconds);
  bool IsEnabled() const { return handle && handle->getEnabled(); }
};

struct AnimationEntry {
  bool isDefault = false;
  int32_t pointingIndex = -1;
  AnimationPart main;
  std::unique_ptr<AnimationPart> cutoff;
};

struct GraphicsObject {
  GraphicsObject();
  ~GraphicsObject();
  GraphicsObject(const GraphicsObject&) = delete;
  GraphicsObject& operator=(const GraphicsObject&) = delete;

  std::string name;
  int32_t targetIndex = -1;
  Ogre::SceneNode* outerNode = nullptr;   ///< moved by the tracked pose, shown or hidden
  Ogre::SceneNode* middleNode = nullptr;  ///< +90 degrees about x
  Ogre::SceneNode* innerNode = nullptr;   ///< the configured placement; the scene hangs here
  std::unique_ptr<vucOgreScenette> scene;
  bool tracked = false;
  bool visible = false;
  float axis[3] = {0, 0, 1};
  float defaultPosition[3] = {0, 0, 0};
  float defaultOrientation[4] = {1, 0, 0, 0};  ///< w, x, y, z
  std::vector<AnimationEntry> entries;
  std::vector<int32_t> defaultEntries;
  std::vector<std::pair<int32_t, int32_t>> pointingBindings;  ///< (pointing index, entry index)
};

/// A key that starts an animation entry of an object.
struct KeyAnimationBinding {
  char key = 0;
  int32_t objectIndex = 0;
  int32_t entryIndex = 0;
  int32_t mainFlag = 1;  ///< 1: the main part, 0: the cut-off part
};

using GraphicsObjectList = std::vector<std::unique_ptr<GraphicsObject>>;

/// Stops the main part, then the cut-off part; false when the main part has no handle.
bool StopAnimationEntry(AnimationEntry& entry);
/// Stops the entry, then plays its main part from the start.
bool RestartAnimationEntry(AnimationEntry& entry);

// Default behaviours of the tracking events.
bool OnObjectFound(GraphicsObject& object);
bool OnObjectLost(GraphicsObject& object);
bool OnPointingFound(GraphicsObject& object, int32_t identifier);

/// Advances every part of every entry of the objects by the frame time.
void AdvanceAnimations(GraphicsObjectList& objects, float seconds);
