#pragma once
// A UTF-8 byte-order mark (EF BB BF) opening a text file marks its encoding;
// it is not text. The readers of configuration and tracking text files
// (INI files, keyframe files and lists, auto-initialisation files) skip it
// here, so that a file saved by an editor that writes the mark reads as the
// same file without it.

#include <cstdio>
#include <string>

/// Removes a mark at the start of the text; true when there was one.
bool SkipByteOrderMark(std::string& text);
/// On a stream at its start: moves past a mark, else leaves the position as
/// it was. True when there was one.
bool SkipByteOrderMark(FILE* file);
