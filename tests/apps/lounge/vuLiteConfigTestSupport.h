/*
 * Gives a test a folder of its own under the system's temporary directory, made empty by the
 * constructor and removed with its content by the destructor. Files are written into it by name,
 * plain or signed, and each write returns the full path for the code under test to load.
 */
#pragma once
// A scratch folder per test and signed configuration files in it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "apps/lounge/vuConfigIntegrity.h"

class vuConfigScratch {
 public:
  vuConfigScratch() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Process id and test name keep tests running side by side in separate processes apart. Two
    // scratches alive in one test share the folder, and the second empties it.
    m_folder = std::filesystem::temp_directory_path() /
               ("vu_config_" + std::to_string(getpid()) + "_" + (info ? info->name() : "test"));
    std::filesystem::remove_all(m_folder);
    std::filesystem::create_directories(m_folder);
  }
  ~vuConfigScratch() {
    // With an error code a failed removal does not throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
  }
  vuConfigScratch(const vuConfigScratch&) = delete;
  vuConfigScratch& operator=(const vuConfigScratch&) = delete;

  std::string Path(const std::string& name) const { return (m_folder / name).string(); }

  std::string Write(const std::string& name, const std::string& content) const {
    std::ofstream(Path(name), std::ios::binary) << content;
    return Path(name);
  }

  /// Writes the XML text signed over itself and the listed files.
  std::string WriteSigned(const std::string& name, const std::string& xml,
                          const std::vector<std::string>& listed = {}) const {
    std::string header, error;
    EXPECT_TRUE(MakeConfigIntegrityHeader(Path(name), xml, listed, header, error)) << error;
    return Write(name, header + xml);
  }

 private:
  std::filesystem::path m_folder;
};
