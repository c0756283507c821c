#pragma once
// The start-up report that opens a program's engine log, as its program test
// reads it back: the log's lines up to the first closing line of dashes.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace vuTest {

/// The log's lines before "-------------------------------------------"
/// (all of them when it has none).
inline std::vector<std::string> StartupReportLines(const std::string& log) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line) && line != "-------------------------------------------";)
    lines.push_back(line);
  return lines;
}

/// The report's line that starts with `label`, or "" when there is none.
inline std::string StartupReportLine(const std::vector<std::string>& report, const std::string& label) {
  for (const std::string& line : report)
    if (line.rfind(label, 0) == 0) return line;
  return std::string();
}

/// The engine's own report, as marbrel and frostel write it: the build lines,
/// then the system block with the counter's frequency and the user's folders.
inline void ExpectTheEngineStartupReport(const std::string& log) {
  const std::vector<std::string> report = StartupReportLines(log);
  ASSERT_FALSE(report.empty());
  EXPECT_EQ(report.front(), "---------- CURRENT CONFIGURATION ----------") << log;
  EXPECT_NE(StartupReportLine(report, "---------- CURRENT SYSTEM"), "") << log;
  EXPECT_NE(StartupReportLine(report, "Frequency          : "), "") << log;
  EXPECT_NE(StartupReportLine(report, "UserAppData directory  : "), "") << log;
  EXPECT_EQ(report.back().rfind("UserDoc directory  : ", 0), 0u) << log;
}

}  // namespace vuTest
