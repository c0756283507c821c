#pragma once
// vucRUD_Section: base of the tracking sections, with the comparison and copy
// that the tracking context uses to tell whether a file describes the set-up
// already running. vucRUD_RecordConfig: a section whose keys are bound to one
// plain record, its own or one that another object owns (a keyframe
// description's camera, detector parameters or pointing page), with the
// binder of that record.

#include <cstdint>
#include <memory>
#include <utility>

#include "core/Configuration/vuConfigSection.h"
#include "core/Configuration/vuTypedBinder.h"
#include "tracker/RUD/Config/vuRUDBinder.h"
#include "tracker/RUD/Config/vuRUDBinderRegistry.h"

class vucRUD_Section : public vucConfigSection {
 public:
  /// binderIndex: the section's binder in the tracking binder registry, -1 for
  /// none (list sections).
  vucRUD_Section(const char* name, const char* childElementName, int32_t binderIndex);

  /// Every bound value equal (vucRUDBinder::ValuesEqual), then the same child
  /// count and each child equal to the child at its position.
  virtual bool IsEqual(const vucRUD_Section& other) const;
  /// The loaded flag, the binder, then the children: a plain section copies
  /// each child from the other's child at its position; a list section drops
  /// its elements and makes one copy of each of the other's elements, in order.
  virtual void CopyFrom(const vucRUD_Section& other);
  /// List sections: deletes the elements (and the records behind them).
  virtual void ClearElements() { DeleteChildren(); }

  bool operator==(const vucRUD_Section& other) const { return IsEqual(other); }
  bool operator!=(const vucRUD_Section& other) const { return !IsEqual(other); }

 protected:
  /// The children's part of IsEqual.
  bool ChildrenEqual(const vucRUD_Section& other) const;
};

template <class Record>
class vucRUD_RecordConfig : public vucRUD_Section {
 public:
  /// record: the record the keys are bound to, owned elsewhere; null gives
  /// the section a record of its own.
  vucRUD_RecordConfig(const char* name, int32_t binderIndex, Record* record = nullptr,
                      bool applyDefaults = true)
      : vucRUD_Section(name, "", binderIndex),
        m_own(record ? nullptr : std::make_unique<Record>()),
        m_record(record ? record : m_own.get()) {
    if (applyDefaults) ApplyDefaults();
  }

  /// A list section over a record of its own, defaults applied.
  vucRUD_RecordConfig(const char* name, const char* childElementName, int32_t binderIndex)
      : vucRUD_Section(name, childElementName, binderIndex),
        m_own(std::make_unique<Record>()),
        m_record(m_own.get()) {
    ApplyDefaults();
  }

  Record& GetRecord() { return *m_record; }
  const Record& GetRecord() const { return *m_record; }

  /// The base's copy, the whole record and the comment.
  void CopyFrom(const vucRUD_Section& other) override {
    vucRUD_Section::CopyFrom(other);
    auto* source = dynamic_cast<const vucRUD_RecordConfig*>(&other);
    if (!source || source == this) return;
    *m_record = *source->m_record;
    m_comment = source->m_comment;
  }

 private:
  std::unique_ptr<Record> m_own;
  Record* m_record;
};

/// Binder of a vucRUD_RecordConfig<Record>: its keys are bound to the record.
template <class Record>
class vucRUD_RecordBinder : public vucTypedBinder<Record, vucRUDBinder> {
 protected:
  Record* TargetOf(vucConfigSection* section) override {
    auto* config = dynamic_cast<vucRUD_RecordConfig<Record>*>(section);
    return config ? &config->GetRecord() : nullptr;
  }
};

/// A new section of binder index: the program's own (vucRUDBinderRegistry::
/// CreateProgramSection) when it is a T, else T built from the arguments.
template <class T, class... Args>
T* RUD_CreateSection(int32_t index, Args&&... args) {
  if (vucConfigSection* own = vucRUDBinderRegistry::CreateProgramSection(index)) {
    if (T* typed = dynamic_cast<T*>(own)) return typed;
    delete own;
  }
  return new T(std::forward<Args>(args)...);
}
