#pragma once
// A fuzz target's scratch folder: made once under the temporary folder
// (TMPDIR, else /tmp), named after the target and the process, and removed
// with everything in it when the run ends. A run that ends on a finding
// leaves through libFuzzer's crash path, past the removal: the folders of
// runs whose process is gone are removed when the next run of the target
// starts.

#include <signal.h>
#include <unistd.h>

#include <cerrno>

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
    const std::string prefix = std::string("vu_") + target + "_";
    for (std::filesystem::directory_iterator entry(path, error), end; !error && entry != end;
         entry.increment(error)) {
      const std::string name = entry->path().filename().string();
      if (name.compare(0, prefix.size(), prefix) != 0) continue;
      const std::string digits = name.substr(prefix.size());
      if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos ||
          digits.size() > 9)
        continue;
      const pid_t owner = static_cast<pid_t>(std::stol(digits));
      std::error_code ignored;
      if (owner > 0 && kill(owner, 0) != 0 && errno == ESRCH)
        std::filesystem::remove_all(entry->path(), ignored);
    }
    error.clear();
    path /= prefix + std::to_string(getpid());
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
