#pragma once
// The program's outer layer: the core context, the single application
// object, the splash and the waiting render, the initialisation and the main
// loop with one message box for any failure, and the shut-down in a fixed
// order. Main thread only.

#include <memory>
#include <string>
#include <vector>

class vucSplashScreen;
class vucXMLParser;
struct vusProgramProfile;

/// The engine's core services for the program's lifetime: the log at the
/// given path, the main and video modules, the XML parser for "xml".
class vucCoreContextLite {
 public:
  explicit vucCoreContextLite(const std::string& logPath);
  ~vucCoreContextLite();
  vucCoreContextLite(const vucCoreContextLite&) = delete;
  vucCoreContextLite& operator=(const vucCoreContextLite&) = delete;

 private:
  std::unique_ptr<vucXMLParser> m_parser;
};

/// Exit codes of ApplicationMain.
enum : int {
  vucExit_Success = 0,  ///< also a planned quiet exit
  vucExit_Failure = 1,  ///< a failure was reported in its box
};

/// The output folder of a module (null: the program): <temp>/Vostrel/<module name>/,
/// with a "ZurIze" level for a shared library; the program's folder is the
/// profile's when it names one. Created when missing; throws
/// vucApplicationError with the text of its failure.
std::string GetOutputDirectory(void* module);

/// The program's arguments as one command line: joined by blanks, an
/// argument with blanks or tabs in double quotes.
std::string JoinCommandLine(int argc, char** argv);

/// Splits a command line at blanks, tabs and line ends; a double-quoted
/// argument keeps its blanks (an unterminated quote takes the rest).
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

/// True when the upper-cased command line holds "-T" anywhere.
bool CommandLineAsksTreeGenerator(const std::string& commandLine);

/// What every program sets before its application object exists: the running
/// profile, its state numbering and debug view, its log and crash reports,
/// its engine variants.
void ApplyProfile(const vusProgramProfile& profile);

/// The log set-up, the core context and the application object: the log
/// file (output folder + the profile's log file), the core context, the
/// profile's start-up step, then MiradorLite::CreateSingleton. Failures pass
/// to the caller.
void InitializeCoreContext(const vusProgramProfile& profile, const std::string& commandLine);

/// Start-up, main loop and failure report of the program `profile`
/// describes (it must outlive the shut-down); the exit code.
int ApplicationMain(const vusProgramProfile& profile, const std::string& commandLine);
/// Deletes the application object, the core context and the waiting scene.
void ApplicationShutdown();
