// The programs when another client takes their window away or cuts their
// connection to the display: a window destroyed from outside (the main
// window, marbrel's waiting render, frostel's start-up window) ends the
// program within two seconds as a close does, with one line saying so; a
// connection cut ends it with the display-lost line and code 1. No crash, no
// hang, and a movie being recorded is closed and plays. A window that reaches
// the server late (the seam holding OGRE's window connection back) still
// starts the program with no X error.

#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/apps/lounge/vuSampleProgramRun.h"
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
  /// within two seconds with `code` and the single line `line` on standard error.
  void ExpectTheEndAfterTakingAway(uint64_t window, vueTakeAway how, int code,
                                   const std::string& line) {
    ASSERT_NE(window, 0u) << "no window; exit status " << m_status << "\n"
                          << ProgramErrors(m_stderrFile);
    TakeAway(window, how);
    const auto taken = std::chrono::steady_clock::now();
    const auto limit = taken + vuTest::ScaledWait(2);
    while (Running() && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - taken).count();
    EXPECT_FALSE(Running()) << "still running " << seconds << " s after";
    EXPECT_EQ(WaitForExit(), code) << "status " << m_status;
    std::printf("%s ended %.2f s after its window was taken away\n", m_name.c_str(), seconds);
    const std::vector<std::string> lines = Lines(ProgramErrors(m_stderrFile));
    ASSERT_EQ(lines.size(), 1u) << ProgramErrors(m_stderrFile);
    EXPECT_EQ(lines[0], line);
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
  ExpectTheEndAfterTakingAway(WaitForWindow("Waiting Render", 0, 60), vueTakeAway::DestroyWindow,
                              0, TakenAwayLine("Waiting Render"));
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

// ---------------------------------------------------------------- frostel

class FrostelTakenAwayTest : public vuTakenAwayTest {
 protected:
  FrostelTakenAwayTest() : vuTakenAwayTest(VU_FROSTEL_PROGRAM, "frostel", VU_FROSTEL_SAMPLES_DIR) {}
};

TEST_F(FrostelTakenAwayTest, TheStartupWindowTakenAwayEndsTheStartAsACloseDoes) {
  // The start is held long enough to take the window away during it.
  m_environment.push_back({"VU_TEST_X_WINDOW_DELAY_MS", "1500"});
  Start();
  ExpectTheEndAfterTakingAway(WaitForWindow("Mirador Lounge is starting", 400, 60),
                              vueTakeAway::DestroyWindow, 0,
                              TakenAwayLine("Mirador Lounge is starting"));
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
  std::this_thread::sleep_for(RecordingTime());
  const double recorded =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ExpectTheEndAfterTakingAway(window, vueTakeAway::DestroyWindow, 0, TakenAwayLine("frostel"));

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
  // holds their time), so a busy machine writes fewer than 25 a second.
  EXPECT_GE(std::atoi(frames.c_str()), 10) << frames;
}

}  // namespace
