#include "core/Base/vuRingBuffer.h"

#include <cstdlib>
#include <cstring>

namespace {

/// Enters the section only for rings made locked.
class RingGuard {
 public:
  RingGuard(vucCriticalSection* section, bool locked) : m_section(locked ? section : nullptr) {
    if (m_section) CriticalSectionEnter(m_section);
  }
  ~RingGuard() {
    if (m_section) CriticalSectionLeave(m_section);
  }

 private:
  vucCriticalSection* m_section;
};

}  // namespace

vucRingBuffer::vucRingBuffer(int capacity, int sampleSize)
    : m_sampleSize(sampleSize > 0 ? sampleSize : 0) {
  CriticalSectionInit(&m_section);
  m_locked = true;
  Resize(capacity);
}

vucRingBuffer::~vucRingBuffer() {
  Free();
  CriticalSectionDelete(&m_section);
}

bool vucRingBuffer::Resize(int capacity) {
  RingGuard guard(&m_section, m_locked);
  std::free(m_storage);
  m_storage = nullptr;
  m_capacity = capacity < 1 ? 1 : capacity;
  m_head = 0;
  m_count = 0;
  size_t bytes = static_cast<size_t>(m_capacity) * static_cast<size_t>(m_sampleSize);
  if (bytes == 0) return false;
  m_storage = static_cast<uint8_t*>(std::malloc(bytes));
  return m_storage != nullptr;
}

void vucRingBuffer::Free() {
  RingGuard guard(&m_section, m_locked);
  std::free(m_storage);
  m_storage = nullptr;
  m_head = 0;
  m_count = 0;
}

void vucRingBuffer::Clear() {
  RingGuard guard(&m_section, m_locked);
  m_head = 0;
  m_count = 0;
}

void vucRingBuffer::Push(const void* sample) {
  if (!sample) return;
  RingGuard guard(&m_section, m_locked);
  if (!m_storage) return;
  if (m_count > 0) m_head = m_head + 1 < m_capacity ? m_head + 1 : 0;
  if (m_count < m_capacity) ++m_count;
  std::memcpy(m_storage + static_cast<size_t>(m_head) * m_sampleSize, sample, m_sampleSize);
}

bool vucRingBuffer::TryReadBack(int age, void* destination) {
  if (!destination) return false;
  RingGuard guard(&m_section, m_locked);
  if (!m_storage || age < 0 || age >= m_count) return false;
  int place = m_head - age;
  if (place < 0) place += m_capacity;
  std::memcpy(destination, m_storage + static_cast<size_t>(place) * m_sampleSize, m_sampleSize);
  return true;
}

void vucRingBuffer::ReadBack(int age, void* destination) { TryReadBack(age, destination); }

int vucRingBuffer::GetCount() {
  RingGuard guard(&m_section, m_locked);
  return m_count;
}

int vucRingBuffer::GetCapacity() {
  RingGuard guard(&m_section, m_locked);
  return m_capacity;
}
