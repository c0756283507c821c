#pragma once
// Processing module: numbered input and output slots that hold pointers. A
// module fills its output slots with objects it allocates (one per slot, of the
// type that slot carries) and keeps writing its results into them; links point
// other modules' input slots at those objects, so data is never copied.
//
// Each slot remembers the type of its object, and Input<T>/Output<T> answer
// null for a slot that is empty or holds another type: a module never reads
// through a wrongly wired link.

#include <cstddef>
#include <cstdint>
#include <typeinfo>
#include <utility>
#include <vector>

class vucModule {
 public:
  vucModule() = default;
  /// Deletes the objects the module allocated for its inputs and outputs.
  virtual ~vucModule();
  vucModule(const vucModule&) = delete;
  vucModule& operator=(const vucModule&) = delete;

  /// Reads the objects of the input slots, writes those of the output slots.
  virtual void Process() {}

  /// n empty input slots (a negative n counts as 0); objects the module made
  /// for former input slots are deleted.
  void SetInputCount(int n);
  /// m empty output slots; former output objects are deleted.
  void SetOutputCount(int m);
  int GetInputCount() const { return static_cast<int>(m_inputs.size()); }
  int GetOutputCount() const { return static_cast<int>(m_outputs.size()); }

  /// Object of a slot; null when empty or out of range.
  void* GetInput(int index) const;
  void* GetOutput(int index) const;
  /// Type of a slot's object; null when empty or out of range.
  const std::type_info* GetInputType(int index) const;
  const std::type_info* GetOutputType(int index) const;
  /// True when the module allocated the object of that input slot itself.
  bool IsInputOwned(int index) const;
  /// Points an input slot at an object (not taken over); false out of range.
  bool SetInput(int index, void* object, const std::type_info* type);

  template <class T>
  T* Input(int index) const {
    const std::type_info* type = GetInputType(index);
    return (type && *type == typeid(T)) ? static_cast<T*>(GetInput(index)) : nullptr;
  }
  template <class T>
  T* Output(int index) const {
    const std::type_info* type = GetOutputType(index);
    return (type && *type == typeid(T)) ? static_cast<T*>(GetOutput(index)) : nullptr;
  }

 protected:
  /// Allocates the object of an output slot (replacing any former one); null out of range.
  template <class T, class... A>
  T* CreateOutput(int index, A&&... args) {
    if (index < 0 || index >= GetOutputCount()) return nullptr;
    T* object = new T(std::forward<A>(args)...);
    ReplaceSlot(m_outputs[index], {object, &typeid(T), &Delete<T>});
    return object;
  }
  /// Allocates an object for an input slot and marks the slot owned; a link
  /// may later point the slot elsewhere, the object stays the module's.
  template <class T, class... A>
  T* CreateOwnedInput(int index, A&&... args) {
    if (index < 0 || index >= GetInputCount()) return nullptr;
    T* object = new T(std::forward<A>(args)...);
    ReplaceSlot(m_ownedInputs[index], {object, &typeid(T), &Delete<T>});
    m_inputs[index] = {object, &typeid(T), nullptr};
    return object;
  }

 private:
  struct Slot {
    void* object = nullptr;
    const std::type_info* type = nullptr;
    void (*deleter)(void*) = nullptr;  ///< set when the module owns the object
  };

  template <class T>
  static void Delete(void* object) {
    delete static_cast<T*>(object);
  }
  static void ReplaceSlot(Slot& slot, const Slot& with);
  static void Release(std::vector<Slot>& slots);

  std::vector<Slot> m_inputs;       ///< what each input slot points at (never owned)
  std::vector<Slot> m_ownedInputs;  ///< objects the module made for its inputs
  std::vector<Slot> m_outputs;      ///< owned
};
