/*
 * Brings path strings to one spelling and answers questions about them. The name, extension and
 * directory helpers first pass their input through NormalizePath, which asks the file system
 * whether the path is a directory, so their answers can depend on what exists on disk. The kind
 * and drive checks take the path as given.
 */
#include "scene/Scenette/vuScenettePath.h"

#include "core/System/vuFile.h"
#include "platform/vuPlatformFileSystem.h"

namespace vuScenette {

std::string NormalizePath(const std::string& path) {
  std::string result;
  result.reserve(path.size() + 1);
  for (char c : path) {
    if (c == '\\') c = '/';
    // The comparison uses the last character written, after a backslash has become '/', so mixed
    // runs fold too: a\/b gives a/b.
    if (c == '/' && !result.empty() && result.back() == '/') continue;
    result += c;
  }
  if (!result.empty() && result.back() != '/' && DirectoryExists(result)) result += '/';
  return result;
}

int GetPathKind(const std::string& path) {
  if (path.empty()) return 0;
  if (DirectoryExists(path)) return 2;
  return FileExists(path) ? 1 : 0;
}

bool HasDrivePrefix(const std::string& path) { return path.size() >= 2 && path[1] == ':'; }

std::string GetDrivePrefix(const std::string& path) {
  return HasDrivePrefix(path) ? path.substr(0, 2) : std::string();
}

std::string GetFileName(const std::string& path) {
  const std::string normal = NormalizePath(path);
  const size_t slash = normal.rfind('/');
  // An existing directory ends with '/' once normalised, so its file name is empty; "maps/a.xml"
  // gives "a.xml".
  return slash == std::string::npos ? normal : normal.substr(slash + 1);
}

std::string GetFileExtension(const std::string& path) {
  const std::string name = GetFileName(path);
  // Searching the name alone keeps a folder's dot from counting: "v1.2/readme" has no extension.
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string GetDirectoryOf(const std::string& path) {
  const std::string normal = NormalizePath(path);
  if (!normal.empty() && DirectoryExists(normal)) return normal;
  const std::string cut = PathFolder(normal);
  const std::string directory = cut.empty() ? normal : cut;
  return !directory.empty() && DirectoryExists(directory) ? directory : std::string();
}

std::string GetModulePathNormalized() {
  std::string path;
  GetEngineModulePath(path);
  return NormalizePath(path);
}

std::string GetCurrentDirectoryNormalized() {
  std::string path;
  GetCurrentDirectoryPath(path);
  return NormalizePath(path);
}

bool ChangeDirectory(const std::string& path) { return PlatformChangeDirectory(path) == 0; }

bool CreateDirectoryTree(const std::string& path) { return CreateDirectoryRecursive(path) == VU_OK; }

}  // namespace vuScenette
