/*
 * Builds the texts by which a user hears of configuration mistakes. Both warning functions end in
 * one output call that puts the program's name in front, while the place and value helpers only
 * return strings for a caller to insert.
 */
#include "core/Configuration/vuConfigWarning.h"

#include <cstdarg>

#include "core/Base/vuString.h"

#include "core/Log/vuLogConsole.h"
#include "core/System/vuFile.h"

namespace {

// "12.500000" -> "12.5", "3.000000" -> "3"; a word without '.' stays.
std::string TrimShownRealWord(const std::string& word) {
  const size_t point = word.find('.');
  // An exponent after the point keeps the word whole: stripping zeros from "1.5e10" would leave
  // "1.5e1", another number.
  if (point == std::string::npos || word.find_first_of("eEnN", point) != std::string::npos)
    return word;
  size_t end = word.find_last_not_of('0');
  if (end == point) --end;
  return word.substr(0, end + 1);
}

}  // namespace

void ConfigWarning(const std::string& text) {
  std::string program;
  if (GetEngineModuleName(program) != 0 || program.empty()) program = "configuration";
  LogConsoleError("%s: %s\n", program.c_str(), text.c_str());
}

void ConfigWarningF(const char* format, ...) {
  std::string text;
  va_list args;
  va_start(args, format);
  FormatStringV(text, format ? format : "", args);
  va_end(args);
  ConfigWarning(text);
}

std::string ConfigPlaceText(const std::string& file, int line) {
  const std::string name = file.empty() ? "configuration text" : file;
  if (line <= 0) return name;
  return name + " line " + std::to_string(line);
}

std::string ConfigShownValue(const std::string& formatted) {
  std::string shown, word;
  // Runs one step past the end, so the last word is flushed by the same branch as a word before a
  // blank.
  for (size_t i = 0; i <= formatted.size(); ++i) {
    if (i < formatted.size() && formatted[i] != ' ') {
      word += formatted[i];
      continue;
    }
    if (!word.empty()) shown += (shown.empty() ? "" : " ") + TrimShownRealWord(word);
    word.clear();
  }
  return shown;
}
