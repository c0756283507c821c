#pragma once
// Line reader of INI-kind configuration files: a header line names a section
// in brackets ("[SYSTEM]"), and each line below it up to the next header gives
// one key, an optional index in parentheses and a value:
//
//   [FONT]
//   FONT_NAME(2) "Times New Roman"   // comment to the end of the line
//   FONT_SIZE 14
//
// Every physical line goes through the define table first (vuDefineTable.h),
// so files can define and use named substitutions. Lines starting with "#" or
// "//" are comments; a line with an odd number of double quotes is an error.
// The reader knows nothing of sections or binders: the loaders walk the
// headers with FindSection and hand each entry to their binder's SetValue.

#include <cstdint>
#include <cstdio>
#include <string>

/// Results of vucFileParser::ReadEntry and vucFileParser::ReadSectionLine.
enum : int {
  VU_INI_ENTRY = 0,         ///< key, value and index are set
  VU_INI_END_OF_FILE = 1,
  VU_INI_NEXT_SECTION = 2,  ///< the next header was reached and given back to FindSection
  VU_INI_BAD_QUOTES = 3,    ///< odd number of double quotes; the line is consumed
};

/// Results of vucFileParser::ParseEntry.
enum : int {
  VU_INI_NO_KEY = 0,     ///< empty line, or an index without its closing parenthesis
  VU_INI_KEY_ONLY = 1,   ///< a key without value
  VU_INI_KEY_VALUE = 2,  ///< a key and its value
};

class vucFileParser {
 public:
  /// Stores the name (null counts as empty); opens nothing.
  explicit vucFileParser(const char* fileName);
  ~vucFileParser();
  vucFileParser(const vucFileParser&) = delete;
  vucFileParser& operator=(const vucFileParser&) = delete;

  /// Opens the file with an fopen() mode ("rt"); false for an empty name or a
  /// file that cannot be opened. Reading starts again at line 0, after a
  /// UTF-8 byte-order mark when the file opens with one.
  bool Open(const char* mode);
  void Close();
  bool IsOpen() const { return m_file != nullptr; }

  /// The next meaningful line: define lines and comments are skipped, a "//"
  /// cuts the line, defined names are replaced. False at the end of the file.
  bool ReadLine(std::string& line);
  /// Moves to the next header and gives its name upper-cased (at most 255
  /// characters); the lines before it are dropped. False when none follows.
  bool FindSection(std::string& name);
  /// The next entry of the current section (VU_INI_* results). index is 0 for
  /// a key without parentheses (IsIndexed tells them apart); error holds
  /// "invalid quote number" with VU_INI_BAD_QUOTES.
  int ReadEntry(std::string& key, std::string& value, int32_t& index, std::string& error);
  /// Splits one entry line (VU_INI_NO_KEY, VU_INI_KEY_ONLY or VU_INI_KEY_VALUE).
  int ParseEntry(const std::string& line, std::string& key, std::string& value, int32_t& index);

  /// Searches forward for the header of that exact (upper-case) name; when it
  /// is not found the reader goes back to where it started (false).
  bool SeekSection(const std::string& name);
  /// The next raw line of the current section: VU_INI_ENTRY with the line,
  /// VU_INI_END_OF_FILE or VU_INI_NEXT_SECTION (the header given back).
  int ReadSectionLine(std::string& line);

  /// In place: leading blanks go; a text that then starts with a double quote
  /// loses it and is cut at its last double quote. A missing closing quote is
  /// reported (error and box) and the text after the opening quote is kept.
  static void StripQuotes(std::string& text);
  /// The index in parentheses of "NAME(i)": 0 without "(", -1 without ")".
  static int32_t GetNameIndex(const std::string& name);
  /// "NAME(arguments)" into the name and the text between the parentheses;
  /// false without "(" (name is then the whole text, arguments empty).
  static bool SplitNameArguments(const std::string& text, std::string& name,
                                 std::string& arguments);
  /// True for a text starting with "#" or "//"; otherwise a later "//" cuts it.
  static bool IsComment(std::string& text);

  /// Physical lines read so far (comments, blanks and define lines included).
  int32_t GetLineNumber() const { return m_lineNumber; }
  /// The last line read (after define processing).
  const std::string& GetCurrentLine() const { return m_line; }
  const std::string& GetFileName() const { return m_fileName; }
  /// True when the key of the last entry carried an index in parentheses.
  bool IsIndexed() const { return m_indexed; }

 private:
  void SavePosition();
  void GiveBack();

  std::string m_line;
  std::string m_fileName;
  FILE* m_file = nullptr;
  long m_savedPosition = 0;  // where the next line to give back begins
  int32_t m_lineNumber = 0;
  int32_t m_savedLineNumber = 0;
  bool m_indexed = false;
};

/// "[name] rest": the name between the first "[" and the next "]", and the rest
/// after that "]" with StripQuotes applied; false when a bracket is missing.
bool SplitBracketedName(const std::string& text, std::string& name, std::string& rest);
