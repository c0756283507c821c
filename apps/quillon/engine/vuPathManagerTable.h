#pragma once
// quillon's PATH section: the shared path manager over a fixed table of 25
// named folders, addressed by index as well as by name, under the folder-list
// rules of the shared manager: an entry with a parent resolves to the
// parent's folder followed by its value; one without (an absolute value
// leaves its entry without parent) to the folder its value names, read back
// from the disk, or to its value when it names none. EXEC_PATH is the
// program's folder. Values expand $(NAME) and %NAME% when set. A resolved
// folder missing as written is looked up whatever its case (the INI form
// upper-cases values). The section is read, never written.
// Used on the configuration thread; not locked.

#include <cstdint>
#include <string>
#include <vector>

#include "core/Configuration/vuPathManager.h"

/// Indices of the table.
enum vuePathIndex : int32_t {
  VU_PATH_BASE = 0,
  VU_PATH_DATA = 1,
  VU_PATH_SCENE = 2,
  VU_PATH_CONFIGURATION = 3,
  VU_PATH_EXEC = 4,
  VU_PATH_PLUGIN = 5,
  VU_PATH_PLUGINDEV = 6,
  VU_PATH_MIRADORMLT = 7,
  VU_PATH_MIRE = 8,
  VU_PATH_MEDIA = 9,
  VU_PATH_SOUND = 10,
  VU_PATH_VIDEO = 11,
  VU_PATH_SNAPSHOT = 12,
  VU_PATH_CAMERA = 13,
  VU_PATH_ANIMATION = 14,
  VU_PATH_CAMERAPOSE = 15,
  VU_PATH_ORIENT = 16,
  VU_PATH_LOCATION = 17,
  VU_PATH_RECORD = 18,
  VU_PATH_CURVSPACE = 19,
  VU_PATH_MISC = 20,
  VU_PATH_PARAM = 21,
  VU_PATH_MIREDATA = 22,
  VU_PATH_SNAPSHOT_PREFIX = 23,
  VU_PATH_VIDEO_DLL = 24,
  VU_PATH_COUNT = 25,
};

/// One row of a path table: the key (also the entry's name), its default and
/// the index of its parent (-1: none).
struct vusPathTableRow {
  const char* key;
  const char* defaultValue;
  int32_t parent;
};

class vucPathManagerTable : public vucPathManager {
 public:
  /// The 25-entry table, reset and resolved against the current folder.
  /// Reset puts every default and parent back.
  vucPathManagerTable();

  /// By key (upper-cased first): expands the variables and stores the value;
  /// false, changing nothing, for an unknown key.
  bool SetPathByKey(const std::string& key, const std::string& value);
  /// Stores the value as it stands (no expansion; an absolute value leaves the
  /// entry without parent); false outside the table.
  bool SetPathByIndex(int32_t index, const std::string& value);
  /// Raw and resolved values; empty outside the table.
  std::string GetEntry(int32_t index) const;
  std::string GetResolvedEntry(int32_t index) const;
  /// The name under which the shared manager keeps the entry.
  std::string GetEntryName(int32_t index) const;

  /// The program's folder into EXEC_PATH, every entry resolved, and each
  /// resolved folder missing as written looked up whatever its case.
  void ResolveAll() override;

  void Reset() override;
  /// The section's values, entry by entry in index order.
  bool Load(vucXMLParser& parser) override;
  void EndLoad() override;
  /// The PATH section is never written: false.
  bool Save(vucXMLParser& parser) override;

  static const vusPathTableRow* GetTable();

 private:
  std::vector<std::string> m_names;  ///< entry names in index order
  std::string m_programFolder;
};

/// quillon's path manager made process-wide (g_PathManager) and handed to the
/// configuration manager. The core's own PATH section, when registered, is
/// deleted in its favour (with the process-wide entries); the values set on it
/// carry over as the folders they resolved to (replacedCoreSection: true).
/// 0; -1 without a configuration manager or when another PATH section is
/// registered.
int PathManagerTableInit(bool* replacedCoreSection = nullptr);

/// The relative form of a target from a base folder: "./", one "../" per
/// folder of the base below their common part, then the rest of the target.
/// False when they share no folder.
bool MakeRelative(const std::string& target, const std::string& base, std::string& result);

/// quillon reports an undefined variable of a path value to the tracking
/// error report (level 3, the warnings file), not to the log. Selected by the
/// configuration module's set-up.
void QuillonReportUndefinedVariable(int form, const char* message);
