/*
 * Turns a text file into section names, entries and raw lines, one physical line at a time.
 * FindSection, ReadEntry and ReadSectionLine all draw on ReadLine, which runs the define table
 * over each line and drops comments before they see it. A header is recognised only once it has
 * been read, so the entry readers save the position and line count beforehand and seek back,
 * leaving it for the next FindSection. A caller opens the file, finds a section, then reads
 * entries until the result says that the section or the file has ended.
 */
#include "core/Configuration/vuFileParser.h"

#include <algorithm>
#include <cstdlib>

#include "core/Base/vuByteOrderMark.h"
#include "core/Base/vuString.h"
#include "core/Configuration/vuDefineTable.h"
#include "core/Error/vuErrorManager.h"
#include "core/System/vuFile.h"

namespace {

const char kParserSource[] = "vuFileParser";
const char kInvalidQuotes[] = "invalid quote number";
const char kAssertion[] = "Assertion Failed line %d in file %s - Application must Exit";
// The line StripQuotes' assertion report names: a fixed place, not a line of this file.
constexpr int kStripQuotesAssertLine = 366;
// Physical lines are read in chunks of this many characters, whatever their length.
constexpr int kLineChunk = 256;
// Longest section name a header gives.
constexpr size_t kMaxSectionName = 255;

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

bool IsSectionNameChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '_';
}

// "[NAME...": the name of [0-9A-Z_] characters after the bracket, upper-cased,
// cut at kMaxSectionName characters; the closing bracket is not required.
bool ScanHeader(const std::string& line, std::string& name) {
  std::string upper = line;
  ToUpperString(upper);
  if (upper.empty() || upper[0] != '[') return false;
  size_t end = 1;
  while (end < upper.size() && end - 1 < kMaxSectionName && IsSectionNameChar(upper[end])) ++end;
  // A line such as "[]" or "[ A]" names nothing and is no header here, yet ReadEntry ends the
  // section at it; FindSection then drops the lines below it up to a real header.
  if (end == 1) return false;
  name.assign(upper, 1, end - 1);
  return true;
}

// The decimal integer that opens the text, as atoi reads it ("2x" gives 2, no
// digits give 0), saturated to 32 bits.
int32_t ParseIndexText(const std::string& text) {
  // strtoll stops at the 64-bit limits, so the clamp still sees the right sign: "3000000000" gives
  // 2147483647.
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

vucFileParser::vucFileParser(const char* fileName) : m_fileName(fileName ? fileName : "") {
  m_line.reserve(512);
}

vucFileParser::~vucFileParser() { Close(); }

bool vucFileParser::Open(const char* mode) {
  Close();
  if (m_fileName.empty()) return false;
  m_file = OpenFileIfPathGiven(m_fileName.c_str(), mode ? mode : "rt");
  m_savedPosition = 0;
  m_lineNumber = m_savedLineNumber = 0;
  m_indexed = false;
  if (!m_file) return false;
  if (SkipByteOrderMark(m_file)) m_savedPosition = std::ftell(m_file);
  return true;
}

void vucFileParser::Close() {
  if (m_file) CloseFileIfOwned(m_file, true);
  m_file = nullptr;
}

void vucFileParser::SavePosition() {
  const long position = m_file ? std::ftell(m_file) : -1;
  if (position >= 0) m_savedPosition = position;
  m_savedLineNumber = m_lineNumber;
}

void vucFileParser::GiveBack() {
  // fseek also clears the end-of-file flag, so a header on an unterminated last line can be read
  // again.
  if (m_file) std::fseek(m_file, m_savedPosition, SEEK_SET);
  m_lineNumber = m_savedLineNumber;
}

bool vucFileParser::ReadLine(std::string& line) {
  for (;;) {
    if (!m_file || !::ReadLine(m_line, m_file, kLineChunk)) return false;
    ++m_lineNumber;
    while (!m_line.empty() && (m_line.back() == '\n' || m_line.back() == '\r')) m_line.pop_back();
    // Define lines and comments move the give-back point past them, so that a
    // header given back does not make its preceding directives apply twice.
    if (!ProcessDefineLine(m_line) || StartsWith(m_line, "#") || StartsWith(m_line, "//")) {
      SavePosition();
      continue;
    }
    // Quotes are not looked at here: A "x//y" becomes A "x, which ReadEntry then refuses for its
    // odd quote count.
    const size_t comment = m_line.find("//");
    if (comment != std::string::npos) m_line.resize(comment);
    line = m_line;
    return true;
  }
}

bool vucFileParser::FindSection(std::string& name) {
  SavePosition();
  std::string line;
  if (!ReadLine(line)) return false;
  while (!ScanHeader(line, name)) {
    SavePosition();
    if (!ReadLine(line)) return false;
  }
  return true;
}

int vucFileParser::ReadEntry(std::string& key, std::string& value, int32_t& index,
                             std::string& error) {
  SavePosition();
  std::string line;
  for (;;) {
    if (!ReadLine(line)) return VU_INI_END_OF_FILE;
    if (!line.empty() && line[0] == '[') {
      GiveBack();
      return VU_INI_NEXT_SECTION;
    }
    // From here the line counts as consumed: a header met in a later turn is given back at its own
    // start, not at a blank line before it.
    SavePosition();
    if (std::count(line.begin(), line.end(), '"') % 2 != 0) {
      error = kInvalidQuotes;
      return VU_INI_BAD_QUOTES;
    }
    // Comes after the quote count, so a lone double quote is still an error, while a one-letter
    // key without value is skipped like a blank line.
    if (line.size() < 2) continue;
    if (ParseEntry(line, key, value, index) != VU_INI_NO_KEY) return VU_INI_ENTRY;
  }
}

int vucFileParser::ParseEntry(const std::string& line, std::string& key, std::string& value,
                              int32_t& index) {
  key.clear();
  value.clear();
  index = 0;
  m_indexed = false;
  std::string text = line;
  // Tabs become blanks, inside quoted values too, so the searches below test for ' ' alone. The
  // unsigned comparison keeps bytes from 0x80 up, negative in a signed char, as they are.
  for (char& c : text)
    if (static_cast<unsigned char>(c) < ' ') c = ' ';
  text.erase(0, std::min(text.size(), text.find_first_not_of(' ')));
  if (text.empty()) return VU_INI_NO_KEY;

  const size_t blank = text.find(' ');
  // Without a blank the whole text is the key, parentheses included.
  if (blank == std::string::npos) {
    key = text;
    return VU_INI_KEY_ONLY;
  }
  // The index must follow without blanks: "A( 2) v" gives the word "A(", which has no closing
  // parenthesis and so no key.
  std::string word = text.substr(0, blank);
  const size_t open = word.find('(');
  if (open != std::string::npos) {
    m_indexed = true;
    const size_t close = word.find(')', open + 1);
    if (close == std::string::npos) return VU_INI_NO_KEY;
    index = ParseIndexText(word.substr(open + 1, close - open - 1));
    word.resize(open);
  }
  // An index alone ("(2) v") gives an empty key, left for the caller to refuse.
  key = word;

  // With only blanks after the key the search gives npos, on which assign would throw; min makes
  // it the text's size. "KEY " thus gives VU_INI_KEY_VALUE with an empty value, unlike "KEY".
  const size_t start = std::min(text.size(), text.find_first_not_of(' ', blank));
  const size_t quote = text.find('"', start);
  if (quote != std::string::npos) {
    const size_t closing = text.find('"', quote + 1);
    // Can happen even with the even count ReadEntry demands, as the partner quote may sit in the
    // key: A"B c"d has none left after the c.
    if (closing == std::string::npos) return VU_INI_KEY_ONLY;
    value.assign(text, quote + 1, closing - quote - 1);
  } else {
    value.assign(text, start, std::string::npos);
    const size_t last = value.find_last_not_of(' ');
    value.resize(last == std::string::npos ? 0 : last + 1);
  }
  return VU_INI_KEY_VALUE;
}

bool vucFileParser::SeekSection(const std::string& name) {
  if (!m_file) return false;
  const long start = std::ftell(m_file);
  const int32_t startLine = m_lineNumber;
  std::string found;
  while (FindSection(found))
    if (found == name) return true;
  std::clearerr(m_file);
  if (start >= 0) std::fseek(m_file, start, SEEK_SET);
  m_lineNumber = startLine;
  return false;
}

// Headers are handled as in ReadEntry, but quotes are not counted and blank lines come back as
// VU_INI_ENTRY.
int vucFileParser::ReadSectionLine(std::string& line) {
  SavePosition();
  if (!ReadLine(line)) return VU_INI_END_OF_FILE;
  if (!line.empty() && line[0] == '[') {
    GiveBack();
    return VU_INI_NEXT_SECTION;
  }
  SavePosition();
  return VU_INI_ENTRY;
}

void vucFileParser::StripQuotes(std::string& text) {
  text.erase(0, std::min(text.size(), text.find_first_not_of(" \t")));
  if (text.empty() || text[0] != '"') return;
  text.erase(0, 1);
  // The opening quote is already gone, so it cannot match itself. Inner quotes stay: "a "b" c" d
  // gives a "b" c.
  const size_t last = text.rfind('"');
  if (last == std::string::npos) {
    ErrorManagerPrint(VU_ERRMGR_ERROR | VU_ERRMGR_MESSAGEBOX, kStripQuotesAssertLine, kParserSource,
                      kAssertion, kStripQuotesAssertLine, kParserSource);
    return;
  }
  text.resize(last);
}

int32_t vucFileParser::GetNameIndex(const std::string& name) {
  const size_t open = name.find('(');
  if (open == std::string::npos) return 0;
  const size_t close = name.find(')', open + 1);
  if (close == std::string::npos) return -1;
  return ParseIndexText(name.substr(open + 1, close - open - 1));
}

bool vucFileParser::SplitNameArguments(const std::string& text, std::string& name,
                                       std::string& arguments) {
  arguments.clear();
  const size_t open = text.find('(');
  if (open == std::string::npos) {
    name = text;
    return false;
  }
  // The last parenthesis is taken, so nested ones stay: F(a(b),c) gives a(b),c. Without one after
  // the "(", the rest of the text is the arguments.
  const size_t close = text.rfind(')');
  name = text.substr(0, open);
  if (close != std::string::npos && close > open)
    arguments = text.substr(open + 1, close - open - 1);
  else
    arguments = text.substr(open + 1);
  return true;
}

bool vucFileParser::IsComment(std::string& text) {
  if (StartsWith(text, "#") || StartsWith(text, "//")) return true;
  const size_t comment = text.find("//");
  if (comment != std::string::npos) text.resize(comment);
  return false;
}

bool SplitBracketedName(const std::string& text, std::string& name, std::string& rest) {
  // Cleared before text is searched, so neither output may be the same string as text.
  name.clear();
  rest.clear();
  const size_t open = text.find('[');
  if (open == std::string::npos) return false;
  const size_t close = text.find(']', open + 1);
  if (close == std::string::npos) return false;
  name.assign(text, open + 1, close - open - 1);
  rest.assign(text, close + 1, std::string::npos);
  vucFileParser::StripQuotes(rest);
  return true;
}
