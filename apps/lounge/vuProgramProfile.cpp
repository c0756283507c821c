/*
 * Keeps a process-wide pointer to the running program's profile and words a failure for its
 * readers. Both reporters first write the one-line cause to standard error, then pass the
 * failure's own text with the exit notice to the error manager; ReportApplicationFailure adds a
 * message box whose text depends on the failure's kind.
 */
#include "apps/lounge/vuProgramProfile.h"

#include "core/Base/vuString.h"
#include "core/Error/vuErrorManager.h"
#include "core/Error/vuFailureCause.h"
#include "core/Log/vuLog.h"
#include "core/System/vuFile.h"
#include "core/Log/vuLogConsole.h"
#include "platform/vuPlatformMessageBox.h"

namespace {

const char kWillExit[] = "\n\nApplication will exit.";

// Borrowed and read without a lock; while null, ProgramProfile answers the defaults.
const vusProgramProfile* g_profile = nullptr;

}  // namespace

const std::string& vusFailureBoxes::TextOf(vueFailureKind kind) const {
  switch (kind) {
    case vueFailureKind::NoCamera: return noCamera;
    case vueFailureKind::Configuration: return configuration;
    case vueFailureKind::Graphics: return graphics;
    case vueFailureKind::Unhandled: break;
  }
  // Shared by Unhandled and by a value outside the enumeration, so a reference is returned on
  // every path.
  return unhandled;
}

const vusProgramProfile& ProgramProfile() {
  static const vusProgramProfile kDefaults;
  return g_profile ? *g_profile : kDefaults;
}

void WriteProgress(const std::string& line) {
  const vusProgramProfile& profile = ProgramProfile();
  if (profile.progress) profile.progress(line);
}

void SetProgramProfile(const vusProgramProfile* profile) { g_profile = profile; }

std::string ProgramName(const vusProgramProfile& profile) {
  if (!profile.name.empty()) return profile.name;
  std::string path;
  if (GetModulePath(path, nullptr) != 0) return std::string();
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A blank is only remembered when met and written before the next visible character, so leading
// and trailing ones vanish: "\n a\t\nb " gives "a b".
std::string FailureCauseLine(const std::string& text) {
  std::string line;
  bool blank = false;
  for (char c : text) {
    const bool space = c == '\n' || c == '\r' || c == '\t' || c == ' ';
    if (space) {
      blank = !line.empty();
      continue;
    }
    if (blank) line += ' ';
    blank = false;
    line += c;
  }
  return line;
}

void WriteFailureCause(const vucApplicationError& failure, const vusProgramProfile& profile) {
  std::string cause = FailureCause();
  // No recorded cause leaves the failure's own text, so the line still says something.
  if (cause.empty()) cause = failure.what();
  // Standard error only: the log keeps the failure's own text.
  LogConsoleError("%s: %s\n", ProgramName(profile).c_str(), FailureCauseLine(cause).c_str());
}

void ReportApplicationFailure(const vucApplicationError& failure, const vusProgramProfile& profile,
                              bool text) {
  const std::string reported = failure.what() + std::string(kWillExit);
  WriteFailureCause(failure, profile);
  // Passed through "%s" because a percent sign in the failure text would otherwise be read as a
  // format.
  ErrorManagerPrint(VU_ERRMGR_ERROR, __LINE__, __FILE__, "%s", reported.c_str());
  const vusFailureBoxes& boxes = profile.failureBoxes;
  const std::string& shown = text ? boxes.TextOf(failure.Kind()) : boxes.notText;
  ShowMessageBox(boxes.title.c_str(), shown.c_str(), vucMessageBoxKind_Ok, vucMessageBoxIcon_Warning);
}

void ReportFailureInErrorBox(const vucApplicationError& failure, const vusProgramProfile& profile) {
  const std::string reported = failure.what() + std::string(kWillExit);
  WriteFailureCause(failure, profile);
  ErrorManagerPrint(VU_ERRMGR_MESSAGEBOX, __LINE__, __FILE__, "%s", reported.c_str());
}
