#pragma once
// Debug-help service: binds the stack unwinder of the C++ run time (the
// library "libgcc_s.so.1", looked for beside the program, then by the system
// loader) and walks the stack once, so that the unwinder has loaded its frame
// tables before anything goes wrong. No report walks stacks with it.
// One instance, use-counted, made by the core start-up.

#include <cstdint>

class vucDebugHelp {
 public:
  vucDebugHelp() = default;
  ~vucDebugHelp();
  vucDebugHelp(const vucDebugHelp&) = delete;
  vucDebugHelp& operator=(const vucDebugHelp&) = delete;

  /// Binds the unwinder beside the program, else by name, then walks the
  /// stack once. 0; -1 when a function is missing; -2 when the library cannot
  /// be loaded or the walk fails (the library is then freed).
  int Setup();
  /// Frees the library and clears the functions.
  void Release();
  bool IsBound() const { return m_library != nullptr; }

  /// Return addresses of the calling thread, innermost first, at most
  /// capacity; the number stored (0 when not bound).
  int CaptureStack(uint64_t* addresses, int capacity) const;

 private:
  int Bind(const char* path);

  void* m_library = nullptr;
  void* m_backtrace = nullptr;              // _Unwind_Backtrace
  void* m_getIP = nullptr;                  // _Unwind_GetIP
  void* m_getCFA = nullptr;                 // _Unwind_GetCFA
  void* m_findEnclosingFunction = nullptr;  // _Unwind_FindEnclosingFunction
};

/// First use: creates the service and sets it up (-6 when it cannot be
/// allocated, the set-up's code when that fails, the service deleted again).
/// Each success adds a use.
int DebugHelpAcquire();
/// Takes a use away; the last one frees the library and deletes the service. 0.
int DebugHelpRelease();
/// The service, or null.
vucDebugHelp* DebugHelpGet();
int DebugHelpGetUseCount();

/// Test hook: the unwinder's file name (null restores "libgcc_s.so.1").
void DebugHelpSetLibraryNameForTest(const char* name);
