#pragma once
// Fuzz helper: dumps a configuration section and its children in INI form
// into nothing, so that every value's formatting runs.

#include <cstdint>

#include "core/Configuration/vuConfigBinder.h"
#include "core/Configuration/vuConfigSection.h"

namespace vuFuzz {

inline int Discard(void*, const char*, ...) { return 0; }

inline void DumpTree(vucConfigSection* section) {
  section->Dump(Discard, nullptr);
  if (vucConfigBinder* binder = section->GetBinder()) {
    binder->Bind(section);
    binder->Dump(Discard, nullptr);
  }
  for (int32_t i = 0; i < section->GetChildCount(); ++i) DumpTree(section->GetChild(i));
}

}  // namespace vuFuzz
