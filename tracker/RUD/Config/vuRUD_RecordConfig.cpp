/*
 * Compares and copies whole trees of tracking sections by walking their children in step. IsEqual
 * tests a section's own bound values and then recurses through ChildrenEqual; CopyFrom sets the
 * flag and the binder and then recurses, rebuilding the elements of a list section but keeping the
 * child objects of a plain one. Children are matched by position, so both sections must have been
 * built in the same order.
 */
#include "tracker/RUD/Config/vuRUD_RecordConfig.h"

#include <algorithm>
#include <memory>

vucRUD_Section::vucRUD_Section(const char* name, const char* childElementName,
                               int32_t binderIndex)
    : vucConfigSection(name, childElementName) {
  if (binderIndex >= 0) SetBinder(vucRUDBinderRegistry::GetBinder(binderIndex));
}

bool vucRUD_Section::IsEqual(const vucRUD_Section& other) const {
  if (&other == this) return true;
  auto& self = const_cast<vucRUD_Section&>(*this);
  auto& that = const_cast<vucRUD_Section&>(other);
  return vucRUDBinder::ValuesEqual(self, that) && ChildrenEqual(other);
}

bool vucRUD_Section::ChildrenEqual(const vucRUD_Section& other) const {
  if (GetChildCount() != other.GetChildCount()) return false;
  for (int32_t i = 0; i < GetChildCount(); ++i) {
    auto* mine = dynamic_cast<const vucRUD_Section*>(GetChild(i));
    auto* theirs = dynamic_cast<const vucRUD_Section*>(other.GetChild(i));
    if (!mine || !theirs || !mine->IsEqual(*theirs)) return false;
  }
  return true;
}

void vucRUD_Section::CopyFrom(const vucRUD_Section& other) {
  if (&other == this) return;
  SetLoaded(other.IsLoaded());
  SetBinder(other.GetBinder());
  if (IsListSection()) {
    ClearElements();
    for (int32_t i = 0; i < other.GetChildCount(); ++i) {
      auto* theirs = dynamic_cast<const vucRUD_Section*>(other.GetChild(i));
      std::unique_ptr<vucConfigSection> element(theirs ? CreateElement() : nullptr);
      auto* mine = dynamic_cast<vucRUD_Section*>(element.get());
      // A refused element is still held by the unique_ptr and is deleted there; only an accepted
      // one is released to the list.
      if (!mine || !AddChild(mine)) continue;
      element.release();
      mine->CopyFrom(*theirs);
    }
    return;
  }
  const int32_t count = std::min(GetChildCount(), other.GetChildCount());
  for (int32_t i = 0; i < count; ++i) {
    auto* mine = dynamic_cast<vucRUD_Section*>(GetChild(i));
    auto* theirs = dynamic_cast<const vucRUD_Section*>(other.GetChild(i));
    if (mine && theirs) mine->CopyFrom(*theirs);
  }
}
