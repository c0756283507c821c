#pragma once
// Test helper for death tests of the paths that end the process on a fault.
// Made in the child, it echoes the warnings logged and the message boxes on
// standard error, where the parent reads them; it makes the child's scratch
// folder its temporary folder (where the core crash report goes); at the
// child's exit it names the files of that folder there too (with their paths
// below it), then removes the folder (exit skips the fixture's clean-up).

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <gmock/gmock.h>

#include "core/Error/vuCrashReport.h"
#include "core/System/vuFile.h"
#include "platform/vuPlatformMessageBox.h"
#include "tests/support/vuLogCapture.h"

class vuFaultReportEcho : public vuLogCapture {
 public:
  /// folder: the child's scratch folder.
  explicit vuFaultReportEcho(const std::filesystem::path& folder) : vuLogCapture(-1) {
    Folder() = folder;
    setenv("TMPDIR", folder.c_str(), 1);
    CrashReportPrepare();
    std::atexit(&ListThenRemoveFolder);
    SetMessageBoxHandler([](const char* caption, const char* text, int kind, int icon) {
      std::fprintf(stderr, "box %s (%d, %d): %s\n", caption, kind, icon, text);
      return vucMessageBoxAnswer_Ok;
    });
  }

  void Log(const vucLogRecord& record) override {
    if (record.level == vucLogLevel_Warning)
      std::fprintf(stderr, "warning: %s\n", record.message.c_str());
  }

  /// The child's standard error after the tracking application's report of
  /// a fault: text logged as a warning and shown in a plain OK box (kind 0,
  /// no icon) titled "ERROR MIRADOR", and the core crash report written (the
  /// reference program's).
  static ::testing::Matcher<const std::string&> ReportedFault(const std::string& text) {
    std::string program;
    GetEngineModuleName(program);
    return ::testing::AllOf(
        ::testing::HasSubstr("warning: " + text + "\n"),
        ::testing::HasSubstr("box ERROR MIRADOR (0, 0): " + text + "\n"),
        ::testing::HasSubstr("file: Vostrel/log/" + program + ".error.log\n"));
  }

 private:
  static std::filesystem::path& Folder() {
    static std::filesystem::path folder;
    return folder;
  }
  static void ListThenRemoveFolder() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Folder(), ignored))
      if (entry.is_regular_file(ignored))
        std::fprintf(stderr, "file: %s\n",
                     entry.path().lexically_relative(Folder()).c_str());
    std::filesystem::remove_all(Folder(), ignored);
  }
};
