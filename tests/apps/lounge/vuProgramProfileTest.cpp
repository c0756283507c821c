// A second program on the shared application layer (tests/apps/lounge/probe)
// takes its own policies from its profile: output folder, log and session-log
// names, session-log header, failure box, pacing and edition functions.

#include "apps/lounge/vuProgramProfile.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/apps/lounge/vuLoungeTestSupport.h"
#include "tests/apps/lounge/vuSampleCopy.h"
#include "core/Error/vuErrorManager.h"
#include "core/Error/vuFailureCause.h"
#include "core/Log/vuLog.h"
#include "platform/vuPlatformMessageBox.h"
#include "vuConsoleCapture.h"
#include "vuLogCapture.h"
#include "vuTestFiles.h"

namespace {

const std::string kSamplesDir = VU_MARBREL_SAMPLES_DIR;

struct ProbeRun {
  int code = -1;
  std::string output;  ///< standard output and error
};

// The probe in `folder` with the sample movie as camera, and `argument`
// (a runtime document) when not empty, and each of `switches` set; its
// standard output.
ProbeRun RunProbe(const std::string& scratch, const std::string& folder, int frames = 0,
                  bool fromPicture = false, const std::string& argument = "",
                  const std::vector<std::string>& switches = {}) {
  const auto sanitizer = ProgramSanitizerEnvironment(scratch);
  int pipeEnds[2];
  ProbeRun run;
  if (pipe(pipeEnds) != 0) return run;
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeEnds[0]);
    dup2(pipeEnds[1], 1);
    dup2(pipeEnds[1], 2);
    setenv("TMPDIR", scratch.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", scratch.c_str(), 1);
    setenv("XDG_CONFIG_HOME", scratch.c_str(), 1);
    setenv("VU_VIRTUAL_CAMERA", (scratch + "samples/planar_target/sequence.mp4").c_str(), 1);
    setenv("VU_HEADLESS", "1", 1);
    setenv("ALSOFT_DRIVERS", "null", 1);
    if (frames > 0) setenv("VU_PROBE_FRAMES", std::to_string(frames).c_str(), 1);
    if (fromPicture) setenv("VU_PROBE_FROM_PICTURE", "1", 1);
    for (const std::string& name : switches) setenv(name.c_str(), "1", 1);
    for (const auto& variable : sanitizer) setenv(variable.first.c_str(), variable.second.c_str(), 1);
    if (chdir(folder.c_str()) != 0) _exit(126);
    if (argument.empty())
      execl(VU_LOUNGE_PROBE_PROGRAM, VU_LOUNGE_PROBE_PROGRAM, static_cast<char*>(nullptr));
    else
      execl(VU_LOUNGE_PROBE_PROGRAM, VU_LOUNGE_PROBE_PROGRAM, argument.c_str(),
            static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeEnds[1]);
  char buffer[4096];
  for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) run.output.append(buffer, n);
  close(pipeEnds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class ProgramProfileTest : public ::testing::Test {
 protected:
  /// A copy of the samples (the run writes its classifier cache beside them);
  /// the marbrel start directory.
  std::string CopySamples() {
    vuTest::CopySampleFolders(kSamplesDir, Samples(), kSampleFolders);
    return Samples() + "marbrel";
  }
  void TearDown() override { vuTest::KeepSampleClassifiers(kSamplesDir, Samples(), kSampleFolders); }
  std::string Samples() const { return m_scratch.Folder() + "samples/"; }
  const std::vector<std::string> kSampleFolders = {"marbrel", "planar_target"};
  std::string Output(const std::string& name) const {
    return m_scratch.Folder() + "Vostrel/lounge_probe/" + name;
  }
  vuLoungeScratch m_scratch;
};

// The recorded cause of a reported failure goes to standard error only; the
// log keeps the failure's own text.
TEST(ProgramFailureReport, TheCauseGoesToStandardErrorNotToTheLog) {
  for (const auto report : {&ReportFailureInErrorBox, &WriteFailureCause}) {
    SetFailureCause("Scene.xml: the cause");
    vuLogCapture log;
    vuConsoleCapture console;
    report(vucApplicationError("Config file load failure."), ProgramProfile());
    ClearFailureCause();
    EXPECT_NE(console.Error().find("Scene.xml: the cause"), std::string::npos) << console.Error();
    EXPECT_FALSE(log.Contains("the cause")) << log.Text();
  }
}

// The failure report goes through the tracking error report only: no engine
// log record of its own, the text passed as text.
TEST(ProgramFailureReport, TheReportWritesNoLogRecordOfItsOwn) {
  std::vector<std::string> boxes;
  SetMessageBoxHandler([&](const char*, const char* text, int, int) {
    boxes.push_back(text);
    return 0;
  });
  for (const bool text : {true, false}) {
    vuLogCapture log;
    vuConsoleCapture console;
    ReportApplicationFailure(vucApplicationError("the start failed at 100%s"), ProgramProfile(), text);
    EXPECT_STREQ(ErrorManagerGetLastMessage(), "the start failed at 100%s\n\nApplication will exit.");
    for (const vuLogCapture::Record& r : log.Records())
      EXPECT_NE(r.level, vucLogLevel_Error) << r.message;
    EXPECT_NE(console.Error().find("the start failed at 100%s"), std::string::npos) << console.Error();
  }
  SetMessageBoxHandler({});
  EXPECT_EQ(boxes.size(), 2u);
}

TEST_F(ProgramProfileTest, FailureShowsTheProfilesBoxAndLogsInItsFolder) {
  std::filesystem::create_directories(m_scratch.Folder() + "empty");
  const ProbeRun run = RunProbe(m_scratch.Folder(), m_scratch.Folder() + "empty");
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.output.find("BOX\tPROBE FAILURE\tprobe: the configuration failed\n"), std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("WARNING"), std::string::npos) << "the reference program's box";
  // The cause on one line on standard error, beside the box's own words.
  EXPECT_NE(run.output.find("lounge probe: " + m_scratch.Folder() + "empty/Scene.xml: no such file\n"),
            std::string::npos)
      << run.output;
  // The report goes through the tracking error report, which writes the file
  // only when a DEBUG section asks for it: the probe has none.
  const std::string log = vuReadFile(Output("probe-engine.log"));
  EXPECT_EQ(log.find("Application will exit."), std::string::npos) << log;
  EXPECT_FALSE(std::filesystem::exists(m_scratch.Folder() + "Vostrel/vu_lounge_probe"));
}

TEST_F(ProgramProfileTest, RunOnTheSampleUsesTheProfilesSessionLogPacingAndEdition) {
  VU_REQUIRE_DISPLAY();
  const ProbeRun run = RunProbe(m_scratch.Folder(), CopySamples());
  EXPECT_EQ(run.code, 0) << run.output;
  // The edition function ended the run after ten frames; each was paced by the probe.
  int frames = 0, paced = 0;
  const size_t at = run.output.find("FRAMES ");
  ASSERT_NE(at, std::string::npos) << run.output;
  ASSERT_EQ(std::sscanf(run.output.c_str() + at, "FRAMES %d PACED %d", &frames, &paced), 2);
  EXPECT_EQ(frames, 10);
  EXPECT_EQ(paced, 10);
  const std::string session = vuReadFile(Output("ProbeSession.txt"));
  EXPECT_EQ(session.rfind("=== probe session ===\nRuntime Mode : ", 0), 0u) << session;
  EXPECT_TRUE(std::filesystem::exists(Output("probe-engine.log")));
  EXPECT_FALSE(std::filesystem::exists(Output("LoungeLog.txt")));
}

// A failure out of the render loop is reported while the tracking threads
// still run: they end with the application object at the shut-down.
TEST_F(ProgramProfileTest, AFailedRunLeavesTheTrackingThreadsToTheShutDown) {
  VU_REQUIRE_DISPLAY();
  const ProbeRun run =
      RunProbe(m_scratch.Folder(), CopySamples(), 0, false, "", {"VU_PROBE_FRAME_FAILS"});
  EXPECT_EQ(run.code, 1) << run.output;
  const size_t box = run.output.find("BOX\tPROBE FAILURE\tUnhandled exception.\n");
  ASSERT_NE(box, std::string::npos) << run.output;
  int running = -1;
  const size_t at = run.output.find("TRACKING THREADS RUNNING ", box);
  ASSERT_NE(at, std::string::npos) << run.output;
  ASSERT_EQ(std::sscanf(run.output.c_str() + at, "TRACKING THREADS RUNNING %d", &running), 1);
  EXPECT_GE(running, 1) << run.output;
}

// A failure of the step after a normal end of the run that is not a failure
// text is an unhandled exception: "Unhandled exception." in the report, the
// box for another exception; its own text is only the cause on standard error.
TEST_F(ProgramProfileTest, AnAfterRunExceptionIsAnUnhandledOne) {
  VU_REQUIRE_DISPLAY();
  const ProbeRun run =
      RunProbe(m_scratch.Folder(), CopySamples(), 0, false, "", {"VU_PROBE_AFTER_RUN_FAILS"});
  EXPECT_EQ(run.code, 1) << run.output;
  EXPECT_NE(run.output.find("BOX\tPROBE FAILURE\tUnhandled exception\n"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("lounge probe: the after-run step broke\n"), std::string::npos)
      << run.output;
  const std::string log = vuReadFile(Output("probe-engine.log"));
  EXPECT_EQ(log.find("Unhandled exception."), std::string::npos) << log;  // no DEBUG section
  EXPECT_EQ(log.find("the after-run step broke"), std::string::npos) << log;
}

// The reference pacing at 25 a second (a 40 ms period): a frame sleeps what
// is left in whole milliseconds only when more than 8 are, so frames start at
// least 31 ms apart (less than the period: no cap at the rate itself).
TEST_F(ProgramProfileTest, ReferencePacingSleepsOnlyWithMoreThanEightMillisecondsLeft) {
  VU_REQUIRE_DISPLAY();
  const std::string folder = CopySamples();
  std::ofstream(folder + "/rate.xml")
      << "<MRL><runtime><runtime_mode>NORMAL</runtime_mode><render_FPS>25</render_FPS></runtime>"
         "</MRL>\n";
  const ProbeRun run = RunProbe(m_scratch.Folder(), folder, 80, false, "rate.xml");
  ASSERT_EQ(run.code, 0) << run.output;
  int frames = 0, paced = 0;
  double seconds = 0;
  const size_t at = run.output.find("FRAMES ");
  ASSERT_NE(at, std::string::npos) << run.output;
  ASSERT_EQ(std::sscanf(run.output.c_str() + at, "FRAMES %d PACED %d SECONDS %lf", &frames, &paced,
                        &seconds),
            3);
  ASSERT_EQ(frames, 80);
  EXPECT_GE(seconds, 0.9 * 79 * 0.031) << "a rate of " << 79 / seconds << " frames a second";
}

// Whatever the camera's aspect (here a calibration of 640 x 360), the
// tracker works on 320 x 240 pictures; the render window asks for vsync.
TEST_F(ProgramProfileTest, TrackingWorksOn320By240AndTheWindowAsksForVsync) {
  VU_REQUIRE_DISPLAY();
  const std::string folder = CopySamples();
  std::ifstream in(folder + "/calibration.xml");
  std::string calibration((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  for (const char* size : {"<MAXX>320</MAXX>", "<MAXY>240</MAXY>"})
    ASSERT_NE(calibration.find(size), std::string::npos) << calibration;
  calibration.replace(calibration.find("<MAXX>320</MAXX>"), 16, "<MAXX>640</MAXX>");
  calibration.replace(calibration.find("<MAXY>240</MAXY>"), 16, "<MAXY>360</MAXY>");
  std::ofstream(folder + "/calibration.xml") << calibration;
  std::string error;
  ASSERT_TRUE(vuSignConfigurationAgain(folder + "/Scene.xml", &error)) << error;
  const ProbeRun run = RunProbe(m_scratch.Folder(), folder);
  ASSERT_EQ(run.code, 0) << run.output;
  EXPECT_NE(run.output.find("PROCESSING 320x240 VSYNC 1\n"), std::string::npos) << run.output;
}

// Every frame is drawn, with nothing new to show too, and records its
// render rate: on the sample without its animations (nothing moves but the
// camera's 25 pictures a second), of 100 frames paced at 100 a second from
// the camera's first picture, each one before the last was drawn and
// recorded its rate, many more than the pictures they showed.
TEST_F(ProgramProfileTest, EveryFrameIsDrawnWithNothingNewToo) {
  VU_REQUIRE_DISPLAY();
  const std::string folder = CopySamples();
  std::ifstream in(folder + "/Scene.xml");
  std::string scene((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  for (size_t at; (at = scene.find("<default>true</default>")) != std::string::npos;)
    scene.replace(at, 23, "<default>false</default>");
  std::ofstream(folder + "/Scene.xml") << scene;
  std::string error;
  ASSERT_TRUE(vuSignConfigurationAgain(folder + "/Scene.xml", &error)) << error;
  const ProbeRun run = RunProbe(m_scratch.Folder(), folder, 100, true);
  ASSERT_EQ(run.code, 0) << run.output;
  int frames = 0, paced = 0, drawn = 0, pictures = 0, rates = 0;
  double seconds = 0;
  const size_t at = run.output.find("FRAMES ");
  ASSERT_NE(at, std::string::npos) << run.output;
  ASSERT_EQ(std::sscanf(run.output.c_str() + at,
                        "FRAMES %d PACED %d SECONDS %lf DRAWN %d PICTURES %d RATES %d", &frames,
                        &paced, &seconds, &drawn, &pictures, &rates),
            6);
  ASSERT_EQ(frames, 100) << "no camera picture came";
  EXPECT_EQ(drawn, frames - 1) << pictures << " pictures over " << seconds << " s";
  EXPECT_EQ(rates, frames - 1);
}

}  // namespace
