#pragma once
// The engine's growable C string. The buffer comes from malloc, always holds
// capacity + 1 bytes and is zero-terminated. Code that writes into data
// directly clears lengthValid (or calls Recount) so the length is recounted.

#include <cstdio>

struct vusString {
  char* data = nullptr;
  int capacity = 0;  ///< characters, terminator not included
  int length = 0;    ///< characters; recounted before use when !lengthValid
  bool lengthValid = true;

  /// Capacity 255, then Assign(text).
  vusString(const char* text = nullptr);
  /// Capacity 255, then AssignString(other).
  vusString(const vusString& other);
  ~vusString();
  vusString& operator=(const vusString& other) { return AssignString(other); }
  vusString& operator=(const char* text) { return Assign(text); }
  vusString& operator+=(const vusString& other) { return Append(other); }
  vusString& operator+=(const char* text) { return Append(text); }
  vusString& operator+=(char c) { return Append(c); }

  /// Gives the structure an empty buffer of capacity characters (an old buffer is freed).
  void Reserve(int capacity);
  /// Frees the buffer; capacity and length 0.
  void Free();
  /// Empties the string; the buffer is replaced (text lost) only when smaller than capacity.
  void Resize(int capacity);
  vusString& Assign(const char* text);
  vusString& AssignString(const vusString& other);
  /// Assigns count characters of text from start, clipped to the text.
  vusString& AssignRange(const char* text, int start, int count);
  vusString& Append(const char* text);
  vusString& Append(const vusString& other);
  vusString& Append(char c);
  /// Grows the buffer to hold capacity characters, keeping the text; false below 1.
  bool EnsureCapacity(int capacity);
  /// Recounts the length from the buffer (at most 33554432 characters, else 0).
  void Recount();

  int Length();
  const char* c_str() const { return data ? data : ""; }
  void Clear();
  bool IsEmpty() { return Length() == 0; }
  bool IsNotEmpty() { return Length() != 0; }
  /// A string without buffer is null: it equals only null and is less than any text.
  bool IsNull() const { return data == nullptr; }

  /// Three-way comparison (<0, 0, >0); a null text is null.
  int Compare(const char* text) const;
  int Compare(const vusString& other) const { return Compare(other.data); }
  /// Compares at most count characters.
  int CompareN(const char* text, int count) const;
  bool operator==(const char* text) const { return Compare(text) == 0; }
  bool operator!=(const char* text) const { return Compare(text) != 0; }
  bool operator==(const vusString& other) const { return Compare(other) == 0; }
  bool operator!=(const vusString& other) const { return Compare(other) != 0; }

  void ToUpper();
  void ToLower();
  /// Index of c or of text at or after from; -1 when absent.
  int Find(char c, int from = 0);
  int Find(const char* text, int from = 0);
  /// Fields between separators, as CountWords.
  int CountFields(char separator, bool collapse);
  /// Cuts the string at the first separator: the text after it goes to rest.
  /// False (rest emptied) when there is no separator.
  bool Split(char separator, vusString& rest);
  void RemoveBlanks();
  void RemoveCharacter(char c);
  /// Accent removal, as NormaliseAnsiText.
  void NormaliseAnsiText();

  /// Conversions of a text of exactly one blank-separated word; a failure gives
  /// 0 (false) and sets LastConversionError.
  int ToInt();
  float ToFloat();
  /// "TRUE" or "FALSE" in any case.
  bool ToBool();
  enum : int { ConversionOk = 0, ConversionNotNumber = 2, ConversionNotOneWord = 3 };
  /// Error of the last conversion on any thread.
  static int LastConversionError();

  /// Reads one whole line of any length, newline included; false at end of file.
  bool ReadLine(FILE* file);

 private:
  // Replaces the buffer by a new one of capacity characters, keeping keep characters.
  void Reallocate(int capacity, int keep);
  void AppendBytes(const char* text, int count);
  int CountLength() const;
};
