#pragma once
// A mutex that processes find by name: an exclusive lock (flock) on the file
// "<name>.lock" in $XDG_RUNTIME_DIR, else the temporary folder. The system
// drops the lock when the holder ends, however it ends.

#include <memory>
#include <string>

class vucPlatformNamedMutex {
 public:
  enum Result {
    Result_Created = 0,        ///< this object holds the mutex
    Result_AlreadyExists = 1,  ///< another holder has it
    Result_Failed = 2,         ///< the lock file cannot be opened
  };

  vucPlatformNamedMutex();
  ~vucPlatformNamedMutex();
  vucPlatformNamedMutex(const vucPlatformNamedMutex&) = delete;
  vucPlatformNamedMutex& operator=(const vucPlatformNamedMutex&) = delete;

  /// Takes the mutex of that name without waiting; `error` receives the
  /// reason of a failure. Releases any mutex held before.
  Result Create(const std::string& name, std::string* error = nullptr);
  /// Releases the mutex when held.
  void Close();
  bool IsHeld() const { return m_fd >= 0; }
  /// The lock file a name stands for.
  static std::string LockFilePath(const std::string& name);

 private:
  int m_fd = -1;
};
