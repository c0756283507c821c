#pragma once
// The one exception type thrown where the engine "raises": the error reporter,
// the tracking error report and a debugger break without a debugger. It is not
// derived from std::exception on purpose, so that handlers written for engine
// and standard failures (catch (const std::exception&)) do not take it for one;
// the structured-exception guards catch it by its own type.

#include <cstdint>
#include <string>

class vucStructuredException {
 public:
  /// Codes the engine raises with.
  enum : uint32_t {
    Code_Report = 0,              ///< ReportError and the tracking error report
    Code_Breakpoint = 0x80000003  ///< debugger break with no debugger attached
  };

  explicit vucStructuredException(uint32_t code = Code_Report, uint32_t flags = 0,
                                  std::string text = std::string())
      : m_code(code), m_flags(flags), m_text(std::move(text)) {}

  uint32_t GetCode() const { return m_code; }
  uint32_t GetFlags() const { return m_flags; }
  /// The report that raised, when the raiser gave it; may be empty.
  const std::string& GetText() const { return m_text; }
  const char* what() const noexcept { return m_text.c_str(); }

 private:
  uint32_t m_code;
  uint32_t m_flags;
  std::string m_text;
};
