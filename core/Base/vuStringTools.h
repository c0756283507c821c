#pragma once
// Tools on owned C strings (malloc'ed, freed with FreeString) and on
// zero-terminated texts, used by the define table and the configuration readers.

#include <cstdio>
#include <ctime>
#include <string>

/// Frees *text and sets it to null.
void FreeString(char** text);
/// Replaces *destination by an owned copy of text; a null text frees it.
/// Texts over 255 characters are copied whole after a warning.
void CopyString(char** destination, const char* text);
/// In place: characters below the blank become blanks, then leading blanks go.
void ControlCharsToBlanksTrim(char* text);

/// The current local time; false when the clock cannot be read.
bool CurrentLocalTime(std::tm* result);
/// "YYYY-MM-DD HH:MM:SS" of the current local time.
std::string DateTimeText();
/// In place: every run of c becomes a single c.
void CollapseCharacterRuns(char* text, char c);
/// text starts with open: the close that matches it (nesting counted), or null.
const char* FindMatchingClose(const char* text, char open, char close);
/// True when line, blanks aside, is "[keyword]" (keyword in any case).
bool IsBracketedKeyword(const char* line, const char* keyword);
/// Index of word in list[count], or -1.
int FindWordInList(const char* word, const char* const* list, int count);
/// The text in double quotes when it contains a blank, else as it is.
std::string QuoteIfBlanks(const char* text);
/// In place: each two-character sequence backslash n becomes a line feed.
void UnescapeNewlines(char* text);
/// The decimal text of value as an owned C string.
char* IntToOwnedString(int value);
/// "TRUE" gives 1 and "FALSE" 0 (any case, blanks around); false otherwise, value unchanged.
bool ParseTrueFalse(const char* text, unsigned char* value);
/// Scans "keyword v1 ... v10"; returns the number of values read (values[10]),
/// -1 without a keyword.
int ScanKeywordFloats(const char* line, std::string& keyword, float* values);
int ScanKeywordDoubles(const char* line, std::string& keyword, double* values);
/// Writes the values separated by blanks and a line feed.
void PrintFloats(FILE* file, const float* values, int count);
void PrintDoubles(FILE* file, const double* values, int count);
/// Reads up to maxCount comma-separated floats; returns how many were read.
int ReadCommaFloats(const char* text, float* values, int maxCount);
/// Largest index ParseIndex and ParseIndexPair accept.
constexpr int MaxParsedIndex = 999;
/// "(i)" with 0 <= i <= 999; false otherwise (out of range is reported).
bool ParseIndex(const char* text, int* index);
/// "(i,j)" or "(i)(j)", each 0..999; false otherwise (out of range is reported).
bool ParseIndexPair(const char* text, int* first, int* second);
/// True when text is a number (an integer number); otherwise reports and answers false.
bool CheckIsNumber(const char* text);
bool CheckIsInteger(const char* text);

/// A dotted object name "object.member", split at its last dot (the object
/// part may itself hold dots). The member "attractor" (any case) names the
/// object's attractor rather than a member: the flag is set and the member
/// stays empty. A name without a dot is an object alone.
struct vusDottedObjectName {
  std::string object;
  std::string member;
  bool attractor = false;
};
/// Parses text (blanks around it ignored); false, result unchanged, for a
/// null or empty name or an empty part before or after the last dot.
bool ParseDottedObjectName(const char* text, vusDottedObjectName* result);
