#include "platform/vuPlatformWindow.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>
#include <sys/syscall.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/vuPlatformQuit.h"

namespace {

struct QueuedMessage {
  uint32_t message;
  uint32_t wparam;
  int32_t lparam;
};

// SDL keeps data per thread (its error text) and frees it by itself only on
// the threads it starts; a thread of ours that called SDL gives it back when
// it ends.
struct SdlThreadData {
  ~SdlThreadData() { SDL_TLSCleanup(); }
};

// Every SDL call and the window registry go through this lock.
std::recursive_mutex& SdlLock() {
  static auto* lock = new std::recursive_mutex;
  thread_local SdlThreadData threadData;
  (void)threadData;
  return *lock;
}

uint32_t CurrentThreadId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

bool g_videoReady = false;

// The display went away (its server ended, the session closed): nothing can be
// drawn or read any more, and Xlib's own handler exit()s, running the static
// destructors under the threads still at work. The program ends at once with
// a line saying why and the failure code.
// The line begins with the program's name, as every line a program writes on
// standard error does; made when the display opens, so the handler only writes.
// The program's name, for the lines this layer writes on standard error.
char g_programName[256] = "";
char g_displayLostLine[320] = "The connection to the display was lost: the program ends.\n";

void PrepareDisplayLostLine() {
  char path[256];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return;
  path[length] = '\0';
  const char* slash = std::strrchr(path, '/');
  std::snprintf(g_programName, sizeof g_programName, "%s", slash ? slash + 1 : path);
  std::snprintf(g_displayLostLine, sizeof g_displayLostLine,
                "%s: the connection to the display was lost: the program ends.\n", g_programName);
}

// Set by the handler that runs as the process exits: the exit's code and the
// thread running it.
std::atomic<bool> g_exiting{false};
std::atomic<int> g_exitCode{0};
std::atomic<pid_t> g_exitingThread{0};
std::atomic<bool> g_displayLost{false};

void NoteTheExit(int code, void*) {
  g_exitCode = code;
  g_exitingThread = static_cast<pid_t>(syscall(SYS_gettid));
  g_exiting = true;
}

// Xlib's handler of a lost connection must not return. Whichever thread and
// connection meet the display's end (the window library's, OGRE's, the
// window watch's, on the frame loop asking whether a window was taken away
// or on the watch's own thread), the process ends at once: the line written
// and _exit(1) on that thread, which needs no lock another thread may hold.
// The logs write through each line. A second thread meeting the end stops
// until the first has ended the process. As the process exits, the display
// going changes nothing: the exit's own thread ends it with the exit's code,
// any other thread stops and is ended by the exit.
int DisplayLost(Display*) {
  if (g_exiting.load()) {
    if (static_cast<pid_t>(syscall(SYS_gettid)) == g_exitingThread.load()) _exit(g_exitCode.load());
    for (;;) pause();
  }
  if (g_displayLost.exchange(true))
    for (;;) pause();
  const ssize_t written = write(2, g_displayLostLine, std::strlen(g_displayLostLine));
  (void)written;
  _exit(1);
}

void WriteLine(const std::string& line) {
  const ssize_t written = write(2, line.data(), line.size());
  (void)written;
}

// ---------------------------------------------------------------- X errors
//
// Xlib's own handler of an X error exit()s on whichever thread read it (a
// drawing thread inside the GL driver, holding the driver's lock): the
// process's exit handlers then run under threads still at work, and hang or
// crash. This layer's handler never ends the process. An error about a
// window or drawable that does not exist concerns a window being made or
// taken down (another client destroyed it; the watch below ends the program
// as a close does): it is only written, after a second, when no window was
// taken away. Any other error is written once and ends the program through
// its normal shut-down on the main thread, with the failure code.

// The window watch's connection (below), which makes no request of its own.
std::atomic<Display*> g_watchDisplay{nullptr};

std::atomic<bool> g_windowTakenAway{false};
std::atomic<bool> g_errorReported{false};
std::atomic<bool> g_windowErrorReported{false};

// What the handler and the window watch's thread share, never freed: both
// may run as the process ends.
struct ErrorState {
  std::mutex lock;
  std::string pendingWindowError;  // the first window error not yet written
  std::chrono::steady_clock::time_point pendingSince;
  std::string pendingError;  // the first other error, not yet acted on
  std::chrono::steady_clock::time_point pendingErrorSince;
  std::map<int, std::string> extensionNames;  // by request number
};

ErrorState& Errors() {
  static ErrorState* state = new ErrorState;
  return *state;
}

// The server's extensions by their request number (the same on every
// connection), read when the display opens: a handler may make no request.
void ReadExtensionNames(Display* display) {
  int count = 0;
  char** names = XListExtensions(display, &count);
  for (int i = 0; i < count; ++i) {
    int major = 0, event = 0, error = 0;
    if (XQueryExtension(display, names[i], &major, &event, &error))
      Errors().extensionNames[major] = names[i];
  }
  if (names) XFreeExtensionList(names);
}

// The request an error is about: Xlib's name of it ("X_GLXGetDrawableAttributes")
// and its numbers.
std::string RequestName(Display* display, const XErrorEvent& error) {
  char name[128] = "";
  std::string key = std::to_string(error.request_code);
  const std::map<int, std::string>& extensions = Errors().extensionNames;
  auto extension = extensions.find(error.request_code);
  if (extension != extensions.end())
    key = extension->second + "." + std::to_string(error.minor_code);
  XGetErrorDatabaseText(display, "XRequest", key.c_str(), "", name, sizeof name);
  const std::string numbers =
      std::to_string(error.request_code) + "." + std::to_string(error.minor_code);
  return *name ? std::string(name) + " (" + numbers + ")" : "request " + numbers;
}

// Errors about a window or drawable the server does not know. Making a
// context current on a window that is gone can also answer GLXBadContext.
bool IsWindowError(const std::string& name, const std::string& request) {
  static const char* const kWindowErrors[] = {"BadWindow",           "BadDrawable",
                                              "GLXBadDrawable",      "GLXBadWindow",
                                              "GLXBadCurrentWindow", "GLXBadCurrentDrawable"};
  for (const char* known : kWindowErrors)
    if (name == known) return true;
  return name == "GLXBadContext" && request.find("MakeC") != std::string::npos;
}

int XErrorOccurred(Display* display, XErrorEvent* error) {
  char text[128] = "";
  XGetErrorText(display, error->error_code, text, sizeof text);
  std::string name(text);
  name = name.substr(0, name.find(' '));
  char resource[32];
  std::snprintf(resource, sizeof resource, "0x%lx", error->resourceid);
  const std::string request = RequestName(display, *error);
  const std::string what =
      std::string(g_programName) + ": X error " + name + " on " + request + " for resource " + resource;
  // Whatever follows a window taken away (its GC, its GL context) says nothing new.
  if (g_windowTakenAway) return 0;
  if (IsWindowError(name, request)) {
    ErrorState& errors = Errors();
    std::lock_guard<std::mutex> lock(errors.lock);
    if (errors.pendingWindowError.empty()) {
      errors.pendingWindowError = what + ", a window that does not exist: the program goes on.\n";
      errors.pendingSince = std::chrono::steady_clock::now();
    }
    return 0;
  }
  if (g_watchDisplay.load()) {
    // Acted on by the window watch a moment later, unless that moment shows a
    // window taken away (the error was one of its consequences).
    ErrorState& errors = Errors();
    std::lock_guard<std::mutex> lock(errors.lock);
    if (errors.pendingError.empty()) {
      errors.pendingError = what + ": the program ends.\n";
      errors.pendingErrorSince = std::chrono::steady_clock::now();
    }
    return 0;
  }
  if (!g_errorReported.exchange(true)) WriteLine(what + ": the program ends.\n");
  PlatformRequestQuit(true);
  return 0;
}

// Acts on the errors left waiting: another error ends the program after half
// a second, a window error is written after a second, neither when a window
// was taken away meanwhile (its line says it all).
void WritePendingWindowError() {
  std::string line, fatal;
  {
    ErrorState& errors = Errors();
    std::lock_guard<std::mutex> lock(errors.lock);
    const auto now = std::chrono::steady_clock::now();
    if (!errors.pendingError.empty() && now - errors.pendingErrorSince >= std::chrono::milliseconds(500))
      fatal.swap(errors.pendingError);
    if (!errors.pendingWindowError.empty() && now - errors.pendingSince >= std::chrono::seconds(1))
      line.swap(errors.pendingWindowError);
  }
  if (g_windowTakenAway) return;
  if (!fatal.empty()) {
    if (!g_errorReported.exchange(true)) WriteLine(fatal);
    PlatformRequestQuit(true);
  }
  if (!line.empty() && !g_windowErrorReported.exchange(true)) WriteLine(line);
}

// ---------------------------------------------------------------- taken away
//
// A window destroyed by another client: SDL says nothing of it, and its owner
// may not read its events for a long while (a start under way). A thread with
// a connection of its own watches each top-level window of the program; when
// one goes, the program ends as it does on a close, with one line saying so.
// Its state is never freed: the thread runs to the process's end.

struct WindowWatch {
  std::mutex lock;
  Display* display = nullptr;  // the watch's own connection
  Display* windows = nullptr;  // SDL's, whose loss ends the program otherwise
  std::map<unsigned long, std::string> titles;  // watched window -> its title
  std::set<unsigned long> gone;  // windows taken away
};

WindowWatch& Watch() {
  static WindowWatch* watch = new WindowWatch;
  return *watch;
}

void WindowTakenAway(const std::string& title) {
  WindowWatch& watch = Watch();
  Display* windows = nullptr;
  {
    std::lock_guard<std::mutex> lock(watch.lock);
    windows = watch.windows;
  }
  if (windows) {
    // A window goes with its connection cut too: that is the display-lost
    // case, which a request on the connection finds (and ends the program).
    std::lock_guard<std::recursive_mutex> lock(SdlLock());
    XSync(windows, False);
  }
  if (!g_windowTakenAway.exchange(true))
    WriteLine(std::string(g_programName) + ": the window \"" + title +
              "\" was taken away: the program ends.\n");
  PlatformRequestQuit(false);
}

// Test seam (VU_TEST_TAKEN_AWAY_MEETS_DISPLAY_END): the watch's thread leaves
// its connection alone, and a window's IsTakenAway waits (at most a minute)
// until that connection has ended before it asks the server, so that the
// frame loop asking meets the display's end on the watch's connection.
bool TakenAwayMeetsDisplayEnd() {
  static const bool set = [] {
    const char* value = std::getenv("VU_TEST_TAKEN_AWAY_MEETS_DISPLAY_END");
    return value && *value && std::strcmp(value, "0") != 0;
  }();
  return set;
}

void WaitForTheWatchConnectionToEnd() {
  WindowWatch& watch = Watch();
  int fd = -1;
  {
    std::lock_guard<std::mutex> lock(watch.lock);
    if (watch.display) fd = ConnectionNumber(watch.display);
  }
  if (fd < 0) return;
  // Events waiting to be read do not wake it: only the server's hang-up.
  pollfd ended{fd, POLLRDHUP, 0};
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < end) {
    ended.revents = 0;
    if (poll(&ended, 1, 100) > 0 && (ended.revents & (POLLRDHUP | POLLHUP | POLLERR))) return;
  }
}

void RunWindowWatch() {
  WindowWatch& watch = Watch();
  Display* display = watch.display;
  while (TakenAwayMeetsDisplayEnd()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    WritePendingWindowError();
  }
  for (;;) {
    pollfd ready{ConnectionNumber(display), POLLIN, 0};
    poll(&ready, 1, 100);
    for (;;) {
      std::string title;
      {
        // An event read and its window marked under one lock: IsTakenAway
        // never sees the one without the other.
        std::lock_guard<std::mutex> lock(watch.lock);
        if (XPending(display) <= 0) break;
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != DestroyNotify) continue;
        auto found = watch.titles.find(event.xdestroywindow.window);
        if (found == watch.titles.end()) continue;
        title = found->second;
        watch.titles.erase(found);
        watch.gone.insert(event.xdestroywindow.window);
      }
      WindowTakenAway(title);
    }
    WritePendingWindowError();
  }
}

// The watch's connection to the display named `name` and its thread; the
// server's extensions are read through it.
void StartWindowWatch(const char* name) {
  WindowWatch& watch = Watch();
  std::lock_guard<std::mutex> lock(watch.lock);
  if (watch.display) return;
  watch.display = XOpenDisplay(name);
  if (!watch.display) return;
  g_watchDisplay = watch.display;
  ReadExtensionNames(watch.display);
  std::thread(&RunWindowWatch).detach();
}

// Watches a new top-level window (SDL's connection `windows` made it and waited for it).
void WatchWindow(Display* windows, unsigned long window, const std::string& title) {
  WindowWatch& watch = Watch();
  std::lock_guard<std::mutex> lock(watch.lock);
  if (!watch.display) return;
  watch.windows = windows;
  watch.titles[window] = title;
  XSelectInput(watch.display, window, StructureNotifyMask);
  XFlush(watch.display);
}

void UnwatchWindow(unsigned long window) {
  WindowWatch& watch = Watch();
  std::lock_guard<std::mutex> lock(watch.lock);
  watch.titles.erase(window);
  watch.gone.erase(window);
}

// Asked right before the window is used: the server's word up to now, not
// only what the watch's thread has read so far.
bool IsTakenAway(unsigned long window) {
  WindowWatch& watch = Watch();
  std::string title;
  {
    std::lock_guard<std::mutex> lock(watch.lock);
    if (watch.gone.count(window)) return true;
    auto found = watch.titles.find(window);
    if (found == watch.titles.end()) return false;
    XSync(watch.display, False);
    XEvent event;
    if (!XCheckTypedWindowEvent(watch.display, window, DestroyNotify, &event)) return false;
    title = found->second;
    watch.titles.erase(found);
    watch.gone.insert(window);
  }
  WindowTakenAway(title);
  return true;
}

bool EnsureVideo(std::string* error) {
  std::lock_guard<std::recursive_mutex> lock(SdlLock());
  if (g_videoReady) return true;
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    if (error) *error = "no display (DISPLAY is not set)";
    return false;
  }
  // Xlib is used from several threads (this layer, OGRE's GL windows).
  static const Status threads = XInitThreads();
  (void)threads;
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  // Before the window library's start, whose connections make many requests:
  // a display that ends meanwhile is met by this handler, not Xlib's own.
  static const bool prepared = [] {
    PrepareDisplayLostLine();
    XSetIOErrorHandler(&DisplayLost);
    // Runs before the exit handlers registered earlier (a test's X server
    // ended with its process).
    on_exit(&NoteTheExit, nullptr);
    return true;
  }();
  (void)prepared;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    if (error) *error = std::string("display ") + display + " cannot be opened: " + SDL_GetError();
    return false;
  }
  // After the window library's start, which sets a handler of its own that
  // hands errors on to Xlib's.
  StartWindowWatch(display);
  XSetErrorHandler(&XErrorOccurred);
  g_videoReady = true;
  return true;
}

uint32_t VirtualKeyOf(SDL_Keycode key) {
  if (key >= SDLK_a && key <= SDLK_z) return static_cast<uint32_t>('A' + (key - SDLK_a));
  if (key >= SDLK_0 && key <= SDLK_9) return static_cast<uint32_t>(key);
  switch (key) {
    case SDLK_BACKSPACE: return vucVirtualKey_Back;
    case SDLK_TAB: return vucVirtualKey_Tab;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return vucVirtualKey_Return;
    case SDLK_ESCAPE: return vucVirtualKey_Escape;
    case SDLK_SPACE: return vucVirtualKey_Space;
    default: break;
  }
  if (key > 32 && key < 127) return static_cast<uint32_t>(key);
  // Keys without a character: their scan code beyond the ASCII range.
  return 0x100u + static_cast<uint32_t>(SDL_GetScancodeFromKey(key) & 0xFF);
}

// The X display of the window; null when SDL does not run on X11.
Display* X11DisplayOf(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
  return info.info.x11.display;
}

// The X window of an SDL window; 0 when SDL does not run on X11.
unsigned long X11WindowOf(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
  return info.info.x11.window;
}

// SDL waits for the server's word that a window it shows or hides was mapped
// or unmapped, which never comes for a window another client destroyed:
// changes to such a window are left out.
bool Gone(SDL_Window* window) { return IsTakenAway(X11WindowOf(window)); }

// A window SDL destroys is hidden first: for one already destroyed, SDL is
// handed the word it waits for.
void LetSdlSeeItUnmapped(SDL_Window* window) {
  Display* display = X11DisplayOf(window);
  if (!display) return;
  XEvent event{};
  event.xunmap.type = UnmapNotify;
  event.xunmap.display = display;
  event.xunmap.event = event.xunmap.window = X11WindowOf(window);
  XPutBackEvent(display, &event);
}

// A window manager of today's desktops announces itself on the root window.
// Without one, nobody acts on requests such as iconify or full screen.
bool WindowManagerRuns(Display* display) {
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  ::Window announced = None;
  const ::Window root = DefaultRootWindow(display);
  if (XGetWindowProperty(display, root, check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                         &after, &data) == Success &&
      data && type == XA_WINDOW && format == 32 && count == 1)
    announced = static_cast<::Window>(*reinterpret_cast<const unsigned long*>(data));
  if (data) XFree(data);
  if (announced == None) return false;
  // A manager that ended may leave its announcement behind: its window must
  // still be there (looked up among the root's, which raises no error).
  ::Window rootReturn = None, parent = None, *children = nullptr;
  unsigned int childCount = 0;
  if (!XQueryTree(display, root, &rootReturn, &parent, &children, &childCount)) return false;
  const bool runs = std::find(children, children + childCount, announced) != children + childCount;
  if (children) XFree(children);
  return runs;
}

int32_t KeyParam(const SDL_KeyboardEvent& key) {
  uint32_t param = 1;
  param |= (static_cast<uint32_t>(key.keysym.scancode) & 0xFFu) << 16;
  if (key.keysym.mod & KMOD_SHIFT) param |= 1u << 25;
  if (key.keysym.mod & KMOD_CAPS) param |= 1u << 26;
  if (key.keysym.mod & KMOD_CTRL) param |= 1u << 27;
  if (key.keysym.mod & KMOD_ALT) param |= 1u << 29;
  return static_cast<int32_t>(param);
}

uint32_t ButtonsHeld(uint32_t state) {
  uint32_t held = 0;
  if (state & SDL_BUTTON_LMASK) held |= 0x01;
  if (state & SDL_BUTTON_RMASK) held |= 0x02;
  if (state & SDL_BUTTON_MMASK) held |= 0x10;
  return held;
}

int32_t PointParam(int x, int y) {
  return static_cast<int32_t>((static_cast<uint32_t>(y & 0xFFFF) << 16) |
                              static_cast<uint32_t>(x & 0xFFFF));
}

}  // namespace

struct vucPlatformWindow::Impl {
  SDL_Window* window = nullptr;
  uint32_t ownerThread = 0;
  vucWindowProcedure procedure = nullptr;
  void* userData = nullptr;
  std::deque<QueuedMessage> queue;
};

namespace {

// Never freed, as SDL's lock: a thread may still pump messages as the process ends.
std::map<uint32_t, vucPlatformWindow*>& Registry() {
  static auto* registry = new std::map<uint32_t, vucPlatformWindow*>;
  return *registry;
}

}  // namespace

std::unique_ptr<vucPlatformWindow> vucPlatformWindow::Create(const vusPlatformWindowDesc& desc,
                                                             std::string* error) {
  std::lock_guard<std::recursive_mutex> lock(SdlLock());
  if (!EnsureVideo(error)) return nullptr;
  if (desc.width <= 0 || desc.height <= 0) {
    if (error) *error = "window size must be positive";
    return nullptr;
  }
  Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL;
  if (desc.borderless) flags |= SDL_WINDOW_BORDERLESS;
  if (desc.topmost) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
  if (desc.toolWindow) flags |= SDL_WINDOW_SKIP_TASKBAR | SDL_WINDOW_UTILITY;
  SDL_Window* sdlWindow = SDL_CreateWindow(desc.title.c_str(), desc.x, desc.y, desc.width,
                                           desc.height, flags);
  if (!sdlWindow) {
    if (error) *error = SDL_GetError();
    return nullptr;
  }
  // The window exists on the server before anyone else (a GL connection, the
  // watch) hears of it.
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(sdlWindow, &info) && info.subsystem == SDL_SYSWM_X11) {
    XSync(info.info.x11.display, False);
    WatchWindow(info.info.x11.display, info.info.x11.window, desc.title);
  }
  std::unique_ptr<vucPlatformWindow> window(new vucPlatformWindow());
  window->m_impl = std::make_unique<Impl>();
  window->m_impl->window = sdlWindow;
  window->m_impl->ownerThread = CurrentThreadId();
  window->m_id = SDL_GetWindowID(sdlWindow);
  Registry()[window->m_id] = window.get();
  return window;
}

vucPlatformWindow::~vucPlatformWindow() {
  std::lock_guard<std::recursive_mutex> lock(SdlLock());
  Registry().erase(m_id);
  if (m_impl && m_impl->window) {
    if (Gone(m_impl->window)) LetSdlSeeItUnmapped(m_impl->window);
    UnwatchWindow(X11WindowOf(m_impl->window));
    SDL_DestroyWindow(m_impl->window);
  }
}

uint64_t vucPlatformWindow::GetNativeHandle() const {
  std::lock_guard<std::recursive_mutex> lock(SdlLock());
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(m_impl->window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
  return static_cast<uint64_t>(info.info.x11.window);
}

vucWindowProcedure vucPlatformWindow::SetProcedure(vucWindowProcedure procedure) {
  std::lock_guard<std::recursive_mutex> lock(SdlLock());
  vucWindowProcedure previous = m_impl->procedure;
  m_impl->procedure = procedure;
  return previous;
}

vucWindowProcedure vucPlatformWindow::GetProcedure() const {
  std::lock_guard<std::recursive_mutex> lock(SdlLock());
  return m_impl->procedure;
}

void vucPlatformWindow::SetUserData(void* userData) {
  std::lock_guard<std::recursive_mutex> lock(SdlLock());
  m_impl->userData = userData;
}

void* vucPlatformWindow::GetUserData() const {
  std::lock_guard<std::recursive_mutex> lock(SdlLock());
  return m_impl->userData;
}

int32_t vucPlatformWindow::Send(uint32_t message, uint32_t wparam, int32_t lparam) {
  vucWindowProcedure procedure = GetProcedure();
  return procedure ? procedure(this, message, wparam, lparam) : 0;
}

bool vucPlatformWindow::Post(uint32_t message, uint32_t wparam, int32_t lparam) {
  std::lock_guard<std::recursive_mutex> lock(SdlLock());
  if (m_impl->queue.size() >= MaxQueuedMessages) return false;
  m_impl->queue.push_back(QueuedMessage{message, wparam, lparam});
  return true;
}

bool vucPlatformWindow::IsTakenAway() const {
  if (TakenAwayMeetsDisplayEnd()) WaitForTheWatchConnectionToEnd();
  std::lock_guard<std::recursive_mutex> lock(SdlLock());
  return Gone(m_impl->window);
}

void vucPlatformWindow::Show() {
  std::lock_guard<std::recursive_mutex> lock(SdlLock());
  if (Gone(m_impl->window)) return;
  SDL_ShowWindow(m_impl->window);
}

void vucPlatformWindow::Hide() {
  std::lock_guard<std::recursive_mutex> lock(SdlLock());
  if (Gone(m_impl->window)) return;
  SDL_HideWindow(m_impl->window);
}

void vucPlatformWindow::Minimize() {
  std::lock_guard<std::recursive_mutex> lock(SdlLock());
  if (Gone(m_impl->window)) return;
  SDL_Window* window = m_impl->window;
  SDL_MinimizeWindow(window);
  Display* display = X11DisplayOf(window);
  if (!display || !WindowManagerRuns(display)) return;
  // The window manager iconifies the window when it gets to it: a restore
  // asked before SDL has seen that would find nothing to restore, and the
  // window would stay iconified. Events read meanwhile stay queued for PumpMessages.
  const Uint32 end = SDL_GetTicks() + 1000;
  while (!(SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) &&
         static_cast<int32_t>(end - SDL_GetTicks()) > 0) {
    SDL_PumpEvents();
    if (!(SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED)) SDL_Delay(5);
  }
}

void vucPlatformWindow::Restore() {
  std::lock_guard<std::recursive_mutex> lock(SdlLock());
  if (Gone(m_impl->window)) return;
  SDL_RestoreWindow(m_impl->window);
}

bool vucPlatformWindow::IsShown() const {
  std::lock_guard<std::recursive_mutex> lock(SdlLock());
  return (SDL_GetWindowFlags(m_impl->window) & SDL_WINDOW_SHOWN) != 0;
}

void vucPlatformWindow::SetFullScreen(bool fullScreen) {
  std::lock_guard<std::recursive_mutex> lock(SdlLock());
  if (Gone(m_impl->window)) return;
  SDL_Window* window = m_impl->window;
  Display* display = X11DisplayOf(window);
  if (display && WindowManagerRuns(display)) {
    // A window manager keeps a moved and resized window in its frame, and
    // its panels above it: its own full-screen state covers the screen.
    SDL_SetWindowFullscreen(window, fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    return;
  }
  // Left over from a window manager that has gone since.
  if (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) SDL_SetWindowFullscreen(window, 0);
  if (!fullScreen) return;
  SDL_Rect bounds;
  const int index = SDL_GetWindowDisplayIndex(window);
  if (SDL_GetDisplayBounds(index < 0 ? 0 : index, &bounds) != 0) return;
  SDL_SetWindowBordered(window, SDL_FALSE);
  SDL_SetWindowPosition(window, bounds.x, bounds.y);
  SDL_SetWindowSize(window, bounds.w, bounds.h);
}

void vucPlatformWindow::SetBordered(bool bordered) {
  std::lock_guard<std::recursive_mutex> lock(SdlLock());
  if (Gone(m_impl->window)) return;
  SDL_SetWindowBordered(m_impl->window, bordered ? SDL_TRUE : SDL_FALSE);
}

void vucPlatformWindow::SetPosition(int x, int y) {
  std::lock_guard<std::recursive_mutex> lock(SdlLock());
  if (Gone(m_impl->window)) return;
  SDL_SetWindowPosition(m_impl->window, x, y);
}

void vucPlatformWindow::SetClientSize(int width, int height) {
  std::lock_guard<std::recursive_mutex> lock(SdlLock());
  if (Gone(m_impl->window)) return;
  SDL_SetWindowSize(m_impl->window, width, height);
}

void vucPlatformWindow::GetClientSize(int& width, int& height) const {
  std::lock_guard<std::recursive_mutex> lock(SdlLock());
  SDL_GetWindowSize(m_impl->window, &width, &height);
}

void vucPlatformWindow::GetPosition(int& x, int& y) const {
  std::lock_guard<std::recursive_mutex> lock(SdlLock());
  SDL_GetWindowPosition(m_impl->window, &x, &y);
}

void vucPlatformWindow::Sync() {
  std::lock_guard<std::recursive_mutex> lock(SdlLock());
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(m_impl->window, &info) && info.subsystem == SDL_SYSWM_X11)
    XSync(info.info.x11.display, False);
}

bool vucPlatformWindow::PaintBGR(const uint8_t* pixels, int width, int height, int stride) {
  if (!pixels || width <= 0 || height <= 0 || stride < width * 3) return false;
  std::lock_guard<std::recursive_mutex> lock(SdlLock());
  if (Gone(m_impl->window)) return false;
  SDL_Surface* target = SDL_GetWindowSurface(m_impl->window);
  if (!target) return false;
  // SDL names byte orders from the low address: B, G, R is BGR24.
  SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<uint8_t*>(pixels), width, height, 24, stride, SDL_PIXELFORMAT_BGR24);
  if (!source) return false;
  const bool painted = SDL_BlitSurface(source, nullptr, target, nullptr) == 0 &&
                       SDL_UpdateWindowSurface(m_impl->window) == 0;
  SDL_FreeSurface(source);
  return painted;
}

bool vucPlatformWindow::ReadClientPixels(std::vector<uint8_t>& rgb, int& width,
                                         int& height) const {
  std::lock_guard<std::recursive_mutex> lock(SdlLock());
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(m_impl->window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  Display* display = info.info.x11.display;
  const ::Window handle = info.info.x11.window;
  XSync(display, False);
  // Reading a window that is not viewable is a protocol error, which would end the process.
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, handle, &attributes) || attributes.map_state != IsViewable ||
      attributes.width <= 0 || attributes.height <= 0)
    return false;
  XImage* image = XGetImage(display, handle, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (!image) return false;
  width = attributes.width;
  height = attributes.height;
  rgb.resize(static_cast<size_t>(width) * height * 3);
  // A channel of the pixels: its mask, where it starts and its largest value.
  struct Channel {
    unsigned long mask = 0, top = 1;
    int shift = 0;
    explicit Channel(unsigned long m) : mask(m) {
      if (!mask) return;
      while (!((mask >> shift) & 1)) ++shift;
      top = mask >> shift;
    }
    uint8_t Of(unsigned long pixel) const {
      return static_cast<uint8_t>(((pixel & mask) >> shift) * 255 / top);
    }
  };
  const Channel red(image->red_mask), green(image->green_mask), blue(image->blue_mask);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      uint8_t* out = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      out[0] = red.Of(pixel);
      out[1] = green.Of(pixel);
      out[2] = blue.Of(pixel);
    }
  XDestroyImage(image);
  return true;
}

int vucPlatformWindow::PumpMessages() {
  std::vector<std::pair<uint32_t, QueuedMessage>> due;
  {
    std::lock_guard<std::recursive_mutex> lock(SdlLock());
    if (!g_videoReady) return 0;
    SDL_PumpEvents();
    SDL_Event event;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
      uint32_t windowId = 0;
      QueuedMessage message{0, 0, 0};
      switch (event.type) {
        case SDL_WINDOWEVENT:
          if (event.window.event != SDL_WINDOWEVENT_CLOSE) continue;
          windowId = event.window.windowID;
          message.message = vucWindowMessage_Close;
          break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
          bool alt = (event.key.keysym.mod & KMOD_ALT) != 0;
          bool down = event.type == SDL_KEYDOWN;
          windowId = event.key.windowID;
          message.message = alt ? (down ? vucWindowMessage_SysKeyDown : vucWindowMessage_SysKeyUp)
                                : (down ? vucWindowMessage_KeyDown : vucWindowMessage_KeyUp);
          message.wparam = VirtualKeyOf(event.key.keysym.sym);
          message.lparam = KeyParam(event.key);
          break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
          bool down = event.type == SDL_MOUSEBUTTONDOWN;
          bool doubleClick = down && event.button.clicks >= 2 && event.button.clicks % 2 == 0;
          uint32_t base;
          switch (event.button.button) {
            case SDL_BUTTON_LEFT: base = vucWindowMessage_LButtonDown; break;
            case SDL_BUTTON_RIGHT: base = vucWindowMessage_RButtonDown; break;
            case SDL_BUTTON_MIDDLE: base = vucWindowMessage_MButtonDown; break;
            default: continue;
          }
          windowId = event.button.windowID;
          message.message = base + (down ? (doubleClick ? 2 : 0) : 1);
          message.wparam = ButtonsHeld(SDL_GetMouseState(nullptr, nullptr));
          message.lparam = PointParam(event.button.x, event.button.y);
          break;
        }
        case SDL_MOUSEMOTION:
          windowId = event.motion.windowID;
          message.message = vucWindowMessage_MouseMove;
          message.wparam = ButtonsHeld(event.motion.state);
          message.lparam = PointParam(event.motion.x, event.motion.y);
          break;
        default:
          continue;
      }
      auto found = Registry().find(windowId);
      if (found == Registry().end()) continue;
      std::deque<QueuedMessage>& queue = found->second->m_impl->queue;
      if (queue.size() < MaxQueuedMessages) queue.push_back(message);
    }
    uint32_t self = CurrentThreadId();
    for (auto& entry : Registry()) {
      Impl& impl = *entry.second->m_impl;
      if (impl.ownerThread != self) continue;
      for (const QueuedMessage& message : impl.queue) due.emplace_back(entry.first, message);
      impl.queue.clear();
    }
  }
  // Procedures run without the lock: they may call back into this layer.
  int handed = 0;
  for (const auto& entry : due) {
    vucPlatformWindow* window = nullptr;
    {
      std::lock_guard<std::recursive_mutex> lock(SdlLock());
      auto found = Registry().find(entry.first);
      if (found != Registry().end()) window = found->second;
    }
    if (!window) continue;
    window->Send(entry.second.message, entry.second.wparam, entry.second.lparam);
    ++handed;
  }
  return handed;
}

bool vucPlatformWindow::GetScreenSize(int& width, int& height) {
  std::lock_guard<std::recursive_mutex> lock(SdlLock());
  if (!EnsureVideo(nullptr)) return false;
  SDL_Rect bounds;
  if (SDL_GetDisplayBounds(0, &bounds) != 0) return false;
  width = bounds.w;
  height = bounds.h;
  return true;
}

bool vucPlatformWindow::GetWorkAreaSize(int& width, int& height) {
  std::lock_guard<std::recursive_mutex> lock(SdlLock());
  if (!EnsureVideo(nullptr)) return false;
  SDL_Rect bounds;
  if (SDL_GetDisplayUsableBounds(0, &bounds) != 0) return false;
  width = bounds.w;
  height = bounds.h;
  return true;
}

void vucPlatformWindow::ShowCursor(bool show) {
  std::lock_guard<std::recursive_mutex> lock(SdlLock());
  if (g_videoReady) SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

bool vucPlatformWindow::TranslateKey(uint32_t wparam, int32_t lparam, char& character) {
  uint32_t param = static_cast<uint32_t>(lparam);
  if (param & (1u << 27)) return false;  // Ctrl
  bool shift = (param & (1u << 25)) != 0;
  bool caps = (param & (1u << 26)) != 0;
  if (wparam >= 'A' && wparam <= 'Z') {
    character = static_cast<char>(shift != caps ? wparam : wparam - 'A' + 'a');
    return true;
  }
  if (wparam == vucVirtualKey_Back || wparam == vucVirtualKey_Tab ||
      wparam == vucVirtualKey_Return || wparam == vucVirtualKey_Escape ||
      wparam == vucVirtualKey_Space) {
    character = static_cast<char>(wparam);
    return true;
  }
  if (wparam >= '0' && wparam <= '9' && shift) {
    static const char shifted[] = ")!@#$%^&*(";
    character = shifted[wparam - '0'];
    return true;
  }
  if (wparam > 32 && wparam < 127) {
    character = static_cast<char>(wparam);
    return true;
  }
  return false;
}

bool vucPlatformWindow::IsDisplayAvailable(std::string* reason) { return EnsureVideo(reason); }

void vucPlatformWindow::RestoreXErrorHandler() {
  std::lock_guard<std::recursive_mutex> lock(SdlLock());
  if (g_videoReady) XSetErrorHandler(&XErrorOccurred);
}
