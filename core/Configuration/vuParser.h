#pragma once
// Parser registered per file extension with the configuration manager: it moves
// a configuration document's text between a file and memory.

#include <string>

class vucConfigSection;
class vucXMLParser;

class vucParser {
 public:
  virtual ~vucParser() = default;
  /// The section's Load / Save with the given parser.
  virtual bool ReadSection(vucConfigSection& section, vucXMLParser& parser);
  virtual bool WriteSection(vucConfigSection& section, vucXMLParser& parser);
  /// Reads the file's text. The base reports that the extension is not
  /// supported (critical report that raises) and answers false.
  virtual bool LoadFile(const std::string& path, std::string& text, const std::string& rootPath);
  /// Writes the text to the file; the base reports and answers false as LoadFile.
  virtual bool SaveFile(const std::string& path, const std::string& text,
                        const std::string& rootPath);
};
