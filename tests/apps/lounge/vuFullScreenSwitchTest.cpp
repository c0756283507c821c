// Full screen and back (Alt+Return) in each program of the family on its
// sample, on the test's own X server, with no window manager and under one
// (openbox, started by the test): in full screen the movie fills the screen
// at its own aspect between black bars, back in the window the whole movie
// again, each picture read back from the X server and compared with the
// movie's own pictures where they must stand (quillon's covers the screen).

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/apps/lounge/vuSampleProgramRun.h"

// The X headers come last: their macros break the OpenCV headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using namespace vuSampleRun;

// Where a window of windowWidth x windowHeight shows the movie: as large as
// fits, centred, on whole pixels; or stretched over the whole window.
struct FullScreenFit {
  double scaleX = 1, scaleY = 1;
  int left = 0, top = 0, width = 0, height = 0;
  FullScreenFit(const MoviePictures& movie, int windowWidth, int windowHeight, bool keepAspect) {
    scaleX = static_cast<double>(windowWidth) / movie.width;
    scaleY = static_cast<double>(windowHeight) / movie.height;
    if (keepAspect) scaleX = scaleY = std::min(scaleX, scaleY);
    width = static_cast<int>(std::lround(movie.width * scaleX));
    height = static_cast<int>(std::lround(movie.height * scaleY));
    left = (windowWidth - width) / 2;
    top = (windowHeight - height) / 2;
  }
  /// The window's pixel over the centre of movie pixel (x, y).
  vuRgb At(const vuWindowPicture& picture, double x, double y) const {
    return picture.At(static_cast<int>(std::lround(left + scaleX * (x + 0.5) - 0.5)),
                      static_cast<int>(std::lround(top + scaleY * (y + 0.5) - 0.5)));
  }
};

// What a picture of the window shows, against the movie fitted into it.
struct FullScreenReading {
  int width = 0, height = 0;        // of the window
  int firstRow = -1, lastRow = -1;  // that are not black, down the middle
  int brightestBar = 0;             // largest channel in the bars
  double error = 1e9;               // median difference to the closest movie frame
  std::vector<std::string> faults;
  std::string Text() const {
    char text[160];
    std::snprintf(text, sizeof text,
                  "%dx%d, picture rows %d..%d, bars at most %d, %.0f from the movie", width,
                  height, firstRow, lastRow, brightestBar, error);
    return text;
  }
};

// The picture against the movie shown as large as fits (or stretched, without
// keepAspect) in a window of width x height: the window that size, its bars black, and at a grid of
// movie points reaching the picture's edges the closest movie frame within
// 24 at the median (points where the sample's object may stand do not count).
FullScreenReading ReadFullScreenPicture(const vuWindowPicture& picture, const MoviePictures& movie,
                                        const std::vector<std::vector<double>>& corners,
                                        int width, int height, bool keepAspect = true) {
  FullScreenReading reading;
  if (!picture.Valid()) {
    reading.faults.push_back("the window is not on screen");
    return reading;
  }
  reading.width = picture.Width();
  reading.height = picture.Height();
  if (reading.width != width || reading.height != height) {
    reading.faults.push_back("the window is " + std::to_string(reading.width) + "x" +
                             std::to_string(reading.height) + ", not " + std::to_string(width) +
                             "x" + std::to_string(height));
    return reading;
  }
  for (int y = 0; y < height; ++y) {
    const vuRgb c = picture.At(width / 2, y);
    if (std::max({c.r, c.g, c.b}) <= 8) continue;
    if (reading.firstRow < 0) reading.firstRow = y;
    reading.lastRow = y;
  }
  if (!keepAspect && (reading.firstRow != 0 || reading.lastRow != height - 1))
    reading.faults.push_back("the picture does not cover the window");
  const FullScreenFit fit(movie, width, height, keepAspect);
  // The bars: above and below, or beside, the picture.
  for (int y = 0; y < height; y += 4)
    for (int x = 0; x < width; x += 4) {
      if (x >= fit.left && x < fit.left + fit.width && y >= fit.top && y < fit.top + fit.height)
        continue;
      const vuRgb c = picture.At(x, y);
      reading.brightestBar = std::max({reading.brightestBar, c.r, c.g, c.b});
    }
  if (reading.brightestBar > 8) reading.faults.push_back("the bars are not black");
  constexpr int kColumns = 24, kRows = 18;
  for (size_t k = 0; k < movie.frames.size(); ++k) {
    std::vector<int> differences;
    for (int j = 0; j < kRows; ++j)
      for (int i = 0; i < kColumns; ++i) {
        const double x = 1 + i * (movie.width - 3.0) / (kColumns - 1);
        const double y = 1 + j * (movie.height - 3.0) / (kRows - 1);
        if (InsideCard(corners[k], 1.5, x, y)) continue;
        differences.push_back(Difference(
            fit.At(picture, x, y),
            movie.At(k, static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)))));
      }
    if (differences.size() < 8) continue;
    std::nth_element(differences.begin(), differences.begin() + differences.size() / 2,
                     differences.end());
    reading.error = std::min(reading.error, static_cast<double>(differences[differences.size() / 2]));
  }
  if (reading.error >= 24) reading.faults.push_back("the movie is not shown whole at its place");
  return reading;
}

int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

// A connection to the test's display; a failure to connect is the test's,
// with what the display's server wrote.
Display* OpenTestDisplay() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    const char* name = std::getenv("DISPLAY");
    ADD_FAILURE() << "no connection to display " << (name ? name : "(none)") << "\n"
                  << vuPrivateDisplayServerLog();
  }
  return display;
}

// True while a window manager runs: it announces itself on the root window
// with a window of its own, which goes with it (the announcement may stay).
bool WindowManagerRuns() {
  Display* display = OpenTestDisplay();
  if (!display) return false;
  const Window root = DefaultRootWindow(display);
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  Window announced = None;
  if (check != None) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, root, check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                           &after, &data) == Success &&
        data && count == 1)
      announced = static_cast<Window>(*reinterpret_cast<const unsigned long*>(data));
    if (data) XFree(data);
  }
  bool runs = false;
  Window rootReturn = None, parent = None, *children = nullptr;
  unsigned int childCount = 0;
  if (announced != None && XQueryTree(display, root, &rootReturn, &parent, &children, &childCount))
    runs = std::find(children, children + childCount, announced) != children + childCount;
  if (children) XFree(children);
  XCloseDisplay(display);
  return runs;
}

bool ScreenSize(int& width, int& height) {
  Display* display = OpenTestDisplay();
  if (!display) return false;
  width = DisplayWidth(display, DefaultScreen(display));
  height = DisplayHeight(display, DefaultScreen(display));
  XCloseDisplay(display);
  return true;
}

std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (size_t at = 0; at <= dirs.size();) {
    size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(at, end - at) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return std::string();
}

// A program of the family on its sample, switched to full screen and back.
class FullScreenSwitchTest : public vuSampleProgramTest {
 protected:
  FullScreenSwitchTest(const char* program, const char* name, const char* samples,
                       std::vector<std::string> extraFolders = {},
                       std::vector<std::string> arguments = {})
      : vuSampleProgramTest(program, name, samples, std::move(extraFolders)),
        m_arguments(std::move(arguments)) {}

  void SetUp() override {
    vuSampleProgramTest::SetUp();
    if (IsSkipped()) return;
    // A window off the screen cannot be read: that is a fault of the test's
    // reading, not a reason to end the test process.
    XSetErrorHandler(&IgnoreXErrors);
    // Nothing a key might open leaves the test.
    const std::string bin = m_scratch.Folder() + "bin/";
    std::filesystem::create_directories(bin);
    std::ofstream(bin + "xdg-open") << "#!/bin/sh\nexit 0\n";
    std::filesystem::permissions(bin + "xdg-open", std::filesystem::perms::owner_all);
    m_environment.push_back({"PATH", bin + ":" + std::getenv("PATH")});
  }

  void TearDown() override {
    vuSampleProgramTest::TearDown();
    if (m_windowManager > 0) {
      kill(m_windowManager, SIGTERM);
      waitpid(m_windowManager, nullptr, 0);
      m_windowManager = -1;
    }
  }

  /// Starts openbox on the test's display, its standard error kept in
  /// m_windowManagerLog; false when it is not installed.
  bool StartWindowManager() {
    const std::string openbox = FindOnPath("openbox");
    if (openbox.empty()) return false;
    m_windowManagerLog = m_scratch.Folder() + "openbox.log";
    const int log = open(m_windowManagerLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t parent = getpid();
    m_windowManager = fork();
    if (m_windowManager == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(1);
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, 1);
      if (log >= 0) dup2(log, 2);
      execl(openbox.c_str(), openbox.c_str(), "--sm-disable", static_cast<char*>(nullptr));
      _exit(127);
    }
    if (log >= 0) close(log);
    return m_windowManager > 0;
  }

  /// Waits up to `seconds` (times the sanitizer's slowdown) for a picture of
  /// the window that ReadFullScreenPicture finds right; the last reading.
  FullScreenReading WaitForPicture(uint64_t window, const MoviePictures& movie,
                                   const std::vector<std::vector<double>>& corners, int width,
                                   int height, int seconds, bool keepAspect = true) {
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(static_cast<int>(seconds * 1000 * vuTest::kSanitizerWaitFactor));
    FullScreenReading reading;
    do {
      reading = ReadFullScreenPicture(vuWindowPicture(window), movie, corners, width, height,
                                      keepAspect);
      if (reading.faults.empty()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } while (std::chrono::steady_clock::now() < end && Running());
    return reading;
  }

  void SwitchTwice(bool underAWindowManager) {
    const std::string where = underAWindowManager ? "under a window manager" : "without a window manager";
    if (underAWindowManager) {
      if (!StartWindowManager()) GTEST_SKIP() << "needs openbox (scripts/install-deps)";
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!WindowManagerRuns() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ASSERT_TRUE(WindowManagerRuns()) << "openbox did not start; it wrote:\n"
                                       << ReadText(m_windowManagerLog) << "\n"
                                       << vuPrivateDisplayServerLog();
    } else {
      ASSERT_FALSE(WindowManagerRuns());
    }
    int screenWidth = 0, screenHeight = 0;
    ASSERT_TRUE(ScreenSize(screenWidth, screenHeight));
    MoviePictures movie;
    std::vector<std::vector<double>> corners;
    uint64_t window = 0;
    ASSERT_NO_FATAL_FAILURE(StartShowingTheMovie(movie, corners, window));

    FullScreenReading reading;
    vuFakeInput input;
    ASSERT_TRUE(input.Valid());
    const struct {
      const char* state;
      int width, height;
      bool keepAspect;
    } steps[] = {{"full screen", screenWidth, screenHeight, m_aspectInFullScreen},
                 {"back in the window", kWindowWidth, kWindowHeight, true}};
    for (const auto& step : steps) {
      input.Focus(window);
      input.Key(XK_Return, XK_Alt_L);
      reading = WaitForPicture(window, movie, corners, step.width, step.height, 10, step.keepAspect);
      std::printf("%s %s, %s: %s\n", m_name.c_str(), where.c_str(), step.state,
                  reading.Text().c_str());
      std::string faults;
      for (const std::string& fault : reading.faults) faults += "; " + fault;
      EXPECT_TRUE(reading.faults.empty()) << step.state << ": " << reading.Text() << faults;
    }
    EndWithEscape(window);
  }

  // A window given another size by the user (here through the X server, as a
  // drag does without a window manager) shows the picture over all of it; with
  // VU_KEEP_PICTURE_ASPECT=1 whole again, with its aspect, between black bars.
  void ResizeTheWindow(bool keepAspect) {
    if (keepAspect) m_environment.push_back({"VU_KEEP_PICTURE_ASPECT", "1"});
    MoviePictures movie;
    std::vector<std::vector<double>> corners;
    uint64_t window = 0;
    ASSERT_NO_FATAL_FAILURE(StartShowingTheMovie(movie, corners, window));
    Display* display = OpenTestDisplay();
    ASSERT_NE(display, nullptr);
    // The server's answer is the window's ConfigureNotify: the program
    // draws at the new size once it has seen that, however late it comes.
    XSelectInput(display, static_cast<Window>(window), StructureNotifyMask);
    XResizeWindow(display, static_cast<Window>(window), 800, 450);
    std::string sizes;
    const bool resized = WaitForConfigure(display, static_cast<Window>(window), 800, 450, sizes);
    XCloseDisplay(display);
    ASSERT_TRUE(resized) << "the window was not given 800x450; its sizes: " << sizes;
    const FullScreenReading reading =
        WaitForPicture(window, movie, corners, 800, 450, 10, keepAspect);
    std::string faults;
    for (const std::string& fault : reading.faults) faults += "; " + fault;
    EXPECT_TRUE(reading.faults.empty()) << reading.Text() << faults;
    EndWithEscape(window);
  }

  /// Reads the window's structure events until one gives it width x height,
  /// while the program runs (the program's end or 60 s: no answer); the
  /// sizes the events gave, in `sizes`.
  bool WaitForConfigure(Display* display, Window window, int width, int height,
                        std::string& sizes) {
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(static_cast<int>(60000 * vuTest::kSanitizerWaitFactor));
    while (std::chrono::steady_clock::now() < end && Running()) {
      while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != ConfigureNotify || event.xconfigure.window != window) continue;
        sizes += " " + std::to_string(event.xconfigure.width) + "x" +
                 std::to_string(event.xconfigure.height);
        if (event.xconfigure.width == width && event.xconfigure.height == height) return true;
      }
      pollfd ready{ConnectionNumber(display), POLLIN, 0};
      poll(&ready, 1, 200);
    }
    return false;
  }

  // Starts the program and waits until its window shows the sample movie whole.
  void StartShowingTheMovie(MoviePictures& movie, std::vector<std::vector<double>>& corners,
                            uint64_t& window) {
    ASSERT_TRUE(movie.Load(m_sampleSource + "/planar_target/sequence.mp4"));
    corners = ReadCorners(m_sampleSource + "/planar_target/poses.txt");
    ASSERT_EQ(corners.size(), movie.frames.size());
    Start(m_arguments);
    window = WaitForWindow();
    ASSERT_NE(window, 0u) << "no window; exit status " << m_status;
    const int showSeconds = static_cast<int>(ObjectOnTheCardWait().count() / 1000);
    const FullScreenReading reading =
        WaitForPicture(window, movie, corners, kWindowWidth, kWindowHeight, showSeconds);
    ASSERT_TRUE(reading.faults.empty()) << "the window never showed the movie: " << reading.Text();
  }

  void EndWithEscape(uint64_t window) {
    vuFakeInput input(window);
    ASSERT_TRUE(input.Valid());
    input.Key(XK_Escape);
    EXPECT_EQ(WaitForExit(), 0);
  }

  std::vector<std::string> m_arguments;
  /// In full screen the movie keeps its aspect; else it covers the screen.
  bool m_aspectInFullScreen = true;
  pid_t m_windowManager = -1;
  std::string m_windowManagerLog;
};

#if defined(VU_MARBREL_PROGRAM) && defined(VU_MARBREL_SAMPLES_DIR)
class MarbrelFullScreenTest : public FullScreenSwitchTest {
 protected:
  MarbrelFullScreenTest()
      : FullScreenSwitchTest(VU_MARBREL_PROGRAM, "marbrel", VU_MARBREL_SAMPLES_DIR) {}
};
TEST_F(MarbrelFullScreenTest, SwitchesTwiceWithoutAWindowManager) { SwitchTwice(false); }
TEST_F(MarbrelFullScreenTest, SwitchesTwiceUnderAWindowManager) { SwitchTwice(true); }
TEST_F(MarbrelFullScreenTest, AResizedWindowShowsThePictureOverAllOfIt) { ResizeTheWindow(false); }
TEST_F(MarbrelFullScreenTest, AResizedWindowKeepingTheAspectShowsThePictureWhole) {
  ResizeTheWindow(true);
}
#endif

#if defined(VU_QUILLON_PROGRAM) && defined(VU_QUILLON_SAMPLES_DIR)
// quillon's sample shows marbrel's sample object. Its window switches at its
// own size: in full screen the picture covers the whole screen.
class QuillonFullScreenTest : public FullScreenSwitchTest {
 protected:
  QuillonFullScreenTest()
      : FullScreenSwitchTest(VU_QUILLON_PROGRAM, "quillon", VU_QUILLON_SAMPLES_DIR, {"marbrel"},
                             {"runtime.xml"}) {
    m_aspectInFullScreen = false;
  }
};
TEST_F(QuillonFullScreenTest, SwitchesTwiceWithoutAWindowManager) { SwitchTwice(false); }
TEST_F(QuillonFullScreenTest, SwitchesTwiceUnderAWindowManager) { SwitchTwice(true); }
#endif

#if defined(VU_FROSTEL_PROGRAM) && defined(VU_FROSTEL_SAMPLES_DIR)
class FrostelFullScreenTest : public FullScreenSwitchTest {
 protected:
  FrostelFullScreenTest()
      : FullScreenSwitchTest(VU_FROSTEL_PROGRAM, "frostel", VU_FROSTEL_SAMPLES_DIR) {}
};
TEST_F(FrostelFullScreenTest, SwitchesTwiceWithoutAWindowManager) { SwitchTwice(false); }
TEST_F(FrostelFullScreenTest, SwitchesTwiceUnderAWindowManager) { SwitchTwice(true); }
#endif

}  // namespace
