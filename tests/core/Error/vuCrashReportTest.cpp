/*
 * Checks the crash reporter on two levels: plain tests call the formatting helpers and the
 * buffered writer directly, while the fixture tests write whole reports and dumps to disk and
 * search the text read back. The fixture points TMPDIR and the working folder at one scratch
 * folder and then calls CrashReportPrepare, and the tests derive the expected report path from
 * that folder. A test that changes TMPDIR again repeats the CrashReportPrepare call before it
 * writes.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/Error/vuCrashReport.h"
#include "core/System/vuFile.h"
#include "platform/vuPlatformCrash.h"
#include "tests/core/System/vuSystemTestSupport.h"
#include "vuLogCapture.h"
#include "vuTestFiles.h"

namespace {

// Asked at run time, so the expected report path and header hold whatever the test binary is
// called.
std::string ProgramName() {
  std::string name;
  GetEngineModuleName(name);
  return name;
}

std::string ProgramPath() {
  std::string path;
  GetEngineModulePath(path);
  return path;
}

// The last two rows pin the fallback: a code without a name, 0 included, gives a fixed text and
// not a null pointer.
TEST(CrashReport, ExceptionNames) {
  struct Case {
    uint32_t code;
    const char* text;
  } cases[] = {
      {0xC0000005u, "an Access Violation"},       {0x80000003u, "a Breakpoint"},
      {0xC000008Cu, "a Array Bounds Exceeded"},   {0xC0000094u, "an Integer Divide by Zero"},
      {0xC00000FDu, "a Stack Overflow"},          {0xE06D7363u, "a GNU C++ Exception"},
      {0x40000015u, "an Unknown exception type"}, {0u, "an Unknown exception type"}};
  for (const Case& c : cases) EXPECT_STREQ(GetExceptionName(c.code), c.text) << std::hex << c.code;
}

TEST(CrashReport, FileTimeIsLocalWithEvenSeconds) {
  PlatformCrashPrepare();
  // Setting the lowest bit makes the rounding matter on every run. A minute has an even number of
  // seconds, so an odd time has an odd seconds field: 1000 becomes 1001, whose seconds are 41 and
  // must print as 40.
  const time_t now = time(nullptr) | 1;  // odd seconds
  struct tm local;
  ASSERT_NE(localtime_r(&now, &local), nullptr);
  char expected[64];
  snprintf(expected, sizeof expected, "%d/%d/%d %02d:%02d:%02d", local.tm_mon + 1, local.tm_mday,
           local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec & ~1);
  char text[64];
  FormatFileTime(static_cast<int64_t>(now), text, sizeof text);
  EXPECT_STREQ(text, expected);

  // The buffer still holds the date from above, so this also shows that a negative time overwrites
  // it with an empty string.
  FormatFileTime(-100, text, sizeof text);
  EXPECT_STREQ(text, "");
}

// An exact multiple stays as it is, while a single byte more counts as a whole further megabyte:
// 2097153 bytes give 3.
TEST(CrashReport, MegabytesRoundUp) {
  EXPECT_EQ(CrashMegabytes(0), 0u);
  EXPECT_EQ(CrashMegabytes(1), 1u);
  EXPECT_EQ(CrashMegabytes(1048576), 1u);
  EXPECT_EQ(CrashMegabytes(2 * 1048576 + 1), 3u);
}

// Runs the same arguments through both formatters and compares the results, naming the format on a
// mismatch. Both buffers hold 128 bytes, so longer output would be compared only up to 127
// characters.
std::string Formatted(const char* format, ...) {
  char ours[128], theirs[128];
  va_list args, copy;
  va_start(args, format);
  // The first formatter uses up its va_list, so the second needs a copy taken before that call.
  va_copy(copy, args);
  PlatformSafeFormatV(ours, sizeof ours, format, args);
  vsnprintf(theirs, sizeof theirs, format, copy);
  va_end(copy);
  va_end(args);
  EXPECT_STREQ(ours, theirs) << format;
  return ours;
}

TEST(CrashReport, SafeFormatMatchesTheCLibrary) {
  Formatted("%s caused %s (0x%08x) \nin module %s at %04x:%08llx.", "prog", "an Access Violation",
            0xC0000005u, "/bin/prog", 0x33u, 0x401000ULL);
  Formatted("File Size:  %-10lld  File Time:  %s|", -12345LL, "1/2/2024 10:00:02");
  Formatted("%d%% memory %u %i %5d|%-5d|%05d|%x %X", -7, 4000000000u, 42, 12, 12, -12, 255u, 255u);
  // The star takes its width, 16, from the argument before the value, and the precision cuts
  // "abcdef" to "abc".
  Formatted("%-8s0x%0*llx|%.3s|%c|%zu|%ld", "RDI:", 16, 0xABCDEFULL, "abcdef", 'Z', size_t{99},
            -5L);
  // Both 64-bit extremes. The smallest signed value has no positive counterpart, so a formatter
  // cannot simply negate it in the signed type; for the same reason it is spelled here as a
  // subtraction.
  Formatted("%llu MBytes %lld", 18446744073709551615ULL, -9223372036854775807LL - 1);

  char small[8];
  // The result is the number of characters stored, 7 plus the terminator in 8 bytes; snprintf
  // would return the full length, 10.
  EXPECT_EQ(PlatformSafeFormat(small, sizeof small, "%s", "0123456789"), 7);
  EXPECT_STREQ(small, "0123456");
}

// Covers two ways to overrun the buffer: 500 prints of 25 bytes each, then 20000 bytes in a single
// Write. The file must hold all 32500 bytes in order.
TEST(CrashReport, WriterFlushesPiecesAndLosesNothing) {
  vuTest::ScratchDirectory dir;
  const std::string path = dir.Path("long.txt");
  const int fd = PlatformCrashOpenFile(path.c_str());
  ASSERT_GE(fd, 0);
  std::string expected;
  {
    vucPlatformCrashWriter out(fd);
    for (int i = 0; i < 500; ++i) {
      out.Print("line %04d of the report\r\n", i);
      EXPECT_LE(out.Pending(), vucPlatformCrashWriter::kBufferSize);
      char line[64];
      snprintf(line, sizeof line, "line %04d of the report\r\n", i);
      expected += line;
    }
    out.Write(std::string(20000, 'x').c_str());
    expected += std::string(20000, 'x');
    // Flushing comes before the Failed check and before the descriptor is closed, so an error in
    // the last piece still shows and no bytes stay behind in the buffer.
    out.Flush();
    EXPECT_FALSE(out.Failed());
  }
  PlatformCrashCloseFile(fd);
  EXPECT_EQ(vuReadFile(path), expected);
}

/// Temporary folder and working folder in a scratch folder for one test.
class CrashReportFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_tmp = std::make_unique<vuTest::ScopedEnvironment>("TMPDIR", m_dir.Path());
    m_cwd = std::make_unique<vuTest::ScopedCurrentDirectory>(m_dir.Path());
    CrashReportPrepare();
    m_report = m_dir.Path("Vostrel/log/" + ProgramName() + ".error.log");
  }
  // Undoes SetUp in reverse order, then prepares again so that later tests don't start with state
  // taken from the scratch folder.
  void TearDown() override {
    m_cwd.reset();
    m_tmp.reset();
    CrashReportPrepare();
  }

  // Declared first, so it is built before the two guards and outlives them.
  vuTest::ScratchDirectory m_dir;
  std::unique_ptr<vuTest::ScopedEnvironment> m_tmp;
  std::unique_ptr<vuTest::ScopedCurrentDirectory> m_cwd;
  std::string m_report;
};

TEST_F(CrashReportFileTest, ReportOfAnAccessViolationHasEveryPart) {
  vusPlatformCrashInfo info;
  // Captures the state at this point without a real fault; the fields set below then describe a
  // write to address 0.
  PlatformCrashCapture(0xC0000005u, info);
  info.hasFaultAddress = true;
  info.isWrite = true;
  info.faultAddress = 0;
  EXPECT_EQ(WriteCrashReport(&info), 1);

  const std::string text = vuReadFile(m_report);
  ASSERT_FALSE(text.empty()) << m_report;
  const std::string header =
      ProgramName() + " caused an Access Violation (0xc0000005) \nin module ";
  // Searching backwards from position 0 can match only at the start, so this is a starts-with
  // test.
  EXPECT_EQ(text.rfind(header, 0), 0u) << text.substr(0, 200);
  EXPECT_NE(text.find("\n\nError occurred at "), std::string::npos);
  EXPECT_NE(text.find("\n" + ProgramPath() + ", run by "), std::string::npos);
  EXPECT_NE(text.find(" processor(s), type 62.\n"), std::string::npos);
  EXPECT_NE(text.find("% memory in use.\n"), std::string::npos);
  for (const char* line : {" MBytes physical memory.\n", " MBytes physical memory free.\n",
                           " MBytes paging file.\n", " MBytes paging file free.\n",
                           " MBytes user address space.\n", " MBytes user address space free.\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  EXPECT_NE(text.find("\n\nWrite to location 00000000 caused an access violation.\n"),
            std::string::npos);
  EXPECT_NE(text.find("\nContext:\nRDI:    0x"), std::string::npos);
  EXPECT_NE(text.find("\nRIP:    0x"), std::string::npos);
  EXPECT_NE(text.find("  SegSs: 0x"), std::string::npos);
  EXPECT_NE(text.find("\n\n** Module List **\nModule 1\n"), std::string::npos);
  EXPECT_NE(text.find("\n" + ProgramPath() + "\nImage Base: 0x"), std::string::npos);
  EXPECT_NE(text.find("   Product:    Mirador Lounge\n"), std::string::npos);
  EXPECT_NE(text.find("libc.so"), std::string::npos);
  EXPECT_NE(text.find("\nMiniDump: not available\n===== [end of " + m_report + "] ====="),
            std::string::npos);
  // The closing marker is the very last text, which shows that the report was not cut short.
  EXPECT_TRUE(vuEndsWith(text, "] ====="));
  EXPECT_EQ(GetCrashReportFolder(), m_dir.Path("Vostrel/log/"));
}

// Nothing is captured here, so fields not set keep their defaults: isWrite stays unset and the
// report says "Read from".
TEST_F(CrashReportFileTest, ReadFaultAndMissingInformation) {
  vusPlatformCrashInfo info;
  info.exceptionCode = 0xC0000005u;
  info.hasFaultAddress = true;
  info.faultAddress = 0x1234;
  WriteCrashReport(&info);
  std::string text = vuReadFile(m_report);
  EXPECT_NE(text.find("Read from location 00001234 caused an access violation."),
            std::string::npos);
  // No instruction address: no region holds it.
  EXPECT_NE(text.find("in module **Failed to get Module name via VirtualQuery** at 0000:00000000."),
            std::string::npos);

  // Null information is reported as a breakpoint. The new header at position 0 and the missing
  // violation text show that the second report replaces the first.
  WriteCrashReport(nullptr);
  text = vuReadFile(m_report);
  EXPECT_EQ(text.rfind(ProgramName() + " caused a Breakpoint (0x80000003)", 0), 0u);
  EXPECT_EQ(text.find("caused an access violation"), std::string::npos);
}

TEST_F(CrashReportFileTest, WithoutAUsableTemporaryFolderTheReportGoesToTheWorkingFolder) {
  m_dir.WriteFile("not-a-folder", "x");
  // TMPDIR names a regular file, so no folder can be created below it. This guard ends with the
  // test body, before TearDown releases the fixture's own.
  vuTest::ScopedEnvironment tmp("TMPDIR", m_dir.Path("not-a-folder"));
  CrashReportPrepare();
  WriteCrashReport(nullptr);
  const std::string text = vuReadFile(m_dir.Path("vuerror.log"));
  EXPECT_NE(text.find("===== [end of ./vuerror.log] ====="), std::string::npos);
  EXPECT_STREQ(GetCrashReportFolder(), "./");

  std::string path;
  // A nonzero result marks the fallback, yet the path is filled in all the same.
  EXPECT_NE(GetCrashReportPath(path), 0);
  EXPECT_EQ(path, "./vuerror.log");
}

TEST_F(CrashReportFileTest, ReportNeverFollowsALinkAtItsPath) {
  std::filesystem::create_directories(m_dir.Path("Vostrel/log"));
  m_dir.WriteFile("victim.txt", "keep me");
  std::filesystem::create_symlink(m_dir.Path("victim.txt"), m_report);
  vuLogCapture log;
  // The result is 1 here too, as after a written report, so only the log entry tells that no file
  // was created.
  EXPECT_EQ(WriteCrashReport(nullptr), 1);
  EXPECT_EQ(vuReadFile(m_dir.Path("victim.txt")), "keep me");
  EXPECT_TRUE(log.Contains("Error while building crash report. Cannot create file " + m_report));
  // Logged at critical level at its fixed source place.
  bool placed = false;
  // The level, line and file are compared as fixed values, so the logged place must not follow the
  // code when it moves. The last matching record decides.
  for (const auto& record : log.Records())
    if (record.message.rfind("Error while building crash report.", 0) == 0)
      placed = record.level == vucLogLevel_Critical && record.line == 136 &&
               record.file == ".\\Base\\Win32\\vuExceptionWin32";
  EXPECT_TRUE(placed);
}

TEST_F(CrashReportFileTest, PathIsBuiltUnderTheTemporaryFolder) {
  std::string path;
  EXPECT_EQ(GetCrashReportPath(path), 0);
  EXPECT_EQ(path, m_report);
  EXPECT_TRUE(DirectoryExists(m_dir.Path("Vostrel/log")));
}

TEST_F(CrashReportFileTest, MiniDumpHoldsRegistersStackAndModules) {
  const std::string path = m_dir.Path("test.dmp");
  // Without crash information the dump still succeeds, with signal 0 and the breakpoint code.
  ASSERT_TRUE(WriteMiniDumpToFile(path.c_str(), nullptr));
  const std::string text = vuReadFile(path);
  EXPECT_EQ(text.rfind("MIRADOR CRASH DUMP 1\nSignal: 0 (none)", 0), 0u);
  EXPECT_NE(text.find("Exception code: 0x80000003\n"), std::string::npos);
  EXPECT_NE(text.find("\nRegisters:\nRDI     0x"), std::string::npos);
  EXPECT_NE(text.find("\nStack words from 0x"), std::string::npos);
  EXPECT_NE(text.find("\nModules (/proc/self/maps):\n"), std::string::npos);
  EXPECT_NE(text.find(ProgramPath()), std::string::npos);
  EXPECT_TRUE(vuEndsWith(text, "End of dump\n"));
  EXPECT_FALSE(WriteMiniDumpToFile(m_dir.Path("missing/x.dmp").c_str(), nullptr));
}

}  // namespace
