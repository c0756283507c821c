#pragma once
// Whole files as one string. Text is written as given (LF line ends) and read
// back byte for byte, so CR LF files keep their CR.

#include <string>

/// Reads the whole file for the file kinds 0 (.XML), 1 (.DAT), 2 (.BMP) and
/// 4 (.JPEG); any other kind answers false without opening the file. On
/// failure `result` is left as it was.
bool ReadTextFile(const std::string& path, std::string& result, int kind);
/// Writes the content for the same kinds.
bool WriteTextFile(const std::string& content, const std::string& path, int kind);

/// Replaces `result` with the file's bytes; true when the whole file was read.
/// A file that opens but cannot be read whole leaves `result` empty or partial.
bool ReadFileRaw(const std::string& path, std::string& result);
/// Empties the file and writes every byte; true when all were written and the
/// file closed without error.
bool WriteFileRaw(const std::string& path, const std::string& content);
