// The frostel program: its arguments joined into one command line, the main
// routine behind the bitmap splash, then the shut-down.

#include "apps/frostel/vuFrostelProfile.h"
#include "apps/lounge/vuApplicationMain.h"
#include "core/Error/vuExceptManager.h"
#include "platform/vuPlatformQuit.h"

// Ctrl-C and kill end the program as Escape does from its first moments on.
VU_INSTALL_QUIT_SIGNALS_BEFORE_MAIN()

int main(int argc, char** argv) {
  // A crash writes the tracking crash report; the process then ends by its signal.
  ExceptManagerInstall();
  const int code = ApplicationMain(FrostelProfile(), JoinCommandLine(argc, argv));
  ApplicationShutdown();
  ExceptManagerUninstall();
  // An X error that ended the program made it fail.
  return PlatformQuitExitCode(code);
}
