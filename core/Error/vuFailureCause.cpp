#include "core/Error/vuFailureCause.h"

#include <mutex>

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
