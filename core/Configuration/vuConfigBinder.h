#pragma once
// Schema of one kind of configuration section: its typed keys in declaration
// order. One binder serves every section of its kind: Bind (section) points each
// key at that section's member, then Read, Write, SetValue, ResetToDefaults and
// Dump act on it. Binders are not locked: configuration is moved by one thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Configuration/vuConfigTypes.h"

class vucConfigParameter;
class vucConfigSection;
class vucEnumNames;
class vucXMLParser;

class vucConfigBinder {
 public:
  /// Declares "COMMENTS" (string, default empty). A derived binder's
  /// constructor calls its own DeclareParameters.
  vucConfigBinder();
  vucConfigBinder(const vucConfigBinder&) = delete;
  vucConfigBinder& operator=(const vucConfigBinder&) = delete;

  /// Declares every key with its default; derived binders call the base first.
  virtual bool DeclareParameters();
  virtual ~vucConfigBinder();
  /// Reads every key from the parser's current child (the section's element).
  /// False at the first value that cannot be taken (an unknown enumeration name).
  virtual bool Read(vucXMLParser& parser);
  /// Appends one value element per key (per index for arrays) under the current child.
  virtual bool Write(vucXMLParser& parser);
  /// Declares every key again with the address of the section's member.
  virtual bool Bind(vucConfigSection* section);
  /// Parses text into the key name (or alias) at index; false for an unknown key.
  virtual bool SetValue(const char* name, const char* text, int32_t index);
  virtual void ResetToDefaults();
  virtual void AfterFormat(const char* name);
  virtual void BeforeFormat(const char* name);

  /// The parameter of that name (or alias), re-bound to target; else a new one.
  /// Null when the name exists with another type code, or the type is unknown.
  vucConfigParameter* Declare(const char* name, uint32_t type, void* target, int32_t count,
                              uint32_t flags);
  /// Declare with integer bounds (signed for type 1, unsigned for types 6 and 7).
  vucConfigParameter* DeclareIntRange(const char* name, uint32_t type, void* target, int32_t count,
                                      int32_t minimum, int32_t maximum);
  vucConfigParameter* DeclareRealRange(const char* name, uint32_t type, void* target, int32_t count,
                                       double minimum, double maximum);
  /// Enumeration key (type 8, one element) over a name table (not owned).
  vucConfigParameter* DeclareEnum(const char* name, int32_t* target, const vucEnumNames* table);

  /// The first parameter whose name, then aliases, equal the upper-cased name.
  vucConfigParameter* FindParameter(const char* name) const;
  vucConfigParameter* FindParameterByString(const std::string& name) const;
  /// True when a parameter's name or alias is exactly that element name.
  bool ReadsElement(const std::string& name) const;
  /// Text of the key's value (element 0); false when no parameter has that name.
  bool GetValueText(const std::string& name, std::string& text) const;

  int32_t GetParameterCount() const { return static_cast<int32_t>(m_parameters.size()); }
  /// Null outside 0 .. count - 1.
  vucConfigParameter* GetParameter(int32_t index) const;

  /// Prints the bound section's values in INI form, one "name value" line per
  /// value that differs from its default (doubles always), then an empty line.
  bool Dump(vucPrintFunction print, void* context);

 protected:
  /// One value text found by Read for element index of the parameter. Parses
  /// it; a refused text is told on standard error and ends Read (false).
  /// Binders whose files may carry values to skip override it.
  virtual bool ReadValue(vucConfigParameter& parameter, const char* text, int32_t index);
  /// ReadValue of the text of the value element (element name, index
  /// attribute); a text the parameter does not take whole is read all the
  /// same and warned of, with its place and the value it leaves.
  bool ReadChecked(vucXMLParser& parser, vucConfigParameter& parameter, const char* element,
                   int32_t attribute, const char* text, int32_t index);
  /// Warns of a value element of the parameter that holds no text (a number
  /// or bool key keeps its value; an empty text is a text).
  void WarnEmptyValue(vucXMLParser& parser, const vucConfigParameter& parameter, int32_t index);

 private:
  std::vector<std::unique_ptr<vucConfigParameter>> m_parameters;
};
