#include "platform/vuPlatformMessageBoxShow.h"

#include <SDL.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

const char kMessageBoxAnswerVariable[] = "VU_MESSAGE_BOX_ANSWER_FD";
const char kMessageBoxProgramName[] = "vu_message_box";

namespace {

constexpr size_t kMessageBoxTabStop = 8;

}  // namespace

std::string ExpandMessageBoxTabs(const std::string& text) {
  std::string expanded;
  expanded.reserve(text.size());
  size_t column = 0;
  for (const char c : text) {
    if (c == '\t') {
      const size_t spaces = kMessageBoxTabStop - column % kMessageBoxTabStop;
      expanded.append(spaces, ' ');
      column += spaces;
      continue;
    }
    expanded += c;
    if (c == '\n' || c == '\r') {
      column = 0;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      // Continuation bytes of a UTF-8 sequence take no column of their own.
      ++column;
    }
  }
  return expanded;
}

void PlatformRunMessageBox(int argc, char** argv, int answerFd) {
  if (argc < 4 || (argc - 4) % 3 != 0) _exit(2);
  std::vector<SDL_MessageBoxButtonData> buttons(static_cast<size_t>((argc - 4) / 3));
  for (size_t i = 0; i < buttons.size(); ++i) {
    char** button = argv + 4 + 3 * i;
    buttons[i].buttonid = std::atoi(button[0]);
    buttons[i].flags = static_cast<Uint32>(std::strtoul(button[1], nullptr, 10));
    buttons[i].text = button[2];
  }
  const std::string message = ExpandMessageBoxTabs(argv[2]);
  SDL_MessageBoxData box;
  std::memset(&box, 0, sizeof box);
  box.title = argv[1];
  box.message = message.c_str();
  box.flags = static_cast<Uint32>(std::strtoul(argv[3], nullptr, 10));
  box.numbuttons = static_cast<int>(buttons.size());
  box.buttons = buttons.data();
  // The X box, as the program's own windows use (with video not started, SDL
  // would try a desktop helper program first).
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  // SIGINT and SIGTERM end the box (the program sends SIGTERM on a quit).
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_InitSubSystem(SDL_INIT_VIDEO);
  int pressed = -1;
  const int result = SDL_ShowMessageBox(&box, &pressed);
  std::string answer = std::to_string(result) + " " + std::to_string(pressed) + "\n";
  if (result != 0) answer += SDL_GetError();
  for (size_t done = 0; done < answer.size();) {
    const ssize_t n = write(answerFd, answer.data() + done, answer.size() - done);
    if (n <= 0) _exit(1);
    done += static_cast<size_t>(n);
  }
  _exit(0);
}
