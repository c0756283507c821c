/*
 * Builds the profile on the first call and returns the same object from then on, so the reference
 * can be kept.
 */
#include "apps/marbrel/vuMarbrelProfile.h"

#include <memory>

#include "apps/lounge/vuProgramProfile.h"
#include "apps/marbrel/vuLoungeWaitingScene.h"
#include "apps/marbrel/vuMarbrelEdition.h"

const vusProgramProfile& MarbrelProfile() {
  static const vusProgramProfile profile = [] {
    // The layer's defaults are the reference build's, which marbrel is.
    vusProgramProfile p;
    p.name = "marbrel";
    p.settingsFolder = "marbrel/";
    // A factory: each call makes a new scene that the caller owns.
    p.waitingScene = [] { return std::make_unique<LoungeWaitingScene>(); };
    p.registerEdition = &RegisterMarbrelEdition;
    return p;
  }();
  return profile;
}
