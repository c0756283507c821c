#pragma once
// Log records and the listener base that receives them.

#include <cstdint>
#include <string>

struct vucLogRecord {
  int32_t category = 0;  ///< index into the manager's category names; 0 = none
  int32_t level = 0;     ///< one vucLogLevel bit, 0 for none
  int32_t line = -1;     ///< source line of the call
  std::string message;
  std::string file;      ///< calling source file as the caller gives it
};

/// Option flags of a listener; only the file listener reads them.
enum : uint32_t {
  vucLogListener_Date = 2,
  vucLogListener_Time = 4,
  vucLogListener_Category = 8,
};

class vucLogListener {
 public:
  virtual ~vucLogListener() = default;
  /// Called when the manager removes the listener.
  virtual void Close() {}
  virtual void Write(int category, const std::string& text) { Print(text); }
  virtual void Log(const vucLogRecord& record) = 0;
  virtual void Print(const std::string& text) = 0;

  uint32_t GetOptions() const { return m_options; }
  void SetOptions(uint32_t options) { m_options = options; }

 protected:
  uint32_t m_options = 0;
};

/// The part of a record's source path after its last separator; the whole
/// path under the wholeSourcePath variant (vuLogManager.h).
std::string LogFileName(const std::string& file);
