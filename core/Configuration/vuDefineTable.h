#pragma once
// Process-wide table of named texts for line-oriented configuration files.
// A define line gives a name a value ("[DEFINE] NAME value"); every later
// ordinary line has each defined name replaced by its value before it is
// parsed. Values can be pushed and popped so that a file extends a value for a
// block of lines. The table lives for the whole run: defines made by one file
// are seen by every file read after it.
//
// Define lines ("[DEFINE]", "[DEFINE_FIRST]", "[DEFINE_RESOLVED]",
// "[DEFINE_PUSH]", "[DEFINE_POP]", any case, anywhere in the line): the keyword
// is the first word, then the name (one word, or in double quotes), then the
// value (one word, or from the next double quote to the last one of the line).
//
// Not locked: configuration files are read by one thread at a time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

struct vusString;

/// Pending pushes one define can hold.
constexpr int32_t VU_DEFINE_MAX_PUSH = 32;
/// Longest text a replacement may produce, in characters (16 MiB, far beyond
/// any configuration line); beyond it the define is not applied and the
/// refusal is said on standard error. Keeps chains of defines whose values
/// double at each link (40 lines reach 2^40 characters) from exhausting memory.
constexpr size_t VU_DEFINE_MAX_TEXT = size_t{1} << 24;

struct vusDefine {
  std::string name;
  std::string value;
  /// Characters each pending push appended to the value.
  std::array<int32_t, VU_DEFINE_MAX_PUSH> pushLengths{};
  int32_t pushLevel = 0;  ///< pending pushes, 0 to VU_DEFINE_MAX_PUSH
};

enum vueDefineOperation : int32_t {
  VU_DEFINE_AT_END = 0,   ///< define; a new name goes to the end of the list
  VU_DEFINE_AT_HEAD = 1,  ///< define; a new name goes to the head of the list
  VU_DEFINE_PUSH = 2,     ///< append the value to an existing define
  VU_DEFINE_POP = 3,      ///< remove the last push of an existing define
};

/// In place: control characters become blanks and leading blanks go; a define
/// line is applied and a comment line ("#") left alone, both answering false
/// (the caller skips the line); any other line has its defines replaced (true).
bool ProcessDefineLine(std::string& line);
bool ProcessDefineLine(vusString& line);
/// The same on buffer[size]; a result that does not fit is cut at size - 1
/// characters (said on standard error).
bool ProcessDefineLine(char* buffer, int size);

/// Applies one operation. Nothing happens without a name; an empty value counts
/// as none (a define without value deletes the name). Problems are reported
/// through the tracking error report as level-1 warnings.
void SetDefine(const char* name, const char* value, vueDefineOperation operation);
/// In place: every occurrence of every defined name (case-sensitive substring,
/// no word boundaries) by its value, one define after the other in list order.
void ReplaceDefines(std::string& text);
/// Empties the table.
void ClearDefines();

/// Splits a define line after its keyword: the name and the value (empty when
/// none). False for an empty quoted name or a quoted name without its closing quote.
bool SplitDefineLine(const std::string& line, std::string& name, std::string& value);

/// The define of that exact name; null when none. Valid until the table changes.
const vusDefine* FindDefine(const std::string& name);
int32_t GetDefineCount();
/// The index-th define in list order; null outside 0 .. count - 1.
const vusDefine* GetDefine(int32_t index);
