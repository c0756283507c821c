#pragma once
// Test helpers for the INI readers: files written into the test's scratch
// folder, the tracking error report's texts captured through its callback, and
// a clean define table.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/Configuration/vuDefineTable.h"
#include "core/Error/vuErrorManager.h"
#include "platform/vuPlatformMessageBox.h"

namespace vuTest {

inline std::vector<std::string>& ReportedTexts() {
  static std::vector<std::string> texts;
  return texts;
}

inline void CaptureReport(const char* text) { ReportedTexts().push_back(text); }

/// Files WriteTestFile wrote, removed when the IniFixture test ends.
inline std::vector<std::string>& WrittenTestFiles() {
  static std::vector<std::string> paths;
  return paths;
}

/// Writes text as it stands (no line-end translation) into a file of the
/// scratch folder; returns its path.
inline std::string WriteTestFile(const std::string& name, const std::string& text) {
  const std::string path = ::testing::TempDir() + name;
  WrittenTestFiles().push_back(path);
  FILE* file = std::fopen(path.c_str(), "wb");
  EXPECT_NE(file, nullptr) << path;
  if (file) {
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }
  return path;
}

/// Captures the reports and the message boxes (answered Ok), empties the
/// define table before and after each test.
class IniFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ErrorManagerResetForTest();
    ReportedTexts().clear();
    ErrorManagerSetCallback(CaptureReport);
    SetMessageBoxHandler([this](const char*, const char* text, int, int) {
      boxes.push_back(text);
      return vucMessageBoxAnswer_Ok;
    });
    ClearDefines();
  }
  void TearDown() override {
    ErrorManagerSetCallback(nullptr);
    SetMessageBoxHandler(nullptr);
    ErrorManagerResetForTest();
    ClearDefines();
    for (const std::string& path : WrittenTestFiles()) std::remove(path.c_str());
    WrittenTestFiles().clear();
  }

  const std::vector<std::string>& Reports() const { return ReportedTexts(); }
  bool Reported(const std::string& text) const {
    for (const std::string& report : ReportedTexts())
      if (report == text) return true;
    return false;
  }

  std::vector<std::string> boxes;
};

}  // namespace vuTest
