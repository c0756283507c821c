#pragma once
// Lists the entries of one directory that match a name pattern.

#include <cstddef>
#include <string>
#include <vector>

class vucDirectoryParser {
 public:
  vucDirectoryParser();
  ~vucDirectoryParser();
  vucDirectoryParser(const vucDirectoryParser&) = delete;
  vucDirectoryParser& operator=(const vucDirectoryParser&) = delete;

  /// Pattern of '*' and '?' wildcards, letters matching regardless of case
  /// (null = "*"; empty matches nothing); directory null = ".", empty = the
  /// root "/". Ends a search under way; returns 0.
  int Open(const char* pattern = nullptr, const char* directory = nullptr);
  /// The next matching entry other than "." and "..", in name order, with the
  /// directory in front when withDirectory is set; *isFile is false for a
  /// directory. False at the end. A directory that cannot be read, or where
  /// nothing matches the pattern (not even "." or ".."), is reported as a
  /// failed system call.
  bool Next(std::string& result, bool withDirectory, bool* isFile = nullptr);
  void Close();
  /// False: a directory that cannot be read, or a search without a match,
  /// ends the listing without a report (a caller that gives its own).
  void SetReportFailures(bool report) { m_reportFailures = report; }

  bool IsOpen() const { return m_open; }
  /// Ends with '/'.
  const std::string& GetDirectory() const { return m_directory; }
  const std::string& GetPattern() const { return m_pattern; }

 private:
  struct Entry {
    std::string name;
    bool isDirectory;
  };

  bool StartSearch();

  bool m_open = false;
  bool m_reportFailures = true;
  bool m_searching = false;
  std::vector<Entry> m_entries;  // the matches of the search under way
  size_t m_nextEntry = 0;
  std::string m_directory;
  std::string m_pattern = "*";
};
