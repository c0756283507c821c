/*
 * Implements a growable string whose buffer and cached length are public, so outside code can
 * write into data and mark the length stale. Length() recounts in that case before the value is
 * used. Replacing text passes through Resize, which empties the string and reuses a buffer that is
 * large enough; appending to existing text passes through AppendBytes, which grows the buffer and
 * keeps the text. The conversions work on a trimmed copy and leave their outcome in one error
 * value shared by the process.
 */
#include "core/Base/vusString.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/Base/vuNumberText.h"
#include "core/Base/vuString.h"
#include "core/Error/vuErrorManager.h"

namespace {

constexpr int kDefaultCapacity = 255;
constexpr int kMaxCountedLength = 33554432;
const char kStringAllocationFailed[] = "Error: memory allocation not successful";
// 0x80000011: error, box, raise.
constexpr uint32_t kStringAllocationFlags = VU_ERRMGR_RAISE | VU_ERRMGR_MESSAGEBOX | VU_ERRMGR_ERROR;

std::atomic<int> g_lastConversionError{vusString::ConversionOk};

void ReportAllocationFailure() {
  // Raises: the caller's operation ends here with the string unchanged.
  ErrorManagerPrint(kStringAllocationFlags, "%s", kStringAllocationFailed);
}

int ClampLength(size_t length) {
  if (length > static_cast<size_t>(INT_MAX - 1)) {
    ReportAllocationFailure();
    return 0;
  }
  return static_cast<int>(length);
}

// The upper end is inclusive because the terminator at buffer[capacity] belongs to the buffer too.
bool Overlaps(const char* text, const char* buffer, int capacity) {
  return buffer && text >= buffer && text <= buffer + capacity;
}

// Checks the text of a conversion; false (error set) unless it is one word.
bool OneWord(const std::string& text) {
  if (CountWords(text, ' ', true) != 1) {
    g_lastConversionError = vusString::ConversionNotOneWord;
    return false;
  }
  return true;
}

std::string Trimmed(const std::string& text) {
  const size_t start = text.find_first_not_of(' ');
  const size_t end = text.find_last_not_of(' ');
  return start == std::string::npos ? std::string() : text.substr(start, end - start + 1);
}

}  // namespace

// Resize inside Assign keeps the 255-character buffer, so a string built from null is empty but
// not null: IsNull is false.
vusString::vusString(const char* text) {
  Reserve(kDefaultCapacity);
  Assign(text);
}

// A copy of a null string likewise comes out empty, not null.
vusString::vusString(const vusString& other) {
  Reserve(kDefaultCapacity);
  AssignString(other);
}

vusString::~vusString() { std::free(data); }

// keep must not exceed the old length or newCapacity. The kept text is copied before the old
// buffer is freed.
void vusString::Reallocate(int newCapacity, int keep) {
  char* buffer = static_cast<char*>(std::malloc(static_cast<size_t>(newCapacity) + 1));
  if (!buffer) {
    ReportAllocationFailure();
    return;
  }
  if (keep > 0) std::memcpy(buffer, data, static_cast<size_t>(keep));
  buffer[keep] = '\0';
  std::free(data);
  data = buffer;
  capacity = newCapacity;
  length = keep;
  lengthValid = true;
}

void vusString::Reserve(int newCapacity) {
  Reallocate(newCapacity < 0 ? 0 : newCapacity, 0);
}

void vusString::Free() {
  std::free(data);
  data = nullptr;
  capacity = 0;
  length = 0;
  lengthValid = true;
}

// Without a buffer even Resize(0) allocates one, a single byte for the terminator, so a freed
// string becomes empty rather than null.
void vusString::Resize(int newCapacity) {
  if (data && capacity >= newCapacity) {
    data[0] = '\0';
    length = 0;
    lengthValid = true;
    return;
  }
  Reallocate(newCapacity < 0 ? 0 : newCapacity, 0);
}

vusString& vusString::Assign(const char* text) {
  if (!text) {
    Resize(0);
    return *this;
  }
  // Resize would blank or free the very text to be read, as in Assign(c_str() + 2), so such a text
  // is copied first.
  if (Overlaps(text, data, capacity)) {
    const std::string copy(text);
    return Assign(copy.c_str());
  }
  const int count = ClampLength(std::strlen(text));
  Resize(count);
  std::memcpy(data, text, static_cast<size_t>(count) + 1);
  length = count;
  return *this;
}

vusString& vusString::AssignString(const vusString& other) {
  if (&other == this) return *this;
  if (!other.data) {
    Resize(0);
    return *this;
  }
  // other is const, so a stale length is counted here without being stored.
  const int count = other.lengthValid ? other.length : other.CountLength();
  Resize(count);
  std::memcpy(data, other.data, static_cast<size_t>(count));
  data[count] = '\0';
  length = count;
  return *this;
}

vusString& vusString::AssignRange(const char* text, int start, int count) {
  if (!text || start < 0 || count <= 0) {
    Resize(0);
    return *this;
  }
  // A copy, since text may lie in this string's own buffer. substr clips the count: "abcdef" from
  // 4 with count 10 gives "ef".
  const std::string copy(text);
  if (static_cast<size_t>(start) >= copy.size()) {
    Resize(0);
    return *this;
  }
  return Assign(copy.substr(static_cast<size_t>(start), static_cast<size_t>(count)).c_str());
}

// text must not point into data, because realloc may move the buffer; the callers copy in that
// case. It need not be zero-terminated.
void vusString::AppendBytes(const char* text, int count) {
  const int old = Length();
  // Written as a subtraction because old + count could overflow an int.
  if (count > INT_MAX - 1 - old) {
    ReportAllocationFailure();
    return;
  }
  const int total = old + count;
  if (!data || capacity < total) {
    // Grow in place to exactly the new length.
    char* grown = static_cast<char*>(std::realloc(data, static_cast<size_t>(total) + 1));
    if (!grown) {
      ReportAllocationFailure();
      return;
    }
    data = grown;
    capacity = total;
  }
  std::memcpy(data + old, text, static_cast<size_t>(count));
  data[total] = '\0';
  length = total;
  lengthValid = true;
}

vusString& vusString::Append(const char* text) {
  if (!text) return *this;
  if (Length() == 0) return Assign(text);
  if (Overlaps(text, data, capacity)) {
    const std::string copy(text);
    AppendBytes(copy.data(), ClampLength(copy.size()));
  } else {
    AppendBytes(text, ClampLength(std::strlen(text)));
  }
  return *this;
}

vusString& vusString::Append(const vusString& other) {
  if (!other.data) return *this;
  if (Length() == 0) return AssignString(other);
  const int count = other.lengthValid ? other.length : other.CountLength();
  const std::string copy(other.data, static_cast<size_t>(count));  // other may be *this
  AppendBytes(copy.data(), ClampLength(copy.size()));
  return *this;
}

vusString& vusString::Append(char c) {
  // A zero character would count in length yet end the text for strcmp and strstr.
  if (c == '\0') return *this;
  AppendBytes(&c, 1);
  return *this;
}

bool vusString::EnsureCapacity(int newCapacity) {
  if (newCapacity < 1) return false;
  if (data && capacity >= newCapacity) return true;
  const int keep = data ? Length() : 0;
  Reallocate(newCapacity, keep);
  return true;
}

int vusString::CountLength() const {
  if (!data) return 0;
  // Never read past the buffer, whatever was written into it.
  const size_t bound =
      static_cast<size_t>(capacity < kMaxCountedLength ? capacity : kMaxCountedLength);
  // One character more than the bound is examined: if no terminator turns up, n is bound + 1 and
  // the length counts as 0.
  const size_t n = strnlen(data, bound + 1);
  return n > bound ? 0 : static_cast<int>(n);
}

void vusString::Recount() {
  length = CountLength();
  lengthValid = true;
}

int vusString::Length() {
  if (!lengthValid) Recount();
  return length;
}

void vusString::Clear() {
  if (data) data[0] = '\0';
  length = 0;
  lengthValid = true;
}

int vusString::Compare(const char* text) const {
  // A null side counts as 0 and a text as 1: null against null gives 0, null against a text gives
  // -1.
  if (!data || !text) return (data ? 1 : 0) - (text ? 1 : 0);
  return std::strcmp(data, text);
}

int vusString::CompareN(const char* text, int count) const {
  if (!data || !text) return (data ? 1 : 0) - (text ? 1 : 0);
  return count <= 0 ? 0 : std::strncmp(data, text, static_cast<size_t>(count));
}

// Changes ASCII letters only; accented bytes stay as they are, whatever the locale.
void vusString::ToUpper() {
  for (int i = 0, n = Length(); i < n; ++i)
    if (data[i] >= 'a' && data[i] <= 'z') data[i] = static_cast<char>(data[i] - 'a' + 'A');
}

void vusString::ToLower() {
  for (int i = 0, n = Length(); i < n; ++i)
    if (data[i] >= 'A' && data[i] <= 'Z') data[i] = static_cast<char>(data[i] - 'A' + 'a');
}

int vusString::Find(char c, int from) {
  const int n = Length();
  if (from < 0 || from >= n) return -1;
  const void* at = std::memchr(data + from, c, static_cast<size_t>(n - from));
  return at ? static_cast<int>(static_cast<const char*>(at) - data) : -1;
}

int vusString::Find(const char* text, int from) {
  const int n = Length();
  // from may equal n here, unlike in the character search: in a string with a buffer, an empty
  // text is found at the very end.
  if (!text || from < 0 || from > n) return -1;
  const char* at = std::strstr(data ? data + from : "", text);
  return at && data ? static_cast<int>(at - data) : -1;
}

int vusString::CountFields(char separator, bool collapse) {
  return CountWords(c_str(), separator, collapse);
}

bool vusString::Split(char separator, vusString& rest) {
  const int at = Find(separator);
  if (at < 0) {
    rest.Clear();
    return false;
  }
  // With "a=b=c" and '=' this string keeps "a" and rest gets "b=c". When rest is this string, the
  // part after the separator is dropped.
  if (&rest != this) rest.Assign(data + at + 1);
  data[at] = '\0';
  length = at;
  lengthValid = true;
  return true;
}

void vusString::RemoveBlanks() { RemoveCharacter(' '); }

void vusString::RemoveCharacter(char c) {
  if (!data || c == '\0') return;
  int out = 0;
  for (int i = 0, n = Length(); i < n; ++i)
    if (data[i] != c) data[out++] = data[i];
  data[out] = '\0';
  length = out;
  lengthValid = true;
}

void vusString::NormaliseAnsiText() {
  std::string text = c_str();
  ::NormaliseAnsiText(text);
  Assign(text.c_str());  // never longer than before: the buffer is kept
}

int vusString::ToInt() {
  const std::string text = c_str();
  if (!OneWord(text)) return 0;
  const std::string word = Trimmed(text);
  errno = 0;
  char* end = nullptr;
  // Base 0 reads prefixes: "0x1F" gives 31 and "010" gives 8. long long can hold values just past
  // the int range, so they are refused instead of cut.
  const long long value = std::strtoll(word.c_str(), &end, 0);
  if (end == word.c_str() || *end != '\0' || errno == ERANGE || value > INT_MAX ||
      value < INT_MIN) {
    g_lastConversionError = ConversionNotNumber;
    return 0;
  }
  g_lastConversionError = ConversionOk;
  return static_cast<int>(value);
}

static float ToFloatValue(const std::string& word, bool* ok) {
  char* end = nullptr;
  const float value = CStrToFloat(word.c_str(), &end);
  *ok = end != word.c_str() && *end == '\0';
  return *ok ? value : 0.0f;
}

float vusString::ToFloat() {
  const std::string text = c_str();
  // OneWord has already set ConversionNotOneWord; returning here keeps it.
  if (!OneWord(text)) return 0.0f;
  bool ok;
  const float value = ToFloatValue(Trimmed(text), &ok);
  g_lastConversionError = ok ? ConversionOk : ConversionNotNumber;
  return value;
}

bool vusString::ToBool() {
  std::string text = c_str();
  if (!OneWord(text)) return false;
  text = Trimmed(text);
  ToUpperString(text);
  if (text == "TRUE" || text == "FALSE") {
    g_lastConversionError = ConversionOk;
    return text == "TRUE";
  }
  // Any other single word, such as "1" or "YES", ends here.
  g_lastConversionError = ConversionNotNumber;
  return false;
}

int vusString::LastConversionError() { return g_lastConversionError; }

bool vusString::ReadLine(FILE* file) {
  if (!file) return false;
  std::string line;
  char chunk[256];
  while (std::fgets(chunk, sizeof chunk, file)) {
    line += chunk;
    // A chunk without a line feed means a line longer than the chunk or the last line of the file,
    // so reading goes on.
    if (!line.empty() && line.back() == '\n') break;
  }
  if (line.empty()) return false;
  Assign(line.c_str());
  return true;
}
