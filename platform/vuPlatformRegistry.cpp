/*
 * Maps a key to a file path, refusing levels that could leave the configuration folder, then scans
 * that file line by line for a name.
 */
#include "platform/vuPlatformRegistry.h"

#include <cerrno>
#include <fstream>

#include "platform/vuPlatformFileSystem.h"

int PlatformRegistryKeyPath(const std::string& key, std::string& path) {
  size_t start = 0;
  // With <= an empty key or a trailing slash still yields an empty level: "A/" comes round with
  // start 2 and fails, while "A/B" ends at start 4.
  while (start <= key.size()) {
    size_t end = key.find('/', start);
    if (end == std::string::npos) end = key.size();
    const std::string level = key.substr(start, end - start);
    if (level.empty() || level == "." || level == "..") return EINVAL;
    start = end + 1;
  }
  std::string root;
  if (!PlatformGetEnvironment("XDG_CONFIG_HOME", root)) {
    const int error = PlatformGetHomeDirectory(root);
    if (error) return error;
    root += "/.config";
  }
  path = root + "/" + key + ".reg";
  return 0;
}

int PlatformRegistryReadValue(const std::string& key, const std::string& name, std::string& value,
                              size_t maxBytes) {
  std::string path;
  const int error = PlatformRegistryKeyPath(key, path);
  if (error) return error;
  std::ifstream file(path, std::ios::binary);
  if (!file) return errno ? errno : ENOENT;
  std::string line;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t equals = line.find('=');
    // The whole part before the first '=' must match, case and blanks included; the first matching
    // line wins, and "a=b=c" gives "b=c" for "a".
    if (equals == std::string::npos || line.compare(0, equals, name) != 0 || equals != name.size())
      continue;
    value = line.substr(equals + 1, maxBytes);
    return 0;
  }
  return file.bad() ? EIO : ENOENT;
}
