// Bindings: one track of the scene description driving one attribute of one
// OGRE-side target. At the start of a frame every relative target returns to
// its initial state and every absolute weight accumulator to 0; then each
// binding adds its weighted contribution (relative) or blends its value in by
// its share of the weights applied so far (absolute).

#include "scene/OgreScenette/vuOgreScenetteBindings.h"

#include <OgreAnimationState.h>
#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreException.h>
#include <OgreLight.h>
#include <OgreMaterial.h>
#include <OgreMesh.h>
#include <OgreParticleEmitter.h>
#include <OgreParticleSystem.h>
#include <OgrePass.h>
#include <OgreSceneNode.h>
#include <OgreString.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <type_traits>

#include "scene/OgreVideo/vuOgreVideo.h"
#include "scene/Scenette/vuScenette.h"
#include "scene/Sound/vuSound.h"

namespace {
// Message of the exception that BindContext::track throws when a binding names a track the
// description does not hold. It leaves build altogether, whereas a target that cannot be found
// just yields no binding.
const char* const kInvalidTrack = "Invalid track";

using OgreBinding = vucOgreScenette::Binding;
using Mode = vuScenette::BindingMode;
using Box = std::array<float, 6>;  // minimum x, y, z, maximum x, y, z

// ---------------------------------------------------------------- key values

template <class V>
V Blend(const V& lo, const V& hi, float f) {
  // Serves floats, vectors and colours: f = 0 gives lo and f = 1 gives hi. With lo = 2, hi = 6 and
  // f = 0.25 the result is 2 * 0.75 + 6 * 0.25 = 3.
  return lo * (1.0f - f) + hi * f;
}
template <>
Ogre::Quaternion Blend(const Ogre::Quaternion& lo, const Ogre::Quaternion& hi, float f) {
  // The final false turns off the shortest-path correction, so the signs of the two keys decide
  // which way round the turn goes. A key and its negation are the same orientation, but swapping
  // one for the other changes the motion in between.
  return Ogre::Quaternion::Slerp(f, lo, hi, false);
}
// std::array has no arithmetic operators, so the general form would not compile for a Box; each of
// the six bounds is blended on its own.
template <>
Box Blend(const Box& lo, const Box& hi, float f) {
  Box out;
  for (size_t k = 0; k < out.size(); ++k) out[k] = lo[k] * (1.0f - f) + hi[k] * f;
  return out;
}

/// Keys in ascending time; interpolated (or stepped) lookup.
template <class V>
class Keys {
 public:
  // Appends without sorting: the caller has to supply keys in ascending time, because the lookup
  // in value is a binary search.
  void add(float time, const V& value) { m_keys.emplace_back(time, value); }
  bool empty() const { return m_keys.empty(); }
  float length() const { return m_keys.empty() ? 0.0f : m_keys.back().first; }
  // Like value, this needs at least one key. The bindings meet that because BindContext::track
  // returns null for a track without keys and no binding is then made.
  float firstTime() const { return m_keys.front().first; }
  /// A key at time 0 holding `initial` when the first key comes later.
  void insertInitial(const V& initial) {
    // Without this key the time before the first key would read as the first key's value. With a
    // first key at 2 s, the target now moves from its initial state to that key over 0 to 2 s. The
    // last key, and with it the length, stays the same.
    if (!m_keys.empty() && m_keys.front().first > 0.0f) m_keys.emplace(m_keys.begin(), 0.0f, initial);
  }
  /// The time the keys are read at: wrapped into the track when looping.
  float wrap(float t, bool loop) const {
    const float last = length();
    // A track of length 4 read at 9 gives 1, and read at exactly 4 gives 0. A looping track that
    // steps therefore uses its last key only as the end mark. The zero test keeps fmod from
    // dividing by the length of a track whose single key is at time 0, which would give NaN.
    return loop && last != 0.0f ? std::fmod(t, last) : t;
  }
  // Outside the keyed range the nearest end key holds. Inside it, the value comes from the last
  // key at or before t and the first key after it.
  V value(float t, bool step) const {
    // This test and the next one ensure that upper_bound below returns neither begin nor end, so
    // both hi and hi - 1 can be dereferenced.
    if (t < m_keys.front().first) return m_keys.front().second;
    if (t >= m_keys.back().first) return m_keys.back().second;
    auto hi = std::upper_bound(m_keys.begin(), m_keys.end(), t,
                               [](float time, const std::pair<float, V>& key) { return time < key.first; });
    // upper_bound finds the first key strictly later than t, so among keys of equal time the last
    // one wins. With keys at 0, 2, 2 and 5 and t = 2, hi is the key at 5 and lo the second key at
    // 2. It also makes hi later than lo, so the division below is never by zero.
    auto lo = hi - 1;
    // This has to be a compile-time choice: Blend cannot be instantiated for a string, and would
    // make no sense for a flag or a status code.
    if constexpr (std::is_same_v<V, std::string> || std::is_same_v<V, bool> || std::is_same_v<V, int32_t>) {
      return lo->second;  // texts, flags and statuses step
    } else {
      if (step) return lo->second;
      // With keys at 2 and 6 and t = 3, f is 1 / 4, so the result is three parts lo and one part
      // hi.
      const float f = (t - lo->first) / (hi->first - lo->first);
      return Blend(lo->second, hi->second, f);
    }
  }

 private:
  std::vector<std::pair<float, V>> m_keys;
};

// Track values read as each kind of key.
template <class V>
V Read(const vuScenette::Any& any);
template <>
float Read(const vuScenette::Any& any) {
  // Starts at a definite value, so that a conversion that writes nothing still leaves something
  // defined to return.
  float v = 0.0f;
  any.convertTo(v);
  return v;
}
template <>
bool Read(const vuScenette::Any& any) {
  bool v = false;
  any.convertTo(v);
  return v;
}
template <>
std::string Read(const vuScenette::Any& any) {
  return any.toString();
}
template <>
Ogre::Vector2 Read(const vuScenette::Any& any) {
  vuScenette::Vector2<float> v;
  any.convertTo(v);
  return Ogre::Vector2(v.x, v.y);
}
template <>
Ogre::Vector3 Read(const vuScenette::Any& any) {
  vuScenette::Vector3<float> v;
  any.convertTo(v);
  return Ogre::Vector3(v.x, v.y, v.z);
}
template <>
Ogre::Vector4 Read(const vuScenette::Any& any) {
  vuScenette::Vector4<float> v;
  any.convertTo(v);
  return Ogre::Vector4(v.x, v.y, v.z, v.w);
}
template <>
Ogre::Quaternion Read(const vuScenette::Any& any) {
  vuScenette::Vector4<float> v;
  any.convertTo(v);
  // Tracks store a quaternion as x, y, z, w while OGRE's constructor takes w first. Passing the
  // components in track order would still compile and give a wrong rotation.
  return Ogre::Quaternion(v.w, v.x, v.y, v.z);
}
template <>
Box Read(const vuScenette::Any& any) {
  // The six numbers come in the order of Box: the three minimum coordinates, then the three
  // maximum ones.
  float v[6] = {0, 0, 0, 0, 0, 0};
  any.convertTo(v);
  return Box{v[0], v[1], v[2], v[3], v[4], v[5]};
}

// Converts the whole track once, when the binding is made, so that sampling in each frame works on
// typed values. The key order of the track is kept.
template <class V, class Convert>
Keys<V> MakeKeys(const vucScenette::Track& track, Convert convert) {
  Keys<V> keys;
  for (const auto& key : track) keys.add(key.first, convert(key.second));
  return keys;
}
template <class V>
Keys<V> MakeKeys(const vucScenette::Track& track) {
  return MakeKeys<V>(track, [](const vuScenette::Any& any) { return Read<V>(any); });
}

// The position of a word is the status code, and the media classes compare it with SS_PLAY,
// SS_LOOP, SS_PAUSE and SS_STOP, so the order of the words must agree with those constants. Words
// must match exactly, including case; an unknown word gives 4.
int32_t MediaStatusOf(const std::string& text) {
  static const char* const words[] = {"play", "loop", "pause", "stop"};
  for (int32_t k = 0; k < 4; ++k)
    if (text == words[k]) return k;
  return 4;
}
// The order matches the enum in ParticleController: start 0, stop 1, pause 2, clear 3. An unknown
// word gives 4, which falls into the default case of setStatus and leaves the system alone.
int32_t ParticleStatusOf(const std::string& text) {
  static const char* const words[] = {"start", "stop", "pause", "clear"};
  for (int32_t k = 0; k < 4; ++k)
    if (text == words[k]) return k;
  return 4;
}

// ---------------------------------------------------------------- base kinds

class BaseBinding : public OgreBinding {
 public:
  float getLength() override { return m_length; }
  void setWeight(float weight) override { m_weight = weight; }
  float getWeight() override { return m_weight; }
  void setEnabled(bool enabled) override {
    // The flag is stored first, then the target is put back. This happens on each call with false,
    // even when the binding was already disabled, so restore has to tolerate being repeated.
    m_enabled = enabled;
    if (!enabled && m_reset) restore();
  }
  bool getEnabled() override { return m_enabled; }
  void setLoop(bool loop) override { m_loop = loop; }
  bool getLoop() override { return m_loop; }
  // Does nothing by default; kinds with a relative mode override it, because they add to what the
  // target already holds and need a fixed starting point in each frame.
  void resetTarget() override {}

 protected:
  explicit BaseBinding(bool reset) : m_reset(reset) {}
  /// The target's initial state, when disabled with reset set.
  virtual void restore() = 0;

  float m_length = 0.0f;
  bool m_enabled = false;
  bool m_loop = false;
  // Taken from the bind's reset option, which defaults to true. When false, disabling leaves the
  // target as the last frame set it.
  bool m_reset;
  float m_weight = 1.0f;
};

/// A binding reading keys of type V.
template <class V>
class KeyedBinding : public BaseBinding {
 protected:
  // The length is still 0 after this constructor: a derived constructor may first insert an
  // initial key and must then call keysReady.
  KeyedBinding(Keys<V> keys, bool reset) : BaseBinding(reset), m_keys(std::move(keys)) {}
  /// Sets the length; call after an initial key was inserted.
  void keysReady() { m_length = m_keys.length(); }
  // The time is wrapped here rather than by the caller, so derived classes pass on the time they
  // were given. The step argument matters only to types that could be interpolated.
  V sample(float t, bool step = false) const { return m_keys.value(m_keys.wrap(t, m_loop), step); }
  /// Step kinds that do nothing before their first key (unwrapped time).
  bool beforeFirstKey(float t) const { return t < m_keys.firstTime(); }

  Keys<V> m_keys;
};

// ---------------------------------------------------------------- node transforms

/// The share weight / (weight + accumulated) of an absolute value blended
/// into the current one; false when nothing was applied yet this frame, or
/// when the weights cancel out (no share to divide by).
bool BlendShare(float weight, float accumulated, float& share) {
  // The first binding of a frame finds 0 here and writes its value whole. Three bindings of weight
  // 1 then get the shares 1 (by this return), 1/2 and 1/3, which makes the result their plain
  // average. With weights 1 and 3 the second share is 3/4. Weights of 1 and -1 sum to 0 and also
  // end here.
  if (accumulated <= 0.00001f || weight + accumulated == 0.0f) return false;
  share = weight / (weight + accumulated);
  return true;
}

// Common part of the position and scale bindings. The accumulator is a field of the node wrapper,
// shared by all bindings of the same attribute on that node, so the wrapper must outlive them and
// each attribute needs an accumulator of its own.
class PoseBinding : public KeyedBinding<Ogre::Vector3> {
 protected:
  PoseBinding(vucOgreScenette::Node3D* node, float* weight, Keys<Ogre::Vector3> keys, Mode mode, bool reset)
      : KeyedBinding(std::move(keys), reset), m_node(node->get()), m_accumulated(weight), m_mode(mode) {}
  /// Absolute mode: v blended with the current value by this binding's share
  /// of the frame's weights, once earlier bindings applied some.
  Ogre::Vector3 blend(const Ogre::Vector3& current, const Ogre::Vector3& v) const {
    float w = 0.0f;
    if (!BlendShare(m_weight, *m_accumulated, w)) return v;
    return current * (1.0f - w) + v * w;
  }

  Ogre::SceneNode* m_node;
  // Sum of the absolute weights applied in this frame. Relative bindings never add to it, though
  // their resetTarget clears it as well.
  float* m_accumulated;
  Mode m_mode;
};

class PositionBinding : public PoseBinding {
 public:
  PositionBinding(vucOgreScenette::Node3D* node, Keys<Ogre::Vector3> keys, Mode mode, bool reset)
      : PoseBinding(node, &node->positionWeight, std::move(keys), mode, reset) {
    // The initial position is the one OGRE holds when the binding is built, so the node's initial
    // state must be set before that.
    m_keys.insertInitial(m_node->getInitialPosition());
    keysReady();
  }
  void setTimePosition(float t) override {
    const Ogre::Vector3 v = sample(t);
    if (m_mode == Mode::Relative) {
      // The offset is in the parent's axes, so the node's own rotation does not turn it. A key of
      // (4, 0, 0) at weight 0.5 moves the node by 2 along the parent's x axis.
      m_node->translate(v * m_weight, Ogre::Node::TS_PARENT);
      return;
    }
    // blend reads the accumulator before this binding's weight is added below. The other way
    // round, the first binding of weight 1 would get a share of 1/2 and mix in the position left
    // from the previous frame.
    m_node->setPosition(blend(m_node->getPosition(), v));
    *m_accumulated += m_weight;
  }
  void resetTarget() override {
    // An absolute binding needs no reset of the position, since the first one applied overwrites
    // it; clearing the accumulator is what makes that happen.
    if (m_mode == Mode::Relative) m_node->setPosition(m_node->getInitialPosition());
    *m_accumulated = 0.0f;
  }
  // True in just the mode in which resetTarget writes the target itself and not only the
  // accumulator.
  bool putsTargetBack() override { return m_mode == Mode::Relative; }

 private:
  void restore() override { m_node->setPosition(m_node->getInitialPosition()); }
};

class ScaleBinding : public PoseBinding {
 public:
  ScaleBinding(vucOgreScenette::Node3D* node, Keys<Ogre::Vector3> keys, Mode mode, bool reset)
      : PoseBinding(node, &node->scaleWeight, std::move(keys), mode, reset) {
    m_keys.insertInitial(m_node->getInitialScale());
    keysReady();
  }
  void setTimePosition(float t) override {
    Ogre::Vector3 v = sample(t);
    if (m_mode == Mode::Relative) {
      // Scales multiply, so the neutral value is 1 and the weight has to act on the distance from
      // 1. A key of 3 at weight 0.5 gives (3 - 1) * 0.5 + 1 = 2, and weight 0 gives 1. Multiplying
      // the key by the weight would shrink the node to nothing at weight 0.
      if (m_weight != 1.0f) v = (v - Ogre::Vector3::UNIT_SCALE) * m_weight + Ogre::Vector3::UNIT_SCALE;
      m_node->scale(v);
      return;
    }
    m_node->setScale(blend(m_node->getScale(), v));
    *m_accumulated += m_weight;
  }
  void resetTarget() override {
    if (m_mode == Mode::Relative) m_node->setScale(m_node->getInitialScale());
    *m_accumulated = 0.0f;
  }
  bool putsTargetBack() override { return m_mode == Mode::Relative; }

 private:
  void restore() override { m_node->setScale(m_node->getInitialScale()); }
};

// Follows the same scheme as the position and scale bindings, but stands apart from PoseBinding
// because rotations have to be mixed by slerp rather than by a weighted sum.
class OrientationBinding : public KeyedBinding<Ogre::Quaternion> {
 public:
  OrientationBinding(vucOgreScenette::Node3D* node, Keys<Ogre::Quaternion> keys, Mode mode, bool reset)
      : KeyedBinding(std::move(keys), reset),
        m_node(node->get()),
        m_accumulated(&node->orientationWeight),
        m_mode(mode) {
    m_keys.insertInitial(m_node->getInitialOrientation());
    keysReady();
  }
  void setTimePosition(float t) override {
    Ogre::Quaternion v = sample(t);
    if (m_mode == Mode::Relative) {
      // A partial weight takes that part of the turn, starting from no rotation: half the weight
      // of a 90 degree key is a turn of 45 degrees.
      if (m_weight != 1.0f) v = Ogre::Quaternion::Slerp(m_weight, Ogre::Quaternion::IDENTITY, v);
      // The turn is about the node's own axes, after the rotations already applied. Rotations do
      // not commute, so the order of several relative bindings on one node affects the result.
      m_node->rotate(v, Ogre::Node::TS_LOCAL);
      return;
    }
    float w = 0.0f;
    // The share is the slerp factor from the current orientation towards v. When BlendShare
    // returns false, v stays as sampled and replaces the orientation whole.
    if (BlendShare(m_weight, *m_accumulated, w)) v = Ogre::Quaternion::Slerp(w, m_node->getOrientation(), v);
    m_node->setOrientation(v);
    *m_accumulated += m_weight;
  }
  void resetTarget() override {
    if (m_mode == Mode::Relative) m_node->setOrientation(m_node->getInitialOrientation());
    *m_accumulated = 0.0f;
  }
  bool putsTargetBack() override { return m_mode == Mode::Relative; }

 private:
  void restore() override { m_node->setOrientation(m_node->getInitialOrientation()); }

  Ogre::SceneNode* m_node;
  float* m_accumulated;
  Mode m_mode;
};

// ---------------------------------------------------------------- texture units

class TexturePositionBinding : public KeyedBinding<Ogre::Vector2> {
 public:
  TexturePositionBinding(Ogre::TextureUnitState* unit, Keys<Ogre::Vector2> keys, Mode mode, bool reset)
      : KeyedBinding(std::move(keys), reset),
        m_unit(unit),
        m_mode(mode),
        m_initial(unit->getTextureUScroll(), unit->getTextureVScroll()) {
    keysReady();
  }
  void setTimePosition(float t) override {
    const Ogre::Vector2 v = sample(t);
    if (m_mode == Mode::Relative)
      m_unit->setTextureScroll(m_unit->getTextureUScroll() + v.x, m_unit->getTextureVScroll() + v.y);
    else
      m_unit->setTextureScroll(v.x, v.y);
  }
  void resetTarget() override {
    // Without this step in each frame the relative offset would pile up: a constant key of 0.1
    // would scroll by 0.1 per frame instead of standing still at 0.1 from the start.
    if (m_mode == Mode::Relative) restore();
  }
  bool putsTargetBack() override { return m_mode == Mode::Relative; }

 private:
  void restore() override { m_unit->setTextureScroll(m_initial.x, m_initial.y); }
  Ogre::TextureUnitState* m_unit;
  Mode m_mode;
  Ogre::Vector2 m_initial;
};

// Its keys must already be in radians, because Ogre::Radian takes the sampled number as it is;
// MakeBinding converts the track's degrees beforehand.
class TextureOrientationBinding : public KeyedBinding<float> {
 public:
  TextureOrientationBinding(Ogre::TextureUnitState* unit, Keys<float> keys, Mode mode, bool reset)
      : KeyedBinding(std::move(keys), reset), m_unit(unit), m_mode(mode), m_initial(unit->getTextureRotate()) {
    keysReady();
  }
  void setTimePosition(float t) override {
    const Ogre::Radian v(sample(t));
    // Relative mode adds to the angle that resetTarget and any earlier binding left in this frame.
    m_unit->setTextureRotate(m_mode == Mode::Relative ? m_unit->getTextureRotate() + v : v);
  }
  void resetTarget() override {
    if (m_mode == Mode::Relative) restore();
  }
  bool putsTargetBack() override { return m_mode == Mode::Relative; }

 private:
  void restore() override { m_unit->setTextureRotate(m_initial); }
  Ogre::TextureUnitState* m_unit;
  Mode m_mode;
  Ogre::Radian m_initial;
};

class TextureScaleBinding : public KeyedBinding<Ogre::Vector2> {
 public:
  TextureScaleBinding(Ogre::TextureUnitState* unit, Keys<Ogre::Vector2> keys, Mode mode, bool reset)
      : KeyedBinding(std::move(keys), reset),
        m_unit(unit),
        m_mode(mode),
        m_initial(unit->getTextureUScale(), unit->getTextureVScale()) {
    keysReady();
  }
  void setTimePosition(float t) override {
    const Ogre::Vector2 v = sample(t);
    if (m_mode == Mode::Relative)
      m_unit->setTextureScale(m_unit->getTextureUScale() * v.x, m_unit->getTextureVScale() * v.y);
    else
      m_unit->setTextureScale(v.x, v.y);
  }
  void resetTarget() override {
    if (m_mode == Mode::Relative) restore();
  }
  bool putsTargetBack() override { return m_mode == Mode::Relative; }

 private:
  void restore() override { m_unit->setTextureScale(m_initial.x, m_initial.y); }
  Ogre::TextureUnitState* m_unit;
  Mode m_mode;
  Ogre::Vector2 m_initial;
};

class TextureNameBinding : public KeyedBinding<std::string> {
 public:
  TextureNameBinding(Ogre::TextureUnitState* unit, Keys<std::string> keys, bool reset)
      : KeyedBinding(std::move(keys), reset), m_unit(unit), m_initial(unit->getTextureName()) {
    keysReady();
  }
  void setTimePosition(float t) override { apply(sample(t, true)); }

 private:
  void apply(const std::string& name) {
    // This runs in each frame, while the name changes only at a key. The comparison keeps an
    // unchanged name from being set, and its texture from being looked up, again and again.
    if (name != m_unit->getTextureName()) m_unit->setTextureName(name, Ogre::TEX_TYPE_2D);
  }
  void restore() override { apply(m_initial); }
  Ogre::TextureUnitState* m_unit;
  std::string m_initial;
};

// ---------------------------------------------------------------- colours and scalars

/// Reads and writes one colour of a light or a pass.
class ColourTarget {
 public:
  virtual ~ColourTarget() = default;
  virtual Ogre::ColourValue get() const = 0;
  virtual void set(const Ogre::ColourValue& colour) = 0;
};

class LightColour : public ColourTarget {
 public:
  LightColour(Ogre::Light* light, int which) : m_light(light), m_which(which) {}
  Ogre::ColourValue get() const override {
    return m_which == 0 ? m_light->getDiffuseColour() : m_light->getSpecularColour();
  }
  void set(const Ogre::ColourValue& c) override {
    if (m_which == 0)
      m_light->setDiffuseColour(c);
    else
      m_light->setSpecularColour(c);
  }

 private:
  Ogre::Light* m_light;
  int m_which;  // 0 diffuse, 1 specular
};

class PassColour : public ColourTarget {
 public:
  PassColour(Ogre::Pass* pass, int which) : m_pass(pass), m_which(which) {}
  Ogre::ColourValue get() const override {
    switch (m_which) {
      case 0: return m_pass->getDiffuse();
      case 1: return m_pass->getSpecular();
      // The self-illumination stands for each value other than 0 and 1; set must treat the value
      // in the same way, or a relative colour would be read from one place and written to another.
      default: return m_pass->getSelfIllumination();
    }
  }
  void set(const Ogre::ColourValue& c) override {
    switch (m_which) {
      case 0: m_pass->setDiffuse(c); break;
      case 1: m_pass->setSpecular(c); break;
      default: m_pass->setSelfIllumination(c); break;
    }
  }

 private:
  Ogre::Pass* m_pass;
  int m_which;  // 0 diffuse, 1 specular, 2 emissive
};

class ColorBinding : public KeyedBinding<Ogre::ColourValue> {
 public:
  ColorBinding(std::unique_ptr<ColourTarget> target, Keys<Ogre::ColourValue> keys, Mode mode, bool reset)
      : KeyedBinding(std::move(keys), reset), m_target(std::move(target)), m_mode(mode), m_initial(m_target->get()) {
    m_keys.insertInitial(m_initial);
    keysReady();
  }
  void setTimePosition(float t) override {
    const Ogre::ColourValue v = sample(t);
    // The relative sum covers all four components, alpha included, and is not clamped here. The
    // weight plays no part in either mode.
    m_target->set(m_mode == Mode::Relative ? v + m_target->get() : v);
  }
  void resetTarget() override {
    if (m_mode == Mode::Relative) restore();
  }
  bool putsTargetBack() override { return m_mode == Mode::Relative; }

 private:
  void restore() override { m_target->set(m_initial); }
  std::unique_ptr<ColourTarget> m_target;
  Mode m_mode;
  Ogre::ColourValue m_initial;
};

class PassShininessBinding : public KeyedBinding<float> {
 public:
  PassShininessBinding(Ogre::Pass* pass, Keys<float> keys, Mode mode, bool reset)
      : KeyedBinding(std::move(keys), reset), m_pass(pass), m_mode(mode), m_initial(pass->getShininess()) {
    keysReady();
  }
  void setTimePosition(float t) override {
    const float v = sample(t);
    // Relative mode adds to the current shininess, which resetTarget has put back to the initial
    // value at the start of the frame. No initial key is inserted, so the first key holds from
    // time 0.
    m_pass->setShininess(m_mode == Mode::Relative ? m_pass->getShininess() + v : v);
  }
  void resetTarget() override {
    if (m_mode == Mode::Relative) restore();
  }
  bool putsTargetBack() override { return m_mode == Mode::Relative; }

 private:
  void restore() override { m_pass->setShininess(m_initial); }
  Ogre::Pass* m_pass;
  Mode m_mode;
  float m_initial;
};

class CustomParameterBinding : public KeyedBinding<Ogre::Vector4> {
 public:
  CustomParameterBinding(Ogre::SubEntity* sub, size_t index, Keys<Ogre::Vector4> keys, Mode mode, bool reset)
      : KeyedBinding(std::move(keys), reset),
        m_sub(sub),
        m_index(index),
        m_mode(mode),
        m_initial(current()) {
    m_keys.insertInitial(m_initial);
    keysReady();
  }
  void setTimePosition(float t) override {
    const Ogre::Vector4 v = sample(t);
    // The relative sum works by component on the vector the sub-entity holds now, so several
    // relative bindings of the same index add up within a frame.
    m_sub->setCustomParameter(m_index, m_mode == Mode::Relative ? current() + v : v);
  }
  void resetTarget() override {
    if (m_mode == Mode::Relative) restore();
  }
  bool putsTargetBack() override { return m_mode == Mode::Relative; }

 private:
  // A parameter never given reads as zero.
  Ogre::Vector4 current() const {
    return m_sub->hasCustomParameter(m_index) ? m_sub->getCustomParameter(m_index) : Ogre::Vector4::ZERO;
  }
  // A parameter that did not exist when the binding was built comes back as an explicit zero
  // vector rather than being removed.
  void restore() override { m_sub->setCustomParameter(m_index, m_initial); }
  Ogre::SubEntity* m_sub;
  size_t m_index;
  Mode m_mode;
  Ogre::Vector4 m_initial;
};

// Animates the bounds of the mesh, not of the one entity: entities that share the mesh get the
// same box.
class AxisAlignedBoxBinding : public KeyedBinding<Box> {
 public:
  // m_initial is a copy of the box, so later changes of the mesh bounds do not reach it.
  AxisAlignedBoxBinding(Ogre::Entity* entity, Keys<Box> keys, Mode mode, bool reset)
      : KeyedBinding(std::move(keys), reset), m_entity(entity), m_mode(mode), m_initial(entity->getMesh()->getBounds()) {
    const Ogre::Vector3& lo = m_initial.getMinimum();
    const Ogre::Vector3& hi = m_initial.getMaximum();
    m_keys.insertInitial(Box{lo.x, lo.y, lo.z, hi.x, hi.y, hi.z});
    keysReady();
  }
  void setTimePosition(float t) override {
    const Box v = sample(t);
    Ogre::Vector3 lo(v[0], v[1], v[2]), hi(v[3], v[4], v[5]);
    if (m_mode == Mode::Relative) {
      const Ogre::AxisAlignedBox& bounds = m_entity->getMesh()->getBounds();
      // In relative mode the key holds offsets for the two corners. Bounds from -1 to 1 in x, with
      // offsets of -0.5 and 2, become -1.5 to 3.
      lo += bounds.getMinimum();
      hi += bounds.getMaximum();
    }
    setBounds(Ogre::AxisAlignedBox(lo, hi));
  }
  void resetTarget() override {
    if (m_mode == Mode::Relative) restore();
  }
  bool putsTargetBack() override { return m_mode == Mode::Relative; }

 private:
  void setBounds(const Ogre::AxisAlignedBox& box) {
    // The false turns off OGRE's padding, so the box is taken exactly as keyed; with padding, the
    // visible bounds would be larger than the track says.
    m_entity->getMesh()->_setBounds(box, false);
    // The node keeps world bounds derived from the mesh, so it has to be told to work them out
    // again. An entity that is not attached to a node has none to refresh.
    if (Ogre::SceneNode* node = m_entity->getParentSceneNode()) node->needUpdate();
  }
  void restore() override { setBounds(m_initial); }
  Ogre::Entity* m_entity;
  Mode m_mode;
  Ogre::AxisAlignedBox m_initial;
};

class LightRangeBinding : public KeyedBinding<Ogre::Vector3> {
 public:
  LightRangeBinding(Ogre::Light* light, Keys<Ogre::Vector3> keys, bool reset)
      : KeyedBinding(std::move(keys), reset),
        m_light(light),
        m_initial(light->getSpotlightInnerAngle().valueDegrees(), light->getSpotlightOuterAngle().valueDegrees(),
                  light->getSpotlightFalloff()) {
    m_keys.insertInitial(m_initial);
    keysReady();
  }
  void setTimePosition(float t) override {
    // The type is tested in each frame rather than when the binding is made, so a light that
    // becomes a spotlight later starts to follow the track.
    if (m_light->getType() == Ogre::Light::LT_SPOTLIGHT) apply(sample(t));
  }

 private:
  void apply(const Ogre::Vector3& v) { m_light->setSpotlightRange(Ogre::Degree(v.x), Ogre::Degree(v.y), v.z); }
  void restore() override { apply(m_initial); }
  Ogre::Light* m_light;
  Ogre::Vector3 m_initial;
};

class SoundGainBinding : public KeyedBinding<float> {
 public:
  SoundGainBinding(vucSound* sound, Keys<float> keys, bool reset)
      : KeyedBinding(std::move(keys), reset), m_sound(sound), m_initial(sound->GetGain()) {
    keysReady();
  }
  // Writes the gain directly, without regard to the weight. The first key's value also holds
  // before its time, since no initial key is inserted.
  void setTimePosition(float t) override { m_sound->SetGain(sample(t)); }

 private:
  void restore() override { m_sound->SetGain(m_initial); }
  vucSound* m_sound;
  float m_initial;
};

// ---------------------------------------------------------------- particles

/// A particle system's status and rate, as one binding sees them.
class ParticleController {
 public:
  enum : int32_t { Start = 0, Stop = 1, Pause = 2, Clear = 3 };
  // Building a controller stops the system at once: m_status starts at -1, which differs from
  // Stop, so the call goes through and the system begins empty with its emitters off.
  explicit ParticleController(Ogre::ParticleSystem* system) : m_system(system) { setStatus(Stop); }
  void setStatus(int32_t status) {
    // The status is sent in each frame, so only a change may act; otherwise a clear key would
    // empty the system in each frame until the next key. An unknown status is remembered as well,
    // so clear, unknown, clear empties the system twice.
    if (status == m_status) return;
    m_status = status;
    switch (status) {
      case Start:
        // Pause and Stop leave the speed factor at 0, so a start has to bring the rate back as
        // well as turn the emitters on.
        m_system->setSpeedFactor(m_rate);
        enableEmitters(true);
        break;
      case Stop:
        enableEmitters(false);
        m_system->setSpeedFactor(0.0f);
        // At speed 0 the living particles would no longer age and would stay in view, so they are
        // removed.
        m_system->clear();
        break;
      // The emitters keep their state and the particles stay where they are; a later Start resumes
      // from there.
      case Pause: m_system->setSpeedFactor(0.0f); break;
      case Clear: m_system->clear(); break;
      default: break;
    }
  }
  int32_t getStatus() const { return m_status; }
  // Only stores the rate for the next Start; a running system has to be given the speed
  // separately, as ParticleRateBinding::apply does.
  void setRate(float rate) { m_rate = rate; }
  Ogre::ParticleSystem* system() const { return m_system; }

 private:
  void enableEmitters(bool on) {
    for (unsigned short k = 0; k < m_system->getNumEmitters(); ++k) m_system->getEmitter(k)->setEnabled(on);
  }
  Ogre::ParticleSystem* m_system;
  float m_rate = 1.0f;
  int32_t m_status = -1;
};

class ParticleRateBinding : public KeyedBinding<float> {
 public:
  ParticleRateBinding(Ogre::ParticleSystem* system, Keys<float> keys, bool reset)
      : KeyedBinding(std::move(keys), reset), m_controller(system), m_initial(system->getSpeedFactor()) {
    m_keys.insertInitial(m_initial);
    keysReady();
  }
  void setTimePosition(float t) override { apply(sample(t)); }

 private:
  void apply(float rate) {
    m_controller.setRate(rate);
    m_controller.system()->setSpeedFactor(rate);
  }
  void restore() override { apply(m_initial); }
  ParticleController m_controller;
  float m_initial;
};

class ParticleStatusBinding : public KeyedBinding<int32_t> {
 public:
  ParticleStatusBinding(Ogre::ParticleSystem* system, Keys<int32_t> keys, bool reset)
      : KeyedBinding(std::move(keys), reset), m_controller(system) {
    keysReady();
  }
  void setTimePosition(float t) override {
    // Before the first key the system keeps the stopped state its controller gave it.
    if (!beforeFirstKey(t)) m_controller.setStatus(sample(t, true));
  }

 private:
  void restore() override {
    if (m_controller.getStatus() != ParticleController::Stop) m_controller.setStatus(ParticleController::Stop);
  }
  ParticleController m_controller;
};

// ---------------------------------------------------------------- media

class Media {
 public:
  virtual ~Media() = default;
  virtual void setStatus(int32_t status) = 0;
  virtual int32_t getStatus() = 0;
};

class VideoMedia : public Media {
 public:
  explicit VideoMedia(vucOgreVideoSource* source) : m_source(source) {}
  void setStatus(int32_t status) override {
    // Codes outside the range from SS_PLAY to SS_STOP, such as the one for an unknown word, never
    // reach the source.
    if (status >= SS_PLAY && status <= SS_STOP) m_source->setStatus(status);
  }
  int32_t getStatus() override {
    const int32_t status = m_source->getStatus();
    // Whatever else the source reports becomes SS_NONE, so the binding only has to compare the
    // known codes.
    return status >= SS_PLAY && status <= SS_STOP ? status : SS_NONE;
  }

 private:
  vucOgreVideoSource* m_source;
};

class SoundMedia : public Media {
 public:
  explicit SoundMedia(vucSound* sound) : m_sound(sound) {}
  void setStatus(int32_t status) override {
    switch (status) {
      case SS_PLAY:
      case SS_LOOP:
        // A sound that is already playing is not started again; going from play to loop just
        // changes the loop flag and does not interrupt it.
        if (!m_sound->IsPlaying()) m_sound->Play();
        m_sound->SetLoop(status == SS_LOOP);
        break;
      case SS_PAUSE:
        if (!m_sound->IsPaused()) m_sound->Pause();
        break;
      case SS_STOP: m_sound->Stop(); break;
      default: break;
    }
  }
  int32_t getStatus() override {
    // Playing is tested before paused, and a sound that is neither counts as stopped.
    if (m_sound->IsPlaying()) return m_sound->GetLoop() ? SS_LOOP : SS_PLAY;
    return m_sound->IsPaused() ? SS_PAUSE : SS_STOP;
  }

 private:
  vucSound* m_sound;
};

class MediaStatusBinding : public KeyedBinding<int32_t> {
 public:
  MediaStatusBinding(std::unique_ptr<Media> media, Keys<int32_t> keys, bool reset)
      : KeyedBinding(std::move(keys), reset), m_media(std::move(media)) {
    keysReady();
  }
  void setTimePosition(float t) override {
    if (beforeFirstKey(t)) return;
    const int32_t status = sample(t, true);
    // The comparison is with what the medium reports now, not with the status of the previous
    // frame, so a change made from elsewhere is noticed.
    if (status != m_media->getStatus()) m_media->setStatus(status);
  }

 private:
  void restore() override { m_media->setStatus(SS_STOP); }
  std::unique_ptr<Media> m_media;
};

// ---------------------------------------------------------------- visibility, materials, cameras

class VisibleBinding : public KeyedBinding<bool> {
 public:
  VisibleBinding(vucOgreScenette::Node3D* node, vucOgreScenette::Object* object, Keys<bool> keys, bool reset)
      : KeyedBinding(std::move(keys), reset),
        m_node(node),
        m_object(object),
        m_initial(node ? node->isVisible() : object->isVisible()) {
    keysReady();
  }
  void setTimePosition(float t) override {
    if (!beforeFirstKey(t)) apply(sample(t, true));
  }

 private:
  void apply(bool visible) {
    if (m_node)
      m_node->setVisible(visible);
    else
      m_object->setVisible(visible);
  }
  void restore() override { apply(m_initial); }
  vucOgreScenette::Node3D* m_node;
  vucOgreScenette::Object* m_object;
  bool m_initial;
};

// Each key is either a material name or a selector, a space and a material name. With op set, the
// selector picks sub-entities by number or sub-mesh name; with op replace, by the name of the
// material they have at the moment.
class EntityMaterialNameBinding : public KeyedBinding<std::string> {
 public:
  EntityMaterialNameBinding(vucOgreScenette& scene, Ogre::Entity* entity, std::string op, Keys<std::string> keys,
                            bool reset)
      : KeyedBinding(std::move(keys), reset), m_scene(scene), m_entity(entity), m_op(std::move(op)) {
    for (size_t k = 0; k < entity->getNumSubEntities(); ++k)
      m_initial.push_back({entity->getSubEntity(k)->getMaterialName(), false});
    keysReady();
  }
  void setTimePosition(float t) override {
    // At most three parts come back, and only the first two are read. "head Skin" gives the
    // selector head and the material Skin; "Skin" alone and "* Skin" give an empty selector, which
    // means all sub-entities. An empty text changes nothing.
    const std::vector<std::string> parts = Ogre::StringUtil::split(sample(t, true), " ", 2);
    if (parts.empty()) return;
    std::string material = parts.size() == 1 ? parts[0] : parts[1];
    std::string selector = parts.size() == 1 || parts[0] == "*" ? std::string() : parts[0];
    // Keys name materials as the scene description does; where the scene holds its own clone of
    // one, the clone is what has to be assigned.
    const std::string clone = m_scene.cloneOfSceneMaterial(material);
    if (!clone.empty()) material = clone;
    const size_t count = m_entity->getNumSubEntities();
    if (m_op == "set") {
      if (selector.empty()) {
        for (size_t k = 0; k < count; ++k) give(k, material);
      } else if (IsNumber(selector)) {
        const unsigned long index = std::stoul(selector);
        if (index < count) give(index, material);
      } else {
        for (size_t k = 0; k < count; ++k)
          if (Ogre::StringUtil::match(SubMeshName(k), selector, true))
            give(k, material);
      }
    } else if (m_op == "replace") {
      for (size_t k = 0; k < count; ++k) {
        std::string current = m_entity->getSubEntity(k)->getMaterialName();
        // A sub-entity may already wear a clone, whose name differs from the one written in the
        // key. The name is translated back first, so that selectors written with scene names still
        // match.
        const std::string scene = m_scene.sceneMaterialOfClone(current);
        if (!scene.empty()) current = scene;
        if (!selector.empty() && !Ogre::StringUtil::match(current, selector, true)) continue;
        give(k, material);
      }
    }
  }

  /// Digits whose value fits 32 bits unsigned (leading zeros allowed).
  static bool IsNumber(const std::string& text) {
    if (text.empty()) return false;
    uint64_t value = 0;
    for (char c : text) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + static_cast<uint64_t>(c - '0');
      // Tested after each digit, so the 64-bit value cannot overflow however long the text is.
      // 4294967295 passes and 4294967296 does not, which also means std::stoul never throws on a
      // text accepted here, even where unsigned long has 32 bits.
      if (value > UINT32_MAX) return false;
    }
    return true;
  }

 private:
  std::string SubMeshName(size_t index) const {
    // The map leads from name to index, so finding a name means walking through it; an index with
    // several names gets the first one found.
    for (const auto& entry : m_entity->getMesh()->getSubMeshNameMap())
      if (entry.second == index) return entry.first;
    return std::string();
  }
  void give(size_t index, const std::string& material) {
    m_entity->getSubEntity(index)->setMaterialName(material);
    // The mark limits restore to the sub-entities this binding has changed, so materials given to
    // the others by someone else survive.
    m_initial[index].second = true;
  }
  void restore() override {
    // The second bound covers an entity that has fewer sub-entities now than when the binding was
    // made.
    for (size_t k = 0; k < m_initial.size() && k < m_entity->getNumSubEntities(); ++k)
      if (m_initial[k].second) {
        m_entity->getSubEntity(k)->setMaterialName(m_initial[k].first);
        // Once put back, the sub-entity counts as untouched, so a repeated disable does not
        // overwrite a material set in the meantime.
        m_initial[k].second = false;
      }
  }
  vucOgreScenette& m_scene;
  Ogre::Entity* m_entity;
  std::string m_op;
  std::vector<std::pair<std::string, bool>> m_initial;  // creation-time material, changed mark
};

class CameraBinding : public KeyedBinding<std::string> {
 public:
  CameraBinding(vucOgreScenette& scene, Keys<std::string> keys, bool reset)
      : KeyedBinding(std::move(keys), reset), m_scene(scene) {
    keysReady();
  }
  void setTimePosition(float t) override {
    const std::string name = sample(t, true);
    // A camera is selected only when the key's name changes, so a choice made elsewhere between
    // two keys is not overridden in each frame.
    if (name == m_applied) return;
    m_applied = name;
    m_scene.selectCamera(name);
  }
  // Replaces the base version, because the state to return to is the camera in use when the
  // binding is enabled, not the one at creation. The other kinds take their initial state in the
  // constructor.
  void setEnabled(bool enabled) override {
    m_enabled = enabled;
    if (enabled) {
      // Forgetting the applied name makes the next frame select the keyed camera again, even if
      // the same key was in force before the binding was disabled.
      m_applied.clear();
      m_saved = m_scene.getCurrentCameraName();
    } else if (m_reset) {
      m_scene.selectCamera(m_saved);
    }
  }

 private:
  void restore() override {}
  vucOgreScenette& m_scene;
  std::string m_applied;
  std::string m_saved;
};

// A thin shell around an OGRE animation state. Weight, loop, length and enabled flag live in that
// state alone, and OGRE blends the skeleton from it, so there are no keys and no accumulator. The
// entity owns the state and must outlive the binding.
class MeshBinding : public OgreBinding {
 public:
  MeshBinding(Ogre::AnimationState* state, bool reset) : m_state(state), m_reset(reset) {}
  // The time is passed on unwrapped, since the animation state itself wraps or clamps it according
  // to its loop flag.
  void setTimePosition(float t) override { m_state->setTimePosition(t); }
  float getLength() override { return m_state->getLength(); }
  void resetTarget() override {}
  void setWeight(float weight) override { m_state->setWeight(weight); }
  float getWeight() override { return m_state->getWeight(); }
  // Without reset, disabling leaves OGRE's animation running where it was.
  void setEnabled(bool enabled) override {
    if (enabled || m_reset) m_state->setEnabled(enabled);
  }
  bool getEnabled() override { return m_state->getEnabled(); }
  void setLoop(bool loop) override { m_state->setLoop(loop); }
  bool getLoop() override { return m_state->getLoop(); }

 private:
  Ogre::AnimationState* m_state;
  bool m_reset;
};

// ---------------------------------------------------------------- scenario

class ScenarioBinding : public OgreBinding {
 public:
  ScenarioBinding(vucOgreScenette& scene, const vucScenette& description) {
    for (const vuScenette::Action& action : description.scenario) {
      const bool start = action.op == "start";
      // Actions other than start and stop are dropped, so they do not add to the length either.
      if (!start && action.op != "stop") continue;
      auto& animations = scene.animations();
      auto found = animations.find(action.target);
      // An action may name an animation that has no entry; an empty one is then created so that
      // the entry has something to point to. The entries keep addresses into this container, so
      // its elements must not move or be removed while the scenario exists.
      if (found == animations.end()) found = animations.try_emplace(action.target).first;
      m_entries.push_back({action.time, start, &found->second});
    }
    std::stable_sort(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) {
      // At equal times stops come before starts, so an animation both stopped and started at 5 is
      // running afterwards, with its local time counted from 5. Otherwise the order of the
      // description is kept.
      return a.time < b.time || (a.time == b.time && !a.start && b.start);
    });
    m_length = m_entries.empty() ? 0.0f : m_entries.back().time;
  }
  void setTimePosition(float t) override {
    // Handles every action passed since the last call, in order, so a long frame cannot skip one.
    for (; m_cursor < m_entries.size() && m_entries[m_cursor].time <= t; ++m_cursor) {
      const Entry& entry = m_entries[m_cursor];
      if (entry.start) {
        // The planned time is stored, not the time of the frame. An action at 2.0 first seen at
        // 2.03 puts the animation at 0.03, so it does not lag by a part of a frame. Starting a
        // running animation again sets its time back.
        m_active[entry.animation] = entry.time;
        entry.animation->setEnabled(true);
      } else {
        // Once it is out of the map its time is no longer written, so the animation keeps the last
        // local time it had.
        m_active.erase(entry.animation);
        entry.animation->setEnabled(false);
      }
    }
    for (auto& active : m_active) {
      active.first->timePosition = t - active.second;
      // Marks the animation as having a new time to apply; the scenario itself does not touch its
      // bindings.
      active.first->dirty = true;
    }
  }
  float getLength() override { return m_length; }
  void resetTarget() override {}
  void setWeight(float weight) override { m_weight = weight; }
  float getWeight() override { return m_weight; }
  void setEnabled(bool enabled) override { m_enabled = enabled; }
  bool getEnabled() override { return m_enabled; }
  void setLoop(bool loop) override { m_loop = loop; }
  bool getLoop() override { return m_loop; }

 private:
  struct Entry {
    float time;
    bool start;
    vucOgreScenette::Animation* animation;
  };
  std::vector<Entry> m_entries;
  size_t m_cursor = 0;  // never moves back: the scenario plays once per build
  std::map<vucOgreScenette::Animation*, float> m_active;  // start times
  float m_length = 0.0f;
  float m_weight = 1.0f;
  bool m_enabled = false;
  bool m_loop = false;
};

// ---------------------------------------------------------------- target lookups

bool IsIndex(const std::string& text) { return EntityMaterialNameBinding::IsNumber(text); }

// Empty: the best technique; digits: a supported technique by index; else by name.
Ogre::Technique* FindTechnique(const Ogre::MaterialPtr& material, const std::string& selector) {
  if (!material) return nullptr;
  try {
    if (selector.empty()) return material->getBestTechnique(0);
    if (IsIndex(selector)) {
      const unsigned long index = std::stoul(selector);
      // The number counts supported techniques only, so the same selector may pick another
      // technique on different hardware. A technique named with digits only cannot be reached by
      // its name.
      const auto& supported = material->getSupportedTechniques();
      return index < supported.size() ? supported[index] : nullptr;
    }
    return material->getTechnique(selector);
  } catch (const Ogre::Exception&) {
    return nullptr;
  }
}

Ogre::Pass* FindPass(Ogre::Technique* technique, const std::string& selector) {
  // Takes the null of a failed technique lookup and hands it on, as FindTextureUnit does with a
  // failed pass.
  if (!technique) return nullptr;
  try {
    if (selector.empty()) return technique->getNumPasses() > 0 ? technique->getPass(0) : nullptr;
    if (IsIndex(selector)) {
      const unsigned long index = std::stoul(selector);
      // The range is checked before the number is narrowed: cast first, 65536 would become 0 and
      // select the first pass.
      return index < technique->getNumPasses() ? technique->getPass(static_cast<unsigned short>(index)) : nullptr;
    }
    return technique->getPass(selector);
  } catch (const Ogre::Exception&) {
    return nullptr;
  }
}

Ogre::TextureUnitState* FindTextureUnit(Ogre::Pass* pass, const std::string& selector) {
  if (!pass) return nullptr;
  try {
    if (selector.empty())
      return pass->getNumTextureUnitStates() > 0 ? pass->getTextureUnitState(static_cast<unsigned short>(0)) : nullptr;
    if (IsIndex(selector)) {
      const unsigned long index = std::stoul(selector);
      return index < pass->getNumTextureUnitStates() ? pass->getTextureUnitState(static_cast<unsigned short>(index))
                                                     : nullptr;
    }
    return pass->getTextureUnitState(selector);
  } catch (const Ogre::Exception&) {
    return nullptr;
  }
}

// What one bind resolves and reads.
class BindContext {
 public:
  BindContext(vucOgreScenette& scene, const vucScenette& description, const vuScenette::Binding& bind)
      : scene(scene), description(description), bind(bind), reset(bind.getOption("reset", true)) {}

  /// The track; throws "Invalid track" for an unknown name; null when it has no key.
  const vucScenette::Track* track() const {
    auto found = description.tracks.find(bind.track);
    if (found == description.tracks.end()) throw vucOgreScenette::Exception(kInvalidTrack);
    return found->second.empty() ? nullptr : &found->second;
  }
  Ogre::Pass* pass() const {
    // For texture and pass attributes the target is a material name, and the options technique,
    // pass and texture_unit narrow it down, each falling back to a default when absent.
    Ogre::MaterialPtr material = scene.findMaterial(bind.target, false);
    return FindPass(FindTechnique(material, bind.getOption("technique", "")), bind.getOption("pass", ""));
  }
  Ogre::TextureUnitState* unit() const { return FindTextureUnit(pass(), bind.getOption("texture_unit", "")); }
  vucOgreScenette::Object* object(int32_t kind) const {
    vucOgreScenette::Object* found = scene.findObject(bind.target, false);
    // An object of the right name but another kind counts as not found, which is what makes the
    // static_casts in the callers valid.
    return found && found->kind == kind ? found : nullptr;
  }

  vucOgreScenette& scene;
  const vucScenette& description;
  const vuScenette::Binding& bind;
  const bool reset;
};

// Pass colours take four numbers, the last being alpha. Light colours take three and get alpha 1,
// so in relative mode each such key adds 1 to the light's alpha.
template <class V>
Keys<V> ColourKeys(const vucScenette::Track& track, bool withAlpha) {
  return MakeKeys<V>(track, [withAlpha](const vuScenette::Any& any) {
    if (withAlpha) {
      const Ogre::Vector4 v = Read<Ogre::Vector4>(any);
      return Ogre::ColourValue(v.x, v.y, v.z, v.w);
    }
    const Ogre::Vector3 v = Read<Ogre::Vector3>(any);
    return Ogre::ColourValue(v.x, v.y, v.z, 1.0f);
  });
}

// Returns the base pointer, so that the two arms of a conditional expression can make different
// binding classes and still have one type.
template <class T, class... Args>
vuOgreScenetteBindingPtr Make(Args&&... args) {
  return std::make_unique<T>(std::forward<Args>(args)...);
}

/// Light colour (0 diffuse, 1 specular) or pass colour (0, 1, 2 emissive).
vuOgreScenetteBindingPtr ColourBinding(const BindContext& c, int which) {
  using Object = vucOgreScenette::Object;
  // Lights have no emissive colour, so for 2 the target goes straight to the material lookup.
  if (which < 2) {
    Object* named = c.scene.findObject(c.bind.target, false);
    if (named) {
      // An object of that name that is not a light blocks the pass alternative.
      if (named->kind != Object::Light) return nullptr;
      const vucScenette::Track* track = c.track();
      if (!track) return nullptr;
      return Make<ColorBinding>(std::make_unique<LightColour>(static_cast<Ogre::Light*>(named->get()), which),
                                ColourKeys<Ogre::ColourValue>(*track, false), c.bind.mode, c.reset);
    }
  }
  Ogre::Pass* pass = c.pass();
  if (!pass) return nullptr;
  const vucScenette::Track* track = c.track();
  if (!track) return nullptr;
  return Make<ColorBinding>(std::make_unique<PassColour>(pass, which), ColourKeys<Ogre::ColourValue>(*track, true),
                            c.bind.mode, c.reset);
}

// Returns null for whatever cannot be bound: an unknown attribute, a missing or unsuitable target,
// or a track without keys. Only an unknown track name and OGRE's exception for an unknown mesh
// animation get out.
vuOgreScenetteBindingPtr MakeBinding(const BindContext& c) {
  using Object = vucOgreScenette::Object;
  const std::string& keyword = c.bind.attribute;
  const Mode mode = c.bind.mode;
  const bool reset = c.reset;
  if (keyword == "position" || keyword == "orientation" || keyword == "scale") {
    vucOgreScenette::Node3D* node = c.scene.findNode(c.bind.target, false);
    // A node takes precedence over a material of the same name; the texture unit is looked up only
    // when there is no node. The choice also decides how the keys are read: three numbers or a
    // quaternion for a node, two numbers or one angle for a texture.
    Ogre::TextureUnitState* unit = node ? nullptr : c.unit();
    if (!node && !unit) return nullptr;
    const vucScenette::Track* track = c.track();
    if (!track) return nullptr;
    if (keyword == "position")
      return node ? Make<PositionBinding>(node, MakeKeys<Ogre::Vector3>(*track), mode, reset)
                  : Make<TexturePositionBinding>(unit, MakeKeys<Ogre::Vector2>(*track), mode, reset);
    if (keyword == "orientation") {
      if (node) return Make<OrientationBinding>(node, MakeKeys<Ogre::Quaternion>(*track), mode, reset);
      // Tracks hold texture angles in degrees; 180 becomes about 3.1416, as
      // TextureOrientationBinding expects. Blending afterwards gives the same result, since the
      // conversion is linear.
      auto degrees = [](const vuScenette::Any& any) { return Ogre::Degree(Read<float>(any)).valueRadians(); };
      return Make<TextureOrientationBinding>(unit, MakeKeys<float>(*track, degrees), mode, reset);
    }
    return node ? Make<ScaleBinding>(node, MakeKeys<Ogre::Vector3>(*track), mode, reset)
                : Make<TextureScaleBinding>(unit, MakeKeys<Ogre::Vector2>(*track), mode, reset);
  }
  if (keyword == "visible") {
    // Here the track is fetched before the target, so an unknown track name raises the exception
    // even when the target does not exist.
    const vucScenette::Track* track = c.track();
    vucOgreScenette::Node3D* node = c.scene.findNode(c.bind.target, false);
    Object* object = node ? nullptr : c.scene.findObject(c.bind.target, false);
    if ((!node && !object) || !track) return nullptr;
    return Make<VisibleBinding>(node, object, MakeKeys<bool>(*track), reset);
  }
  if (keyword == "mesh") {
    Object* object = c.object(Object::Entity);
    if (!object) return nullptr;
    // A name the mesh does not animate ends the load with OGRE's own exception.
    auto* entity = static_cast<Ogre::Entity*>(object->get());
    // The track name is used as the name of the mesh's animation; no track of the description is
    // read.
    return Make<MeshBinding>(entity->getAnimationState(c.bind.track), reset);
  }
  if (keyword == "material") {
    Object* object = c.object(Object::Entity);
    if (!object) return nullptr;
    const vucScenette::Track* track = c.track();
    if (!track) return nullptr;
    return Make<EntityMaterialNameBinding>(c.scene, static_cast<Ogre::Entity*>(object->get()),
                                           c.bind.getOption("op", "set"), MakeKeys<std::string>(*track), reset);
  }
  if (keyword == "status") {
    auto statusKeys = [](const vucScenette::Track& track, int32_t (*code)(const std::string&)) {
      return MakeKeys<int32_t>(track, [code](const vuScenette::Any& any) { return code(any.toString()); });
    };
    // Names are tried as a material, then a sound, then an object. A material of that name ends
    // the search, even when it shows no video and a sound of the same name exists.
    if (c.scene.findMaterial(c.bind.target, false)) {
      Ogre::TextureUnitState* unit = c.unit();
      vucOgreVideo* video = vucOgreVideo::find();
      if (!unit || !video || !video->getSource(unit->getTextureName())) return nullptr;
      const vucScenette::Track* track = c.track();
      if (!track) return nullptr;
      // The source is looked up again under the name this call returns, which need not be the
      // texture checked above. The call comes after the track check, so a bind without keys never
      // reaches it.
      vucOgreVideoSource* source = video->getSource(c.scene.videoTextureForStatus(unit));
      if (!source) return nullptr;
      return Make<MediaStatusBinding>(std::make_unique<VideoMedia>(source), statusKeys(*track, MediaStatusOf), reset);
    }
    if (vucSound* sound = c.scene.findSound(c.bind.target, false)) {
      const vucScenette::Track* track = c.track();
      if (!track) return nullptr;
      return Make<MediaStatusBinding>(std::make_unique<SoundMedia>(sound), statusKeys(*track, MediaStatusOf), reset);
    }
    Object* object = c.scene.findObject(c.bind.target, false);
    if (!object) return nullptr;
    const vucScenette::Track* track = c.track();
    // The track has been looked up by now, so a wrong track name is reported even for an object
    // that is not a particle system.
    if (object->kind != Object::Particle || !track) return nullptr;
    return Make<ParticleStatusBinding>(static_cast<Ogre::ParticleSystem*>(object->get()),
                                       statusKeys(*track, ParticleStatusOf), reset);
  }
  if (keyword == "texture") {
    Ogre::TextureUnitState* unit = c.unit();
    if (!unit) return nullptr;
    const vucScenette::Track* track = c.track();
    if (!track) return nullptr;
    return Make<TextureNameBinding>(unit, MakeKeys<std::string>(*track), reset);
  }
  if (keyword == "gain") {
    vucSound* sound = c.scene.findSound(c.bind.target, false);
    if (!sound) return nullptr;
    const vucScenette::Track* track = c.track();
    if (!track) return nullptr;
    return Make<SoundGainBinding>(sound, MakeKeys<float>(*track), reset);
  }
  if (keyword == "diffuse") return ColourBinding(c, 0);
  if (keyword == "specular") return ColourBinding(c, 1);
  if (keyword == "emissive") return ColourBinding(c, 2);
  if (keyword == "shininess") {
    Ogre::Pass* pass = c.pass();
    if (!pass) return nullptr;
    const vucScenette::Track* track = c.track();
    if (!track) return nullptr;
    return Make<PassShininessBinding>(pass, MakeKeys<float>(*track), mode, reset);
  }
  if (keyword == "range") {
    Object* object = c.object(Object::Light);
    if (!object) return nullptr;
    const vucScenette::Track* track = c.track();
    if (!track) return nullptr;
    return Make<LightRangeBinding>(static_cast<Ogre::Light*>(object->get()), MakeKeys<Ogre::Vector3>(*track), reset);
  }
  if (keyword == "rate") {
    Object* object = c.scene.findObject(c.bind.target, false);
    if (!object) return nullptr;
    const vucScenette::Track* track = c.track();
    if (object->kind != Object::Particle || !track) return nullptr;
    return Make<ParticleRateBinding>(static_cast<Ogre::ParticleSystem*>(object->get()), MakeKeys<float>(*track),
                                     reset);
  }
  if (keyword == "camera") {
    // The camera track acts on the scene as a whole, so a bind that names a target is not
    // accepted.
    if (!c.bind.target.empty()) return nullptr;
    const vucScenette::Track* track = c.track();
    if (!track) return nullptr;
    return Make<CameraBinding>(c.scene, MakeKeys<std::string>(*track), reset);
  }
  if (keyword == "custom") {
    Object* object = c.object(Object::Entity);
    if (!object) return nullptr;
    const vucScenette::Track* track = c.track();
    Ogre::SubEntity* sub =
        vuOgreScenetteFindSubEntity(static_cast<Ogre::Entity*>(object->get()), c.bind.getOption("sub", "0"));
    if (!sub || !track) return nullptr;
    // The default is cast to uint32_t to fix the type in which the option is read.
    return Make<CustomParameterBinding>(sub, c.bind.getOption("id", static_cast<uint32_t>(0)),
                                        MakeKeys<Ogre::Vector4>(*track), mode, reset);
  }
  if (keyword == "aab") {
    Object* object = c.object(Object::Entity);
    if (!object) return nullptr;
    const vucScenette::Track* track = c.track();
    if (!track) return nullptr;
    return Make<AxisAlignedBoxBinding>(static_cast<Ogre::Entity*>(object->get()), MakeKeys<Box>(*track), mode, reset);
  }
  return nullptr;
}
}  // namespace

// Takes a number or a sub-mesh name. An empty selector is not a number and is looked up as a name,
// unlike in the pass and technique lookups; OGRE's exception for an unknown name becomes null.
Ogre::SubEntity* vuOgreScenetteFindSubEntity(Ogre::Entity* entity, const std::string& selector) {
  if (!entity) return nullptr;
  try {
    if (IsIndex(selector)) {
      const unsigned long index = std::stoul(selector);
      return index < entity->getNumSubEntities() ? entity->getSubEntity(index) : nullptr;
    }
    return entity->getSubEntity(selector);
  } catch (const Ogre::Exception&) {
    return nullptr;
  }
}

// Adds one binding to out, or none when the bind has no usable target or keys. If making it
// throws, out is unchanged.
void vuOgreScenetteCreateBinding(vucOgreScenette& scene, const vucScenette& description,
                                 const vuScenette::Binding& bind, std::vector<vuOgreScenetteBindingPtr>& out) {
  vuOgreScenetteBindingPtr binding = MakeBinding(BindContext(scene, description, bind));
  if (!binding) return;
  // Set through the interface, so that for a mesh binding the flag reaches OGRE's animation state.
  binding->setLoop(bind.loop);
  out.push_back(std::move(binding));
}

vuOgreScenetteBindingPtr vuOgreScenetteCreateScenario(vucOgreScenette& scene, const vucScenette& description) {
  return std::make_unique<ScenarioBinding>(scene, description);
}

// Turns the description into live animations and then the scenario that runs them. The scenario
// has to come last: it creates an empty animation for each target it does not find, and
// try_emplace would not replace that with the described one.
void vucOgreScenette::build(const vucScenette& description, unsigned long creationFlags) {
  for (const auto& entry : description.animations) {
    const vuScenette::Animation& animation = entry.second;
    // With this flag, animations without any binds are left out. One whose binds all fail to
    // resolve is still created, since the test looks at the description and not at the bindings
    // made.
    if ((creationFlags & 2) && animation.binds.empty()) continue;
    // The smart pointers own the bindings until the whole animation is done, so an exception from
    // a later bind frees the earlier ones.
    std::vector<vuOgreScenetteBindingPtr> made;
    for (const vuScenette::Binding& bind : animation.binds) vuOgreScenetteCreateBinding(*this, description, bind, made);
    BindingList list;
    // The order of the binds is kept, because it decides how absolute values overwrite each other
    // and in what sequence relative rotations are applied.
    for (auto& binding : made) list.push_back(binding.release());  // the scene's clear deletes them
    m_animations.try_emplace(entry.first, entry.first, list, animation.loop, animation.length);
  }
  if (description.scenario.empty()) return;
  m_scenario.addBinding(vuOgreScenetteCreateScenario(*this, description).release());
  // The scenario runs from the start; other animations wait until an action or a caller enables
  // them.
  m_scenario.setEnabled(true);
}
