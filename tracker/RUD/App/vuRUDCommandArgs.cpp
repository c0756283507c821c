/*
 * Takes a command's argument text apart field by field and formats answers. Each typed read
 * removes one field from the front of the remaining text before parsing it, so a field that fails
 * to parse is used up all the same and the next read continues with the following one.
 */
#include "tracker/RUD/App/vuRUDCommandArgs.h"

#include <locale>
#include <sstream>

#include "core/Base/vuString.h"
#include "core/Configuration/vuXMLParser.h"

namespace {

template <class Real>
bool StringToReal(const char* text, Real& value, bool strict) {
  if (!text) return false;
  std::istringstream stream(text);
  // A new stream takes the global locale; the classic one keeps the point as decimal separator
  // whatever the program has set.
  stream.imbue(std::locale::classic());
  // Read into a local first, since a failed extraction may store 0 in its target and the caller's
  // value must survive a refusal.
  Real read;
  if (!(stream >> read)) return false;
  value = read;
  if (!strict) return true;
  // Even a trailing blank counts here: "1.5 " stores 1.5 and answers false.
  return stream.peek() == std::char_traits<char>::eof();
}

// 1 true, 0 false, -1 neither word.
int BoolWord(const std::string& text, size_t& length) {
  std::string lower = text;
  ToLowerString(lower);
  length = lower.size();
  // "true" is looked for first, so a text holding both words counts as true.
  if (lower.find("true") != std::string::npos) return 1;
  if (lower.find("false") != std::string::npos) return 0;
  return -1;
}

}  // namespace

bool StringToDouble(const char* text, double& value, bool strict) {
  return StringToReal(text, value, strict);
}

bool StringToFloat(const char* text, float& value, bool strict) {
  return StringToReal(text, value, strict);
}

bool ParseBoolText(const std::string& text, bool& value, bool strict) {
  size_t length = 0;
  const int word = BoolWord(text, length);
  if (word < 0) return false;
  value = word == 1;
  if (!strict) return true;
  // The word is known to be contained, so equal length means equal text: "untrue" has 6
  // characters, not 4.
  return length == (word == 1 ? 4u : 5u);
}

std::string vucRUDCommandFields::Next() {
  std::string field;
  SplitFirst(m_rest, field, &m_rest, ';', false);
  return field;
}

bool vucRUDCommandFields::NextInt(int32_t& value) {
  // Trailing characters are ignored as a stream leaves them; no number or an
  // out-of-range one refuses.
  int read = 0;
  if (!StringToInt(Next().c_str(), read, false)) return false;
  value = read;
  return true;
}

bool vucRUDCommandFields::NextDouble(double& value) {
  return StringToDouble(Next().c_str(), value, false);
}

bool vucRUDCommandFields::NextFloat(float& value) {
  return StringToFloat(Next().c_str(), value, false);
}

bool vucRUDCommandFields::NextBool(bool& value) { return ParseBoolText(Next(), value, false); }

void AnswerInt(std::string& answer, int32_t value) { FormatString(answer, "%d", value); }

void AnswerBool(std::string& answer, bool value) { FormatString(answer, "%d", value ? 1 : 0); }

// "%lf" prints six decimals, so 0.0000001 is answered as 0.000000.
void AnswerReal(std::string& answer, double value) { FormatString(answer, "%lf", value); }

void AnswerText(std::string& answer, const std::string& text) {
  FormatString(answer, "%s", text.c_str());
}

void AnswerPose(std::string& answer, const double pose[6]) {
  FormatString(answer, "%lf;%lf;%lf;%lf;%lf;%lf", pose[0], pose[1], pose[2], pose[3], pose[4],
               pose[5]);
}
