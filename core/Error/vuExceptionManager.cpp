#include "core/Error/vuExceptionManager.h"

#include <atomic>

#include "core/Base/vuException.h"
#include "core/Error/vuCrashReport.h"
#include "platform/vuPlatformCrash.h"

namespace {

std::atomic<bool> s_installed{false};

void CoreCrashHandler(const vusPlatformCrashInfo& info) { WriteCrashReport(&info); }

}  // namespace

int ExceptionManagerAcquire() {
  CrashReportPrepare();
  const int error = PlatformCrashAddHandler(CoreCrashHandler);
  if (error != 0) return ReportSystemError("sigaction", error, __FILE__, __LINE__);
  s_installed.store(true);
  return VU_OK;
}

int ExceptionManagerRelease() {
  PlatformCrashRemoveHandler(CoreCrashHandler);
  s_installed.store(false);
  return VU_OK;
}

bool ExceptionManagerIsInstalled() { return s_installed.load(); }
