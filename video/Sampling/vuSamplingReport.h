#pragma once
// Where the sampling library (value operations, filters) sends its reports.
// The engine's build logs warnings through the log manager and stops through
// the critical-error box; a program may route both through the tracking error
// report instead (ErrorManagerPrint: flag word 2 for a warning, 0x80000011 for
// a stop). Chosen once at start-up, before any other thread runs.

enum class vucSamplingReportChannel {
  LogManager,    ///< warnings at warning level, stops through ReportError
  ErrorManager,  ///< warnings and stops through ErrorManagerPrint
};

void SamplingSetReportChannel(vucSamplingReportChannel channel);
vucSamplingReportChannel SamplingGetReportChannel();

/// The source a report names: `file` in the log, `programSource` (the
/// program's own name for that source) through the tracking error report.
const char* SamplingReportSource(const char* file, const char* programSource);

/// A warning that lets the caller go on.
void SamplingReportWarning(int line, const char* file, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
/// A fault that stops the program: it throws (vucStructuredException) unless the
/// report is configured not to raise, and then returns.
void SamplingReportStop(int line, const char* file, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
