#include "platform/vuPlatformMessageBox.h"

#include <gtest/gtest.h>
#include <signal.h>
// After GoogleTest: Xlib's macros (None, Bool, Status) clash with its names.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/vuPlatformMessageBoxShow.h"
#include "platform/vuPlatformQuit.h"
#include "tests/support/vuPrivateDisplay.h"
#include "tests/support/vuSanitizer.h"

namespace {

// Windows come and go while they are looked through: a request on one that
// just went is no failure.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// Boxes shown for real: VU_HEADLESS, which the test programs set, is lifted
// while a case runs.
class PlatformMessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_previousHandler = XSetErrorHandler(&IgnoreXError);
    const char* headless = std::getenv("VU_HEADLESS");
    if (headless) m_headless = headless;
    m_hadHeadless = headless != nullptr;
    unsetenv("VU_HEADLESS");
  }
  void TearDown() override {
    XSetErrorHandler(m_previousHandler);
    if (m_hadHeadless) setenv("VU_HEADLESS", m_headless.c_str(), 1);
    PlatformClearQuitRequest();
  }

 private:
  std::string m_headless;
  bool m_hadHeadless = false;
  XErrorHandler m_previousHandler = nullptr;
};

std::string BoxTitle(int number) { return "Box under test " + std::to_string(number); }

// The top-level window named `title` once it is viewable, else 0.
Window FindViewable(Display* display, const std::string& title) {
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    // The box's name is UTF-8 text, which XFetchName does not return.
    XTextProperty name{};
    if (XGetWMName(display, children[i], &name) && name.value) {
      XWindowAttributes attributes;
      if (title == reinterpret_cast<const char*>(name.value) &&
          XGetWindowAttributes(display, children[i], &attributes) &&
          attributes.map_state == IsViewable)
        found = children[i];
      XFree(name.value);
    }
  }
  if (children) XFree(children);
  return found;
}

// A real key press, as the user's keyboard gives it, to the window given the focus.
void PressKey(Display* display, Window window, KeySym key) {
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  const KeyCode code = XKeysymToKeycode(display, key);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  XSync(display, False);
}

// Presses Return in box number `current` as soon as it shows, once per box.
class BoxAnswerer {
 public:
  explicit BoxAnswerer(std::atomic<int>& current)
      : m_thread([this, &current] {
          Display* display = XOpenDisplay(nullptr);
          if (!display) return;
          int answered = -1;
          while (!m_stop) {
            const int number = current.load();
            if (number != answered) {
              if (Window box = FindViewable(display, BoxTitle(number))) {
                PressKey(display, box, XK_Return);
                answered = number;
              }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
          XCloseDisplay(display);
        }) {}
  ~BoxAnswerer() {
    m_stop = true;
    m_thread.join();
  }

 private:
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// Another thread at work in Xlib all the time, as a render thread creating
// and mapping its window is: connections opened and closed, windows made.
class BusyDisplayThread {
 public:
  BusyDisplayThread()
      : m_thread([this] {
          while (!m_stop) {
            Display* display = XOpenDisplay(nullptr);
            if (!display) continue;
            const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 32,
                                                      32, 0, 0, 0);
            XMapWindow(display, window);
            XSync(display, False);
            XDestroyWindow(display, window);
            XCloseDisplay(display);
            ++rounds;
          }
        }) {}
  ~BusyDisplayThread() {
    m_stop = true;
    m_thread.join();
  }
  std::atomic<int> rounds{0};

 private:
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// Many boxes, each raised while another thread is inside Xlib: every one
// shows and takes its answer (a box shown from a copy of this process that
// inherited that thread's Xlib locks never showed, and held the program).
TEST_F(PlatformMessageBoxTest, EveryBoxShowsWhileAnotherThreadWorksOnTheDisplay) {
  VU_REQUIRE_DISPLAY();
  std::atomic<int> current{-1};
  BusyDisplayThread busy;
  BoxAnswerer answerer(current);
  while (busy.rounds.load() == 0) std::this_thread::yield();
  constexpr int kBoxes = 20;
  for (int number = 0; number < kBoxes; ++number) {
    current = number;
    std::string failure;
    // Return presses the first button.
    const int kinds[] = {vucMessageBoxKind_Ok, vucMessageBoxKind_YesNo, vucMessageBoxKind_OkCancel};
    const int kind = kinds[number % 3];
    EXPECT_EQ(PlatformMessageBox(BoxTitle(number).c_str(), "Something failed.\nThe program ends.", kind,
                                 vucMessageBoxIcon_Warning, &failure),
              kind == vucMessageBoxKind_YesNo ? vucMessageBoxAnswer_Yes : vucMessageBoxAnswer_Ok)
        << "box " << number;
    EXPECT_EQ(failure, "") << "box " << number;
  }
}

// A quit signal while a box waits for its user ends the box: the program
// goes on to end, it does not wait for a click.
TEST_F(PlatformMessageBoxTest, AQuitSignalEndsAWaitingBox) {
  VU_REQUIRE_DISPLAY();
  PlatformInstallQuitSignals();
  std::thread signaller([] {
    // The signal comes in any case: without it the box would wait forever.
    Display* display = XOpenDisplay(nullptr);
    EXPECT_NE(display, nullptr) << "the signaller cannot open the display";
    if (display) {
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!FindViewable(display, BoxTitle(-2)) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      XCloseDisplay(display);
    }
    raise(SIGTERM);
  });
  std::string failure;
  EXPECT_EQ(PlatformMessageBox(BoxTitle(-2).c_str(), "Waiting.", vucMessageBoxKind_YesNo,
                               vucMessageBoxIcon_None, &failure),
            vucMessageBoxAnswer_None);
  EXPECT_EQ(failure, "a quit signal ended the box");
  signaller.join();
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
}

struct ChildProgram {
  pid_t pid;
  std::string file;
};

// The running children of process `parent` (this one by default) and their program files.
std::vector<ChildProgram> ChildPrograms(pid_t parent = getpid()) {
  std::vector<ChildProgram> programs;
  DIR* processes = opendir("/proc");
  if (!processes) return programs;
  const std::string self = std::to_string(parent);
  while (dirent* entry = readdir(processes)) {
    const std::string pid = entry->d_name;
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    // /proc/<pid>/stat: pid (name) state ppid ...; the name may hold blanks.
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::string state, its;
    std::istringstream(line.substr(close + 1)) >> state >> its;
    if (its != self) continue;
    char target[4096];
    const ssize_t length = readlink(("/proc/" + pid + "/exe").c_str(), target, sizeof target - 1);
    if (length > 0)
      programs.push_back({static_cast<pid_t>(std::stol(pid)), std::string(target, static_cast<size_t>(length))});
  }
  closedir(processes);
  return programs;
}

std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The box comes from the small box program, not from another image of the
// program with all of its libraries (which took one or two seconds to show).
TEST_F(PlatformMessageBoxTest, TheBoxProgramShowsTheBox) {
  VU_REQUIRE_DISPLAY();
  // This process's own children before the box (its X server among them).
  const std::vector<ChildProgram> before = ChildPrograms();
  std::vector<ChildProgram> started;
  bool shown = false;
  std::thread answerer([&] {
    Display* display = XOpenDisplay(nullptr);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    Window box = 0;
    while (display && !(box = FindViewable(display, BoxTitle(-3))) &&
           std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (const ChildProgram& child : ChildPrograms()) {
      const bool known = std::any_of(before.begin(), before.end(),
                                     [&](const ChildProgram& b) { return b.pid == child.pid; });
      if (!known) started.push_back(child);
    }
    shown = box != 0;
    if (box) {
      PressKey(display, box, XK_Return);
    } else {
      // Not seen: the box's process ends, so that the case fails instead of waiting.
      for (const ChildProgram& child : started) kill(child.pid, SIGTERM);
    }
    if (display) XCloseDisplay(display);
  });
  std::string failure;
  const int answer = PlatformMessageBox(BoxTitle(-3).c_str(), "Shown by\tthe box program.",
                                        vucMessageBoxKind_OkCancel, vucMessageBoxIcon_None, &failure);
  answerer.join();
  ASSERT_TRUE(shown) << failure;
  EXPECT_EQ(answer, vucMessageBoxAnswer_Ok);
  EXPECT_EQ(failure, "");
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(length, 0);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(BaseName(started[0].file), kMessageBoxProgramName);
  EXPECT_NE(started[0].file, std::string(self, static_cast<size_t>(length)));
}

// Without a window manager the box takes the keyboard from the window that
// had it (a program's own window, the pointer over it): Return, pressed
// without choosing where it goes, answers the box. That window has the
// keyboard again once the box is answered.
TEST_F(PlatformMessageBoxTest, TheBoxTakesTheKeyboardAndGivesItBack) {
  VU_REQUIRE_DISPLAY();
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (check && XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                  AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
      count > 0) {
    if (data) XFree(data);
    XCloseDisplay(display);
    GTEST_SKIP() << "a window manager gives the focus here";
  }
  if (data) XFree(data);
  const int screen = DefaultScreen(display);
  const Window own = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0,
                                         DisplayWidth(display, screen), DisplayHeight(display, screen),
                                         0, 0, 0);
  XSelectInput(display, own, ExposureMask);
  XMapRaised(display, own);
  XSync(display, False);
  for (XEvent event; !XCheckTypedWindowEvent(display, own, Expose, &event);)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  XWarpPointer(display, None, own, 0, 0, 0, 0, 5, 5);
  XSetInputFocus(display, own, RevertToPointerRoot, CurrentTime);
  XSync(display, False);

  const std::vector<ChildProgram> before = ChildPrograms();
  bool shown = false;
  std::thread answerer([&] {
    Display* keys = XOpenDisplay(nullptr);
    const auto end = std::chrono::steady_clock::now() + vuTest::ScaledWait(30);
    Window box = 0;
    while (keys && !(box = FindViewable(keys, BoxTitle(-4))) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    shown = box != 0;
    if (box) {
      // Return as the keyboard gives it, wherever the focus is.
      const KeyCode code = XKeysymToKeycode(keys, XK_Return);
      const auto answerEnd = std::chrono::steady_clock::now() + vuTest::ScaledWait(10);
      while (FindViewable(keys, BoxTitle(-4)) && std::chrono::steady_clock::now() < answerEnd) {
        XTestFakeKeyEvent(keys, code, True, CurrentTime);
        XTestFakeKeyEvent(keys, code, False, CurrentTime);
        XSync(keys, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    }
    // Not answered: the box's process ends, so that the case fails instead of waiting.
    for (const ChildProgram& child : ChildPrograms()) {
      const bool known = std::any_of(before.begin(), before.end(),
                                     [&](const ChildProgram& b) { return b.pid == child.pid; });
      if (!known) kill(child.pid, SIGTERM);
    }
    if (keys) XCloseDisplay(keys);
  });
  std::string failure;
  const int answer = PlatformMessageBox(BoxTitle(-4).c_str(), "Return answers me.",
                                        vucMessageBoxKind_OkCancel, vucMessageBoxIcon_None, &failure);
  answerer.join();
  ASSERT_TRUE(shown) << failure;
  EXPECT_EQ(answer, vucMessageBoxAnswer_Ok) << failure;
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  EXPECT_EQ(focus, own);
  XDestroyWindow(display, own);
  XCloseDisplay(display);
}

// A box closed from another client answers at once as one closed without a
// button: its window destroyed (a window manager's or xdotool's close; the
// box's process waited for ever for the events of a window that was gone,
// and the program with it), or its connection cut. The box's process may
// read of its window only after the window was shown and destroyed (a busy
// machine): it is held stopped meanwhile, SDL's copy showing the box.
TEST_F(PlatformMessageBoxTest, ABoxTakenAwayAnswersAsClosed) {
  VU_REQUIRE_DISPLAY();
  struct Case {
    const char* how;
    bool destroy;  // else the box's client is killed
    bool late;     // the box's process stopped from SDL's fork until the window is gone
  };
  const Case cases[] = {{"window destroyed", true, false},
                        {"connection cut", false, false},
                        {"window destroyed before the box's process reads of it", true, true}};
  int number = -5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    const std::string title = BoxTitle(number--);
    const std::vector<ChildProgram> before = ChildPrograms();
    std::atomic<bool> answered{false};
    bool taken = false, inTime = false;
    std::thread other([&] {
      Display* display = XOpenDisplay(nullptr);
      if (!display) return;
      const auto end = std::chrono::steady_clock::now() + vuTest::ScaledWait(30);
      pid_t held = 0;
      // The box's process, stopped once SDL's copy of it runs.
      while (c.late && !held && std::chrono::steady_clock::now() < end) {
        for (const ChildProgram& child : ChildPrograms()) {
          const bool known = std::any_of(before.begin(), before.end(),
                                         [&](const ChildProgram& b) { return b.pid == child.pid; });
          if (!known && !ChildPrograms(child.pid).empty()) {
            kill(child.pid, SIGSTOP);
            held = child.pid;
          }
        }
      }
      Window box = 0;
      while (!(box = FindViewable(display, title)) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (box) {
        if (c.destroy)
          XDestroyWindow(display, box);
        else
          XKillClient(display, box);
        XSync(display, False);
        taken = true;
      }
      if (held) kill(held, SIGCONT);
      const auto limit = std::chrono::steady_clock::now() + vuTest::ScaledWait(2);
      while (!answered && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      inTime = answered;
      // Not answered: the box's processes end, so that the case fails instead of waiting.
      for (const ChildProgram& child : ChildPrograms()) {
        const bool known = std::any_of(before.begin(), before.end(),
                                       [&](const ChildProgram& b) { return b.pid == child.pid; });
        if (!known && !answered) kill(-child.pid, SIGKILL);
      }
      XCloseDisplay(display);
    });
    std::string failure;
    const int answer = PlatformMessageBox(title.c_str(), "Closed from outside.",
                                          vucMessageBoxKind_OkCancel, vucMessageBoxIcon_None, &failure);
    answered = true;
    other.join();
    ASSERT_TRUE(taken) << "the box never showed: " << failure;
    EXPECT_TRUE(inTime) << "no answer within two seconds";
    EXPECT_EQ(answer, vucMessageBoxAnswer_None) << failure;
    if (c.destroy) {
      EXPECT_EQ(failure, "");
    }
  }
}

// A box whose window never shows (its process held before SDL makes the
// window, as a box that waits for a window the server does not show it) does
// not hold the program: its process is ended within the bound, the box
// answers as closed without a button, and one line on standard error says so.
// (The program waited for it for ever, its picture stopped, no key did
// anything.)
TEST_F(PlatformMessageBoxTest, ABoxThatNeverShowsIsEndedAndAnswersAsClosed) {
  VU_REQUIRE_DISPLAY();
  setenv("VU_TEST_MESSAGE_BOX_HOLD", "1", 1);
  const std::vector<ChildProgram> before = ChildPrograms();
  std::atomic<bool> answered{false};
  // Past the bound's most (60 s from the box's start): the box's processes
  // end, so that the case fails instead of waiting. (Reckoned before standard
  // error is captured: the wait may say how it was cut.)
  const auto end = std::chrono::steady_clock::now() + vuTest::ScaledWait(90);
  std::thread guard([&] {
    while (!answered && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (answered) return;
    for (const ChildProgram& child : ChildPrograms()) {
      const bool known = std::any_of(before.begin(), before.end(),
                                     [&](const ChildProgram& b) { return b.pid == child.pid; });
      if (!known) kill(-child.pid, SIGKILL);
    }
  });
  const std::string title = BoxTitle(-8);
  std::string failure;
  testing::internal::CaptureStderr();
  const int answer = PlatformMessageBox(title.c_str(), "Never shown.", vucMessageBoxKind_YesNo,
                                        vucMessageBoxIcon_None, &failure);
  const std::string errors = testing::internal::GetCapturedStderr();
  answered = true;
  guard.join();
  unsetenv("VU_TEST_MESSAGE_BOX_HOLD");
  EXPECT_EQ(answer, vucMessageBoxAnswer_None);
  EXPECT_EQ(failure, "");
  // One line: the program, the box and what was done.
  const std::string start = "vu_platform_tests: the box \"" + title + "\" did not show within ";
  EXPECT_EQ(errors.compare(0, start.size(), start), 0) << errors;
  EXPECT_NE(errors.find(" s: it is taken as closed.\n"), std::string::npos) << errors;
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  // Nothing of the box is left running.
  for (const ChildProgram& child : ChildPrograms()) {
    const bool known = std::any_of(before.begin(), before.end(),
                                   [&](const ChildProgram& b) { return b.pid == child.pid; });
    EXPECT_TRUE(known) << "left running: " << child.file;
  }
}

// Whether `window` is asked to stay above the others, and fully opaque.
bool AboveAndOpaque(Display* display, Window window) {
  auto property = [display, window](const char* name, Atom type, std::vector<unsigned long>& values) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    values.clear();
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 64, False, type,
                           &actual, &format, &count, &after, &data) == Success &&
        data && format == 32)
      values.assign(reinterpret_cast<unsigned long*>(data),
                    reinterpret_cast<unsigned long*>(data) + count);
    if (data) XFree(data);
  };
  std::vector<unsigned long> state, opacity;
  property("_NET_WM_STATE", XA_ATOM, state);
  property("_NET_WM_WINDOW_OPACITY", XA_CARDINAL, opacity);
  const unsigned long above = XInternAtom(display, "_NET_WM_STATE_ABOVE", False);
  // Xlib hands 32-bit values over in longs, sign-extended.
  return std::find(state.begin(), state.end(), above) != state.end() && opacity.size() == 1 &&
         (opacity[0] & 0xFFFFFFFFul) == 0xFFFFFFFFul;
}

// The dialog hook: a box that the hooked thread opens is put above the other
// windows, fully opaque (a splash window stays below it); a box of another
// thread is left as it is. The slot is one, emptied from any thread.
TEST_F(PlatformMessageBoxTest, BoxesOfTheHookedThreadShowAboveTheOthers) {
  VU_REQUIRE_DISPLAY();
  ASSERT_FALSE(PlatformDialogHookApplies());
  PlatformInstallDialogHook();
  EXPECT_TRUE(PlatformDialogHookApplies());
  struct Case {
    const char* what;
    bool hooked;  ///< opened by the thread that installed the hook
  } cases[] = {{"the hooked thread", true}, {"another thread", false}};
  int number = -20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string title = BoxTitle(number--);
    bool shown = false, above = false;
    std::thread answerer([&] {
      Display* display = XOpenDisplay(nullptr);
      if (!display) return;
      const auto end = std::chrono::steady_clock::now() + vuTest::ScaledWait(30);
      Window box = 0;
      while (!(box = FindViewable(display, title)) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      shown = box != 0;
      // Put above as the box shows: a moment after, or never.
      const auto settled = std::chrono::steady_clock::now() + vuTest::ScaledWait(c.hooked ? 10 : 0.3);
      while (box && !(above = AboveAndOpaque(display, box)) &&
             std::chrono::steady_clock::now() < settled)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (box) PressKey(display, box, XK_Return);
      XCloseDisplay(display);
    });
    int answer = vucMessageBoxAnswer_None;
    std::string failure;
    auto show = [&] {
      answer = PlatformMessageBox(title.c_str(), "Above the splash?", vucMessageBoxKind_Ok,
                                  vucMessageBoxIcon_None, &failure);
    };
    if (c.hooked) {
      show();
    } else {
      std::thread other(show);
      other.join();
    }
    answerer.join();
    ASSERT_TRUE(shown) << failure;
    EXPECT_EQ(answer, vucMessageBoxAnswer_Ok);
    EXPECT_EQ(above, c.hooked);
  }
  bool removed = false;
  std::thread remover([&removed] { removed = PlatformRemoveDialogHook(); });
  remover.join();
  EXPECT_TRUE(removed);
  EXPECT_FALSE(PlatformDialogHookApplies());
  EXPECT_FALSE(PlatformRemoveDialogHook());
}

// X's box draws a tab as a glyph: tabs become the spaces to the next stop.
TEST(MessageBoxText, TabsBecomeSpacesToTheNextStop) {
  struct Case {
    const char* text;
    const char* shown;
  };
  const Case cases[] = {
      {"Exception on Lounge configuration load.\n\tUsed MRl config: a.xml",
       "Exception on Lounge configuration load.\n        Used MRl config: a.xml"},
      {"ab\tc", "ab      c"},
      {"abcdefgh\tc", "abcdefgh        c"},
      {"\t\tx", "                x"},
      {"a\r\n\tb", "a\r\n        b"},
      // A two-byte character takes one column.
      {"\xc3\xa9t\xc3\xa9\tx", "\xc3\xa9t\xc3\xa9     x"},
      {"no tab", "no tab"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandMessageBoxTabs(c.text), c.shown) << c.text;
}

}  // namespace
