/*
 * Manages the slots that connect modules and frees the objects behind them. Owned objects carry a
 * deleter and are freed on replacement, on a new slot count or with the module. Links carry none,
 * so a linked object has to outlive its use here.
 */
#include "video/Module/vuModule.h"

vucModule::~vucModule() {
  Release(m_ownedInputs);
  Release(m_outputs);
}

void vucModule::ReplaceSlot(Slot& slot, const Slot& with) {
  if (slot.object && slot.deleter) slot.deleter(slot.object);
  slot = with;
}

void vucModule::Release(std::vector<Slot>& slots) {
  for (Slot& slot : slots)
    if (slot.object && slot.deleter) slot.deleter(slot.object);
  slots.clear();
}

void vucModule::SetInputCount(int n) {
  Release(m_ownedInputs);
  // Dropped together with the owned objects, since these slots may point at what was just deleted.
  m_inputs.clear();
  if (n <= 0) return;
  m_inputs.resize(static_cast<size_t>(n));
  m_ownedInputs.resize(static_cast<size_t>(n));
}

void vucModule::SetOutputCount(int m) {
  Release(m_outputs);
  if (m <= 0) return;
  m_outputs.resize(static_cast<size_t>(m));
}

void* vucModule::GetInput(int index) const {
  return (index >= 0 && index < GetInputCount()) ? m_inputs[index].object : nullptr;
}

void* vucModule::GetOutput(int index) const {
  return (index >= 0 && index < GetOutputCount()) ? m_outputs[index].object : nullptr;
}

const std::type_info* vucModule::GetInputType(int index) const {
  return (index >= 0 && index < GetInputCount()) ? m_inputs[index].type : nullptr;
}

const std::type_info* vucModule::GetOutputType(int index) const {
  return (index >= 0 && index < GetOutputCount()) ? m_outputs[index].type : nullptr;
}

bool vucModule::IsInputOwned(int index) const {
  return index >= 0 && index < GetInputCount() && m_ownedInputs[index].object != nullptr;
}

bool vucModule::SetInput(int index, void* object, const std::type_info* type) {
  if (index < 0 || index >= GetInputCount()) return false;
  // A null object loses its type too, so Input<T> answers null. An object the module made for this
  // slot stays in m_ownedInputs, and IsInputOwned still answers true.
  m_inputs[index] = {object, object ? type : nullptr, nullptr};
  return true;
}
