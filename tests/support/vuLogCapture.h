#pragma once
// Test helper: captures every log record while it lives. Starts the log when
// none runs (and stops it again), and restores the level mask on exit.

#include <string>
#include <vector>

#include "core/Log/vuLog.h"
#include "core/Log/vuLogListener.h"

class vuLogCapture : public vucLogListener {
 public:
  struct Record {
    int level;
    std::string message;
    std::string file;
    int line;
  };

  /// mask: the level mask to use while capturing (the previous one comes back).
  explicit vuLogCapture(int32_t mask = LogLevelMask);
  ~vuLogCapture() override;

  void Log(const vucLogRecord& record) override;
  void Print(const std::string& text) override;

  const std::vector<Record>& Records() const { return m_records; }
  /// Every message and printed text, joined by "\n".
  std::string Text() const;
  bool Contains(const std::string& part) const { return Text().find(part) != std::string::npos; }
  void Clear() { m_records.clear(); }

 private:
  std::vector<Record> m_records;
  int32_t m_previousMask;
  bool m_startedLog = false;
};
