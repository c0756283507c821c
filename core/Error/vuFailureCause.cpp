/*
 * Keeps one process-wide cause text behind a mutex; readers get a copy that later changes cannot
 * touch.
 */
#include "core/Error/vuFailureCause.h"

#include <mutex>

#include "core/System/vuFile.h"

namespace {

std::mutex g_lock;
std::string g_cause;

}  // namespace

void SetFailureCause(const std::string& cause) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_cause = cause;
}

std::string FailureCause() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_cause;
}

void ClearFailureCause() {
  std::lock_guard<std::mutex> lock(g_lock);
  g_cause.clear();
}

std::string UnreadableFileCause(const std::string& path) {
  // The path is looked up now, after the failed read, so its state may have changed since.
  if (DirectoryExists(path)) return path + ": it is a folder, not a file";
  return path + (FileExists(path) ? ": the file cannot be read" : ": no such file");
}
