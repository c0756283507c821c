// Writes the splash's media archive beside the program, with what both the
// lounge and the default waiting scene show:
//   marbrel_splash_media <path of splash.zip>
#include <OgreDefaultHardwareBufferManager.h>
#include <OgreLogManager.h>
#include <OgreRoot.h>

#include <cstdio>
#include <memory>
#include <string>

#include "apps/marbrel/tools/vuSplashMedia.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <path of splash.zip>\n", argv[0]);
    return 2;
  }
  // The model is written through OGRE without a render system.
  auto* logs = new Ogre::LogManager();
  logs->createLog("marbrel_splash_media.log", true, false, true);
  Ogre::Root root("", "", "");
  auto buffers = std::make_unique<Ogre::DefaultHardwareBufferManager>();
  std::string error;
  const bool written = vuSplashMedia::WriteSplashArchive(argv[1], &error, true);
  buffers.reset();
  if (!written) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return 0;
}
