#pragma once
// Registry of configuration sections: loads and saves all of them through one
// XML document. The process-wide instance (ConfigManagerCreate) also holds the
// map from file extension to parser that every instance uses. Derived managers
// (tracking context, loader manager) hold their own sections.
// Not locked: one thread registers, loads and saves before others read.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class vucConfigSection;
class vucParser;

class vucConfigManager {
 public:
  vucConfigManager();
  /// Deletes every section it owns.
  virtual ~vucConfigManager();
  vucConfigManager(const vucConfigManager&) = delete;
  vucConfigManager& operator=(const vucConfigManager&) = delete;

  /// The section found by FindSection, else a new plain section of that name.
  virtual vucConfigSection* GetOrCreateSection(const std::string& name);

  /// Takes ownership and appends; false (the caller keeps it) when a section of
  /// that name, or with that alias, is registered.
  bool AddSection(vucConfigSection* section);
  /// AddSection at position index (0 .. count), which keeps the file's
  /// element order of a derived manager's sections.
  bool InsertSection(int32_t index, vucConfigSection* section);
  /// Position of the section; -1 when it is not registered.
  int32_t GetSectionIndex(const vucConfigSection* section) const;
  /// First by exact name, then by alias; null when none.
  vucConfigSection* FindSection(const std::string& name) const;
  void ResetAll();

  /// Reads the file through the parser of its extension and loads every section
  /// from the "/"-separated root path ("VU/MiradorRUD"; empty: the document).
  bool LoadFile(const std::string& path, const std::string& rootPath);
  /// Parses the text, resets every section, BeginLoad on each, Load of each
  /// section whose element (own name, else an alias) the root element holds,
  /// then EndLoad on each. A failed Load ends with false at once: sections
  /// before it keep their new values, no EndLoad is called. Malformed XML or a
  /// missing root element fails before any section is touched. origin: the
  /// parser that made the text from the file, asked where its elements were
  /// written for the warnings of the load (null: the text's own rows).
  bool LoadText(const std::string& text, const std::string& rootPath,
                const std::string& sourceName = std::string(),
                const vucParser* origin = nullptr);
  /// Writes every section, in registration order, under the root path.
  bool SaveFile(const std::string& path, const std::string& rootPath);

  /// The process-wide parser registered for the path's extension (any case).
  static vucParser* FindParser(const std::string& path);

  int32_t GetSectionCount() const { return static_cast<int32_t>(m_sections.size()); }
  /// Null outside 0 .. count - 1.
  vucConfigSection* GetSection(int32_t index) const;
  /// Deletes the section at index; false outside 0 .. count - 1.
  bool RemoveSection(int32_t index);

 private:
  friend bool RegisterParser(const std::string& extensions, vucParser* parser);
  friend bool UnregisterParser(const std::string& extensions);

  std::vector<std::unique_ptr<vucConfigSection>> m_sections;
  std::map<std::string, vucParser*> m_parsers;  // not owned
};

/// The process-wide manager; null outside ConfigManagerCreate .. ConfigManagerDestroy.
extern vucConfigManager* g_ConfigManager;

/// Makes the process-wide manager (a second call keeps the first one).
void ConfigManagerCreate();
/// Deletes it with every section it owns.
void ConfigManagerDestroy();
/// Maps each blank-separated word (lower-cased) to the parser, replacing a
/// previous one; the parser is not owned. False without a process-wide manager.
bool RegisterParser(const std::string& extensions, vucParser* parser);
bool UnregisterParser(const std::string& extensions);
