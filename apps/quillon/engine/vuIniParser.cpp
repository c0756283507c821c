#include "apps/quillon/engine/vuIniParser.h"

#include <algorithm>

#include "apps/quillon/engine/vuIniPrinter.h"
#include "core/Base/vuString.h"
#include "core/Configuration/vuConfigWarning.h"
#include "core/Configuration/vuFileParser.h"
#include "core/Configuration/vuXMLParser.h"
#include "core/Error/vuErrorManager.h"
#include "core/Error/vuFailureCause.h"
#include "core/System/vuFile.h"
#include "platform/vuPlatformFileSystem.h"

namespace {

// Messages.
const char kSource[] = "vuIniParser";
const char kParseError[] = "** Error while parsing file %s; line %d : %s";
const char kAssertion[] = "Assertion Failed line %d in file %s - Application must Exit";
const char kIncludeCycle[] = "\"%s\" includes itself, the include is skipped";
const char kUnclosedHeader[] = "section header without ']', read as [%s]";
const char kNoSection[] = "no [SECTION] header, nothing read";
const char kInvalidName[] = "\"%s\" cannot be an element, the load fails";
// The lines the reports name: fixed places, not lines of this file.
constexpr int kSaveAssertLine = 106;
constexpr int kParseErrorLine = 141;

// Element names the document's text reads back as they were written: a
// letter or '_' first, then letters, digits, '_', '-', '.' and ':'. Any other
// name prints as text that does not parse, or parses as other elements.
bool IsElementName(const std::string& name) {
  if (name.empty()) return false;
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (!letter(name[0])) return false;
  return std::all_of(name.begin(), name.end(), [&letter](char c) {
    return letter(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':';
  });
}

// Included files are ordinary files with content: devices, pipes and the
// kernel's pseudo-files (all of size 0) could be read for ever.
bool IsIncludable(const std::string& name) {
  std::string found(name);
  if (name.empty() || !FindPathIgnoringCase(found) || !FileExists(found)) return false;
  int64_t size = 0;
  return GetFileSizeByName(found, size) == 0 && size > 0;
}

std::string Format(const char* format, const std::string& a, int n = -1) {
  char buffer[512];
  if (n < 0)
    std::snprintf(buffer, sizeof buffer, format, a.c_str());
  else
    std::snprintf(buffer, sizeof buffer, format, n, a.c_str());
  return buffer;
}

}  // namespace

vucIniParser::vucIniParser() : m_document(new vucXMLParser) {}

vucIniParser::~vucIniParser() = default;

bool vucIniParser::LoadFile(const std::string& path, std::string& text,
                            const std::string& rootPath) {
  m_document->NewDocument(rootPath);
  m_including.clear();
  m_includingIdentities.clear();
  m_entries.clear();
  m_headers.clear();
  m_fault.clear();
  // A name that cannot be an element fails the load here: the document's text
  // would not read back as the file's sections and keys.
  if (!ParseFile(path) || !m_fault.empty()) return false;
  return m_document->Print(text);
}

bool vucIniParser::SaveFile(const std::string&, const std::string& text,
                            const std::string& rootPath) {
  vucXMLParser document;
  std::string ini;
  if (document.ParseText(text, rootPath)) RenderIniText(document, rootPath, ini);
  ErrorManagerPrint(VU_ERRMGR_ERROR | VU_ERRMGR_MESSAGEBOX, kSaveAssertLine, kSource, kAssertion,
                    kSaveAssertLine, kSource);
  return false;
}

bool vucIniParser::ParseFile(const std::string& path) { return ParseFile(path, "", 0); }

void vucIniParser::Report(const std::string& file, int line, const std::string& text) const {
  ErrorManagerPrint(VU_ERRMGR_LEVEL3, kParseErrorLine, kSource, kParseError, file.c_str(), line,
                    text.c_str());
}

void vucIniParser::BadName(const std::string& file, int line, const std::string& name) {
  if (!m_fault.empty()) return;
  m_fault = ConfigPlaceText(file, line) + ": " + Format(kInvalidName, name);
  SetFailureCause(m_fault);
}

bool vucIniParser::FindPlace(const std::string& section, int sectionOrdinal,
                             const std::string& key, int keyOrdinal,
                             vusConfigPlace& place) const {
  int header = -1;
  for (size_t h = 0; h < m_headers.size() && header < 0; ++h)
    if (m_headers[h].section == section && sectionOrdinal-- == 0) header = static_cast<int>(h);
  if (header < 0) return false;
  place = vusConfigPlace();
  place.section = "[" + section + "]";
  if (key.empty()) {
    place.file = m_headers[static_cast<size_t>(header)].file;
    place.line = m_headers[static_cast<size_t>(header)].line;
    return true;
  }
  for (const vusIniEntry& entry : m_entries) {
    if (entry.header != header) continue;
    std::string upper(entry.key);
    ToUpperString(upper);
    if (upper != key || keyOrdinal-- > 0) continue;
    place.file = entry.file;
    place.line = entry.line;
    place.key = entry.key;
    place.text = entry.value;
    return true;
  }
  return false;
}

bool vucIniParser::ParseFile(const std::string& path, const std::string& includedFrom,
                             int includeLine) {
  // Files written for case-blind systems name their includes in any case.
  std::string found(path);
  FindPathIgnoringCase(found);
  std::string full(found);
  if (!GetFullPath(full)) full = found;
  // A file being read already, under any of its names (links included), is a
  // cycle; a chain of different files is read however long it is.
  vusPlatformFileStatus status;
  const bool known = PlatformGetFileStatus(found, status) == 0 && status.exists;
  const FileIdentity identity{status.device, status.inode};
  if (std::find(m_including.begin(), m_including.end(), full) != m_including.end() ||
      (known && std::find(m_includingIdentities.begin(), m_includingIdentities.end(), identity) !=
                    m_includingIdentities.end())) {
    ConfigWarning(ConfigPlaceText(includedFrom, includeLine) + ": " + Format(kIncludeCycle, path));
    return false;
  }

  vucFileParser reader(found.c_str());
  if (!reader.Open("rt")) return false;
  m_including.push_back(full);
  m_includingIdentities.push_back(known ? identity : FileIdentity{});

  std::string section, key, value, error, name, rest;
  int32_t index = 0;
  bool headerSeen = false;
  bool haveSection = reader.FindSection(section);
  while (haveSection) {
    headerSeen = true;
    // The name runs to the first character a name cannot hold, ']' or not.
    if (reader.GetCurrentLine().find(']') == std::string::npos)
      ConfigWarning(ConfigPlaceText(full, reader.GetLineNumber()) + ": " +
                    Format(kUnclosedHeader, section));
    if (section == "INCLUDE") {
      const std::string header = reader.GetCurrentLine();
      const int headerLine = reader.GetLineNumber();
      if (SplitBracketedName(header, name, rest) && IsIncludable(rest))
        ParseFile(rest, full, headerLine);  // a file that does not open is skipped
      haveSection = reader.FindSection(section);
      continue;
    }
    const int header = static_cast<int>(m_headers.size());
    if (!IsElementName(section)) BadName(full, reader.GetLineNumber(), section);
    m_document->ReturnToRoot();
    m_document->AddChild(section.c_str());
    m_headers.push_back({section, full, reader.GetLineNumber()});
    for (;;) {
      const int result = reader.ReadEntry(key, value, index, error);
      if (result == VU_INI_BAD_QUOTES) {
        Report(path, reader.GetLineNumber(), error);
        continue;
      }
      if (result != VU_INI_ENTRY) break;
      m_entries.push_back({section, key, value, full, reader.GetLineNumber(), header});
      ToUpperString(key);
      ToUpperString(value);
      if (!IsElementName(key)) BadName(full, reader.GetLineNumber(), m_entries.back().key);
      m_document->AddValue(key.c_str(), value.c_str(), reader.IsIndexed() ? index : -1);
    }
    haveSection = reader.FindSection(section);
  }
  if (!headerSeen) ConfigWarning(full + ": " + kNoSection);
  m_including.pop_back();
  return true;
}
