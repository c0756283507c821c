/*
 * Adds refusal handling, key declaration and section comparison to the configuration binder. Bind
 * remembers the section's name, and ReadValue uses it to log and record each value it cannot take.
 * The records pile up per thread until ClearRefusedValues, so a load has to clear them first if
 * RefusedValueCause is to name its own failure. ValuesEqual binds one binder to two sections in
 * turn and compares what the parameters point at.
 */
#include "tracker/RUD/Config/vuRUDBinder.h"

#include <cstring>
#include <sstream>
#include <vector>

#include "core/Base/vuString.h"
#include "core/Configuration/vuConfigParameter.h"
#include "core/Configuration/vuConfigSection.h"
#include "core/Configuration/vuEnumNames.h"
#include "core/Log/vuLog.h"
#include "core/Log/vuRUD_MessageManager.h"

namespace {

constexpr int32_t kMessageNotFilledCorrectly = 115;

// Per thread: each load reads its files on one thread.
thread_local std::vector<vusRUDRefusedValue> t_refusedValues;

// Strips blanks and line ends at both ends but keeps inner ones; null or blank text gives an empty
// string.
std::string TrimmedValue(const char* text) {
  std::string value = text ? text : "";
  const size_t first = value.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return value.substr(first, value.find_last_not_of(" \t\r\n") - first + 1);
}

// Joins the names as "A, B". A parameter without a name table gives an empty string, which
// RefusedValueCause and RefusedValueText take as the sign that it is no enumeration.
std::string AcceptedNames(const vucConfigParameter& parameter) {
  std::string accepted;
  if (const vucEnumNames* names = parameter.GetNameTable())
    for (int32_t i = 0; i < names->GetCount(); ++i)
      if (const char* name = names->NameOf(i)) accepted += (accepted.empty() ? "" : ", ") + std::string(name);
  return accepted;
}

bool IsBoolWord(const std::string& word) {
  return word == "true" || word == "TRUE" || word == "false" || word == "FALSE";
}

// Reads up to the first white space, so "true" followed by other text still passes as a bool word;
// null or blank text gives an empty word, which IsBoolWord rejects.
std::string FirstWord(const char* text) {
  std::istringstream stream(text ? text : "");
  std::string word;
  stream >> word;
  return word;
}

/// Elements behind a parameter's target: a vector of count 1 holds 3.
int32_t ElementsOf(const vucConfigParameter& p) {
  return p.IsVector() && p.GetCount() == 1 ? 3 : p.GetCount();
}

template <class T>
bool ArraysEqual(const void* a, const void* b, int32_t n) {
  const T* x = static_cast<const T*>(a);
  const T* y = static_cast<const T*>(b);
  for (int32_t i = 0; i < n; ++i)
    if (!(x[i] == y[i])) return false;
  return true;
}

// One address on both sides, or null on both, is equal; null on one side is not. Enumerations are
// compared as 32-bit integers, and a type without a case here counts as unequal.
bool ElementsEqual(const vucConfigParameter& p, const void* a, const void* b) {
  if (a == b) return true;
  if (!a || !b) return false;
  const int32_t n = ElementsOf(p);
  switch (p.GetType()) {
    case VU_CONFIG_INT:
    case VU_CONFIG_ENUM:
      return ArraysEqual<int32_t>(a, b, n);
    case VU_CONFIG_ULONG:
    case VU_CONFIG_UINT:
      return ArraysEqual<uint32_t>(a, b, n);
    case VU_CONFIG_FLOAT:
    case VU_CONFIG_FLOAT_VECTOR:
      return ArraysEqual<float>(a, b, n);
    case VU_CONFIG_DOUBLE:
    case VU_CONFIG_DOUBLE_VECTOR:
      return ArraysEqual<double>(a, b, n);
    case VU_CONFIG_BOOL:
      return ArraysEqual<bool>(a, b, n);
    case VU_CONFIG_STRING:
      return ArraysEqual<std::string>(a, b, n);
    default:
      return false;
  }
}

// Lets the Key helpers pass on the result of a declaration directly, even when it is null.
void Default(vucConfigParameter* parameter, const void* value) {
  if (parameter) parameter->SetDefault(value);
}

}  // namespace

bool vucRUDBinder::Bind(vucConfigSection* section) {
  if (!vucConfigBinder::Bind(section)) return false;
  m_sectionName = section->GetName();
  return true;
}

bool vucRUDBinder::ReadValue(vucConfigParameter& parameter, const char* text, int32_t index) {
  // Checked before Parse, so a bad bool word never reaches the field: "True" is refused and the
  // earlier value stays.
  const bool badBool = parameter.GetType() == VU_CONFIG_BOOL && !IsBoolWord(FirstWord(text));
  if (!badBool && parameter.Parse(text, index)) return true;
  // Recorded before the log test, so a failed load can name its cause even when warnings are
  // switched off.
  t_refusedValues.push_back(
      {m_sectionName, parameter.Name(), TrimmedValue(text), AcceptedNames(parameter)});
  std::string format;
  if (LogLevelEnabled(vucLogLevel_Warning) &&
      vucRUD_MessageManager::Get().GetMessage(format, kMessageNotFilledCorrectly)) {
    std::string message;
    FormatString(message, format.c_str(), parameter.Name().c_str(), m_sectionName.c_str());
    VU_LOG_WARNING("%s", message.c_str());
  }
  // A bool word other than the four keeps the value; an enumeration name the
  // table lacks fails the section, and with it the file.
  return badBool;
}

const std::vector<vusRUDRefusedValue>& RefusedValues() { return t_refusedValues; }

void ClearRefusedValues() { t_refusedValues.clear(); }

const vusRUDRefusedValue* RefusedValueCause() {
  // Searched from the end: after a refused bool, then a refused enumeration name, the enumeration
  // name is returned. The pointer leads into the thread's list and is good only until that list
  // grows or is cleared.
  for (auto value = t_refusedValues.rbegin(); value != t_refusedValues.rend(); ++value)
    if (!value->accepted.empty()) return &*value;
  return t_refusedValues.empty() ? nullptr : &t_refusedValues.front();
}

std::string RefusedValueText(const vusRUDRefusedValue& value, const std::string& key,
                             const std::string& text) {
  std::string upper(key);
  // The upper-case copy serves the comparison alone, so any spelling of the key yields "type"
  // while the message shows the key as given.
  ToUpperString(upper);
  const std::string cause = key + " in [" + value.section + "] is \"" + text + "\", ";
  if (value.accepted.empty()) return cause + "which cannot be taken";
  return cause + "not a known " + (upper == "TARGETTYPE" ? "type" : "value") + " (accepted: " +
         value.accepted + ")";
}

// Both sections must share the very same binder object, which is left bound to the last section
// tried.
bool vucRUDBinder::ValuesEqual(vucConfigSection& a, vucConfigSection& b) {
  vucConfigBinder* binder = a.GetBinder();
  if (binder != b.GetBinder()) return false;
  if (!binder) return true;
  // A binder serves one section at a time, so the addresses of a's values are saved before it is
  // bound to b. Index k has to mean the same key in both passes.
  std::vector<const void*> targets;
  if (!binder->Bind(&a)) return false;
  for (int32_t k = 0; k < binder->GetParameterCount(); ++k)
    targets.push_back(binder->GetParameter(k)->GetTarget());
  if (!binder->Bind(&b)) return false;
  for (int32_t k = 0; k < binder->GetParameterCount(); ++k) {
    const vucConfigParameter& p = *binder->GetParameter(k);
    if (!ElementsEqual(p, targets[static_cast<size_t>(k)], p.GetTarget())) return false;
  }
  return true;
}

// The pointer type of the field selects the overload and with it the configuration type, so the
// two cannot disagree.
void vucRUDBinder::Key(const char* name, int32_t* field, int32_t value) {
  Default(Declare(name, VU_CONFIG_INT, field, 1, 0), &value);
}

void vucRUDBinder::Key(const char* name, uint32_t* field, uint32_t value) {
  Default(Declare(name, VU_CONFIG_UINT, field, 1, 0), &value);
}

void vucRUDBinder::Key(const char* name, float* field, float value) {
  Default(Declare(name, VU_CONFIG_FLOAT, field, 1, 0), &value);
}

void vucRUDBinder::Key(const char* name, double* field, double value) {
  Default(Declare(name, VU_CONFIG_DOUBLE, field, 1, 0), &value);
}

void vucRUDBinder::Key(const char* name, bool* field, bool value) {
  Default(Declare(name, VU_CONFIG_BOOL, field, 1, 0), &value);
}

// The default is handed over as the characters themselves, not as the address of the variable as
// in the numeric overloads.
void vucRUDBinder::Key(const char* name, std::string* field, const char* value) {
  Default(Declare(name, VU_CONFIG_STRING, field, 1, 0), value);
}

// The default is passed on without being checked against the range here.
void vucRUDBinder::KeyRange(const char* name, int32_t* field, int32_t value, int32_t minimum,
                            int32_t maximum) {
  Default(DeclareIntRange(name, VU_CONFIG_INT, field, 1, minimum, maximum), &value);
}

void vucRUDBinder::KeyRange(const char* name, double* field, double value, double minimum,
                            double maximum) {
  Default(DeclareRealRange(name, VU_CONFIG_DOUBLE, field, 1, minimum, maximum), &value);
}

// The field is a plain int32_t, matching how ElementsEqual reads enumerations.
void vucRUDBinder::KeyEnum(const char* name, int32_t* field, const vucEnumNames& names,
                           int32_t value) {
  Default(DeclareEnum(name, field, &names), &value);
}

// The default is the address of a single float, not of an array of count values.
void vucRUDBinder::KeyFloats(const char* name, float* field, int32_t count, float value) {
  Default(Declare(name, VU_CONFIG_FLOAT_VECTOR, field, count, 0), &value);
}

void vucRUDBinder::KeyDoubles(const char* name, double* field, int32_t count,
                              const double* values) {
  vucConfigParameter* parameter = Declare(name, VU_CONFIG_DOUBLE_VECTOR, field, count, 0);
  // An array of defaults needs its own call, since SetDefault is used here for single values.
  if (parameter && values) parameter->SetDefaultComponents(values);
}
