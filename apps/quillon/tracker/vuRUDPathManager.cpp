/*
 * Holds a table of named tracking folders, each as raw text and as a resolved name, and supplies
 * the file and folder helpers used on them. Loading writes raw values through SetRawPathByName and
 * SetRawPath; ResolveAll then derives the resolved ones, which ResolvePath joins to relative
 * names. A raw value set on its own leaves the resolved one as it was until ResolveAll runs.
 * Relative names also depend on the process's current folder, which PushDirectory and PopDirectory
 * change.
 */
#include "apps/quillon/tracker/vuRUDPathManager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/Base/vuException.h"
#include "core/Base/vuString.h"
#include "core/Configuration/vuXMLParser.h"
#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "core/System/vuFile.h"
#include "tracker/RUD/Config/vuTrackingContext.h"

namespace {

constexpr char kErrorWhileParsing[] = "Error while parsing %s";

// Indexed like kIds, so both tables must keep the same order. The names are also the XML keys, and
// stay in upper case because SetRawPathByName compares them with an upper-cased name.
const char* const kNames[VU_TPATH_COUNT] = {
    "BASE_PATH",     "EXEC_PATH",     "ARCONF_PATH",         "VIDEO_PATH",
    "CALIB_PATH",    "MODEL_PATH",    "KEYFRAME_PATH",       "AUTOINIT_PATH",
    "POINTINGDETECTION_PATH", "MULTITARGET_PATH", "FACETRACKING_PATH",
};
constexpr char kDefault[] = "./";

// Entry identifiers: the shared manager's base entry and the tracking paths'
// own, so that the shared tracking code finds the same folders by identifier.
const char* const kIds[VU_TPATH_COUNT] = {
    VUPATH_BASEPATH,       "VUMLTPATH_EXEC",   VUMLTPATH_ARCONF,
    VUMLTPATH_VIDEO,       VUMLTPATH_CALIB,    VUMLTPATH_MODEL,
    VUMLTPATH_KEYFRAME,    VUMLTPATH_AUTOINIT, VUMLTPATH_POINTINGDETECTION,
    VUMLTPATH_MULTITARGET, VUMLTPATH_FACETRACKING,
};

// Does not check the index: callers test InTable first or loop over the table.
std::string EntryId(int32_t index) { return kIds[index]; }

bool InTable(int32_t index) { return index >= 0 && index < VU_TPATH_COUNT; }

bool EndsWithSeparator(const std::string& path) {
  return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

// Full name of a path: a foreign absolute name (holding ':') as written with
// '/' separators, any other made absolute against the current folder.
bool FullName(const std::string& path, std::string& full) {
  // ResolvePath passes one string as both arguments, so path must not be read after this line.
  full = path;
  NormalisePathSeparators(full);
  // "C:\data" becomes "C:/data" and is returned without touching the current folder; "/a:b" starts
  // with '/' and goes on to GetFullPath.
  if (full.find(':') != std::string::npos && full[0] != '/') return true;
  return GetFullPath(full);
}

// Full folder of a folder name, ending with '/'; relative names start at the
// current folder.
std::string FullFolder(const std::string& folder) {
  std::string full;
  // The failed call may have altered full, so it is set back to the name as given.
  if (!FullName(folder, full)) full = folder;
  EnsureTrailingSeparator(full);
  return full;
}

// Resolved value of a folder without parent: its full name when it can be
// entered, else its raw value, given a final '/' so that names joined to it
// stay inside it.
std::string EnteredFolder(const std::string& raw) {
  // On a folder, X_OK asks for the right to enter it, which existence alone does not give.
  if (GetPathKind(raw) == 2 && access(raw.c_str(), X_OK) == 0) return FullFolder(raw);
  std::string kept(raw);
  EnsureTrailingSeparator(kept);
  return kept;
}

}  // namespace

bool IsTrackingAbsolutePath(const std::string& path) {
  return IsAbsolutePath(path) || path.find(':') != std::string::npos;
}

bool MakeDirectoryTree(const std::string& folder) {
  if (folder.empty()) return false;
  // The command a user would type, echoed; the folders are made without a shell.
  LogConsole("MKDIR \"%s\"\n", folder.c_str());
  // The call returns false for a folder that already exists, so its result is ignored and success
  // is judged by whether the folder is there afterwards.
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  return std::filesystem::is_directory(folder, error);
}

std::string FileNotMadeReason(const std::string& path) {
  const std::string folder = path.substr(0, path.find_last_of('/') + 1);
  // The making stopped at the deepest part of the folder that is there.
  std::string there = folder;
  // For "/data/out/run/" with only "/data" present, this steps to "/data/out/" and then "/data/".
  // GetPathKind ignores the final '/', so a plain file standing in the way also ends the walk and
  // is reported below.
  while (there.size() > 1 && GetPathKind(there) == 0) {
    there.pop_back();
    there.erase(there.find_last_of('/') + 1);
  }
  if (there.size() > 1 && there.back() == '/') there.pop_back();
  if (GetPathKind(there) == 1) return there + " is a file, not a folder";
  std::error_code error;
  // Repeats the step that failed to obtain the system's reason, so it can itself create folders or
  // an empty file. Append mode keeps the content of an existing file.
  if (GetPathKind(folder) != 2) {
    std::filesystem::create_directories(folder, error);
  } else if (FILE* file = std::fopen(path.c_str(), "a")) {
    std::fclose(file);
  } else {
    error.assign(errno, std::generic_category());
  }
  return "the folder " + there + " cannot be written" + (error ? " (" + error.message() + ")" : "");
}

bool ChangeCurrentDirectory(const std::string& folder, bool create) {
  if (folder.empty()) return false;
  std::error_code error;
  std::filesystem::current_path(folder, error);
  if (!error) return true;
  // Folders are made only after a first attempt to enter has failed, and then entered with a
  // second attempt.
  if (!create || !MakeDirectoryTree(folder)) return false;
  error.clear();
  std::filesystem::current_path(folder, error);
  return !error;
}

bool FileOpensForReading(const std::string& path) {
  if (GetPathKind(path) == 2) return false;  // a folder opens on some systems
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  std::fclose(file);
  return true;
}

bool GetFullDirectoryPath(const std::string& path, std::string& folder) {
  if (path.empty()) return false;
  std::string full;
  if (!FullName(path, full)) return false;
  // "/data/x/" is itself the folder, while "/data/x" gives the folder holding x.
  // GetFullPathFilePart splits the same way, returning an empty name and "x".
  if (EndsWithSeparator(path)) {
    EnsureTrailingSeparator(full);
  } else {
    full = PathFolder(full);
  }
  folder = full;
  return true;
}

bool GetFullPathFilePart(const std::string& path, std::string& file) {
  if (path.empty()) return false;
  std::string full;
  if (!FullName(path, full)) return false;
  file = EndsWithSeparator(path) ? std::string() : full.substr(full.find_last_of('/') + 1);
  return true;
}

// Returns 2 for a folder, 1 for a regular file and 0 for anything else, including a missing name
// or a device. One final '/' is dropped first, because stat fails on a regular file's name written
// with it; "/" alone is kept.
int GetPathKind(const std::string& path) {
  if (path.empty()) return 0;
  std::string name(path);
  if (name.size() > 1 && name.back() == '/') name.pop_back();
  struct stat status;
  if (stat(name.c_str(), &status) != 0) return 0;
  if (S_ISDIR(status.st_mode)) return 2;
  return S_ISREG(status.st_mode) ? 1 : 0;
}

bool ReadWholeFile(const std::string& path, std::string& text) {
  std::string bytes;
  // An empty file counts as a failure, and text keeps its old content on every failure.
  if (GetPathKind(path) != 1 || !ReadWholeFile(path.c_str(), bytes, "rb") || bytes.empty())
    return false;
  text.swap(bytes);
  return true;
}

vucRUDPathManager::vucRUDPathManager() {
  if (GetEngineModuleDirectory(m_programFolder) != VU_OK) m_programFolder = kDefault;
  EnsureTrailingSeparator(m_programFolder);
  // Starts at 1 because the base entry comes from the shared manager; the others are added as its
  // children.
  for (int32_t i = 1; i < VU_TPATH_COUNT; ++i)
    AddPath(EntryId(i), kNames[i], kDefault, VUPATH_BASEPATH, false);
  Reset();
  ResolveAll();
}

vucRUDPathManager::~vucRUDPathManager() = default;

// Copies raw values and resolves them again here. The program folder and the stack of pushed
// folders remain this object's own.
vucRUDPathManager& vucRUDPathManager::operator=(const vucRUDPathManager& other) {
  if (this == &other) return *this;
  m_loaded = other.m_loaded;
  m_binder = other.m_binder;
  std::string raw;
  for (int32_t i = 0; i < VU_TPATH_COUNT; ++i)
    if (i != VU_TPATH_EXEC && other.GetRawPath(raw, i)) SetRawPath(i, raw);
  ResolveAll();
  return *this;
}

const char* vucRUDPathManager::GetEntryName(int32_t index) {
  return InTable(index) ? kNames[index] : "";
}

bool vucRUDPathManager::SetRawPath(int32_t index, const std::string& text) {
  if (!InTable(index)) return false;
  vusPathEntry* entry = FindPath(EntryId(index));
  if (!entry) return false;
  entry->rawValue = text;
  NormalisePathSeparators(entry->rawValue);
  // "models" becomes a child of the base, while "/srv/models" or "C:/models" gets no parent and
  // stands alone. The base is excluded, as it would otherwise become its own parent.
  if (index != VU_TPATH_BASE && index != VU_TPATH_EXEC)
    entry->parent = IsTrackingAbsolutePath(entry->rawValue) ? std::string() : VUPATH_BASEPATH;
  return true;
}

bool vucRUDPathManager::SetRawPathByName(const std::string& name, const std::string& text) {
  std::string upper(name);
  ToUpperString(upper);
  // Expanded before the look-up: an undefined variable is reported even when
  // the name has no entry.
  std::string value(text);
  ExpandEnvironmentVariablesEndingAfterValue(value);
  for (int32_t i = 0; i < VU_TPATH_COUNT; ++i)
    if (upper == kNames[i]) return SetRawPath(i, value);
  return false;
}

std::string vucRUDPathManager::GetResolvedPath(int32_t index) const {
  if (!InTable(index)) return std::string();
  const vusPathEntry* entry = FindPath(EntryId(index));
  return entry ? entry->resolvedValue : std::string();
}

bool vucRUDPathManager::GetRawPath(std::string& text, int32_t index) const {
  if (!InTable(index)) return false;
  const vusPathEntry* entry = FindPath(EntryId(index));
  if (!entry) return false;
  text = entry->rawValue;
  return true;
}

void vucRUDPathManager::ResolveAll() {
  vusPathEntry* base = FindPath(VUPATH_BASEPATH);
  // An empty base is no folder: it stays empty and its children relative.
  base->resolvedValue = base->rawValue.empty() ? std::string() : EnteredFolder(base->rawValue);
  // The base is resolved first because its children are joined to it. With base "/data/", the raw
  // value "models" gives "/data/models/"; with a relative or empty base the joined text is kept as
  // it is.
  const bool baseIsFull = IsTrackingAbsolutePath(base->resolvedValue);
  for (int32_t i = 1; i < VU_TPATH_COUNT; ++i) {
    vusPathEntry* entry = FindPath(EntryId(i));
    // The program folder replaces whatever a load or Reset wrote into this entry.
    if (i == VU_TPATH_EXEC) {
      entry->rawValue = entry->resolvedValue = m_programFolder;
    } else if (entry->parent.empty()) {
      entry->resolvedValue = EnteredFolder(entry->rawValue);
    } else {
      const std::string joined = base->resolvedValue + entry->rawValue;
      entry->resolvedValue = baseIsFull ? FullFolder(joined) : joined;
    }
  }
}

// name changes only on success, but with create set, folders made before a later failure remain.
bool vucRUDPathManager::ResolvePath(std::string& name, int32_t index, bool isFile,
                                    bool create) const {
  if (name.empty() || !InTable(index)) return false;
  std::string full(name);
  NormalisePathSeparators(full);
  if (!IsTrackingAbsolutePath(full)) {
    // A relative name is taken from inside the entry's folder, which must be there.
    const std::string entry = GetResolvedPath(index);
    if (GetPathKind(entry) != 2 && !(create && MakeDirectoryTree(entry))) return false;
    full = entry + full;
  }
  if (!FullName(full, full)) return false;
  if (isFile && EndsWithSeparator(name)) return false;
  std::string folder(full);
  // For a file only its folder must exist at this point; for a folder, the full name itself must.
  if (isFile) folder.erase(folder.find_last_of('/') + 1);
  if (folder.empty()) return false;
  if (GetPathKind(folder) != 2 && !(create && MakeDirectoryTree(folder))) return false;
  if (isFile && !FileOpensForReading(full)) {
    if (!create) return false;
    FILE* file = std::fopen(full.c_str(), "w");
    if (!file) return false;
    std::fclose(file);
  }
  name = full;
  return true;
}

bool vucRUDPathManager::MakeRelative(std::string& name, int32_t index, bool isFile) const {
  if (!IsTrackingAbsolutePath(name)) return false;
  // Resolving "./" yields the entry's own folder, which must exist because nothing is created
  // here.
  std::string base(kDefault);
  if (!ResolvePath(base, index, false, false)) return false;
  EnsureTrailingSeparator(base);
  std::string target(name);
  std::string file;
  // The file part is split off so that two folders are compared, then joined back: "/data/a/b.cfg"
  // is handled as "/data/a/" and "b.cfg".
  if (isFile && (!GetFullDirectoryPath(name, target) || !GetFullPathFilePart(name, file)))
    return false;
  std::string relative;
  if (!MakeRelativePath(base, target, relative)) return false;
  name = relative + file;
  return true;
}

bool vucRUDPathManager::PushDirectory(const std::string& folder) {
  std::string current;
  if (GetCurrentDirectoryPath(current) != VU_OK) return false;
  if (!ChangeCurrentDirectory(folder, false)) return false;
  // Pushed only once the change has succeeded, so a failed call needs no matching PopDirectory.
  m_directories.push_back(current);
  return true;
}

bool vucRUDPathManager::PopDirectory(std::string* folder) {
  if (m_directories.empty()) return false;
  const std::string last = m_directories.back();
  // Removed before the change is tried, so the entry is gone even if its folder can no longer be
  // entered.
  m_directories.pop_back();
  if (!ChangeCurrentDirectory(last, false)) return false;
  if (folder) *folder = last;
  return true;
}

bool vucRUDPathManager::Load(vucXMLParser& parser) {
  m_loaded = true;
  for (int32_t i = 0; i < VU_TPATH_COUNT; ++i) {
    const char* text = parser.GetValue(kNames[i], -1);
    // A key missing from the XML keeps its present value, and a refused one only logs a warning;
    // the load still returns true.
    if (text && !SetRawPathByName(kNames[i], text)) VU_LOG_WARNING(kErrorWhileParsing, kNames[i]);
  }
  return true;
}

bool vucRUDPathManager::Save(vucXMLParser& parser) {
  std::string raw;
  // Raw values are written, so relative folders stay relative to the base. The program folder is
  // left out because ResolveAll sets it anew.
  for (int32_t i = 0; i < VU_TPATH_COUNT; ++i)
    if (i != VU_TPATH_EXEC && GetRawPath(raw, i)) parser.AddValue(kNames[i], raw.c_str(), -1);
  return true;
}

void vucRUDPathManager::Reset() {
  m_directories.clear();
  for (int32_t i = 0; i < VU_TPATH_COUNT; ++i) SetRawPath(i, kDefault);
}

// Resolving waits until all entries are read, since a new base changes the result of every child.
void vucRUDPathManager::EndLoad() {
  vucConfigSection::EndLoad();
  ResolveAll();
}
