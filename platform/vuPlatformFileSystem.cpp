/*
 * Wraps POSIX file, directory, environment and process calls behind plain C++ strings, handing
 * errno back as a return value instead of leaving it to the caller. Path building goes through
 * PlatformGetCurrentDirectory, the home lookup through PlatformGetEnvironment, and debug output
 * asks the tracer check first and the environment second. Nothing is remembered between calls
 * except the tracer answer, which is worked out once per process. The name matcher is pure string
 * work and never touches the disk.
 */
#include "platform/vuPlatformFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

int PlatformGetFileStatus(const std::string& path, vusPlatformFileStatus& status) {
  // Cleared before stat(), so a failed call leaves exists false and no values from an earlier use.
  status = vusPlatformFileStatus();
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    // ENOTDIR means a step on the way is a plain file, as in "notes.txt/a"; the entry then cannot
    // exist, so it counts as missing just like ENOENT.
    if (errno == ENOENT || errno == ENOTDIR) return 0;
    return errno;
  }
  status.exists = true;
  status.isDirectory = S_ISDIR(st.st_mode);
  status.size = static_cast<int64_t>(st.st_size);
  status.device = static_cast<uint64_t>(st.st_dev);
  status.inode = static_cast<uint64_t>(st.st_ino);
  return 0;
}

int PlatformMakeDirectory(const std::string& path) {
  return mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
}

int PlatformGetCurrentDirectory(std::string& path) {
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    if (getcwd(buffer.data(), buffer.size())) {
      path.assign(buffer.data());
      return 0;
    }
    if (errno != ERANGE) return errno;
    // ERANGE only says the buffer was too small, so the size doubles (4096, 8192, ...) until the
    // path fits; other errors end the loop.
    buffer.resize(buffer.size() * 2);
  }
}

int PlatformChangeDirectory(const std::string& path) {
  return chdir(path.c_str()) == 0 ? 0 : errno;
}

// Joins the path to the current directory if it is relative, splits the whole at '/', and rebuilds
// it from the steps that remain. With "/home/u" current, "../x/./y/" becomes "/home/x/y/". An
// empty path gives the current directory. Since links are not followed, "link/.." drops "link" by
// text alone; PlatformResolvePath asks the disk instead.
int PlatformGetAbsolutePath(const std::string& path, std::string& result) {
  std::string full;
  if (path.empty() || path[0] != '/') {
    int error = PlatformGetCurrentDirectory(full);
    if (error) return error;
    full += '/';
  }
  full += path;

  // Lexical clean-up: ".." above the root stays at the root.
  std::vector<std::string> parts;
  size_t start = 0;
  // The bound is inclusive so that an end at full.size() still advances start past it and stops
  // the loop; empty pieces from "//" or a final '/' are dropped below.
  while (start <= full.size()) {
    size_t end = full.find('/', start);
    if (end == std::string::npos) end = full.size();
    std::string part = full.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += '/' + part;
  if (out.empty()) {
    out = "/";
  } else if (!path.empty() && path.back() == '/') {
    out += '/';
  }
  result = out;
  return 0;
}

int PlatformResolvePath(const std::string& path, std::string& result) {
  // With a null buffer realpath() allocates the result, which must be released with free().
  char* resolved = realpath(path.c_str(), nullptr);
  if (!resolved) return errno;
  result.assign(resolved);
  free(resolved);
  return 0;
}

int PlatformGetExecutablePath(std::string& path) {
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return errno;
    // readlink() cuts a long path silently and adds no terminator, so the length is used
    // explicitly and a completely filled buffer is treated as cut.
    if (static_cast<size_t>(length) < buffer.size()) {
      path.assign(buffer.data(), static_cast<size_t>(length));
      return 0;
    }
    buffer.resize(buffer.size() * 2);  // possibly truncated
  }
}

int PlatformAddFilePermissions(const std::string& path, bool read, bool write) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return errno;
  // Keeps the permission, set-id and sticky bits and drops the file type, which chmod() does not
  // take. Mode 0444 with write asked for becomes 0644.
  mode_t mode = st.st_mode & 07777;
  if (read) mode |= S_IRUSR;
  if (write) mode |= S_IWUSR;
  return chmod(path.c_str(), mode) == 0 ? 0 : errno;
}

// Leaves value untouched when it answers false, so a caller can put a default there beforehand.
bool PlatformGetEnvironment(const char* name, std::string& value) {
  const char* text = name ? getenv(name) : nullptr;
  if (!text || !*text) return false;
  value.assign(text);
  return true;
}

int PlatformGetHomeDirectory(std::string& path) {
  if (PlatformGetEnvironment("HOME", path)) return 0;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf() may answer -1 for "no fixed limit"; 16384 bytes stand in then.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  int error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
  if (error) return error;
  // getpwuid_r() reports an unknown user as success with a null result, so that case needs its own
  // error. The strings of entry live in buffer and are copied out before it goes.
  if (!found || !found->pw_dir || !*found->pw_dir) return ENOENT;
  path.assign(found->pw_dir);
  return 0;
}

int PlatformListDirectory(const std::string& directory,
                          std::vector<vusPlatformDirectoryEntry>& entries,
                          const char** failedCall) {
  entries.clear();
  DIR* dir = opendir(directory.c_str());
  if (!dir) {
    if (failedCall) *failedCall = "opendir";
    return errno;
  }
  int error = 0;
  for (;;) {
    // readdir() returns null both at the end and on failure; only errno tells them apart, so it is
    // cleared before each call. After a failure the entries read so far stay in the list.
    errno = 0;
    struct dirent* entry = readdir(dir);
    if (!entry) {
      error = errno;
      break;
    }
    vusPlatformDirectoryEntry item;
    item.name = entry->d_name;
    if (entry->d_type == DT_DIR) {
      item.isDirectory = true;
    } else if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
      struct stat st;
      item.isDirectory = fstatat(dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    entries.push_back(std::move(item));
  }
  closedir(dir);
  if (error && failedCall) *failedCall = "readdir";
  return error;
}

namespace {

// Folds ASCII only, independent of the locale; bytes of UTF-8 sequences pass unchanged.
char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Wildcard match with single-star backtracking: linear in practice, never
// exponential.
bool MatchWildcards(const char* pattern, const char* name) {
  // Position of the last '*' seen, and the place in the name where the text after it was last
  // tried. On a mismatch that '*' takes one more character: "*ab" against "aab" fails at the
  // second 'a', restarts from there and matches.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' || (*pattern && FoldCase(*pattern) == FoldCase(*name))) {
      ++pattern;
      ++name;
    } else if (star) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  // The name is used up; what is left of the pattern may only have been stars, skipped above.
  return *pattern == '\0';
}

}  // namespace

bool PlatformMatchFileName(const char* pattern, const char* name) {
  if (!pattern || !name) return false;
  if (MatchWildcards(pattern, name)) return true;
  size_t length = strlen(pattern);
  // For a name without a dot the ".*" is cut off and the rest matched alone: "read*.*" becomes
  // "read*" and accepts "README".
  if (length >= 2 && pattern[length - 2] == '.' && pattern[length - 1] == '*') {
    std::string stem(pattern, length - 2);
    return strchr(name, '.') == nullptr && MatchWildcards(stem.c_str(), name);
  }
  return false;
}

bool PlatformIsDebuggerAttached() {
  // The static is initialised on the first call, by one thread, so a debugger attached later does
  // not change the answer.
  static const bool attached = [] {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.compare(0, 10, "TracerPid:") == 0) return atol(line.c_str() + 10) != 0;
    }
    return false;
  }();
  return attached;
}

void PlatformWriteDebuggerOutput(const char* text) {
  if (!text || !*text) return;
  std::string flag;
  // Only the presence of a non-empty value counts; its text is not looked at.
  if (!PlatformIsDebuggerAttached() && !PlatformGetEnvironment("VU_DEBUG_OUTPUT", flag)) return;
  fputs(text, stderr);
  fflush(stderr);
}
