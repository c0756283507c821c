/*
 * Implements the key schema that sections share: a list of typed parameters, each pointing at a
 * member of the section bound last. Declare both creates a parameter and re-points an existing
 * one, which lets one binder serve many sections in turn. Read and Write move values between the
 * parameters and the parser's current child, while SetValue, ResetToDefaults and Dump work without
 * a parser. Bind therefore has to come before any of them for the section meant.
 */
#include "core/Configuration/vuConfigBinder.h"

#include "core/Base/vuString.h"
#include "core/Configuration/vuConfigParameter.h"
#include "core/Configuration/vuConfigSection.h"
#include "core/Configuration/vuConfigWarning.h"
#include "core/Configuration/vuXMLParser.h"
#include "core/Log/vuLog.h"

namespace {

// Messages.
constexpr char kInvalidValueForKey[] = "Invalid value \"%s\" for the key %s";
constexpr char kBinderNotANumber[] = "is not a number";
constexpr char kBinderNotAWholeNumber[] = "is not a whole number";
constexpr char kBinderNotABool[] = "is not TRUE, true, FALSE or false";
constexpr char kBinderNoValue[] = "has no value";

// What a text is not, for a parameter of that type that does not take it whole.
const char* BinderNotTakenText(uint32_t type) {
  // The whole-number types share one text; the default case serves the floating-point types and
  // vectors. Enumerations do not get here, since ReadChecked hands them straight to ReadValue.
  switch (type) {
    case VU_CONFIG_BOOL:
      return kBinderNotABool;
    case VU_CONFIG_INT:
    case VU_CONFIG_UINT:
    case VU_CONFIG_ULONG:
      return kBinderNotAWholeNumber;
    default:
      return kBinderNotANumber;
  }
}

}  // namespace

// The call is qualified because a virtual call from a constructor cannot reach a derived class;
// derived binders declare their own keys in their own constructors.
vucConfigBinder::vucConfigBinder() { vucConfigBinder::DeclareParameters(); }

vucConfigBinder::~vucConfigBinder() = default;

bool vucConfigBinder::DeclareParameters() {
  // The target stays null until Bind supplies a section's comment.
  if (vucConfigParameter* p = Declare("COMMENTS", VU_CONFIG_STRING, nullptr, 1, 0))
    p->SetDefault("");
  return true;
}

bool vucConfigBinder::Bind(vucConfigSection* section) {
  if (!section) return false;
  // COMMENTS already exists, so this only moves its target; its default is kept.
  Declare("COMMENTS", VU_CONFIG_STRING, &section->GetComment(), 1, 0);
  return true;
}

// Creates the parameter or re-points the one already known by that name or alias. In the second
// case the flags argument is not used, and a differing type gives null and leaves the old target
// in place. The returned pointer stays valid as more keys are declared, because the vector holds
// unique_ptrs and its growth does not move the parameters themselves.
vucConfigParameter* vucConfigBinder::Declare(const char* name, uint32_t type, void* target,
                                             int32_t count, uint32_t flags) {
  if (type < VU_CONFIG_INT || type > VU_CONFIG_DOUBLE_VECTOR || !name) return nullptr;
  vucConfigParameter* parameter = FindParameter(name);
  if (parameter) {
    if (parameter->GetType() != type) return nullptr;
  } else {
    m_parameters.push_back(std::make_unique<vucConfigParameter>(name, type, count, flags));
    parameter = m_parameters.back().get();
  }
  parameter->BindTarget(target, count);
  return parameter;
}

vucConfigParameter* vucConfigBinder::DeclareIntRange(const char* name, uint32_t type, void* target,
                                                     int32_t count, int32_t minimum,
                                                     int32_t maximum) {
  vucConfigParameter* parameter = Declare(name, type, target, count, 0);
  if (!parameter) return nullptr;
  // Unsigned bounds arrive as int32_t and are reinterpreted, so a minimum of 0 and a maximum of -1
  // give the range 0 to 4294967295.
  if (type == VU_CONFIG_ULONG || type == VU_CONFIG_UINT)
    parameter->SetRange(static_cast<double>(static_cast<uint32_t>(minimum)),
                        static_cast<double>(static_cast<uint32_t>(maximum)));
  else
    parameter->SetRange(minimum, maximum);
  return parameter;
}

vucConfigParameter* vucConfigBinder::DeclareRealRange(const char* name, uint32_t type, void* target,
                                                      int32_t count, double minimum,
                                                      double maximum) {
  vucConfigParameter* parameter = Declare(name, type, target, count, 0);
  if (parameter) parameter->SetRange(minimum, maximum);
  return parameter;
}

vucConfigParameter* vucConfigBinder::DeclareEnum(const char* name, int32_t* target,
                                                 const vucEnumNames* table) {
  vucConfigParameter* parameter = Declare(name, VU_CONFIG_ENUM, target, 1, 0);
  // The table is only pointed at, so it has to outlive the parameter.
  if (parameter) parameter->SetNameTable(table);
  return parameter;
}

vucConfigParameter* vucConfigBinder::FindParameter(const char* name) const {
  if (!name) return nullptr;
  // The name is upper-cased before comparing, so "video_alpha" finds VIDEO_ALPHA.
  std::string upper(name);
  ToUpperString(upper);
  for (const auto& parameter : m_parameters)
    if (parameter->HasName(upper)) return parameter.get();
  return nullptr;
}

vucConfigParameter* vucConfigBinder::FindParameterByString(const std::string& name) const {
  return FindParameter(name.c_str());
}

bool vucConfigBinder::GetValueText(const std::string& name, std::string& text) const {
  vucConfigParameter* parameter = FindParameterByString(name);
  // For an unknown name Format is not called and text keeps what it held.
  return parameter && parameter->Format(text, 0);
}

vucConfigParameter* vucConfigBinder::GetParameter(int32_t index) const {
  if (index < 0 || index >= GetParameterCount()) return nullptr;
  return m_parameters[static_cast<size_t>(index)].get();
}

bool vucConfigBinder::Read(vucXMLParser& parser) {
  for (const auto& parameter : m_parameters) {
    const std::string& name = parameter->Name();
    const std::vector<std::string>& aliases = parameter->GetAliases();
    // Arrays are read element by element through their "index" attribute.
    const int32_t elements = parameter->IsArray() ? parameter->GetCount() : 1;
    // An index of -1 asks the parser for an element without an index attribute; array elements ask
    // for 0 to count - 1.
    const int32_t index = parameter->IsArray() ? 0 : -1;
    for (int32_t i = 0; i < elements; ++i) {
      const int32_t attribute = index < 0 ? -1 : i;
      const char* element = name.c_str();
      const char* text = parser.GetValue(element, attribute);
      // Aliases are tried for each element anew, so one array may mix the main name and an alias.
      // The name that matched stays in element, so that a warning points at the element really
      // read.
      for (size_t a = 0; !text && a < aliases.size(); ++a) {
        element = aliases[a].c_str();
        text = parser.GetValue(element, attribute);
      }
      if (!text) {
        // A missing or empty element is no failure: the value stays as it was and reading goes on.
        WarnEmptyValue(parser, *parameter, i);
        continue;
      }
      // A refusal stops here; keys read earlier keep their new values.
      if (!ReadChecked(parser, *parameter, element, attribute, text, i)) return false;
    }
  }
  return true;
}

bool vucConfigBinder::ReadChecked(vucXMLParser& parser, vucConfigParameter& parameter,
                                  const char* element, int32_t attribute, const char* text,
                                  int32_t index) {
  // An enumeration name the table lacks is the reader's own failure.
  if (parameter.GetType() == VU_CONFIG_ENUM || parameter.TakesWholeText(text))
    return ReadValue(parameter, text, index);
  // The value is formatted before and after parsing so the warning can tell what the text did: a
  // key going from 768 to 12 is reported as 12 being used, one still at 768 as staying.
  std::string before, after;
  parameter.Format(before, index);
  if (!ReadValue(parameter, text, index)) return false;
  parameter.Format(after, index);
  vusConfigPlace place;
  // Without a known place there is nothing to point at, but the value was taken, so the result is
  // still true.
  if (!parser.PlaceOfValue(element, attribute, place)) return true;
  std::string warning = ConfigPlaceText(place.file, place.line) + ": " + place.key + " in " +
                        place.section + " " + BinderNotTakenText(parameter.GetType()) + " ('" +
                        place.text + "'); ";
  const std::string shown = ConfigShownValue(after);
  warning += before == after ? "it stays " + shown : shown + " is used";
  ConfigWarning(warning);
  return true;
}

void vucConfigBinder::WarnEmptyValue(vucXMLParser& parser, const vucConfigParameter& parameter,
                                     int32_t index) {
  if (parameter.GetType() == VU_CONFIG_STRING) return;  // an empty text is a text
  const int32_t attribute = parameter.IsArray() ? index : -1;
  vusConfigPlace place;
  // The place lookup tells an element that is present but empty, which is warned of, from one that
  // is absent, which is normal and passes in silence. Names are tried in the same order as in
  // Read.
  bool found = parser.PlaceOfValue(parameter.Name().c_str(), attribute, place);
  for (size_t a = 0; !found && a < parameter.GetAliases().size(); ++a)
    found = parser.PlaceOfValue(parameter.GetAliases()[a].c_str(), attribute, place);
  if (!found) return;
  std::string value;
  parameter.Format(value, index);
  ConfigWarning(ConfigPlaceText(place.file, place.line) + ": " + place.key + " in " +
                place.section + " " + kBinderNoValue + "; it stays " + ConfigShownValue(value));
}

bool vucConfigBinder::ReadsElement(const std::string& name) const {
  for (const auto& parameter : m_parameters) {
    // An exact match, unlike FindParameter: the name is not upper-cased, because Read asks the
    // parser for these spellings.
    if (parameter->Name() == name) return true;
    for (const std::string& alias : parameter->GetAliases())
      if (alias == name) return true;
  }
  return false;
}

bool vucConfigBinder::ReadValue(vucConfigParameter& parameter, const char* text, int32_t index) {
  // Parse decides; the warning is given here so that an override can skip a value without one.
  if (parameter.Parse(text, index)) return true;
  ConfigWarningF(kInvalidValueForKey, text, parameter.Name().c_str());
  return false;
}

bool vucConfigBinder::Write(vucXMLParser& parser) {
  std::string text;
  for (const auto& parameter : m_parameters) {
    // Only the main name is written, so a value read through an alias is saved under the main one.
    const char* name = parameter->Name().c_str();
    if (!parameter->IsArray()) {
      if (!parameter->Format(text, 0)) return false;
      parser.AddValue(name, text.c_str(), -1);
      continue;
    }
    for (int32_t i = 0; i < parameter->GetCount(); ++i) {
      if (!parameter->Format(text, i)) return false;
      parser.AddValue(name, text.c_str(), i);
    }
  }
  return true;
}

bool vucConfigBinder::SetValue(const char* name, const char* text, int32_t index) {
  vucConfigParameter* parameter = FindParameter(name);
  // Goes straight to Parse, without the warnings Read gives; the caller has just the result to go
  // by.
  return parameter && parameter->Parse(text, index);
}

void vucConfigBinder::ResetToDefaults() {
  for (const auto& parameter : m_parameters) parameter->ResetToDefault();
}

void vucConfigBinder::AfterFormat(const char*) {}

void vucConfigBinder::BeforeFormat(const char*) {}

// Prints what differs from the defaults, comparing formatted texts rather than stored values. A
// parameter that cannot format its default is printed whenever its text is not empty.
bool vucConfigBinder::Dump(vucPrintFunction print, void* context) {
  if (!print) return false;
  std::string value, byDefault;
  for (const auto& parameter : m_parameters) {
    if (parameter->GetFlags() & VU_CONFIG_NO_DUMP) continue;
    std::string lowerName = parameter->Name();
    ToLowerString(lowerName);
    // A vector is one value whatever its component count.
    const int32_t elements = parameter->IsVector() ? 1 : parameter->GetCount();
    for (int32_t i = 0; i < elements; ++i) {
      BeforeFormat(parameter->Name().c_str());
      const bool formatted = parameter->Format(value, i);
      // Runs even when Format failed, so the two hooks stay paired for derived binders.
      AfterFormat(parameter->Name().c_str());
      if (!formatted) continue;
      const bool hasDefault = parameter->FormatDefault(byDefault, i);
      if ((hasDefault && byDefault == value) || value.empty()) continue;
      std::string suffix;
      // Element 2 of an array GAIN holding 0.5 prints as "gain(2) 0.5".
      if (parameter->IsArray() || i > 0) FormatString(suffix, "(%d)", i);
      print(context, "%s%s %s\n", lowerName.c_str(), suffix.c_str(), value.c_str());
    }
  }
  print(context, "\n");
  return true;
}
