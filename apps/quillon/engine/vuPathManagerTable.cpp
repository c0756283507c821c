#include "apps/quillon/engine/vuPathManagerTable.h"

#include <memory>
#include <utility>
#include <vector>

#include "core/Base/vuException.h"
#include "core/Base/vuString.h"
#include "core/Configuration/vuConfigManager.h"
#include "core/Configuration/vuConfigWarning.h"
#include "core/Configuration/vuXMLParser.h"
#include "core/Error/vuErrorManager.h"
#include "core/Log/vuLog.h"
#include "core/System/vuFile.h"

namespace {

// Messages (standard error).
constexpr char kPathManagerNeedsConfigurationManager[] =
    "The path manager needs the configuration manager";
constexpr char kPATHSectionIsRegisteredAlready[] = "A PATH section is registered already";
constexpr char kSource[] = "vuPathManager";
// The lines the undefined-variable reports name: fixed places, not lines of this file.
constexpr int kDollarFormLine = 444;
constexpr int kPercentFormLine = 471;

const vusPathTableRow kTable[VU_PATH_COUNT] = {
    {"BASE_PATH", "./", -1},
    {"DATA_PATH", "data/", VU_PATH_BASE},
    {"SCENE_PATH", "scenes/", VU_PATH_DATA},
    {"CONFIGURATION_PATH", "configurations/", VU_PATH_DATA},
    {"EXEC_PATH", "", -1},
    {"PLUGIN_PATH", "../plugins/", VU_PATH_EXEC},
    {"PLUGINDEV_PATH", "plugins/", VU_PATH_EXEC},
    {"MIRADORMLT_PATH", "MiradorRUD/", VU_PATH_BASE},
    {"MIRE_PATH", "mire/", VU_PATH_CAMERAPOSE},
    {"MEDIA_PATH", "media/", VU_PATH_BASE},
    {"SOUND_PATH", "sound/", VU_PATH_BASE},
    {"VIDEO_PATH", "videos/", VU_PATH_BASE},
    {"SNAPSHOT_PATH", "./", -1},
    {"CAMERA_PATH", "cameras/", VU_PATH_DATA},
    {"ANIMATION_PATH", "animations/", VU_PATH_DATA},
    {"CAMERAPOSE_PATH", "camera_poses/", VU_PATH_DATA},
    {"ORIENT_PATH", "orientations/", VU_PATH_DATA},
    {"LOCATION_PATH", "locations/", VU_PATH_DATA},
    {"RECORD_PATH", "records/", VU_PATH_DATA},
    {"CURVSPACE_PATH", "curvspaces/", VU_PATH_DATA},
    {"MISC_PATH", "misc/", -1},
    {"PARAM_PATH", "parameters/", VU_PATH_DATA},
    {"MIREDATA_PATH", "mire/", -1},
    {"SNAPSHOT_PREFIX", "img", VU_PATH_SNAPSHOT},
    {"VIDEO_DLL_PATH", "Video/", VU_PATH_EXEC},
};

// The shared manager resolves its base and executable entries by these names.
std::string EntryName(int32_t index) {
  if (index == VU_PATH_BASE) return VUPATH_BASEPATH;
  if (index == VU_PATH_EXEC) return VUPATH_EXEC;
  if (index == VU_PATH_VIDEO_DLL) return VUPATH_VIDEO_DLL;
  return kTable[index].key;
}

// The values set on the core's own section (its base folder, its video
// libraries' folder) as the folders it resolves them to, by table index. The
// program's folder is the table's own.
std::vector<std::pair<int32_t, std::string>> ValuesSetOn(const vucPathManager& core) {
  std::vector<std::pair<int32_t, std::string>> values;
  for (int32_t i = 0; i < VU_PATH_COUNT; ++i) {
    if (i == VU_PATH_EXEC) continue;
    const vusPathEntry* entry = core.FindPath(EntryName(i));
    if (!entry) continue;
    const bool set = entry->rawValue != entry->defaultValue ||
                     (i == VU_PATH_BASE && !core.GetBaseDirectory().empty());
    std::string folder;
    if (!set) continue;
    core.Resolve(EntryName(i), folder);  // a folder that cannot be normalised: as joined
    if (!folder.empty()) values.emplace_back(i, folder);
  }
  return values;
}

}  // namespace

const vusPathTableRow* vucPathManagerTable::GetTable() { return kTable; }

vucPathManagerTable::vucPathManagerTable() {
  SetRules(vuePathRules::FolderList);
  if (GetEngineModuleDirectory(m_programFolder) != VU_OK) m_programFolder = "./";
  for (int32_t i = 0; i < VU_PATH_COUNT; ++i) m_names.push_back(EntryName(i));
  Reset();
  ResolveAll();
}

void vucPathManagerTable::Reset() {
  // Adding a present name puts its default and parent back.
  for (int32_t i = 0; i < VU_PATH_COUNT; ++i) {
    const int32_t parent = kTable[i].parent;
    AddPath(m_names[i], kTable[i].key, kTable[i].defaultValue,
            parent < 0 ? std::string() : m_names[parent], false);
  }
  if (vusPathEntry* exec = FindPath(VUPATH_EXEC)) exec->rawValue = m_programFolder;
}

bool vucPathManagerTable::SetPathByKey(const std::string& key, const std::string& value) {
  std::string upper(key);
  ToUpperString(upper);
  // Expanded before the look-up: an undefined variable is reported even when
  // the key names no entry.
  std::string text(value);
  ExpandEnvironmentVariablesEndingAfterValue(text);
  for (int32_t i = 0; i < VU_PATH_COUNT; ++i) {
    if (upper != kTable[i].key) continue;
    vusPathEntry* entry = FindPath(m_names[i]);
    if (!entry) return false;
    StoreValue(*entry, text);
    return true;
  }
  return false;
}

bool vucPathManagerTable::SetPathByIndex(int32_t index, const std::string& value) {
  if (index < 0 || index >= VU_PATH_COUNT) return false;
  vusPathEntry* entry = FindPath(m_names[index]);
  if (!entry) return false;
  StoreValue(*entry, value);
  return true;
}

std::string vucPathManagerTable::GetEntry(int32_t index) const {
  if (index < 0 || index >= VU_PATH_COUNT) return std::string();
  const vusPathEntry* entry = FindPath(m_names[index]);
  return entry ? entry->rawValue : std::string();
}

std::string vucPathManagerTable::GetResolvedEntry(int32_t index) const {
  if (index < 0 || index >= VU_PATH_COUNT) return std::string();
  return GetResolvedPath(m_names[index]);
}

std::string vucPathManagerTable::GetEntryName(int32_t index) const {
  return index < 0 || index >= VU_PATH_COUNT ? std::string() : m_names[index];
}

void vucPathManagerTable::ResolveAll() {
  if (vusPathEntry* exec = FindPath(VUPATH_EXEC)) exec->rawValue = m_programFolder;
  vucPathManager::ResolveAll();
  for (int32_t i = 0; i < VU_PATH_COUNT; ++i) {
    vusPathEntry* entry = FindPath(m_names[i]);
    // The snapshot prefix names files, not a folder.
    if (!entry || entry->resolvedValue.empty() || i == VU_PATH_SNAPSHOT_PREFIX) continue;
    std::string found(entry->resolvedValue);
    if (FindPathIgnoringCase(found)) {
      EnsureTrailingSeparator(found);
      entry->resolvedValue = found;
    }
  }
}

bool vucPathManagerTable::Load(vucXMLParser& parser) {
  if (!parser.HasCurrentChild()) return false;
  SetLoaded(true);
  // In index order, so that the values' reports come in the table's order.
  for (int32_t i = 0; i < VU_PATH_COUNT; ++i)
    if (const char* text = parser.GetValue(kTable[i].key, -1)) SetPath(m_names[i], text);
  return true;
}

void vucPathManagerTable::EndLoad() {
  vucConfigSection::EndLoad();
  ResolveAll();
}

bool vucPathManagerTable::Save(vucXMLParser&) { return false; }

int PathManagerTableInit(bool* replacedCoreSection) {
  if (replacedCoreSection) *replacedCoreSection = false;
  if (!g_ConfigManager) {
    ConfigWarning(kPathManagerNeedsConfigurationManager);
    return VU_FAILED;
  }
  // The core's own PATH section, made by the core's start before the program's
  // configuration, gives way to the table, which takes the values set on it.
  // Its process-wide entries go too: they would stand in front of the table's.
  vucConfigSection* const present = g_ConfigManager->FindSection("PATH");
  std::vector<std::pair<int32_t, std::string>> carried;
  if (present && present == g_PathManager && !dynamic_cast<vucPathManagerTable*>(present)) {
    carried = ValuesSetOn(*g_PathManager);
    g_ConfigManager->RemoveSection(g_ConfigManager->GetSectionIndex(present));
    PathManagerShutdown();
    if (replacedCoreSection) *replacedCoreSection = true;
  }
  std::unique_ptr<vucPathManagerTable> manager(new vucPathManagerTable());
  for (const auto& value : carried) manager->SetPathByIndex(value.first, value.second);
  if (!carried.empty()) manager->ResolveAll();
  if (!g_ConfigManager->AddSection(manager.get())) {
    ConfigWarning(kPATHSectionIsRegisteredAlready);
    return VU_FAILED;
  }
  g_PathManager = manager.release();
  return VU_OK;
}

bool MakeRelative(const std::string& target, const std::string& base, std::string& result) {
  return MakeRelativePath(base, target, result);
}

void QuillonReportUndefinedVariable(int form, const char* message) {
  ErrorManagerPrint(VU_ERRMGR_LEVEL3, form == 0 ? kDollarFormLine : kPercentFormLine, kSource,
                    "%s", message);
}
