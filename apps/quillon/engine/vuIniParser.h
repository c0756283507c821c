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
// Faults that would change what the file means end the load with the file
// and line as the failure cause: a section header without its ']', includes
// nested deeper than VU_INI_MAX_INCLUDE_DEPTH files, and a file that holds no
// section at all. Every key read is kept with its file and line, so that the
// reader of the sections can name where a value it refuses was written.
//
// One parser serves one load at a time, on the caller's thread.

#include <memory>
#include <string>
#include <vector>

#include "core/Configuration/vuParser.h"

class vucXMLParser;

/// A key as the file gave it (before upper-casing) and where.
struct vusIniEntry {
  std::string section;  ///< upper-cased, as its element is named
  std::string key;      ///< as written
  std::string value;
  std::string file;
  int line = 0;
};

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
  /// The keys of the last load in file order (includes where they were read).
  const std::vector<vusIniEntry>& GetEntries() const { return m_entries; }
  /// "<file> line <n>: <what is wrong>" when the last load failed on a fault
  /// of the text; "" otherwise.
  const std::string& GetFault() const { return m_fault; }

 private:
  bool ParseFile(const std::string& path, const std::string& includedFrom, int includeLine);
  void Report(const std::string& file, int line, const std::string& text) const;
  /// Reports the fault, records it as the failure cause and fails the load.
  bool Fail(const std::string& file, int line, const std::string& text);

  std::unique_ptr<vucXMLParser> m_document;
  std::vector<std::string> m_including;  ///< full paths of the files being read, outermost first
  std::vector<vusIniEntry> m_entries;
  std::string m_fault;
  bool m_sectionSeen = false;
};

/// Most files one include chain may nest, whatever their names.
constexpr int VU_INI_MAX_INCLUDE_DEPTH = 32;
