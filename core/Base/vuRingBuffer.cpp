/*
 * Keeps the latest samples in one flat byte block. m_head is the place of the newest and m_count
 * the number held, so a sample's age is its distance behind m_head, wrapping at the start of the
 * block. Pushing, reading and resizing each hold the section throughout.
 */
#include "core/Base/vuRingBuffer.h"

#include <cstring>
#include <new>

vucRingBuffer::vucRingBuffer(int capacity, int sampleSize)
    : m_sampleSize(sampleSize > 0 ? sampleSize : 0) {
  // Resize below locks the section, so it has to be initialised first.
  CriticalSectionInit(&m_section);
  m_locked = true;
  Resize(capacity);
}

vucRingBuffer::~vucRingBuffer() {
  // Free still locks the section, so deletion must come last.
  Free();
  CriticalSectionDelete(&m_section);
}

bool vucRingBuffer::Resize(int capacity) {
  vucScopedLock<vucRingBuffer> guard(this, Section());
  // The old block goes before the new one is allocated, so the old samples are lost even when
  // allocation fails.
  m_storage.reset();
  m_capacity = capacity < 1 ? 1 : capacity;
  m_head = 0;
  m_count = 0;
  size_t bytes = static_cast<size_t>(m_capacity) * static_cast<size_t>(m_sampleSize);
  // Samples of no bytes still have (empty) storage: their pushes are counted.
  m_storage.reset(new (std::nothrow) uint8_t[bytes > 0 ? bytes : 1]);
  return m_storage != nullptr;
}

void vucRingBuffer::Free() {
  vucScopedLock<vucRingBuffer> guard(this, Section());
  m_storage.reset();
  m_head = 0;
  m_count = 0;
}

void vucRingBuffer::Clear() {
  vucScopedLock<vucRingBuffer> guard(this, Section());
  m_head = 0;
  m_count = 0;
}

void vucRingBuffer::Push(const void* sample) {
  if (!sample) return;
  vucScopedLock<vucRingBuffer> guard(this, Section());
  if (!m_storage) return;
  // The first push into an empty ring stays at place 0; with capacity 3 the fourth wraps back
  // there.
  if (m_count > 0) m_head = m_head + 1 < m_capacity ? m_head + 1 : 0;
  if (m_count < m_capacity) ++m_count;
  std::memcpy(m_storage.get() + static_cast<size_t>(m_head) * m_sampleSize, sample, m_sampleSize);
}

bool vucRingBuffer::TryReadBack(int age, void* destination) {
  if (!destination) return false;
  vucScopedLock<vucRingBuffer> guard(this, Section());
  if (!m_storage || age < 0 || age >= m_count) return false;
  // With capacity 3 and m_head 0, age 1 gives -1, which wraps to place 2.
  int place = m_head - age;
  if (place < 0) place += m_capacity;
  std::memcpy(destination, m_storage.get() + static_cast<size_t>(place) * m_sampleSize, m_sampleSize);
  return true;
}

void vucRingBuffer::ReadBack(int age, void* destination) { TryReadBack(age, destination); }

int vucRingBuffer::GetCount() {
  vucScopedLock<vucRingBuffer> guard(this, Section());
  return m_count;
}

int vucRingBuffer::GetCapacity() {
  vucScopedLock<vucRingBuffer> guard(this, Section());
  return m_capacity;
}
