// The marbrel program: its arguments joined into one command line (an
// argument with blanks quoted), the main routine, then the shut-down.

#include <string>

#include "apps/lounge/vuApplicationMain.h"
#include "apps/marbrel/vuMarbrelProfile.h"
#include "core/Error/vuExceptManager.h"

int main(int argc, char** argv) {
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (!commandLine.empty()) commandLine += ' ';
    if (argument.find_first_of(" \t") != std::string::npos)
      commandLine += '"' + argument + '"';
    else
      commandLine += argument;
  }
  // A crash writes the tracking crash report; the process then ends by its signal.
  ExceptManagerInstall();
  const int code = ApplicationMain(MarbrelProfile(), commandLine);
  ApplicationShutdown();
  ExceptManagerUninstall();
  return code;
}
