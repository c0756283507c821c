/*
 * Keeps the list of configuration sections and the table of file parsers by extension, and moves
 * all sections to and from files. A file parser turns a file into text and back; that text is
 * handled as XML here, whatever the file's own form. Loading parses the text first, then resets
 * and fills the sections in list order; saving builds the whole document before the file parser
 * writes it. The parser functions work on the one global manager, so it has to be created before
 * parsers are registered.
 */
#include "core/Configuration/vuConfigManager.h"

#include <algorithm>

#include "core/Base/vuString.h"
#include "core/Configuration/vuConfigSection.h"
#include "core/Configuration/vuConfigWarning.h"
#include "core/Configuration/vuParser.h"
#include "core/Configuration/vuXMLParser.h"
#include "core/System/vuFile.h"

vucConfigManager* g_ConfigManager = nullptr;

namespace {

// Messages (standard error).
constexpr char kNoParserForFile[] = "No configuration parser for the file %s";
constexpr char kSectionNotLoaded[] = "Section %s of %s cannot be loaded";
constexpr char kSectionNotSaved[] = "Section %s cannot be saved into %s";
constexpr char kNoManagerForParser[] = "No configuration manager to register a parser for %s";

// Lower-cases the text and visits each word between spaces: " XML  ini " gives "xml" and "ini".
// Only the space separates words.
template <class Visit>
void ForEachWord(std::string text, Visit visit) {
  ToLowerString(text);
  size_t start = 0;
  while ((start = text.find_first_not_of(' ', start)) != std::string::npos) {
    // For the last word find returns npos, which min turns into the text's length; the next search
    // then starts at the end and stops the loop.
    const size_t end = std::min(text.find(' ', start), text.size());
    visit(text.substr(start, end - start));
    start = end;
  }
}

}  // namespace

vucConfigManager::vucConfigManager() = default;

vucConfigManager::~vucConfigManager() = default;

vucConfigSection* vucConfigManager::GetOrCreateSection(const std::string& name) {
  // An alias matches too, so the section returned may bear another name than the one asked for.
  if (vucConfigSection* section = FindSection(name)) return section;
  m_sections.push_back(std::make_unique<vucConfigSection>(name.c_str(), ""));
  return m_sections.back().get();
}

bool vucConfigManager::AddSection(vucConfigSection* section) {
  // Ownership passes to the manager only on success; after false the caller still owns the
  // section.
  if (!section || FindSection(section->GetName())) return false;
  m_sections.emplace_back(section);
  return true;
}

bool vucConfigManager::InsertSection(int32_t index, vucConfigSection* section) {
  // An index equal to the count is allowed and appends.
  if (!section || index < 0 || index > GetSectionCount() || FindSection(section->GetName()))
    return false;
  m_sections.emplace(m_sections.begin() + index, section);
  return true;
}

int32_t vucConfigManager::GetSectionIndex(const vucConfigSection* section) const {
  for (size_t i = 0; i < m_sections.size(); ++i)
    if (m_sections[i].get() == section) return static_cast<int32_t>(i);
  return -1;
}

vucConfigSection* vucConfigManager::FindSection(const std::string& name) const {
  // Names are searched through the whole list before aliases, so a section called B is found ahead
  // of an earlier one that merely has B as an alias.
  for (const auto& section : m_sections)
    if (section->GetName() == name) return section.get();
  for (const auto& section : m_sections)
    if (section->HasAlias(name)) return section.get();
  return nullptr;
}

vucConfigSection* vucConfigManager::GetSection(int32_t index) const {
  if (index < 0 || index >= GetSectionCount()) return nullptr;
  return m_sections[static_cast<size_t>(index)].get();
}

bool vucConfigManager::RemoveSection(int32_t index) {
  if (index < 0 || index >= GetSectionCount()) return false;
  // Erasing deletes the section, and those behind it move down by one index.
  m_sections.erase(m_sections.begin() + index);
  return true;
}

void vucConfigManager::ResetAll() {
  for (const auto& section : m_sections) section->Reset();
}

vucParser* vucConfigManager::FindParser(const std::string& path) {
  std::string extension;
  if (!g_ConfigManager || !GetFileExtension(path, extension)) return nullptr;
  // RegisterParser stores its words in lower case, so the extension is lowered to match and
  // "A.XML" finds the parser for "xml".
  ToLowerString(extension);
  auto it = g_ConfigManager->m_parsers.find(extension);
  return it == g_ConfigManager->m_parsers.end() ? nullptr : it->second;
}

bool vucConfigManager::LoadFile(const std::string& path, const std::string& rootPath) {
  vucParser* parser = FindParser(path);
  if (!parser) {
    ConfigWarningF(kNoParserForFile, path.c_str());
    return false;
  }
  std::string text;
  if (!parser->LoadFile(path, text, rootPath)) return false;
  // The file parser goes along as the origin of the text, and the path serves as the source name
  // in messages.
  return LoadText(text, rootPath, path, parser);
}

bool vucConfigManager::LoadText(const std::string& text, const std::string& rootPath,
                                const std::string& sourceName, const vucParser* origin) {
  const char* source = sourceName.empty() ? "configuration text" : sourceName.c_str();
  vucXMLParser parser;
  parser.SetOrigin(origin);
  // A text that does not parse, or lacks the root path, has its cause kept
  // for the failure reporter by the parser: no line of its own.
  if (!parser.ParseText(text, rootPath, sourceName)) return false;
  // Resetting waits until the text has parsed, so an unreadable text leaves the sections
  // untouched. After this point the old values are gone, even if a section fails below.
  ResetAll();
  // All sections are told of the load before the first one reads, and EndLoad follows only once
  // all have been gone through without a failure.
  for (const auto& section : m_sections) section->BeginLoad();
  for (const auto& section : m_sections) {
    // The search for each section starts at the root again, since the one before moved the parser
    // into its own element.
    parser.ReturnToRoot();
    bool found = parser.FindChild(section->GetName().c_str());
    for (size_t a = 0; !found && a < section->GetAliases().size(); ++a)
      found = parser.FindChild(section->GetAliases()[a].c_str());
    // A section the text lacks is no error; it stays as the reset left it.
    if (!found) continue;
    WarnSecondNamesake(parser);
    if (!section->Load(parser)) {
      ConfigWarningF(kSectionNotLoaded, section->GetName().c_str(), source);
      return false;
    }
  }
  for (const auto& section : m_sections) section->EndLoad();
  return true;
}

bool vucConfigManager::SaveFile(const std::string& path, const std::string& rootPath) {
  // Looked up first, so that no section is asked to save when no parser could write the result.
  vucParser* fileParser = FindParser(path);
  if (!fileParser) {
    ConfigWarningF(kNoParserForFile, path.c_str());
    return false;
  }
  std::vector<vucConfigSection*> sections;
  for (const auto& section : m_sections) sections.push_back(section.get());
  vucXMLParser parser;
  {
    // The scope covers only the building of the document and ends before the text is printed. A
    // section that refuses is reported to it, and the return comes before the file parser is
    // called, so the file is not written.
    vucConfigSaveScope saving(sections);
    parser.NewDocument(rootPath);
    for (vucConfigSection* section : sections) {
      parser.ReturnToRoot();
      parser.AddChild(section->GetName().c_str());
      if (!section->Save(parser)) {
        saving.Refused();
        ConfigWarningF(kSectionNotSaved, section->GetName().c_str(), path.c_str());
        return false;
      }
    }
  }
  std::string text;
  parser.Print(text);
  return fileParser->SaveFile(path, text, rootPath);
}

void ConfigManagerCreate() {
  // The core start-up and quillon's configuration set-up both ask for one:
  // the first stays, without a word.
  if (g_ConfigManager) return;
  g_ConfigManager = new vucConfigManager();
}

void ConfigManagerDestroy() {
  vucConfigManager* manager = g_ConfigManager;
  // Sections deleted below may look for the manager: it is gone for them.
  g_ConfigManager = nullptr;
  // Deletes the sections but not the registered parsers, which are held as plain pointers. A
  // second call deletes null, which does nothing.
  delete manager;
}

bool RegisterParser(const std::string& extensions, vucParser* parser) {
  if (!g_ConfigManager) {
    ConfigWarningF(kNoManagerForParser, extensions.c_str());
    return false;
  }
  // A word already registered is taken over by the new parser. The manager does not own the
  // parser, so it must stay alive until its words are unregistered.
  ForEachWord(extensions,
              [parser](const std::string& word) { g_ConfigManager->m_parsers[word] = parser; });
  return true;
}

bool UnregisterParser(const std::string& extensions) {
  if (!g_ConfigManager) return false;
  // Erasing a word that is not there does nothing, so the result is true even if no parser was
  // registered for it.
  ForEachWord(extensions, [](const std::string& word) { g_ConfigManager->m_parsers.erase(word); });
  return true;
}
