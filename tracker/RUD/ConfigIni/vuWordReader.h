#pragma once
// Reads the text of a word-oriented file (auto-initialisation and
// pointing-detection files) the way formatted reads take it: words are runs
// of characters without white space; some keys take the rest of the line.
// Every read is bounded and every failure names the file and the line.

#include <cstdint>
#include <string>

class vucWordReader {
 public:
  /// name: the file's name for the warnings.
  vucWordReader(const std::string& text, const std::string& name);

  /// The next word; false at the end of the text, or (with a warning) for a
  /// word longer than maxLength.
  bool NextWord(std::string& word, size_t maxLength);
  /// True once only white space remains.
  bool AtEnd();
  /// The characters after the current position up to and including the line
  /// end ("\n"; a CR before it is dropped); false, with a warning, when longer than maxLength.
  bool RestOfLine(std::string& text, size_t maxLength);
  /// The number at the current position, read as a formatted read takes it
  /// (the longest prefix that is a number). Where there is none, or at the
  /// end of the text, nothing is read (LastRead false), the position stays
  /// and the result is true: the caller's next word is read from there.
  /// False, with a warning, for a number beyond the type or a real that is
  /// not finite.
  bool NextInt(long& value);
  bool NextDouble(double& value);
  /// The same into a field of that type, left as it was when nothing is
  /// read; a number outside the type's range is refused too. Reals are
  /// narrowed like a formatted read does.
  bool Next(int32_t& field);
  bool Next(uint32_t& field);
  bool Next(float& field);
  bool Next(double& field);
  /// Logs "<file>, line <n>: <what>" as a warning; false.
  bool Fail(const char* what) const;
  /// Fail for a number outside its field's range.
  bool OutOfRange() const;
  int Line() const { return m_line; }
  /// Whether the last number read found one.
  bool LastRead() const { return m_read; }
  bool TooLong() const { return m_tooLong; }

 private:
  const std::string& m_text;
  std::string m_name;
  size_t m_position = 0;
  int m_line = 1;
  bool m_tooLong = false;
  bool m_read = false;

  /// Warns that no number stands where one is expected; true.
  bool KeepValue() const;
};
