/*
 * Drives the error manager through its init, print, report and log calls and watches where a
 * message ends up: the callback, the message box, the warnings file, the engine log and standard
 * output. The fixture puts recorders behind the callback and the box and a provider behind the
 * debug settings, so a test sets s_debug, sends a message and compares what was recorded. The
 * manager's state is process-wide, so it is reset before and after each test. Tests that share a
 * file with the engine log start the log before the manager and stop it after.
 */
#include "core/Error/vuErrorManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/Error/vuStructuredException.h"
#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "core/Log/vuLogManager.h"
#include "platform/vuPlatformMessageBox.h"
#include "vuLogCapture.h"
#include "vuTestFiles.h"

namespace {

std::vector<std::string> s_callbackTexts;

// Restarts one character after each hit, so overlapping matches count too: "aa" is found twice in
// "aaa".
int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}
void Callback(const char* text) { s_callbackTexts.push_back(text); }

bool s_hasDebug = false;
vusErrorManagerDebugConfig s_debug;
// Returning false stands for a configuration without a DEBUG section, and *config is then left
// untouched. The manager asks again while it runs, so a test can change s_debug between two
// messages.
bool DebugProvider(vusErrorManagerDebugConfig* config) {
  if (s_hasDebug) *config = s_debug;
  return s_hasDebug;
}

class ErrorManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come before the test's first message: after a raise the manager drops reports that
    // lack the after-raise bit, so a raise in an earlier test would silence this one.
    ErrorManagerResetForTest();
    s_callbackTexts.clear();
    s_hasDebug = false;
    s_debug = vusErrorManagerDebugConfig();
    ErrorManagerSetCallback(Callback);
    ErrorManagerSetDebugConfigProvider(DebugProvider);
    // The handler captures this, so TearDown has to remove it before the fixture object is
    // destroyed.
    SetMessageBoxHandler([this](const char* caption, const char* text, int kind, int icon) {
      boxes.push_back(std::string(caption) + "|" + text);
      EXPECT_EQ(icon, vucMessageBoxIcon_Warning);
      return vucMessageBoxAnswer_Ok;
    });
    // The test's name in the path keeps tests from reading each other's warnings.
    path = ::testing::TempDir() + "vu_warnings_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
  }
  void TearDown() override {
    // Also runs after tests that never started the manager or have already shut it down, so a
    // shutdown without a matching init must do nothing harmful.
    ErrorManagerShutdown();
    ErrorManagerSetCallback(nullptr);
    ErrorManagerSetDebugConfigProvider(nullptr);
    SetMessageBoxHandler(nullptr);
    ErrorManagerResetForTest();
    std::remove(path.c_str());
  }

  std::vector<std::string> boxes;
  std::string path;
};

TEST_F(ErrorManagerTest, FlagWordSelectsTheTextForm) {
  struct Case {
    uint32_t flags;
    const char* expected;
  };
  const Case cases[] = {
      {0x20, "Warning in a line 3\nvalue 7"},
      {0x60, "Warning in a line 3\nvalue 7"},  // bit 5 wins over bit 6
      {0x40, "a(3) : value 7"},
      {0x02, "value 7"},
  };
  for (const Case& c : cases) {
    s_callbackTexts.clear();
    // The result is 7 in every row because it counts the characters of "value 7" alone, not those
    // of the form put around it.
    EXPECT_EQ(ErrorManagerPrint(c.flags, 3, "a", "value %d", 7), 7);
    ASSERT_EQ(s_callbackTexts.size(), 1u);
    EXPECT_EQ(s_callbackTexts[0], c.expected) << std::hex << c.flags;
  }
  EXPECT_TRUE(ErrorManagerWasPrinted());
  EXPECT_STREQ(ErrorManagerGetLastMessage(), "value 7");
}

TEST_F(ErrorManagerTest, TextsAreCutAt511Characters) {
  std::string longText(700, 'x');
  // The result is the length after the cut, 511, not the 700 that snprintf would report for the
  // same text.
  EXPECT_EQ(ErrorManagerPrint(VU_ERRMGR_WARNING, 1, "f", "%s", longText.c_str()), 511);
  ASSERT_EQ(s_callbackTexts.size(), 1u);
  EXPECT_EQ(s_callbackTexts[0], std::string(511, 'x'));
  EXPECT_EQ(std::string(ErrorManagerGetLastMessage()), std::string(511, 'x'));

  // The form is cut too, at the same bound.
  s_callbackTexts.clear();
  // The prefix "file(12) : " takes 11 of the 511 characters, so 500 of the 700 x are left.
  ErrorManagerReport(VU_ERRMGR_FORM_SOURCE | VU_ERRMGR_WARNING, 12, "file", longText.c_str());
  ASSERT_EQ(s_callbackTexts.size(), 1u);
  EXPECT_EQ(s_callbackTexts[0].size(), 511u);
  EXPECT_EQ(s_callbackTexts[0].rfind("file(12) : xxx", 0), 0u);
}

TEST_F(ErrorManagerTest, WarningsFileFollowsLevelsAndDebugSection) {
  ErrorManagerInit(path);
  struct Case {
    bool hasDebug;
    int warningLevel;
    bool logInfo;
    bool logError;
    uint32_t flags;
    bool written;
  };
  const Case cases[] = {
      {false, 3, true, true, 0x2, true},    // no DEBUG section: levels are written
      {false, 3, true, true, 0x6, true},
      {false, 3, true, true, 0x1, false},   // errors and level 0 need the section
      {false, 3, true, true, 0x0, false},
      {true, 0, true, true, 0x2, false},    // WARNING_LEVEL 0 writes no level
      {true, 2, true, true, 0x6, false},    // level 3 above WARNING_LEVEL 2
      {true, 3, true, true, 0x6, true},
      {true, 3, true, true, 0x0, true},     // LOG_INFO
      {true, 3, false, true, 0x0, false},
      {true, 3, true, true, 0x1, true},     // LOG_ERROR
      {true, 3, true, false, 0x1, false},
      {true, 7, true, true, 0xF, false},    // bits 0 to 3 all set: nowhere
  };
  // Collects the rows that should be written, in order, so the single comparison at the end
  // catches a missing line, an extra one and a wrong order. With the table above, messages 0, 1,
  // 6, 7 and 9 are expected.
  std::string expected;
  int index = 0;
  for (const Case& c : cases) {
    s_hasDebug = c.hasDebug;
    s_debug.warningLevel = c.warningLevel;
    s_debug.logInfo = c.logInfo;
    s_debug.logError = c.logError;
    std::string text = "message " + std::to_string(index++);
    ErrorManagerPrint(c.flags, 1, "f", "%s", text.c_str());
    if (c.written) expected += text + "\n";
  }
  EXPECT_EQ(vuReadFile(path), expected);
  // The rows with the error bit show no box either: a box has to be asked for by its own flag.
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ErrorManagerTest, Flag15OnlyCallsTheCallback) {
  ErrorManagerInit(path);
  // The value 15 includes bit 0, the error bit, yet no box, raise or file line follows from it.
  EXPECT_NO_THROW(ErrorManagerPrint(15, 1, "f", "quiet"));
  EXPECT_EQ(s_callbackTexts.size(), 1u);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(vuReadFile(path), "");
}

TEST_F(ErrorManagerTest, BoxUnlessDisabled) {
  // No DEBUG section is present at this point, and the box is shown: a missing section does not
  // disable boxes.
  ErrorManagerPrint(VU_ERRMGR_MESSAGEBOX, 1, "f", "shown");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "ERROR MIRADOR|shown");
  s_hasDebug = true;
  s_debug.disableMessageBox = true;
  ErrorManagerPrint(VU_ERRMGR_MESSAGEBOX, 1, "f", "hidden");
  // The direct call obeys the same setting and answers 0, which is no button, instead of waiting
  // for one.
  EXPECT_EQ(ErrorManagerShowMessage("hidden too", "T", 0), 0);
  EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(ErrorManagerTest, RaiseThenLaterReportsNeedBit30) {
  ErrorManagerInit(path);
  try {
    // The raise leaves from inside this call, so the box has to be shown before it; the checks
    // after the catch rely on that order.
    ErrorManagerPrint(0x80000011u, 5, "src", "fatal %s", "thing");
    FAIL() << "no raise";
  } catch (const vucStructuredException& raised) {
    EXPECT_EQ(raised.GetCode(), 0u);
    EXPECT_EQ(raised.GetText(), "fatal thing");
  }
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "ERROR MIRADOR|fatal thing");
  // The notice of the raise is a message of its own and replaces the fatal text as the last
  // message, while the box and the raised object keep the fatal text.
  EXPECT_STREQ(ErrorManagerGetLastMessage(), "   Raising exception");
  // Without a DEBUG section the error is not written; the level-1 notice is.
  EXPECT_EQ(vuReadFile(path), "   Raising exception\n");

  s_callbackTexts.clear();
  // After a raise a plain error no longer reaches even the callback. Only a report that carries
  // VU_ERRMGR_AFTER_RAISE gets through.
  ErrorManagerPrint(VU_ERRMGR_ERROR, 1, "f", "dropped");
  EXPECT_TRUE(s_callbackTexts.empty());
  ErrorManagerPrint(VU_ERRMGR_ERROR | VU_ERRMGR_AFTER_RAISE, 1, "f", "through");
  ASSERT_EQ(s_callbackTexts.size(), 1u);
  EXPECT_EQ(s_callbackTexts[0], "through");
}

TEST_F(ErrorManagerTest, CoreLogRecordsReachTheFileThroughTheListener) {
  vuLogCapture capture;
  ErrorManagerInit(path);
  s_hasDebug = true;
  s_debug.logError = false;  // errors stay out; level-1 messages go in
  // The critical record is written like a warning although logError is false; only the error
  // record is held back.
  VU_LOG_CRITICAL("critical %d", 16);
  VU_LOG_ERROR("error %d", 8);
  VU_LOG_WARNING("warning %d", 32);
  LogPrintRaw(g_LogManager, 0, "raw line");
  EXPECT_EQ(vuReadFile(path), "critical 16\nwarning 32\nraw line\n");

  ErrorManagerShutdown();
  // The listener is gone after the shutdown, so the file must still hold the same three lines.
  VU_LOG_WARNING("after shutdown");
  EXPECT_EQ(vuReadFile(path), "critical 16\nwarning 32\nraw line\n");
}

// The engine log's own file (quillon's warnings file) is not emptied by a
// second stream: the report's lines go through the log, each once (a record
// the log handed over is not handed back).
TEST_F(ErrorManagerTest, TheLogsOwnFileTakesTheLinesThroughTheLog) {
  LogPath() = path;
  ASSERT_EQ(LogInit(), 0);
  VU_LOG_WARNING("log line %d", 0);
  ErrorManagerInit(path);
  ErrorManagerPrint(VU_ERRMGR_WARNING, 3, "f", "direct %d", 1);
  VU_LOG_WARNING("through the log %d", 2);
  const std::string text = vuReadFile(path);
  // A search with rfind from 0 can match only at the very start. The line logged before
  // ErrorManagerInit must therefore still open the file, which a truncation on init would have
  // removed.
  EXPECT_EQ(text.rfind("[warning] log line 0 [", 0), 0u) << text;
  EXPECT_EQ(Count(text, "direct 1"), 1) << text;
  EXPECT_EQ(Count(text, "through the log 2"), 1) << text;
  EXPECT_TRUE(boxes.empty());
  // The manager writes through the log here, so it is shut down while the log still runs.
  ErrorManagerShutdown();
  LogShutdown();
  // The path outlives the test; left set, it would send a later LogInit to this test's file.
  LogPath().clear();
}

// quillon's set-up: the warnings file is the log's own file and the log
// window is on. A line the report writes goes into the log and onto standard
// output once each, and reaches the callback once.
TEST_F(ErrorManagerTest, TheLogsOwnFileWithTheLogWindowShowsEachLineOnce) {
  LogPath() = path;
  ASSERT_EQ(LogInit(), 0);
  ErrorManagerInit(path);
  s_hasDebug = true;
  s_debug.logWindow = true;
  ::testing::internal::CaptureStdout();
  ErrorManagerPrint(VU_ERRMGR_WARNING, 3, "f", "direct %d", 1);
  ErrorManagerLog("written %d", 2);
  VU_LOG_WARNING("through the log %d", 3);
  const std::string echoed = ::testing::internal::GetCapturedStdout();
  const std::string text = vuReadFile(path);
  // The three lines come in by different ways: a print, a direct write and a log record passed on
  // by the listener. Each could show up twice if the log and the manager both echoed it or handed
  // it back to each other.
  for (const char* line : {"direct 1", "written 2", "through the log 3"}) {
    EXPECT_EQ(Count(echoed, line), 1) << line << " in\n" << echoed;
    EXPECT_EQ(Count(text, line), 1) << line << " in\n" << text;
  }
  // Compares whole texts, so a callback text that merely contains the words would not be counted.
  EXPECT_EQ(std::count(s_callbackTexts.begin(), s_callbackTexts.end(), "direct 1"), 1);
  ErrorManagerShutdown();
  LogShutdown();
  LogPath().clear();
}

// Every path is opened; one that cannot be (an empty one too) is reported
// with a box and a raise.
TEST_F(ErrorManagerTest, WarningsFileThatCannotBeCreatedIsReportedAndRaises) {
  const std::string paths[] = {::testing::TempDir() + "no_such_dir_vu/warnings.txt", ""};
  for (const std::string& bad : paths) {
    // The failed init of the round before has raised, so each round needs a fresh manager.
    ErrorManagerResetForTest();
    boxes.clear();
    EXPECT_THROW(ErrorManagerInit(bad), vucStructuredException) << bad;
    ASSERT_EQ(boxes.size(), 1u) << bad;
    EXPECT_EQ(boxes[0],
              "ERROR MIRADOR|Cannot even create the warnings file !!\n    Verify file Write "
              "protection.");
  }
}

TEST_F(ErrorManagerTest, ShortFormKeepsWorking) {
  // A string as the second argument selects the overload without line number and source name.
  ErrorManagerPrint(VU_ERRMGR_WARNING, "Value '%s' is not a number.", "x1");
  ASSERT_EQ(s_callbackTexts.size(), 1u);
  EXPECT_EQ(s_callbackTexts[0], "Value 'x1' is not a number.");
}

TEST_F(ErrorManagerTest, WriteLineEchoesWithLogWindow) {
  ErrorManagerInit(path);
  s_hasDebug = true;
  s_debug.logWindow = true;
  ::testing::internal::CaptureStdout();
  ErrorManagerLog("line %d", 1);
  std::string echoed = ::testing::internal::GetCapturedStdout();
  // The format has no line end; the call adds it for standard output and for the file alike.
  EXPECT_EQ(echoed, "line 1\n");
  EXPECT_EQ(vuReadFile(path), "line 1\n");
}

// Where the program sends its standard-output texts into the log, the log
// window echoes there all the same and opens the console: standard-output
// texts show there too from then on, each once.
TEST_F(ErrorManagerTest, LogWindowOpensTheConsoleWhereStandardOutputGoesIntoTheLog) {
  const std::string logPath = path + ".log";
  LogPath() = logPath;
  ASSERT_EQ(LogInit(), 0);
  ErrorManagerInit(path);
  LogConsoleOutputIntoLog(true, false);
  ::testing::internal::CaptureStdout();
  LogConsole("before\n");  // no log window yet: into the log alone
  s_hasDebug = true;
  s_debug.logWindow = true;
  // No error-manager call stands between the new setting and this text, so the console output
  // itself has to pick the setting up. "before" was sent while it was off and is not echoed later.
  LogConsole("progress\n");
  ErrorManagerLog("line %d", 2);
  const std::string echoed = ::testing::internal::GetCapturedStdout();
  // This redirection is process-wide too; left on, it would swallow the standard-output texts of
  // later tests.
  LogConsoleOutputIntoLog(false, false);
  EXPECT_EQ(echoed, "progress\nline 2\n");
  ErrorManagerShutdown();
  LogShutdown();
  LogPath().clear();
  // TearDown removes only the warnings file, so the separate log file is removed here.
  std::remove(logPath.c_str());
}

}  // namespace
