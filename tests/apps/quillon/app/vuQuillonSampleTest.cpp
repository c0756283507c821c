// quillon on its bundled sample (samples/quillon), as a user runs it: the
// sample movie through the virtual camera, the card tracked, marbrel's sample
// object drawn on it through the projection of the sample's tracking-directory
// file, a movie recorded with the space bar that ffprobe reads, Escape ending
// the run.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "apps/lounge/vuConfigIntegrity.h"
#include "core/Base/vuTextFile.h"
#include "tests/apps/lounge/vuSampleProgramRun.h"
#include "tests/support/vuRunProgram.h"

namespace {

using namespace vuSampleRun;

const std::string kSamples = VU_QUILLON_SAMPLES_DIR;

class QuillonSampleTest : public vuSampleProgramTest {
 protected:
  // The sample shows marbrel's sample object: both sample folders are copied.
  QuillonSampleTest()
      : vuSampleProgramTest(VU_QUILLON_PROGRAM, "quillon", kSamples, {"marbrel"}) {}
};

TEST_F(QuillonSampleTest, TheObjectCoversTheTrackedCardAndEscapeEndsTheRun) {
  MoviePictures movie;
  ASSERT_TRUE(movie.Load(kSamples + "/planar_target/sequence.mp4"));
  const std::vector<std::vector<double>> corners = ReadCorners(kSamples + "/planar_target/poses.txt");
  ASSERT_EQ(corners.size(), movie.frames.size());
  CardPoses poses;
  ASSERT_TRUE(poses.Load(kSamples + "/planar_target/poses.txt"));
  // The update page opens through a stand-in for the desktop's opener.
  const std::string opened = m_scratch.Folder() + "opened.txt";
  const std::string opener = m_scratch.Folder() + "bin/";
  std::filesystem::create_directories(opener);
  std::ofstream(opener + "xdg-open") << "#!/bin/sh\necho \"$1\" >> " << opened << "\n";
  std::filesystem::permissions(opener + "xdg-open", std::filesystem::perms::owner_all);
  m_environment.push_back({"PATH", opener + ":" + std::getenv("PATH")});
  m_stdoutFile = m_scratch.Folder() + "stdout.txt";
  std::string reason;
  ASSERT_TRUE(HoldPicturesForTheTracker(m_samples + "quillon/Scene.xml", &reason)) << reason;
  Start({"runtime.xml"});
  const uint64_t window = WaitForWindow();
  ASSERT_NE(window, 0u) << "no window; exit status " << m_status;
  vuFakeInput input(window);
  ASSERT_TRUE(input.Valid());

  // The card is found once its classifier is made (the first run trains it).
  bool found = false;
  const auto end = std::chrono::steady_clock::now() + ObjectOnTheCardWait();
  // When a movie picture was first seen: the frame loop runs (the splash
  // before it takes keys the edition never sees) and its first frame was
  // drawn before. Enter in the first 5 s opens the update page.
  std::chrono::steady_clock::time_point shown;
  while (!found && std::chrono::steady_clock::now() < end) {
    vuWindowPicture picture(window);
    double error = 0;
    const size_t k = MatchFrame(picture, movie, &error, &corners);
    if (error < 24 && shown == std::chrono::steady_clock::time_point()) {
      shown = std::chrono::steady_clock::now();
      input.Key(XK_Return);
    }
    std::vector<std::string> faults;
    ProbeCard(picture, movie, corners, k, &faults);
    found = error < 24 && faults.empty();
    if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  ASSERT_TRUE(found) << "the object never covered the card";
  JudgeTheObjectOnTheCard(window, movie, corners, poses, [](const vuWindowPicture& picture) {
    return picture.Width() == 640 && picture.Height() == 480;
  });
  if (HasFatalFailure()) return;

  // Well after the first frame, Enter does not open it.
  std::this_thread::sleep_until(shown + std::chrono::milliseconds(6500));
  input.Key(XK_Return);
  // The space bar starts and stops recording (the save dialog answers Cancel
  // headless: the configured folder and file name).
  input.Key(XK_space);
  std::this_thread::sleep_for(RecordingTime());
  input.Key(XK_space);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  input.Key(XK_Escape);
  EXPECT_EQ(WaitForExit(), 0);
  EXPECT_FALSE(ReadOutput("Ogre.txt").empty());

  std::vector<std::string> movies;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(m_scratch.Folder()))
    if (entry.path().extension() == ".mov") movies.push_back(entry.path().string());
  ASSERT_EQ(movies.size(), 1u) << "one recorded movie";
  const std::string probe = vuTest::RunProgramOutput({"ffprobe", "-v", "error", "-count_frames", "-select_streams",
                                         "v:0", "-show_entries", "stream=width,height,nb_read_frames",
                                         "-of", "default=noprint_wrappers=1", movies[0]});
  EXPECT_NE(probe.find("width=640\nheight=480\n"), std::string::npos) << probe;
  const size_t frames = probe.find("nb_read_frames=");
  ASSERT_NE(frames, std::string::npos) << probe;
  EXPECT_GE(std::stoi(probe.substr(frames + 15)), 10) << probe;

  std::string pages, output;
  ReadFileRaw(opened, pages);
  ReadFileRaw(m_stdoutFile, output);
  const std::string page = "https://www.carvel.example/quillon/updates/updates.htm\n";
#if defined(VU_THREAD_SANITIZER) || defined(VU_ADDRESS_SANITIZER)
  // A sanitized program on a loaded machine can draw its first frames for
  // more than five seconds before the movie's first picture shows (its card
  // is trained first), and reads keys between frames that take seconds each
  // under the thread sanitizer: the early Enter may reach it after its five
  // seconds, so there the page only opens no more than once.
  EXPECT_TRUE(pages.empty() || pages == page) << pages;
#else
  EXPECT_EQ(pages, page) << output;
#endif
  // The edition starts the default animation when the card is found.
  EXPECT_NE(output.find("[0:START] spin\n"), std::string::npos) << output;
  EXPECT_NE(output.find("Stroked key: \r\n"), std::string::npos);
  EXPECT_NE(output.find("Create render window: AtLoungeRenderWindow\n"), std::string::npos);
  EXPECT_NE(output.find("Create scene manager: AtLoungeSM\n"), std::string::npos);
}

// Ctrl-C during the first run's classifier training: the training runs to
// its end and keeps its cache, then the start ends as Escape ends it (code 0).
TEST_F(QuillonSampleTest, InterruptDuringTheClassifierTrainingEndsAfterItWithItsCache) {
  namespace fs = std::filesystem;
  const auto caches = [this] {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(m_samples))
      if (entry.path().extension() == ".classifier") found.push_back(entry.path().string());
    return found;
  };
  for (const std::string& cache : caches()) fs::remove_all(cache);
  m_stderrFile = m_scratch.Folder() + "stderr.txt";
  Start({"runtime.xml"});
  // The training is under way once the log says so.
  int exitCode = -1;
  const double seconds = InterruptOnceOutputHolds("warnings.txt", "FOREST REFINEMENT", exitCode);
  ASSERT_GE(seconds, 0) << "no training; exit status " << m_status << ProgramErrors(m_stderrFile);
  EXPECT_EQ(exitCode, 0) << ProgramErrors(m_stderrFile);
  EXPECT_EQ(caches().size(), 1u) << "the finished training's cache";
}

// The runtime document and what it sets, in a suite of its own (each case
// starts the program).
class QuillonRuntimeDocumentTest : public QuillonSampleTest {};

// A runtime document that cannot be used is left out with a warning.
TEST_F(QuillonRuntimeDocumentTest, AnUnusableRuntimeDocumentIsLeftOutWithAWarning) {
  ExpectRuntimeDocumentLeftOut("missing.xml", nullptr, "missing.xml: no such file");
}

// Frames, new camera pictures included, come by quillon's pacing: what is
// left of the render period, in whole 8 ms steps.
TEST_F(QuillonRuntimeDocumentTest, DrawsPacedToTheRenderRate) { ExpectDrawsPacedToTheRenderRate(0.008); }

// A window larger than the screen (1280 x 1024 under the tests' X server)
// stops the start with the resolution text.
TEST_F(QuillonSampleTest, AWindowLargerThanTheScreenStopsTheStart) {
  const std::string scene = m_samples + "quillon/Scene.xml";
  std::string text;
  ASSERT_TRUE(ReadFileRaw(scene, text));
  std::string xml = StripConfigIntegrityHeader(text);
  for (const auto& change : {std::make_pair(std::string("<width>640</width>"), std::string("<width>1600</width>")),
                             std::make_pair(std::string("<height>480</height>"), std::string("<height>1200</height>"))}) {
    const size_t at = xml.find(change.first);
    ASSERT_NE(at, std::string::npos);
    xml.replace(at, change.first.size(), change.second);
  }
  std::string header, error;
  ASSERT_TRUE(MakeConfigIntegrityHeader(scene, xml, {"camera.tdir", "runtime.xml"}, header, error))
      << error;
  ASSERT_TRUE(WriteFileRaw(scene, header + xml));
  m_stderrFile = m_scratch.Folder() + "stderr.txt";
  Start({"runtime.xml"});
  EXPECT_EQ(WaitForExit(), 1);
  std::string errors;
  ReadFileRaw(m_stderrFile, errors);
  EXPECT_NE(errors.find("Your actual screen resolution is not compatible with the 3D graphics "
                        "scenario configuration."),
            std::string::npos)
      << errors;
}

}  // namespace
