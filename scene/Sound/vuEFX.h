#pragma once
// The EFX extension's functions, looked up when a renderer opens a device
// that offers the extension. Sounds reach them through EFXFunctions, which
// answers null while no renderer with EFX is ready: every effect operation is
// then skipped.

#include <AL/al.h>
#include <AL/efx.h>

struct vusEFXFunctions {
  LPALGENEFFECTS GenEffects = nullptr;
  LPALDELETEEFFECTS DeleteEffects = nullptr;
  LPALISEFFECT IsEffect = nullptr;
  LPALEFFECTI Effecti = nullptr;
  LPALEFFECTF Effectf = nullptr;
  LPALEFFECTFV Effectfv = nullptr;
  LPALGETEFFECTI GetEffecti = nullptr;
  LPALGETEFFECTF GetEffectf = nullptr;
  LPALGENAUXILIARYEFFECTSLOTS GenAuxiliaryEffectSlots = nullptr;
  LPALDELETEAUXILIARYEFFECTSLOTS DeleteAuxiliaryEffectSlots = nullptr;
  LPALAUXILIARYEFFECTSLOTI AuxiliaryEffectSloti = nullptr;
  LPALGETAUXILIARYEFFECTSLOTI GetAuxiliaryEffectSloti = nullptr;
};

/// The functions of the ready renderer's device, or null without EFX.
const vusEFXFunctions* EFXFunctions();
/// Looks the functions up on the current context's device; false (and
/// EFXFunctions null) when the device lacks "ALC_EXT_EFX" or a function.
bool EFXLoad();
/// Makes EFXFunctions null again.
void EFXRelease();
