/*
 * Checks the crash report and the minidump: how their paths follow from the executable path, what
 * the filter writes for a given exception code, and what happens when the folder cannot take the
 * files. Several tests fill a vusPlatformCrashInfo with a chosen code and pass it to the filter
 * themselves, so no real fault is needed; one lets a child process crash. The fixture sends the
 * files to a scratch folder and resets the manager before and after each test, because a one-shot
 * filter leaves it disabled.
 */
#include <gtest/gtest.h>

#include "vuSanitizer.h"

#include <sys/mman.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>

#include "core/Error/vuExceptManager.h"
#include "core/Error/vuStructuredException.h"
#include "core/System/vuFile.h"
#include "platform/vuPlatformCrash.h"
#include "tests/core/System/vuSystemTestSupport.h"
#include "vuLogCapture.h"
#include "vuTestFiles.h"

namespace {

TEST(TrackingCrashReport, PathsFromTheExecutablePath) {
  // Only the last extension is cut, and only from the file name: /a/b.c.d gives "b.c", while the
  // dot in the folder app.d leaves "marbrel" whole. A null or empty path gives "Unknown" and file
  // names without a folder.
  struct Case {
    const char* executable;
    const char* program;
    const char* report;
    const char* dump;
  } cases[] = {
      {"/opt/app/quillon.bin", "quillon", "/opt/app/VUERRORLOG.TXT", "/opt/app/MIRADOR_DUMP.DMP"},
      {"/opt/app.d/marbrel", "marbrel", "/opt/app.d/VUERRORLOG.TXT", "/opt/app.d/MIRADOR_DUMP.DMP"},
      {"/a/b.c.d", "b.c", "/a/VUERRORLOG.TXT", "/a/MIRADOR_DUMP.DMP"},
      {nullptr, "Unknown", "VUERRORLOG.TXT", "MIRADOR_DUMP.DMP"},
      {"", "Unknown", "VUERRORLOG.TXT", "MIRADOR_DUMP.DMP"},
  };
  for (const Case& c : cases) {
    char program[256], report[256], dump[256];
    // One size bounds all three buffers, so they have to be equally large.
    ASSERT_TRUE(BuildTrackingCrashPaths(c.executable, program, report, dump, sizeof program));
    EXPECT_STREQ(program, c.program);
    EXPECT_STREQ(report, c.report);
    EXPECT_STREQ(dump, c.dump);
  }
  char small[12], report[12], dump[12];
  // "program" with its terminator needs 8 of the 12 bytes and would fit, but the folder part alone
  // has 18 characters. The call must then fail and not hand out a cut path.
  EXPECT_FALSE(BuildTrackingCrashPaths("/some/long/folder/program", small, report, dump, 12));
}

class TrackingCrashReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ExceptManagerResetForTest();
    ExceptManagerSetReportFolderForTest(m_dir.Path().c_str());
  }
  void TearDown() override {
    // The scratch folder goes away with the fixture, so the manager must not go on using it.
    ExceptManagerSetReportFolderForTest(nullptr);
    ExceptManagerResetForTest();
  }
  vuTest::ScratchDirectory m_dir;
};

TEST_F(TrackingCrashReportTest, FilterWritesTheReportAndTheDump) {
  vusPlatformCrashInfo info;
  // No division takes place: the code is simply given, and the report has to name the exception
  // from it.
  PlatformCrashCapture(0xC0000094u, info);
  EXPECT_EQ(ExceptManagerFilter(&info), 1);
  EXPECT_EQ(GetLastExceptionCode(), 0xC0000094u);

  std::string program;
  GetEngineModuleName(program);
  const std::string text = vuReadFile(m_dir.Path("VUERRORLOG.TXT"));
  // Matches only at the very start of the file, so nothing may be written before this line.
  EXPECT_EQ(text.rfind(program + " caused an Integer Divide by Zero (0xc0000094) \r\nin module " +
                           program + " at 0000:",
                       0),
            0u)
      << text.substr(0, 200);
  EXPECT_NE(text.find(".\r\n\r\nError occurred at "), std::string::npos);
  EXPECT_NE(text.find(" processor(s), type 62.\r\n"), std::string::npos);
  EXPECT_NE(text.find(" MBytes user address space free.\r\n\r\n**   Error Log   **\r\n\r\n"
                      "**   end of Error Log   **\r\nContext:\r\nRDI:    0x"),
            std::string::npos);
  // The mixed "\n" and "\r\n" line ends are compared as they stand, so making them uniform in the
  // writer would break this check.
  EXPECT_NE(text.find("\r\n\n\n\r\n** Module List **\r\nModule 1\r\n"), std::string::npos);
  EXPECT_NE(text.find("Version Information:\r\n   Company:    "), std::string::npos);
  EXPECT_EQ(text.find("caused an access violation"), std::string::npos);
  // The module list makes the report longer than the buffer: it was written in pieces.
  EXPECT_GT(text.size(), 8192u);
  EXPECT_TRUE(vuEndsWith(text, "\r\n\r\n\r\n===== [end of VUERRORLOG.TXT] =====\r\n"));

  const std::string dump = vuReadFile(m_dir.Path("MIRADOR_DUMP.DMP"));
  EXPECT_NE(dump.find("Exception code: 0xc0000094"), std::string::npos);
}

// An instruction address with no module file behind it, mapped or not, is
// written with the one text of a failed query.
TEST_F(TrackingCrashReportTest, AnAddressWithoutAModuleGetsTheQueryFailureText) {
  void* anonymous = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(anonymous, MAP_FAILED);
  // The mapped page is readable but has no file behind it; address 16 lies in the first page,
  // which Linux normally leaves unmapped.
  for (uint64_t address : {reinterpret_cast<uint64_t>(anonymous), uint64_t{16}}) {
    vusPlatformCrashInfo info;
    PlatformCrashCapture(0xC0000005u, info);
    // Replaced after the capture, so only the address differs from a normal report.
    info.instructionPointer = address;
    EXPECT_EQ(ExceptManagerFilter(&info), 1);
    const std::string text = vuReadFile(m_dir.Path("VUERRORLOG.TXT"));
    EXPECT_NE(text.find(") \r\nin module **Failed to get Module name via VirtualQuery** at "),
              std::string::npos)
        << address << "\n" << text.substr(0, 200);
  }
  munmap(anonymous, 4096);
}

TEST_F(TrackingCrashReportTest, FolderThatCannotTakeTheReportIsReportedWithoutRaising) {
  ExceptManagerSetReportFolderForTest(m_dir.Path("missing").c_str());
  vuLogCapture log;
  // A null info is allowed, and the result is still 1; the failure to create the file shows up
  // only in the log.
  EXPECT_NO_THROW(EXPECT_EQ(ExceptManagerFilter(nullptr), 1));
  EXPECT_TRUE(log.Contains("Error while building crash report. Cannot create file " +
                           m_dir.Path("missing/VUERRORLOG.TXT")));
  EXPECT_FALSE(FileExists(m_dir.Path("missing/MIRADOR_DUMP.DMP")));
}

TEST_F(TrackingCrashReportTest, CrashWhoseReportCannotBeCreatedStillEndsByItsSignal) {
  VU_SKIP_UNDER_SIGNAL_SANITIZER();
  ::testing::FLAGS_gtest_death_test_style = "fast";
  const std::string missing = m_dir.Path("missing");
  // The statement runs in a child process. The child has to die by SIGSEGV itself, so the handler
  // may not swallow the signal or turn it into a normal exit even when its report fails. The
  // volatile qualifiers keep the compiler from dropping the null write, and the last argument is a
  // pattern for the child's standard error.
  EXPECT_EXIT(
      {
        ExceptManagerSetReportFolderForTest(missing.c_str());
        ExceptManagerInstall();
        volatile int* volatile pointer = nullptr;
        *pointer = 1;
      },
      ::testing::KilledBySignal(SIGSEGV),
      "Error while building crash report. Cannot create file .*missing/VUERRORLOG.TXT");
}

// The dump's lines at the debugger output: a dump without exception
// information first raises the breakpoint whose filter writes it.
TEST_F(TrackingCrashReportTest, DumpSaysWhatItDoesAtTheDebuggerOutput) {
  // With this variable set the debugger output arrives at standard error, where the test can
  // capture it.
  vuTest::ScopedEnvironment output("VU_DEBUG_OUTPUT", std::string("1"));
  vusPlatformCrashInfo info;
  PlatformCrashCapture(0xC0000005u, info);
  struct Case {
    const vusPlatformCrashInfo* info;
    const char* lines;
  } cases[] = {{nullptr, "raising exception\r\nwriting minidump\r\n"},
               {&info, "writing minidump\r\n"}};
  const std::string path = m_dir.Path("dump.dmp");
  for (const Case& c : cases) {
    const int fd = PlatformCrashOpenFile(path.c_str());
    // Stops the test if the file cannot be opened, since the dump is written to this descriptor.
    ASSERT_GE(fd, 0);
    ::testing::internal::CaptureStderr();
    WriteTrackingMiniDump(fd, c.info);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.lines);
    PlatformCrashCloseFile(fd);
  }
}

// A raise caught in normal code is reported under its own code.
TEST_F(TrackingCrashReportTest, RaisedReportIsWrittenUnderItsCode) {
  // Code 0 has no exception name of its own, so the first line falls back to the unknown type and
  // prints the code with eight hex digits.
  EXPECT_EQ(ExceptManagerFilterRaised(0), 1);
  std::string program;
  GetEngineModuleName(program);
  EXPECT_EQ(vuReadFile(m_dir.Path("VUERRORLOG.TXT"))
                .rfind(program + " caused an Unknown exception type (0x00000000) \r\n", 0),
            0u);
}

TEST_F(TrackingCrashReportTest, OneShotFilterWritesOnce) {
  // The one-shot filter writes only while the manager is enabled, the state that the reset in
  // SetUp has to leave.
  ASSERT_TRUE(ExceptManagerIsEnabled());
  vusPlatformCrashInfo info;
  PlatformCrashCapture(0xC0000005u, info);
  EXPECT_EQ(ExceptManagerFilterOnce(&info), 1);
  EXPECT_TRUE(FileExists(m_dir.Path("VUERRORLOG.TXT")));
  EXPECT_FALSE(ExceptManagerIsEnabled());

  // With the first report gone, the check at the end shows that neither of the two later calls
  // wrote a new one.
  std::remove(m_dir.Path("VUERRORLOG.TXT").c_str());
  // The first call has disabled the manager, so the one-shot filter now answers 0 where the plain
  // filter below still answers 1.
  EXPECT_EQ(ExceptManagerFilterOnce(&info), 0);
  EXPECT_EQ(ExceptManagerFilter(&info), 1);  // disabled: selects the handler, writes nothing
  EXPECT_FALSE(FileExists(m_dir.Path("VUERRORLOG.TXT")));
}

}  // namespace
