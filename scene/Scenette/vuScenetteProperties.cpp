/*
 * Gives the scene kinds their default properties and implements the table operations they share. A
 * constructor passes its typeid down as the kind and fills the table through setValue; most typed
 * getters later cast the entry to the exact type stored, so the type chosen for a default matters
 * as much as its value. Nodes keep their children and objects as containers inside the same table,
 * so copying or comparing a node takes in the whole subtree below it.
 */
#include "scene/Scenette/vuScenetteProperties.h"

#include <istream>
#include <ostream>
#include <utility>

#include "scene/Scenette/vuScenetteKeys.h"

namespace vuScenette {

namespace {
const char kInvalidProperty[] = "Invalid property '";
const char kTypeMismatch[] = "Type mismatch";
}  // namespace

// Containers: nothing printed, nothing read.
#define VU_SCENETTE_SILENT_VALUE(T)                                                   \
  template <>                                                                         \
  std::istream& Any::AnyValue<T>::read(std::istream& in) {                            \
    return in;                                                                        \
  }                                                                                   \
  template <>                                                                         \
  std::ostream& Any::AnyValue<T>::write(std::ostream& out) const {                    \
    return out;                                                                       \
  }                                                                                   \
  template <>                                                                         \
  bool Any::AnyValue<T>::equals(const Value& other) const {                           \
    return other.type() == typeid(T) && static_cast<const AnyValue&>(other).m_value == m_value; \
  }                                                                                   \
  template class Any::AnyValue<T>
// Equality is the container's own ==, so comparing two Node3DMap values descends through
// PropertyTable::operator== into every level. The instantiation here pairs with the extern
// template declaration in the header.
VU_SCENETTE_SILENT_VALUE(EntityCustomList);
VU_SCENETTE_SILENT_VALUE(Node3DMap);
VU_SCENETTE_SILENT_VALUE(ObjectMap);
#undef VU_SCENETTE_SILENT_VALUE

const Any& PropertyTable::get(const std::string& name) const {
  auto entry = m_properties.find(name);
  if (entry == m_properties.end()) throw Exception(kInvalidProperty + name + "'");
  return entry->second;
}

// setValue relies on the insertion: a new name first gets an empty Any, which assign then fills.
Any& PropertyTable::operator[](const std::string& name) { return m_properties[name]; }

void PropertyTable::copyValuesFrom(const PropertyTable& other) {
  // The kinds are compared as type_info objects, not as pointers, and before anything is changed,
  // so a mismatch leaves the table untouched.
  if (*m_kind != *other.m_kind) throw Exception(kTypeMismatch);
  if (&other == this) return;
  Map copy(other.m_properties);  // the other table may live inside this one
  m_properties.swap(copy);
}

void PropertyTable::assign(const PropertyTable& other) {
  if (&other == this) return;
  Map copy(other.m_properties);
  m_properties.swap(copy);
  // After the swap the old values live on in the local map until return, so the other table can
  // still be read here even when it was nested inside them.
  m_kind = other.m_kind;
}

bool PropertyTable::operator==(const PropertyTable& other) const {
  return *m_kind == *other.m_kind && m_properties == other.m_properties;
}

Environment::Environment() : PropertyTable(typeid(Environment)) {
  setValue(vuScenetteKey::Ambient, Vector3<float>{0, 0, 0});
  setValue(vuScenetteKey::Camera, std::string());
  setValue(vuScenetteKey::Background, Vector3<float>{0, 0, 0});
}

Shadow::Shadow() : PropertyTable(typeid(Shadow)) {
  setValue(vuScenetteKey::Technique, ShadowTechnique::None);
  setValue(vuScenetteKey::Size, Vector2<uint32_t>{1024, 1});
  setValue(vuScenetteKey::Distance, 10000.0f);
  setValue(vuScenetteKey::Color, Vector3<float>{0, 0, 0});
  setValue(vuScenetteKey::Self, false);
  setValue(vuScenetteKey::Setup, ShadowCameraSetup::Uniform);
}

Object::Object() : Object(typeid(Object)) {}

// Derived kinds run this first and then add their own entries. They add no data members, so
// storing an Entity or a Light by value as an Object keeps its kind and all its properties.
Object::Object(const std::type_info& kind) : PropertyTable(kind) {
  setValue(vuScenetteKey::Priority, int32_t{0});
  setValue(vuScenetteKey::Visible, true);
}

bool Object::getVisible() const {
  // The starting value is the answer when the conversion leaves it alone, as it does for an empty
  // entry.
  bool visible = true;
  get(vuScenetteKey::Visible).convertTo(visible);
  return visible;
}

void Object::getShadow(bool& cast, bool& second) const {
  // Lights use the same key "shadow" but hold a plain bool there, so this overload throws "Bad
  // type" on a light.
  const Vector2<bool>& flags = value<Vector2<bool>>(vuScenetteKey::Shadow);
  cast = flags.x;
  second = flags.y;
}

bool Object::getShadow() const { return get(vuScenetteKey::LightShadow).as<bool>(true); }

// The default fallback is LightType(), value 0, which is Point.
LightType Object::getType() const { return get(vuScenetteKey::Type).as<LightType>(); }

Entity::Entity() : Object(typeid(Entity)) {
  setValue(vuScenetteKey::Shadow, Vector2<bool>{true, false});
  setValue(vuScenetteKey::Mesh, std::string());
  setValue(vuScenetteKey::Customs, EntityCustomList());
}

Light::Light() : Object(typeid(Light)) {
  setValue(vuScenetteKey::Type, LightType::Point);
  setValue(vuScenetteKey::LightShadow, true);
  setValue(vuScenetteKey::Diffuse, Vector3<float>{1, 1, 1});
  setValue(vuScenetteKey::Specular, Vector3<float>{0, 0, 0});
  // Range 100000 with constant 1 and zero linear and quadratic terms: by default distance adds no
  // fading within the range.
  setValue(vuScenetteKey::Attenuation, Vector4<float>{100000, 1, 0, 0});
  setValue(vuScenetteKey::Range, Vector3<float>{30, 40, 1});
  setValue(vuScenetteKey::Power, 1.0f);
}

Particle::Particle() : Object(typeid(Particle)) {
  setValue(vuScenetteKey::Shadow, Vector2<bool>{true, false});
  setValue(vuScenetteKey::Template, std::string());
  setValue(vuScenetteKey::Rate, 1.0f);
  setValue(vuScenetteKey::Active, true);
}

Camera::Camera() : Object(typeid(Camera)) {
  setValue(vuScenetteKey::Projection, CameraProjection::Perspective);
  setValue(vuScenetteKey::Clips, Vector2<float>{1, 5000});
  // An aspect of 4:3.
  setValue(vuScenetteKey::Aspect, 1.333333f);
  setValue(vuScenetteKey::Fovy, 45.0f);
}

Node3D::Node3D() : PropertyTable(typeid(Node3D)) {
  setValue(vuScenetteKey::Priority, int32_t{0});
  setValue(vuScenetteKey::NodeVisible, true);
  setValue(vuScenetteKey::ShowBox, false);
  setValue(vuScenetteKey::Position, Vector3<float>{0, 0, 0});
  setValue(vuScenetteKey::Scale, Vector3<float>{1, 1, 1});
  // The identity rotation; w is the last component here.
  setValue(vuScenetteKey::Orientation, Vector4<float>{0, 0, 0, 1});
  // Both containers must exist from the start, because getChildren and getObjects cast the entry
  // and an empty one throws "Null value". The maps start empty, so constructing a node does not
  // recurse.
  setValue(vuScenetteKey::Children, Node3DMap());
  setValue(vuScenetteKey::Objects, ObjectMap());
}

// Since this is a std::map, the returned reference stays valid while siblings are added or
// removed.
Node3D& Node3D::child(const std::string& name) { return getChildren()[name]; }

Object& Node3D::object(const std::string& name) { return getObjects()[name]; }

void Node3D::setChild(const std::string& name, const Node3D& node) {
  Node3D copy(node);  // the node may be a descendant of the entry it replaces
  getChildren()[name] = std::move(copy);
}

void Node3D::setObject(const std::string& name, const Object& object) {
  // The copy is taken before the map changes, since the argument may be an object stored in this
  // very node or below the entry being replaced.
  Object copy(object);
  getObjects()[name] = std::move(copy);
}

// Erasing destroys the child's whole subtree and ends references into it; an absent name does
// nothing.
void Node3D::removeChild(const std::string& name) { getChildren().erase(name); }

void Node3D::removeObject(const std::string& name) { getObjects().erase(name); }

// Only the two containers are emptied; position, scale, visibility and the other properties keep
// their values.
void Node3D::clearNode() {
  getObjects().clear();
  getChildren().clear();
}

}  // namespace vuScenette
