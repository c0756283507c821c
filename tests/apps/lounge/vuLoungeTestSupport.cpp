// The X calls of the application-layer tests' helpers, kept out of their
// header: the X headers' macros (COUNT, Complex, None, ...) break OpenCV and
// OGRE headers read after them.
#include "vuLoungeTestSupport.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/support/vuRunProgram.h"
#include "tests/support/vuXWindowFinder.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

// Takes the picture once, over a connection of its own. A zero window, no display, a window that
// is not viewable or a failed XGetImage leaves the size and pixels as they were initialised.
vuWindowPicture::vuWindowPicture(uint64_t window) {
  if (!window) return;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  XWindowAttributes attributes;
  // A window not on screen has no picture (and XGetImage would fail).
  if (XGetWindowAttributes(display, static_cast<Window>(window), &attributes) &&
      attributes.map_state == IsViewable) {
    XImage* image = XGetImage(display, static_cast<Window>(window), 0, 0, attributes.width,
                              attributes.height, AllPlanes, ZPixmap);
    if (image) {
      m_width = attributes.width;
      m_height = attributes.height;
      m_pixels.resize(static_cast<size_t>(m_width) * m_height);
      // Pixels are stored row by row: in a picture 100 wide, x = 3, y = 2 lands at index 203.
      // XGetPixel takes care of the image's depth and byte order.
      for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x)
          m_pixels[static_cast<size_t>(y) * m_width + x] = XGetPixel(image, x, y);
      XDestroyImage(image);
    }
  }
  XCloseDisplay(display);
}

vuFakeInput::vuFakeInput() : m_display(XOpenDisplay(nullptr)) {}

vuFakeInput::vuFakeInput(uint64_t window) : vuFakeInput() {
  if (m_display) Focus(window);
}

vuFakeInput::~vuFakeInput() {
  if (m_display) XCloseDisplay(m_display);
}

// Needs an open display. XSync waits until the server has handled the requests, so input sent
// afterwards comes after the focus change.
void vuFakeInput::Focus(uint64_t window) {
  XRaiseWindow(m_display, static_cast<Window>(window));
  XSetInputFocus(m_display, static_cast<Window>(window), RevertToParent, CurrentTime);
  XSync(m_display, False);
}

// The modifier goes down before the key and up after it, so the key arrives modified. With
// NoSymbol, or a modifier that has no key code, the key is sent alone.
void vuFakeInput::Key(unsigned long key, unsigned long modifier) {
  KeyCode code = XKeysymToKeycode(m_display, key);
  KeyCode modifierCode = modifier != NoSymbol ? XKeysymToKeycode(m_display, modifier) : 0;
  if (modifierCode) XTestFakeKeyEvent(m_display, modifierCode, True, CurrentTime);
  XTestFakeKeyEvent(m_display, code, True, CurrentTime);
  XTestFakeKeyEvent(m_display, code, False, CurrentTime);
  if (modifierCode) XTestFakeKeyEvent(m_display, modifierCode, False, CurrentTime);
  XSync(m_display, False);
}

// XTest moves the pointer in root coordinates, so the window's own are translated first: for a
// window at (100, 50), a click at (10, 20) goes to (110, 70). Screen -1 means the one the pointer
// is on.
void vuFakeInput::Click(uint64_t window, int x, int y, unsigned button) {
  Window child;
  int rootX = 0, rootY = 0;
  XTranslateCoordinates(m_display, static_cast<Window>(window), DefaultRootWindow(m_display), x, y,
                        &rootX, &rootY, &child);
  XTestFakeMotionEvent(m_display, -1, rootX, rootY, CurrentTime);
  XTestFakeButtonEvent(m_display, button, True, CurrentTime);
  XTestFakeButtonEvent(m_display, button, False, CurrentTime);
  XSync(m_display, False);
}

namespace {

// A width of 0 accepts any width. The zero window is ruled out before Xlib is asked about it.
bool Viewable(Display* display, uint64_t window, int width) {
  XWindowAttributes attributes;
  return window && XGetWindowAttributes(display, static_cast<Window>(window), &attributes) &&
         attributes.map_state == IsViewable && (width == 0 || attributes.width == width);
}

}  // namespace

// Returns the child's pid, or -1 when fork fails. Later failures show only as the child's exit
// code: 126 if the folder cannot be entered, 127 if the program cannot be started.
int vuLaunchProgram(const vusProgramLaunch& launch) {
  vuTest::ProgramEnvironment set;
  for (const char* folder :
       {"TMPDIR", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DOCUMENTS_DIR"})
    set.emplace_back(folder, launch.home);
  set.emplace_back("VU_HEADLESS", "1");
  set.emplace_back("ALSOFT_DRIVERS", "null");
  set.insert(set.end(), launch.environment.begin(), launch.environment.end());
  std::vector<std::string> environment = vuTest::EnvironmentWith(set, launch.unset);
  // argv and envp point into the strings of launch and environment, which must stay unchanged
  // until execve. Both are built before fork, because a child forked from a threaded process
  // should not allocate: another thread may have held the heap lock.
  std::vector<char*> envp, argv{const_cast<char*>(launch.program.c_str())};
  for (std::string& e : environment) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  for (const std::string& a : launch.arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The child inherits this process's stderr only if no file is named and the variable is set.
  const bool keepErrors = launch.stderrFile.empty() && std::getenv("VU_TEST_KEEP_STDERR");
  const char* out = launch.stdoutFile.empty() ? "/dev/null" : launch.stdoutFile.c_str();
  const char* err = launch.stderrFile.empty() ? "/dev/null" : launch.stderrFile.c_str();

  const pid_t pid = fork();
  if (pid != 0) return pid;
  // Done before the opens and execve, so relative output and program paths are resolved from
  // launch.folder.
  if (chdir(launch.folder.c_str()) != 0) _exit(126);
  const int outFile = open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (outFile >= 0) dup2(outFile, 1);
  if (!keepErrors) {
    const int errFile = open(err, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (errFile >= 0) dup2(errFile, 2);
  }
  execve(argv[0], argv.data(), envp.data());
  // Reached only when execve fails. _exit skips the exit handlers and stdio buffers copied from
  // the parent.
  _exit(127);
}

// Reaps the child once it has ended, stores its raw wait status and sets pid to -1, so later calls
// return false and leave status alone.
bool vuChildRunning(int& pid, int& status) {
  if (pid <= 0) return false;
  int ended = 0;
  if (waitpid(pid, &ended, WNOHANG) == pid) {
    status = ended;
    pid = -1;
    return false;
  }
  return true;
}

int vuWaitForChildExit(int& pid, int& status, int seconds) {
  const auto end = std::chrono::steady_clock::now() + vuTest::ScaledWait(seconds);
  while (vuChildRunning(pid, status) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // A pid still set means time ran out: the child is left running and -1 is returned. Otherwise a
  // death by signal is reported as in a shell, so signal 9 gives 137.
  if (pid > 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool vuWindowViewable(uint64_t window) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  const bool viewable = Viewable(display, window, 0);
  XCloseDisplay(display);
  return viewable;
}

uint64_t vuWaitForViewableWindow(const std::string& title, int width, int seconds,
                                 const std::function<bool()>& running) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 0;
  uint64_t found = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  // Calling running() each round ends the wait early once the caller reports the program gone. A
  // window found by title but not yet viewable, or of another width, is looked up again after 20
  // ms; 0 is returned if none qualifies.
  while (!found && std::chrono::steady_clock::now() < end && running()) {
    const uint64_t candidate = FindXWindowByName(title);
    if (Viewable(display, candidate, width))
      found = candidate;
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  XCloseDisplay(display);
  return found;
}
