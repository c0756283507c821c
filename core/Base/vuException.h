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

/// What a failure that ends a program concerns: the program's failure
/// reporter chooses what the user is shown from it.
enum class vueFailureKind { Unhandled, NoCamera, Configuration, Graphics };

/// How the guarded start-up step that catches an application error names it
/// on its progress line and in the failure it passes up.
enum class vueStepReport {
  Exception,  ///< as an exception, with its text
  Text,       ///< as a failure text of the program's own, with its text
  Hidden,     ///< as an unhandled exception, its text left out (the cause is logged)
};

/// A failure that ends a program: the user's text and its kind. Thrown by
/// value; text added on the way up (the step that failed) keeps the kind.
class vucApplicationError : public vucException {
 public:
  explicit vucApplicationError(const std::string& text,
                               vueFailureKind kind = vueFailureKind::Unhandled,
                               vueStepReport report = vueStepReport::Exception)
      : vucException(text), m_kind(kind), m_report(report) {}
  vueFailureKind Kind() const { return m_kind; }
  vueStepReport Report() const { return m_report; }
  /// `head` followed by the text of `e`; the kind of `e` when it is an
  /// application error, else `kind`.
  static vucApplicationError Wrap(const std::string& head, const std::exception& e,
                                  vueFailureKind kind = vueFailureKind::Unhandled) {
    if (auto* error = dynamic_cast<const vucApplicationError*>(&e)) kind = error->Kind();
    return vucApplicationError(head + e.what(), kind);
  }

 private:
  vueFailureKind m_kind;
  vueStepReport m_report;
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
