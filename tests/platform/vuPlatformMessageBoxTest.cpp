#include "platform/vuPlatformMessageBox.h"

#include <gtest/gtest.h>
#include <signal.h>
// After GoogleTest: Xlib's macros (None, Bool, Status) clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/vuPlatformQuit.h"
#include "tests/support/vuPrivateDisplay.h"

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
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!FindViewable(display, BoxTitle(-2)) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    XCloseDisplay(display);
    raise(SIGTERM);
  });
  std::string failure;
  EXPECT_EQ(PlatformMessageBox(BoxTitle(-2).c_str(), "Waiting.", vucMessageBoxKind_YesNo,
                               vucMessageBoxIcon_None, &failure),
            vucMessageBoxAnswer_Yes);
  EXPECT_EQ(failure, "a quit signal ended the box");
  signaller.join();
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
}

}  // namespace
