#pragma once
// Mistakes in a configuration that the program accepts and goes on with (a
// value that does not read as its key's type, a key no section knows, a
// section given twice, a header without its bracket), and the causes of a
// configuration file that is not read or written: the user hears of each
// once, as one line on standard error, "<program>: <text>"; the engine log
// keeps only its own lines. Any thread; configuration is read by one thread
// at a time.

#include <string>

/// Writes the text, after the program's name, as one line on standard error
/// (nothing in the log).
void ConfigWarning(const std::string& text);
/// The same with a printf-style text.
void ConfigWarningF(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// "<file> line <n>", or the file alone when the line is not known (0); a
/// text read from no file is "configuration text".
std::string ConfigPlaceText(const std::string& file, int line);
/// A value's text as a user wrote it: a real without its trailing zeros
/// ("1.000000" is "1", "0.250000" is "0.25"), each blank-separated word alike.
std::string ConfigShownValue(const std::string& formatted);
