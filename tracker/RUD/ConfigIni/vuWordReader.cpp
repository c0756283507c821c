/*
 * Splits a text into words, numbers and rests of lines through one cursor, m_position, that moves
 * only forward. Word and number reads first call AtEnd, which skips white space and counts the
 * line ends it passes, so the line named in a warning is that of the item about to be read. Number
 * reads take two stages: NextInt or NextDouble parses and sets m_read, then the typed Next
 * overloads check the range and write the field. A true result therefore does not prove that a
 * value was stored; LastRead tells that.
 */
#include "tracker/RUD/ConfigIni/vuWordReader.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "core/Log/vuLogConsole.h"

namespace {

const char* const kFileLine = "\"%s\", line %d: %s\n";
const char* const kWordTooLong = "a word is too long";
const char* const kLineTooLong = "the line is too long";
const char* const kNumberExpected = "a number is expected";
const char* const kOutOfRange = "the number is out of range";
const char* const kValueKept = "a number is expected; the value is left as it was";

bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

// The text is held by reference and not copied, so it must outlive the reader; the name is copied.
vucWordReader::vucWordReader(const std::string& text, const std::string& name)
    : m_text(text), m_name(name) {}

bool vucWordReader::Fail(const char* what) const {
  LogConsoleProgramError(kFileLine, m_name.c_str(), m_line, what);
  return false;
}

bool vucWordReader::OutOfRange() const { return Fail(kOutOfRange); }

bool vucWordReader::AtEnd() {
  while (m_position < m_text.size() && IsBlank(m_text[m_position])) {
    if (m_text[m_position] == '\n') ++m_line;
    ++m_position;
  }
  return m_position >= m_text.size();
}

bool vucWordReader::NextWord(std::string& word, size_t maxLength) {
  if (AtEnd()) return false;
  const size_t start = m_position;
  while (m_position < m_text.size() && !IsBlank(m_text[m_position])) ++m_position;
  // The cursor already stands behind the long word, so a caller that goes on reads the word after
  // it; `word` keeps its old content.
  if (m_position - start > maxLength) {
    m_tooLong = true;
    return Fail(kWordTooLong);
  }
  word.assign(m_text, start, m_position - start);
  return true;
}

bool vucWordReader::RestOfLine(std::string& text, size_t maxLength) {
  // Blanks are not skipped here: after the key of "key  a b", the result starts with the two
  // spaces.
  const size_t start = m_position;
  size_t end = m_text.find('\n', start);
  const size_t stop = (end == std::string::npos) ? m_text.size() : end + 1;
  text.assign(m_text, start, stop - start);
  m_position = stop;
  if (end != std::string::npos) {
    // "ab\r\n" has size 4 and its CR at index 2, so it becomes "ab\n"; the length limit below
    // counts that line end too.
    if (text.size() >= 2 && text[text.size() - 2] == '\r') text.erase(text.size() - 2, 1);
  }
  if (text.size() > maxLength) {
    m_tooLong = true;
    return Fail(kLineTooLong);
  }
  if (end != std::string::npos) ++m_line;
  return true;
}

bool vucWordReader::NextInt(long& value) {
  m_read = false;
  if (AtEnd()) return true;  // nothing read: the caller's next word ends the file
  const char* start = m_text.c_str() + m_position;
  char* end = nullptr;
  // strtol sets errno only on failure, so an old ERANGE would otherwise refuse a good number.
  errno = 0;
  const long v = std::strtol(start, &end, 10);
  if (end == start) return KeepValue();
  if (errno == ERANGE) return OutOfRange();
  value = v;
  // Only the digits taken are passed: "12abc" gives 12 and leaves "abc" as the next word.
  m_position += static_cast<size_t>(end - start);
  m_read = true;
  return true;
}

bool vucWordReader::NextDouble(double& value) {
  m_read = false;
  if (AtEnd()) return true;
  const char* start = m_text.c_str() + m_position;
  char* end = nullptr;
  const double v = std::strtod(start, &end);
  if (end == start) return KeepValue();
  // strtod also accepts "inf" and "nan" and returns infinity on overflow; all of these are refused
  // here, before the cursor moves.
  if (!std::isfinite(v)) return Fail(kNumberExpected);
  value = v;
  m_position += static_cast<size_t>(end - start);
  m_read = true;
  return true;
}

bool vucWordReader::KeepValue() const {
  LogConsoleProgramError(kFileLine, m_name.c_str(), m_line, kValueKept);
  return true;
}

bool vucWordReader::Next(int32_t& field) {
  long v = 0;
  if (!NextInt(v)) return false;
  if (!m_read) return true;
  // Where long has 64 bits, strtol accepts 3000000000 and this test refuses it; the cursor is
  // already past the number by then.
  if (v < INT32_MIN || v > INT32_MAX) return OutOfRange();
  field = static_cast<int32_t>(v);
  return true;
}

bool vucWordReader::Next(uint32_t& field) {
  long v = 0;
  if (!NextInt(v)) return false;
  if (!m_read) return true;
  // A minus sign wraps, as an unsigned formatted read takes it: -1 is 4294967295.
  if (v < INT32_MIN || v > static_cast<long>(UINT32_MAX)) return OutOfRange();
  field = static_cast<uint32_t>(v);
  return true;
}

bool vucWordReader::Next(float& field) {
  double v = 0.0;
  if (!NextDouble(v)) return false;
  if (!m_read) return true;
  field = static_cast<float>(v);
  return true;
}

bool vucWordReader::Next(double& field) { return NextDouble(field); }
