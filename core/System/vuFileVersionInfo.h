#pragma once
// Version information of a module file. Linux files carry no version block:
// only the running program has one, made from the build's version and names.

#include <cstdint>

/// Four 16-bit parts of a version: major, minor, build, revision.
struct vusFileVersion {
  uint16_t major = 0;
  uint16_t minor = 0;
  uint16_t build = 0;
  uint16_t revision = 0;
};

class vucFileVersionInfo {
 public:
  /// Keeps the path (at most 519 characters) and reads the version block.
  explicit vucFileVersionInfo(const char* path);
  ~vucFileVersionInfo();
  vucFileVersionInfo(const vucFileVersionInfo&) = delete;
  vucFileVersionInfo& operator=(const vucFileVersionInfo&) = delete;

  /// Return 1.
  int GetFileVersion(vusFileVersion& version) const;
  int GetProductVersion(vusFileVersion& version) const;
  /// Zero the buffer and copy at most size - 2 characters; 0 for a null
  /// buffer, else 1 (a size below 2 leaves the buffer untouched).
  int GetCompanyName(char* buffer, int size) const;
  int GetFileDescription(char* buffer, int size) const;
  int GetProductName(char* buffer, int size) const;
  /// Words of the fixed version record; return 1.
  int GetFileFlags(int& value) const;
  int GetFileOs(int& value) const;
  int GetFileSubtype(int& value) const;
  int GetFileDateHigh(int& value) const;
  /// Releases the version block; the values read stay.
  void Free();

  bool HasVersionBlock() const { return m_hasVersionBlock; }
  const char* GetPath() const { return m_path; }

 private:
  static const int kTextSize = 520;

  void ReadVersionBlock();

  char m_path[kTextSize];
  bool m_hasVersionBlock = false;
  vusFileVersion m_fileVersion;
  vusFileVersion m_productVersion;
  uint32_t m_fileFlags = 0;
  uint32_t m_fileOs = 0;
  uint32_t m_fileSubtype = 0;
  uint32_t m_fileDateHigh = 0;
  char m_companyName[kTextSize];
  char m_fileDescription[kTextSize];
  char m_productName[kTextSize];
};
