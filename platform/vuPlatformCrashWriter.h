#pragma once
// The async-signal-safe writer of the crash reports: files opened, written and
// closed with system calls only, formatting without allocation or locale, and
// a buffered text file of fixed size.

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Files.

/// Creates or empties the file for writing, never through a symbolic link
/// (O_NOFOLLOW). The descriptor, or -1.
int PlatformCrashOpenFile(const char* path);
/// Writes everything (retries short writes); false on failure.
bool PlatformCrashWriteFile(int fd, const void* data, size_t size);
void PlatformCrashCloseFile(int fd);
/// Creates the directory and its missing parents; 0 or errno.
int PlatformCrashMakeDirectories(const char* path);
/// Writes the text to standard error.
void PlatformCrashWriteError(const char* text);

// ---------------------------------------------------------------------------
// Text.

/// snprintf without allocation or locale: %d %i %u %x %X %s %c %p %% with the
/// flags '-' and '0', a width, a precision for %s, and the lengths l, ll, z.
/// Returns the length written, the text cut to size - 1.
int PlatformSafeFormatV(char* buffer, size_t size, const char* format, va_list args);
int PlatformSafeFormat(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

/// A text file written through a fixed 8 KB buffer: pending text goes to the
/// file when more than 7 KB wait, and at Flush.
class vucPlatformCrashWriter {
 public:
  static constexpr size_t kBufferSize = 8192;
  static constexpr size_t kFlushThreshold = 7168;
  static constexpr size_t kMaxPrint = 1024;  ///< characters of one Print

  explicit vucPlatformCrashWriter(int fd) : m_fd(fd) {}
  vucPlatformCrashWriter(const vucPlatformCrashWriter&) = delete;
  vucPlatformCrashWriter& operator=(const vucPlatformCrashWriter&) = delete;

  /// Formats at most kMaxPrint characters at the end of the pending text.
  void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  /// Text of any length.
  void Write(const char* text);
  void Flush();
  /// A write to the file failed.
  bool Failed() const { return m_failed; }
  size_t Pending() const { return m_count; }

 private:
  int m_fd;
  size_t m_count = 0;
  bool m_failed = false;
  char m_buffer[kBufferSize];
};
