#include "core/System/vuDirectoryParser.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include "core/Base/vuException.h"
#include "core/System/vuFile.h"
#include "platform/vuPlatformFileSystem.h"

namespace {

// Failed calls are named as the engine names them on every system.
constexpr char kFindFirstCall[] = "FindFirstFile";
constexpr char kFindNextCall[] = "FindNextFile";

}  // namespace

vucDirectoryParser::vucDirectoryParser() = default;

vucDirectoryParser::~vucDirectoryParser() { Close(); }

int vucDirectoryParser::Open(const char* pattern, const char* directory) {
  Close();
  // Only a missing pattern or directory has a default: an empty directory
  // is the root, and an empty pattern matches nothing.
  m_directory = directory ? directory : ".";
  m_pattern = pattern ? pattern : "*";
  NormalisePathSeparators(m_directory);
  NormalisePathSeparators(m_pattern);
  if (m_directory.empty())
    m_directory = "/";
  else
    EnsureTrailingSeparator(m_directory);
  // A pattern such as "sub/*.txt" lists the sub-directory.
  const std::string folder = PathFolder(m_pattern);
  if (!folder.empty()) {
    m_pattern.erase(0, folder.size());
    JoinPath(m_directory, folder);
  }
  m_open = true;
  return VU_OK;
}

bool vucDirectoryParser::StartSearch() {
  std::vector<vusPlatformDirectoryEntry> all;
  const char* failedCall = "opendir";
  int error = PlatformListDirectory(m_directory, all, &failedCall);
  if (error) {
    // Opening the directory starts the search; reading it fetches the entries.
    const bool reading = failedCall && std::string(failedCall) == "readdir";
    if (m_reportFailures)
      ReportSystemError(reading ? kFindNextCall : kFindFirstCall, error, __FILE__, __LINE__);
    return false;
  }
  m_entries.clear();
  for (const vusPlatformDirectoryEntry& entry : all) {
    if (PlatformMatchFileName(m_pattern.c_str(), entry.name.c_str()))
      m_entries.push_back(Entry{entry.name, entry.isDirectory});
  }
  // Nothing matching is a failed search, as a search that finds no file is.
  if (m_entries.empty()) {
    if (m_reportFailures) ReportSystemError(kFindFirstCall, ENOENT, __FILE__, __LINE__);
    return false;
  }
  std::sort(m_entries.begin(), m_entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  m_nextEntry = 0;
  m_searching = true;
  return true;
}

bool vucDirectoryParser::Next(std::string& result, bool withDirectory, bool* isFile) {
  if (!m_open) return false;
  if (!m_searching && !StartSearch()) return false;
  while (m_nextEntry < m_entries.size()) {
    const Entry& entry = m_entries[m_nextEntry++];
    if (entry.name == "." || entry.name == "..") continue;
    result = withDirectory ? m_directory + entry.name : entry.name;
    if (isFile) *isFile = !entry.isDirectory;
    return true;
  }
  return false;
}

void vucDirectoryParser::Close() {
  m_open = false;
  m_searching = false;
  m_entries.clear();
  m_nextEntry = 0;
}
