#pragma once
// quillon's INI configuration files ("conf", "ini", "dfs", "txt"): read through
// the shared line reader into an XML document of the form every section loads
// from. Section names, keys and values are upper-cased; each header gives its
// own element, in file order; "[INCLUDE] file" reads another file into the
// same document at that point (a name relative to the current folder, found
// whatever its case; a file that is missing, empty or not an ordinary file is
// skipped). The form is read-only: saving refuses.
//
// Mistakes the reader goes on with are warned of with their file and line
// (vuConfigWarning.h): a section header without its ']' (read up to the end
// of its name), a file without any [SECTION] header (nothing read from it),
// a file that includes itself, directly or through others, under any of its
// names (the include skipped). Every section and key becomes an element; a
// name that cannot be one fails the load, with the file and line as the
// failure cause. Every key read is kept with its file and line, so that the
// readers of the sections can name where a value they refuse was written.
//
// One parser serves one load at a time, on the caller's thread.

#include <cstdint>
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
  std::string file;     ///< full path
  int line = 0;
  int header = -1;      ///< the section element's header, in GetHeaders
};

/// A header that made a section element, and where.
struct vusIniHeader {
  std::string section;  ///< upper-cased, as its element is named
  std::string file;     ///< full path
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
  /// The section elements of the last load, in document order.
  const std::vector<vusIniHeader>& GetHeaders() const { return m_headers; }
  /// Where the last load read an element of its document (its header for an
  /// empty key): file, line, "[SECTION]", the key and value as written.
  bool FindPlace(const std::string& section, int sectionOrdinal, const std::string& key,
                 int keyOrdinal, vusConfigPlace& place) const override;
  /// "<file> line <n>: <what is wrong>" when the last load failed on a fault
  /// of the text; "" otherwise.
  const std::string& GetFault() const { return m_fault; }

 private:
  bool ParseFile(const std::string& path, const std::string& includedFrom, int includeLine);
  void Report(const std::string& file, int line, const std::string& text) const;
  /// The first name that cannot be an element: recorded as the failure
  /// cause (no line of its own); the reading goes on and the load fails.
  void BadName(const std::string& file, int line, const std::string& name);

  std::unique_ptr<vucXMLParser> m_document;
  struct FileIdentity {
    uint64_t device = 0, inode = 0;
    bool operator==(const FileIdentity& o) const { return device == o.device && inode == o.inode; }
  };
  std::vector<std::string> m_including;  ///< full paths of the files being read, outermost first
  std::vector<FileIdentity> m_includingIdentities;  ///< the same files' identities
  std::vector<vusIniEntry> m_entries;
  std::vector<vusIniHeader> m_headers;
  std::string m_fault;
};

