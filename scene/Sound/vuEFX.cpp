/*
 * Looks up the EFX entry points of the current context's device and publishes them as one table
 * through an atomic pointer. Readers see either null or a complete table, never a partly filled
 * one.
 */
#include "scene/Sound/vuEFX.h"

#include <AL/alc.h>

#include <atomic>

namespace {

vusEFXFunctions s_functions;
std::atomic<const vusEFXFunctions*> s_current{nullptr};

template <class F>
bool Lookup(F& function, const char* name) {
  // The field passed in sets the type of the cast, so each name must match its field.
  function = reinterpret_cast<F>(alGetProcAddress(name));
  return function != nullptr;
}

}  // namespace

const vusEFXFunctions* EFXFunctions() { return s_current.load(std::memory_order_acquire); }

bool EFXLoad() {
  // Withdrawn first, so every failure below leaves EFXFunctions null.
  EFXRelease();
  ALCcontext* context = alcGetCurrentContext();
  ALCdevice* device = context ? alcGetContextsDevice(context) : nullptr;
  if (!device || !alcIsExtensionPresent(device, "ALC_EXT_EFX")) return false;
  // Filled locally; one missing function discards the lot.
  vusEFXFunctions f;
  const bool found =
      Lookup(f.GenEffects, "alGenEffects") && Lookup(f.DeleteEffects, "alDeleteEffects") &&
      Lookup(f.IsEffect, "alIsEffect") && Lookup(f.Effecti, "alEffecti") &&
      Lookup(f.Effectf, "alEffectf") && Lookup(f.Effectfv, "alEffectfv") &&
      Lookup(f.GetEffecti, "alGetEffecti") && Lookup(f.GetEffectf, "alGetEffectf") &&
      Lookup(f.GenAuxiliaryEffectSlots, "alGenAuxiliaryEffectSlots") &&
      Lookup(f.DeleteAuxiliaryEffectSlots, "alDeleteAuxiliaryEffectSlots") &&
      Lookup(f.AuxiliaryEffectSloti, "alAuxiliaryEffectSloti") &&
      Lookup(f.GetAuxiliaryEffectSloti, "alGetAuxiliaryEffectSloti");
  if (!found) return false;
  // Only one renderer runs at a time; it loads before any sound exists.
  s_functions = f;
  // The release store pairs with the acquire load in EFXFunctions, making the copied table visible
  // before its pointer.
  s_current.store(&s_functions, std::memory_order_release);
  return true;
}

void EFXRelease() { s_current.store(nullptr, std::memory_order_release); }
