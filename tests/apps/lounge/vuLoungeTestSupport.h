#pragma once
// Shared by the application-layer tests of every program: a scratch folder, the
// picture of a window read back from the X server and real key and mouse
// events sent through the X test extension.

#include <X11/keysym.h>  // key names only: the X calls are in vuLoungeTestSupport.cpp
#include <gtest/gtest.h>

#include "apps/lounge/vuConfigIntegrity.h"
#include "tests/support/vuPrivateDisplay.h"
#include "tests/support/vuSanitizer.h"
#include "tests/support/vuSanitizerSuppressions.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

/// A fresh folder, made the current directory while it lives.
class vuLoungeScratch {
 public:
  vuLoungeScratch() : m_previous(std::filesystem::current_path()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "vu-lounge-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    m_path = mkdtemp(buffer.data());
    std::filesystem::current_path(m_path);
  }
  ~vuLoungeScratch() {
    std::error_code ignored;
    std::filesystem::current_path(m_previous, ignored);
    std::filesystem::remove_all(m_path, ignored);
  }
  const std::filesystem::path& Path() const { return m_path; }
  /// The folder with a trailing '/'.
  std::string Folder() const { return m_path.string() + "/"; }

 private:
  std::filesystem::path m_previous;
  std::filesystem::path m_path;
};

struct vuRgb {
  int r, g, b;
};

/// The window's pixels as the X server shows them.
class vuWindowPicture {
 public:
  vuWindowPicture() = default;
  explicit vuWindowPicture(uint64_t window);
  bool Valid() const { return m_width > 0; }
  int Width() const { return m_width; }
  int Height() const { return m_height; }
  vuRgb At(int x, int y) const {
    unsigned long p = m_pixels[static_cast<size_t>(y) * m_width + x];
    return vuRgb{static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                 static_cast<int>(p & 0xFF)};
  }

 private:
  int m_width = 0;
  int m_height = 0;
  std::vector<unsigned long> m_pixels;
};

inline bool vuNear(const vuRgb& c, int r, int g, int b, int tolerance = 24) {
  return std::abs(c.r - r) <= tolerance && std::abs(c.g - g) <= tolerance &&
         std::abs(c.b - b) <= tolerance;
}

/// How a test starts a program: headless, without sound, its temporary,
/// runtime, settings, data and documents folders in `home` (what it writes
/// stays in the test's folders: the output folder, a recorded movie), in
/// folder `folder`.
struct vusProgramLaunch {
  std::string program, folder, home;
  std::vector<std::string> arguments;
  /// Set after the standard variables, in order (a later one wins).
  std::vector<std::pair<std::string, std::string>> environment;
  std::vector<std::string> unset;
  /// Where standard output and error go; empty: /dev/null (standard error
  /// stays the test's when VU_TEST_KEEP_STDERR is set).
  std::string stdoutFile, stderrFile;
};
/// Starts the program; its process id, or -1. Everything is prepared before
/// the fork: the child only changes folder, opens its outputs and executes.
int vuLaunchProgram(const vusProgramLaunch& launch);

/// True while the child `pid` runs; once it has ended, its wait status goes
/// to `status` and `pid` becomes -1.
bool vuChildRunning(int& pid, int& status);
/// The child's exit code after at most `seconds` (times the sanitizer's
/// wait factor and the load), 128 + the signal that ended it, or -1 when it did not end.
int vuWaitForChildExit(int& pid, int& status, int seconds = 30);

/// True when the window is mapped and viewable.
bool vuWindowViewable(uint64_t window);
/// The window named `title` once it is viewable and `width` pixels wide (0:
/// any width), or 0 after `seconds` or as soon as `running` answers false.
uint64_t vuWaitForViewableWindow(const std::string& title, int width, int seconds,
                                 const std::function<bool()>& running);

/// Real input through the X test extension, as a user's keyboard and mouse.
class vuFakeInput {
 public:
  vuFakeInput();
  /// Input for `window`, which is given the keyboard focus (when Valid()).
  explicit vuFakeInput(uint64_t window);
  ~vuFakeInput();
  vuFakeInput(const vuFakeInput&) = delete;
  vuFakeInput& operator=(const vuFakeInput&) = delete;
  bool Valid() const { return m_display != nullptr; }
  /// Gives the window the keyboard focus.
  void Focus(uint64_t window);
  /// Presses and releases `key` (an XK_ name), with `modifier` held when not 0.
  void Key(unsigned long key, unsigned long modifier = 0);
  /// Moves the pointer to the window's (x, y) and presses and releases a button.
  void Click(uint64_t window, int x, int y, unsigned button = 1);

 private:
  struct _XDisplay* m_display;
};

/// The variables a program started by a test needs to run with the test
/// programs' own sanitizer settings (it does not link them: the libraries'
/// own reports would end it with the sanitizer's exit code); suppression
/// files are written into `folder`. Empty in a build without sanitizers.
inline std::vector<std::pair<std::string, std::string>> ProgramSanitizerEnvironment(
    const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> environment;
  auto add = [&](const char* variable, const std::string& options, const char* file,
                 const char* entries) {
    std::string value = options;
    if (*file) {
      const std::string path = folder + file;
      std::ofstream(path) << entries;
      value += (value.empty() ? "" : ":") + std::string("suppressions=") + path;
    }
    if (const char* given = std::getenv(variable)) value += (value.empty() ? "" : ":") + std::string(given);
    environment.emplace_back(variable, value);
  };
#ifdef VU_THREAD_SANITIZER
  add("TSAN_OPTIONS", "", "tsan-suppressions.txt", VU_TSAN_SUPPRESSIONS);
#elif defined(VU_ADDRESS_SANITIZER)
  add("ASAN_OPTIONS", VU_ASAN_OGRE_IMAGE_OPTIONS ":" VU_ASAN_DYNAMIC_TLS_OPTIONS, "", "");
  // The leak check lists the suppressions it used on standard error, whose
  // lines the tests read: the list stays out of it.
  add("LSAN_OPTIONS", "print_suppressions=0", "lsan-suppressions.txt",
      VU_LSAN_COIN_STARTUP_SUPPRESSIONS_FAST_UNWIND VU_LSAN_WINDOW_SYSTEM_SUPPRESSIONS);
#endif
#if defined(VU_THREAD_SANITIZER) || defined(VU_ADDRESS_SANITIZER)
  add("UBSAN_OPTIONS", VU_UBSAN_OPTIONS, "", "");
#endif
  (void)add;
  return environment;
}

/// Signs a configuration file again over the files its header lists (after
/// a test changed it or them).
inline bool vuSignConfigurationAgain(const std::string& path, std::string* error) {
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t end = text.find("||");
  if (end == std::string::npos) return false;
  std::vector<std::string> listed;
  std::istringstream fields(text.substr(0, end));
  std::string name;
  for (int field = 0; std::getline(fields, name, '|'); ++field)
    if (field >= 2) listed.push_back(name);  // after the digest and the file's own name
  const std::string xml = StripConfigIntegrityHeader(text);
  std::string header;
  if (!MakeConfigIntegrityHeader(path, xml, listed, header, *error)) return false;
  std::ofstream(path) << header << xml;
  return true;
}
