#pragma once
// Test helper: captures the log's console channel while it lives; the console
// gets its texts back afterwards.

#include <mutex>
#include <string>

class vuConsoleCapture {
 public:
  vuConsoleCapture();
  ~vuConsoleCapture();
  vuConsoleCapture(const vuConsoleCapture&) = delete;
  vuConsoleCapture& operator=(const vuConsoleCapture&) = delete;

  /// Everything written to standard output, then to standard error, as written.
  std::string Out() const;
  std::string Error() const;
  bool Contains(const std::string& part) const {
    return Out().find(part) != std::string::npos || Error().find(part) != std::string::npos;
  }

 private:
  static void Receive(int stream, const char* text, void* context);
  // One lock for every capture (one captures at a time): a lock of its own,
  // made again at the same stack address by a later test, is taken by the
  // thread sanitizer for the lock that lived there before (a std::mutex is
  // never destroyed), which shows lock orders that never were.
  static std::mutex& Lock();

  std::string m_out, m_error;
};
