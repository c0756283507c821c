#pragma once
// Named directories that configuration files refer to (the program's folder,
// the folder of the tracking file and folders below them). The manager is the
// configuration section "PATH": each entry is stored as an element named after
// its key. Values may refer to environment variables as $(name) or %name%.
// Resolved values are absolute directories ending with '/'; they are stale
// between SetPath / SetBaseDirectory and the next ResolveAll or EndLoad.
// Not locked: paths are set on one thread before others read them.

#include <map>
#include <string>

#include "core/Configuration/vuConfigSection.h"

/// Entry identifiers (not read from the environment).
constexpr char VUPATH_BASEPATH[] = "VUPATH_BASEPATH";
constexpr char VUPATH_EXEC[] = "VUPATH_EXEC";
constexpr char VUPATH_VIDEO_DLL[] = "VUPATH_VIDEO_DLL";

/// How a manager sets and resolves its entries.
enum class vuePathRules {
  /// Parents by name; resolved folders are made absolute and normalised.
  Engine,
  /// A program's fixed list of folders: adding a name present already sets
  /// its raw and default values and its parent; an absolute value leaves its
  /// entry without parent and takes effect at the next resolution; an entry
  /// without parent resolves to the folder its raw value names as the system
  /// reads it back ('/' added), or to the raw value when it names no folder;
  /// one with a parent to the parent's resolution followed by the raw value,
  /// as joined. SetPath expands a value's variables with
  /// ExpandEnvironmentVariablesEndingAfterValue.
  FolderList,
};

struct vusPathEntry {
  std::string key;       ///< element name in configuration files
  std::string rawValue;  ///< as configured, environment expanded
  std::string defaultValue;
  std::string resolvedValue;  ///< absolute directory ending with '/'
  std::string parent;         ///< identifier a relative raw value is relative to; empty: none
};

class vucPathManager : public vucConfigSection {
 public:
  /// The section "PATH" with its own VUPATH_BASEPATH ("BASE_PATH", "./").
  vucPathManager();
  ~vucPathManager() override;
  /// Copies the loaded flag, binder, own entries and base directory.
  vucPathManager& operator=(const vucPathManager& other);

  /// Creates the entry in the process-wide table (global) or the own one; a
  /// name present there keeps its entry (false), or under the folder-list
  /// rules takes the value as raw and default value and the parent (true).
  bool AddPath(const std::string& name, const std::string& key, const std::string& defaultValue,
               const std::string& parent, bool global);
  /// The process-wide entry, else the own one; null when none.
  vusPathEntry* FindPath(const std::string& name);
  const vusPathEntry* FindPath(const std::string& name) const;
  /// Expands the environment variables and stores the raw value (StoreValue);
  /// false for an unknown name.
  bool SetPath(const std::string& name, const std::string& value);
  /// Empty for an unknown name.
  std::string GetResolvedPath(const std::string& name) const;
  /// The base directory becomes the absolute directory of the path (its last
  /// component dropped unless it ends with a separator).
  bool SetBaseDirectory(const std::string& path);
  const std::string& GetBaseDirectory() const { return m_baseDirectory; }
  /// The absolute directory of the entry; false for an unknown name or a
  /// parent chain that loops (result empty), or for a path that cannot be
  /// normalised (result: the directory as joined, not normalised). Under the
  /// folder-list rules: the stored resolved value of an entry without parent,
  /// else the parent's resolution followed by the raw value.
  bool Resolve(const std::string& name, std::string& result) const;
  /// Resolves every process-wide entry, then every own entry, in name order;
  /// each takes Resolve's result whatever it answers. Under the folder-list
  /// rules the entries without parent are resolved first, so that an entry
  /// never builds on its parent's previous folder.
  /// A manager with its own rules (the tracking paths of a program) overrides it.
  virtual void ResolveAll();
  /// A relative path is put under the entry's resolved directory and made a
  /// full path (left as joined when that directory is relative); false for an
  /// empty path or an unknown name.
  bool MakeAbsolute(std::string& path, const std::string& name) const;
  /// An absolute path made relative to the entry's resolved directory
  /// ("./", then "../" per level); false for an empty or relative path.
  bool MakeRelative(std::string& path, const std::string& name) const;
  /// Same number of own entries and equal raw values in name order.
  bool IsEqual(const vucPathManager& other) const;

  bool Load(vucXMLParser& parser) override;
  bool Save(vucXMLParser& parser) override;
  void Reset() override;
  void EndLoad() override;

  const std::map<std::string, vusPathEntry>& GetOwnPaths() const { return m_paths; }
  vuePathRules GetRules() const { return m_rules; }

 protected:
  /// Chosen by a program's own manager at construction.
  void SetRules(vuePathRules rules) { m_rules = rules; }
  /// The value (separators normalised) as the entry's raw value; an absolute
  /// one is also its resolved value, or under the folder-list rules leaves
  /// the entry without parent.
  void StoreValue(vusPathEntry& entry, const std::string& value) const;

 private:
  bool Resolve(const std::string& name, std::string& result, int depth) const;

  std::map<std::string, vusPathEntry> m_paths;
  std::string m_baseDirectory;
  vuePathRules m_rules = vuePathRules::Engine;
};

/// The process-wide path manager, owned by the configuration manager; null
/// before PathManagerInit and once deleted.
extern vucPathManager* g_PathManager;

/// Creates the process-wide manager with VUPATH_EXEC (the program's folder) and
/// VUPATH_VIDEO_DLL ("Video/" below it), resolves them and hands the manager to
/// the configuration manager. -1 without a configuration manager.
int PathManagerInit();
/// Deletes the process-wide entries.
void PathManagerShutdown();

/// In place: replaces the first $(name), then the first %name%, by the
/// variable's value without its double quotes, the whole text expanded again
/// after each replacement, at most 8 levels deep (a deeper value is kept as it
/// is, with a line on standard error), so a variable that names itself ends. An undefined
/// variable (a warning) or a "$(" without ")" ends the expansion it belongs
/// to; the expansion of the text around a value always goes on with its
/// %name% step.
void ExpandEnvironmentVariables(std::string& text);
/// The same, except that a $(name) replacement ends the expansion once the
/// new text has been expanded again from the start: a text holding "$(" has
/// no %name% step of its own. SetPath uses it under the folder-list rules.
void ExpandEnvironmentVariablesEndingAfterValue(std::string& text);

/// Where an undefined variable is reported: form 0 for $(name), 1 for %name%,
/// with the finished message. Null (the default): the log at warning level.
using vucUndefinedVariableReport = void (*)(int form, const char* message);
void SetUndefinedVariableReport(vucUndefinedVariableReport report);

/// The relative path from an absolute directory to an absolute target, as
/// "./" + one "../" per directory level below the common part + the rest of
/// the target; false when the two share no leading directory.
bool MakeRelativePath(const std::string& directory, const std::string& target, std::string& result);
