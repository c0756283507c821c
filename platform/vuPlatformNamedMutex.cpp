/*
 * Keeps a lock between processes as an flock on an open file, with the descriptor in m_fd serving
 * as both the lock and the record of holding it. Create stores it only once the lock is won, so
 * after any other result the object holds nothing.
 */
#include "platform/vuPlatformNamedMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

std::string RuntimeFolder() {
  for (const char* variable : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    const char* value = std::getenv(variable);
    if (value && *value) return value;
  }
  return "/tmp";
}

}  // namespace

vucPlatformNamedMutex::vucPlatformNamedMutex() = default;

vucPlatformNamedMutex::~vucPlatformNamedMutex() { Close(); }

std::string vucPlatformNamedMutex::LockFilePath(const std::string& name) {
  // Separators become underscores so that a name stays one file in the folder: "a/b" under /tmp
  // gives "/tmp/a_b.lock".
  std::string safe = name;
  for (char& c : safe)
    if (c == '/' || c == '\\') c = '_';
  std::string folder = RuntimeFolder();
  if (folder.back() != '/') folder += '/';
  return folder + safe + ".lock";
}

vucPlatformNamedMutex::Result vucPlatformNamedMutex::Create(const std::string& name,
                                                            std::string* error) {
  Close();
  std::string path = LockFilePath(name);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (error) *error = "open " + path + ": " + std::strerror(errno);
    return Result_Failed;
  }
  // LOCK_NB makes a taken lock fail at once with EWOULDBLOCK; a signal's EINTR only means trying
  // again.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    // Kept before close, which may change errno.
    int code = errno;
    ::close(fd);
    if (code == EWOULDBLOCK) return Result_AlreadyExists;
    if (error) *error = "flock " + path + ": " + std::strerror(code);
    return Result_Failed;
  }
  m_fd = fd;
  return Result_Created;
}

void vucPlatformNamedMutex::Close() {
  if (m_fd < 0) return;
  ::close(m_fd);  // drops the lock; the file stays for the next holder
  m_fd = -1;
}
