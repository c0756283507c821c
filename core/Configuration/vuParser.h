#pragma once
// Parser registered per file extension with the configuration manager: it moves
// a configuration document's text between a file and memory.

#include <string>

class vucConfigSection;
class vucXMLParser;

/// Where an element of a loaded document was written, as the user sees it:
/// for messages about a value or a section the program takes otherwise.
struct vusConfigPlace {
  std::string file;     ///< full path
  int line = 0;         ///< 0 when not known
  std::string section;  ///< "[NAME]" in an INI file, "<NAME>" in an XML one
  std::string key;      ///< as written; empty for a section
  std::string text;     ///< the value as written
};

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
  /// For a document made from another form of file (INI): where the last
  /// LoadFile read the keyOrdinal-th element `key` of the sectionOrdinal-th
  /// section element `section` (the section's header for an empty key), both
  /// counted from 0 among the elements of their name. False when it does not
  /// know (the base): the document's own rows are the place then.
  virtual bool FindPlace(const std::string& section, int sectionOrdinal, const std::string& key,
                         int keyOrdinal, vusConfigPlace& place) const;
};
