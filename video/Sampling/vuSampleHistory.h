#pragma once
// The last N values of one type with their clock times (signed 64-bit ticks).
// Samples are addressed by age: 0 the newest, GetCount() - 1 the oldest.
//
// One critical section guards the values and the times, so a value and its time
// become visible together: a producer thread may push while others read.

#include <cstdint>
#include <memory>

#include "core/Base/vuRingBuffer.h"
#include "core/System/vuCriticalSection.h"

class vucOperationBase;

class vucSampleHistory {
 public:
  /// Larger jump between a new sample and the second newest one that first empties the history.
  static constexpr int64_t kMaxTimeJump = 1000000000;

  /// sampleSize in bytes; a capacity below 1 counts as 1.
  vucSampleHistory(int capacity, int sampleSize);
  /// Samples of the operation's value type; null gives a history that takes no sample.
  vucSampleHistory(int capacity, vucOperationBase* operation);
  ~vucSampleHistory();
  vucSampleHistory(const vucSampleHistory&) = delete;
  vucSampleHistory& operator=(const vucSampleHistory&) = delete;

  /// New capacity (below 1 counts as 1); the history is empty afterwards.
  void Resize(int capacity);
  /// Appends a sample, unless t is earlier than the second newest sample's time
  /// (dropped silently); a jump of more than kMaxTimeJump empties the history first.
  void Push(const void* value, int64_t t);

  /// Time of the sample of that age; -1 when there is none.
  int64_t GetTime(int age);
  int64_t GetOldestTime();
  int64_t GetNewestTime();
  /// Finds the samples around t: false with at most one sample or t before the
  /// oldest; both ages 0 when t is at or after the newest.
  bool FindBracket(int64_t t, int& olderAge, int& newerAge);

  /// Copies the sample of that age; false (nothing copied) when there is none.
  bool ReadBack(int age, void* destination);
  int GetCount();
  int GetCapacity();
  int GetSampleSize() const { return m_values.GetSampleSize(); }

  /// The history's lock, for readers that need several steps to be one (recursive).
  vucCriticalSection* GetSection() { return &m_section; }

 private:
  int64_t TimeAtLocked(int age);

  vucCriticalSection m_section;
  vucRingBuffer m_values;
  std::unique_ptr<int64_t[]> m_times;  ///< one per ring place
  int m_capacity = 1;
  int m_head = 0;  ///< ring place of the newest sample, as the ring advances it
};
