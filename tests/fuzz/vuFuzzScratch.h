#pragma once
// A fuzz target's scratch folder: made once under the temporary folder
// (TMPDIR, else /tmp), named after the target and the process, and removed
// with everything in it when the run ends.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

/// The folder's path, with a trailing '/'. Kept for the whole process (never
/// destroyed), so that the removal at exit can still read it.
inline const std::string& vuFuzzScratchFolder(const char* target) {
  static const std::string* const folder = [target] {
    std::error_code error;
    std::filesystem::path path = std::filesystem::temp_directory_path(error);
    if (error) path = "/tmp";
    path /= std::string("vu_") + target + "_" + std::to_string(getpid());
    std::filesystem::create_directories(path, error);
    if (error) std::abort();
    return new std::string(path.string() + "/");
  }();
  static const int removal = std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(*folder, ignored);
  });
  (void)removal;
  return *folder;
}
