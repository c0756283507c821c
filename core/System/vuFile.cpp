/*
 * Finds the program's and the user's folders, edits path strings and reads whole files through
 * stdio, with the platform layer answering questions about the file system. Paths from callers are
 * turned to '/' on a copy before they reach that layer or fopen. The folder getters and the
 * in-place path functions work on local strings and assign the caller's string once the answer is
 * known, so a failure leaves it alone. Reading is different: the result is cleared first and may
 * hold part of a file after a failure. Nothing is cached, so each call sees the current
 * environment and disk.
 */
#include "core/System/vuFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <new>
#include <vector>

#include "core/Base/vuException.h"
#include "core/Log/vuLog.h"
#include "platform/vuPlatformFileSystem.h"
#include "platform/vuPlatformSharedLibrary.h"

namespace {

// The size of ReadOpenFile's stack buffer and the most it asks of one fread.
const size_t kReadBlockSize = 512;

// Failed calls are named as the engine names them on every system: the
// directory creation covers the current-directory lookup of a relative path.
constexpr char kCreateDirectoryCall[] = "SHCreateDirectoryEx";
constexpr char kFileAttributesCall[] = "GetFileAttributesEx";

std::string Normalised(const std::string& path) {
  std::string copy(path);
  NormalisePathSeparators(copy);
  return copy;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Looks for both separators because the path helpers also take strings that have not been
// normalised.
size_t LastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

// Directory part of a path including its final '/'; -1 when there is none.
int DirectoryOf(const std::string& path, std::string& result) {
  std::string folder = PathFolder(path);
  if (folder.empty()) return VU_FAILED;
  result = folder;
  return VU_OK;
}

// A path without a separator fails and leaves the result alone. "/opt/app" gives "app"; a path
// ending with a separator gives an empty name and still VU_OK.
int NameOf(const std::string& path, std::string& result) {
  size_t pos = LastSeparator(path);
  if (pos == std::string::npos) return VU_FAILED;
  result = path.substr(pos + 1);
  return VU_OK;
}

// A folder named by the environment, else `fallback`, with a trailing '/'.
// XDG variables must hold absolute paths; others are ignored.
int AbsoluteFolderFromEnvironment(const char* name, std::string& result) {
  std::string value;
  // An empty value is refused as well, since value[0] of an empty string is the null character.
  if (!PlatformGetEnvironment(name, value) || value[0] != '/') return VU_FAILED;
  EnsureTrailingSeparator(value);
  result = value;
  return VU_OK;
}

int HomeDirectory(std::string& result) {
  // The platform's error number is dropped here: the special folders fail without a report.
  return PlatformGetHomeDirectory(result) == 0 ? VU_OK : VU_SYSTEM_CALL_FAILED;
}

// The value of `NAME="..."` in the user-dirs.dirs text: the quoted text,
// shell escapes undone, "$HOME" at its start replaced by `home`. The file
// format allows only "$HOME/..." or an absolute path; anything else is
// ignored. "$HOME/" alone is the desktop's way of having no such folder.
bool UserDirsValue(const std::string& text, const std::string& name, const std::string& home,
                   std::string& result) {
  size_t start = 0;
  bool found = false;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // Set before the checks below, so that each "continue" moves on to the next line. Without a
    // final newline it passes text.size() and ends the loop.
    start = end + 1;
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] == '#') continue;
    // Only a prefix test. A longer name that begins with this one is turned away by the '=' test
    // below, which allows nothing but blanks in between.
    if (line.compare(at, name.size(), name) != 0) continue;
    at = line.find_first_not_of(" \t", at + name.size());
    if (at == std::string::npos || line[at] != '=') continue;
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line[at] != '"') continue;
    std::string value;
    bool closed = false;
    for (size_t i = at + 1; i < line.size(); ++i) {
      if (line[i] == '"') {
        closed = true;
        break;
      }
      // The backslash is dropped and the next character taken as it is, so an escaped quote joins
      // the value instead of closing it.
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
      value += line[i];
    }
    if (!closed) continue;
    // A later line for the same name wins, as when the shell sources it.
    std::string path;
    const std::string homeWord = "$HOME";
    // "$HOME" must be the whole first component: "$HOMEX/a" is not expanded and, not starting with
    // '/', is ignored.
    if (value.compare(0, homeWord.size(), homeWord) == 0 &&
        (value.size() == homeWord.size() || value[homeWord.size()] == '/')) {
      path = home;
      EnsureTrailingSeparator(path);
      // Skips "$HOME/", six characters, because path already ends with '/': "$HOME/Docs" with home
      // "/home/u/" gives "/home/u/Docs". The min() covers a bare "$HOME", whose length 5 would
      // make substr(6) throw.
      path += value.substr(std::min(value.size(), homeWord.size() + 1));
    } else if (!value.empty() && value[0] == '/') {
      path = value;
    } else {
      // A value of another form does not cancel a valid one from an earlier line.
      continue;
    }
    EnsureTrailingSeparator(path);
    result = path;
    found = true;
  }
  return found;
}

}  // namespace

void NormalisePathSeparators(std::string& path) {
  for (char& c : path)
    if (c == '\\') c = '/';
}

// The module and special folders fail quietly: their callers say what
// could not be found ("failed to compute" in the system report).
int GetModulePath(std::string& result, void* module) {
  std::string path;
  if (module && PlatformGetLibraryPath(module, path, nullptr) != 0) return VU_SYSTEM_CALL_FAILED;
  // The main program's own handle has no recorded path either.
  if (path.empty()) {
    // Reached for a null module too, as path is then still empty.
    if (PlatformGetExecutablePath(path) != 0) return VU_SYSTEM_CALL_FAILED;
  } else if (path[0] != '/') {
    // A library can be recorded under a relative path. The absolute form also has the separator
    // that DirectoryOf and NameOf need.
    if (PlatformGetAbsolutePath(path, path) != 0) return VU_SYSTEM_CALL_FAILED;
  }
  result = path;
  return VU_OK;
}

int GetModuleDirectory(std::string& result, void* module) {
  std::string path;
  int code = GetModulePath(path, module);
  if (code != VU_OK) return code;
  return DirectoryOf(path, result);
}

int GetModuleName(std::string& result, void* module) {
  std::string path;
  int code = GetModulePath(path, module);
  if (code != VU_OK) return code;
  return NameOf(path, result);
}

int GetEngineModuleDirectory(std::string& result) { return GetModuleDirectory(result, nullptr); }
int GetEngineModulePath(std::string& result) { return GetModulePath(result, nullptr); }
int GetEngineModuleName(std::string& result) { return GetModuleName(result, nullptr); }

int GetTempDirectory(std::string& result) {
  std::string value;
  // Unlike the XDG folders, a relative TMPDIR is accepted as given.
  if (!PlatformGetEnvironment("TMPDIR", value)) value = "/tmp";
  EnsureTrailingSeparator(value);
  result = value;
  return VU_OK;
}

int GetCurrentDirectoryPath(std::string& result) {
  std::string path;
  if (PlatformGetCurrentDirectory(path) != 0) return VU_SYSTEM_CALL_FAILED;
  EnsureTrailingSeparator(path);
  result = path;
  return VU_OK;
}

int GetApplicationDataDirectory(std::string& result) {
  if (AbsoluteFolderFromEnvironment("XDG_DATA_HOME", result) == VU_OK) return VU_OK;
  std::string home;
  int code = HomeDirectory(home);
  if (code != VU_OK) return code;
  // The final '/' of the literal gives the result its trailing separator. Whether the folder
  // exists is not checked.
  JoinPath(home, ".local/share/");
  result = home;
  return VU_OK;
}

int GetDocumentsDirectory(std::string& result) {
  if (AbsoluteFolderFromEnvironment("XDG_DOCUMENTS_DIR", result) == VU_OK) return VU_OK;
  std::string home;
  int code = HomeDirectory(home);
  if (code != VU_OK) return code;
  // The concatenations below and the fallback to the home folder itself rely on this separator.
  EnsureTrailingSeparator(home);
  // The desktop's own setting, written by its user-directories tool.
  std::string config;
  if (AbsoluteFolderFromEnvironment("XDG_CONFIG_HOME", config) != VU_OK) config = home + ".config/";
  std::string text;
  // A missing file or setting is no error: UserDirsValue writes the result only for a valid line,
  // and the fallback below takes over.
  if (ReadWholeFile((config + "user-dirs.dirs").c_str(), text, "r") &&
      UserDirsValue(text, "XDG_DOCUMENTS_DIR", home, result))
    return VU_OK;
  result = DirectoryExists(home + "Documents") ? home + "Documents/" : home;
  return VU_OK;
}

int CreateDirectoryRecursive(const std::string& path, int* systemError) {
  if (DirectoryExists(path)) return VU_OK;

  std::string full;
  // The absolute path makes every level a plain prefix of one string, whatever the current
  // directory is.
  int error = PlatformGetAbsolutePath(Normalised(path), full);
  if (error) {
    if (systemError) *systemError = error;
    return ReportSystemError(kCreateDirectoryCall, error, __FILE__, __LINE__);
  }

  // Create each missing level from the root down.
  size_t pos = 0;
  while (pos < full.size()) {
    // Searching from pos + 1 steps over the slash that ended the previous level: "/a/b" gives
    // "/a", then "/a/b". With a trailing slash, "/a/" is tried after "/a" and passes as an
    // existing directory.
    size_t end = full.find('/', pos + 1);
    if (end == std::string::npos) end = full.size();
    std::string level = full.substr(0, end);
    pos = end;
    if (level.empty()) continue;
    // Creation is tried without looking first, so a level that appears in the meantime is handled
    // by the EEXIST case below.
    error = PlatformMakeDirectory(level);
    if (error == 0) continue;
    // EEXIST from a directory (made meanwhile, perhaps by another process) is
    // fine; from a file in the way it is a failure.
    if (error == EEXIST && DirectoryExists(level)) continue;
    // Stops at the first refused level; levels already created stay on disk.
    if (systemError) *systemError = error;
    return ReportSystemError(kCreateDirectoryCall, error, __FILE__, __LINE__);
  }
  return VU_OK;
}

bool DirectoryExists(const std::string& path) {
  if (path.empty()) return false;
  vusPlatformFileStatus status;
  // The call can succeed for a missing entry, so exists has to be tested besides the return value.
  return PlatformGetFileStatus(Normalised(path), status) == 0 && status.exists &&
         status.isDirectory;
}

bool FileExists(const std::string& path) {
  if (path.empty()) return false;
  vusPlatformFileStatus status;
  return PlatformGetFileStatus(Normalised(path), status) == 0 && status.exists &&
         !status.isDirectory;
}

// Only a leading separator counts: "C:/x" is a relative path here.
bool IsAbsolutePath(const std::string& path) { return !path.empty() && IsSeparator(path[0]); }

namespace {

// True for files and directories alike. The path must already be normalised.
bool EntryExists(const std::string& path) {
  vusPlatformFileStatus status;
  return PlatformGetFileStatus(path, status) == 0 && status.exists;
}

// Compares byte by byte. The casts are needed because tolower is undefined for negative char
// values, which UTF-8 bytes can be.
bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

bool FindPathIgnoringCase(std::string& path) {
  if (path.empty()) return false;
  const std::string normalised = Normalised(path);
  // Returns with the caller's string untouched, so backslashes in it stay.
  if (EntryExists(normalised)) return true;
  // Walk the components; an exact match is preferred to a case-blind one.
  std::string built = IsAbsolutePath(normalised) ? "/" : "";
  size_t start = built.size();
  // For "Data/FILE.TXT" on a disk holding "data/file.txt", the listing of "." turns the first
  // component into "data", and the listing of "data/" turns the second into "file.txt". The test
  // is <= so that a path ending with '/' gets a last, empty component and leaves through the
  // break.
  while (start <= normalised.size()) {
    size_t end = normalised.find('/', start);
    if (end == std::string::npos) end = normalised.size();
    const std::string component = normalised.substr(start, end - start);
    const bool last = end == normalised.size();
    // Doubled and trailing slashes give empty components. There is nothing to look up for them,
    // and the slash itself is kept below.
    if (!component.empty()) {
      std::string candidate = built + component;
      if (!EntryExists(candidate)) {
        std::vector<vusPlatformDirectoryEntry> entries;
        const char* failedCall = nullptr;
        // "." is used for the listing only; built stays empty, so a relative path remains
        // relative.
        if (PlatformListDirectory(built.empty() ? "." : built, entries, &failedCall) != 0)
          return false;
        const vusPlatformDirectoryEntry* match = nullptr;
        for (const auto& entry : entries) {
          if (entry.name == "." || entry.name == "..") continue;
          if (!SameIgnoringCase(entry.name, component)) continue;
          if (match) return false;  // two names differ only by case: ambiguous
          match = &entry;
        }
        if (!match) return false;
        // match points into entries, which ends with this block, so the name is copied out here.
        candidate = built + match->name;
      }
      built = candidate;
    }
    if (last) break;
    built += '/';
    start = end + 1;
  }
  // Assigned only after every component was found, which keeps the path unchanged on failure.
  path = built;
  return true;
}

bool GetFullPath(std::string& path) {
  if (path.empty()) return false;
  std::string full;
  if (PlatformGetAbsolutePath(Normalised(path), full) != 0) return false;
  path = full;
  return true;
}

bool GetFullDirectoryPath(std::string& path) {
  std::string full(path);
  if (!GetFullPath(full)) return false;
  // Judged by the text and not by the disk: "/a/b" becomes "/a/" even when b is a directory.
  if (full.back() != '/') full = PathFolder(full);
  path = full;
  return true;
}

void EnsureTrailingSeparator(std::string& path) {
  // An empty path stays empty, since adding '/' would turn it into the root.
  if (!path.empty() && !IsSeparator(path.back())) path += '/';
}

void JoinPath(std::string& directory, const std::string& name) {
  if (directory.empty() || IsAbsolutePath(name)) {
    directory = name;
  } else {
    EnsureTrailingSeparator(directory);
    directory += name;
  }
  // Covers both parts: "a" joined with "b\c" gives "a/b/c".
  NormalisePathSeparators(directory);
}

std::string PathFolder(const std::string& path) {
  const size_t pos = LastSeparator(path);
  return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

bool GetFileNameFromPath(const std::string& path, std::string& result, bool keepExtension) {
  size_t pos = LastSeparator(path);
  result = pos == std::string::npos ? path : path.substr(pos + 1);
  if (!keepExtension) {
    size_t dot = result.rfind('.');
    if (dot != std::string::npos) {
      // "a.tar.gz" becomes "a.tar". ".profile" becomes empty and still returns true, because an
      // extension was dropped.
      result.erase(dot);
      return true;
    }
  }
  return !result.empty();
}

bool GetFileExtension(const std::string& path, std::string& result) {
  // Only the last component: a dot in a folder name is no extension.
  size_t pos = LastSeparator(path);
  size_t start = pos == std::string::npos ? 0 : pos + 1;
  size_t dot = path.rfind('.');
  // "dir.d/file" fails because its dot lies before the last component, and "name." because nothing
  // follows the dot. The result is then left as it was.
  if (dot == std::string::npos || dot < start || dot + 1 == path.size()) return false;
  result = path.substr(dot + 1);
  return true;
}

int GetFileSizeByName(const std::string& path, int64_t& size) {
  vusPlatformFileStatus status;
  int error = PlatformGetFileStatus(Normalised(path), status);
  // A missing file is turned into an error so that it is reported like a failed call.
  if (error == 0 && !status.exists) error = ENOENT;
  if (error) return ReportSystemError(kFileAttributesCall, error, __FILE__, __LINE__);
  size = status.size;
  return VU_OK;
}

int MakeFileWritable(const std::string& path) {
  // The flags stand for read and write. The cause of a failure is reduced to -1 without a report.
  return PlatformAddFilePermissions(Normalised(path), false, true) == 0 ? VU_OK : VU_FAILED;
}

int MakeFileReadWrite(const std::string& path) {
  return PlatformAddFilePermissions(Normalised(path), true, true) == 0 ? VU_OK : VU_FAILED;
}

// The caller owns the returned file and has to close it.
FILE* OpenFileIfPathGiven(const char* path, const char* mode) {
  if (!path || !*path || !mode) return nullptr;
  return fopen(Normalised(path).c_str(), mode);
}

int CloseFileIfOwned(FILE* file, bool close) {
  if (!close || !file) return 0;
  return fclose(file);
}

bool ReadWholeFile(const char* path, std::string& result, const char* mode) {
  result.clear();
  if (!path || !*path || !mode) return false;
  const std::string name = Normalised(path);

  FILE* file = fopen(name.c_str(), mode);
  if (!file) return false;
  vusPlatformFileStatus status;
  // fopen can open a directory for reading on Linux, so it has to be ruled out here. The status
  // also gives the size that limits the read.
  if (PlatformGetFileStatus(name, status) != 0 || !status.exists || status.isDirectory) {
    fclose(file);
    return false;
  }
  // ReadOpenFile closes the file, so it must not be touched afterwards.
  return ReadOpenFile(file, status.size, result, !strchr(mode, 'b'));
}

// Takes over the file: once past the null check it is closed whatever happens.
bool ReadOpenFile(FILE* file, int64_t size, std::string& result, bool textMode) {
  result.clear();
  if (!file) return false;
  bool ok = true;
  // Growing the string can run out of memory. Catching that here lets the function still close the
  // file and return false.
  try {
    // A zero or negative size reads nothing, which is not a failure.
    const size_t wanted = size > 0 ? static_cast<size_t>(size) : 0;
    result.reserve(wanted);
    char block[kReadBlockSize];
    while (result.size() < wanted) {
      // The last block is cut to what is left: 1300 bytes are read as 512, 512 and 276.
      size_t got = fread(block, 1, std::min(kReadBlockSize, wanted - result.size()), file);
      // A file shorter than size just ends the loop; only a stream error makes the read fail.
      if (got == 0) {
        if (ferror(file)) ok = false;
        break;
      }
      result.append(block, got);
    }
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  if (fclose(file) != 0) ok = false;

  // Text mode delivers a line end as LF alone, in what was read before a
  // failure too.
  if (textMode) {
    size_t out = 0;
    for (size_t in = 0; in < result.size(); ++in) {
      // Only a CR directly before an LF is dropped; a lone CR stays. The text is packed in place,
      // which works because out never passes in.
      if (result[in] == '\r' && in + 1 < result.size() && result[in + 1] == '\n') continue;
      result[out++] = result[in];
    }
    result.resize(out);
  }
  return ok;
}

bool ReadWholeFileWrapper(const std::string& path, std::string& result, const char* mode) {
  return ReadWholeFile(path.c_str(), result, mode);
}

int PrintToFile(FILE* file, const char* format, ...) {
  // Otherwise the result is vfprintf's own, negative on an output error.
  if (!file || !format) return -1;
  va_list args;
  va_start(args, format);
  int written = vfprintf(file, format, args);
  va_end(args);
  return written;
}

void WriteDebuggerOutput(const char* text) { PlatformWriteDebuggerOutput(text); }
