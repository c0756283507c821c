/*
 * Crashes forked child processes in several ways and then reads, from the parent, the crash
 * reports and dumps they left in a scratch folder. The fixture points TMPDIR at that folder before
 * the fork, so that parent and child agree on the paths; the child calls InstallReports and
 * faults, and the parent checks the killing signal and the text of the files. The last two tests
 * stay in the test process: they call the report writers directly, so they have to put the
 * process-wide state back afterwards.
 */
#include <gtest/gtest.h>

#include "vuSanitizer.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "core/Error/vuCrashReport.h"
#include "core/Error/vuExceptManager.h"
#include "core/Error/vuExceptionManager.h"
#include "core/Log/vuLogListener.h"
#include "core/Log/vuLogManager.h"
#include "core/System/vuFile.h"
#include "platform/vuPlatformCrash.h"
#include "tests/core/System/vuSystemTestSupport.h"
#include "vuTestFiles.h"

namespace {

void WriteThroughNull() {
  // The pointer itself is volatile, so the compiler can't assume it is still null and drop or
  // replace the store.
  volatile int* volatile pointer = nullptr;
  *pointer = 7;
}

void ReadThroughNull() {
  volatile int* volatile pointer = nullptr;
  volatile int value = *pointer;
  (void)value;
}

void DivideByZero() {
  // Volatile operands force the division to happen at run time instead of being folded away.
  volatile int dividend = 7, zero = 0;
  volatile int value = dividend / zero;
  (void)value;
}

void Abort() { std::abort(); }

// The depth starts at 1 and grows, so the zero case isn't what ends the recursion. The volatile
// frame and the addition after the call keep each level on the stack instead of letting it become
// a loop. With 256 bytes or more a level, an 8 MB stack is gone after at most 32768 calls.
int Recurse(volatile int depth) {
  volatile char frame[256];
  frame[0] = static_cast<char>(depth);
  return depth > 0 ? Recurse(depth + 1) + frame[0] : 0;
}

void OverflowTheStack() { Recurse(1); }

/// The child's start: both crash reports in force, files under the folder.
void InstallReports(const std::string& folder) {
  // Called only inside EXPECT_EXIT blocks, so the handlers and the folder setting die with the
  // child and the test process keeps its own.
  ExceptionManagerAcquire();
  ExceptManagerSetReportFolderForTest(folder.c_str());
  ExceptManagerInstall();
}

class CrashChildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VU_SKIP_UNDER_SIGNAL_SANITIZER();
    // The child is a fork of this process: it shares the scratch folder.
    ::testing::FLAGS_gtest_death_test_style = "fast";
    // Set before any fork, since the child inherits the environment and the core report's path
    // lies under TMPDIR.
    m_tmp = std::make_unique<vuTest::ScopedEnvironment>("TMPDIR", m_dir.Path());
    GetEngineModuleName(m_program);
    GetEngineModulePath(m_programPath);
    m_report = m_dir.Path("Vostrel/log/" + m_program + ".error.log");
  }

  // Members are destroyed in reverse order: TMPDIR is put back before the folder it names goes
  // away.
  vuTest::ScratchDirectory m_dir;
  std::unique_ptr<vuTest::ScopedEnvironment> m_tmp;
  std::string m_program, m_programPath, m_report;
};

TEST_F(CrashChildTest, NullPointerWriteLeavesBothReportsAndDumps) {
  // The block runs in the child, and the parent waits for it to die of the signal. The empty
  // pattern accepts whatever the child printed.
  EXPECT_EXIT(
      {
        InstallReports(m_dir.Path());
        WriteThroughNull();
      },
      ::testing::KilledBySignal(SIGSEGV), "");

  const std::string core = vuReadFile(m_report);
  ASSERT_FALSE(core.empty()) << m_report;
  // rfind with position 0 can only match at the very start, so a result of 0 means "begins with".
  EXPECT_EQ(core.rfind(m_program + " caused an Access Violation (0xc0000005) \nin module " +
                           m_programPath + " at 0033:",
                       0),
            0u)
      << core.substr(0, 300);
  EXPECT_NE(core.find("\n\nWrite to location 00000000 caused an access violation.\n"),
            std::string::npos);
  EXPECT_NE(core.find("\nContext:\nRDI:    0x"), std::string::npos);
  EXPECT_NE(core.find("\nEFlags: 0x"), std::string::npos);
  EXPECT_NE(core.find("\n** Module List **\nModule 1\n"), std::string::npos);
  EXPECT_NE(core.find("\n" + m_programPath + "\n"), std::string::npos);
  // The closing line carries the report's own path; finding it shows that the handler got to the
  // end and did not fault halfway.
  EXPECT_NE(core.find("\nMiniDump: " + m_report + ".dmp\n===== [end of " + m_report + "] ====="),
            std::string::npos);

  const std::string dump = vuReadFile(m_report + ".dmp");
  EXPECT_NE(dump.find("Signal: 11 (SIGSEGV) code "), std::string::npos);
  EXPECT_NE(dump.find("Exception code: 0xc0000005\nFault address: 0x0000000000000000 (write)"),
            std::string::npos);
  EXPECT_NE(dump.find("\nRIP     0x"), std::string::npos);
  EXPECT_NE(dump.find("\nStack words from 0x"), std::string::npos);
  EXPECT_NE(dump.find("[stack]"), std::string::npos);
  EXPECT_TRUE(vuEndsWith(dump, "End of dump\n"));

  const std::string tracking = vuReadFile(m_dir.Path("VUERRORLOG.TXT"));
  // The tracking report differs from the core one in two ways: its lines end in CR LF, and it
  // names the module by its bare name, not its path.
  EXPECT_EQ(tracking.rfind(m_program + " caused an Access Violation (0xc0000005) \r\nin module " +
                               m_program + " at 0033:",
                           0),
            0u)
      << tracking.substr(0, 300);
  EXPECT_NE(tracking.find("Write to location 00000000 caused an access violation.\r\n\r\n"
                          "**   Error Log   **"),
            std::string::npos);
  EXPECT_NE(tracking.find("\r\n** Module List **\r\nModule 1\r\n"), std::string::npos);
  EXPECT_TRUE(vuEndsWith(tracking, "\r\n\r\n===== [end of VUERRORLOG.TXT] =====\r\n"));
  EXPECT_NE(vuReadFile(m_dir.Path("MIRADOR_DUMP.DMP")).find("Signal: 11 (SIGSEGV)"),
            std::string::npos);
}

TEST_F(CrashChildTest, EachKindOfCrashIsNamed) {
  // One way to crash with what both reports must say. A null access text marks a crash that isn't
  // an access violation.
  struct Case {
    const char* what;
    void (*crash)();
    int signal;
    const char* header;
    const char* access;
  } cases[] = {
      {"read", ReadThroughNull, SIGSEGV, "caused an Access Violation (0xc0000005)",
       "Read from location 00000000 caused an access violation."},
      {"divide", DivideByZero, SIGFPE, "caused an Integer Divide by Zero (0xc0000094)", nullptr},
      {"abort", Abort, SIGABRT, "caused an Unknown exception type (0x40000015)", nullptr},
      // Reported from the alternate signal stack.
      {"overflow", OverflowTheStack, SIGSEGV, "caused a Stack Overflow (0xc00000fd)", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(
        {
          InstallReports(m_dir.Path());
          c.crash();
        },
        ::testing::KilledBySignal(c.signal), "");
    const std::string core = vuReadFile(m_report);
    const std::string tracking = vuReadFile(m_dir.Path("VUERRORLOG.TXT"));
    // The files of the previous case are still in the folder. Matching at position 0 therefore
    // also shows that a new crash replaces the old report and isn't appended to it.
    EXPECT_EQ(core.rfind(m_program + " " + c.header, 0), 0u) << core.substr(0, 200);
    EXPECT_EQ(tracking.rfind(m_program + " " + c.header, 0), 0u);
    // Lower case matters: the header says "Access Violation", so this finds only the sentence
    // about the location, which must be there exactly when the case expects one.
    EXPECT_EQ(core.find("caused an access violation") != std::string::npos, c.access != nullptr);
    if (c.access) {
      EXPECT_NE(tracking.find(c.access), std::string::npos);
    }
    EXPECT_NE(core.find("===== [end of "), std::string::npos);
  }
}

// quillon writes no core crash report: a crash leaves the tracking one alone.
TEST_F(CrashChildTest, WithoutTheCoreReportOnlyTheTrackingReportIsWritten) {
  // The core report is switched off in the child only, before the handlers go in, so later tests
  // still see it on.
  EXPECT_EXIT(
      {
        ExceptionManagerSetCoreReport(false);
        InstallReports(m_dir.Path());
        WriteThroughNull();
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  EXPECT_FALSE(FileExists(m_report));
  EXPECT_FALSE(FileExists(m_report + ".dmp"));
  EXPECT_EQ(vuReadFile(m_dir.Path("VUERRORLOG.TXT")).rfind(m_program + " caused an Access Violation", 0),
            0u);
  EXPECT_TRUE(FileExists(m_dir.Path("MIRADOR_DUMP.DMP")));
}

/// Blocks the log for good: a report that logged from the handler would hang.
class BlockingListener : public vucLogListener {
 public:
  // Never returns, so the thread that logs stays inside the log for the rest of the child's life.
  void Log(const vucLogRecord&) override {
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  void Print(const std::string&) override {}
};

TEST_F(CrashChildTest, ReportsAreWrittenWhileAnotherThreadHoldsTheLog) {
  // The listener is static and the thread detached because both must last until the crash. The 100
  // ms pause gives that thread time to get stuck in the listener before the fault.
  EXPECT_EXIT(
      {
        LogPath() = "/dev/null";
        LogInit();
        InstallReports(m_dir.Path());
        static BlockingListener listener;
        LogRegisterListener(&listener, 0);
        std::thread([] { VU_LOG_ERROR("holding the log"); }).detach();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        WriteThroughNull();
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  // Both closing lines must be present: reports cut short by a wait for the log would lack them.
  EXPECT_NE(vuReadFile(m_report).find("===== [end of "), std::string::npos);
  EXPECT_NE(vuReadFile(m_dir.Path("VUERRORLOG.TXT")).find("===== [end of VUERRORLOG.TXT] ====="),
            std::string::npos);
}

// The tracking application's guards write the program's crash report: the
// core one, or the tracking one where the core one is off.
TEST(ExceptionManager, GuardsWriteTheProgramsCrashReport) {
  VU_SKIP_UNDER_SIGNAL_SANITIZER();
  vuTest::ScratchDirectory dir;
  auto tmp = std::make_unique<vuTest::ScopedEnvironment>("TMPDIR", dir.Path());
  // Works out the report path from TMPDIR, so it has to follow the change of environment above.
  CrashReportPrepare();
  ExceptManagerSetReportFolderForTest(dir.Path().c_str());
  std::string program;
  GetEngineModuleName(program);
  const std::string core = dir.Path("Vostrel/log/" + program + ".error.log");
  const std::string tracking = dir.Path("VUERRORLOG.TXT");
  // The paths are references to the two strings above, so those must outlive the table.
  struct Case {
    bool coreReport;
    const std::string& written;
    const std::string& notWritten;
  } cases[] = {{true, core, tracking}, {false, tracking, core}};
  for (const Case& c : cases) {
    ExceptionManagerSetCoreReport(c.coreReport);
    // No exception is passed in, and the report then calls itself a Breakpoint.
    EXPECT_EQ(GuardCrashReport(nullptr), 1);
    EXPECT_NE(vuReadFile(c.written).find("caused a Breakpoint"), std::string::npos) << c.written;
    EXPECT_FALSE(FileExists(c.notWritten)) << c.notWritten;
    // Without this the second round would fail: it expects the core report, written by the first,
    // to be absent.
    std::filesystem::remove(c.written);
  }
  // These settings belong to the whole process. TMPDIR has to be back before the path is worked
  // out again, or it would still point into the scratch folder.
  ExceptionManagerSetCoreReport(true);
  ExceptManagerSetReportFolderForTest(nullptr);
  tmp.reset();
  CrashReportPrepare();  // the report path under the temporary folder again
}

TEST(ExceptionManager, InstalledBetweenAcquireAndRelease) {
  VU_SKIP_UNDER_SIGNAL_SANITIZER();
  vuTest::ScratchDirectory dir;
  vuTest::ScopedEnvironment tmp("TMPDIR", dir.Path());
  // Holds even after the crash tests, because those installed their handlers in children.
  EXPECT_FALSE(ExceptionManagerIsInstalled());
  ASSERT_EQ(ExceptionManagerAcquire(), 0);
  EXPECT_TRUE(ExceptionManagerIsInstalled());

  // A report now announces its dump and writes it.
  std::string program;
  GetEngineModuleName(program);
  const std::string report = dir.Path("Vostrel/log/" + program + ".error.log");
  // Called directly, with no signal raised, so the process survives to read the result.
  WriteCrashReport(nullptr);
  EXPECT_NE(vuReadFile(report).find("\nMiniDump: " + report + ".dmp\n"), std::string::npos);
  EXPECT_TRUE(FileExists(report + ".dmp"));

  EXPECT_EQ(ExceptionManagerRelease(), 0);
  EXPECT_FALSE(ExceptionManagerIsInstalled());
  struct sigaction action;
  // A null new action only reads the current one; the default handler shows that the release took
  // the manager's handler out.
  sigaction(SIGSEGV, nullptr, &action);
  EXPECT_EQ(action.sa_handler, SIG_DFL);
}

}  // namespace
