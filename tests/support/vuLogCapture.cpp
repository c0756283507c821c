/*
 * Registers itself as a log listener and keeps each record as a copy, starting and later stopping
 * the log only if none was running.
 */
#include "vuLogCapture.h"

#include "core/Log/vuLogManager.h"

vuLogCapture::vuLogCapture(int32_t mask) : m_previousMask(LogLevelMask) {
  if (!g_LogManager) {
    // Keep test runs from writing the default log file.
    LogPath() = "/dev/null";
    m_startedLog = LogInit() == 0;
  }
  LogLevelMask = mask;
  LogRegisterListener(this, 0);
}

vuLogCapture::~vuLogCapture() {
  LogUnregisterListener(this);
  LogLevelMask = m_previousMask;
  if (m_startedLog) LogShutdown();
}

void vuLogCapture::Log(const vucLogRecord& record) {
  m_records.push_back({record.level, record.message, record.file, record.line});
}

void vuLogCapture::Print(const std::string& text) { m_records.push_back({0, text, "", -1}); }

std::string vuLogCapture::Text() const {
  std::string all;
  for (const Record& r : m_records) {
    // An empty text at the front adds no separator: "" then "a" gives "a", but "a" then "" gives
    // "a\n".
    if (!all.empty()) all += "\n";
    all += r.message;
  }
  return all;
}
