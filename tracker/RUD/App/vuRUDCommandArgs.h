#pragma once
// Reading the fields of a script command's argument text and writing answers.
// Fields are separated by single ";" (no skipping: ";;" holds an empty field,
// a missing trailing field reads as empty). Numbers are read as a stream
// reads them, so "12abc" gives 12; a field holding no number at all gives
// false and the command refuses to run rather than use an unset value.

#include <cstdint>
#include <string>
#include <utility>

/// Strict real readers: false when no number is read (value untouched) or
/// when anything follows it (value written all the same). C locale.
bool StringToDouble(const char* text, double& value, bool strict);
bool StringToFloat(const char* text, float& value, bool strict);

/// Lower-cased text containing "true" gives true, else containing "false"
/// gives false, else false and the value untouched. Strict: success also needs
/// exactly "true" or "false" in any case ("untrue" stores true, answers false).
bool ParseBoolText(const std::string& text, bool& value, bool strict);

class vucRUDCommandFields {
 public:
  explicit vucRUDCommandFields(std::string arguments) : m_rest(std::move(arguments)) {}

  /// The text up to the next ";" (empty past the last field).
  std::string Next();
  /// False when the field holds no number (or an integer beyond 32 bits) or no
  /// boolean word; the value is then untouched.
  bool NextInt(int32_t& value);
  bool NextDouble(double& value);
  bool NextFloat(float& value);
  bool NextBool(bool& value);
  /// What is left after the fields taken so far.
  const std::string& Rest() const { return m_rest; }

 private:
  std::string m_rest;
};

/// Answers: integers and booleans "%d", reals "%lf", texts "%s", a pose as six
/// reals separated by ";" (translation then rotation as the command gives them).
void AnswerInt(std::string& answer, int32_t value);
void AnswerBool(std::string& answer, bool value);
void AnswerReal(std::string& answer, double value);
void AnswerText(std::string& answer, const std::string& text);
void AnswerPose(std::string& answer, const double pose[6]);
