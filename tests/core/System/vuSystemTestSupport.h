#pragma once
// Scratch folders, working-directory and environment changes for the
// System tests; each undoes itself.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>

namespace vuTest {

/// A fresh empty folder under the temporary folder, removed with its content.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::random_device random;
    const std::string name = std::string("vu_system_") +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                             "_" + std::to_string(random());
    m_path = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(m_path);
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }
  /// Without a trailing '/'.
  std::string Path() const { return m_path.string(); }
  std::string Path(const std::string& name) const { return (m_path / name).string(); }
  void WriteFile(const std::string& name, const std::string& bytes) const {
    std::ofstream out(m_path / name, std::ios::binary);
    out << bytes;
  }

 private:
  std::filesystem::path m_path;
};

class ScopedCurrentDirectory {
 public:
  explicit ScopedCurrentDirectory(const std::string& path)
      : m_previous(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~ScopedCurrentDirectory() { std::filesystem::current_path(m_previous); }

 private:
  std::filesystem::path m_previous;
};

/// Sets (or, with no value, unsets) one environment variable.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::optional<std::string>& value) : m_name(name) {
    if (const char* old = getenv(name)) m_previous = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~ScopedEnvironment() {
    if (m_previous)
      setenv(m_name.c_str(), m_previous->c_str(), 1);
    else
      unsetenv(m_name.c_str());
  }

 private:
  std::string m_name;
  std::optional<std::string> m_previous;
};

}  // namespace vuTest
