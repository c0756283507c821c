#pragma once
// Critical sections (recursive: the owning thread may enter again) and the
// scoped lock through which the engine guards shared objects.

#include <mutex>

struct vucCriticalSection {
  std::recursive_mutex mutex;
};

/// Init and Delete bracket the section's use; the mutex itself needs neither.
inline void CriticalSectionInit(vucCriticalSection*) {}
inline void CriticalSectionDelete(vucCriticalSection*) {}
inline void CriticalSectionEnter(vucCriticalSection* section) { section->mutex.lock(); }
/// True when entered.
inline bool CriticalSectionTryEnter(vucCriticalSection* section) {
  return section->mutex.try_lock();
}
inline void CriticalSectionLeave(vucCriticalSection* section) { section->mutex.unlock(); }

/// Enters the section for its lifetime and gives access to the guarded object.
/// The engine's one way to hold a critical section: every path out of the
/// scope, exceptions included, leaves it. A null section guards nothing (an
/// object that is shared only in some configurations).
template <class T>
class vucScopedLock {
 public:
  vucScopedLock(T* object, vucCriticalSection* section) : m_object(object), m_section(section) {
    if (m_section) CriticalSectionEnter(m_section);
  }
  ~vucScopedLock() {
    if (m_section) CriticalSectionLeave(m_section);
  }
  vucScopedLock(const vucScopedLock&) = delete;
  vucScopedLock& operator=(const vucScopedLock&) = delete;

  T* Get() const { return m_object; }

 private:
  T* m_object;
  vucCriticalSection* m_section;
};
