/*
 * Carries settings between INI files and the sections of a configuration manager. Loading opens
 * the file, resets the manager, then for each header finds the section, binds its binder and feeds
 * it the entries that follow; a path manager takes them by entry key instead. Bad lines and
 * unknown names are logged without changing the result. Writing goes the other way for one section
 * and reports whether all output succeeded.
 */
#include "tracker/RUD/ConfigIni/vuIniSectionFile.h"

#include <strings.h>

#include <vector>

#include "core/Configuration/vuConfigBinder.h"
#include "core/Configuration/vuConfigManager.h"
#include "core/Configuration/vuConfigParameter.h"
#include "core/Configuration/vuConfigSection.h"
#include "core/Configuration/vuConfigTypes.h"
#include "core/Configuration/vuFileParser.h"
#include "core/Configuration/vuPathManager.h"
#include "core/Log/vuLogConsole.h"

namespace {

const char* const kCannotOpen = "INI file \"%s\" cannot be opened\n";
const char* const kBadLine = "INI file \"%s\", line %d: %s\n";
const char* const kUnknownSection = "INI file \"%s\", line %d: unknown section [%s]\n";
const char* const kUnknownKey = "INI file \"%s\", line %d: unknown key %s in [%s]\n";
const char* const kComments = "COMMENTS";

// Keys match without regard to case, and the first entry that matches takes the value.
bool SetPathByKey(vucPathManager& paths, const std::string& key, const std::string& value) {
  for (const auto& entry : paths.GetOwnPaths())
    if (strcasecmp(entry.second.key.c_str(), key.c_str()) == 0)
      return paths.SetPath(entry.first, value);
  return false;
}

}  // namespace

bool LoadIniSections(vucConfigManager& manager, const std::string& path) {
  vucFileParser parser(path.c_str());
  if (!parser.Open("rt")) {
    LogConsoleProgramError(kCannotOpen, path.c_str());
    return false;
  }
  // Comes after the open, so a file that cannot be opened leaves the manager's current values
  // alone.
  manager.ResetAll();
  for (int32_t i = 0; i < manager.GetSectionCount(); ++i) manager.GetSection(i)->BeginLoad();
  std::string name, key, value, error;
  int32_t index = 0;
  while (parser.FindSection(name)) {
    vucConfigSection* section = manager.FindSection(name);
    if (!section) LogConsoleProgramError(kUnknownSection, path.c_str(), parser.GetLineNumber(), name.c_str());
    // dynamic_cast on a null section gives null, so an unknown section needs no branch here; its
    // entries are still read and skipped below to reach the next header.
    auto* paths = dynamic_cast<vucPathManager*>(section);
    if (section) {
      section->SetLoaded(true);
      if (section->GetBinder()) section->GetBinder()->Bind(section);
    }
    int result;
    while ((result = parser.ReadEntry(key, value, index, error)) == VU_INI_ENTRY ||
           result == VU_INI_BAD_QUOTES) {
      // The line is consumed; reading goes on with the next one.
      if (result == VU_INI_BAD_QUOTES) {
        LogConsoleProgramError(kBadLine, path.c_str(), parser.GetLineNumber(), error.c_str());
        continue;
      }
      if (!section) continue;
      vucFileParser::StripQuotes(value);
      bool taken;
      if (paths)
        taken = SetPathByKey(*paths, key, value);
      else
        taken = section->GetBinder() &&
                section->GetBinder()->SetValue(key.c_str(), value.c_str(), index);
      if (!taken)
        LogConsoleProgramError(kUnknownKey, path.c_str(), parser.GetLineNumber(), key.c_str(),
                       name.c_str());
    }
  }
  parser.Close();
  for (int32_t i = 0; i < manager.GetSectionCount(); ++i) manager.GetSection(i)->EndLoad();
  return true;
}

bool WriteIniSection(FILE* file, vucConfigSection& section) {
  if (!file) return false;
  // ok gathers the outcome of the writes; with &= the right side still runs after a failure, so
  // one failed line does not stop the rest.
  bool ok = std::fprintf(file, "[%s]\n", section.GetName().c_str()) > 0;
  if (auto* paths = dynamic_cast<vucPathManager*>(&section)) {
    for (const auto& entry : paths->GetOwnPaths())
      ok &= std::fprintf(file, "%s \"%s\"\n", entry.second.key.c_str(),
                         entry.second.rawValue.c_str()) > 0;
  } else if (vucConfigBinder* binder = section.GetBinder()) {
    binder->Bind(&section);
    std::string text;
    for (int32_t p = 0; p < binder->GetParameterCount(); ++p) {
      const vucConfigParameter* parameter = binder->GetParameter(p);
      if (parameter->Name() == kComments) continue;
      const int32_t elements = parameter->IsArray() ? parameter->GetCount() : 1;
      for (int32_t i = 0; i < elements; ++i) {
        // An element that cannot be formatted is left out and does not count as a failed write.
        if (!parameter->Format(text, i)) continue;
        const bool quoted = parameter->GetType() == VU_CONFIG_STRING;
        std::string key = parameter->Name();
        // Elements count from 0: an array Gain of two gives the keys Gain(0) and Gain(1).
        if (parameter->IsArray()) key += "(" + std::to_string(i) + ")";
        ok &= std::fprintf(file, quoted ? "%s \"%s\"\n" : "%s %s\n", key.c_str(), text.c_str()) > 0;
      }
    }
  }
  ok &= std::fprintf(file, "\n") > 0;
  return ok;
}
