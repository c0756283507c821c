/*
 * Keeps timed samples by pairing a value ring with a parallel array of times. Push moves m_head in
 * step with the ring's own head, so the same age finds a value and its time; readers turn an age
 * into a place through TimeAtLocked, which expects the lock to be held already.
 */
#include "video/Sampling/vuSampleHistory.h"

#include "video/Sampling/vuOperationBase.h"

namespace {
using Lock = vucScopedLock<vucCriticalSection>;
}

vucSampleHistory::vucSampleHistory(int capacity, int sampleSize)
    : m_values(capacity, sampleSize) {
  // The ring exists by now; this allocates the times to match it and applies the minimum capacity.
  Resize(capacity);
}

vucSampleHistory::vucSampleHistory(int capacity, vucOperationBase* operation)
    : vucSampleHistory(capacity, operation ? operation->GetSize() : 0) {}

vucSampleHistory::~vucSampleHistory() = default;

void vucSampleHistory::Resize(int capacity) {
  Lock lock(&m_section, &m_section);
  m_capacity = capacity < 1 ? 1 : capacity;
  m_head = 0;
  // A ring without storage (no sample size, no memory) keeps no times either.
  if (m_values.Resize(m_capacity))
    m_times.reset(new int64_t[m_capacity]());
  else
    m_times.reset();
}

void vucSampleHistory::Push(const void* value, int64_t t) {
  if (!value) return;
  Lock lock(&m_section, &m_section);
  if (!m_times) return;
  int count = m_values.GetCount();
  // With fewer than two samples there is nothing to compare with, so t is accepted whatever it is.
  if (count > 1) {
    // Compared with the second newest sample, not the newest.
    const int64_t d = t - TimeAtLocked(1);
    if (d < 0) return;
    // A jump of exactly 1000000000 ticks still keeps the history; one tick more clears it. The
    // zeroed count then restarts the head at place 0.
    if (d > kMaxTimeJump) {
      m_values.Clear();
      count = 0;
    }
  }
  // The ring advances its head only when it already holds a sample.
  m_head = (count > 0) ? (m_head + 1) % m_capacity : 0;
  m_values.Push(value);
  m_times[m_head] = t;
}

int64_t vucSampleHistory::TimeAtLocked(int age) {
  if (!m_times || age < 0 || age >= m_values.GetCount()) return -1;
  // With capacity 4 and head 1, age 3 gives -2 and wraps to place 2. One addition is enough
  // because age is below the count.
  int place = m_head - age;
  if (place < 0) place += m_capacity;
  return m_times[place];
}

int64_t vucSampleHistory::GetTime(int age) {
  Lock lock(&m_section, &m_section);
  return TimeAtLocked(age);
}

int64_t vucSampleHistory::GetOldestTime() {
  Lock lock(&m_section, &m_section);
  // An empty history asks for age -1, which yields -1.
  return TimeAtLocked(m_values.GetCount() - 1);
}

int64_t vucSampleHistory::GetNewestTime() { return GetTime(0); }

bool vucSampleHistory::FindBracket(int64_t t, int& olderAge, int& newerAge) {
  Lock lock(&m_section, &m_section);
  const int n = m_values.GetCount();
  if (n <= 1) return false;
  if (t < TimeAtLocked(n - 1)) return false;
  if (t > TimeAtLocked(0)) {
    olderAge = newerAge = 0;
    return true;
  }
  // Walks from the newest sample towards older ones. With times 30, 20, 10 and t = 25 it stops at
  // age 1, giving older 1 and newer 0; t = 20 gives the same pair.
  int a = 0;
  while (a < n && TimeAtLocked(a) > t) ++a;  // stops at n - 1 at the latest: T(n - 1) <= t
  olderAge = a;
  newerAge = a > 0 ? a - 1 : 0;
  return true;
}

bool vucSampleHistory::ReadBack(int age, void* destination) {
  Lock lock(&m_section, &m_section);
  return m_values.TryReadBack(age, destination);
}

int vucSampleHistory::GetCount() {
  Lock lock(&m_section, &m_section);
  return m_values.GetCount();
}

int vucSampleHistory::GetCapacity() {
  Lock lock(&m_section, &m_section);
  return m_capacity;
}
