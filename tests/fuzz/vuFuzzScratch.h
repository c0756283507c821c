#pragma once
// A fuzz target's scratch folder: made once under the temporary folder
// (TMPDIR, else /tmp), named after the target and the process, and removed
// with everything in it when the run ends.

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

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

/// For a target that changes folder in LLVMFuzzerInitialize, which libFuzzer
/// calls before it reads its arguments: makes the relative paths among them
/// absolute against the folder the run started in (the corpus folders, the
/// inputs given alone, the files of the path flags), and gives findings that
/// folder as their prefix unless the command names one, so that a command
/// works as it would with a target that stays where it started.
inline void vuFuzzAnchorArguments(int* argc, char*** argv) {
  static std::vector<std::string>* const kept = new std::vector<std::string>();
  static std::vector<char*>* const pointers = new std::vector<char*>();
  std::error_code error;
  const std::filesystem::path start = std::filesystem::current_path(error);
  if (error || !argc || !argv || *argc < 1) return;
  auto anchored = [&start](const std::string& path) {
    return path.empty() || path[0] == '/' ? path : (start / path).string();
  };
  // Flags whose value names a file or folder, or a prefix of one.
  const char* const pathFlags[] = {"-artifact_prefix=", "-exact_artifact_path=", "-dict=",
                                   "-merge_control_file=", "-features_dir=", "-stop_file=",
                                   "-mutation_graph_file="};
  bool prefixGiven = false;
  kept->assign(*argv, *argv + *argc);
  for (size_t i = 1; i < kept->size(); ++i) {
    std::string& argument = (*kept)[i];
    if (argument.empty()) continue;
    if (argument[0] != '-') {
      argument = anchored(argument);
      continue;
    }
    for (const char* flag : pathFlags) {
      const size_t length = std::strlen(flag);
      if (argument.compare(0, length, flag) != 0) continue;
      if (std::strcmp(flag, "-artifact_prefix=") == 0) prefixGiven = true;
      argument = flag + anchored(argument.substr(length));
    }
  }
  if (!prefixGiven) kept->push_back("-artifact_prefix=" + start.string() + "/");
  pointers->clear();
  for (std::string& argument : *kept) pointers->push_back(&argument[0]);
  pointers->push_back(nullptr);
  *argc = static_cast<int>(kept->size());
  *argv = pointers->data();
}
