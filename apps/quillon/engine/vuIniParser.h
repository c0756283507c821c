#pragma once
// quillon's INI configuration files ("conf", "ini", "dfs", "txt"): read through
// the shared line reader into an XML document of the form every section loads
// from. Section names, keys and values are upper-cased; each header gives its
// own element, in file order; "[INCLUDE] file" reads another file into the
// same document at that point (a name relative to the current folder, found
// whatever its case; a file that is missing, empty or not an ordinary file is
// skipped, one that includes itself is refused with its file and line). The
// form is read-only: saving refuses.
//
// One parser serves one load at a time, on the caller's thread.

#include <memory>
#include <string>
#include <vector>

#include "core/Configuration/vuParser.h"

class vucXMLParser;

class vucIniParser : public vucParser {
 public:
  vucIniParser();
  ~vucIniParser() override;

  /// A new document with the root path's elements, the file read into it, and
  /// its XML text; false when the file does not open.
  bool LoadFile(const std::string& path, std::string& text, const std::string& rootPath) override;
  /// Renders the text as INI, then refuses (reported as an error with its box):
  /// always false, and no file is written.
  bool SaveFile(const std::string& path, const std::string& text,
                const std::string& rootPath) override;
  /// Reads the file into the current document; false when it does not open.
  bool ParseFile(const std::string& path);

  /// The document of the last load.
  vucXMLParser& GetDocument() { return *m_document; }

 private:
  bool ParseFile(const std::string& path, const std::string& includedFrom, int includeLine);
  void Report(const std::string& file, int line, const std::string& text) const;

  std::unique_ptr<vucXMLParser> m_document;
  std::vector<std::string> m_including;  ///< full paths of the files being read, outermost first
};

/// Most files one include chain may nest, whatever their names.
constexpr int VU_INI_MAX_INCLUDE_DEPTH = 32;
