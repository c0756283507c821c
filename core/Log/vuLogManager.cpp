/*
 * Holds the process's one log manager and hands each message to its listeners. The first LogInit
 * creates the manager and LogSetup applies the level filter and installs the standard listeners;
 * further calls add a use, and the last LogShutdown takes it all down. Printing formats into one
 * record shared by all callers, under the manager's recursive lock, and then calls the listeners
 * chosen by the category. Setup reads the log path and the engine arguments, so they must be in
 * place before the first LogInit.
 */
#include "core/Log/vuLogManager.h"

#include <cstdarg>
#include <new>

#include "core/Base/vuString.h"
#include "core/Log/vuStandardListeners.h"
#include "core/System/vuFile.h"

int32_t LogLevelMask = 120;
vucLogManager* g_LogManager = nullptr;

namespace {
int s_logUses = 0;
vusLogVariant s_variant;

// Installs a standard listener: registered for category 0 and listed.
template <class T>
void InstallStandard(vucLogManager& manager, std::unique_ptr<T>& slot,
                     std::unique_ptr<T> listener) {
  if (!listener) return;
  // The slot becomes the owner; the registrations and m_standard hold bare pointers to the same
  // object.
  slot = std::move(listener);
  // Registers through g_LogManager, not through the parameter, so the two must be the same
  // manager.
  LogRegisterListener(slot.get(), 0);
  manager.m_standard.push_back(slot.get());
}

template <class T>
void RemoveStandard(std::unique_ptr<T>& slot) {
  if (!slot) return;
  // Must precede the reset: it calls Close on the listener and blanks the registration that points
  // to it.
  LogUnregisterListener(slot.get());
  slot.reset();
}
}  // namespace

vucLogManager::vucLogManager() = default;

vucLogManager::~vucLogManager() = default;

// Built on the first call, so static initialisers in other files can already use it.
std::string& LogPath() {
  static std::string path;
  return path;
}

std::vector<std::string>& GetEngineArguments() {
  static std::vector<std::string> arguments;
  return arguments;
}

void LogSetVariant(const vusLogVariant& variant) { s_variant = variant; }

const vusLogVariant& LogVariant() { return s_variant; }

// Knows single levels only: a combined mask such as 24 gives -1.
int LogLevelNumber(int level) {
  switch (level) {
    case vucLogLevel_None: return 0;
    case vucLogLevel_Debug: return 1;
    case vucLogLevel_Trace: return 2;
    case vucLogLevel_Error: return 3;
    case vucLogLevel_Critical: return 4;
    case vucLogLevel_Warning: return 5;
    case vucLogLevel_Info: return 6;
    default: return -1;
  }
}

const char* LogLevelName(int level) {
  switch (level) {
    case vucLogLevel_None: return "none";
    case vucLogLevel_Debug: return "debug";
    case vucLogLevel_Trace: return "trace";
    case vucLogLevel_Error: return "error";
    case vucLogLevel_Critical: return "critical";
    case vucLogLevel_Warning: return "warning";
    case vucLogLevel_Info: return "info";
    default: return "";
  }
}

// Replaces the mask rather than adding to it: "ew" gives 8 + 32 = 40. Unknown letters are skipped,
// and a null or empty value gives 0, which turns every level off.
void LogSetLevelMask(const char* value) {
  const std::string v = value ? value : "";
  if (v == "disable" || v == "DISABLE") {
    LogLevelMask = 0;
    return;
  }
  if (v == "enable" || v == "ENABLE") {
    LogLevelMask = -1;
    return;
  }
  int32_t mask = 0;
  for (char c : v) {
    switch (c) {
      case 'c': mask |= vucLogLevel_Critical; break;
      case 'd': mask |= vucLogLevel_Debug; break;
      case 'e': mask |= vucLogLevel_Error; break;
      case 'i': mask |= vucLogLevel_Info; break;
      case 't': mask |= vucLogLevel_Trace; break;
      case 'w': mask |= vucLogLevel_Warning; break;
      default: break;
    }
  }
  LogLevelMask = mask;
}

const char* LogDefaultFolder(const std::string& moduleName) {
  return s_variant.libraryFolder && moduleName.find(".dll") != std::string::npos ? "ZurIze" : "log";
}

// LogPath is assigned only after both folders exist, so a failure on the way leaves the earlier
// path as it was.
int LogGetDefaultPath() {
  std::string module;
  int rc = GetEngineModuleName(module);
  if (rc != 0) return rc;
  std::string path;
  if (GetTempDirectory(path) != 0) return -2;
  // No separator is put in between, so the temporary directory has to end with its slash.
  path += "Vostrel/";
  if ((rc = CreateDirectoryRecursive(path)) != 0) return rc;
  path += LogDefaultFolder(module);
  path += "/";
  if ((rc = CreateDirectoryRecursive(path)) != 0) return rc;
  LogPath() = path + module + ".log";
  return 0;
}

int LogSetup() {
  vucLogManager& manager = *g_LogManager;
  const std::vector<std::string>& args = GetEngineArguments();
  // Stops one short of the end, so a trailing -logfilter without a value is ignored. The extra
  // step keeps the value from being read as an option, and the last of several filters wins.
  for (size_t i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == "-logfilter") {
      LogSetLevelMask(args[i + 1].c_str());
      ++i;
    }
  }

  InstallStandard(manager, manager.m_debugOutput,
                  std::unique_ptr<vucOutputDebugLogListener>(new (std::nothrow)
                                                                 vucOutputDebugLogListener));

  std::unique_ptr<vucSharedMemoryLogListener> watcher(new (std::nothrow)
                                                          vucSharedMemoryLogListener);
  // A watcher that is not ready is freed on return, and setup goes on without it.
  if (watcher && watcher->IsReady())
    InstallStandard(manager, manager.m_errorWatcher, std::move(watcher));

  // A path set beforehand wins over the default. Having no path, or a file that does not open,
  // costs only the file listener; setup still returns 0.
  if (LogPath().empty() && LogGetDefaultPath() != 0) LogPath().clear();
  if (LogPath().empty()) return 0;

  std::unique_ptr<vucFileListener> file(new (std::nothrow) vucFileListener(LogPath()));
  if (file && file->IsOpen()) InstallStandard(manager, manager.m_file, std::move(file));
  return 0;
}

int LogInit() {
  // A later call only adds a use.
  if (g_LogManager) {
    ++s_logUses;
    return 0;
  }
  g_LogManager = new (std::nothrow) vucLogManager;
  if (!g_LogManager) return -6;
  // LogSetup and the registration calls reach the manager through the global, which is why it is
  // assigned first.
  int rc = LogSetup();
  if (rc != 0) {
    LogRemoveAllListeners();
    delete g_LogManager;
    g_LogManager = nullptr;
    return rc;
  }
  s_logUses = 1;
  return 0;
}

int LogShutdown() {
  if (!g_LogManager) return 0;
  // After two LogInit calls the first shutdown lowers the count from 2 to 1 and leaves the manager
  // running.
  if (--s_logUses > 0) return 0;
  s_logUses = 0;
  // Needs g_LogManager still set, as the removal works through it.
  int rc = LogRemoveAllListeners();
  delete g_LogManager;
  g_LogManager = nullptr;
  return rc;
}

// A listener with a nonzero category is entered twice: in the category's list, which delivers to
// it, and in the registrations with its flag set, which makes the category 0 loops pass over it.
int LogRegisterListener(vucLogListener* listener, int category) {
  vucLogManager* manager = g_LogManager;
  if (!manager || !listener) return -1;
  if (category != 0) manager->m_categoryListeners[category].push_back(listener);
  for (auto& entry : manager->m_registrations) {
    // Places blanked by LogUnregisterListener are used again before the vector grows.
    if (!entry.listener) {
      entry.listener = listener;
      entry.category = category != 0;
      return 0;
    }
  }
  manager->m_registrations.push_back({listener, category != 0});
  return 0;
}

int LogUnregisterListener(vucLogListener* listener) {
  vucLogManager* manager = g_LogManager;
  if (!manager || !listener) return 0;
  for (auto& entry : manager->m_registrations) {
    if (entry.listener == listener) {
      listener->Close();
      // Blanked rather than erased, so the other entries keep their positions if a listener is
      // removed while a print loop is running.
      entry = vucLogManager::Registration{};
      break;
    }
  }
  return 0;
}

// Covers the four slots the manager owns; listeners registered from elsewhere get no Close here.
int LogRemoveAllListeners() {
  vucLogManager* manager = g_LogManager;
  if (!manager) return 0;
  RemoveStandard(manager->m_file);
  RemoveStandard(manager->m_debugOutput);
  RemoveStandard(manager->m_errorWatcher);
  RemoveStandard(manager->m_console);
  manager->m_standard.clear();
  return 0;
}

bool LogEnableConsole() {
  vucLogManager* manager = g_LogManager;
  if (!manager) return false;
  // LogSetup does not install the console, so the first call here does; later calls find the slot
  // filled.
  if (manager->m_console) return true;
  std::unique_ptr<vucConsoleLogListener> console(new (std::nothrow) vucConsoleLogListener);
  if (!console) return false;
  InstallStandard(*manager, manager->m_console, std::move(console));
  return true;
}

// Does not test the level mask; the call-site macros do. The lock is recursive so that a listener
// may log again on the same thread.
void LogPrint(vucLogManager* manager, int category, int level, int line, const char* file,
              const char* format, ...) {
  if (!manager) return;
  std::lock_guard<std::recursive_mutex> lock(manager->m_lock);
  // Every call overwrites this record, so a listener must copy what it wants to keep.
  vucLogRecord& record = manager->m_record;
  record.category = category;
  record.level = level;
  record.line = line;
  record.file = file ? file : "";
  va_list args;
  va_start(args, format);
  FormatStringV(record.message, format, args);
  va_end(args);

  if (category == 0) {
    // Indexed: a listener may register another one while it runs.
    for (size_t i = 0; i < manager->m_registrations.size(); ++i) {
      // Taken as a copy, because a registration made by the listener can move the vector's
      // storage.
      const auto entry = manager->m_registrations[i];
      if (entry.listener && !entry.category) entry.listener->Log(record);
    }
    return;
  }
  // The category's own listeners get the whole record; the standard ones get only the text, even
  // when the category has no listeners.
  auto it = manager->m_categoryListeners.find(category);
  if (it != manager->m_categoryListeners.end())
    for (vucLogListener* listener : it->second) listener->Log(record);
  for (vucLogListener* listener : manager->m_standard) listener->Print(record.message);
}

void LogPrintRaw(vucLogManager* manager, int category, const char* format, ...) {
  if (!manager) return;
  std::lock_guard<std::recursive_mutex> lock(manager->m_lock);
  // Only the text is renewed; the other fields still belong to an earlier LogPrint, so listeners
  // are handed the string and not the record.
  std::string& message = manager->m_record.message;
  va_list args;
  va_start(args, format);
  FormatStringV(message, format, args);
  va_end(args);

  if (category == 0) {
    for (size_t i = 0; i < manager->m_registrations.size(); ++i) {
      const auto entry = manager->m_registrations[i];
      if (entry.listener && !entry.category) entry.listener->Print(message);
    }
    return;
  }
  auto it = manager->m_categoryListeners.find(category);
  if (it != manager->m_categoryListeners.end())
    for (vucLogListener* listener : it->second) listener->Write(category, message);
  // Write passes the category along; a listener that does not override it ends up in Print with
  // the text alone.
  for (vucLogListener* listener : manager->m_standard) listener->Write(category, message);
}
