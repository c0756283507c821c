// vu_message_box: shows one message box for a program of the project and
// writes the answer back to it. The programs start it for each box and
// dialog (a process of its own keeps the box clear of their threads' Xlib
// locks); it links SDL2 and the box code only, so that the box appears at
// once. Run by hand it does nothing: the answer's descriptor is missing.

#include <cstdlib>

#include "platform/vuPlatformMessageBoxShow.h"

int main(int argc, char** argv) {
  const char* fd = std::getenv(kMessageBoxAnswerVariable);
  if (!fd || !*fd) return 2;
  const int answerFd = std::atoi(fd);
  unsetenv(kMessageBoxAnswerVariable);
  PlatformRunMessageBox(argc, argv, answerFd);
}
