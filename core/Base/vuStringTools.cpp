/*
 * Edits, tests and parses zero-terminated texts, partly in place and partly into malloc'ed copies
 * that the caller owns. CopyString and FreeString replace and release such owned strings, and
 * IntToOwnedString builds on CopyString. The parsers share local helpers: SkipBlanks steps over
 * blanks, ReadOpenIndex reads the start of an index, and one template scans keyword lines for both
 * float and double. The index, flag and object name parsers write to the caller's variables only
 * after their checks have passed; the value scanners return a count instead.
 */
#include "core/Base/vuStringTools.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "core/Base/vuNumberText.h"
#include "core/Error/vuErrorManager.h"
#include "platform/vuPlatformLocale.h"

namespace {

const char kLongCopy[] = "Warning : copying a string with length > 255";
const char kAllocationFailed[] = "Error: memory allocation not successful";
// 0x80000011: error, box, raise.
constexpr uint32_t kAllocationFlags = VU_ERRMGR_RAISE | VU_ERRMGR_MESSAGEBOX | VU_ERRMGR_ERROR;
const char kIndexRange[] = "Indexes should always be between 0 and %d : [%s]";
const char kNotNumber[] = "Value '%s' is not a number.";
const char kNotInteger[] = "Value '%s' is not an integer number.";

const char* SkipBlanks(const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

bool EqualNoCase(const char* a, const char* b, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Reads "(n" at p (blanks allowed); sets *end after the digits.
bool ReadOpenIndex(const char* p, long* value, const char** end) {
  p = SkipBlanks(p);
  if (*p != '(') return false;
  p = SkipBlanks(p + 1);
  // strtol would skip line feeds too, so the first character is tested here. A lone sign passes
  // this test and fails below, where strtol converts nothing and stop stays at p.
  if (!std::isdigit(static_cast<unsigned char>(*p)) && *p != '-' && *p != '+') return false;
  char* stop = nullptr;
  // strtol sets errno on overflow but does not clear it, so an old ERANGE would refuse a valid
  // number.
  errno = 0;
  *value = std::strtol(p, &stop, 10);
  if (stop == p || errno == ERANGE) return false;
  *end = SkipBlanks(stop);
  return true;
}

bool IndexInRange(long value, const char* text) {
  if (value >= 0 && value <= MaxParsedIndex) return true;
  ErrorManagerPrint(VU_ERRMGR_WARNING, kIndexRange, MaxParsedIndex, text);
  return false;
}

// format must take one string and then ten values of type T, and values must have room for ten.
// sscanf's count includes the keyword, hence the minus one: "gain 1.5 2" scans three items and
// returns 2. Entries past the returned count keep what they held.
template <class T>
int ScanKeywordValues(const char* line, std::string& keyword, T* values, const char* format) {
  keyword.clear();
  if (!line || !values) return -1;
  // A keyword buffer as long as the line: "%s" cannot overflow it.
  std::vector<char> word(std::strlen(line) + 1, '\0');
  // sscanf takes its decimal sign from the locale in force, so this object has to live until the
  // scan is done.
  vucPlatformCLocaleScope cLocale;
  const int scanned = std::sscanf(line, format, word.data(), &values[0], &values[1], &values[2],
                                  &values[3], &values[4], &values[5], &values[6], &values[7],
                                  &values[8], &values[9]);
  if (scanned < 1) return -1;
  keyword = word.data();
  return scanned - 1;
}

template <class T>
void PrintValues(FILE* file, const T* values, int count) {
  if (!file || (count > 0 && !values)) return;
  vucPlatformCLocaleScope cLocale;
  for (int i = 0; i < count; ++i)
    std::fprintf(file, i ? " %f" : "%f", static_cast<double>(values[i]));
  std::fputc('\n', file);
}

}  // namespace

void FreeString(char** text) {
  if (!text) return;
  std::free(*text);
  *text = nullptr;
}

void CopyString(char** destination, const char* text) {
  if (!destination) return;
  if (!text) {
    FreeString(destination);
    return;
  }
  const size_t length = std::strlen(text);
  if (length > 255) ErrorManagerPrint(VU_ERRMGR_WARNING, "%s", kLongCopy);
  // Copied before the old string goes: text may be *destination itself.
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (!copy) {
    ErrorManagerPrint(kAllocationFlags, "%s", kAllocationFailed);
    return;
  }
  std::memcpy(copy, text, length + 1);
  std::free(*destination);
  *destination = copy;
}

// Blanks at the end stay: a tab, "ab" and a line feed become "ab" and one blank.
void ControlCharsToBlanksTrim(char* text) {
  if (!text) return;
  // Unsigned: bytes of UTF-8 sequences are not control characters.
  for (char* p = text; *p; ++p)
    if (static_cast<unsigned char>(*p) < ' ') *p = ' ';
  const char* start = text;
  while (*start == ' ') ++start;
  if (start != text) std::memmove(text, start, std::strlen(start) + 1);
}

bool CurrentLocalTime(std::tm* result) {
  if (!result) return false;
  const std::time_t now = std::time(nullptr);
  if (now == static_cast<std::time_t>(-1)) return false;
  // The reentrant form: localtime's shared buffer races with any other
  // caller in the process, libraries included, whatever lock we take.
  return localtime_r(&now, result) != nullptr;
}

std::string DateTimeText() {
  std::tm local{};
  if (!CurrentLocalTime(&local)) return std::string();
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// out never runs ahead of p, so the text can be rewritten in place. Each character is compared
// with the last one written; with c a comma, "a,,,b" becomes "a,b".
void CollapseCharacterRuns(char* text, char c) {
  if (!text || c == '\0') return;
  char* out = text;
  for (const char* p = text; *p; ++p)
    if (!(*p == c && out != text && out[-1] == c)) *out++ = *p;
  *out = '\0';
}

const char* FindMatchingClose(const char* text, char open, char close) {
  if (!text || *text != open) return nullptr;
  if (open == close) return std::strchr(text + 1, close);  // quotes do not nest
  // The opening character at text[0] raises depth to 1, and the scan ends when depth returns to 0.
  // In "(a(b)c)" the depth goes 1, 2, 1, 0 and the result points at index 6.
  int depth = 0;
  for (const char* p = text; *p; ++p) {
    if (*p == open) {
      ++depth;
    } else if (*p == close && --depth == 0) {
      return p;
    }
  }
  return nullptr;
}

bool IsBracketedKeyword(const char* line, const char* keyword) {
  if (!line || !keyword) return false;
  const char* p = SkipBlanks(line);
  if (*p != '[') return false;
  const size_t length = std::strlen(keyword);
  const char* inner = p + 1;
  // Guarantees that the keyword and the bracket after it lie inside the line, so the comparisons
  // below do not read past the terminator.
  if (std::strlen(inner) < length + 1) return false;
  if (!EqualNoCase(inner, keyword, length) || inner[length] != ']') return false;
  p += length + 2;
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
  return *p == '\0';
}

int FindWordInList(const char* word, const char* const* list, int count) {
  if (!word || !list) return -1;
  for (int i = 0; i < count; ++i)
    if (list[i] && std::strcmp(list[i], word) == 0) return i;
  return -1;
}

std::string QuoteIfBlanks(const char* text) {
  if (!text) return std::string();
  if (!std::strchr(text, ' ')) return text;
  return std::string("\"") + text + "\"";
}

void UnescapeNewlines(char* text) {
  if (!text) return;
  char* out = text;
  for (const char* p = text; *p; ++p) {
    if (p[0] == '\\' && p[1] == 'n') {
      *out++ = '\n';
      ++p;
    } else {
      *out++ = *p;
    }
  }
  *out = '\0';
}

char* IntToOwnedString(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  char* copy = nullptr;
  CopyString(&copy, text);
  return copy;
}

bool ParseTrueFalse(const char* text, unsigned char* value) {
  if (!text || !value) return false;
  const char* p = SkipBlanks(text);
  size_t length = std::strlen(p);
  while (length > 0 && (p[length - 1] == ' ' || p[length - 1] == '\t')) --length;
  // The length is tested first, so EqualNoCase stays inside the text and longer words such as
  // "TRUEX" are refused.
  if (length == 4 && EqualNoCase(p, "TRUE", 4)) {
    *value = 1;
    return true;
  }
  if (length == 5 && EqualNoCase(p, "FALSE", 5)) {
    *value = 0;
    return true;
  }
  return false;
}

int ScanKeywordFloats(const char* line, std::string& keyword, float* values) {
  // %f stores a float and the %lf of the double variant a double; the conversion must match T or
  // sscanf writes the wrong number of bytes.
  return ScanKeywordValues(line, keyword, values, "%s %f %f %f %f %f %f %f %f %f %f");
}

int ScanKeywordDoubles(const char* line, std::string& keyword, double* values) {
  return ScanKeywordValues(line, keyword, values, "%s %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf");
}

void PrintFloats(FILE* file, const float* values, int count) { PrintValues(file, values, count); }

void PrintDoubles(FILE* file, const double* values, int count) { PrintValues(file, values, count); }

// Reading stops at the first part that is no number or is not followed by a comma: "1,2 3" gives 2
// values, and a comma at the end adds none.
int ReadCommaFloats(const char* text, float* values, int maxCount) {
  if (!text || !values) return 0;
  int count = 0;
  const char* p = text;
  while (count < maxCount) {
    char* end = nullptr;
    const float value = CStrToFloat(p, &end);
    if (end == p) break;
    values[count++] = value;
    p = SkipBlanks(end);
    if (*p != ',') break;
    ++p;
  }
  return count;
}

bool ParseIndex(const char* text, int* index) {
  if (!text || !index) return false;
  long value;
  const char* p;
  // Text after the closing bracket is not looked at, so "(12)x" gives 12.
  if (!ReadOpenIndex(text, &value, &p) || *p != ')') return false;
  if (!IndexInRange(value, text)) return false;
  *index = static_cast<int>(value);
  return true;
}

bool ParseIndexPair(const char* text, int* first, int* second) {
  if (!text || !first || !second) return false;
  long a, b;
  const char* p;
  if (!ReadOpenIndex(text, &a, &p)) return false;
  if (*p == ',') {  // "(i,j)"
    p = SkipBlanks(p + 1);
    char* stop = nullptr;
    errno = 0;
    b = std::strtol(p, &stop, 10);
    if (stop == p || errno == ERANGE || *SkipBlanks(stop) != ')') return false;
  } else {  // "(i)(j)"
    // p points at the first closing bracket; ReadOpenIndex starts behind it and moves p to the
    // second one.
    if (*p != ')' || !ReadOpenIndex(p + 1, &b, &p) || *p != ')') return false;
  }
  // Both are checked before either output is written; when the first is out of range, the second
  // is not reported.
  if (!IndexInRange(a, text) || !IndexInRange(b, text)) return false;
  *first = static_cast<int>(a);
  *second = static_cast<int>(b);
  return true;
}

bool CheckIsNumber(const char* text) {
  if (text) {
    char* end = nullptr;
    CStrToDouble(text, &end);
    if (end != text && *SkipBlanks(end) == '\0') return true;
  }
  ErrorManagerPrint(VU_ERRMGR_WARNING, kNotNumber, text ? text : "");
  return false;
}

// Base 10 only: "0x10" stops at the x and is refused. The range tested is that of long, not of
// int.
bool CheckIsInteger(const char* text) {
  if (text) {
    char* end = nullptr;
    errno = 0;
    std::strtol(text, &end, 10);
    if (end != text && errno != ERANGE && *SkipBlanks(end) == '\0') return true;
  }
  ErrorManagerPrint(VU_ERRMGR_WARNING, kNotInteger, text ? text : "");
  return false;
}

bool ParseDottedObjectName(const char* text, vusDottedObjectName* result) {
  if (!text || !result) return false;
  const char* start = SkipBlanks(text);
  size_t length = std::strlen(start);
  while (length > 0 && (start[length - 1] == ' ' || start[length - 1] == '\t')) --length;
  if (length == 0) return false;
  const std::string name(start, length);
  // The last dot splits: "room.box.ATTRACTOR" gives the object "room.box", the flag set and an
  // empty member.
  const size_t dot = name.rfind('.');
  vusDottedObjectName parsed;
  if (dot == std::string::npos) {
    parsed.object = name;
  } else {
    if (dot == 0 || dot + 1 == name.size()) return false;
    parsed.object = name.substr(0, dot);
    parsed.member = name.substr(dot + 1);
    static const char kAttractor[] = "attractor";
    // sizeof counts the terminator, hence the minus one; the equal length keeps a member such as
    // "attractor2" an ordinary one.
    if (parsed.member.size() == sizeof kAttractor - 1 &&
        EqualNoCase(parsed.member.c_str(), kAttractor, sizeof kAttractor - 1)) {
      parsed.attractor = true;
      parsed.member.clear();
    }
  }
  *result = std::move(parsed);
  return true;
}
