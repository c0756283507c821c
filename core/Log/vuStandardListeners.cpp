/*
 * Delivers log records to four outputs: the debugger, a file, an error-watcher library and the
 * console. The file listener and the detailed console share AppendRecordLine, while the debugger
 * listener builds its own layout and the watcher passes the raw fields on. A file that did not
 * open or a watcher function that was not found leaves its pointer null, and that listener then
 * ignores records. The m_scratch buffers are reused without a lock here, so calls to one listener
 * must not overlap.
 */
#include "core/Log/vuStandardListeners.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "core/Base/vuString.h"
#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "core/Log/vuLogManager.h"
#include "core/System/vuFile.h"
#include "core/System/vuSharedLibrary.h"

namespace {

// Messages.
// Source places the listeners' warnings name.
constexpr char kFileListenerSource[] = ".\\Log\\vuFileListener";
// These fixed places are passed to VU_LOG_AT instead of the real ones, so edits to this file do
// not change the warnings' text.
constexpr int kFileListenerLine = 44;
constexpr char kWatcherSource[] = ".\\Log\\vuSharedMemoryLogListener";
constexpr int kWatcherNotLoadedLine = 47;
constexpr int kWatcherNoFunctionLine = 51;

constexpr char kFailedInitializeFileListener[] = "Failed to initialize file listener (%s)";
constexpr char kLogsNotWritten[] = "%s: the logs cannot be written in this folder (%s)\n";
constexpr char kFailedInitializeSharedMemoryListener[] =
    "Failed to initialize shared memory listener (could not load %s)";
constexpr char kFailedInitializeSharedMemoryListener2[] =
    "Failed to initialize shared memory listener (could not find function %s)";

}  // namespace

// Accepts both separators, so "src\\a/b.cpp" gives "b.cpp"; a name without a separator comes back
// whole.
std::string LogFileName(const std::string& file) {
  if (LogVariant().wholeSourcePath) return file;
  const size_t slash = file.find_last_of("\\/");
  return slash == std::string::npos ? file : file.substr(slash + 1);
}

namespace {
// The cast also rejects negative categories: -1 becomes a huge size_t and fails the bound.
// GetCategoryName does not check its index, so this test must come before it.
bool HasCategory(const vucLogRecord& record) {
  return record.category != 0 && g_LogManager &&
         static_cast<size_t>(record.category) < g_LogManager->m_categoryNames.size();
}

// "[level] [category] text [file:line]\n" appended; the category with the option only.
// The text goes as given: a message that ends with its own line break puts the
// place at the start of the next line.
void AppendRecordLine(std::string& line, const vucLogRecord& record, uint32_t options) {
  // Level 0 writes no level prefix, but the category may still follow, unlike in the debugger
  // listener.
  if (record.level != 0) line += std::string("[") + LogLevelName(record.level) + "] ";
  if ((options & vucLogListener_Category) && HasCategory(record))
    line += "[" + g_LogManager->GetCategoryName(record.category) + "] ";
  line += record.message;
  line += " [" + LogFileName(record.file) + ":" + std::to_string(record.line) + "]\n";
}

// Shared by all console listeners; while it is false, records are written as their text alone.
bool s_consoleRecordLines = false;
}  // namespace

// --- debugger output --------------------------------------------------------

void vucOutputDebugLogListener::Log(const vucLogRecord& record) {
  const std::string name = LogFileName(record.file);
  const std::string& message = record.message;
  // Categories appear here whatever m_options says, but only together with a level: a record of
  // level 0 shows neither.
  if (record.level != 0 && HasCategory(record))
    FormatString(m_scratch, "%s(%d) : [%s] [%s] %s\n", name.c_str(), record.line,
                 LogLevelName(record.level), g_LogManager->GetCategoryName(record.category).c_str(),
                 message.c_str());
  else if (record.level != 0)
    FormatString(m_scratch, "%s(%d) : [%s] %s\n", name.c_str(), record.line,
                 LogLevelName(record.level), message.c_str());
  else
    FormatString(m_scratch, "%s(%d) : %s\n", name.c_str(), record.line, message.c_str());
  WriteDebuggerOutput(m_scratch.c_str());
}

void vucOutputDebugLogListener::Print(const std::string& text) {
  WriteDebuggerOutput(text.c_str());
  WriteDebuggerOutput("\n");
}

// --- log file ---------------------------------------------------------------

namespace {

// A log that cannot be written (a folder that cannot be written, a full
// disk) is otherwise lost in silence: standard error says so once a process.
void WarnLogsNotWritten(const std::string& path, int error) {
  static std::atomic<bool> warned{false};
  // exchange returns the old value, so even when several threads fail together just one of them
  // goes on to print.
  if (warned.exchange(true)) return;
  const size_t slash = path.find_last_of('/');
  // The slash is kept, so "/tmp/a.log" gives "/tmp/", and a bare file name gives ".".
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  LogConsoleProgramError(kLogsNotWritten, folder.c_str(), std::strerror(error));
}

}  // namespace

// Mode "w" empties an existing file. On failure the object still exists with a null m_file, which
// IsOpen reports.
vucFileListener::vucFileListener(const std::string& path) : m_path(path) {
  m_file = fopen(path.c_str(), "w");
  if (!m_file) {
    WarnLogsNotWritten(path, errno);
    VU_LOG_AT(vucLogLevel_Warning, kFileListenerLine, kFileListenerSource,
              kFailedInitializeFileListener, path.c_str());
  }
}

// Needs an open m_file; both callers check it first. ferror also catches a write that failed
// before the flush, and EIO stands in when errno holds no cause.
void vucFileListener::Flush() {
  if (fflush(m_file) != 0 || ferror(m_file)) {
    WarnLogsNotWritten(m_path, errno ? errno : EIO);
    // Clears the sticky error flag so that the next line is judged by its own result.
    clearerr(m_file);
  }
}

vucFileListener::~vucFileListener() {
  if (m_file) fclose(m_file);
}

void vucFileListener::Log(const vucLogRecord& record) {
  if (!m_file) return;
  m_scratch.clear();
  const bool date = m_options & vucLogListener_Date, time = m_options & vucLogListener_Time;
  if (date || time) {
    std::time_t now = std::time(nullptr);
    std::tm local;
    // If the local time cannot be obtained, the line is still written, just without a stamp.
    // tm_year counts from 1900 and tm_mon from 0, hence the additions below. The time alone has no
    // seconds, as in "[09:05] ".
    if (localtime_r(&now, &local)) {
      char stamp[64];
      if (date && time)
        snprintf(stamp, sizeof stamp, "[%d/%02d/%02d-%02d:%02d:%02d] ", local.tm_year + 1900,
                 local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
      else if (date)
        snprintf(stamp, sizeof stamp, "[%d/%02d/%02d] ", local.tm_year + 1900, local.tm_mon + 1,
                 local.tm_mday);
      else
        snprintf(stamp, sizeof stamp, "[%02d:%02d] ", local.tm_hour, local.tm_min);
      m_scratch += stamp;
    }
  }
  AppendRecordLine(m_scratch, record, m_options);
  // fputs writes the text as it is, so percent signs in a message are not taken as a format.
  fputs(m_scratch.c_str(), m_file);
  // Flushed per line so that the log survives a crash.
  Flush();
}

void vucFileListener::Print(const std::string& text) {
  if (!m_file) return;
  fputs(text.c_str(), m_file);
  fputc('\n', m_file);
  Flush();
}

// --- error watcher ----------------------------------------------------------

const char* const vucSharedMemoryLogListener::LibraryName = "Sentrel.so";
const char* const vucSharedMemoryLogListener::FunctionName = "vuSetError";

// The library stays a member because m_setError points into its code and must not outlive it.
// After either failure m_setError is null and Log does nothing.
vucSharedMemoryLogListener::vucSharedMemoryLogListener() : m_library(new vucSharedLibrary) {
  // The warnings below go only to the listeners installed before this one.
  if (m_library->Load(LibraryName) != 0) {
    VU_LOG_AT(vucLogLevel_Warning, kWatcherNotLoadedLine, kWatcherSource,
              kFailedInitializeSharedMemoryListener, LibraryName);
    return;
  }
  m_setError = reinterpret_cast<SetErrorFn>(m_library->GetFunction(FunctionName));
  if (!m_setError)
    VU_LOG_AT(vucLogLevel_Warning, kWatcherNoFunctionLine, kWatcherSource,
              kFailedInitializeSharedMemoryListener2, FunctionName);
}

vucSharedMemoryLogListener::~vucSharedMemoryLogListener() = default;

void vucSharedMemoryLogListener::Log(const vucLogRecord& record) {
  if (!m_setError) return;
  if (record.level != vucLogLevel_Error && record.level != vucLogLevel_Critical) return;
  // With numberedLevels an error is sent as 3 and a critical record as 4; otherwise the level's
  // own bit value is sent.
  const int32_t level =
      LogVariant().numberedLevels ? LogLevelNumber(record.level) : record.level;
  m_setError(level, record.message.c_str(), record.line, record.file.c_str(), 0, 0, 0, 0);
}

// --- console ----------------------------------------------------------------

void vucConsoleLogListener::SetRecordLines(bool detailed) { s_consoleRecordLines = detailed; }

// The detailed line already ends with a line break, so it is sent with "%s", whereas Print adds
// the break itself.
void vucConsoleLogListener::Log(const vucLogRecord& record) {
  if (!s_consoleRecordLines) {
    Print(record.message);
    return;
  }
  m_scratch.clear();
  AppendRecordLine(m_scratch, record, m_options);
  LogConsole("%s", m_scratch.c_str());
}

void vucConsoleLogListener::Print(const std::string& text) { LogConsole("%s\n", text.c_str()); }
