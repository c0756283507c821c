/*
 * Implements the engine's text helpers on standard strings and plain buffers, holding no state
 * between calls. Accent removal and the wide conversions share one UTF-8 decoder and one encoder,
 * passing code points between them. Formatting runs vsnprintf inside a C-locale scope, and the
 * number lists are written through it and read back in a scope of their own, so both sides use '.'
 * for decimals. Pixel-format names come from the format table, and a message box is logged before
 * the platform is asked to show it.
 */
#include "core/Base/vuString.h"



#include <cstdint>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/Base/vuPixelFormat.h"
#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "platform/vuPlatformLocale.h"
#include "platform/vuPlatformMessageBox.h"

namespace {

// Messages.
constexpr char kMessageBox[] = "message box [%s] %s";
constexpr char kMessageBoxNotShown[] = "message box not shown: %s\n";

}  // namespace

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at text[0..size); returns the bytes it takes and
// sets *valid. An invalid byte (stray continuation, overlong form, surrogate,
// beyond U+10FFFF, cut sequence) takes one byte.
size_t DecodeUtf8(const unsigned char* text, size_t size, char32_t* code, bool* valid) {
  // size must be at least 1, as the lead byte is read unchecked. The values set next are what the
  // invalid exits leave behind: not valid, U+FFFD.
  const unsigned char lead = text[0];
  *valid = false;
  *code = kReplacement;
  size_t need;
  char32_t value;
  char32_t minimum;
  if (lead < 0x80) {
    *code = lead;
    *valid = true;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    // Leads 0xC0 and 0xC1 could only start overlong forms, so the range begins at 0xC2. minimum is
    // the smallest code that needs this length.
    need = 1, value = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2, value = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3, value = lead & 0x07, minimum = 0x10000;
  } else {
    return 1;
  }
  if (size < need + 1) return 1;
  for (size_t i = 1; i <= need; ++i) {
    // Only the lead is given up here: the byte that broke the sequence is decoded afresh on the
    // next call, so a cut sequence does not swallow the character after it.
    if ((text[i] & 0xC0) != 0x80) return 1;
    // Each byte adds six bits: E2 82 AC starts at 2, becomes 0x82, then 0x20AC.
    value = (value << 6) | (text[i] & 0x3F);
  }
  // Catches what the byte patterns let through: E0 80 80 gives 0, below 0x800, and ED A0 80 gives
  // the surrogate 0xD800.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 1;
  *code = value;
  *valid = true;
  return need + 1;
}

// Appends the UTF-8 form of code (U+FFFD for surrogates and values out of range).
void EncodeUtf8(char32_t code, std::string& out) {
  if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = kReplacement;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    // U+00E9 gives 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9.
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Base letters of the canonical decompositions of the precomposed Latin
// letters U+00C0..U+023F and U+1E00..U+1EFF; '.' where the character has none
// (Æ, Ð, ß, Đ, Ł, Œ, Ŧ...) or where its base letter is not ASCII (below).
const char kLatinBase[] =
    "AAAAAA.CEEEEIIII" ".NOOOOO..UUUUY.." "aaaaaa.ceeeeiiii" ".nooooo..uuuuy.y"  // 00C0
    "AaAaAaCcCcCcCcDd" "..EeEeEeEeEeGgGg" "GgGgHh..IiIiIiIi" "I...JjKk.LlLlLl."  // 0100
    "...NnNnNn...OoOo" "Oo..RrRrRrSsSsSs" "SsTtTt..UuUuUuUu" "UuUuWwYyYZzZzZz."  // 0140
    "................" "................" "Oo.............U" "u..............."  // 0180
    ".............AaI" "iOoUuUuUuUuUu.Aa" "Aa....GgKkOoOo.." "j...Gg..NnAa...."  // 01C0
    "AaAaEeEeIiIiOoOo" "RrRrUuUuSsTt..Hh" "......AaEeOoOoOo" "OoYy............";  // 0200
// Lookups index by code - 0xC0, so a letter missing from a row would shift all later ones. The
// extra 1 is the terminator.
static_assert(sizeof kLatinBase == 0x240 - 0xC0 + 1, "one base letter per character");
const char kLatinExtendedBase[] =
    "AaBbBbBbCcDdDdDd" "DdDdEeEeEeEeEeFf" "GgHhHhHhHhHhIiIi" "KkKkKkLlLlLlLlMm"  // 1E00
    "MmMmNnNnNnNnOoOo" "OoOoPpPpRrRrRrRr" "SsSsSsSsSsTtTtTt" "TtUuUuUuUuUuVvVv"  // 1E40
    "WwWwWwWwWwXxXxYy" "ZzZzZzhtwy......" "AaAaAaAaAaAaAaAa" "AaAaAaAaEeEeEeEe"  // 1E80
    "EeEeEeEeIiIiOoOo" "OoOoOoOoOoOoOoOo" "OoOoUuUuUuUuUuUu" "UuYyYyYyYy......";  // 1EC0
static_assert(sizeof kLatinExtendedBase == 0x1F00 - 0x1E00 + 1, "one base letter per character");
// Precomposed Latin letters whose base letter is not ASCII.
const struct {
  char32_t letter, base;
} kLatinOtherBase[] = {
    {0x1E2, 0xC6}, {0x1E3, 0xE6}, {0x1EE, 0x1B7}, {0x1EF, 0x292}, {0x1FC, 0xC6},
    {0x1FD, 0xE6}, {0x1FE, 0xD8}, {0x1FF, 0xF8}, {0x1E9B, 0x17F},
};

// The base letter of a precomposed Latin letter, or 0 when it is none.
char32_t LatinBaseLetter(char32_t code) {
  // Starting at '.' sends codes outside both tables to kLatinOtherBase, like table entries without
  // an ASCII base: 0x1E2 finds '.' and then 0xC6.
  char base = '.';
  if (code >= 0xC0 && code < 0x240)
    base = kLatinBase[code - 0xC0];
  else if (code >= 0x1E00 && code < 0x1F00)
    base = kLatinExtendedBase[code - 0x1E00];
  if (base != '.') return static_cast<unsigned char>(base);
  for (const auto& other : kLatinOtherBase)
    if (other.letter == code) return other.base;
  return 0;
}


// Renders the values one by one through FormatString. Even "inf" has three characters, so for "%f"
// the test against 2 catches formatting errors. A count of 0 or less gives an empty text and true.
template <class T>
bool ValuesToString(int count, std::string& result, const T* values, const char* format) {
  result.clear();
  if (count > 0 && !values) return false;
  std::string item;
  for (int i = 0; i < count; ++i) {
    if (FormatString(item, format, values[i]) < 2) return false;
    if (i > 0) result += ' ';
    result += item;
  }
  return true;
}

// format holds one conversion and then %n, which sscanf leaves out of its return value, hence the
// comparison with 1. Values read before a failure stay in result; a count of 0 or less succeeds
// without reading.
template <class T>
bool StringToValues(const char* text, T* result, int count, const char* format) {
  if (!text || (count > 0 && !result)) return false;
  const char* p = text;
  vucPlatformCLocaleScope cLocale;
  for (int i = 0; i < count; ++i) {
    int used = 0;
    if (std::sscanf(p, format, &result[i], &used) != 1) return false;
    if (i + 1 == count) break;
    // The next value follows the first blank after this one.
    p = std::strchr(p + used, ' ');
    // Only ' ' leads to the next value: asking for two from "1,2" fails, while "1x 2" gives 1 and
    // 2 because the x is skipped.
    if (!p) return false;
    ++p;
  }
  return true;
}

}  // namespace

int FormatToBufferV(char* buffer, int size, const char* format, va_list args) {
  if (!buffer || size <= 0 || !format) return -1;
  vucPlatformCLocaleScope cLocale;
  const int count = std::vsnprintf(buffer, static_cast<size_t>(size), format, args);
  if (count < 0) {
    buffer[0] = '\0';
    return -1;
  }
  // vsnprintf returns the length the whole text needs, so count == size is already a truncation:
  // "abcd" in 4 bytes leaves "abc" and gives -1.
  return count >= size ? -1 : count;
}

int FormatToBuffer(char* buffer, int size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int count = FormatToBufferV(buffer, size, format, args);
  va_end(args);
  return count;
}

// Renders into a local block and turns to the heap from 2048 characters on. result changes only
// after rendering, so an argument may point into its old text.
int FormatStringV(std::string& result, const char* format, va_list args) {
  if (!format) {
    result.clear();
    return -1;
  }
  vucPlatformCLocaleScope cLocale;
  char local[2048];
  va_list again;
  // The first vsnprintf uses up args, so the second pass for a long text needs its own copy.
  va_copy(again, args);
  const int count = std::vsnprintf(local, sizeof local, format, args);
  if (count < 0) {
    va_end(again);
    result.clear();
    return -1;
  }
  if (static_cast<size_t>(count) < sizeof local) {
    result.assign(local, static_cast<size_t>(count));
  } else {
    std::unique_ptr<char[]> heap(new char[static_cast<size_t>(count) + 1]);
    std::vsnprintf(heap.get(), static_cast<size_t>(count) + 1, format, again);
    result.assign(heap.get(), static_cast<size_t>(count));
  }
  va_end(again);
  return count;
}

int FormatString(std::string& result, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int count = FormatStringV(result, format, args);
  va_end(args);
  return count;
}

bool FloatsToString(int count, std::string& result, const float* values) {
  return ValuesToString(count, result, values, "%f");
}

bool DoublesToString(int count, std::string& result, const double* values) {
  return ValuesToString(count, result, values, "%lf");
}

bool StringToFloats(const char* text, float* result, int count) {
  return StringToValues(text, result, count, "%f%n");
}

bool StringToDoubles(const char* text, double* result, int count) {
  return StringToValues(text, result, count, "%lf%n");
}

void SplitFirst(const std::string& text, std::string& head, std::string* rest, char separator,
                bool skipSeparators) {
  const std::string source = text;  // text may be head
  size_t start = 0;
  if (skipSeparators) {
    start = source.find_first_not_of(separator);
    if (start == std::string::npos) {
      // rest keeps its old content here, so a loop that feeds rest back in as text must stop on
      // the empty head.
      head.clear();
      return;
    }
  }
  const size_t at = source.find(separator, start);
  if (at == std::string::npos) {
    head = source.substr(start);
    if (rest) rest->clear();
    return;
  }
  head = source.substr(start, at - start);
  if (!rest) return;
  // Splitting "a  b" at ' ' gives the head "a"; the rest is "b" with skipSeparators and " b"
  // without.
  size_t after = at + 1;
  if (skipSeparators) {
    after = source.find_first_not_of(separator, after);
    if (after == std::string::npos) after = source.size();
  }
  *rest = source.substr(after);
}

// Compacts in place: out never passes the character being read, so no unread one is overwritten.
void RemoveCharacter(std::string& text, char c) {
  size_t out = 0;
  for (char ch : text)
    if (ch != c) text[out++] = ch;
  text.resize(out);
}

void ToLowerString(std::string& text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

void ToUpperString(std::string& text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

// Notes where the line starts and rereads it from there into a larger buffer until it fits. result
// is written only on success, and the returned pointer lasts only until result changes.
const char* ReadLine(std::string& result, FILE* file, int chunkSize) {
  if (!file || chunkSize < 1) return nullptr;
  const long start = std::ftell(file);
  if (start < 0) return nullptr;
  std::string buffer(static_cast<size_t>(chunkSize) + 1, '\0');
  for (;;) {
    if (!std::fgets(&buffer[0], static_cast<int>(buffer.size()), file)) return nullptr;
    const size_t length = std::strlen(buffer.c_str());
    // A line that filled the buffer may go on: read it again with one more chunk.
    if (length + 1 < buffer.size() || buffer.size() > static_cast<size_t>(INT_MAX) - chunkSize) {
      result.assign(buffer.c_str(), length);
      return result.c_str();
    }
    // With chunkSize 4, a 7-character line fills the first 5-byte buffer and is reread into 9
    // bytes, where 7 + 1 < 9 ends the loop.
    buffer.assign(buffer.size() + static_cast<size_t>(chunkSize), '\0');
    if (std::fseek(file, start, SEEK_SET) != 0) return nullptr;
  }
}

// Compares lowered copies byte by byte, so a two-byte UTF-8 letter needs two '?'. remembered is
// the pattern place just after the latest star, where a failed attempt resumes.
bool WildcardMatchNoCase(const std::string& textIn, const std::string& patternIn) {
  std::string text = textIn;
  std::string pattern = patternIn;
  ToLowerString(text);
  ToLowerString(pattern);
  const size_t none = std::string::npos;
  size_t p = 0;
  size_t remembered = none;
  size_t t = 0;
  while (t < text.size()) {
    if (p == pattern.size()) {
      if (remembered == none) return false;
      // A star at the pattern's end has already returned true, so remembered lies below
      // pattern.size() and this step cannot repeat forever.
      p = remembered;  // same text character again
      continue;
    }
    const char pc = pattern[p];
    if (pc == '?') {
      ++p;
      ++t;
    } else if (pc == '*') {
      ++p;
      if (p == pattern.size()) return true;
      remembered = p;
      ++t;  // the star takes this character
    } else if (pc == text[t]) {
      ++p;
      ++t;
    } else {
      if (remembered == none) return false;
      // The star takes the mismatching character too, so matching resumes at the one after it.
      p = remembered;
      ++t;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Stars left over may match nothing, so "ab" fits "ab*"; an empty text fits an empty pattern or
  // one of stars only.
  return p == pattern.size();
}

// Rebuilds the text code point by code point: C3 A9 decodes to 0xE9, whose table entry is 'e'. A
// character with no base letter, such as ß, keeps its bytes; an invalid byte adds nothing but
// still advances i.
void NormaliseAnsiText(std::string& text) {
  std::string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  size_t i = 0;
  while (i < text.size()) {
    char32_t code;
    bool valid;
    const size_t used = DecodeUtf8(bytes + i, text.size() - i, &code, &valid);
    if (valid) {
      if (code >= 0x300 && code <= 0x36F) {
        // combining accent: dropped
      } else if (const char32_t base = LatinBaseLetter(code)) {
        EncodeUtf8(base, out);
      } else {
        out.append(text, i, used);
      }
    }
    i += used;
  }
  text.swap(out);
}

wchar_t* ToWideString(wchar_t* destination, const char* source, int destinationSize,
                      unsigned int codePage) {
  if (!destination || !source) return nullptr;
  if (destinationSize < 1) return nullptr;
  destination[0] = L'\0';
  const size_t size = std::strlen(source);
  const auto* bytes = reinterpret_cast<const unsigned char*>(source);
  int out = 0;
  for (size_t i = 0; i < size;) {
    char32_t code;
    bool valid;
    i += DecodeUtf8(bytes + i, size - i, &code, &valid);
    // One place is kept for the terminator, so a size of 4 holds three characters, one wchar_t per
    // code point.
    if (out + 1 >= destinationSize) {
      destination[0] = L'\0';
      return nullptr;
    }
    destination[out++] = static_cast<wchar_t>(code);
  }
  destination[out] = L'\0';
  return destination;
}

char* ToNarrowString(char* destination, const wchar_t* source, int destinationSize,
                     unsigned int codePage) {
  if (!destination || !source) return nullptr;
  if (destinationSize < 1) return nullptr;
  destination[0] = '\0';
  std::string text;
  for (const wchar_t* w = source; *w; ++w) EncodeUtf8(static_cast<char32_t>(*w), text);
  // The size is checked on the finished UTF-8 text, so destination gets all of it or stays empty,
  // never a cut sequence.
  if (text.size() + 1 > static_cast<size_t>(destinationSize)) return nullptr;
  std::memcpy(destination, text.c_str(), text.size() + 1);
  return destination;
}

// Counts a field at the separator that closes it, then a last one left open. With ',' as separator
// "a,,b" gives 3, or 2 with collapse, because the second comma follows another.
int CountWords(const std::string& text, char separator, bool collapse) {
  if (text.empty()) return 0;
  int count = 0;
  for (size_t i = 1; i < text.size(); ++i) {
    if (text[i] != separator) continue;
    if (!collapse || text[i - 1] != separator) ++count;
  }
  if (text.back() != separator) ++count;
  return count;
}

int TextToInt(const std::string& text) {
  // "12 34" is two words and gives 0, whereas "12abc" is one and gives 12, as strtoll stops at the
  // first character it cannot use.
  if (CountWords(text, ' ', true) != 1) return 0;
  // As "%i" into an int: the whole number (saturated at the 64-bit range),
  // of which the int keeps the low 32 bits, so "0xFFFFFFFF" is -1.
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 0);
  if (end == text.c_str()) return 0;
  return static_cast<int>(static_cast<int32_t>(static_cast<uint32_t>(value)));
}

// Nothing is trimmed and no other word counts, so " true" and "1" are both false.
bool TextToBool(const std::string& text) {
  std::string upper = text;
  ToUpperString(upper);
  return upper == "TRUE";
}

int ShowMessageBox(const char* caption, const char* text, int kind, int icon) {
  // Every box is logged, whether or not anyone sees it.
  const char* c = caption ? caption : "";
  // The log's %s needs non-null strings; PlatformMessageBox still gets the caller's own pointers.
  const char* t = text ? text : "";
  if (icon == vucMessageBoxIcon_Error || icon == vucMessageBoxIcon_Warning)
    VU_LOG_WARNING(kMessageBox, c, t);
  else
    VU_LOG_INFO(kMessageBox, c, t);
  std::string failure;
  const int answer = PlatformMessageBox(caption, text, kind, icon, &failure);
  // Its cause for whoever runs the program: nobody saw the box.
  if (!failure.empty()) LogConsoleProgramError(kMessageBoxNotShown, failure.c_str());
  return answer;
}

// PixelFormatOf passes the integer on unchanged, so the range check that yields null is the one in
// PixelFormatWord.
const char* PixelFormatNameText(int code) {
  return PixelFormatWord(PixelFormatOf(code));
}

bool CopyPixelFormatName(int code, char* buffer) {
  if (!buffer) return false;
  const char* name = PixelFormatNameText(code);
  // The longest word in the table, "XVMC_MPEG2_IDCT", takes 16 bytes with its terminator. An
  // unknown code still leaves a terminated, empty text.
  std::strcpy(buffer, name ? name : "");  // every name fits the 256-byte buffer
  return name != nullptr;
}

std::string PixelFormatName(int code) {
  const char* name = PixelFormatNameText(code);
  // A std::string must not be built from a null pointer, so an unknown code is turned into ""
  // first.
  return name ? name : "";
}
