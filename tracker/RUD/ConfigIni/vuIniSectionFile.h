#pragma once
// Sections of a configuration manager read from and written to INI files:
// "[NAME]" headers (a section's name or alias), then "Key value" lines, a key
// of an array "Key(i) value", texts in double quotes.

#include <cstdio>
#include <string>

class vucConfigManager;
class vucConfigSection;

/// Resets and begins every section, hands each entry of a known header to its
/// section (the PATH section by entry key), marks the sections found loaded
/// and ends every section. Unknown headers and keys, and lines whose quotes do
/// not pair, are logged with the file and line and skipped; false, with a
/// warning, for a file that cannot be opened.
bool LoadIniSections(vucConfigManager& manager, const std::string& path);
/// "[NAME]" then one line per bound value (texts quoted), then an empty line.
bool WriteIniSection(FILE* file, vucConfigSection& section);
