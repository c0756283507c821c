#pragma once
// The in-memory description of one 3D scene: settings, a tree of named nodes
// carrying named objects, keyframe tracks, animations binding tracks to
// attributes, a timed scenario, sounds, materials and pending imports.
// A passive container, filled by the reader (vuScenetteXml.h), read by the
// OGRE binding. Everything is held by value; copies are deep. No lock: one
// thread at a time.

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "scene/Scenette/vuScenetteProperties.h"

namespace vuScenette {

/// Keyframe track: key time in seconds to key value (the reader stores texts).
/// Times are unique: inserting at a present time keeps the existing key.
using Track = std::map<float, Any>;

/// One bind of an animation: a track driving an attribute of a scene element.
class Binding {
 public:
  using Mode = BindingMode;
  using Options = std::map<std::string, Any>;

  /// Options start with target, attribute, track, mode, loop and reset (true).
  Binding();

  // Option lookups: the entry converted by Any::as, else the default.
  bool getOption(const std::string& name, bool fallback) const;
  std::string getOption(const std::string& name, const std::string& fallback) const;
  std::string getOption(const std::string& name, const char* fallback) const;
  uint32_t getOption(const std::string& name, uint32_t fallback) const;

  bool operator==(const Binding& o) const;
  bool operator!=(const Binding& o) const { return !(*this == o); }

  std::string target;     ///< node, object, material, sound or camera name
  std::string attribute;  ///< attribute keyword of the target
  std::string track;      ///< name of the track supplying the values
  Mode mode = Mode::Absolute;
  bool loop = false;
  Options options;
};

struct Animation {
  std::vector<Binding> binds;
  bool loop = false;
  float length = -1;  ///< seconds; -1 when not given
  bool operator==(const Animation& o) const {
    return binds == o.binds && loop == o.loop && length == o.length;
  }
};

struct Import {
  std::string scene;   ///< path, already resolved against the importer's folder
  std::string prefix;  ///< put in front of every name read from the file
  Vector3<float> position{0, 0, 0};
  Vector3<float> scale{1, 1, 1};
  Vector4<float> orientation{0, 0, 0, 1};  ///< quaternion x, y, z, w
  /// Full paths of the files whose imports led to this one (cycle guard).
  std::vector<std::string> importers;
  bool operator==(const Import& o) const {
    return scene == o.scene && prefix == o.prefix && position == o.position &&
           scale == o.scale && orientation == o.orientation;
  }
};

/// One scenario step; the player acts on the ops "start" and "stop".
struct Action {
  float time = 0;      ///< seconds
  std::string op;
  std::string target;  ///< animation name
  std::string data;
  bool operator==(const Action& o) const {
    return time == o.time && op == o.op && target == o.target && data == o.data;
  }
};

}  // namespace vuScenette

class vucScenette {
 public:
  using Exception = vuScenette::Exception;
  using Any = vuScenette::Any;
  template <class T>
  using Vector2 = vuScenette::Vector2<T>;
  template <class T>
  using Vector3 = vuScenette::Vector3<T>;
  template <class T>
  using Vector4 = vuScenette::Vector4<T>;
  using PropertyTable = vuScenette::PropertyTable;
  using Environment = vuScenette::Environment;
  using Shadow = vuScenette::Shadow;
  using Object = vuScenette::Object;
  using Entity = vuScenette::Entity;
  using Light = vuScenette::Light;
  using Particle = vuScenette::Particle;
  using Camera = vuScenette::Camera;
  using Node3D = vuScenette::Node3D;
  using Track = vuScenette::Track;
  using Binding = vuScenette::Binding;
  using Animation = vuScenette::Animation;
  using Import = vuScenette::Import;
  using Action = vuScenette::Action;
  using ActionList = std::list<Action>;

  /// Empties tracks, animations, imports, the root's children and objects, the
  /// scenario, sounds and materials; root, environment and shadow properties stay.
  void clear();
  /// Reads every pending import into this scene, including the imports they
  /// list; returns 0. A failure leaves the failed record first. A file that is
  /// already being imported along the chain of importers is refused.
  int processImports();

  /// Depth-first in name order below the root; throws "Invalid node name".
  Node3D& findNode(const std::string& name);
  const Node3D& findNode(const std::string& name) const;
  bool hasNode(const std::string& name) const;

  /// The scenario becomes the actions sorted by time (stable), adjacent equal
  /// actions collapsed.
  void setActions(const ActionList& actions);
  /// Merges the actions by time (own ones first at equal times), then as setActions.
  void mergeActions(const ActionList& actions);
  /// Removes every action equal to the given one.
  void removeAction(const Action& action);

  // Get-or-create lookups.
  Track& track(const std::string& name) { return tracks[name]; }
  Animation& animation(const std::string& name) { return animations[name]; }
  std::string& sound(const std::string& name) { return sounds[name]; }
  std::string& material(const std::string& name) { return materials[name]; }

  bool operator==(const vucScenette& o) const;
  bool operator!=(const vucScenette& o) const { return !(*this == o); }

  std::map<std::string, Track> tracks;
  std::map<std::string, Animation> animations;
  std::vector<Import> imports;  ///< still to read, in document order
  Node3D root;
  ActionList scenario;  ///< sorted by time
  std::map<std::string, std::string> sounds;     ///< name to sound file
  std::map<std::string, std::string> materials;  ///< name to template material
  Environment environment;
  Shadow shadow;
};

/// prefix + eight lower-case hexadecimal digits of a process-wide counter
/// (from 0, never reset) + suffix. Shared by the reader and the OGRE binding.
std::string MakeUniqueName(const std::string& prefix, const std::string& suffix);
