#pragma once
// Property tables of the scene description: a table of named typed values and
// a kind, and the kinds with their properties and defaults.
//
// Objects of every kind are stored as Object (ObjectMap holds them by value):
// the typed accessors of all object kinds are members of Object, and a kind
// lacking the property answers "Invalid property '<name>'".

#include <cstdint>
#include <map>
#include <string>
#include <typeinfo>
#include <vector>

#include "scene/Scenette/vuScenetteAny.h"
#include "scene/Scenette/vuScenetteKeys.h"

namespace vuScenette {

class PropertyTable {
 public:
  using Map = std::map<std::string, Any>;

  const std::type_info& kind() const { return *m_kind; }
  /// Throws "Invalid property '<name>'" when absent.
  const Any& get(const std::string& name) const;
  /// Inserts an empty value under a missing name.
  Any& operator[](const std::string& name);
  bool has(const std::string& name) const { return m_properties.count(name) != 0; }
  /// All values become copies of the other's; throws "Type mismatch" when the kinds differ.
  void copyValuesFrom(const PropertyTable& other);
  /// Kind and values become copies of the other's (resets an object to a kind).
  void assign(const PropertyTable& other);
  /// In name order.
  const Map& properties() const { return m_properties; }

  bool operator==(const PropertyTable& other) const;
  bool operator!=(const PropertyTable& other) const { return !(*this == other); }

 protected:
  explicit PropertyTable(const std::type_info& kind) : m_kind(&kind) {}
  void setKind(const std::type_info& kind) { m_kind = &kind; }
  template <class T>
  const T& value(const char* name) const {
    return get(name).cast<T>();
  }
  template <class T>
  T& value(const char* name) {
    return (*this)[name].cast<T>();
  }
  template <class T>
  void setValue(const char* name, const T& value) {
    (*this)[name].assign(value);
  }

 private:
  Map m_properties;
  const std::type_info* m_kind;
};

class Environment : public PropertyTable {
 public:
  Environment();
  const Vector3<float>& getAmbient() const { return value<Vector3<float>>(vuScenetteKey::Ambient); }
  void setAmbient(const Vector3<float>& v) { setValue(vuScenetteKey::Ambient, v); }
  const std::string& getCamera() const { return value<std::string>(vuScenetteKey::Camera); }
  void setCamera(const std::string& v) { setValue(vuScenetteKey::Camera, v); }
  const Vector3<float>& getBackground() const { return value<Vector3<float>>(vuScenetteKey::Background); }
  void setBackground(const Vector3<float>& v) { setValue(vuScenetteKey::Background, v); }
};

class Shadow : public PropertyTable {
 public:
  using Technique = ShadowTechnique;
  using CameraSetup = ShadowCameraSetup;

  Shadow();
  Technique getTechnique() const { return value<Technique>(vuScenetteKey::Technique); }
  void setTechnique(Technique v) { setValue(vuScenetteKey::Technique, v); }
  /// Texture size, texture count.
  const Vector2<uint32_t>& getSize() const { return value<Vector2<uint32_t>>(vuScenetteKey::Size); }
  void setSize(const Vector2<uint32_t>& v) { setValue(vuScenetteKey::Size, v); }
  float getDistance() const { return value<float>(vuScenetteKey::Distance); }
  void setDistance(float v) { setValue(vuScenetteKey::Distance, v); }
  const Vector3<float>& getColor() const { return value<Vector3<float>>(vuScenetteKey::Color); }
  void setColor(const Vector3<float>& v) { setValue(vuScenetteKey::Color, v); }
  bool getSelf() const { return value<bool>(vuScenetteKey::Self); }
  void setSelf(bool v) { setValue(vuScenetteKey::Self, v); }
  CameraSetup getSetup() const { return value<CameraSetup>(vuScenetteKey::Setup); }
  void setSetup(CameraSetup v) { setValue(vuScenetteKey::Setup, v); }
};

/// One custom shader parameter of an entity's sub-entity.
struct EntityCustom {
  std::string sub;
  int32_t id = 0;
  Vector4<float> value;
  bool operator==(const EntityCustom& o) const {
    return sub == o.sub && id == o.id && value == o.value;
  }
};
using EntityCustomList = std::vector<EntityCustom>;
VU_SCENETTE_ANY_TYPE(EntityCustomList);

class Object : public PropertyTable {
 public:
  /// The plain kind: "priority" and "visible" only.
  Object();

  int32_t getPriority() const { return value<int32_t>(vuScenetteKey::Priority); }
  void setPriority(int32_t v) { setValue(vuScenetteKey::Priority, v); }
  /// Also reads a value held as text; true when it is empty or not a boolean word.
  bool getVisible() const;
  void setVisible(bool v) { setValue(vuScenetteKey::Visible, v); }

  // Entity and Particle.
  void getShadow(bool& cast, bool& second) const;
  void setShadow(bool cast, bool second) { setValue(vuScenetteKey::Shadow, Vector2<bool>{cast, second}); }
  // Entity.
  const std::string& getMesh() const { return value<std::string>(vuScenetteKey::Mesh); }
  void setMesh(const std::string& v) { setValue(vuScenetteKey::Mesh, v); }
  EntityCustomList& getCustoms() { return value<EntityCustomList>(vuScenetteKey::Customs); }
  const EntityCustomList& getCustoms() const { return value<EntityCustomList>(vuScenetteKey::Customs); }
  void setCustoms(const EntityCustomList& v) { setValue(vuScenetteKey::Customs, v); }
  // Light. getShadow and getType also read a value held as text; getShadow
  // answers true when it is empty or not a boolean word, getType point when
  // empty and "Invalid light type" for another word.
  bool getShadow() const;
  void setShadow(bool cast) { setValue(vuScenetteKey::LightShadow, cast); }
  LightType getType() const;
  void setType(LightType v) { setValue(vuScenetteKey::Type, v); }
  const Vector3<float>& getDiffuse() const { return value<Vector3<float>>(vuScenetteKey::Diffuse); }
  void setDiffuse(const Vector3<float>& v) { setValue(vuScenetteKey::Diffuse, v); }
  const Vector3<float>& getSpecular() const { return value<Vector3<float>>(vuScenetteKey::Specular); }
  void setSpecular(const Vector3<float>& v) { setValue(vuScenetteKey::Specular, v); }
  /// Range, constant, linear, quadratic.
  const Vector4<float>& getAttenuation() const { return value<Vector4<float>>(vuScenetteKey::Attenuation); }
  void setAttenuation(const Vector4<float>& v) { setValue(vuScenetteKey::Attenuation, v); }
  /// Spotlight inner and outer angle in degrees, falloff.
  const Vector3<float>& getRange() const { return value<Vector3<float>>(vuScenetteKey::Range); }
  void setRange(const Vector3<float>& v) { setValue(vuScenetteKey::Range, v); }
  float getPower() const { return value<float>(vuScenetteKey::Power); }
  void setPower(float v) { setValue(vuScenetteKey::Power, v); }
  // Particle.
  const std::string& getTemplate() const { return value<std::string>(vuScenetteKey::Template); }
  void setTemplate(const std::string& v) { setValue(vuScenetteKey::Template, v); }
  float getRate() const { return value<float>(vuScenetteKey::Rate); }
  void setRate(float v) { setValue(vuScenetteKey::Rate, v); }
  bool getActive() const { return value<bool>(vuScenetteKey::Active); }
  void setActive(bool v) { setValue(vuScenetteKey::Active, v); }
  // Camera.
  CameraProjection getProjection() const { return value<CameraProjection>(vuScenetteKey::Projection); }
  void setProjection(CameraProjection v) { setValue(vuScenetteKey::Projection, v); }
  /// Near and far clip distances.
  const Vector2<float>& getClips() const { return value<Vector2<float>>(vuScenetteKey::Clips); }
  void setClips(const Vector2<float>& v) { setValue(vuScenetteKey::Clips, v); }
  float getAspect() const { return value<float>(vuScenetteKey::Aspect); }
  void setAspect(float v) { setValue(vuScenetteKey::Aspect, v); }
  /// Vertical field of view in degrees.
  float getFovy() const { return value<float>(vuScenetteKey::Fovy); }
  void setFovy(float v) { setValue(vuScenetteKey::Fovy, v); }

 protected:
  explicit Object(const std::type_info& kind);
};

class Entity : public Object {
 public:
  using Custom = EntityCustom;
  using CustomList = EntityCustomList;
  Entity();
};

class Light : public Object {
 public:
  using Type = LightType;
  Light();
};

class Particle : public Object {
 public:
  Particle();
};

class Camera : public Object {
 public:
  using Projection = CameraProjection;
  Camera();
};

class Node3D;
using Node3DMap = std::map<std::string, Node3D>;
using ObjectMap = std::map<std::string, Object>;
VU_SCENETTE_ANY_TYPE(Node3DMap);
VU_SCENETTE_ANY_TYPE(ObjectMap);

class Node3D : public PropertyTable {
 public:
  using Node3DMap = vuScenette::Node3DMap;
  using ObjectMap = vuScenette::ObjectMap;

  Node3D();

  int32_t getPriority() const { return value<int32_t>(vuScenetteKey::Priority); }
  void setPriority(int32_t v) { setValue(vuScenetteKey::Priority, v); }
  bool getVisible() const { return value<bool>(vuScenetteKey::NodeVisible); }
  void setVisible(bool v) { setValue(vuScenetteKey::NodeVisible, v); }
  bool getShowBox() const { return value<bool>(vuScenetteKey::ShowBox); }
  void setShowBox(bool v) { setValue(vuScenetteKey::ShowBox, v); }
  const Vector3<float>& getPosition() const { return value<Vector3<float>>(vuScenetteKey::Position); }
  void setPosition(const Vector3<float>& v) { setValue(vuScenetteKey::Position, v); }
  const Vector3<float>& getScale() const { return value<Vector3<float>>(vuScenetteKey::Scale); }
  void setScale(const Vector3<float>& v) { setValue(vuScenetteKey::Scale, v); }
  /// Quaternion x, y, z, w.
  const Vector4<float>& getOrientation() const { return value<Vector4<float>>(vuScenetteKey::Orientation); }
  void setOrientation(const Vector4<float>& v) { setValue(vuScenetteKey::Orientation, v); }

  Node3DMap& getChildren() { return value<Node3DMap>(vuScenetteKey::Children); }
  const Node3DMap& getChildren() const { return value<Node3DMap>(vuScenetteKey::Children); }
  ObjectMap& getObjects() { return value<ObjectMap>(vuScenetteKey::Objects); }
  const ObjectMap& getObjects() const { return value<ObjectMap>(vuScenetteKey::Objects); }

  /// The child of that name, created with the defaults when absent.
  Node3D& child(const std::string& name);
  /// The object of that name, created of the plain kind when absent.
  Object& object(const std::string& name);
  /// A copy of the whole node (or object, kind included) under the name.
  void setChild(const std::string& name, const Node3D& node);
  void setObject(const std::string& name, const Object& object);
  void removeChild(const std::string& name);
  void removeObject(const std::string& name);
  /// Empties the objects, then the children.
  void clearNode();
};

// The containers print and parse nothing (vuScenetteProperties.cpp).
#define VU_SCENETTE_SILENT_VALUE(T)                                  \
  template <>                                                        \
  std::istream& Any::AnyValue<T>::read(std::istream& in);            \
  template <>                                                        \
  std::ostream& Any::AnyValue<T>::write(std::ostream& out) const;    \
  template <>                                                        \
  bool Any::AnyValue<T>::equals(const Value& other) const;           \
  extern template class Any::AnyValue<T>
VU_SCENETTE_SILENT_VALUE(EntityCustomList);
VU_SCENETTE_SILENT_VALUE(Node3DMap);
VU_SCENETTE_SILENT_VALUE(ObjectMap);
#undef VU_SCENETTE_SILENT_VALUE

}  // namespace vuScenette
