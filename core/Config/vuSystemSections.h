#pragma once
// Global sections of the application environment: "SYSTEM" (keyboard and
// menu), "FONT" (text fonts), "DEBUG" (logging and message boxes), "PROCESS"
// (priority and instances) and "NETWORK" (UDP port). Each creation function
// makes its section, keeps it as the process-wide section of its kind and
// offers it to the process-wide configuration manager, which owns it; the
// process-wide pointer is cleared when the manager deletes the section.
// The tracking error report reads DEBUG at each report (its level filter,
// console echo and message boxes) once CreateDebugConfig has run.

#include <cstdint>
#include <string>

#include "core/Base/vusString.h"
#include "core/Config/vuEngineBinders.h"
#include "core/Configuration/vuConfigSection.h"

class vucFileParser;

/// Numbered fonts of the FONT section.
constexpr int32_t VU_FONT_COUNT = 8;

class vucSystemConfig : public vucConfigSection {
 public:
  vucSystemConfig();
  ~vucSystemConfig() override;

  bool escapeKeyEnabled = true;
  bool windowsKeyEnabled = true;
  std::string customMenuFile;
  bool hideMenuBar = false;
};

class vucDebugConfig : public vucConfigSection {
 public:
  vucDebugConfig();
  ~vucDebugConfig() override;
  /// The log window is also on when the render configuration's LOG_WINDOW is.
  void EndLoad() override;

  bool traceAnim = false;
  bool logWindow = false;
  bool logInfo = true;
  bool logError = true;
  bool splashScreen = true;
  int32_t warningLevel = 3;  ///< highest report level written to the warnings file
  bool disableMessageBox = false;
};

class vucProcessConfig : public vucConfigSection {
 public:
  vucProcessConfig();
  ~vucProcessConfig() override;

  int32_t priorityClass = 0;
  int32_t priority = -1;
  int32_t cpu = 0;
  bool allowMultipleInstances = false;
};

class vucNetworkConfig : public vucConfigSection {
 public:
  vucNetworkConfig();
  ~vucNetworkConfig() override;

  int32_t portUdp = 5002;
};

/// FONT: a default font, set by unnumbered entries (FONT_NAME Times), and eight
/// numbered fonts (FONT_NAME(3) Times).
class vucFontConfig : public vucConfigSection {
 public:
  /// Binds and resets its binder, then the default font "Arial", 12, bold.
  vucFontConfig();
  ~vucFontConfig() override;
  /// The binder's defaults and the default font "Arial", 12, bold.
  void ResetFonts();
  /// Reads the section's entries from the parser up to the next header, the
  /// end of the file or a line with an odd number of quotes. A refused entry is
  /// reported with its line and skipped. Always true.
  bool ParseIni(vucFileParser& parser);

  vusString defaultName;  ///< capacity 255
  int32_t defaultSize = 12;
  bool defaultBold = true;
  std::string names[VU_FONT_COUNT];
  int32_t sizes[VU_FONT_COUNT] = {};
  bool bolds[VU_FONT_COUNT] = {};
};

class vucSystemBinder : public vucTypedBinder<vucSystemConfig, vucEngineBinder> {
 public:
  vucSystemBinder();

 private:
  void DeclareKeys(vucSystemConfig* config) override;
};

class vucDebugBinder : public vucTypedBinder<vucDebugConfig, vucEngineBinder> {
 public:
  vucDebugBinder();

 private:
  void DeclareKeys(vucDebugConfig* config) override;
};

class vucProcessBinder : public vucTypedBinder<vucProcessConfig, vucEngineBinder> {
 public:
  vucProcessBinder();

 private:
  void DeclareKeys(vucProcessConfig* config) override;
};

class vucNetworkBinder : public vucTypedBinder<vucNetworkConfig, vucEngineBinder> {
 public:
  vucNetworkBinder();

 private:
  void DeclareKeys(vucNetworkConfig* config) override;
};

/// FONT_SIZE, FONT_BOLD, FONT_NAME: arrays of eight. Without an index (-1) the
/// key sets the default font: FONT_NAME its name, FONT_SIZE its size (a text of
/// exactly one word, else 0), FONT_BOLD its flag (true only for "TRUE", any case).
class vucFontBinder : public vucTypedBinder<vucFontConfig, vucEngineBinder> {
 public:
  vucFontBinder();
  bool Bind(vucConfigSection* section) override;
  bool SetValue(const char* name, const char* text, int32_t index) override;

 private:
  void DeclareKeys(vucFontConfig* config) override;

  vucFontConfig* m_bound = nullptr;  // the section of the last Bind
};

/// Process-wide sections; null before their creation and after the
/// configuration manager deleted them.
extern vucSystemConfig* g_SystemConfig;
extern vucDebugConfig* g_DebugConfig;
extern vucProcessConfig* g_ProcessConfig;
extern vucNetworkConfig* g_NetworkConfig;
extern vucFontConfig* g_FontConfig;

// Each creates the binder registry when it does not exist.
void CreateSystemConfig();
/// Also installs the DEBUG values as the tracking error report's level filter.
/// Without a configuration manager it reports an assertion (box, then raise).
void CreateDebugConfig();
void CreateProcessConfig();
void CreateNetworkConfig();
void CreateFontConfig();
