#pragma once
// Numbers in configuration files, scene files and packets are written with
// '.' whatever locale the host process set: this scope runs the C library's
// number conversions of the calling thread (strtod, sscanf, snprintf) in the
// C locale and puts the thread's previous locale back when it ends.

class vucPlatformCLocaleScope {
 public:
  vucPlatformCLocaleScope();
  ~vucPlatformCLocaleScope();
  vucPlatformCLocaleScope(const vucPlatformCLocaleScope&) = delete;
  vucPlatformCLocaleScope& operator=(const vucPlatformCLocaleScope&) = delete;

 private:
  void* m_previous = nullptr;  // the thread's locale_t, null when unchanged
};
