#pragma once
// Engine exceptions and the report of a failed operating-system call.

#include <exception>
#include <string>

/// A failure the caller can handle; always thrown by value.
class vucException : public std::exception {
 public:
  explicit vucException(const char* message) : m_message(message ? message : "") {}
  explicit vucException(const std::string& message) : m_message(message) {}
  vucException(const vucException&) = default;
  vucException& operator=(const vucException&) = default;
  ~vucException() override = default;
  const char* what() const noexcept override { return m_message.c_str(); }

 private:
  std::string m_message;
};

/// Start-up asks the program to end quietly.
struct vucException_PlanifiedExit : public vucException {
  explicit vucException_PlanifiedExit(const std::string& message = std::string())
      : vucException(message) {}
};

/// Return codes of the core services.
enum : int {
  VU_OK = 0,
  VU_FAILED = -1,
  VU_SYSTEM_CALL_FAILED = -2,
  VU_ALLOCATION_FAILED = -6,
  VU_THREAD_RUNNING = -9,
  VU_WAIT_TIMEOUT = -14,
};

/// The system's message for an errno value, trailing line ends removed; "" when unknown.
std::string FormatSystemError(int error);

/// Logs "system call failed: %s [%d:%s]" at error level (when enabled) for
/// `call` with `error`, attributed to file/line; returns -2.
int ReportSystemError(const char* call, int error, const char* file, int line);
/// The same with a message the caller already has (dlerror() has no errno).
int ReportSystemErrorText(const char* call, int error, const char* text, const char* file,
                          int line);

/// Reports errno right after the failing call named `call`; evaluates to -2.
#define VU_SYSTEM_ERROR(call) ReportSystemError((call), errno, __FILE__, __LINE__)
