#pragma once
// One typed key of a configuration binder: name, aliases, element count,
// default, optional range or name table, and the storage it is bound to.
//
// Until its first binding a parameter owns a storage of its own; Bind points it
// at a member of the section being read or written (not owned). Element types
// per code are listed in vuConfigTypes.h; arrays of types 1 to 8 hold count
// elements, each read, written and formatted on its own; the vector types hold
// count components (3 when count is 1) handled as one value.

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "core/Configuration/vuConfigTypes.h"

class vucEnumNames;

/// Zeroed elements of one parameter type, owned and freed as that type.
class vucConfigStorage {
 public:
  vucConfigStorage() = default;
  /// count elements (at least one) of the element type of `type`.
  vucConfigStorage(uint32_t type, int32_t count);

  /// The first element; null when empty.
  void* Get() const;
  explicit operator bool() const { return Get() != nullptr; }

 private:
  std::variant<std::monostate, std::unique_ptr<int32_t[]>, std::unique_ptr<uint32_t[]>,
               std::unique_ptr<float[]>, std::unique_ptr<double[]>, std::unique_ptr<bool[]>,
               std::unique_ptr<std::string[]>>
      m_elements;
};

class vucConfigParameter {
 public:
  /// The name is upper-cased. Allocates a zeroed storage of its own.
  vucConfigParameter(const char* name, uint32_t type, int32_t count, uint32_t flags);
  ~vucConfigParameter();
  vucConfigParameter(const vucConfigParameter&) = delete;
  vucConfigParameter& operator=(const vucConfigParameter&) = delete;

  /// Makes target (not owned) the storage of count elements. A null target
  /// keeps (or makes) the parameter's own storage, so the parameter never
  /// points nowhere.
  void BindTarget(void* target, int32_t count);
  void* GetTarget() const { return m_target; }
  std::string GetName() const { return m_name; }
  const std::string& Name() const { return m_name; }
  uint32_t GetType() const { return m_type; }
  int32_t GetCount() const { return m_count; }
  uint32_t GetFlags() const { return m_flags; }
  bool IsVector() const {
    return m_type == VU_CONFIG_FLOAT_VECTOR || m_type == VU_CONFIG_DOUBLE_VECTOR;
  }
  /// Array of scalars: read and written element by element with "index" attributes.
  bool IsArray() const { return !IsVector() && m_count >= 2; }

  /// Default from a value of the parameter's element type: int32_t, float,
  /// double, a C string (const char*, null for empty), bool, uint32_t for
  /// types 6 to 8; for a float vector, one component copied into every
  /// component. A double vector records none (false).
  bool SetDefault(const void* value);
  /// The same from a value converted to the element type (a text only for
  /// strings; numbers for every other type). False on a mismatch.
  bool SetDefault(int32_t value);
  bool SetDefault(uint32_t value);
  bool SetDefault(float value);
  bool SetDefault(double value);
  bool SetDefault(bool value);
  bool SetDefault(const char* value);
  /// Vector types only: component i of the default from element i of values
  /// (as many elements as the vector has components).
  bool SetDefaultComponents(const void* values);
  bool HasDefault() const { return m_hasDefault; }

  /// Bounds applied after every Parse (minimum first, so the maximum wins when
  /// they cross); numeric types only.
  bool SetRange(double minimum, double maximum);
  /// The same from values of the element type (int32_t, uint32_t, float or double).
  bool SetRange(const void* minimum, const void* maximum);

  void SetNameTable(const vucEnumNames* table) { m_names = table; }
  const vucEnumNames* GetNameTable() const { return m_names; }

  /// Converts the text by the parameter's type into element index (the whole
  /// vector for the vector types). False for an enumeration name the table
  /// lacks and for an index outside the elements; a number that does not scan
  /// leaves the value as it was and is not a failure.
  bool Parse(const char* text, int32_t index);
  /// Whether Parse reads the text as a whole value of the type: the first word
  /// is a whole number of the type (or a vector's words are numbers, as many
  /// as it has components at most), a bool word of the four, a name of the
  /// table; any text for a string. A text Parse takes in part ("12x", "1.5"
  /// for an integer) or not at all ("three-hundred", "", "True") is not.
  bool TakesWholeText(const char* text) const;
  /// Text of element index; false when the index is not below the count.
  bool Format(std::string& text, int32_t index) const;
  /// Text of the default; also false without a default. Doubles use "%.8e",
  /// so they never format equal to their value's text.
  bool FormatDefault(std::string& text, int32_t index) const;
  /// The target takes the default (nothing without one).
  void ResetToDefault();

  void AddAlias(const char* name);
  /// Aliases are compared as stored.
  const std::vector<std::string>& GetAliases() const { return m_aliases; }
  bool HasName(const std::string& upperName) const;

 private:
  int32_t ElementCount() const;
  void FreeOwnStorage();
  void ApplyRange();
  bool FormatElement(std::string& text, const void* storage, int32_t element, bool isDefault) const;

  std::string m_name;
  std::vector<std::string> m_aliases;
  void* m_target = nullptr;
  vucConfigStorage m_ownStorage;  // valid while the parameter is not bound
  int32_t m_ownCount = 0;         // elements of m_ownStorage
  vucConfigStorage m_default;
  int32_t m_defaultCount = 0;  // elements of m_default
  double m_minimum = 0.0;
  double m_maximum = 0.0;
  const vucEnumNames* m_names = nullptr;
  uint32_t m_type;
  int32_t m_count;
  uint32_t m_flags;
  bool m_hasDefault = false;
  bool m_hasMinimum = false;
  bool m_hasMaximum = false;
};

/// Sets a declared parameter's default; nothing for a null parameter (a
/// section built over no record) or, with declaring false, on a later pass.
template <class T>
void SetParameterDefault(vucConfigParameter* parameter, T value, bool declaring = true) {
  if (parameter && declaring) parameter->SetDefault(value);
}
