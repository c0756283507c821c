#pragma once
// Base of every configuration object: a named block of settings read and
// written as one XML element, holding its binder's value elements and then the
// elements of its child sections.
//
// A plain section (empty child-element name) has a fixed set of named children
// made by its constructor. A list section has one child per element bearing the
// child-element name; its children are made while loading and deleted by Reset
// and BeginLoad. Each load runs Reset, BeginLoad, Load and EndLoad over the tree;
// each save BeginSave, Save and EndSave (vucConfigSaveScope). Not locked: one thread loads and saves.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/Configuration/vuConfigTypes.h"

class vucConfigBinder;
class vucXMLParser;

class vucConfigSection {
 public:
  /// Null texts count as empty. No binder: derived constructors set theirs and
  /// then call ApplyDefaults.
  vucConfigSection(const char* name, const char* childElementName);
  vucConfigSection(const vucConfigSection&) = delete;
  vucConfigSection& operator=(const vucConfigSection&) = delete;

  /// Loads the children from the current element (the section's element).
  virtual bool LoadChildren(vucXMLParser& parser);
  /// A new plain section with this section's name and child-element name;
  /// list sections override it with their element type.
  virtual vucConfigSection* CreateElement();
  virtual bool SaveChildren(vucXMLParser& parser);
  /// Loads this section alone from a file: the first element of the section's
  /// name below the root element of that name, else anywhere in the document.
  virtual bool LoadFile(const std::string& path);
  /// Reads the section from the parser's current child; the cursor is as it
  /// was on success, left inside the section's element when a child fails.
  virtual bool Load(vucXMLParser& parser);
  /// Prints "[name]\n"; false when the name is empty.
  virtual bool Dump(vucPrintFunction print, void* context);
  /// Dump to the C stream, or through the engine log (the stream unused)
  /// when the program chose so (SetDumpToLogThroughLog).
  virtual bool DumpToLog(FILE* stream);
  /// Process-wide choice of the program's configuration: whether DumpToLog
  /// prints through the engine log instead of to its stream.
  static void SetDumpToLogThroughLog(bool throughLog);
  static bool IsDumpToLogThroughLog();
  /// Writes this section alone: root element and section element of its name.
  virtual bool SaveFile(const std::string& path);
  /// Writes the section under the parser's current child; the cursor as Load.
  virtual bool Save(vucXMLParser& parser);
  virtual ~vucConfigSection();
  /// Takes ownership on success. Refused (false, caller keeps it) in a plain
  /// section when a child of that name exists, in a list section when the
  /// child is not named with the child-element name.
  virtual bool AddChild(vucConfigSection* section);
  /// List section: deletes the children; then Reset of each child; then the
  /// binder's defaults.
  virtual void Reset();
  /// Reads a file of records (a root element of the section's name holding one
  /// element per record) and loads the first; false when there is none.
  virtual bool OpenFile(const std::string& path);
  /// Loads the next record; false at the end (the file is closed then).
  virtual bool ReadNext();
  virtual void BeginLoad();
  virtual void EndLoad();
  virtual void BeginSave();
  virtual void EndSave();
  /// "name;value;name;value..." through the binder's SetValue at index 0.
  /// Returns true when at least one pair was refused, false when all were taken.
  virtual bool SetValues(const std::string& text);

  /// Whether Load reads an element of that name in the section's element: a
  /// key of the binder, a child section. Sections that read more override it.
  virtual bool TakesElement(const std::string& name) const;
  /// The binder's defaults into the members (Bind, then ResetToDefaults).
  void ApplyDefaults();
  /// Null for a list section; otherwise the first child of that name.
  vucConfigSection* FindChild(const std::string& name) const;
  void AddAlias(const std::string& alias);
  bool HasAlias(const std::string& alias) const;
  const std::vector<std::string>& GetAliases() const { return m_aliases; }

  const std::string& GetName() const { return m_name; }
  const std::string& GetChildElementName() const { return m_childElementName; }
  bool IsListSection() const { return !m_childElementName.empty(); }
  vucConfigBinder* GetBinder() const { return m_binder; }
  void SetBinder(vucConfigBinder* binder) { m_binder = binder; }
  bool IsLoaded() const { return m_loaded; }
  void SetLoaded(bool loaded) { m_loaded = loaded; }
  /// The member behind the "COMMENTS" key.
  std::string& GetComment() { return m_comment; }
  const std::string& GetComment() const { return m_comment; }

  int32_t GetChildCount() const { return static_cast<int32_t>(m_children.size()); }
  /// Null outside 0 .. count - 1.
  vucConfigSection* GetChild(int32_t index) const;
  /// Deletes the child at index; false outside 0 .. count - 1.
  bool RemoveChild(int32_t index);
  void DeleteChildren() { m_children.clear(); }

 protected:
  /// Warns of each element of the section's element (the parser's current
  /// child) that TakesElement refuses: a misspelt key is read by no one.
  void WarnUnknownElements(const vucXMLParser& parser) const;

  std::string m_name;
  std::string m_childElementName;
  std::vector<std::string> m_aliases;
  std::vector<std::unique_ptr<vucConfigSection>> m_children;
  vucConfigBinder* m_binder = nullptr;  // not owned: binders are process-wide
  bool m_loaded = false;
  std::unique_ptr<vucXMLParser> m_incrementalParser;  // from OpenFile to the last ReadNext
  std::string m_comment;
};

/// Warns when the parser's current child (a section's element) is followed by
/// another element of its name, which no one reads.
void WarnSecondNamesake(const vucXMLParser& parser);

/// Runs BeginSave on the sections when made and EndSave when left, in list
/// order both times; a save that fails by its result calls Refused first and
/// gets no EndSave, nor does one left by an exception.
class vucConfigSaveScope {
 public:
  void Refused() { m_sections.clear(); }
  explicit vucConfigSaveScope(std::vector<vucConfigSection*> sections);
  explicit vucConfigSaveScope(vucConfigSection* section)
      : vucConfigSaveScope(std::vector<vucConfigSection*>{section}) {}
  ~vucConfigSaveScope();
  vucConfigSaveScope(const vucConfigSaveScope&) = delete;
  vucConfigSaveScope& operator=(const vucConfigSaveScope&) = delete;

 private:
  std::vector<vucConfigSection*> m_sections;
  int m_uncaught;  // exceptions in flight when the save began
};
