#pragma once
// Text helpers shared by the engine: formatting into standard strings, splitting,
// case folding, wildcards, number lists, accent removal, the message box and the
// names of the pixel formats. Standard strings hold UTF-8.

#include <cstdarg>
#include <cstdio>
#include <string>

#include "core/Base/vuPixelFormat.h"

// Code pages of the text conversions. Every one is UTF-8 on this system.
enum : unsigned int {
  VU_CP_ACP = 0,
  VU_CP_UTF8 = 65001,
};

/// printf into buffer[size], truncated to size - 1 characters and terminated;
/// returns the character count, or -1 when truncated (or with no buffer).
int FormatToBufferV(char* buffer, int size, const char* format, va_list args);
int FormatToBuffer(char* buffer, int size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

/// printf into result, whatever the length; returns the character count
/// (-1 and an empty result when the format cannot be rendered).
int FormatStringV(std::string& result, const char* format, va_list args);
int FormatString(std::string& result, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

/// The values as "%f" ("%lf") separated by single blanks; false when a value
/// renders to fewer than 2 characters (result then holds the values before it).
bool FloatsToString(int count, std::string& result, const float* values);
bool DoublesToString(int count, std::string& result, const double* values);
/// Reads count blank-separated values; true when all were read.
bool StringToFloats(const char* text, float* result, int count);
bool StringToDoubles(const char* text, double* result, int count);

/// head = text up to the first separator, *rest = text after it (rest may be
/// null). With skipSeparators, separators before the head and at the start of
/// the rest are dropped; a text of separators only gives an empty head and
/// leaves the rest alone. text may be head itself.
void SplitFirst(const std::string& text, std::string& head, std::string* rest, char separator,
                bool skipSeparators);
/// Removes every occurrence of c.
void RemoveCharacter(std::string& text, char c);
/// ASCII case folding in place; other bytes (UTF-8 sequences) are kept.
void ToLowerString(std::string& text);
void ToUpperString(std::string& text);

/// One line of file, newline included, read chunkSize bytes at a time; returns
/// result's characters, or null at end of file, on an unseekable file or a
/// chunkSize below 1.
const char* ReadLine(std::string& result, FILE* file, int chunkSize);

/// Whole-text match ignoring ASCII case: '?' takes one character, '*' a run.
/// A star followed by more pattern takes at least one character and the match
/// never backtracks further than the last star ("aaab" fails "*ab").
bool WildcardMatchNoCase(const std::string& text, const std::string& pattern);

/// Removes the accent of every precomposed Latin letter in place (é, ǎ, ẽ
/// become e, a, e; the combining accents go too) and drops invalid UTF-8 bytes.
void NormaliseAnsiText(std::string& text);

/// UTF-8 source (terminator included) to destination[destinationSize] wide
/// characters. Null when a pointer is null or the text does not fit (the
/// destination is then empty); invalid bytes become U+FFFD.
wchar_t* ToWideString(wchar_t* destination, const char* source, int destinationSize,
                      unsigned int codePage = VU_CP_ACP);
/// Wide source to UTF-8 destination[destinationSize] bytes; as ToWideString.
char* ToNarrowString(char* destination, const wchar_t* source, int destinationSize,
                     unsigned int codePage = VU_CP_ACP);

/// Number of fields between separators; with collapse, runs of separators count
/// once and leading ones are ignored. An empty text has 0.
int CountWords(const std::string& text, char separator, bool collapse);
/// The value of a text of exactly one blank-separated word (decimal, 0x hex,
/// leading-0 octal), else 0. Beyond the int range the low 32 bits are kept.
int TextToInt(const std::string& text);
/// True when the text is "TRUE" in any case.
bool TextToBool(const std::string& text);

/// Application-modal box. kind: 1 OK/Cancel, 2 Yes/No, 3 Yes/No/Cancel,
/// 4 Abort/Retry/Ignore, else OK; icon: 1 error, 2 warning, else none.
/// Returns 1 OK, 2 Cancel, 3 Yes, 4 No, 5 Abort, 6 Retry, 7 Ignore, 0 other.
int ShowMessageBox(const char* caption, const char* text, int kind, int icon);

/// Pixel-format codes 0 to 41 have names (vuePixelFormat).
constexpr int PixelFormatNameCount = vuePixelFormat_Count;
/// The name of a code; null outside 0..41.
const char* PixelFormatNameText(int code);
/// Copies the name into buffer[256]; an unknown code gives "" and false.
bool CopyPixelFormatName(int code, char* buffer);
/// The name of a code; "" outside 0..41.
std::string PixelFormatName(int code);
/// Adds the 42 names in code order to an enumeration-name list (Add(name, value)).
template <class EnumNames>
void AddPixelFormatNames(EnumNames& names) {
  for (int code = 0; code < PixelFormatNameCount; ++code)
    names.Add(PixelFormatNameText(code), code);
}
