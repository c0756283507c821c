#pragma once
// Typed values of the scene description: the failure type, the small vector
// records, the enumerations and the value holder Any, which prints and parses
// every value in the C locale whatever the process locale.
//
// The types live in the namespace vuScenette; vucScenette (vuScenette.h)
// re-exports them as vucScenette::Any, vucScenette::Vector3<float>, ...

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <typeinfo>

#include "core/Base/vuException.h"

namespace vuScenette {

/// The failure of the whole scene description; what() is the message.
class Exception : public vucException {
 public:
  explicit Exception(const std::string& message) : vucException(message) {}
};

/// Thrown by position access outside the components.
void ThrowOutOfBounds();

template <class T>
struct Vector2 {
  T x{}, y{};
  static constexpr std::size_t size() { return 2; }
  T& operator[](std::size_t i) { return i == 0 ? x : i == 1 ? y : (ThrowOutOfBounds(), x); }
  const T& operator[](std::size_t i) const { return const_cast<Vector2&>(*this)[i]; }
  bool operator==(const Vector2& o) const { return x == o.x && y == o.y; }
  bool operator!=(const Vector2& o) const { return !(*this == o); }
};

template <class T>
struct Vector3 {
  T x{}, y{}, z{};
  static constexpr std::size_t size() { return 3; }
  T& operator[](std::size_t i) {
    return i == 0 ? x : i == 1 ? y : i == 2 ? z : (ThrowOutOfBounds(), x);
  }
  const T& operator[](std::size_t i) const { return const_cast<Vector3&>(*this)[i]; }
  bool operator==(const Vector3& o) const { return x == o.x && y == o.y && z == o.z; }
  bool operator!=(const Vector3& o) const { return !(*this == o); }
};

template <class T>
struct Vector4 {
  T x{}, y{}, z{}, w{};
  static constexpr std::size_t size() { return 4; }
  T& operator[](std::size_t i) {
    return i == 0 ? x : i == 1 ? y : i == 2 ? z : i == 3 ? w : (ThrowOutOfBounds(), x);
  }
  const T& operator[](std::size_t i) const { return const_cast<Vector4&>(*this)[i]; }
  bool operator==(const Vector4& o) const {
    return x == o.x && y == o.y && z == o.z && w == o.w;
  }
  bool operator!=(const Vector4& o) const { return !(*this == o); }
};

// Enumerations, re-exported as Light::Type, Camera::Projection,
// Shadow::Technique, Shadow::CameraSetup and Binding::Mode. Their words are
// those of vuScenetteKeys.h.
enum class LightType : int32_t { Point = 0, Spot = 1, Directional = 2 };
enum class CameraProjection : int32_t { Perspective = 0, Orthographic = 1 };
enum class ShadowTechnique : int32_t {
  None = 0,
  TextureAdditive = 1,
  TextureModulative = 2,
  StencilAdditive = 3,
  StencilModulative = 4,
};
enum class ShadowCameraSetup : int32_t { Uniform = 0, Focus = 1, Lispsm = 2 };
enum class BindingMode : int32_t { Relative = 0, Absolute = 1 };

/// Value types an Any can hold; specialised true for each of them (the
/// containers in vuScenetteProperties.h).
template <class T>
struct IsAnyValueType {
  static constexpr bool value = false;
};
#define VU_SCENETTE_ANY_TYPE(T) \
  template <>                   \
  struct IsAnyValueType<T> {    \
    static constexpr bool value = true; \
  }
VU_SCENETTE_ANY_TYPE(bool);
VU_SCENETTE_ANY_TYPE(int32_t);
VU_SCENETTE_ANY_TYPE(uint32_t);
VU_SCENETTE_ANY_TYPE(float);
VU_SCENETTE_ANY_TYPE(std::string);
VU_SCENETTE_ANY_TYPE(Vector2<float>);
VU_SCENETTE_ANY_TYPE(Vector3<float>);
VU_SCENETTE_ANY_TYPE(Vector4<float>);
VU_SCENETTE_ANY_TYPE(Vector2<uint32_t>);
VU_SCENETTE_ANY_TYPE(Vector2<bool>);
VU_SCENETTE_ANY_TYPE(LightType);
VU_SCENETTE_ANY_TYPE(CameraProjection);
VU_SCENETTE_ANY_TYPE(ShadowTechnique);
VU_SCENETTE_ANY_TYPE(ShadowCameraSetup);
VU_SCENETTE_ANY_TYPE(BindingMode);

/// Holds at most one value of the types above; copies deep.
class Any {
 public:
  class Value {
   public:
    virtual ~Value() = default;
    virtual const std::type_info& type() const = 0;
    virtual Value* clone() const = 0;
    virtual void* data() = 0;
    /// Parses the value from the stream (C locale, boolean words); returns it.
    virtual std::istream& read(std::istream& in) = 0;
    virtual std::ostream& write(std::ostream& out) const = 0;
    /// Same type and equal value.
    virtual bool equals(const Value& other) const = 0;
  };

  template <class T>
  class AnyValue : public Value {
   public:
    explicit AnyValue(const T& value) : m_value(value) {}
    const std::type_info& type() const override { return typeid(T); }
    Value* clone() const override { return new AnyValue(m_value); }
    void* data() override { return &m_value; }
    std::istream& read(std::istream& in) override;
    std::ostream& write(std::ostream& out) const override;
    bool equals(const Value& other) const override;
    T& get() { return m_value; }

   private:
    T m_value;
  };

  Any() = default;
  Any(const char* text);  // NOLINT: a C string holds text
  template <class T>
  Any(const T& value) {  // NOLINT: every value type converts
    assign(value);
  }
  Any(const Any& other) : m_value(other.m_value ? other.m_value->clone() : nullptr) {}
  Any(Any&&) noexcept = default;
  Any& operator=(const Any& other);
  Any& operator=(Any&&) noexcept = default;
  ~Any() = default;

  bool empty() const { return !m_value; }
  /// typeid(void) when empty.
  const std::type_info& type() const;

  /// The held T; throws "Null value" when empty, "Bad type" for another type.
  template <class T>
  T& cast() {
    return *static_cast<T*>(checkedData(typeid(T)));
  }
  template <class T>
  const T& cast() const {
    return *static_cast<const T*>(const_cast<Any*>(this)->checkedData(typeid(T)));
  }

  /// Overwrites a held T in place, otherwise replaces the value by a T.
  template <class T>
  void assign(const T& value) {
    static_assert(IsAnyValueType<T>::value, "not a scene value type");
    if (m_value && m_value->type() == typeid(T)) {
      T copy(value);  // the value may live inside the one it replaces
      static_cast<AnyValue<T>*>(m_value.get())->get() = std::move(copy);
    } else {
      m_value.reset(new AnyValue<T>(value));
    }
  }
  void assign(const char* text) { assign(std::string(text ? text : "")); }

  /// The printed form; an empty Any leaves `text` as it was.
  void toString(std::string& text) const;
  /// The printed form, empty for an empty Any.
  std::string toString() const;
  /// Parses the text into the held value, keeping its type; nothing when empty.
  /// Unreadable numbers keep the old value; unknown enumeration words throw.
  void parse(const char* text);
  void parse(const std::string& text);

  // Print-and-read conversions; an empty Any leaves the output as it was.
  // Vector and six-float forms set unreadable components to 0.
  void convertTo(float& out) const;
  void convertTo(bool& out) const;
  void convertTo(uint32_t& out) const;
  void convertTo(Vector2<float>& out) const;
  void convertTo(Vector3<float>& out) const;
  void convertTo(Vector4<float>& out) const;
  void convertTo(float (&out)[6]) const;
  /// Throws "Invalid light type" on a word not in the list.
  void convertTo(LightType& out) const;

  /// The held T, else convertTo into `fallback` (a text: the printed form).
  /// For bool, uint32_t, std::string and LightType.
  template <class T>
  T as(T fallback = T()) const;

  bool operator==(const Any& other) const;
  bool operator!=(const Any& other) const { return !(*this == other); }

 private:
  void* checkedData(const std::type_info& type);
  /// The printed form written into a C-locale stream for reading back.
  template <class T>
  void convertThroughText(T& out) const;

  std::unique_ptr<Value> m_value;
};

template <>
std::string Any::as(std::string fallback) const;

// Defined once, in vuScenetteAny.cpp.
extern template class Any::AnyValue<bool>;
extern template class Any::AnyValue<int32_t>;
extern template class Any::AnyValue<uint32_t>;
extern template class Any::AnyValue<float>;
extern template class Any::AnyValue<std::string>;
extern template class Any::AnyValue<Vector2<float>>;
extern template class Any::AnyValue<Vector3<float>>;
extern template class Any::AnyValue<Vector4<float>>;
extern template class Any::AnyValue<Vector2<uint32_t>>;
extern template class Any::AnyValue<Vector2<bool>>;
extern template class Any::AnyValue<LightType>;
extern template class Any::AnyValue<CameraProjection>;
extern template class Any::AnyValue<ShadowTechnique>;
extern template class Any::AnyValue<ShadowCameraSetup>;
extern template class Any::AnyValue<BindingMode>;

/// Status word of a media track key: play 0, loop 1, pause 2, stop 3, other 4.
/// The value must hold text ("Null value", "Bad type" otherwise).
int32_t MediaStatusFromValue(const Any& value);
/// Status word of a particle track key: start 0, stop 1, pause 2, clear 3, other 4.
int32_t ParticleStatusFromValue(const Any& value);
/// Four floats x y z w read from the value, stored as w x y z.
void OrientationFromValue(const Any& value, float wxyz[4]);
/// With bit 0 of `flags`, four floats as read; otherwise three and a fourth of 1.
void Float4FromValue(const Any& value, float out[4], uint32_t flags);
/// Six floats in order (the axis-aligned box); unreadable ones are 0.
void Float6FromValue(const Any& value, float out[6]);

/// The C-locale text form of a float: six significant digits, exponent form
/// for large and small magnitudes.
std::string FloatToText(float value);
/// Reads a double in the C locale; false (value unchanged) when none is there.
bool TextToDouble(const char* text, double& value);

}  // namespace vuScenette
