/*
 * Loads an unwinder library at run time, looks up its functions by name and walks the calling
 * thread's stack with them. DebugHelpAcquire creates the shared vucDebugHelp on first use, and its
 * Setup binds the library and tests it with a short walk. The instance and its use count are plain
 * statics without a lock, so acquire and release calls must not overlap.
 */
#include "core/Error/vuDebugHelp.h"

#include <new>
#include <string>

#include "core/Base/vuException.h"
#include "core/System/vuFile.h"
#include "platform/vuPlatformSharedLibrary.h"

namespace {

const char kDefaultLibrary[] = "libgcc_s.so.1";

// The unwinder's interface (its reason codes and callback).
enum { kUnwindNoReason = 0, kUnwindNormalStop = 4, kUnwindEndOfStack = 5 };
using UnwindTraceFn = int (*)(void* context, void* argument);
using UnwindBacktraceFn = int (*)(UnwindTraceFn trace, void* argument);
using UnwindGetIPFn = uintptr_t (*)(void* context);

struct TraceState {
  UnwindGetIPFn getIP;
  uint64_t* addresses;
  int capacity;
  int count;
  bool full;  // the walk was stopped here (the unwinder then answers a phase-1 error)
};

// Runs once per frame. The capacity test comes first, so nothing is written past the array: with
// room for 8, the ninth call stops the walk. A zero address is skipped without ending it.
int TraceFrame(void* context, void* argument) {
  auto& state = *static_cast<TraceState*>(argument);
  if (state.count >= state.capacity) {
    state.full = true;
    return kUnwindNormalStop;
  }
  const uintptr_t ip = state.getIP(context);
  if (ip) state.addresses[state.count++] = ip;
  return kUnwindNoReason;
}

std::string s_libraryName = kDefaultLibrary;
vucDebugHelp* s_debugHelp = nullptr;
int s_uses = 0;

}  // namespace

vucDebugHelp::~vucDebugHelp() { Release(); }

int vucDebugHelp::Bind(const char* path) {
  std::string error;
  m_library = PlatformLoadLibrary(path, &error);
  if (!m_library) return VU_SYSTEM_CALL_FAILED;
  // Both arrays must keep the same order, since index i pairs a member with its symbol.
  void** targets[] = {&m_backtrace, &m_getIP, &m_getCFA, &m_findEnclosingFunction};
  const char* names[] = {"_Unwind_Backtrace", "_Unwind_GetIP", "_Unwind_GetCFA",
                         "_Unwind_FindEnclosingFunction"};
  for (int i = 0; i < 4; ++i) {
    *targets[i] = PlatformGetLibrarySymbol(m_library, names[i], &error);
    // Leaves the library loaded; Setup calls Release after a failure.
    if (!*targets[i]) return VU_FAILED;
  }
  return VU_OK;
}

int vucDebugHelp::Setup() {
  std::string beside;
  int rc = VU_SYSTEM_CALL_FAILED;
  if (GetEngineModuleDirectory(beside) == VU_OK) rc = Bind((beside + s_libraryName).c_str());
  if (rc != VU_OK) {
    // Bind overwrites m_library, so a library from the first try has to be freed before the
    // second.
    Release();
    rc = Bind(s_libraryName.c_str());
    if (rc != VU_OK) {
      Release();
      return rc;
    }
  }
  // One walk loads the unwinder's tables now rather than in a crash.
  uint64_t frames[8];
  if (CaptureStack(frames, 8) <= 0) {
    Release();
    return VU_SYSTEM_CALL_FAILED;
  }
  return VU_OK;
}

void vucDebugHelp::Release() {
  if (m_library) {
    std::string error;
    PlatformFreeLibrary(m_library, &error);
  }
  m_library = m_backtrace = m_getIP = m_getCFA = m_findEnclosingFunction = nullptr;
}

int vucDebugHelp::CaptureStack(uint64_t* addresses, int capacity) const {
  if (!m_backtrace || !m_getIP || !addresses || capacity <= 0) return 0;
  TraceState state{reinterpret_cast<UnwindGetIPFn>(m_getIP), addresses, capacity, 0, false};
  const int reason = reinterpret_cast<UnwindBacktraceFn>(m_backtrace)(TraceFrame, &state);
  // A walk counts if it reached the stack's end or filled the array; another reason discards the
  // frames.
  if (reason != kUnwindEndOfStack && !state.full) return 0;
  return state.count;
}

int DebugHelpAcquire() {
  if (!s_debugHelp) {
    auto* service = new (std::nothrow) vucDebugHelp;
    if (!service) return VU_ALLOCATION_FAILED;
    const int rc = service->Setup();
    if (rc != VU_OK) {
      delete service;
      return rc;
    }
    s_debugHelp = service;
    s_uses = 0;
  }
  ++s_uses;
  return VU_OK;
}

int DebugHelpRelease() {
  if (!s_debugHelp) return VU_OK;
  // After two acquires, the first release leaves 1 use and keeps the service; the second deletes
  // it.
  if (--s_uses > 0) return VU_OK;
  delete s_debugHelp;  // frees the library, no symbol clean-up
  s_debugHelp = nullptr;
  s_uses = 0;
  return VU_OK;
}

vucDebugHelp* DebugHelpGet() { return s_debugHelp; }

int DebugHelpGetUseCount() { return s_uses; }

// Takes effect at the next Setup; a service already bound keeps its library.
void DebugHelpSetLibraryNameForTest(const char* name) {
  s_libraryName = name && *name ? name : kDefaultLibrary;
}
