#include "core/Configuration/vuPathManager.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/Base/vuException.h"
#include "core/Base/vuString.h"
#include "core/Configuration/vuConfigManager.h"
#include "core/Configuration/vuConfigWarning.h"
#include "core/Configuration/vuXMLParser.h"
#include "core/Log/vuLog.h"
#include "core/System/vuFile.h"
#include "platform/vuPlatformFileSystem.h"

namespace {

// Messages (standard error; the undefined-variable warnings are logged).
constexpr char kEnvironmentVariablesNestedTooDeeply[] =
    "Environment variables nested too deeply, left unexpanded : %s";
constexpr char kUndefinedEnvironmentVariable[] = "Undefined environment variable : $(%s)";
constexpr char kUndefinedEnvironmentVariable2[] = "Undefined environment variable : %%%s%%";
constexpr char kUnknownPath[] = "Unknown path %s";
constexpr char kParentsPathFormLoop[] = "The parents of the path %s form a loop";
constexpr char kPathManagerNeedsConfigurationManager[] =
    "The path manager needs the configuration manager";
constexpr char kPATHSectionIsRegisteredAlready[] = "A PATH section is registered already";

}  // namespace

vucPathManager* g_PathManager = nullptr;

namespace {

// Process-wide entries shared by every manager (VUPATH_EXEC, VUPATH_VIDEO_DLL).
std::map<std::string, vusPathEntry>& GlobalPaths() {
  static std::map<std::string, vusPathEntry> paths;
  return paths;
}

// Parent chains are a handful of levels; deeper means a loop.
constexpr int kMaxParentDepth = 32;
// Nesting of variables inside variable values.
constexpr int kMaxExpansionDepth = 8;

vucUndefinedVariableReport s_undefinedVariableReport = nullptr;

void ReportUndefinedVariable(int form, const std::string& name) {
  char message[512];
  std::snprintf(message, sizeof message,
                form == 0 ? kUndefinedEnvironmentVariable : kUndefinedEnvironmentVariable2,
                name.c_str());
  if (s_undefinedVariableReport)
    s_undefinedVariableReport(form, message);
  else
    VU_LOG_WARNING("%s", message);
}

// The folder a value names as the system gives it once entered (its real
// path, '/' added), found whatever the case of its names; the value itself
// when it names no folder. The process's current folder is left alone: other
// threads may be opening files relative to it.
std::string FolderAsReadBack(const std::string& value) {
  std::string path(value);
  if (path.empty()) return value;
  FindPathIgnoringCase(path);
  vusPlatformFileStatus status;
  std::string folder;
  if (PlatformGetFileStatus(path, status) != 0 || !status.isDirectory ||
      PlatformResolvePath(path, folder) != 0)
    return value;
  return folder + '/';
}

}  // namespace

void SetUndefinedVariableReport(vucUndefinedVariableReport report) {
  s_undefinedVariableReport = report;
}

namespace {

// One reference of the text: "$(name)" (form 0) or "%name%" (form 1).
struct Reference {
  size_t begin = 0, end = 0;  // the first and the last character
  int form = 0;
};

// Replaces the reference by the variable's value, quotes removed; false, the
// text left as it is, when the reference nests too deeply or the variable is
// undefined (both reported).
bool ExpandReference(std::string& text, std::vector<int>& levels, const Reference& reference) {
  const size_t nameStart = reference.begin + (reference.form == 0 ? 2 : 1);
  const std::string name = text.substr(nameStart, reference.end - nameStart);
  const auto first = levels.begin() + static_cast<std::ptrdiff_t>(reference.begin);
  const auto last = levels.begin() + static_cast<std::ptrdiff_t>(reference.end) + 1;
  const int level = *std::max_element(first, last) + 1;
  if (level > kMaxExpansionDepth) {
    ConfigWarningF(kEnvironmentVariablesNestedTooDeeply, text.c_str());
    return false;
  }
  std::string value;
  if (!PlatformGetEnvironment(name.c_str(), value)) {
    ReportUndefinedVariable(reference.form, name);
    return false;
  }
  RemoveCharacter(value, '"');
  text.replace(reference.begin, reference.end - reference.begin + 1, value);
  levels.insert(levels.erase(first, last), value.size(), level);
  return true;
}

// The whole procedure on the text: the first "$(...)" reference, the whole
// procedure again on the new text, then the first "%...%" reference and the
// whole procedure again. A reference that stops the procedure stops only the
// application it belongs to: an outer one goes on with its next step. With
// endAfterDollar, a "$(...)" replacement ends the application once the new
// text has been expanded again (no "%...%" step after it). Each character has
// a nesting level (levels): 0 in the given text, n + 1 in the value that
// replaced a reference of level n (its deepest character).
void Expand(std::string& text, std::vector<int>& levels, bool endAfterDollar) {
  for (;;) {
    Reference reference;
    reference.begin = text.find("$(");
    if (reference.begin != std::string::npos) {
      reference.end = text.find(')', reference.begin + 2);
      if (reference.end == std::string::npos) return;  // nothing more is expanded
      if (!ExpandReference(text, levels, reference)) return;
      Expand(text, levels, endAfterDollar);
      if (endAfterDollar) return;
    }
    reference.form = 1;
    reference.begin = text.find('%');
    if (reference.begin == std::string::npos) return;
    reference.end = text.find('%', reference.begin + 1);
    if (reference.end == std::string::npos) return;
    if (!ExpandReference(text, levels, reference)) return;
    // The whole procedure again: the next turn of the loop.
  }
}

}  // namespace

void ExpandEnvironmentVariables(std::string& text) {
  std::vector<int> levels(text.size(), 0);
  Expand(text, levels, false);
}

void ExpandEnvironmentVariablesEndingAfterValue(std::string& text) {
  std::vector<int> levels(text.size(), 0);
  Expand(text, levels, true);
}

bool MakeRelativePath(const std::string& directory, const std::string& target,
                      std::string& result) {
  const size_t shorter = std::min(directory.size(), target.size());
  size_t equal = 0;
  while (equal < shorter && directory[equal] == target[equal]) ++equal;
  if (equal == 0) return false;
  // The last separator of the common part.
  const size_t separator = target.find_last_of("/\\", equal - 1);
  if (separator == std::string::npos) return false;
  result = "./";
  bool inName = false;
  for (size_t i = separator + 1; i < directory.size(); ++i) {
    const bool isSeparator = directory[i] == '/' || directory[i] == '\\';
    if (isSeparator && inName) result += "../";
    inName = !isSeparator;
  }
  result += target.substr(separator + 1);
  return true;
}

vucPathManager::vucPathManager() : vucConfigSection("PATH", "") {
  AddPath(VUPATH_BASEPATH, "BASE_PATH", "./", "", false);
}

vucPathManager::~vucPathManager() {
  if (g_PathManager == this) g_PathManager = nullptr;
}

vucPathManager& vucPathManager::operator=(const vucPathManager& other) {
  if (this == &other) return *this;
  m_loaded = other.m_loaded;
  m_binder = other.m_binder;
  m_paths = other.m_paths;
  m_baseDirectory = other.m_baseDirectory;
  return *this;
}

bool vucPathManager::AddPath(const std::string& name, const std::string& key,
                             const std::string& defaultValue, const std::string& parent,
                             bool global) {
  std::map<std::string, vusPathEntry>& table = global ? GlobalPaths() : m_paths;
  auto existing = table.find(name);
  if (existing != table.end()) {
    if (m_rules != vuePathRules::FolderList) return false;
    vusPathEntry& entry = existing->second;
    entry.defaultValue = defaultValue;
    NormalisePathSeparators(entry.defaultValue);
    entry.rawValue = entry.defaultValue;
    entry.parent = parent;
    return true;
  }
  vusPathEntry entry;
  entry.key = key;
  entry.defaultValue = defaultValue;
  NormalisePathSeparators(entry.defaultValue);
  entry.rawValue = entry.defaultValue;
  if (IsAbsolutePath(entry.rawValue)) entry.resolvedValue = entry.rawValue;
  entry.parent = parent;
  table.emplace(name, entry);
  return true;
}

vusPathEntry* vucPathManager::FindPath(const std::string& name) {
  auto global = GlobalPaths().find(name);
  if (global != GlobalPaths().end()) return &global->second;
  auto own = m_paths.find(name);
  return own == m_paths.end() ? nullptr : &own->second;
}

const vusPathEntry* vucPathManager::FindPath(const std::string& name) const {
  return const_cast<vucPathManager*>(this)->FindPath(name);
}

bool vucPathManager::SetPath(const std::string& name, const std::string& value) {
  // Expanded before the look-up: an undefined variable is reported even when
  // the name has no entry.
  std::string text(value);
  if (m_rules == vuePathRules::FolderList)
    ExpandEnvironmentVariablesEndingAfterValue(text);
  else
    ExpandEnvironmentVariables(text);
  vusPathEntry* entry = FindPath(name);
  if (!entry) {
    ConfigWarningF(kUnknownPath, name.c_str());
    return false;
  }
  StoreValue(*entry, text);
  return true;
}

void vucPathManager::StoreValue(vusPathEntry& entry, const std::string& value) const {
  entry.rawValue = value;
  NormalisePathSeparators(entry.rawValue);
  if (!IsAbsolutePath(entry.rawValue)) return;
  if (m_rules == vuePathRules::FolderList)
    entry.parent.clear();
  else
    entry.resolvedValue = entry.rawValue;
}

std::string vucPathManager::GetResolvedPath(const std::string& name) const {
  const vusPathEntry* entry = FindPath(name);
  return entry ? entry->resolvedValue : std::string();
}

bool vucPathManager::SetBaseDirectory(const std::string& path) {
  std::string directory(path);
  if (!GetFullDirectoryPath(directory)) return false;
  m_baseDirectory = directory;
  return true;
}

bool vucPathManager::Resolve(const std::string& name, std::string& result) const {
  return Resolve(name, result, 0);
}

bool vucPathManager::Resolve(const std::string& name, std::string& result, int depth) const {
  result.clear();
  const vusPathEntry* entry = FindPath(name);
  if (!entry) {
    ConfigWarningF(kUnknownPath, name.c_str());
    return false;
  }
  std::string path;
  if (m_rules == vuePathRules::FolderList) {
    if (entry->parent.empty()) {
      result = entry->resolvedValue;
      return true;
    }
    if (depth >= kMaxParentDepth) {
      ConfigWarningF(kParentsPathFormLoop, name.c_str());
      return false;
    }
    if (!Resolve(entry->parent, path, depth + 1)) return false;
    result = path + entry->rawValue;
    return true;
  }
  if (IsAbsolutePath(entry->rawValue)) {
    path = entry->resolvedValue;
  } else if (name == VUPATH_BASEPATH) {
    path = m_baseDirectory + entry->rawValue;
  } else if (name == VUPATH_EXEC) {
    path = entry->resolvedValue;
  } else if (entry->parent.empty()) {
    path = entry->rawValue;  // relative to the current directory
  } else {
    if (depth >= kMaxParentDepth) {
      ConfigWarningF(kParentsPathFormLoop, name.c_str());
      return false;
    }
    // A parent that cannot be normalised still gives its directory as joined;
    // one with no text (unknown, or a loop) gives nothing.
    if (!Resolve(entry->parent, path, depth + 1) && path.empty()) return false;
    path += entry->rawValue;
  }
  EnsureTrailingSeparator(path);
  // A path that cannot be normalised is the result as it stands.
  const bool normalised = GetFullDirectoryPath(path);
  result = path;
  return normalised;
}

void vucPathManager::ResolveAll() {
  // Through a copy: Resolve reads the stored value of absolute entries.
  std::string resolved;
  if (m_rules == vuePathRules::FolderList) {
    // Roots first: the others join their raw values to a root's folder.
    for (auto* table : {&GlobalPaths(), &m_paths})
      for (auto& entry : *table)
        if (entry.second.parent.empty())
          entry.second.resolvedValue = FolderAsReadBack(entry.second.rawValue);
    for (auto* table : {&GlobalPaths(), &m_paths})
      for (auto& entry : *table)
        if (!entry.second.parent.empty() && Resolve(entry.first, resolved))
          entry.second.resolvedValue = resolved;
    return;
  }
  for (auto& entry : GlobalPaths()) {
    Resolve(entry.first, resolved);
    entry.second.resolvedValue = resolved;
  }
  for (auto& entry : m_paths) {
    Resolve(entry.first, resolved);
    entry.second.resolvedValue = resolved;
  }
}

bool vucPathManager::MakeAbsolute(std::string& path, const std::string& name) const {
  if (path.empty()) return false;
  NormalisePathSeparators(path);
  if (!IsAbsolutePath(path)) {
    const vusPathEntry* entry = FindPath(name);
    if (!entry) {
      ConfigWarningF(kUnknownPath, name.c_str());
      return false;
    }
    std::string directory = entry->resolvedValue;
    EnsureTrailingSeparator(directory);
    path = directory + path;
    if (!IsAbsolutePath(directory)) return true;
  }
  return GetFullPath(path);
}

bool vucPathManager::MakeRelative(std::string& path, const std::string& name) const {
  if (path.empty()) return false;
  NormalisePathSeparators(path);
  if (!IsAbsolutePath(path)) return false;
  const vusPathEntry* entry = FindPath(name);
  if (!entry) {
    ConfigWarningF(kUnknownPath, name.c_str());
    return false;
  }
  std::string relative;
  if (!MakeRelativePath(entry->resolvedValue, path, relative)) return false;
  path = relative;
  return true;
}

bool vucPathManager::IsEqual(const vucPathManager& other) const {
  if (m_paths.size() != other.m_paths.size()) return false;
  auto a = m_paths.begin();
  auto b = other.m_paths.begin();
  for (; a != m_paths.end(); ++a, ++b)
    if (a->second.rawValue != b->second.rawValue) return false;
  return true;
}

bool vucPathManager::Load(vucXMLParser& parser) {
  if (!parser.HasCurrentChild()) return false;
  m_loaded = true;
  for (const auto& entry : m_paths) {
    if (const char* text = parser.GetValue(entry.second.key.c_str(), -1))
      SetPath(entry.first, text);
  }
  return true;
}

bool vucPathManager::Save(vucXMLParser& parser) {
  if (!parser.HasCurrentChild()) return false;
  for (const auto& entry : m_paths)
    parser.AddValue(entry.second.key.c_str(), entry.second.rawValue.c_str(), -1);
  return true;
}

void vucPathManager::Reset() {
  for (auto& entry : m_paths) {
    vusPathEntry& path = entry.second;
    path.rawValue = path.defaultValue;
    if (IsAbsolutePath(path.defaultValue)) path.resolvedValue = path.defaultValue;
  }
}

void vucPathManager::EndLoad() {
  vucConfigSection::EndLoad();
  ResolveAll();
}

int PathManagerInit() {
  if (!g_ConfigManager) {
    ConfigWarning(kPathManagerNeedsConfigurationManager);
    return VU_FAILED;
  }
  std::unique_ptr<vucPathManager> manager(new vucPathManager());
  manager->AddPath(VUPATH_EXEC, "EXEC_PATH", "./", "", true);
  manager->AddPath(VUPATH_VIDEO_DLL, "VIDEO_DLL_PATH", "Video/", VUPATH_EXEC, true);
  vusPathEntry* exec = manager->FindPath(VUPATH_EXEC);
  std::string directory;
  if (GetEngineModuleDirectory(directory) == VU_OK) {
    exec->rawValue = exec->resolvedValue = directory;
  } else {
    exec->resolvedValue = "./";
  }
  manager->ResolveAll();
  vucPathManager* created = manager.get();
  if (!g_ConfigManager->AddSection(created)) {
    ConfigWarning(kPATHSectionIsRegisteredAlready);
    return VU_FAILED;
  }
  manager.release();
  g_PathManager = created;
  return VU_OK;
}

void PathManagerShutdown() { GlobalPaths().clear(); }
