// marbrel started on a sample folder with one mistake a user makes: each
// mistake is named on standard error (the file, or the folder, and what is
// wrong with it), beside what the program does about it. And frostel's
// recording boxes, answered from the keyboard without a window manager.

#include <gtest/gtest.h>
#include <X11/keysym.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/apps/lounge/vuSampleProgramRun.h"
#include "tests/support/vuXWindowFinder.h"

namespace {

using namespace vuSampleRun;

class MarbrelStartMistakesTest : public vuSampleProgramTest {
 protected:
  MarbrelStartMistakesTest()
      : vuSampleProgramTest(VU_MARBREL_PROGRAM, "marbrel", VU_MARBREL_SAMPLES_DIR) {}

  /// Waits (60 s, longer under a sanitizer or on a loaded machine) until
  /// the running program's standard error holds `text`; true when it came.
  bool WaitForError(const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + vuTest::ScaledWait(60);
    while (std::chrono::steady_clock::now() < end) {
      if (ProgramErrors(m_stderrFile).find(text) != std::string::npos) return true;
      if (!Running()) return ProgramErrors(m_stderrFile).find(text) != std::string::npos;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  /// Ends the running program as a user's Ctrl-C does.
  void Interrupt() {
    kill(m_pid, SIGINT);
    WaitForExit();
    m_pid = -1;
  }
};

/// Changes `scene`'s element text from `from` to `to` and signs it again.
bool EditMistakeScene(const std::string& scene, const std::string& from, const std::string& to) {
  std::string text = ReadText(scene);
  const size_t at = text.find(from);
  if (at == std::string::npos) return false;
  text.replace(at, from.size(), to);
  std::ofstream(scene) << text;
  std::string error;
  return vuSignConfigurationAgain(scene, &error);
}

// A folder where a file belongs, a window size the window cannot take, a
// files folder that cannot be made: the start ends (code 1) and standard
// error names the file, the field and the value, or the folder and the
// system's reason; a size no window takes is one line, the cause. Each case
// in a home and sample copy of its own, two side by side.
TEST_F(MarbrelStartMistakesTest, FoldersForFilesAndWindowSizesNameTheFile) {
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    std::function<bool(const std::string& samples)> breakIt;
    std::vector<std::string> causes;  ///< each in the standard error
    bool oneLine;                     ///< nothing else on it
  };
  auto folderFor = [](const std::string& file) {
    fs::remove(file);
    return fs::create_directory(file);
  };
  const Case cases[] = {
      {"a folder named Scene.xml",
       [&](const std::string& samples) { return folderFor(samples + "marbrel/Scene.xml"); },
       {"marbrel/Scene.xml: it is a folder, not a file"}, true},
      {"a folder named tracker.xml",
       [&](const std::string& samples) { return folderFor(samples + "planar_target/tracker.xml"); },
       {"planar_target/tracker.xml: it is a folder, not a file"}, false},
      {"a window width of 0",
       [](const std::string& samples) {
         return EditMistakeScene(samples + "marbrel/Scene.xml", "<width>640</width>", "<width>0</width>");
       },
       {"Scene.xml: width in <window> is '0'; a window needs at least one pixel\n"}, true},
      {"a negative window width",
       [](const std::string& samples) {
         return EditMistakeScene(samples + "marbrel/Scene.xml", "<width>640</width>", "<width>-640</width>");
       },
       {"Scene.xml: width in <window> is '-640'; a window size cannot be negative\n"}, true},
      {"a window higher than the screen",
       [](const std::string& samples) {
         return EditMistakeScene(samples + "marbrel/Scene.xml", "<height>480</height>",
                          "<height>50000</height>");
       },
       {"Scene.xml: height in <window> is '50000'; more than the screen's "}, false},
      {"a file where the files folder goes",
       [](const std::string& samples) {
         return static_cast<bool>(std::ofstream(samples + "../Vostrel") << "not a folder\n");
       },
       {"marbrel: ERROR: Output directory could not be created : ", "/Vostrel (File exists)\n"}, true},
  };
  ExpectBrokenStarts(
      cases,
      [](const Case& c, const std::string& samples, std::vector<std::string>&) { return c.breakIt(samples); },
      [](const Case& c, const std::string&, const std::string& errors) {
        if (c.oneLine) {
          EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << c.what << ":\n" << errors;
        }
      });
}

/// Replaces `from` with `to` in the file (true when found), unsigned.
bool EditMistakeFile(const std::string& file, const std::string& from, const std::string& to) {
  std::string text = ReadText(file);
  const size_t at = text.find(from);
  if (at == std::string::npos) return false;
  text.replace(at, from.size(), to);
  std::ofstream(file) << text;
  return true;
}

// Mistakes that end the start: a window wider than a window can be, a
// scenario naming the signed scene file, an object scene with no "scene"
// element. Standard error names the file and what is wrong with it, one line
// where nothing else fails (a window size no window takes was a second line that
// contradicted the first).
TEST_F(MarbrelStartMistakesTest, StartsEndedByAMistakeNameItsFileOnce) {
  struct Case {
    const char* what;
    std::function<bool(const std::string& samples)> breakIt;
    std::vector<std::string> causes;  ///< each in the standard error
    bool oneLine;                     ///< nothing else on it
  };
  const Case cases[] = {
      {"a window wider than an int",
       [](const std::string& samples) {
         return EditMistakeScene(samples + "marbrel/Scene.xml", "<width>640</width>",
                                 "<width>5000000000</width>");
       },
       {"marbrel/Scene.xml: width in <window> is '5000000000'; more than a window can have (at "
        "most 2147483647 pixels)\n"},
       true},
      {"the scenario naming Scene.xml",
       [](const std::string& samples) {
         return EditMistakeScene(samples + "marbrel/Scene.xml", "../planar_target/tracker.xml",
                                 "Scene.xml");
       },
       {"marbrel: ", "marbrel/Scene.xml: it is a signed scene configuration (a signature line "
                     "before its XML), not a tracking configuration\n"},
       true},
      {"an object scene that is not XML",
       [](const std::string& samples) {
         const std::string card = samples + "marbrel/media/card.xml";
         std::ofstream(card) << "<nodes>\n<node name=\"slab\">\n";  // no "scene" element
         std::string error;
         return vuSignConfigurationAgain(samples + "marbrel/Scene.xml", &error);
       },
       {"marbrel: Scene file 'card.xml' is not well-formed XML: "}, false},
  };
  ExpectBrokenStarts(
      cases,
      [](const Case& c, const std::string& samples, std::vector<std::string>&) { return c.breakIt(samples); },
      [](const Case& c, const std::string&, const std::string& errors) {
        if (c.oneLine) {
          EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << c.what << ":\n" << errors;
        }
      });
}

// Mistakes the program runs on with: an object bound to a target the
// tracking does not have, a near plane beyond the far one, an object scaled
// to nothing, a calibration's focal length of 0, a plane target so much
// wider than high that its model image has no row, an object scene cut
// short. Each is named once on standard error, after the program's name, with
// its file and value.
TEST_F(MarbrelStartMistakesTest, MistakesItRunsWithAreNamedOnce) {
  struct Case {
    const char* file;  ///< in the samples
    const char* from;
    const char* to;
    std::string line;  ///< after "marbrel: "
    bool ownClassifier;  ///< trained afresh, and not kept for other tests
  };
  const std::string scene = m_samples + "marbrel/Scene.xml";
  const auto dropClassifiers = [this] {
    for (const auto& folder : vuTest::ClassifierFolders(m_samples + "planar_target"))
      std::filesystem::remove_all(folder);
  };
  const Case cases[] = {
      {"marbrel/Scene.xml", "<target>0</target>", "<target>5</target>",
       scene + ": target in <object> 'card' is 5, but ../planar_target/tracker.xml has no such "
               "target (1, numbered from 0); the object is never shown\n",
       false},
      {"marbrel/Scene.xml", "<far>1000</far>", "<far>0.5</far>",
       scene + ": near in <rendering> is 1, not less than far (0.5)\n", false},
      {"marbrel/Scene.xml", "<character>",
       "<character><scale><x>0</x><y>0</y><z>0</z></scale>",
       scene + ": scale in <object> 'card' is 0 0 0; the object shrinks to a point and is never "
               "seen\n",
       false},
      {"marbrel/calibration.xml", "<FX>343.12110730</FX>", "<FX>0</FX>",
       "calibration.xml: focal lengths FX 0, FY 343.121: a focal length of 0 cannot project the "
       "scene onto the video\n",
       true},
      // Cut short: the "scene" element the parser built is read.
      {"marbrel/media/card.xml", "</scene>", "",
       "Scene file 'card.xml' is not well-formed XML: ", false},
      {"planar_target/tracker.xml", "<PLANEWIDTH>20.00000000<", "<PLANEWIDTH>1e30<",
       "../planar_target/tracker.xml: PLANEWIDTH in <TARGET_TRACKING> of target 'Card' is 1e+30 "
       "and PLANEHEIGHT 15: its model image, 320 pixels wide, would be less than one pixel "
       "high\n",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    const std::string file = m_samples + c.file;
    const std::string original = ReadText(file);
    ASSERT_TRUE(EditMistakeFile(file, c.from, c.to));
    std::string error;
    ASSERT_TRUE(vuSignConfigurationAgain(scene, &error)) << error;
    if (c.ownClassifier) dropClassifiers();
    m_stderrFile = m_scratch.Folder() + "stderr.txt";
    Start();
    const std::string line = "marbrel: " + c.line;
    EXPECT_TRUE(WaitForError(line)) << ProgramErrors(m_stderrFile);
    EXPECT_TRUE(Running()) << "the program ended: " << ProgramErrors(m_stderrFile);
    Interrupt();
    const std::string errors = ProgramErrors(m_stderrFile);
    const size_t at = errors.find(line);
    EXPECT_TRUE(at != std::string::npos && errors.find(line, at + 1) == std::string::npos) << errors;
    std::ofstream(file) << original;
    ASSERT_TRUE(vuSignConfigurationAgain(scene, &error)) << error;
    if (c.ownClassifier) dropClassifiers();
  }
}

// A plane target's size or the target count given as zero or less is read as
// given (no target is then tracked): standard error says so in one line, with
// the file, line, field and value. Run with -T, which ends after the load.
TEST_F(MarbrelStartMistakesTest, SizesAndCountsBelowOneAreWarnedOf) {
  const std::string tracker = m_samples + "planar_target/tracker.xml";
  const std::string original = ReadText(tracker);
  struct Case {
    const char* from;
    const char* to;
    const char* warning;  ///< after "tracker.xml line <n>: "
  };
  const Case cases[] = {
      {"<PLANEWIDTH>20.00000000<", "<PLANEWIDTH>-20<",
       "PLANEWIDTH in <TARGET_TRACKING> is '-20', not a positive size; the target is never tracked"},
      {"<PLANEHEIGHT>15.00000000<", "<PLANEHEIGHT>0<",
       "PLANEHEIGHT in <TARGET_TRACKING> is '0', not a positive size; the target is never tracked"},
      {"<NBMAXTARGETTOTRACK>1<", "<NBMAXTARGETTOTRACK>-3<",
       "NBMAXTARGETTOTRACK in <MULTI_TARGET> is '-3', not a positive count; no target is ever tracked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    std::string text = original;
    const size_t at = text.find(c.from);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, std::string(c.from).size(), c.to);
    std::ofstream(tracker) << text;
    const long line = std::count(text.begin(), text.begin() + static_cast<long>(at), '\n') + 1;
    m_stderrFile = m_scratch.Folder() + "stderr.txt";
    Start({"-T"});
    EXPECT_EQ(WaitForExit(), 0);
    const std::string errors = ProgramErrors(m_stderrFile);
    const std::string warning =
        "tracker.xml line " + std::to_string(line) + ": " + c.warning + "\n";
    EXPECT_EQ(errors.rfind("marbrel: ", 0), 0u) << errors;
    EXPECT_NE(errors.find(warning), std::string::npos) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  }
  std::ofstream(tracker) << original;
}

// A sample folder where the classifier cache cannot be kept (a file stands
// where its folder goes): the program trains and runs, and standard error
// names the cache folder once (else every start trains again in silence).
TEST_F(MarbrelStartMistakesTest, ACacheThatCannotBeKeptIsNamed) {
  namespace fs = std::filesystem;
  const fs::path target = m_samples + "planar_target";
  std::vector<fs::path> caches;
  for (const auto& entry : fs::directory_iterator(target))
    if (entry.path().extension() == ".classifier") caches.push_back(entry.path());
  if (caches.empty()) caches.push_back(target / "keyframe_0_model.jpg.classifier");
  for (const fs::path& cache : caches) {
    fs::remove_all(cache);
    std::ofstream(cache) << "not a folder\n";
  }
  m_stderrFile = m_scratch.Folder() + "stderr.txt";
  Start();
  const std::string line = "the classifier cache cannot be kept";
  ASSERT_TRUE(WaitForError(line)) << ProgramErrors(m_stderrFile);
  EXPECT_TRUE(Running()) << "the program ended: " << ProgramErrors(m_stderrFile);
  Interrupt();
  const std::string errors = ProgramErrors(m_stderrFile);
  const size_t at = errors.find(caches.front().filename().string() + ": " + line);
  ASSERT_NE(at, std::string::npos) << errors;
  const size_t start = errors.rfind('\n', at);
  EXPECT_EQ(errors.compare(start == std::string::npos ? 0 : start + 1, 9, "marbrel: "), 0) << errors;
}

// Logs that cannot be written (the log file's place taken by a folder; a
// full disk) are named on standard error with their folder; the program runs.
TEST_F(MarbrelStartMistakesTest, LogsThatCannotBeWrittenAreNamed) {
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    std::function<void(const fs::path& log)> breakIt;
    const char* reason;
  };
  const Case cases[] = {
      {"a folder in the log's place", [](const fs::path& log) { fs::create_directories(log); },
       "Is a directory"},
      {"a full disk", [](const fs::path& log) { fs::create_symlink("/dev/full", log); },
       "No space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(m_output);
    fs::create_directories(m_output);
    c.breakIt(fs::path(m_output) / "warnings.txt");
    m_stderrFile = m_scratch.Folder() + "stderr.txt";
    Start();
    const std::string line =
        "marbrel: " + m_output + ": the logs cannot be written in this folder (" + c.reason + ")";
    EXPECT_TRUE(WaitForError(line)) << ProgramErrors(m_stderrFile);
    EXPECT_NE(WaitForWindow(), 0u) << "the program does not run: " << ProgramErrors(m_stderrFile);
    Interrupt();
    const std::string errors = ProgramErrors(m_stderrFile);
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  }
}

// frostel's recording key opens its boxes.
class FrostelBoxFocusTest : public vuSampleProgramTest {
 protected:
  FrostelBoxFocusTest()
      : vuSampleProgramTest(VU_FROSTEL_PROGRAM, "frostel", VU_FROSTEL_SAMPLES_DIR) {}
};

// A documents folder where the movies' folder cannot be made (a file stands
// in its place; a folder that refuses a new one): the recording key names
// that folder and the system's reason on standard error, once.
TEST_F(FrostelBoxFocusTest, AMoviesFolderThatCannotBeMadeIsNamed) {
  struct Case {
    const char* what;
    std::string documents;  ///< the documents folder
    const char* reason;
  };
  const std::string file = m_scratch.Folder() + "Documents";
  std::ofstream(file) << "not a folder\n";
  const Case cases[] = {
      {"a file in the documents folder's place", file, "Not a directory"},
      {"a folder that refuses a new one", "/sys", "Operation not permitted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_environment = {{"XDG_DOCUMENTS_DIR", c.documents}};
    m_stderrFile = m_scratch.Folder() + "stderr.txt";
    Start();
    const uint64_t window = WaitForWindow();
    ASSERT_NE(window, 0u) << "no window; exit status " << m_status;
    vuFakeInput input(window);
    ASSERT_TRUE(input.Valid());
    const std::string line = "frostel: " + c.documents + "/MiradorLounge/: the folder for the movies "
                             "cannot be made (" + c.reason + ")\n";
    // A key before the frame loop runs is not answered: pressed until the line comes.
    const auto end = std::chrono::steady_clock::now() + vuTest::ScaledWait(60);
    while (ProgramErrors(m_stderrFile).find(line) == std::string::npos && Running() &&
           std::chrono::steady_clock::now() < end) {
      input.Key(XK_space);
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    input.Key(XK_Escape);
    WaitForExit();
    m_pid = -1;
    const std::string errors = ProgramErrors(m_stderrFile);
    const size_t at = errors.find(line);
    EXPECT_TRUE(at != std::string::npos && errors.find(line, at + 1) == std::string::npos) << errors;
  }
}

// Without a window manager the program's boxes take the keyboard from its
// window: the recording key's "Save As" box and the "Save mode" question
// after it answer Return pressed wherever the focus was, and the window has
// the keyboard back afterwards (Escape ends the program).
TEST_F(FrostelBoxFocusTest, BoxesTakeTheKeyboardFromTheWindow) {
  m_unset = {"VU_HEADLESS"};
  Start();
  const uint64_t window = WaitForWindow();
  ASSERT_NE(window, 0u) << "no window; exit status " << m_status;
  vuFakeInput input(window);
  ASSERT_TRUE(input.Valid());
  // A key pressed again when nothing happens, wherever the focus is.
  const auto pressUntil = [&](unsigned long key, const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + vuTest::ScaledWait(60);
    while (!done() && Running() && std::chrono::steady_clock::now() < end) {
      input.Key(key);
      for (int i = 0; i < 10 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
  };
  // A key before the frame loop runs is not answered: pressed until the box shows.
  ASSERT_TRUE(pressUntil(XK_space, [] { return FindXWindowByName("Save As") != 0; }))
      << "no \"Save As\" box";
  ASSERT_TRUE(pressUntil(XK_Return, [] { return FindXWindowByName("Save mode") != 0; }))
      << "Return did not reach the \"Save As\" box";
  ASSERT_TRUE(pressUntil(XK_Return, [] {
    return FindXWindowByName("Save As") == 0 && FindXWindowByName("Save mode") == 0;
  })) << "Return did not reach the \"Save mode\" box";
  EXPECT_TRUE(pressUntil(XK_Escape, [this] { return !Running(); }))
      << "Escape did not reach the window";
  EXPECT_EQ(WaitForExit(), 0);
}

}  // namespace
