/*
 * Keeps one ordered list of named texts and passes configuration lines through it.
 * ProcessDefineLine cleans a line, then either splits it and hands name and value to SetDefine, or
 * lets ReplaceDefines substitute the listed names. List order matters, because each replacement
 * works on the output of the ones before it. The vusString and char buffer overloads go through
 * the std::string one and copy the changed text back.
 */
#include "core/Configuration/vuDefineTable.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <list>

#include "core/Base/vuString.h"
#include "core/Base/vusString.h"
#include "core/Configuration/vuConfigWarning.h"
#include "core/Error/vuErrorManager.h"

namespace {

const char kDefinesSource[] = "vuDefines";
const char kLongLine[] = "Warning : copying a string with length > 255";
const char kPushedNothing[] = "[define_push] %s : ERROR: You pushed nothing !";
const char kMaxPush[] =
    "[define_push] %s %s : ERROR: Maximum Push Level Reached : %d. There must be a problem in "
    "your script. Did you forget to [define_pop] ?";
const char kPopTooFar[] = "[define_pop] %s : Warning : you tried to pop too far";
const char kPopZero[] = "[define_pop] %s : INTERNAL_ERROR: tried to pop zero length string";
const char kPushNotFound[] = "[define_push] ERROR: define %s not found in list of previous defines";
const char kPopNotFound[] = "[define_pop] ERROR: define %s not found in list of previous defines";
const char kTooLong[] = "[define] %s : ERROR: text longer than %d characters, define not applied";
const char kCutLine[] = "[define] ERROR: line cut at %d characters after replacing defines";

// Tested in this order; the first found decides.
enum Keyword { kDefine, kDefineFirst, kDefineResolved, kDefinePush, kDefinePop, kKeywordCount };
// The closing bracket is part of each text, so "[DEFINE]" is not found inside "[DEFINE_PUSH]"; the
// test order counts only for a line holding several keywords.
const char* const kKeywords[kKeywordCount] = {"[DEFINE]", "[DEFINE_FIRST]", "[DEFINE_RESOLVED]",
                                              "[DEFINE_PUSH]", "[DEFINE_POP]"};

// The list is made on the first call, so a call during another file's static initialisation
// already finds it.
std::list<vusDefine>& Table() {
  static std::list<vusDefine> table;
  return table;
}

std::list<vusDefine>::iterator Find(const std::string& name) {
  std::list<vusDefine>& table = Table();
  for (auto it = table.begin(); it != table.end(); ++it)
    if (it->name == name) return it;
  return table.end();
}

bool IsSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

size_t SkipBlanks(const std::string& text, size_t at) {
  while (at < text.size() && IsSpaceOrTab(text[at])) ++at;
  return at;
}

size_t SkipWord(const std::string& text, size_t at) {
  while (at < text.size() && !IsSpaceOrTab(text[at])) ++at;
  return at;
}

}  // namespace

// Example: [DEFINE] "MY DIR" "a "b" c" gives the name MY DIR and the value a "b" c, inner quotes
// kept.
bool SplitDefineLine(const std::string& line, std::string& name, std::string& value) {
  name.clear();
  value.clear();
  size_t at = SkipBlanks(line, 0);
  at = SkipBlanks(line, SkipWord(line, at));  // the keyword
  if (at < line.size() && line[at] == '"') {
    const size_t close = line.find('"', at + 1);
    if (close == std::string::npos || close == at + 1) return false;
    name.assign(line, at + 1, close - at - 1);
    at = close + 1;
  } else {
    const size_t end = SkipWord(line, at);
    name.assign(line, at, end - at);
    at = end;
  }
  at = SkipBlanks(line, at);
  // A name alone is a valid line: the empty value tells SetDefine to delete the name.
  if (at >= line.size()) return true;
  if (line[at] == '"') {
    // Up to the last quote of the line, so that the value may hold quotes;
    // without a second quote the value is empty (no value).
    const size_t last = line.rfind('"');
    if (last > at) value.assign(line, at + 1, last - at - 1);
  } else {
    value.assign(line, at, SkipWord(line, at) - at);
  }
  return true;
}

void SetDefine(const char* name, const char* value, vueDefineOperation operation) {
  if (!name || !*name) return;
  const bool hasValue = value && *value;
  std::list<vusDefine>& table = Table();
  auto it = Find(name);
  if (it != table.end()) {
    vusDefine& define = *it;
    switch (operation) {
      case VU_DEFINE_PUSH: {
        if (!hasValue) {
          ErrorManagerPrint(VU_ERRMGR_WARNING, __LINE__, kDefinesSource, kPushedNothing, name);
          return;
        }
        // Also guards the write to pushLengths below, which has exactly this many slots.
        if (define.pushLevel >= VU_DEFINE_MAX_PUSH) {
          ErrorManagerPrint(VU_ERRMGR_WARNING, __LINE__, kDefinesSource, kMaxPush, name, value,
                            VU_DEFINE_MAX_PUSH);
          return;
        }
        const size_t length = std::strlen(value);
        define.value += value;
        // The length is what lets a pop undo the push. Pushing ";b" on "a" gives "a;b" and records
        // 2; the pop cuts 2 characters and "a" is back.
        define.pushLengths[static_cast<size_t>(define.pushLevel)] = static_cast<int32_t>(length);
        ++define.pushLevel;
        return;
      }
      case VU_DEFINE_POP: {
        if (define.pushLevel <= 0) {
          ErrorManagerPrint(VU_ERRMGR_WARNING, __LINE__, kDefinesSource, kPopTooFar, name);
          return;
        }
        --define.pushLevel;
        int32_t& pushed = define.pushLengths[static_cast<size_t>(define.pushLevel)];
        // A push refuses empty text, so a zero here means that the level and the recorded lengths
        // no longer agree.
        if (pushed == 0)
          ErrorManagerPrint(VU_ERRMGR_WARNING, __LINE__, kDefinesSource, kPopZero, name);
        // A redefinition since the push may have left a shorter value.
        const size_t remove = std::min(define.value.size(), static_cast<size_t>(pushed));
        define.value.resize(define.value.size() - remove);
        pushed = 0;
        return;
      }
      default:
        // Deleting drops the pending pushes along with the name; defining it again starts at level
        // 0.
        if (hasValue)
          define.value = value;  // keeps its place and its push state
        else
          table.erase(it);
        return;
    }
  }
  // For an unknown name an empty value ends here quietly, whichever operation was asked for.
  if (!hasValue) return;
  switch (operation) {
    case VU_DEFINE_AT_END:
    case VU_DEFINE_AT_HEAD: {
      vusDefine define;
      define.name = name;
      define.value = value;
      if (operation == VU_DEFINE_AT_HEAD)
        table.push_front(std::move(define));
      else
        table.push_back(std::move(define));
      return;
    }
    case VU_DEFINE_PUSH:
      ErrorManagerPrint(VU_ERRMGR_WARNING, __LINE__, kDefinesSource, kPushNotFound, name);
      return;
    case VU_DEFINE_POP:
      ErrorManagerPrint(VU_ERRMGR_WARNING, __LINE__, kDefinesSource, kPopNotFound, name);
      return;
  }
}

// One pass per define. With A = "B" listed before B = "c", the text "A" becomes "B" and then "c";
// listed the other way round it stops at "B".
void ReplaceDefines(std::string& text) {
  std::string result;
  for (const vusDefine& define : Table()) {
    // An empty name would match at the same position again and again, without the search moving
    // on.
    if (define.name.empty()) continue;
    size_t found = text.find(define.name);
    if (found == std::string::npos) continue;
    result.clear();
    size_t from = 0;
    bool tooLong = false;
    while (found != std::string::npos) {
      result.append(text, from, found - from);
      result += define.value;
      // The search goes on in the unchanged source text, behind the name, so a value that contains
      // its own name is not expanded again.
      from = found + define.name.size();
      // Tested after each insertion, so that the result cannot grow far past the limit before the
      // pass is given up.
      if (result.size() > VU_DEFINE_MAX_TEXT) {
        tooLong = true;
        break;
      }
      found = text.find(define.name, from);
    }
    if (!tooLong) {
      result.append(text, from, std::string::npos);
      tooLong = result.size() > VU_DEFINE_MAX_TEXT;
    }
    if (tooLong) {
      ConfigWarningF(kTooLong, define.name.c_str(), static_cast<int>(VU_DEFINE_MAX_TEXT));
      // The passes write to a separate string, so the text is still as it was before this define,
      // and later defines are tried on it.
      continue;
    }
    text.swap(result);
  }
}

bool ProcessDefineLine(std::string& line) {
  // The cast keeps bytes above 127, as in UTF-8 text, which would be negative where char is signed
  // and pass for control characters. Tabs become blanks here, before the leading blanks are
  // removed.
  for (char& c : line)
    if (static_cast<unsigned char>(c) < ' ' || c == '\x7F') c = ' ';
  line.erase(0, SkipBlanks(line, 0));
  if (!line.empty() && line[0] == '#') return false;

  // The warning of the copy that is upper-cased: comments are never copied.
  if (line.size() > 255)
    ErrorManagerPrint(VU_ERRMGR_WARNING, __LINE__, kDefinesSource, "%s", kLongLine);
  // Only the keyword search uses the capitals; name and value are taken from the line itself and
  // keep their case.
  std::string upper = line;
  ToUpperString(upper);
  int keyword = 0;
  while (keyword < kKeywordCount && upper.find(kKeywords[keyword]) == std::string::npos) ++keyword;
  if (keyword == kKeywordCount) {
    ReplaceDefines(line);
    return true;
  }

  std::string name, value;
  // A define line that cannot be split is still consumed: the table stays unchanged and the caller
  // skips the line.
  if (!SplitDefineLine(line, name, value)) return false;
  switch (keyword) {
    case kDefine:
      SetDefine(name.c_str(), value.c_str(), VU_DEFINE_AT_END);
      break;
    case kDefineFirst:
      // At the head a new define is replaced first, so names inside its value are still replaced
      // by the defines behind it.
      SetDefine(name.c_str(), value.c_str(), VU_DEFINE_AT_HEAD);
      break;
    case kDefineResolved:
      // Fixes the value now: with ROOT = "/a", the value ROOT/b is stored as "/a/b", and
      // redefining ROOT later does not alter it.
      ReplaceDefines(value);
      SetDefine(name.c_str(), value.c_str(), VU_DEFINE_AT_END);
      break;
    case kDefinePush:
      SetDefine(name.c_str(), value.c_str(), VU_DEFINE_PUSH);
      break;
    default:
      SetDefine(name.c_str(), value.c_str(), VU_DEFINE_POP);
      break;
  }
  return false;
}

bool ProcessDefineLine(vusString& line) {
  std::string text(line.c_str());
  const bool ordinary = ProcessDefineLine(text);
  line.Assign(text.c_str());
  return ordinary;
}

bool ProcessDefineLine(char* buffer, int size) {
  if (!buffer || size < 1) return false;
  // Reading stops at size even when the buffer holds no terminator.
  std::string text(buffer, strnlen(buffer, static_cast<size_t>(size)));
  const bool ordinary = ProcessDefineLine(text);
  if (text.size() > static_cast<size_t>(size - 1)) {
    ConfigWarningF(kCutLine, size - 1);
    text.resize(static_cast<size_t>(size - 1));
  }
  // The cut above leaves room for the terminator copied here: a buffer of 8 takes at most 7
  // characters.
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return ordinary;
}

void ClearDefines() { Table().clear(); }

const vusDefine* FindDefine(const std::string& name) {
  auto it = Find(name);
  return it == Table().end() ? nullptr : &*it;
}

int32_t GetDefineCount() { return static_cast<int32_t>(Table().size()); }

const vusDefine* GetDefine(int32_t index) {
  if (index < 0 || index >= GetDefineCount()) return nullptr;
  // Walks the list from its head, so the cost grows with the index.
  return &*std::next(Table().begin(), index);
}
