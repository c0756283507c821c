#include "apps/quillon/app/vuQuillonOgre.h"

#include <cctype>

#include "apps/lounge/vuMiradorLoungeArchive.h"
#include "apps/lounge/vuOgreManager.h"
#include "apps/lounge/vuProgramProfile.h"
#include "apps/quillon/app/vuQuillonEdition.h"
#include "apps/quillon/app/vuQuillonFrameLoop.h"
#include "apps/quillon/app/vuQuillonScene.h"

namespace {

bool EndsWithIgnoringCase(const std::string& text, const char* ending) {
  const std::string tail(ending);
  if (text.size() < tail.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[text.size() - tail.size() + i])) != tail[i])
      return false;
  return true;
}

}  // namespace

std::string QuillonArchiveTypeOf(const std::string& location) {
  if (EndsWithIgnoringCase(location, ".zip") || EndsWithIgnoringCase(location, ".dat")) return "Zip";
  return MiradorLoungeArchiveType();
}

void UseQuillonOgre(vusProgramProfile& profile) {
  profile.archiveTypeOf = &QuillonArchiveTypeOf;
  // The render window is the program's primary window: Alt+Enter switches it
  // at its own size. A media location that cannot be added fails with OGRE's
  // own exception (the guarded step names it). Set as the program starts, not
  // when its profile is made.
  profile.selectEngineVariants = [previous = profile.selectEngineVariants] {
    if (previous) previous();
    vucOgreManager::GetSingleton().SetFullScreenSwitch(vueFullScreenSwitch::OwnSize);
    vucOgreManager::GetSingleton().SetResourceFailuresRewritten(false);
  };
}

void UseQuillonApplicationSteps(vusProgramProfile& profile) {
  UseQuillonOgre(profile);
  UseQuillonFrameLoop(profile);
  UseQuillonScene(profile);
  profile.registerEdition = &RegisterQuillonEdition;
  profile.editionCommandsRestart = false;
}
