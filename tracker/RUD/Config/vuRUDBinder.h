#pragma once
// Base of the tracking binders. A value that cannot be taken is logged as a
// warning (tracking message 115, with the key and the section's name) and
// recorded (RefusedValues): a bool word other than true/TRUE/false/FALSE
// keeps the earlier value and the other keys are read; an enumeration name
// not in the list fails the section's read, and so the file's load. Also the
// key declaration helpers of the binders and the comparison of two sections
// through their bound values.

#include <cstdint>
#include <string>
#include <vector>

#include "core/Configuration/vuConfigBinder.h"

class vucConfigParameter;
class vucConfigSection;
class vucEnumNames;

class vucRUDBinder : public vucConfigBinder {
 public:
  /// Also remembers the section's name for the warnings of Read.
  bool Bind(vucConfigSection* section) override;

  /// Every bound value of a equal to b's (reals exactly, texts by content),
  /// read through the binder of both sections. Two sections without a binder
  /// are equal; sections with different binders, or that the binder refuses, are not.
  static bool ValuesEqual(vucConfigSection& a, vucConfigSection& b);

 protected:
  bool ReadValue(vucConfigParameter& parameter, const char* text, int32_t index) override;

  void Key(const char* name, int32_t* field, int32_t value);
  void Key(const char* name, uint32_t* field, uint32_t value);
  void Key(const char* name, float* field, float value);
  void Key(const char* name, double* field, double value);
  void Key(const char* name, bool* field, bool value);
  void Key(const char* name, std::string* field, const char* value);
  /// Integer key clamped to minimum..maximum after every parse.
  void KeyRange(const char* name, int32_t* field, int32_t value, int32_t minimum, int32_t maximum);
  void KeyRange(const char* name, double* field, double value, double minimum, double maximum);
  void KeyEnum(const char* name, int32_t* field, const vucEnumNames& names, int32_t value);
  /// count floats in one element, each defaulting to value.
  void KeyFloats(const char* name, float* field, int32_t count, float value);
  /// count doubles in one element, defaulting to values; null: no default, so
  /// that a reset keeps the value.
  void KeyDoubles(const char* name, double* field, int32_t count, const double* values);

 private:
  std::string m_sectionName;  // of the section last bound
};

/// A value of a tracking file that could not be taken: the key kept its
/// earlier value. `accepted` lists an enumeration's names, else is empty.
struct vusRUDRefusedValue {
  std::string section;
  std::string key;
  std::string text;
  std::string accepted;
};

/// The values refused on this thread since the last ClearRefusedValues: a
/// load that then fails names them as its cause.
const std::vector<vusRUDRefusedValue>& RefusedValues();
void ClearRefusedValues();
/// The refused value a failed load names: the last enumeration name (which
/// failed the read), else the first value refused; null when none was.
const vusRUDRefusedValue* RefusedValueCause();
/// "<key> in [<section>] is "<text>", not a known type (accepted: ...)", or
/// "..., which cannot be taken" without accepted names; key and text as the
/// file gave them.
std::string RefusedValueText(const vusRUDRefusedValue& value, const std::string& key,
                             const std::string& text);

/// Address of a record's member; null while a binder declares without a record.
template <class Record, class T>
T* RUD_Field(Record* record, T Record::*member) {
  return record ? &(record->*member) : nullptr;
}
