// The programs when another client takes their window away or cuts their
// connection to the display: a window destroyed from outside (the main
// window, marbrel's waiting render, frostel's start-up window) ends the
// program within two seconds as a close does, with one line saying so; a
// connection cut, or the display's server ending, ends it with the
// display-lost line and code 1. No crash, no hang, and a movie being
// recorded is closed and plays. A window that reaches the server late (the
// seam holding OGRE's window connection back) still starts the program with
// no X error. The "Save As" box of the recording key closed from outside
// answers as a box closed without a button, and the program goes on.

#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/apps/lounge/vuSampleProgramRun.h"
#include "tests/support/vuOwnXServer.h"
#include "tests/support/vuRunProgram.h"

namespace {

using namespace vuSampleRun;

int IgnoreXError(Display*, XErrorEvent*) { return 0; }

enum class vueTakeAway { DestroyWindow, KillClient };

// What another client does to the window: destroys it (a window manager's
// or xdotool's close), or cuts the connection of the client that made it.
void TakeAway(uint64_t window, vueTakeAway how) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XErrorHandler previous = XSetErrorHandler(&IgnoreXError);
  if (how == vueTakeAway::DestroyWindow)
    XDestroyWindow(display, static_cast<::Window>(window));
  else
    XKillClient(display, static_cast<XID>(window));
  XSync(display, False);
  XSetErrorHandler(previous);
  XCloseDisplay(display);
}

// Lines of the text, each without its end.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string::size_type from = 0;
  for (std::string::size_type end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
    lines.push_back(text.substr(from, end - from));
  if (from < text.size()) lines.push_back(text.substr(from));
  return lines;
}

class vuTakenAwayTest : public vuSampleProgramTest {
 protected:
  using vuSampleProgramTest::vuSampleProgramTest;
  void SetUp() override {
    vuSampleProgramTest::SetUp();
    m_stderrFile = m_scratch.Folder() + "stderr.txt";
  }

  /// Takes the window away once it shows and expects the program to end
  /// within `within` seconds (two by default) with `code` and the single line
  /// `line` on standard error.
  void ExpectTheEndAfterTakingAway(uint64_t window, vueTakeAway how, int code,
                                   const std::string& line, double within = 2) {
    ASSERT_NE(window, 0u) << "no window; exit status " << m_status << "\n"
                          << ProgramErrors(m_stderrFile);
    ExpectTheEndAfter([&] { TakeAway(window, how); }, "its window was taken away", code, line,
                      within);
  }

  /// Does `what` and expects the program to end within `within` seconds with
  /// `code` and the single line `line` on standard error.
  void ExpectTheEndAfter(const std::function<void()>& what, const char* done, int code,
                         const std::string& line, double within = 2) {
    what();
    const auto taken = std::chrono::steady_clock::now();
    const auto limit = taken + vuTest::ScaledWait(within);
    while (Running() && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - taken).count();
    EXPECT_FALSE(Running()) << "still running " << seconds << " s after";
    EXPECT_EQ(WaitForExit(), code) << "status " << m_status;
    std::printf("%s ended %.2f s after %s\n", m_name.c_str(), seconds, done);
    const std::vector<std::string> lines = Lines(ProgramErrors(m_stderrFile));
    ASSERT_EQ(lines.size(), 1u) << ProgramErrors(m_stderrFile);
    EXPECT_EQ(lines[0], line);
  }

  /// The program on a display of the case's own, whose server ends once the
  /// window shows: it ends within two seconds with the display-lost line and
  /// code 1. The seam has the frame loop, asking whether the window was
  /// taken away, meet the end on the window watch's connection (as it does
  /// when the server goes between two frames): that thread stopped there for
  /// ever, and the program hung.
  void ExpectTheDisplayEndingToEndIt() {
    vuOwnXServer server;
    ASSERT_FALSE(server.Display().empty()) << "the X server did not start";
    m_environment.push_back({"DISPLAY", server.Display()});
    m_environment.push_back({"VU_TEST_TAKEN_AWAY_MEETS_DISPLAY_END", "1"});
    Start();
    uint64_t window = 0;
    {
      vuScopedDisplay own(server.Display());
      window = WaitForWindow();
    }
    ASSERT_NE(window, 0u) << "no window; exit status " << m_status << "\n"
                          << ReadText(m_stderrFile);
    ExpectTheEndAfter([&] { server.End(); }, "its display ended", 1, DisplayLostLine());
  }

  /// The recording key's "Save As" box, destroyed by another client while
  /// the program waits for it: the box answers within two seconds as one
  /// closed without a button (a cancel: the movie takes its proposed name),
  /// the picture goes on, and Escape ends the program as ever. (The box's
  /// process waited for the events of a window that was gone: the picture
  /// stopped and no key did anything.)
  void ExpectTheSaveBoxClosedFromOutsideToCancel() {
    m_unset.push_back("VU_HEADLESS");  // the box shows
    MoviePictures movie;
    ASSERT_TRUE(movie.Load(m_samples + "planar_target/sequence.mp4"));
    Start();
    const uint64_t window = WaitForWindow();
    ASSERT_NE(window, 0u) << "no window; exit status " << m_status << "\n"
                          << ReadText(m_stderrFile);
    ASSERT_TRUE(WaitForTheMovie(window, movie)) << "the window never showed the movie";
    vuFakeInput input(window);
    ASSERT_TRUE(input.Valid());
    input.Key(XK_space);
    const uint64_t box = WaitForWindow("Save As", 0, 60);
    ASSERT_NE(box, 0u) << "no box; exit status " << m_status << "\n" << ReadText(m_stderrFile);
    // The picture stands still while the box waits.
    double error = 0;
    const size_t before = MatchFrame(vuWindowPicture(window), movie, &error);
    TakeAway(box, vueTakeAway::DestroyWindow);
    const auto taken = std::chrono::steady_clock::now();
    const auto limit = taken + vuTest::ScaledWait(2);
    bool goesOn = false;
    while (!goesOn && Running() && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      const size_t now = MatchFrame(vuWindowPicture(window), movie, &error);
      goesOn = error < 24 && now != before;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - taken).count();
    EXPECT_TRUE(goesOn) << "the picture still stood " << seconds << " s after";
    std::printf("%s went on %.2f s after its box was taken away\n", m_name.c_str(), seconds);
    input.Focus(window);
    input.Key(XK_Escape);
    EXPECT_EQ(WaitForExit(), 0) << "status " << m_status << "\n" << ReadText(m_stderrFile);
    // Recording ran into the movie of the proposed name.
    std::vector<std::string> movies;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_scratch.Path()))
      if (entry.path().extension() == ".mov") movies.push_back(entry.path().string());
    EXPECT_EQ(movies.size(), 1u);
  }

  /// The recording key's "Save As" box held before its window shows (a box
  /// the server never shows): within the bound it is ended and answers as
  /// closed without a button (a cancel: the movie takes its proposed name),
  /// one line on standard error says so, the picture goes on, and Escape
  /// ends the program as ever. (The picture stopped for good, no key did
  /// anything, and only a signal ended the program.)
  void ExpectTheSaveBoxThatNeverShowsToCancel() {
    m_unset.push_back("VU_HEADLESS");  // the box is asked for
    m_environment.push_back({"VU_TEST_MESSAGE_BOX_HOLD", "1"});
    MoviePictures movie;
    ASSERT_TRUE(movie.Load(m_samples + "planar_target/sequence.mp4"));
    Start();
    const uint64_t window = WaitForWindow();
    ASSERT_NE(window, 0u) << "no window; exit status " << m_status << "\n"
                          << ReadText(m_stderrFile);
    ASSERT_TRUE(WaitForTheMovie(window, movie)) << "the window never showed the movie";
    vuFakeInput input(window);
    ASSERT_TRUE(input.Valid());
    input.Key(XK_space);
    // The bound is 60 s at most.
    const auto pressed = std::chrono::steady_clock::now();
    const auto limit = pressed + vuTest::ScaledWait(70);
    double error = 0;
    size_t shown = MatchFrame(vuWindowPicture(window), movie, &error);
    int drawn = 0;
    while (drawn < 3 && Running() && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const size_t now = MatchFrame(vuWindowPicture(window), movie, &error);
      if (error < 24 && now != shown) {
        shown = now;
        ++drawn;
      }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - pressed).count();
    EXPECT_GE(drawn, 3) << "the picture still stood " << seconds << " s after the key";
    std::printf("%s went on %.2f s after the key of a box that never showed\n", m_name.c_str(), seconds);
    input.Focus(window);
    input.Key(XK_Escape);
    EXPECT_EQ(WaitForExit(), 0) << "status " << m_status << "\n" << ReadText(m_stderrFile);
    const std::vector<std::string> lines = Lines(ProgramErrors(m_stderrFile));
    ASSERT_EQ(lines.size(), 1u) << ProgramErrors(m_stderrFile);
    const std::string start = m_name + ": the box \"Save As\" did not show within ";
    EXPECT_EQ(lines[0].compare(0, start.size(), start), 0) << lines[0];
    EXPECT_NE(lines[0].find(" s: it is taken as closed."), std::string::npos) << lines[0];
    // Recording ran into the movie of the proposed name.
    std::vector<std::string> movies;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_scratch.Path()))
      if (entry.path().extension() == ".mov") movies.push_back(entry.path().string());
    EXPECT_EQ(movies.size(), 1u);
  }

  std::string TakenAwayLine(const std::string& title) const {
    return m_name + ": the window \"" + title + "\" was taken away: the program ends.";
  }
  std::string DisplayLostLine() const {
    return m_name + ": the connection to the display was lost: the program ends.";
  }
};

// ---------------------------------------------------------------- marbrel

class MarbrelTakenAwayTest : public vuTakenAwayTest {
 protected:
  MarbrelTakenAwayTest() : vuTakenAwayTest(VU_MARBREL_PROGRAM, "marbrel", VU_MARBREL_SAMPLES_DIR) {}
};

TEST_F(MarbrelTakenAwayTest, TheMainWindowTakenAwayEndsItAsACloseDoes) {
  Start();
  ExpectTheEndAfterTakingAway(WaitForWindow(), vueTakeAway::DestroyWindow, 0,
                              TakenAwayLine("marbrel"));
  // The normal shut-down: the session log is complete.
  EXPECT_NE(ReadOutput("LoungeLog.txt").find("===== end of file =====\n"), std::string::npos);
}

// The splash the waiting render draws into, taken away while the start goes on.
TEST_F(MarbrelTakenAwayTest, TheWaitingRenderTakenAwayEndsTheStartAsACloseDoes) {
  // The start is held long enough to take the splash away during it.
  m_environment.push_back({"VU_TEST_X_WINDOW_DELAY_MS", "1500"});
  Start();
  // The end comes within two seconds of the held start's 1.5 s.
  ExpectTheEndAfterTakingAway(WaitForWindow("Waiting Render", 0, 60), vueTakeAway::DestroyWindow,
                              0, TakenAwayLine("Waiting Render"), 3.5);
}

TEST_F(MarbrelTakenAwayTest, ACutConnectionEndsItWithTheDisplayLostLine) {
  Start();
  ExpectTheEndAfterTakingAway(WaitForWindow(), vueTakeAway::KillClient, 1, DisplayLostLine());
}

// OGRE's windows held back at the server (each GL window reaches it long
// after OGRE's GL connection would ask about it): the start goes on as ever,
// with nothing on standard error.
TEST_F(MarbrelTakenAwayTest, WindowsThatReachTheServerLateStartItWithNoXError) {
  m_environment.push_back({"VU_TEST_X_WINDOW_DELAY_MS", "300"});
  Start();
  const uint64_t window = WaitForWindow();
  ASSERT_NE(window, 0u) << "no window; exit status " << m_status << "\n" << ProgramErrors(m_stderrFile);
  kill(m_pid, SIGTERM);
  EXPECT_EQ(WaitForExit(), 0);
  EXPECT_EQ(ProgramErrors(m_stderrFile), "");
}

// ---------------------------------------------------------------- quillon

class QuillonTakenAwayTest : public vuTakenAwayTest {
 protected:
  QuillonTakenAwayTest()
      : vuTakenAwayTest(VU_QUILLON_PROGRAM, "quillon", VU_QUILLON_SAMPLES_DIR, {"marbrel"}) {}
};

TEST_F(QuillonTakenAwayTest, TheMainWindowTakenAwayEndsItAsACloseDoes) {
  Start();
  ExpectTheEndAfterTakingAway(WaitForWindow(), vueTakeAway::DestroyWindow, 0,
                              TakenAwayLine("quillon"));
}

TEST_F(QuillonTakenAwayTest, TheDisplayEndingEndsItWithTheDisplayLostLine) {
  ExpectTheDisplayEndingToEndIt();
}

TEST_F(QuillonTakenAwayTest, TheSaveBoxClosedFromOutsideCancelsAndItGoesOn) {
  ExpectTheSaveBoxClosedFromOutsideToCancel();
}

// ---------------------------------------------------------------- frostel

class FrostelTakenAwayTest : public vuTakenAwayTest {
 protected:
  FrostelTakenAwayTest() : vuTakenAwayTest(VU_FROSTEL_PROGRAM, "frostel", VU_FROSTEL_SAMPLES_DIR) {}
};

TEST_F(FrostelTakenAwayTest, TheStartupWindowTakenAwayEndsTheStartAsACloseDoes) {
  // The start is held long enough to take the window away during it.
  m_environment.push_back({"VU_TEST_X_WINDOW_DELAY_MS", "1500"});
  Start();
  // The end comes within two seconds of the held start's 1.5 s.
  ExpectTheEndAfterTakingAway(WaitForWindow("Mirador Lounge is starting", 400, 60),
                              vueTakeAway::DestroyWindow, 0,
                              TakenAwayLine("Mirador Lounge is starting"), 3.5);
}

TEST_F(FrostelTakenAwayTest, TheDisplayEndingEndsItWithTheDisplayLostLine) {
  ExpectTheDisplayEndingToEndIt();
}

TEST_F(FrostelTakenAwayTest, TheSaveBoxClosedFromOutsideCancelsAndItGoesOn) {
  ExpectTheSaveBoxClosedFromOutsideToCancel();
}

TEST_F(FrostelTakenAwayTest, TheSaveBoxThatNeverShowsCancelsAndItGoesOn) {
  ExpectTheSaveBoxThatNeverShowsToCancel();
}

// Taken away while recording: the movie is closed by the normal shut-down
// and plays to its last whole second.
TEST_F(FrostelTakenAwayTest, TheMainWindowTakenAwayWhileRecordingKeepsTheMovie) {
  MoviePictures movie;
  ASSERT_TRUE(movie.Load(std::string(VU_FROSTEL_SAMPLES_DIR) + "/planar_target/sequence.mp4"));
  Start();
  const uint64_t window = WaitForWindow();
  ASSERT_NE(window, 0u) << "no window; exit status " << m_status;
  ASSERT_TRUE(WaitForTheMovie(window, movie)) << "the window never showed the movie";
  vuFakeInput input(window);
  ASSERT_TRUE(input.Valid());
  input.Key(XK_space);
  const auto started = std::chrono::steady_clock::now();
  // Recording for the recording time and for at least three pictures drawn
  // since the key: a machine busy enough can hold the frame loop for all of
  // that time, and the movie then holds nothing to judge.
  const auto limit = started + vuTest::ScaledWait(30);
  double error = 0;
  size_t shown = MatchFrame(vuWindowPicture(window), movie, &error);
  int drawn = 0;
  while ((drawn < 3 || std::chrono::steady_clock::now() - started < RecordingTime()) &&
         std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const size_t now = MatchFrame(vuWindowPicture(window), movie, &error);
    if (error < 24 && now != shown) {
      shown = now;
      ++drawn;
    }
  }
  ASSERT_GE(drawn, 3) << "the frame loop drew no pictures while recording";
  const double recorded =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // A recording's end waits for its writer and encoder threads, which a
  // busy machine can hold for seconds.
  ExpectTheEndAfterTakingAway(window, vueTakeAway::DestroyWindow, 0, TakenAwayLine("frostel"),
                              10);

  const std::string movieFile = m_scratch.Folder() + "MiradorLounge/frostel.mov";
  ASSERT_TRUE(std::filesystem::exists(movieFile)) << movieFile;
  const std::string duration = vuTest::RunProgramOutput(
      {"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", movieFile});
  const double seconds = std::atof(duration.c_str());
  // Every picture up to the last whole second, give or take the time the
  // key waited for the program's next frame.
  EXPECT_GE(seconds, static_cast<int>(recorded) - vuTest::ScaledBound(0.5, vuTest::kSanitizerWaitFactor))
      << duration;
  const std::string frames = vuTest::RunProgramOutput(
      {"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
       "stream=nb_read_frames", "-of", "csv=p=0", movieFile});
  // Pictures the encoder could not keep up with are dropped (the one before
  // holds their time): a busy machine writes a few a second, an idle one 25.
  // The movie holds more than its first picture.
  EXPECT_GE(std::atoi(frames.c_str()), 2) << frames;
}

}  // namespace
