/*
 * Starts and stops the core and video modules for real and compares nine flags, read from the
 * process-wide services, with what each stage should have made. A step hook is the way in: it sees
 * the number of each step, positive while starting and negative while stopping, and a nonzero
 * answer makes that step fail. The services are shared by the whole process, so each test has to
 * begin and end with everything down, and the fixture checks the beginning. Later tests add the
 * use counters, which let the video module and an application share one core, and the question of
 * who owns a configuration section that the manager refused.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/Base/vuMainModule.h"
#include "core/Config/vuCameraBaseConfig.h"
#include "core/Config/vuVideoCaptureConfig.h"
#include "core/Config/vuVideoModeConfig.h"
#include "core/Config/vuVideoSenderConfig.h"
#include "core/Configuration/vuConfigManager.h"
#include "core/Configuration/vuPathManager.h"
#include "core/Configuration/vuXMLParser.h"
#include "core/Error/vuDebugHelp.h"
#include "core/Error/vuExceptionManager.h"
#include "core/System/vuSystemInfo.h"
#include "tests/core/System/vuSystemTestSupport.h"
#include "vuLogCapture.h"

namespace {

/// The texts of the records that start with the prefix, in order.
std::vector<std::string> Lines(const vuLogCapture& log, const std::string& prefix) {
  // A reverse search limited to position 0 can match only at the very start, so this is a
  // starts-with test that doesn't scan the rest of the message.
  std::vector<std::string> lines;
  for (const auto& record : log.Records())
    if (record.message.rfind(prefix, 0) == 0) lines.push_back(record.message);
  return lines;
}

/// The warning with that text, logged at its fixed place in ".\Base\vuMainModule".
bool HasWarning(const vuLogCapture& log, const std::string& text, int line) {
  // The first warning with this text decides: if its line or file differs the answer is false,
  // even if a later record would fit.
  for (const auto& record : log.Records())
    if (record.level == vucLogLevel_Warning && record.message == text)
      return record.line == line && record.file == ".\\Base\\vuMainModule";
  return false;
}

/// What the start-up has made, as booleans in step order (2 to 10).
struct CoreState {
  // The order of these fields is part of the contract. State(), kDown, kUp and the tables of the
  // tests fill them by position, so a field moved here would silently shift the meaning of every
  // row.
  bool exceptionManager, debugHelp, record, timingTree, binder, configManager, pathManager,
      cameraBase, parser;
  bool operator==(const CoreState& o) const {
    return exceptionManager == o.exceptionManager && debugHelp == o.debugHelp &&
           record == o.record && timingTree == o.timingTree && binder == o.binder &&
           configManager == o.configManager && pathManager == o.pathManager &&
           cameraBase == o.cameraBase && parser == o.parser;
  }
};

// Lets GoogleTest print a mismatch as nine digits: a start-up that stopped at step 4 reads
// 110000000.
std::ostream& operator<<(std::ostream& out, const CoreState& s) {
  return out << s.exceptionManager << s.debugHelp << s.record << s.timingTree << s.binder
             << s.configManager << s.pathManager << s.cameraBase << s.parser;
}

// Asks the live globals at each call and keeps nothing, so a hook can call it in the middle of a
// start-up or shut-down.
CoreState State() {
  return {ExceptionManagerIsInstalled(),    DebugHelpGet() != nullptr,
          GetMainThreadRecord() != nullptr, GetTimingTree() != nullptr,
          GetCameraBaseBinder() != nullptr, g_ConfigManager != nullptr,
          g_PathManager != nullptr,         GetCameraBaseConfig() != nullptr,
          GetCoreXMLParser() != nullptr};
}

const CoreState kDown = {false, false, false, false, false, false, false, false, false};
const CoreState kUp = {true, true, true, true, true, true, true, true, true};

// The hook receives only the step number, so a test passes the step to fail and its code through
// these two variables. Shut-down steps are negative and never equal the positive steps used here,
// so the same hook can stay set while stopping.
int s_failingStep = 0;
int s_failingCode = 0;
int FailOneStep(int step) { return step == s_failingStep ? s_failingCode : 0; }
int FailSteps2And3(int step) { return step == 2 || step == 3 ? -2 : 0; }

// Gives each test a temporary directory, a log capture and the certainty that no service is left
// from the test before. Members are destroyed in reverse order, so the TMPDIR setting ends while
// the directory object it names still exists.
class MainModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_tmp = std::make_unique<vuTest::ScopedEnvironment>("TMPDIR", m_dir.Path());
    m_log = std::make_unique<vuLogCapture>(-1);
    // A fatal failure here makes GoogleTest skip the test body, so services left up by one test
    // are reported at once and don't distort the results of the next.
    ASSERT_EQ(State(), kDown);
  }
  void TearDown() override {
    // The hooks and the library name belong to the process, not to the fixture. They are put back
    // here because TearDown also runs after an ASSERT has left the test early.
    MainModuleSetStepHookForTest(nullptr);
    DebugHelpSetLibraryNameForTest(nullptr);
    SetVideoChannelConfigHooks(nullptr, nullptr);
    m_log.reset();
  }

  vuTest::ScratchDirectory m_dir;
  std::unique_ptr<vuTest::ScopedEnvironment> m_tmp;
  std::unique_ptr<vuLogCapture> m_log;
};

/// What each step found made, in the order the steps came.
std::vector<std::pair<int, CoreState>> s_steps;
// Runs before the work of its step, so a service made in step 2 first shows in the snapshot of
// step 3. The 0 lets the step go on.
int ObserveStep(int step) {
  s_steps.emplace_back(step, State());
  return 0;
}

TEST_F(MainModuleTest, StartAndShutdownRunInOrder) {
  // The list is global and would still hold the rows of an earlier run when the tests are repeated
  // in one process.
  s_steps.clear();
  MainModuleSetStepHookForTest(ObserveStep);
  ASSERT_EQ(MainModuleInit(), 0);
  EXPECT_EQ(State(), kUp);

  EXPECT_GT(GetMainThreadRecord()->processorCount, 0);
  vucTimingTree* tree = GetTimingTree();
  EXPECT_EQ(tree->GetRoot().name, "root");
  EXPECT_EQ(tree->GetCurrent(), &tree->GetRoot());
  EXPECT_TRUE(tree->GetRoot().children.empty());
  // Pointers are compared, not contents: the manager and the module's accessors have to name the
  // very same objects.
  EXPECT_EQ(g_ConfigManager->FindSection("CAMERABASE"), GetCameraBaseConfig());
  EXPECT_EQ(GetCameraBaseConfig()->GetBinder(), GetCameraBaseBinder());
  EXPECT_EQ(g_ConfigManager->FindSection("PATH"), g_PathManager);
  EXPECT_EQ(vucConfigManager::FindParser("Scene.xml"), GetCoreXMLParser());

  EXPECT_EQ(MainModuleShutdown(), 0);
  EXPECT_EQ(State(), kDown);

  // Start-up steps 1 to 10 each add their service; the shut-down steps (-1 to
  // -9) take them away in the reverse order, the system record before the
  // camera base binder.
  const bool o = false, X = true;
  // Each row is the state before that step's own work. Row 4 has two flags because steps 2 and 3
  // are done, and row 5 has the record that step 4 made. Going down, row -4 lacks the manager, the
  // path section and the camera base section together, since step -3 deleted all three. Step 1
  // changes none of the nine flags, which is why rows 1 and 2 are equal.
  const std::vector<std::pair<int, CoreState>> expected = {
      {1, kDown},
      {2, kDown},
      {3, {X, o, o, o, o, o, o, o, o}},
      {4, {X, X, o, o, o, o, o, o, o}},
      {5, {X, X, X, o, o, o, o, o, o}},
      {6, {X, X, X, X, o, o, o, o, o}},
      {7, {X, X, X, X, X, o, o, o, o}},
      {8, {X, X, X, X, X, X, o, o, o}},
      {9, {X, X, X, X, X, X, X, o, o}},
      {10, {X, X, X, X, X, X, X, X, o}},
      {-1, kUp},
      {-2, {X, X, X, X, X, X, X, X, o}},
      {-3, {X, X, X, X, X, X, X, X, o}},  // the path section goes with the manager
      {-4, {X, X, X, X, X, o, o, o, o}},
      {-5, {X, X, X, o, X, o, o, o, o}},
      {-6, {X, X, o, o, X, o, o, o, o}},
      {-7, {X, X, o, o, o, o, o, o, o}},
      {-8, {X, o, o, o, o, o, o, o, o}},
      {-9, kDown},
  };
  EXPECT_EQ(s_steps, expected);
}

TEST_F(MainModuleTest, StartAndShutdownLogNoLinesOfTheirOwn) {
  // Every level is captured, trace included: a user's "-logfilter t" shows these.
  ASSERT_EQ(VideoModuleInit(), 0);
  EXPECT_EQ(VideoModuleShutdown(), 0);
  ASSERT_EQ(MainModuleInit(), 0);
  EXPECT_EQ(MainModuleShutdown(), 0);
  EXPECT_EQ(Lines(*m_log, "[CORE]"), std::vector<std::string>{});
  EXPECT_EQ(Lines(*m_log, "[VIDEO] video module"), std::vector<std::string>{});
}

// The state in each row is what the steps before the failing one have made: failing step 5 leaves
// the three flags of steps 2 to 4. Steps 2 and 3 aren't in the table because their failure doesn't
// stop the start-up. The shut-down has to cope with such a half-made core, return 0 and reach
// kDown, which also gives the next case a clean beginning.
TEST_F(MainModuleTest, FailureAtAStepReturnsItsCodeAndShutdownReleasesWhatStarted) {
  struct Case {
    int step;
    int code;
    CoreState state;
  } cases[] = {
      {1, -6, kDown},
      {4, -2, {true, true, false, false, false, false, false, false, false}},
      {5, -6, {true, true, true, false, false, false, false, false, false}},
      {6, -6, {true, true, true, true, false, false, false, false, false}},
  };
  MainModuleSetStepHookForTest(FailOneStep);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    s_failingStep = c.step;
    s_failingCode = c.code;
    EXPECT_EQ(MainModuleInit(), c.code);
    EXPECT_EQ(State(), c.state);
    EXPECT_EQ(MainModuleShutdown(), 0);
    EXPECT_EQ(State(), kDown);
  }
}

TEST_F(MainModuleTest, MissingCrashServicesOnlyWarn) {
  // Steps 2 and 3 may fail without ending the start-up. Init still returns 0, and the manager,
  // made in step 7, shows that the later steps were taken.
  MainModuleSetStepHookForTest(FailSteps2And3);
  ASSERT_EQ(MainModuleInit(), 0);
  EXPECT_TRUE(
      HasWarning(*m_log, "Failed to initialize vucExceptionManager (no mini dump available)", 72));
  EXPECT_TRUE(
      HasWarning(*m_log, "Failed to initialize vucDebugHelpWin32 (no debug symbols available)", 78));
  EXPECT_FALSE(ExceptionManagerIsInstalled());
  EXPECT_EQ(DebugHelpGet(), nullptr);
  EXPECT_NE(g_ConfigManager, nullptr);
  MainModuleShutdown();
  EXPECT_EQ(State(), kDown);

  // The same with the unwinder really missing.
  MainModuleSetStepHookForTest(nullptr);
  // With the hook gone step 2 succeeds, and step 3 fails by itself because no library has this
  // name. That is why the exception manager is installed this time.
  DebugHelpSetLibraryNameForTest("libvu_no_such_unwinder.so.1");
  // The first half logged a warning with the same text, which would satisfy the check below even
  // if the second start logged none.
  m_log->Clear();
  ASSERT_EQ(MainModuleInit(), 0);
  EXPECT_TRUE(
      HasWarning(*m_log, "Failed to initialize vucDebugHelpWin32 (no debug symbols available)", 78));
  EXPECT_TRUE(ExceptionManagerIsInstalled());
  MainModuleShutdown();
}

// A second start adds a use but makes no second set of configuration objects, and the section
// count stays at 2. The two kinds end differently: the first shut-down already deletes the
// manager, while the debug help goes only with the second.
TEST_F(MainModuleTest, SecondStartKeepsTheConfigurationObjects) {
  ASSERT_EQ(MainModuleInit(), 0);
  vucConfigManager* manager = g_ConfigManager;
  vucCameraBaseConfig* camera = GetCameraBaseConfig();
  vucXMLParser* parser = GetCoreXMLParser();
  ASSERT_EQ(MainModuleInit(), 0);
  EXPECT_EQ(g_ConfigManager, manager);
  EXPECT_EQ(GetCameraBaseConfig(), camera);
  EXPECT_EQ(GetCoreXMLParser(), parser);
  EXPECT_EQ(g_ConfigManager->GetSectionCount(), 2);  // PATH and CAMERABASE
  MainModuleShutdown();
  EXPECT_EQ(g_ConfigManager, nullptr);
  EXPECT_NE(DebugHelpGet(), nullptr);  // one use left
  MainModuleShutdown();
  EXPECT_EQ(State(), kDown);
}

// Texts are collected instead of a flag, so one comparison checks the order, the number of calls
// and the state that each call found.
std::vector<std::string> s_channelCalls;
// The channels have to be created between two points: the capture binder is there already, the
// default capture configuration isn't yet.
void CreateChannels() {
  s_channelCalls.push_back(GetVideoCaptureBinder() && !GetDefaultVideoCaptureConfig()
                               ? "create after the binders"
                               : "create out of order");
}
void DeleteChannels() {
  s_channelCalls.push_back(GetVideoCaptureBinder() ? "delete before the binders go"
                                                   : "delete out of order");
}

// The shut-down takes its own steps only: the core parser still registered
// for "xml" is deleted without being unregistered (the manager and its map go
// two steps later), and a camera base section the manager refused is not
// forgotten. frostel's shut-down keeps the camera base binder.
bool s_xmlParserAtStep2 = false;
int ObserveParserAtStep2(int step) {
  // The step table of the order test shows GetCoreXMLParser() already null at step -2, so a parser
  // found here can only come from the manager's map.
  if (step == -2) s_xmlParserAtStep2 = vucConfigManager::FindParser("a.xml") != nullptr;
  return 0;
}

TEST_F(MainModuleTest, ShutdownTakesItsOwnStepsOnly) {
  ASSERT_EQ(MainModuleInit(), 0);
  vucCameraBaseConfig* registered = GetCameraBaseConfig();
  // The module's pointer moves to the new object while the manager keeps the first one. From here
  // on the two have different owners.
  CreateCameraBaseConfig();  // refused: the manager has a CAMERABASE
  vucCameraBaseConfig* refused = GetCameraBaseConfig();
  ASSERT_NE(refused, registered);
  s_xmlParserAtStep2 = false;
  MainModuleSetStepHookForTest(ObserveParserAtStep2);
  EXPECT_EQ(MainModuleShutdown(), 0);
  EXPECT_TRUE(s_xmlParserAtStep2);
  // The shut-down deletes the section that the manager held, but the refused one is still the
  // module's. State() becomes kDown only after the explicit release.
  EXPECT_EQ(GetCameraBaseConfig(), refused);
  CameraBaseConfigRelease();
  EXPECT_EQ(State(), kDown);

  MainModuleSetStepHookForTest(nullptr);
  // This switch outlives the shut-down, so it is turned off again below, and the binder it kept
  // has to be released by hand before the state is down.
  MainModuleKeepCameraBaseBinder(true);
  ASSERT_EQ(MainModuleInit(), 0);
  EXPECT_EQ(MainModuleShutdown(), 0);
  EXPECT_NE(GetCameraBaseBinder(), nullptr);
  MainModuleKeepCameraBaseBinder(false);
  EXPECT_EQ(CameraBaseBinderRelease(), 0);
  EXPECT_EQ(State(), kDown);
}

// Plays an application that counts its uses of both modules. The core counter goes from 0 to 1
// here and to 2 inside VideoModuleInit; the video shut-down takes it back to 1, and only the last
// decrement stops the core. In between the test follows two capture configurations, one owned by
// the manager and one it refused.
TEST_F(MainModuleTest, ApplicationStartsTheVideoModuleOnTheCore) {
  s_channelCalls.clear();
  SetVideoChannelConfigHooks(CreateChannels, DeleteChannels);
  ASSERT_EQ(MainModuleUseCount, 0);
  if (MainModuleUseCount++ == 0) {
    ASSERT_EQ(MainModuleInit(), 0);
  }
  if (VideoModuleUseCount++ == 0) {
    ASSERT_EQ(VideoModuleInit(), 0);
  }
  EXPECT_EQ(MainModuleUseCount, 2);

  vucVideoCaptureConfig* capture = GetDefaultVideoCaptureConfig();
  ASSERT_NE(capture, nullptr);
  EXPECT_EQ(g_ConfigManager->FindSection("VIDEOCAP"), capture);
  EXPECT_EQ(g_ConfigManager->FindSection("VIDEOMODE"), GetVideoModeConfig());
  EXPECT_EQ(g_ConfigManager->FindSection("VIDEOSEND"), GetVideoSenderConfig());
  CreateDefaultVideoCaptureConfig();  // the application makes it once more
  EXPECT_NE(GetDefaultVideoCaptureConfig(), capture);
  EXPECT_EQ(g_ConfigManager->FindSection("VIDEOCAP"), capture);

  const std::string path = m_dir.Path("all.xml");
  ASSERT_TRUE(g_ConfigManager->SaveFile(path, "VU"));
  ASSERT_TRUE(g_ConfigManager->LoadFile(path, "VU"));

  // Read again after the load, because the pointer is compared once more when the video module is
  // down.
  vucVideoCaptureConfig* applications = GetDefaultVideoCaptureConfig();
  if (--VideoModuleUseCount == 0) VideoModuleShutdown();
  EXPECT_EQ(MainModuleUseCount, 1);
  EXPECT_EQ(GetVideoCaptureBinder(), nullptr);
  EXPECT_EQ(GetVideoModeBinder(), nullptr);
  EXPECT_EQ(GetVideoSenderBinder(), nullptr);
  // The sections stay with the manager, without the binders that are gone,
  // and the module keeps pointing at them.
  EXPECT_EQ(GetDefaultVideoCaptureConfig(), applications);
  EXPECT_EQ(GetVideoModeConfig(), g_ConfigManager->FindSection("VIDEOMODE"));
  EXPECT_EQ(GetVideoSenderConfig(), g_ConfigManager->FindSection("VIDEOSEND"));
  // The section outlives its binder, so the video shut-down has to clear this link. The save that
  // follows works on sections without binders.
  EXPECT_EQ(capture->GetBinder(), nullptr);
  EXPECT_TRUE(g_ConfigManager->SaveFile(path, "VU"));

  if (--MainModuleUseCount == 0) MainModuleShutdown();
  EXPECT_EQ(State(), kDown);
  EXPECT_EQ(GetVideoModeConfig(), nullptr);  // deleted with the manager
  DefaultVideoCaptureConfigRelease();  // the refused one, never the manager's
  EXPECT_EQ(s_channelCalls,
            (std::vector<std::string>{"create after the binders", "delete before the binders go"}));
}

// The test leaves the counters alone: VideoModuleInit itself finds 0 users, takes the count to 1
// and starts the core, and its shut-down undoes both.
TEST_F(MainModuleTest, VideoModuleAsFirstUserStartsAndStopsTheCore) {
  ASSERT_EQ(MainModuleUseCount, 0);
  ASSERT_EQ(VideoModuleInit(), 0);
  EXPECT_EQ(MainModuleUseCount, 1);
  EXPECT_EQ(State(), kUp);
  EXPECT_NE(GetVideoSenderConfig(), nullptr);
  EXPECT_EQ(VideoModuleShutdown(), 0);
  EXPECT_EQ(MainModuleUseCount, 0);
  EXPECT_EQ(State(), kDown);
}

}  // namespace

namespace {

TEST_F(MainModuleTest, CoreServicesAloneMakeNoConfigurationObjects) {
  ASSERT_EQ(CoreServicesInit(), 0);
  // Only the first four services are made. The binder, the manager, its sections and the parser
  // belong to the full start-up.
  EXPECT_EQ(State(), (CoreState{true, true, true, true, false, false, false, false, false}));
  EXPECT_NE(g_LogManager, nullptr);
  EXPECT_EQ(CoreServicesShutdown(), 0);
  EXPECT_EQ(State(), kDown);

  // A failing system record stops the start-up with its code.
  s_failingStep = 4;
  s_failingCode = -7;
  MainModuleSetStepHookForTest(FailOneStep);
  EXPECT_EQ(CoreServicesInit(), -7);
  // The tree comes one step after the record, so a null tree shows that the start-up really
  // stopped at step 4.
  EXPECT_EQ(GetTimingTree(), nullptr);
  // A failed start still has to be followed by a shut-down, as steps 2 and 3 had already made
  // their services.
  CoreServicesShutdown();
  EXPECT_EQ(State(), kDown);
}

}  // namespace
