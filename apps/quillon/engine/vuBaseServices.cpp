#include "apps/quillon/engine/vuBaseServices.h"

#include "core/Log/vuLogConsole.h"
#include "core/System/vuFile.h"
#include "platform/vuPlatformFileSystem.h"

namespace {

// Messages.
const char kInvalidFileHandle[] = "Invalid file handle. Error is %u\n";
const char kNextFileError[] = "FindNextFile error. Error is %u\n";

}  // namespace

bool GetDirectoryPart(const std::string& path, std::string& directory) {
  std::string folder = PathFolder(path);
  if (folder.empty()) return false;
  directory = folder;
  return true;
}

int CreateDirectoryOfFile(const std::string& path) {
  std::string directory;
  if (!GetDirectoryPart(path, directory)) return 0;
  return CreateDirectoryRecursive(directory);
}

int ListCurrentSubdirectories(std::vector<std::string>& names) {
  names.clear();
  std::vector<vusPlatformDirectoryEntry> entries;
  const char* failedCall = nullptr;
  const int error = PlatformListDirectory(".", entries, &failedCall);
  const bool listed = error == 0 || (failedCall && std::string(failedCall) == "readdir");
  if (!listed) {
    LogConsole(kInvalidFileHandle, static_cast<unsigned>(error));
    return error;
  }
  // A search that ends with an error keeps what it found.
  if (error != 0) LogConsole(kNextFileError, static_cast<unsigned>(error));
  // The names without a dot, of folders and files alike ("." and ".." among
  // the names left out, whatever order the system gives).
  for (const auto& entry : entries)
    if (entry.name.find('.') == std::string::npos) names.push_back(entry.name);
  return error;
}
