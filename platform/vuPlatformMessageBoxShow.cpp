#include "platform/vuPlatformMessageBoxShow.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

const char kMessageBoxAnswerVariable[] = "VU_MESSAGE_BOX_ANSWER_FD";
const char kMessageBoxProgramName[] = "vu_message_box";

namespace {

constexpr size_t kMessageBoxTabStop = 8;

int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// SDL shows the box from a copy of this process (a fork). The copy must not
// inherit a lock the focus thread held in Xlib or the allocator (a sanitizer's
// allocator is not fork-safe): the box waits until the thread runs (its start
// allocates), the fork waits until the thread is between two looks, and the
// thread waits while the fork is made.
std::mutex& ForkPause() {
  static std::mutex pause;
  return pause;
}
void PauseFocusWorkAtFork() {
  static std::once_flag once;
  std::call_once(once, [] {
    pthread_atfork([] { ForkPause().lock(); }, [] { ForkPause().unlock(); },
                   [] { ForkPause().unlock(); });
  });
}

// Without a window manager nothing gives a new window the keyboard: the keys
// go where the focus was (the program's window), so Return would not answer
// the box. The box takes the focus once it shows, and the window that had it
// gets it back when the box is answered. With a window manager, it decides.
class vucBoxFocus {
 public:
  explicit vucBoxFocus(const char* title) : m_title(title ? title : "") {
    m_display = XOpenDisplay(nullptr);
    if (!m_display) return;
    const Window root = DefaultRootWindow(m_display);
    const Atom check = XInternAtom(m_display, "_NET_SUPPORTING_WM_CHECK", True);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool managed = check != 0 &&
                         XGetWindowProperty(m_display, root, check, 0, 1, False, AnyPropertyType, &type,
                                            &format, &count, &after, &data) == Success &&
                         count > 0;
    if (data) XFree(data);
    if (managed) return;
    XGetInputFocus(m_display, &m_previous, &m_previousRevert);
    m_before = Children();
    PauseFocusWorkAtFork();
    std::atomic<bool> running{false};
    m_thread = std::thread([this, &running] {
      running = true;
      TakeFocus();
    });
    while (!running) std::this_thread::yield();
  }
  ~vucBoxFocus() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (!m_display) return;
    // The focus went back to the pointer's window with the box; the window
    // that held it before gets it again while it still shows.
    XWindowAttributes attributes;
    if (m_taken && m_previous != None && m_previous != PointerRoot &&
        XGetWindowAttributes(m_display, m_previous, &attributes) && attributes.map_state == IsViewable)
      XSetInputFocus(m_display, m_previous, m_previousRevert, CurrentTime);
    XSync(m_display, False);
    XCloseDisplay(m_display);
  }

 private:
  std::vector<Window> Children() {
    std::vector<Window> list;
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count))
      list.assign(children, children + count);
    if (children) XFree(children);
    return list;
  }
  bool IsTheBox(Window window) {
    XTextProperty name{};
    bool named = false;
    if (XGetWMName(m_display, window, &name) && name.value) {
      named = m_title == reinterpret_cast<const char*>(name.value);
      XFree(name.value);
    }
    XWindowAttributes attributes;
    return named && XGetWindowAttributes(m_display, window, &attributes) &&
           attributes.map_state == IsViewable;
  }
  void TakeFocus() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!m_stop && std::chrono::steady_clock::now() < end) {
      {
        std::lock_guard<std::mutex> looking(ForkPause());
        for (const Window window : Children()) {
          if (std::find(m_before.begin(), m_before.end(), window) != m_before.end()) continue;
          if (!IsTheBox(window)) continue;
          XSetInputFocus(m_display, window, RevertToPointerRoot, CurrentTime);
          XSync(m_display, False);
          m_taken = true;
          return;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  const std::string m_title;
  Display* m_display = nullptr;
  Window m_previous = None;
  int m_previousRevert = RevertToPointerRoot;
  std::vector<Window> m_before;
  std::atomic<bool> m_stop{false};
  bool m_taken = false;  // written by the thread, read after its join
  std::thread m_thread;
};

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
  // SDL's connection and the focus's are used from two threads.
  XInitThreads();
  XSetErrorHandler(&IgnoreXError);  // a window may go while it is looked at
  SDL_InitSubSystem(SDL_INIT_VIDEO);
  int pressed = -1;
  int result;
  {
    vucBoxFocus focus(box.title);
    result = SDL_ShowMessageBox(&box, &pressed);
  }
  std::string answer = std::to_string(result) + " " + std::to_string(pressed) + "\n";
  if (result != 0) answer += SDL_GetError();
  for (size_t done = 0; done < answer.size();) {
    const ssize_t n = write(answerFd, answer.data() + done, answer.size() - done);
    if (n <= 0) _exit(1);
    done += static_cast<size_t>(n);
  }
  _exit(0);
}
