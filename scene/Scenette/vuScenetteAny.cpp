/*
 * Holds the typed values of scene properties and converts between them by way of text. Any owns a
 * polymorphic AnyValue whose read and write pick a ReadValue or WriteValue overload by type; a
 * conversion writes the held value to a string and reads that as the wanted type. Scalars, vectors
 * and enumerations treat unreadable text differently, and callers rely on that. The functions at
 * the end turn values into status numbers and float arrays, and convert plain numbers under the
 * same stream settings.
 */
#include "scene/Scenette/vuScenetteAny.h"

#include <locale>
#include <sstream>
#include <type_traits>

#include "scene/Scenette/vuScenetteKeys.h"

namespace vuScenette {

namespace {

const char kNullValue[] = "Null value";
const char kBadType[] = "Bad type";
const char kOutOfBounds[] = "Out of bounds";
const char kInvalidLightType[] = "Invalid light type";
const char kInvalidProjection[] = "Invalid camera projection type";
const char kInvalidTechnique[] = "Invalid shadow technique";
const char kInvalidCameraSetup[] = "Invalid shadow camera setup";
const char kInvalidBindingMode[] = "Invalid binding mode";

// Text streams of every conversion: C locale and boolean words, whatever
// locale the process runs in.
void PrepareStream(std::ios& stream) {
  stream.imbue(std::locale::classic());
  stream.setf(std::ios::boolalpha);
}

// Scalars: a failed read leaves the value as it was.
template <class T>
std::istream& ReadScalar(std::istream& in, T& value) {
  // Read into a local, because a failed extraction can store 0 or a limit value in its target.
  T read{};
  if (in >> read) value = read;
  return in;
}

// Vector components: an unreadable one is 0 (false), and so is every later one.
template <class V>
std::istream& ReadComponents(std::istream& in, V& value) {
  // The stream stays failed after the first bad component: "1 x 3" gives 1 0 0, and "1 2" read
  // into three components gives 1 2 0.
  for (std::size_t i = 0; i < V::size(); ++i) {
    auto read = value[i];
    if (!(in >> read)) read = {};
    value[i] = read;
  }
  return in;
}

// Single spaces between components are what ReadComponents skips when the text is read back.
template <class V>
std::ostream& WriteComponents(std::ostream& out, const V& value) {
  for (std::size_t i = 0; i < V::size(); ++i) {
    if (i) out << ' ';
    out << value[i];
  }
  return out;
}

template <class E>
struct EnumWords {
  const char* const* words;
  int count;
  const char* failure;
  int fallback;  // index printed for a value outside the list
};

// In these lists a word's position is its enumerator's value, since reading casts the index and
// writing uses the value as index. Reordering a list changes the meaning of every text.
const char* const kLightWords[] = {vuScenetteKey::Point, vuScenetteKey::Spot,
                                   vuScenetteKey::Directional};
const char* const kProjectionWords[] = {vuScenetteKey::Perspective, vuScenetteKey::Orthographic};
const char* const kTechniqueWords[] = {vuScenetteKey::None, vuScenetteKey::TextureAdditive,
                                       vuScenetteKey::TextureModulative,
                                       vuScenetteKey::StencilAdditive,
                                       vuScenetteKey::StencilModulative};
const char* const kSetupWords[] = {vuScenetteKey::Uniform, vuScenetteKey::Focus,
                                   vuScenetteKey::Lispsm};
const char* const kModeWords[] = {vuScenetteKey::Relative, vuScenetteKey::Absolute};

// The argument only selects the overload by its type; its value is ignored. The last number is the
// word written for values outside the list.
EnumWords<LightType> Words(LightType) { return {kLightWords, 3, kInvalidLightType, 0}; }
EnumWords<CameraProjection> Words(CameraProjection) {
  return {kProjectionWords, 2, kInvalidProjection, 1};
}
EnumWords<ShadowTechnique> Words(ShadowTechnique) {
  return {kTechniqueWords, 5, kInvalidTechnique, 0};
}
EnumWords<ShadowCameraSetup> Words(ShadowCameraSetup) {
  return {kSetupWords, 3, kInvalidCameraSetup, 0};
}
EnumWords<BindingMode> Words(BindingMode) { return {kModeWords, 2, kInvalidBindingMode, 1}; }

template <class E>
std::istream& ReadEnum(std::istream& in, E& value) {
  const EnumWords<E> words = Words(E());
  std::string word;
  in >> word;
  // A technique other than "none" is two words.
  if (std::is_same<E, ShadowTechnique>::value && word != vuScenetteKey::None) {
    // Joining with one space makes any run of whitespace between the two words equivalent.
    std::string second;
    in >> second;
    word += ' ';
    word += second;
  }
  for (int i = 0; i < words.count; ++i)
    if (word == words.words[i]) {
      value = static_cast<E>(i);
      return in;
    }
  // Unlike a scalar, an unknown word throws instead of keeping the old value, so parsing or
  // converting to an enumeration can fail with an exception.
  throw Exception(words.failure);
}

template <class E>
std::ostream& WriteEnum(std::ostream& out, E value) {
  const EnumWords<E> words = Words(E());
  int index = static_cast<int>(value);
  // Writing does not throw for a bad value: a projection of 7 is written as the orthographic word.
  if (index < 0 || index >= words.count) index = words.fallback;
  return out << words.words[index];
}

// The read and write forms of each value type.
std::istream& ReadValue(std::istream& in, bool& v) { return ReadScalar(in, v); }
std::istream& ReadValue(std::istream& in, int32_t& v) { return ReadScalar(in, v); }
std::istream& ReadValue(std::istream& in, uint32_t& v) { return ReadScalar(in, v); }
std::istream& ReadValue(std::istream& in, float& v) { return ReadScalar(in, v); }
std::istream& ReadValue(std::istream& in, std::string& v) {
  // Extraction stops at whitespace, so "two words" yields "two"; blank text leaves the string
  // empty.
  v.clear();
  return in >> v;
}
template <class T>
std::istream& ReadValue(std::istream& in, Vector2<T>& v) { return ReadComponents(in, v); }
template <class T>
std::istream& ReadValue(std::istream& in, Vector3<T>& v) { return ReadComponents(in, v); }
template <class T>
std::istream& ReadValue(std::istream& in, Vector4<T>& v) { return ReadComponents(in, v); }
std::istream& ReadValue(std::istream& in, LightType& v) { return ReadEnum(in, v); }
std::istream& ReadValue(std::istream& in, CameraProjection& v) { return ReadEnum(in, v); }
std::istream& ReadValue(std::istream& in, ShadowTechnique& v) { return ReadEnum(in, v); }
std::istream& ReadValue(std::istream& in, ShadowCameraSetup& v) { return ReadEnum(in, v); }
std::istream& ReadValue(std::istream& in, BindingMode& v) { return ReadEnum(in, v); }

std::ostream& WriteValue(std::ostream& out, bool v) { return out << v; }
std::ostream& WriteValue(std::ostream& out, int32_t v) { return out << v; }
std::ostream& WriteValue(std::ostream& out, uint32_t v) { return out << v; }
std::ostream& WriteValue(std::ostream& out, float v) { return out << v; }
std::ostream& WriteValue(std::ostream& out, const std::string& v) { return out << v; }
template <class T>
std::ostream& WriteValue(std::ostream& out, const Vector2<T>& v) { return WriteComponents(out, v); }
template <class T>
std::ostream& WriteValue(std::ostream& out, const Vector3<T>& v) { return WriteComponents(out, v); }
template <class T>
std::ostream& WriteValue(std::ostream& out, const Vector4<T>& v) { return WriteComponents(out, v); }
std::ostream& WriteValue(std::ostream& out, LightType v) { return WriteEnum(out, v); }
std::ostream& WriteValue(std::ostream& out, CameraProjection v) { return WriteEnum(out, v); }
std::ostream& WriteValue(std::ostream& out, ShadowTechnique v) { return WriteEnum(out, v); }
std::ostream& WriteValue(std::ostream& out, ShadowCameraSetup v) { return WriteEnum(out, v); }
std::ostream& WriteValue(std::ostream& out, BindingMode v) { return WriteEnum(out, v); }

}  // namespace

void ThrowOutOfBounds() { throw Exception(kOutOfBounds); }

template <class T>
std::istream& Any::AnyValue<T>::read(std::istream& in) {
  // Set here as well, so booleans are words even on a stream that did not pass through
  // PrepareStream.
  in.setf(std::ios::boolalpha);
  return ReadValue(in, m_value);
}

template <class T>
std::ostream& Any::AnyValue<T>::write(std::ostream& out) const {
  out.setf(std::ios::boolalpha);
  return WriteValue(out, m_value);
}

template <class T>
bool Any::AnyValue<T>::equals(const Value& other) const {
  // The type test comes first because it is what makes the cast valid. Values of different types
  // are unequal even when their texts agree, such as an int32_t 1 and a uint32_t 1.
  return other.type() == typeid(T) && static_cast<const AnyValue&>(other).m_value == m_value;
}

// The member templates are defined in this source file, so a new value type needs a line here
// besides its ReadValue and WriteValue forms.
template class Any::AnyValue<bool>;
template class Any::AnyValue<int32_t>;
template class Any::AnyValue<uint32_t>;
template class Any::AnyValue<float>;
template class Any::AnyValue<std::string>;
template class Any::AnyValue<Vector2<float>>;
template class Any::AnyValue<Vector3<float>>;
template class Any::AnyValue<Vector4<float>>;
template class Any::AnyValue<Vector2<uint32_t>>;
template class Any::AnyValue<Vector2<bool>>;
template class Any::AnyValue<LightType>;
template class Any::AnyValue<CameraProjection>;
template class Any::AnyValue<ShadowTechnique>;
template class Any::AnyValue<ShadowCameraSetup>;
template class Any::AnyValue<BindingMode>;

Any::Any(const char* text) { assign(text); }

Any& Any::operator=(const Any& other) {
  // The other value may live inside this one (a node map): copy it first.
  Value* copy = other.m_value ? other.m_value->clone() : nullptr;
  m_value.reset(copy);
  return *this;
}

const std::type_info& Any::type() const { return m_value ? m_value->type() : typeid(void); }

// Demands the exact stored type and converts nothing. Emptiness is tested first, so an empty value
// reports "Null value" rather than "Bad type".
void* Any::checkedData(const std::type_info& type) {
  if (!m_value) throw Exception(kNullValue);
  if (m_value->type() != type) throw Exception(kBadType);
  return m_value->data();
}

void Any::toString(std::string& text) const {
  // An empty value leaves the text untouched, which is how as returns its fallback for strings.
  if (!m_value) return;
  std::ostringstream out;
  PrepareStream(out);
  m_value->write(out);
  text = out.str();
}

std::string Any::toString() const {
  std::string text;
  toString(text);
  return text;
}

void Any::parse(const char* text) { parse(std::string(text ? text : "")); }

// The value keeps its type and the text is read as that type, so an empty value has nothing to
// read into and ignores the call. A scalar keeps its old value when the text is unreadable.
void Any::parse(const std::string& text) {
  if (!m_value) return;
  std::istringstream in(text);
  PrepareStream(in);
  m_value->read(in);
}

// The target doubles as the default when a scalar cannot be read: a bool true becomes the text
// "true", which is no number, so a float target keeps what it had. A float 0.5 read as three
// components gives 0.5 0 0.
template <class T>
void Any::convertThroughText(T& out) const {
  if (!m_value) return;
  std::istringstream in(toString());
  PrepareStream(in);
  ReadValue(in, out);
}

void Any::convertTo(float& out) const { convertThroughText(out); }
void Any::convertTo(bool& out) const { convertThroughText(out); }
void Any::convertTo(uint32_t& out) const { convertThroughText(out); }
void Any::convertTo(Vector2<float>& out) const { convertThroughText(out); }
void Any::convertTo(Vector3<float>& out) const { convertThroughText(out); }
void Any::convertTo(Vector4<float>& out) const { convertThroughText(out); }
void Any::convertTo(LightType& out) const { convertThroughText(out); }

void Any::convertTo(float (&out)[6]) const {
  if (!m_value) return;
  std::istringstream in(toString());
  PrepareStream(in);
  // Texts with fewer than six numbers are filled up with zeros, and everything after an unreadable
  // one is zero too.
  for (float& component : out)
    if (!(in >> component)) component = 0;
}

template <class T>
T Any::as(T fallback) const {
  // Returning the stored value directly avoids the detour through text, where the stream's six
  // significant digits would round a float such as 0.12345678.
  if (m_value && m_value->type() == typeid(T)) return cast<T>();
  convertTo(fallback);
  return fallback;
}

// Takes the whole text, spaces included, whereas ReadValue would keep only its first word.
template <>
std::string Any::as(std::string fallback) const {
  toString(fallback);
  return fallback;
}

// as is defined in this source file, so use with another type elsewhere needs its own line here.
template bool Any::as(bool) const;
template uint32_t Any::as(uint32_t) const;
template LightType Any::as(LightType) const;

bool Any::operator==(const Any& other) const {
  // Two empty values are equal; an empty one differs from every filled one.
  if (!m_value || !other.m_value) return !m_value && !other.m_value;
  return m_value->equals(*other.m_value);
}

namespace {
/// The index of the text value among the four words, 4 for any other text.
int32_t StatusFromWords(const Any& value, const char* const (&words)[4]) {
  // The whole text must match, case included: "Play" or "play " gives 4.
  const std::string& word = value.cast<std::string>();
  int32_t status = 0;
  while (status < 4 && word != words[status]) ++status;
  return status;
}
}  // namespace

int32_t MediaStatusFromValue(const Any& value) {
  // The order follows SS_PLAY to SS_STOP, and the 4 for an unknown word equals SS_NONE. The
  // particle list below is ordered differently: "stop" is 3 here and 1 there.
  static const char* const words[4] = {"play", "loop", "pause", "stop"};
  return StatusFromWords(value, words);
}

int32_t ParticleStatusFromValue(const Any& value) {
  static const char* const words[4] = {"start", "stop", "pause", "clear"};
  return StatusFromWords(value, words);
}

// Scene texts store x y z w while the result starts with w: "0 0 0 1" becomes 1, 0, 0, 0.
void OrientationFromValue(const Any& value, float wxyz[4]) {
  Vector4<float> q;
  value.convertTo(q);
  wxyz[0] = q.w;
  wxyz[1] = q.x;
  wxyz[2] = q.y;
  wxyz[3] = q.z;
}

// Bit 0 of the flags asks for four components; otherwise three are read and the last is set to 1.
// The text "1 0.5 0" gives a fourth component of 1 with the bit clear, and 0 with it set.
void Float4FromValue(const Any& value, float out[4], uint32_t flags) {
  if (flags & 1) {
    Vector4<float> v;
    value.convertTo(v);
    for (int i = 0; i < 4; ++i) out[i] = v[i];
  } else {
    Vector3<float> v;
    value.convertTo(v);
    for (int i = 0; i < 3; ++i) out[i] = v[i];
    out[3] = 1;
  }
}

void Float6FromValue(const Any& value, float out[6]) {
  // Zeroed beforehand because convertTo does not touch the array for an empty value.
  float six[6] = {};
  value.convertTo(six);
  for (int i = 0; i < 6; ++i) out[i] = six[i];
}

std::string FloatToText(float value) {
  std::ostringstream out;
  // Keeps the decimal point a point in every process locale. At six significant digits, 1234567
  // becomes "1.23457e+06".
  PrepareStream(out);
  out << value;
  return out.str();
}

bool TextToDouble(const char* text, double& value) {
  if (!text) return false;
  std::istringstream in(text);
  PrepareStream(in);
  double read = 0;
  // Only the leading number is needed, so "12 px" gives 12. On null, blank or unreadable text the
  // caller's value stays as it was.
  if (!(in >> read)) return false;
  value = read;
  return true;
}

}  // namespace vuScenette
