#pragma once
// The process-wide log manager: formats each record once and hands it to its listeners.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/Log/vuLog.h"
#include "core/Log/vuLogListener.h"

class vucOutputDebugLogListener;
class vucFileListener;
class vucSharedMemoryLogListener;
class vucConsoleLogListener;

class vucLogManager {
 public:
  struct Registration {
    vucLogListener* listener = nullptr;
    bool category = false;  ///< registered for a category other than 0
  };

  const std::string& GetCategoryName(int index) const { return m_categoryNames[index]; }

  vucLogManager();
  ~vucLogManager();
  vucLogManager(const vucLogManager&) = delete;
  vucLogManager& operator=(const vucLogManager&) = delete;

  // Standard slots 1 to 4.
  std::unique_ptr<vucOutputDebugLogListener> m_debugOutput;
  std::unique_ptr<vucFileListener> m_file;
  std::unique_ptr<vucSharedMemoryLogListener> m_errorWatcher;
  std::unique_ptr<vucConsoleLogListener> m_console;

  std::vector<Registration> m_registrations;
  std::vector<vucLogListener*> m_standard;  ///< standard listeners in installation order
  std::vector<std::string> m_categoryNames{""};
  std::map<int, std::vector<vucLogListener*>> m_categoryListeners;
  vucLogRecord m_record;  ///< reused by every call, guarded by m_lock
  std::recursive_mutex m_lock;
};

/// How a program's log differs from the reference program's; process-wide,
/// set before the log starts.
struct vusLogVariant {
  /// Lines name the record's source file as the caller gave it (its whole
  /// path) in place of the file name alone.
  bool wholeSourcePath = false;
  /// The error watcher receives the level by its number 0 to 6 (error 3,
  /// critical 4) in place of its bit.
  bool numberedLevels = false;
  /// The default path takes the "ZurIze" folder in place of "log" for an
  /// engine module whose file name contains ".dll".
  bool libraryFolder = true;
};

void LogSetVariant(const vusLogVariant& variant);
const vusLogVariant& LogVariant();
/// The level's number 0 to 6 (none, debug, trace, error, critical, warning,
/// info); -1 for a value that is no level.
int LogLevelNumber(int level);

/// Creates the manager at the first call, then sets it up; each success adds a use. 0, -6 or LogSetup's code.
int LogInit();
/// Takes one use away; the last use removes every listener and destroys the manager.
int LogShutdown();
/// Reads "-logfilter" from the engine arguments and installs the standard listeners.
int LogSetup();
int LogRegisterListener(vucLogListener* listener, int category);
/// Removes a registration without deleting the listener.
int LogUnregisterListener(vucLogListener* listener);
int LogRemoveAllListeners();
bool LogEnableConsole();
/// Sets the mask from a "-logfilter" value: "enable", "disable" or level letters.
void LogSetLevelMask(const char* value);
/// Builds <temp>/Vostrel/log/<program>.log into the process-wide log path.
int LogGetDefaultPath();
/// The folder under Vostrel that the default path takes for an engine module
/// of that file name: "log", or "ZurIze" (vusLogVariant::libraryFolder).
const char* LogDefaultFolder(const std::string& moduleName);
/// The process-wide log path; the application sets it before the first LogInit.
std::string& LogPath();
const char* LogLevelName(int level);
/// Process-wide argument list scanned by LogSetup (the programs leave it empty).
std::vector<std::string>& GetEngineArguments();
