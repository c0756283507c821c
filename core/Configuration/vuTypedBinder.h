#pragma once
// A binder whose keys are all declared by one function over the bound target:
// DeclareKeys (null) at declaration time (defaults, own storage), DeclareKeys
// (target) at each Bind. The target is the section itself, found by
// dynamic_cast, or a record inside it (override TargetOf).
// The derived constructor (or the binder's creator) still calls
// DeclareParameters: a base constructor cannot reach the derived DeclareKeys.

#include "core/Configuration/vuConfigBinder.h"

class vucConfigSection;

template <class Target, class Base = vucConfigBinder>
class vucTypedBinder : public Base {
 public:
  /// The base's keys, then DeclareKeys (null).
  bool DeclareParameters() override {
    Base::DeclareParameters();
    DeclareKeys(nullptr);
    return true;
  }

  /// False, binding nothing, for a section without a target; else the base's
  /// keys, then DeclareKeys (target).
  bool Bind(vucConfigSection* section) override {
    Target* target = TargetOf(section);
    if (!target) return false;
    Base::Bind(section);
    DeclareKeys(target);
    return true;
  }

 protected:
  /// The keys' target in a section; null refuses the section.
  virtual Target* TargetOf(vucConfigSection* section) { return dynamic_cast<Target*>(section); }
  /// Declares every key of the binder at target's members; null at declaration time.
  virtual void DeclareKeys(Target* target) = 0;
};
