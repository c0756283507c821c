/*
 * Writes the configuration and system sections of the start-up log, and wraps engine operations on
 * tokens, matrices, quaternions and cameras as plain functions for quillon.
 */
#include "apps/quillon/engine/vuStartupReport.h"

#include <cstdio>
#include <string>

#include "apps/quillon/engine/vuCameraModel.h"
#include "apps/quillon/engine/vuMatrix.h"
#include "core/Log/vuLog.h"
#include "core/System/vuFile.h"
#include "core/System/vuSystemInfo.h"

namespace {

// Three export declarations close quillon's build lines.
constexpr int kQuillonExportLines = 3;

}  // namespace

void WriteConfigurationReport(const vusSystemInfo&) {
  LogConfigurationReport(kQuillonExportLines);
  // Each call holds its label twice, with and without the %s, so a change of wording or padding
  // must be made in both strings.
  LogDirectoryLine("EXE directory      : %s", GetEngineModuleDirectory, "EXE directory      : ");
  LogDirectoryLine("EXE full filename  : %s", GetEngineModulePath, "EXE full filename  : ");
  LogDirectoryLine("EXE filename       : %s", GetEngineModuleName, "EXE filename       : ");
  LogDirectoryLine("Temp directory     : %s", GetTempDirectory, "Temp directory     : ");
  LogDirectoryLine("Current directory  : %s", GetCurrentDirectoryPath, "Current directory  : ");
  LogDirectoryLine("AppData directory  : %s", GetApplicationDataDirectory,
                   "AppData directory  : ");
}

void WriteSystemReport(const vusSystemInfo& info) {
  LogPrintRaw(g_LogManager, 0, "---------- CURRENT SYSTEM -----------------");
  LogPrintRaw(g_LogManager, 0, "Processor(s)       : %d", info.processorCount);
  LogPrintRaw(g_LogManager, 0, "Operating System   : %s", info.operatingSystemName.c_str());
}

void WriteQuillonStartupReport(const vusSystemInfo& info) {
  WriteConfigurationReport(info);
  WriteSystemReport(info);
}

// Two scans share one index: "ab  cd" stops at 2 after the first and returns 4 after the second. A
// leading blank ends the first scan at once, so " ab" gives 1; text without a blank gives its
// length, and null gives 0.
int SkipToNextToken(const char* text) {
  if (!text) return 0;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  int i = 0;
  while (text[i] && !blank(text[i])) ++i;
  while (text[i] && blank(text[i])) ++i;
  return i;
}

float* Matrix4::At(float m[16], int row, int column) { return &Matrix4Element(m, row, column); }

// The returned pointer is the caller's own array, so the call can stand inside an expression.
float* QuatfSlerpInto(float result[4], const float a[4], const float b[4], double t) {
  QuatfSlerp(result, a, b, t);
  return result;
}

vuCamera* GetCurrentCamera() { return CameraGetCurrent(); }
