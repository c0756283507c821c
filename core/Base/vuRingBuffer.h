#pragma once
// Fixed-size samples of the last `capacity` pushes, in a circular store
// guarded by a critical section: one producer pushes while other threads read
// back, and a reader sees the state before or after a push, never between.

#include <cstdint>
#include <memory>

#include "core/System/vuCriticalSection.h"

class vucRingBuffer {
 public:
  /// sampleSize in bytes; a capacity below 1 counts as 1.
  vucRingBuffer(int capacity, int sampleSize);
  ~vucRingBuffer();
  vucRingBuffer(const vucRingBuffer&) = delete;
  vucRingBuffer& operator=(const vucRingBuffer&) = delete;

  /// Reallocates for `capacity` samples (below 1 counts as 1); the ring is empty afterwards.
  /// False when the storage cannot be allocated (the ring then holds none).
  bool Resize(int capacity);
  /// Frees the storage; pushes are then ignored until Resize.
  void Free();
  /// Empties the ring, keeping the storage.
  void Clear();
  /// Stores one sample of GetSampleSize bytes, overwriting the oldest when full.
  void Push(const void* sample);
  /// Copies the sample pushed `age` pushes ago (0 = newest) into destination;
  /// copies nothing when age is negative or not below the count.
  void ReadBack(int age, void* destination);
  /// Copies the sample of `age` and answers true, or false when there is none;
  /// one locked step, for readers that cannot learn the count beforehand.
  bool TryReadBack(int age, void* destination);

  int GetSampleSize() const { return m_sampleSize; }
  int GetCount();
  int GetCapacity();

 private:
  int m_capacity = 1;
  int m_count = 0;
  int m_head = 0;  ///< place of the newest sample
  /// Section() is the ring's lock: null for a ring made unlocked.
  vucCriticalSection* Section() { return m_locked ? &m_section : nullptr; }

  std::unique_ptr<uint8_t[]> m_storage;
  int m_sampleSize = 0;
  bool m_locked = true;
  vucCriticalSection m_section;
};
