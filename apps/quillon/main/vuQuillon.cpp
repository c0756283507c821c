// The quillon program: its arguments joined into one command line (an
// argument with blanks quoted), the main routine, then the shut-down in every
// case. Exit code 0 after a normal run or a planned exit, 1 after a reported
// failure.

#include "apps/lounge/vuApplicationMain.h"
#include "apps/quillon/app/vuQuillonProfile.h"
#include "core/Error/vuExceptManager.h"
#include "platform/vuPlatformQuit.h"

// Ctrl-C and kill end the program as Escape does from its first moments on.
VU_INSTALL_QUIT_SIGNALS_BEFORE_MAIN()

int main(int argc, char** argv) {
  // A crash writes the tracking crash report; the process then ends by its signal.
  ExceptManagerInstall();
  const int code = ApplicationMain(QuillonProfile(), JoinCommandLine(argc, argv));
  ApplicationShutdown();
  ExceptManagerUninstall();
  // An X error that ended the program made it fail.
  return PlatformQuitExitCode(code);
}
