/*
 * Supplies version numbers and names for a file, but only when its path resolves to the running
 * program; the values then come from the build's macros. The constructor does the whole lookup and
 * the getters just hand out what it stored. They return 1 for any other file too, with zero
 * versions and empty texts, so HasVersionBlock is what tells the two cases apart.
 */
#include "core/System/vuFileVersionInfo.h"

#include <cstring>
#include <string>

#include "core/System/vuFile.h"
#include "platform/vuPlatformFileSystem.h"

// The program's version block comes from the build.
#ifndef VU_PROJECT_VERSION_MAJOR
#define VU_PROJECT_VERSION_MAJOR 0
#endif
#ifndef VU_PROJECT_VERSION_MINOR
// Used only when the build does not define the macro, so that the file compiles either way.
#define VU_PROJECT_VERSION_MINOR 0
#endif
#ifndef VU_PROJECT_VERSION_PATCH
#define VU_PROJECT_VERSION_PATCH 0
#endif
#ifndef VU_PRODUCT_NAME
#define VU_PRODUCT_NAME ""
#endif
#ifndef VU_COMPANY_NAME
#define VU_COMPANY_NAME ""
#endif
#ifndef VU_FILE_DESCRIPTION
#define VU_FILE_DESCRIPTION ""
#endif

namespace {

// strncpy adds no terminator when the text fills the space, so the last byte is set by hand: a
// 520-byte target keeps 519 characters. A null text counts as empty. targetSize must be at least
// 1, or the subtraction wraps.
void CopyText(char* target, size_t targetSize, const char* text) {
  strncpy(target, text ? text : "", targetSize - 1);
  target[targetSize - 1] = '\0';
}

int GiveText(const char* text, char* buffer, int size) {
  if (!buffer) return 0;
  // size - 2 characters: none fits below 2, and a copy would run past the buffer.
  if (size <= 1) return 1;
  // The zeros also supply the terminator, which strncpy omits for a longer text. With size 10 at
  // most 8 characters are copied; with size 2 the result is an empty string. A shortened text
  // still returns 1.
  memset(buffer, 0, static_cast<size_t>(size));
  if (size > 2) strncpy(buffer, text, static_cast<size_t>(size - 2));
  return 1;
}

}  // namespace

vucFileVersionInfo::vucFileVersionInfo(const char* path) {
  CopyText(m_path, sizeof m_path, path);
  // The arrays have no initialisers and ReadVersionBlock may return early, so the texts are
  // emptied first.
  m_companyName[0] = m_fileDescription[0] = m_productName[0] = '\0';
  ReadVersionBlock();
}

vucFileVersionInfo::~vucFileVersionInfo() { Free(); }

void vucFileVersionInfo::ReadVersionBlock() {
  if (!m_path[0]) return;
  std::string path(m_path), resolved, program, programResolved;
  // Works on a copy, so GetPath keeps the caller's spelling.
  NormalisePathSeparators(path);
  if (PlatformResolvePath(path, resolved) != 0) return;
  if (GetEngineModulePath(program) != 0 || PlatformResolvePath(program, programResolved) != 0)
    return;
  // Both paths went through the same resolving call, so comparing the text is enough.
  if (resolved != programResolved) return;

  m_hasVersionBlock = true;
  m_fileVersion.major = VU_PROJECT_VERSION_MAJOR;
  m_fileVersion.minor = VU_PROJECT_VERSION_MINOR;
  // The patch number fills the build part: 1.2.3 is stored as 1, 2, 3, 0.
  m_fileVersion.build = VU_PROJECT_VERSION_PATCH;
  m_fileVersion.revision = 0;
  m_productVersion = m_fileVersion;
  CopyText(m_companyName, sizeof m_companyName, VU_COMPANY_NAME);
  CopyText(m_fileDescription, sizeof m_fileDescription, VU_FILE_DESCRIPTION);
  CopyText(m_productName, sizeof m_productName, VU_PRODUCT_NAME);
}

int vucFileVersionInfo::GetFileVersion(vusFileVersion& version) const {
  version = m_fileVersion;
  return 1;
}

int vucFileVersionInfo::GetProductVersion(vusFileVersion& version) const {
  version = m_productVersion;
  return 1;
}

int vucFileVersionInfo::GetCompanyName(char* buffer, int size) const {
  return GiveText(m_companyName, buffer, size);
}

int vucFileVersionInfo::GetFileDescription(char* buffer, int size) const {
  return GiveText(m_fileDescription, buffer, size);
}

int vucFileVersionInfo::GetProductName(char* buffer, int size) const {
  return GiveText(m_productName, buffer, size);
}

int vucFileVersionInfo::GetFileFlags(int& value) const {
  value = static_cast<int>(m_fileFlags);
  return 1;
}

int vucFileVersionInfo::GetFileOs(int& value) const {
  value = static_cast<int>(m_fileOs);
  return 1;
}

int vucFileVersionInfo::GetFileSubtype(int& value) const {
  value = static_cast<int>(m_fileSubtype);
  return 1;
}

int vucFileVersionInfo::GetFileDateHigh(int& value) const {
  value = static_cast<int>(m_fileDateHigh);
  return 1;
}

// Only the flag is cleared, so the getters keep answering with the stored values.
void vucFileVersionInfo::Free() { m_hasVersionBlock = false; }
