/*
 * Chooses between two crash writers: acquiring hooks the core one into the platform's crash
 * handlers unless it is switched off, and then the guards' filter goes to the tracking report
 * instead.
 */
#include "core/Error/vuExceptionManager.h"

#include <atomic>

#include "core/Base/vuException.h"
#include "core/Error/vuCrashReport.h"
#include "core/Error/vuExceptManager.h"
#include "platform/vuPlatformCrash.h"

namespace {

std::atomic<bool> s_installed{false};
std::atomic<bool> s_coreReport{true};

void CoreCrashHandler(const vusPlatformCrashInfo& info) { WriteCrashReport(&info); }

}  // namespace

void ExceptionManagerSetCoreReport(bool on) { s_coreReport.store(on); }

bool ExceptionManagerCoreReport() { return s_coreReport.load(); }

int GuardCrashReport(const vusPlatformCrashInfo* info) {
  return s_coreReport.load() ? WriteCrashReport(info) : ExceptManagerFilter(info);
}

int ExceptionManagerAcquire() {
  // The names and versions serve the tracking crash report too.
  CrashReportPrepare();
  if (!s_coreReport.load()) {
    s_installed.store(true);
    return VU_OK;
  }
  // The switch is read once per acquire: turning the core report on later redirects
  // GuardCrashReport at once but adds no handler here.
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
