#pragma once
// Test helper: a fresh folder made the working directory while it lives, with
// an optional "Statistics" subfolder for the profiler and statistics files.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

class vuTrackerScratch {
 public:
  explicit vuTrackerScratch(bool withStatistics = true)
      : m_previous(std::filesystem::current_path()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "vu-tracker-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    m_path = mkdtemp(buffer.data());
    std::filesystem::current_path(m_path);
    if (withStatistics) std::filesystem::create_directory(m_path / "Statistics");
  }
  ~vuTrackerScratch() {
    std::error_code ignored;
    std::filesystem::current_path(m_previous, ignored);
    std::filesystem::remove_all(m_path, ignored);
  }
  const std::filesystem::path& Path() const { return m_path; }

  /// The lines of a file under the folder; empty when it does not exist.
  std::vector<std::string> Lines(const std::string& name) const {
    std::vector<std::string> lines;
    std::ifstream in(m_path / name);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(m_path / name); }

 private:
  std::filesystem::path m_previous;
  std::filesystem::path m_path;
};
