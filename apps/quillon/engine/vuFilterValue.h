#pragma once
// Scratch values of a value operation, owned by a filter: `count` values made
// by the operation's NewArray and given back through its DeleteArray.

#include <cstdint>

#include "video/Sampling/vuOperationBase.h"

class vucFilterValue {
 public:
  vucFilterValue() = default;
  ~vucFilterValue() { Release(); }
  vucFilterValue(const vucFilterValue&) = delete;
  vucFilterValue& operator=(const vucFilterValue&) = delete;

  /// count values of the operation (null operation: none).
  void Make(vucOperationBase* operation, int count = 1) {
    Release();
    if (!operation || count <= 0) return;
    m_values = operation->NewArray(count);
    m_operation = operation;
    m_count = count;
  }
  void Release() {
    if (m_values) m_operation->DeleteArray(m_values);
    m_values = nullptr;
    m_operation = nullptr;
    m_count = 0;
  }
  /// Value i (no range check: i below the count).
  void* operator[](int i) const {
    return static_cast<uint8_t*>(m_values) + static_cast<int64_t>(i) * m_operation->GetSize();
  }
  void* Get() const { return m_values; }
  int Count() const { return m_count; }

 private:
  vucOperationBase* m_operation = nullptr;
  void* m_values = nullptr;
  int m_count = 0;
};
