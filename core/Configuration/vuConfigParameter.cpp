/*
 * Converts one typed configuration value between text, a default and the storage it is bound to.
 * Values are reached through an untyped pointer plus a type code, so the helpers switch on the
 * code to pick the element type, and pointer, code and index have to agree. Text enters through
 * Parse, which writes into the current target and then clamps it, and leaves through Format and
 * FormatDefault. BindTarget decides which memory those calls touch, so it has to run before them
 * whenever another object's values are meant. TakesWholeText judges a text by matching scan rules
 * and writes nothing.
 */
#include "core/Configuration/vuConfigParameter.h"

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "core/Base/vuNumberText.h"
#include "core/Base/vuString.h"
#include "core/Configuration/vuEnumNames.h"

namespace {

// A fixed set of four characters, independent of the locale, unlike isspace.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Both pointers must address elements of the type's own C++ type, strings as std::string objects.
// SetDefault receives a string as plain characters and therefore does not come through here for
// it.
void CopyElement(uint32_t type, void* to, int32_t toIndex, const void* from, int32_t fromIndex) {
  switch (type) {
    case VU_CONFIG_FLOAT:
    case VU_CONFIG_FLOAT_VECTOR:
      static_cast<float*>(to)[toIndex] = static_cast<const float*>(from)[fromIndex];
      break;
    case VU_CONFIG_DOUBLE:
    case VU_CONFIG_DOUBLE_VECTOR:
      static_cast<double*>(to)[toIndex] = static_cast<const double*>(from)[fromIndex];
      break;
    case VU_CONFIG_STRING:
      static_cast<std::string*>(to)[toIndex] = static_cast<const std::string*>(from)[fromIndex];
      break;
    case VU_CONFIG_BOOL:
      static_cast<bool*>(to)[toIndex] = static_cast<const bool*>(from)[fromIndex];
      break;
    case VU_CONFIG_ULONG:
    case VU_CONFIG_UINT:
      static_cast<uint32_t*>(to)[toIndex] = static_cast<const uint32_t*>(from)[fromIndex];
      break;
    // Integer and enumeration codes end here. The constructor of vucConfigStorage falls back to
    // int32_t in the same way, so the cast and the allocated elements stay matched.
    default:
      static_cast<int32_t*>(to)[toIndex] = static_cast<const int32_t*>(from)[fromIndex];
      break;
  }
}

// Enumerations are left out although they are stored as int32_t: their value is an index into a
// name table, so SetRange refuses them and ApplyRange skips them.
bool IsNumeric(uint32_t type) {
  switch (type) {
    case VU_CONFIG_INT:
    case VU_CONFIG_FLOAT:
    case VU_CONFIG_DOUBLE:
    case VU_CONFIG_ULONG:
    case VU_CONFIG_UINT:
    case VU_CONFIG_FLOAT_VECTOR:
    case VU_CONFIG_DOUBLE_VECTOR:
      return true;
    default:
      return false;
  }
}

// Every numeric element fits a double exactly (32-bit integers, floats).
double GetNumber(uint32_t type, const void* storage, int32_t i) {
  switch (type) {
    case VU_CONFIG_FLOAT:
    case VU_CONFIG_FLOAT_VECTOR:
      return static_cast<const float*>(storage)[i];
    case VU_CONFIG_DOUBLE:
    case VU_CONFIG_DOUBLE_VECTOR:
      return static_cast<const double*>(storage)[i];
    case VU_CONFIG_ULONG:
    case VU_CONFIG_UINT:
      return static_cast<const uint32_t*>(storage)[i];
    default:
      return static_cast<const int32_t*>(storage)[i];
  }
}

// Conversion to an integer type cuts the fraction, so a bound of 2.7 is stored as 2. The value
// must lie within the element type's range, because C++ leaves the conversion of a double outside
// it undefined.
void SetNumber(uint32_t type, void* storage, int32_t i, double value) {
  switch (type) {
    case VU_CONFIG_FLOAT:
    case VU_CONFIG_FLOAT_VECTOR:
      static_cast<float*>(storage)[i] = static_cast<float>(value);
      break;
    case VU_CONFIG_DOUBLE:
    case VU_CONFIG_DOUBLE_VECTOR:
      static_cast<double*>(storage)[i] = value;
      break;
    case VU_CONFIG_ULONG:
    case VU_CONFIG_UINT:
      static_cast<uint32_t*>(storage)[i] = static_cast<uint32_t>(value);
      break;
    default:
      static_cast<int32_t*>(storage)[i] = static_cast<int32_t>(value);
      break;
  }
}

// First blank-separated word, at most 255 characters.
std::string FirstWord(const char* text) {
  while (*text && IsBlank(*text)) ++text;
  // The leading blanks are already skipped, so the limit of 255 counts characters of the word
  // itself. A text of blanks alone gives an empty word.
  const char* end = text;
  while (*end && !IsBlank(*end) && end - text < 255) ++end;
  return std::string(text, end);
}

// "%i": decimal, 0x hexadecimal, leading-0 octal; out-of-range values saturate.
bool ScanInt(const std::string& word, int32_t& value) {
  const char* p = word.c_str();
  char* end = nullptr;
  errno = 0;
  // The scan is 64 bits wide, so 3000000000 arrives intact and is cut to INT32_MAX below. Beyond
  // 64 bits strtoll returns its own limit, which the same two lines cut.
  long long v = std::strtoll(p, &end, 0);
  // No character was consumed: value stays untouched, which lets Parse keep the old number. A word
  // with a numeric start such as "12x" gets past this and gives 12.
  if (end == p) return false;
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  value = static_cast<int32_t>(v);
  return true;
}

// "%lu" / "%lx" on a 32-bit unsigned: a minus sign wraps, overflow saturates.
bool ScanUnsigned(const std::string& word, uint32_t& value) {
  const char* p = word.c_str();
  // The prefix counts only at the very start. "-0x10" takes the decimal path, where the scan stops
  // at the x and gives 0.
  const bool hex = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
  bool negative = false;
  if (!hex) {
    // The sign is consumed here and applied after the range check, so strtoull sees digits only.
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // strtoull would accept a sign of its own, so "--5" has to be turned away here. The cast is
    // needed because isdigit is undefined for negative char values.
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  }
  char* end = nullptr;
  errno = 0;
  // Base 10 and not 0: "010" is ten here, while ScanInt reads it as octal eight.
  const unsigned long long v = std::strtoull(p, &end, hex ? 16 : 10);
  if (end == p) return false;
  // Saturation is decided on the magnitude, before the sign: "-5000000000" gives UINT32_MAX too.
  if (errno == ERANGE || v > UINT32_MAX) {
    value = UINT32_MAX;
    return true;
  }
  const uint32_t v32 = static_cast<uint32_t>(v);
  // Unsigned subtraction wraps by definition: "-1" becomes 4294967295.
  value = negative ? 0u - v32 : v32;
  return true;
}

}  // namespace

namespace {

// The trailing parentheses value-initialise the array: numbers are zero, bools false, strings
// empty. At least one element is allocated, so a storage built with a type tests as true even for
// a count of 0.
template <class T>
std::unique_ptr<T[]> Zeroed(int32_t count) {
  return std::unique_ptr<T[]>(new T[static_cast<size_t>(count > 0 ? count : 1)]());
}

}  // namespace

// The type code fixes which array the variant holds, and with it how the elements are destroyed. A
// new type code needs the same element type here and in CopyElement, GetNumber and SetNumber.
vucConfigStorage::vucConfigStorage(uint32_t type, int32_t count) {
  switch (type) {
    case VU_CONFIG_FLOAT:
    case VU_CONFIG_FLOAT_VECTOR:
      m_elements = Zeroed<float>(count);
      break;
    case VU_CONFIG_DOUBLE:
    case VU_CONFIG_DOUBLE_VECTOR:
      m_elements = Zeroed<double>(count);
      break;
    case VU_CONFIG_STRING:
      m_elements = Zeroed<std::string>(count);
      break;
    case VU_CONFIG_BOOL:
      m_elements = Zeroed<bool>(count);
      break;
    case VU_CONFIG_ULONG:
    case VU_CONFIG_UINT:
      m_elements = Zeroed<uint32_t>(count);
      break;
    default:
      m_elements = Zeroed<int32_t>(count);
      break;
  }
}

// The elements behind the pointer are writable even though the method is const. The pointer ends
// with the array, so a caller that kept it has to fetch it again after a new storage is assigned.
void* vucConfigStorage::Get() const {
  return std::visit(
      [](const auto& elements) -> void* {
        using Held = std::decay_t<decltype(elements)>;
        // Decided at compile time because std::monostate, held by a default-constructed storage,
        // has no get() to compile.
        if constexpr (std::is_same_v<Held, std::monostate>)
          return nullptr;
        else
          return elements.get();
      },
      m_elements);
}

// A count below 1 is raised to 1, so index 0 exists for every parameter.
vucConfigParameter::vucConfigParameter(const char* name, uint32_t type, int32_t count,
                                       uint32_t flags)
    : m_name(name ? name : ""), m_type(type), m_count(count < 1 ? 1 : count), m_flags(flags) {
  ToUpperString(m_name);
  // ElementCount reads m_type and m_count, both set by the initialiser list. A float vector
  // declared with count 1 gets three elements.
  m_ownCount = ElementCount();
  m_ownStorage = vucConfigStorage(m_type, m_ownCount);
  m_target = m_ownStorage.Get();
}

vucConfigParameter::~vucConfigParameter() = default;

// The number of elements in memory, as opposed to m_count, the declared count: a vector declared
// with 1 has 3 elements, one declared with 2 has 2. Loops over storage must use this one.
int32_t vucConfigParameter::ElementCount() const {
  if (IsVector()) return m_count <= 1 ? 3 : m_count;
  return m_count;
}

// Leaves m_target alone. If it pointed into the freed elements, the caller has to set it again
// before the next access, as BindTarget does.
void vucConfigParameter::FreeOwnStorage() {
  m_ownStorage = vucConfigStorage();
  m_ownCount = 0;
}

void vucConfigParameter::BindTarget(void* target, int32_t count) {
  // Set first, because ElementCount below has to see the new count.
  m_count = count < 1 ? 1 : count;
  if (target) {
    FreeOwnStorage();
    // The target must hold ElementCount() elements of the parameter's type and outlive its use
    // here; for a vector of count 1 that means three. Values kept in the own storage are gone by
    // now and are not copied over.
    m_target = target;
    return;
  }
  // An own storage of the right size is kept together with its values. After a binding to a real
  // target it no longer exists, so a zeroed one is made.
  if (!m_ownStorage || m_ownCount != ElementCount()) {
    FreeOwnStorage();
    m_ownCount = ElementCount();
    m_ownStorage = vucConfigStorage(m_type, m_ownCount);
  }
  m_target = m_ownStorage.Get();
}

bool vucConfigParameter::SetDefault(const void* value) {
  // A double vector takes no single default (SetDefaultComponents gives one).
  if (m_type == VU_CONFIG_DOUBLE_VECTOR) return false;
  // Allocated once: later calls overwrite the same elements, and m_defaultCount keeps the size of
  // the first default even if BindTarget changes the count afterwards.
  if (!m_default) {
    // An array of scalars records a single default, which ResetToDefault spreads over its
    // elements; a vector records one per component.
    m_defaultCount = IsVector() ? ElementCount() : 1;
    m_default = vucConfigStorage(m_type, m_defaultCount);
  }
  switch (m_type) {
    case VU_CONFIG_STRING: {
      // The value is a C string here and not a std::string, so it is assigned directly.
      const char* text = static_cast<const char*>(value);
      static_cast<std::string*>(m_default.Get())[0] = text ? text : "";
      break;
    }
    case VU_CONFIG_FLOAT_VECTOR:
      if (!value) return false;
      // One value given to every component.
      for (int32_t i = 0; i < m_defaultCount; ++i)
        CopyElement(m_type, m_default.Get(), i, value, 0);
      break;
    default:
      if (!value) return false;
      CopyElement(m_type, m_default.Get(), 0, value, 0);
      break;
  }
  // This flag, and not the existence of m_default, says that a default was given: a null value
  // returns above after the storage was allocated.
  m_hasDefault = true;
  return true;
}

// The only way to give a double vector a default. Elements are read up to m_defaultCount, the size
// fixed by the first default, so values must hold that many.
bool vucConfigParameter::SetDefaultComponents(const void* values) {
  if (!IsVector() || !values) return false;
  if (!m_default) {
    m_defaultCount = ElementCount();
    m_default = vucConfigStorage(m_type, m_defaultCount);
  }
  for (int32_t i = 0; i < m_defaultCount; ++i) CopyElement(m_type, m_default.Get(), i, values, i);
  m_hasDefault = true;
  return true;
}

// Converts to a local of the exact element type and passes its address on, because the untyped
// overload reads the bytes by m_type. Integers lose the fraction (2.9 gives 2), any non-zero
// number makes a bool true, strings are refused.
bool vucConfigParameter::SetDefault(double value) {
  switch (m_type) {
    case VU_CONFIG_INT:
    case VU_CONFIG_ENUM: {
      const int32_t v = static_cast<int32_t>(value);
      return SetDefault(static_cast<const void*>(&v));
    }
    case VU_CONFIG_FLOAT:
    case VU_CONFIG_FLOAT_VECTOR: {
      const float v = static_cast<float>(value);
      return SetDefault(static_cast<const void*>(&v));
    }
    case VU_CONFIG_DOUBLE:
    // For the vector type the untyped overload returns false, so no default is recorded.
    case VU_CONFIG_DOUBLE_VECTOR:
      return SetDefault(static_cast<const void*>(&value));
    case VU_CONFIG_BOOL: {
      const bool v = value != 0.0;
      return SetDefault(static_cast<const void*>(&v));
    }
    case VU_CONFIG_ULONG:
    case VU_CONFIG_UINT: {
      const uint32_t v = static_cast<uint32_t>(value);
      return SetDefault(static_cast<const void*>(&v));
    }
    default:
      return false;
  }
}

bool vucConfigParameter::SetDefault(int32_t value) {
  switch (m_type) {
    case VU_CONFIG_INT:
    case VU_CONFIG_ENUM:
      return SetDefault(static_cast<const void*>(&value));
    case VU_CONFIG_ULONG:
    case VU_CONFIG_UINT: {
      // Converted directly and not by way of double: -1 wraps to 4294967295 by definition, whereas
      // a negative double has no defined conversion to uint32_t.
      const uint32_t v = static_cast<uint32_t>(value);
      return SetDefault(static_cast<const void*>(&v));
    }
    default:
      // The remaining types go through double, which holds any 32-bit integer exactly.
      return SetDefault(static_cast<double>(value));
  }
}

bool vucConfigParameter::SetDefault(uint32_t value) {
  switch (m_type) {
    case VU_CONFIG_ULONG:
    case VU_CONFIG_UINT:
      return SetDefault(static_cast<const void*>(&value));
    case VU_CONFIG_INT:
    case VU_CONFIG_ENUM: {
      // Goes from integer to integer, so 4294967295 becomes -1; as a double it would lie outside
      // the range of int32_t.
      const int32_t v = static_cast<int32_t>(value);
      return SetDefault(static_cast<const void*>(&v));
    }
    default:
      return SetDefault(static_cast<double>(value));
  }
}

// Float keys take the value without a detour; the others go through double, which represents every
// float exactly.
bool vucConfigParameter::SetDefault(float value) {
  if (m_type == VU_CONFIG_FLOAT || m_type == VU_CONFIG_FLOAT_VECTOR)
    return SetDefault(static_cast<const void*>(&value));
  return SetDefault(static_cast<double>(value));
}

bool vucConfigParameter::SetDefault(bool value) {
  if (m_type == VU_CONFIG_BOOL) return SetDefault(static_cast<const void*>(&value));
  // Numeric keys receive 0 or 1; a string key ends in the refusal of the double overload.
  return SetDefault(static_cast<int32_t>(value));
}

bool vucConfigParameter::SetDefault(const char* value) {
  if (m_type != VU_CONFIG_STRING) return false;
  // The cast selects the untyped overload. Without it the call would choose this same method again
  // and never end.
  return SetDefault(static_cast<const void*>(value));
}

// Only records the bounds. Parse is the one place that applies them, so a default, or a value
// already in a bound target, is not clamped here.
bool vucConfigParameter::SetRange(double minimum, double maximum) {
  if (!IsNumeric(m_type)) return false;
  m_minimum = minimum;
  m_maximum = maximum;
  m_hasMinimum = m_hasMaximum = true;
  return true;
}

// A null pointer leaves that bound as it was, which allows a range open on one side.
bool vucConfigParameter::SetRange(const void* minimum, const void* maximum) {
  if (!IsNumeric(m_type)) return false;
  if (minimum) {
    m_minimum = GetNumber(m_type, minimum, 0);
    m_hasMinimum = true;
  }
  if (maximum) {
    m_maximum = GetNumber(m_type, maximum, 0);
    m_hasMaximum = true;
  }
  return true;
}

// Covers all elements, not just the one parsed: with a range of 0 to 10, parsing element 0 also
// pulls a 12 in element 1 down to 10.
void vucConfigParameter::ApplyRange() {
  if (!IsNumeric(m_type) || (!m_hasMinimum && !m_hasMaximum)) return;
  const int32_t n = ElementCount();
  for (int32_t i = 0; i < n; ++i) {
    if (m_hasMinimum && GetNumber(m_type, m_target, i) < m_minimum)
      SetNumber(m_type, m_target, i, m_minimum);
  }
  // A separate pass after the minimum gives the maximum the last word. With minimum 10 and maximum
  // 5, a 7 becomes 10 above and 5 here.
  for (int32_t i = 0; i < n; ++i) {
    if (m_hasMaximum && GetNumber(m_type, m_target, i) > m_maximum)
      SetNumber(m_type, m_target, i, m_maximum);
  }
}

bool vucConfigParameter::Parse(const char* text, int32_t index) {
  if (!text) text = "";
  // Vectors ignore the index, since their text fills all components at once.
  if (!IsVector() && (index < 0 || index >= m_count)) return false;

  std::string word;
  // Strings keep their blanks and vectors need every word, so both work on the full text instead.
  if (m_type != VU_CONFIG_STRING && !IsVector()) word = FirstWord(text);

  switch (m_type) {
    case VU_CONFIG_INT: {
      int32_t v;
      if (ScanInt(word, v)) static_cast<int32_t*>(m_target)[index] = v;
      break;
    }
    case VU_CONFIG_FLOAT:
      static_cast<float*>(m_target)[index] = static_cast<float>(CAtoF(word.c_str()));
      break;
    case VU_CONFIG_DOUBLE:
      static_cast<double*>(m_target)[index] = CAtoF(word.c_str());
      break;
    case VU_CONFIG_STRING:
      static_cast<std::string*>(m_target)[index] = text;
      break;
    case VU_CONFIG_BOOL:
      // Only these four spellings count. Any other word leaves the value alone and still returns
      // true.
      if (word == "false" || word == "FALSE")
        static_cast<bool*>(m_target)[index] = false;
      else if (word == "TRUE" || word == "true")
        static_cast<bool*>(m_target)[index] = true;
      break;
    case VU_CONFIG_ULONG:
    case VU_CONFIG_UINT: {
      uint32_t v;
      // Unsigned keys also accept the bool words, tried before the number scan because
      // ScanUnsigned would refuse them.
      if (word == "false" || word == "FALSE")
        static_cast<uint32_t*>(m_target)[index] = 0;
      else if (word == "TRUE" || word == "true")
        static_cast<uint32_t*>(m_target)[index] = 1;
      else if (ScanUnsigned(word, v))
        static_cast<uint32_t*>(m_target)[index] = v;
      break;
    }
    case VU_CONFIG_ENUM: {
      // Without a name table each name is unknown. The early return leaves the old value in place.
      const int32_t v = m_names ? m_names->IndexOf(word) : -1;
      if (v < 0) return false;
      static_cast<int32_t*>(m_target)[index] = v;
      break;
    }
    case VU_CONFIG_FLOAT_VECTOR:
      // Stops at the first component that does not scan; the rest stays.
      StringToFloats(text, static_cast<float*>(m_target), ElementCount());
      break;
    case VU_CONFIG_DOUBLE_VECTOR:
      StringToDoubles(text, static_cast<double*>(m_target), ElementCount());
      break;
    default:
      return false;
  }
  // Also reached when a number did not scan, so an old value outside the range is clamped even
  // then.
  ApplyRange();
  return true;
}

namespace {

bool IsParameterBoolWord(const std::string& word) {
  return word == "false" || word == "FALSE" || word == "true" || word == "TRUE";
}

// The word read whole by strtoll/strtoull/strtod's rules.
bool IsWholeIntegerWord(const std::string& word) {
  if (word.empty()) return false;
  char* end = nullptr;
  // Base 0 as in ScanInt, so both agree on what a number is: "0x1F" is read to its end, "1.5"
  // stops at the point and is refused.
  std::strtoll(word.c_str(), &end, 0);
  return end != word.c_str() && *end == '\0';
}

bool IsWholeUnsignedWord(const std::string& word) {
  if (IsParameterBoolWord(word)) return true;
  uint32_t ignored = 0;
  // ScanUnsigned does not report where it stopped, so the characters are checked separately below.
  if (word.empty() || !ScanUnsigned(word, ignored)) return false;
  const bool hex = word.size() > 1 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
  // Length of the prefix to skip: 2 for "0x1F", 1 for "-5", 0 for "7".
  const size_t digits = hex ? 2 : (word[0] == '+' || word[0] == '-' ? 1 : 0);
  const char* allowed = hex ? "0123456789abcdefABCDEF" : "0123456789";
  // Something must follow the prefix: a bare "0x" is refused here although ScanUnsigned takes it
  // as 0. "12x" fails on the x.
  return word.size() > digits && word.find_first_not_of(allowed, digits) == std::string::npos;
}

bool IsWholeRealWord(const std::string& word) {
  if (word.empty()) return false;
  char* end = nullptr;
  CStrToDouble(word.c_str(), &end);
  return end != word.c_str() && *end == '\0';
}

}  // namespace

// Only the first word of a scalar is judged, so "12 abc" passes for an integer. The range plays no
// part: a number that Parse would clamp still counts as whole.
bool vucConfigParameter::TakesWholeText(const char* text) const {
  if (!text) text = "";
  switch (m_type) {
    case VU_CONFIG_STRING:
      return true;
    case VU_CONFIG_INT:
      return IsWholeIntegerWord(FirstWord(text));
    case VU_CONFIG_FLOAT:
    case VU_CONFIG_DOUBLE:
      return IsWholeRealWord(FirstWord(text));
    case VU_CONFIG_BOOL:
      return IsParameterBoolWord(FirstWord(text));
    case VU_CONFIG_ULONG:
    case VU_CONFIG_UINT:
      return IsWholeUnsignedWord(FirstWord(text));
    case VU_CONFIG_ENUM:
      return m_names && m_names->IndexOf(FirstWord(text)) >= 0;
    case VU_CONFIG_FLOAT_VECTOR:
    case VU_CONFIG_DOUBLE_VECTOR: {
      // Components past the vector's own are not read: they do not matter.
      const char* p = text;
      int32_t words = 0;
      // For three components "1 2" passes, since fewer words are allowed, "1 2 x" fails, and "1 2
      // 3 x" passes because the loop ends before the x.
      for (; words < ElementCount(); ++words) {
        while (*p && IsBlank(*p)) ++p;
        const char* start = p;
        while (*p && !IsBlank(*p)) ++p;
        if (p == start) break;
        if (!IsWholeRealWord(std::string(start, p))) return false;
      }
      return words > 0;
    }
    default:
      return false;
  }
}

bool vucConfigParameter::FormatElement(std::string& text, const void* storage, int32_t element,
                                       bool isDefault) const {
  switch (m_type) {
    case VU_CONFIG_INT:
      FormatString(text, "%i", static_cast<const int32_t*>(storage)[element]);
      return true;
    case VU_CONFIG_FLOAT:
      FormatString(text, "%f", static_cast<const float*>(storage)[element]);
      return true;
    case VU_CONFIG_DOUBLE:
      // A value of 0.5 prints as "0.50000000", the same default as "5.00000000e-01".
      FormatString(text, isDefault ? "%.8e" : "%.8lf",
                   static_cast<const double*>(storage)[element]);
      return true;
    case VU_CONFIG_STRING:
      text = static_cast<const std::string*>(storage)[element];
      return true;
    case VU_CONFIG_BOOL:
      text = static_cast<const bool*>(storage)[element] ? "true" : "false";
      return true;
    case VU_CONFIG_ULONG:
    case VU_CONFIG_UINT:
      FormatString(text, "%" PRIu32, static_cast<const uint32_t*>(storage)[element]);
      return true;
    case VU_CONFIG_ENUM: {
      const char* name =
          m_names ? m_names->NameOf(static_cast<const int32_t*>(storage)[element]) : nullptr;
      // A missing table or an index without a name gives an empty text and still counts as
      // success.
      text = name ? name : "";
      return true;
    }
    case VU_CONFIG_FLOAT_VECTOR:
      // The default has its own component count, which can differ from the target's after a new
      // binding; using the wrong one would read past the array.
      return FloatsToString(isDefault ? m_defaultCount : ElementCount(), text,
                            static_cast<const float*>(storage));
    case VU_CONFIG_DOUBLE_VECTOR:
      return DoublesToString(isDefault ? m_defaultCount : ElementCount(), text,
                             static_cast<const double*>(storage));
    default:
      text.clear();
      return false;
  }
}

bool vucConfigParameter::Format(std::string& text, int32_t index) const {
  // Checked against the declared count, so a vector of count 1 answers to index 0 only, although
  // it has three components.
  if (index < 0 || index >= m_count) return false;
  return FormatElement(text, m_target, IsVector() ? 0 : index, false);
}

bool vucConfigParameter::FormatDefault(std::string& text, int32_t index) const {
  if (index < 0 || index >= m_count || !m_hasDefault) return false;
  // Element 0 for any index: array elements share one default, and a vector is formatted whole.
  return FormatElement(text, m_default.Get(), 0, true);
}

// Writes through m_target, so a bound section's member changes. The bounds are not applied to the
// result.
void vucConfigParameter::ResetToDefault() {
  if (!m_hasDefault) return;
  const int32_t n = ElementCount();
  for (int32_t i = 0; i < n; ++i) {
    // Vectors take the matching default component; arrays the single default.
    const int32_t from = IsVector() && i < m_defaultCount ? i : 0;
    CopyElement(m_type, m_target, i, m_default.Get(), from);
  }
}

// Unlike the name, an alias is not upper-cased here. It has to be given in upper case to match the
// upper-case name that HasName expects.
void vucConfigParameter::AddAlias(const char* name) { m_aliases.emplace_back(name ? name : ""); }

bool vucConfigParameter::HasName(const std::string& upperName) const {
  if (m_name == upperName) return true;
  for (const std::string& alias : m_aliases)
    if (alias == upperName) return true;
  return false;
}
