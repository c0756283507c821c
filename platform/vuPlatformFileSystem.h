#pragma once
// File-system services backed by POSIX. Paths use '/' separators. Functions
// returning int answer 0 on success or the errno value of the failed call.

#include <cstdint>
#include <string>
#include <vector>

struct vusPlatformFileStatus {
  bool exists = false;
  bool isDirectory = false;
  int64_t size = 0;  // bytes
  // The file's identity: two paths name the same file when both are equal.
  uint64_t device = 0;
  uint64_t inode = 0;
};

/// stat() the path (symbolic links followed). A missing entry is not an
/// error: exists stays false and 0 is returned.
int PlatformGetFileStatus(const std::string& path, vusPlatformFileStatus& status);

/// mkdir() with mode 0777 (less the umask); EEXIST is returned as is.
int PlatformMakeDirectory(const std::string& path);

/// getcwd(), without a trailing '/' (except for the root).
int PlatformGetCurrentDirectory(std::string& path);

/// chdir().
int PlatformChangeDirectory(const std::string& path);

/// Absolute form of a path without touching the disk: relative paths are put
/// under the current directory, "." and ".." steps and repeated separators
/// are removed, a trailing '/' is kept. Fails only when getcwd() does.
int PlatformGetAbsolutePath(const std::string& path, std::string& result);

/// realpath(): the entry must exist.
int PlatformResolvePath(const std::string& path, std::string& result);

/// Path of the running executable (readlink of /proc/self/exe).
int PlatformGetExecutablePath(std::string& path);

/// Adds the owner read and/or write permission bits (chmod).
int PlatformAddFilePermissions(const std::string& path, bool read, bool write);

/// Value of an environment variable; false when unset or empty.
bool PlatformGetEnvironment(const char* name, std::string& value);

/// $HOME, else the password database entry of the user.
int PlatformGetHomeDirectory(std::string& path);

struct vusPlatformDirectoryEntry {
  std::string name;
  bool isDirectory = false;  // symbolic links are followed
};

/// Every entry of a directory, "." and ".." included, in readdir() order.
/// On failure *failedCall names the call ("opendir", "readdir").
int PlatformListDirectory(const std::string& directory,
                          std::vector<vusPlatformDirectoryEntry>& entries,
                          const char** failedCall);

/// Matches a file name against a pattern of '*' (any run) and '?' (any one
/// character); every other character stands for itself, ASCII letters match
/// regardless of case. A pattern ending in ".*" also matches names without
/// an extension ("*.*" matches every name).
bool PlatformMatchFileName(const char* pattern, const char* name);

/// Debug text channel: written to standard error when a debugger traces the
/// process or VU_DEBUG_OUTPUT is set non-empty, dropped otherwise.
void PlatformWriteDebuggerOutput(const char* text);

/// Whether a tracer is attached (TracerPid of /proc/self/status, read once).
bool PlatformIsDebuggerAttached();
