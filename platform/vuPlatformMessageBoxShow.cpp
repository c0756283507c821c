#include "platform/vuPlatformMessageBoxShow.h"

#include <SDL.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <dirent.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

const char kMessageBoxAnswerVariable[] = "VU_MESSAGE_BOX_ANSWER_FD";
const char kMessageBoxAboveVariable[] = "VU_MESSAGE_BOX_ABOVE";
const char kMessageBoxProgramName[] = "vu_message_box";
const char kMessageBoxReadyLine[] = "ready\n";
const char kMessageBoxShownLine[] = "shown\n";

namespace {

constexpr size_t kMessageBoxTabStop = 8;

int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// SDL shows the box from a copy of this process (a fork). The copy must not
// inherit a lock the watch's thread held in Xlib or the allocator (a
// sanitizer's allocator is not fork-safe): the box waits until the thread
// runs (its start allocates), the fork waits until the thread is between two
// reads of its events, and the thread waits while the fork is made.
std::mutex& ForkPause() {
  static std::mutex pause;
  return pause;
}
void PauseWatchWorkAtFork() {
  static std::once_flag once;
  std::call_once(once, [] {
    pthread_atfork([] { ForkPause().lock(); }, [] { ForkPause().unlock(); },
                   [] { ForkPause().unlock(); });
  });
}

// The process SDL's copy runs in (the only child of the box's process): its
// id, 0 when there is none.
pid_t CopyProcess() {
  DIR* processes = opendir("/proc");
  if (!processes) return 0;
  const pid_t self = getpid();
  pid_t found = 0;
  while (dirent* entry = readdir(processes)) {
    const char* name = entry->d_name;
    if (!*name || std::strspn(name, "0123456789") != std::strlen(name)) continue;
    char path[300];
    std::snprintf(path, sizeof path, "/proc/%s/stat", name);
    FILE* file = std::fopen(path, "r");
    if (!file) continue;
    char line[512];
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    // pid (name) state ppid ...; the name may hold blanks and parentheses.
    const char* close = read ? std::strrchr(line, ')') : nullptr;
    char state = 0;
    int parent = 0;
    if (close && std::sscanf(close + 1, " %c %d", &state, &parent) == 2 && parent == self) {
      found = static_cast<pid_t>(std::atoi(name));
      break;
    }
  }
  closedir(processes);
  return found;
}

// The state letter (R running, S asleep, ...) and parent of process `pid`
// from its stat line; false once it is gone.
bool ReadProcessStat(pid_t pid, char& state, pid_t& parent) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  FILE* file = std::fopen(path, "r");
  if (!file) return false;
  char line[512];
  const bool read = std::fgets(line, sizeof line, file) != nullptr;
  std::fclose(file);
  const char* close = read ? std::strrchr(line, ')') : nullptr;
  int parentId = 0;
  if (!close || std::sscanf(close + 1, " %c %d", &state, &parentId) != 2) return false;
  parent = parentId;
  return true;
}

// The parent of process `pid`; 0 once it is gone.
pid_t ParentProcess(pid_t pid) {
  char state = 0;
  pid_t parent = 0;
  return ReadProcessStat(pid, state, parent) ? parent : 0;
}

// The state letter of process `pid` (R running, S asleep, ...); 0 once it is gone.
char ProcessState(pid_t pid) {
  char state = 0;
  pid_t parent = 0;
  return ReadProcessStat(pid, state, parent) ? state : 0;
}

// Watches the box from a connection of its own, on a thread of its own:
// - without a window manager nothing gives a new window the keyboard: the
//   keys go where the focus was (the program's window), so Return would not
//   answer the box. The box takes the focus once it shows, and the window
//   that had it gets it back when the box is answered. With a window
//   manager, it decides;
// - another client may destroy the box's window (a window manager's or
//   xdotool's close): SDL's box then waits for the events of a window that
//   is gone, for ever. Once the window has gone while SDL's copy sleeps on
//   (a copy answered destroys its window itself, then ends at once), the
//   copy is ended and the box answers as closed without a button.
// The box is the first window that this process or SDL's copy makes on the
// screen and shows, known by the process of the client that made it (asked
// of the server, which knows a window's client while that client is
// connected, even once the window is gone): a watch that reads of the window
// only after it was shown and destroyed still knows it. Where the server
// cannot say (no X-Resource extension, a connection from another machine),
// the box is the first window made after the watch began that bears the
// box's title.
class vucBoxWatch {
 public:
  /// `answerClosed` answers the box as closed without a button and ends the
  /// process, from the watch's thread. `shown` is called once, from the
  /// watch's thread, when the box's window is viewable (at once when the
  /// watch has no connection and cannot tell).
  /// `above`: once it shows, the box is put above every other window, fully
  /// opaque, before it is said to show.
  vucBoxWatch(const char* title, std::function<void()> answerClosed, std::function<void()> shown,
              bool above)
      : m_title(title ? title : ""),
        m_answerClosed(std::move(answerClosed)),
        m_shownCall(std::move(shown)),
        m_above(above) {
    m_display = XOpenDisplay(nullptr);
    if (!m_display) {
      m_shownCall();
      return;
    }
    const Window root = DefaultRootWindow(m_display);
    const Atom check = XInternAtom(m_display, "_NET_SUPPORTING_WM_CHECK", True);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    m_managed = check != 0 &&
                XGetWindowProperty(m_display, root, check, 0, 1, False, AnyPropertyType, &type,
                                   &format, &count, &after, &data) == Success &&
                count > 0;
    if (data) XFree(data);
    if (!m_managed) XGetInputFocus(m_display, &m_previous, &m_previousRevert);
    int event = 0, error = 0, major = 0, minor = 0;
    m_clientIds = XResQueryExtension(m_display, &event, &error) &&
                  XResQueryVersion(m_display, &major, &minor) &&
                  (major > 1 || (major == 1 && minor >= 2));
    // Every window made on the screen from now on, the box's among them.
    XSelectInput(m_display, root, SubstructureNotifyMask);
    XSync(m_display, False);
    PauseWatchWorkAtFork();
    std::atomic<bool> running{false};
    m_thread = std::thread([this, &running] {
      running = true;
      Watch();
    });
    while (!running) std::this_thread::yield();
  }
  ~vucBoxWatch() {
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

  /// True when the box's window was taken away and SDL's copy ended for it
  /// (read once SDL has answered).
  bool TakenAway() const { return m_takenAway; }

 private:
  bool Named(Window window) {
    XTextProperty name{};
    bool named = false;
    if (XGetWMName(m_display, window, &name) && name.value) {
      named = m_title == reinterpret_cast<const char*>(name.value);
      XFree(name.value);
    }
    return named;
  }
  bool Viewable(Window window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(m_display, window, &attributes) && attributes.map_state == IsViewable;
  }
  // The process of the client that made `window` (its client stays known
  // after the window is gone); 0 when the server cannot say.
  pid_t ClientProcess(Window window) {
    if (!m_clientIds) return 0;
    XResClientIdSpec spec{window, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* values = nullptr;
    pid_t process = 0;
    if (XResQueryClientIds(m_display, 1, &spec, &count, &values) != Success) return 0;
    for (long i = 0; i < count; ++i) {
      const pid_t found = XResGetClientPid(&values[i]);
      if (found > 0) process = found;
    }
    XResClientIdsDestroy(count, values);
    return process;
  }
  bool Exists(Window window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(m_display, window, &attributes) != 0;
  }
  // A window made on the screen since the watch began. Made by this process
  // or its copy: the box once it shows. Made by another: never the box.
  // Its maker unknown: the box once it bears the title (it may have it
  // already, or get it later).
  void Consider(Window window) {
    if (m_box) return;
    const pid_t maker = ClientProcess(window);
    if (maker > 0) {
      if (maker != getpid() && ParentProcess(maker) != getpid()) return;
      m_made[window] = maker;
      XSelectInput(m_display, window, StructureNotifyMask);
      return;
    }
    XSelectInput(m_display, window, StructureNotifyMask | PropertyChangeMask);
    if (Named(window)) m_box = window;
  }
  // A window of this process or its copy shows: it is the box.
  void Shown(Window window) {
    if (m_box) return;
    const auto made = m_made.find(window);
    if (made == m_made.end()) return;
    m_box = window;
    m_shower = made->second;
    m_made.clear();
  }
  // Above the others (a window manager takes the state from a request to the
  // root, a screen without one from the property), fully opaque, on top.
  void PutAboveOnce() {
    if (!m_above || m_raised || !m_box || !Viewable(m_box)) return;
    m_raised = true;
    const Atom state = XInternAtom(m_display, "_NET_WM_STATE", False);
    const Atom aboveState = XInternAtom(m_display, "_NET_WM_STATE_ABOVE", False);
    if (m_managed) {
      XEvent event;
      std::memset(&event, 0, sizeof event);
      event.xclient.type = ClientMessage;
      event.xclient.window = m_box;
      event.xclient.message_type = state;
      event.xclient.format = 32;
      event.xclient.data.l[0] = 1;  // add
      event.xclient.data.l[1] = static_cast<long>(aboveState);
      event.xclient.data.l[3] = 1;  // asked by an application
      XSendEvent(m_display, DefaultRootWindow(m_display), False,
                 SubstructureRedirectMask | SubstructureNotifyMask, &event);
    } else {
      XChangeProperty(m_display, m_box, state, XA_ATOM, 32, PropModeAppend,
                      reinterpret_cast<const unsigned char*>(&aboveState), 1);
    }
    const unsigned long opaque = 0xFFFFFFFFul;
    XChangeProperty(m_display, m_box, XInternAtom(m_display, "_NET_WM_WINDOW_OPACITY", False),
                    XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&opaque), 1);
    XRaiseWindow(m_display, m_box);
  }
  void TellShownOnce() {
    PutAboveOnce();
    if (m_told || !m_box || !Viewable(m_box)) return;
    m_told = true;
    m_shownCall();
  }
  void TakeFocusOnce() {
    if (m_managed || m_taken || !m_box || !Viewable(m_box)) return;
    XSetInputFocus(m_display, m_box, RevertToPointerRoot, CurrentTime);
    m_taken = true;
  }
  // Reads what came, and what came meanwhile (a reply's wait queues the
  // events read with it); true once the box's window was destroyed.
  bool ReadEvents() {
    std::lock_guard<std::mutex> looking(ForkPause());
    bool destroyed = false;
    do {
      while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        switch (event.type) {
          case CreateNotify:
            if (event.xcreatewindow.parent == DefaultRootWindow(m_display))
              Consider(event.xcreatewindow.window);
            break;
          case PropertyNotify:
            if (!m_box && event.xproperty.atom == XA_WM_NAME && Named(event.xproperty.window))
              m_box = event.xproperty.window;
            break;
          case MapNotify:
            Shown(event.xmap.window);
            break;
          case ReparentNotify:
            // A window manager frames a window asked to show; a window
            // framed, shown and destroyed before the watch selected its
            // events is seen gone here.
            if (event.xreparent.parent != DefaultRootWindow(m_display) && !m_box) {
              Shown(event.xreparent.window);
              if (m_box == event.xreparent.window && !Exists(m_box)) destroyed = true;
            }
            break;
          case DestroyNotify:
            if (m_box && event.xdestroywindow.window == m_box) destroyed = true;
            m_made.erase(event.xdestroywindow.window);
            break;
          default:
            break;
        }
      }
      if (m_box && !m_shower) {
        // Known by its title: SDL made its copy before the window, the copy
        // shows it, if any.
        const pid_t copy = CopyProcess();
        m_shower = copy ? copy : getpid();
      }
      TellShownOnce();
      TakeFocusOnce();
      XFlush(m_display);
    } while (XEventsQueued(m_display, QueuedAlready) > 0);
    return destroyed && m_shower;
  }
  // After the box's window went: once the process showing the box (SDL's
  // copy, else this one, whose first thread waits in SDL) sleeps on for a
  // moment (it waits for events that will never come), the copy is ended,
  // so that SDL's wait returns, or without a copy the box answers here.
  // Nothing once SDL has answered or the copy has ended: a copy answered
  // destroys its own window and ends, asleep only for a round trip to the
  // server on its way out.
  void EndTheBoxIfItWaits() {
    const auto asleepFor = std::chrono::milliseconds(300);
    auto asleepSince = std::chrono::steady_clock::now();
    while (!m_stop) {
      const char state = ProcessState(m_shower);
      // Ended (a zombie until SDL collects it) or gone.
      if (state == 0 || state == 'Z' || state == 'X') return;
      const auto now = std::chrono::steady_clock::now();
      if (state != 'S') asleepSince = now;
      if (now - asleepSince >= asleepFor) {
        m_takenAway = true;
        if (m_shower != getpid())
          kill(m_shower, SIGKILL);
        else
          m_answerClosed();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  void Watch() {
    while (!m_stop) {
      pollfd ready{ConnectionNumber(m_display), POLLIN, 0};
      if (poll(&ready, 1, 10) <= 0 || m_stop) continue;
      if (ReadEvents()) return EndTheBoxIfItWaits();
    }
  }

  const std::string m_title;
  const std::function<void()> m_answerClosed;
  const std::function<void()> m_shownCall;
  const bool m_above;
  bool m_raised = false;  // put above (the thread's own)
  Display* m_display = nullptr;
  bool m_managed = false;
  Window m_previous = None;
  int m_previousRevert = RevertToPointerRoot;
  bool m_clientIds = false;  // the server names the process of a window's client
  std::map<Window, pid_t> m_made;  // windows of this process or its copy not yet shown
  Window m_box = 0;
  pid_t m_shower = 0;  // the process showing the box
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_takenAway{false};
  bool m_taken = false;  // written by the thread, read after its join
  bool m_told = false;   // the box was said to show (the thread's own)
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
  const char* aboveValue = std::getenv(kMessageBoxAboveVariable);
  const bool above = aboveValue && std::strcmp(aboveValue, "1") == 0;
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  // SIGINT and SIGTERM end the box (the program sends SIGTERM on a quit).
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // SDL's connection and the focus's are used from two threads.
  XInitThreads();
  XSetErrorHandler(&IgnoreXError);  // a window may go while it is looked at
  SDL_InitSubSystem(SDL_INIT_VIDEO);
  // What goes to the program, in this order: the box's start done, the box
  // shown (once its window is viewable), then the answer, once: from this
  // thread, or from the box's watch when SDL showed the box here and it was
  // taken away. Nothing follows the answer.
  std::mutex writing;
  bool answered = false;
  auto send = [answerFd, &writing, &answered](const std::string& text, bool isAnswer) {
    std::lock_guard<std::mutex> lock(writing);
    if (answered) return;
    answered = isAnswer;
    for (size_t done = 0; done < text.size();) {
      const ssize_t n = write(answerFd, text.data() + done, text.size() - done);
      if (n <= 0) _exit(1);
      done += static_cast<size_t>(n);
    }
  };
  auto answer = [&send](int result, int pressed) {
    std::string text = std::to_string(result) + " " + std::to_string(pressed) + "\n";
    if (result != 0) text += SDL_GetError();
    send(text, true);
  };
  int pressed = -1;
  int result;
  {
    vucBoxWatch watch(
        box.title,
        [&answer] {
          answer(0, -1);
          _exit(0);
        },
        [&send] { send(kMessageBoxShownLine, false); }, above);
    send(kMessageBoxReadyLine, false);
    // Test seam: the box held before SDL makes its window, as a box that
    // never shows.
    if (const char* hold = std::getenv("VU_TEST_MESSAGE_BOX_HOLD"); hold && *hold && std::strcmp(hold, "0") != 0)
      for (;;) pause();
    result = SDL_ShowMessageBox(&box, &pressed);
    // The copy ended for a window taken away: closed without a button.
    if (result != 0 && watch.TakenAway()) {
      result = 0;
      pressed = -1;
    }
  }
  answer(result, pressed);
  _exit(0);
}
