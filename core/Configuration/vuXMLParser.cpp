#include "core/Configuration/vuXMLParser.h"

#include <tinyxml.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "core/Base/vuNumberText.h"
#include "core/Base/vuException.h"
#include "core/Base/vuString.h"
#include "core/Log/vuLog.h"
#include "core/Base/vuTextFile.h"
#include "core/Image/vuImageFile.h"
#include "core/Log/vuLogConsole.h"
#include "core/System/vuFile.h"

namespace {

// Messages.
constexpr char kCannotReadConfigurationFile[] = "Cannot read the configuration file %s";
constexpr char kCannotWriteConfigurationFile[] = "Cannot write the configuration file %s";
constexpr char kXMLErrorInLineColumn[] = "XML error in %s line %d column %d : %s";
constexpr char kXMLErrorIn[] = "XML error in %s : %s";
constexpr char kValueIsnTDefined[] = "\tValue \"%s\" isn't defined.\n";

}  // namespace

namespace {

vucXMLParser* g_ApplicationConfigParser = nullptr;

// Zeros after a text handed to TinyXML: more than the longest UTF-8 sequence.
const size_t kUtf8Padding = 8;

// Root-path names, empty steps ("//", leading "/") skipped.
template <class Visit>
bool ForEachRootName(const std::string& rootPath, Visit visit) {
  size_t start = 0;
  while (start <= rootPath.size()) {
    size_t end = rootPath.find('/', start);
    if (end == std::string::npos) end = rootPath.size();
    if (end > start && !visit(rootPath.substr(start, end - start))) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

vucXMLParser::vucXMLParser() : m_document(std::make_unique<TiXmlDocument>()) {}

vucXMLParser::~vucXMLParser() { Clear(); }

bool vucXMLParser::LoadFile(const std::string& path, std::string& text, const std::string&) {
  m_filePath.clear();
  std::string name(path);
  NormalisePathSeparators(name);
  if (!ReadTextFile(name, text, VU_FILE_KIND_XML)) {
    VU_LOG_WARNING(kCannotReadConfigurationFile, path.c_str());
    return false;
  }
  m_filePath = path;
  return true;
}

bool vucXMLParser::SaveFile(const std::string& path, const std::string& text, const std::string&) {
  m_filePath.clear();
  std::string name(path);
  NormalisePathSeparators(name);
  if (!WriteTextFile(text, name, VU_FILE_KIND_XML)) {
    VU_LOG_ERROR(kCannotWriteConfigurationFile, path.c_str());
    return false;
  }
  m_filePath = path;
  return true;
}

void vucXMLParser::Clear() {
  m_document->Clear();
  m_document->ClearError();
  m_rootElement = m_currentElement = nullptr;
  m_currentChild = m_valueElement = nullptr;
  m_rootPath.clear();
  m_parseError = false;
}

bool vucXMLParser::ParseText(const std::string& text, const std::string& rootPath,
                             const std::string& sourceName) {
  Clear();
  // TinyXML steps over a whole UTF-8 sequence from its lead byte, even past the
  // terminator when the text ends inside one: the trailing zeros keep it in the
  // buffer, where it stops at the first of them.
  std::string padded(text);
  padded.append(kUtf8Padding, '\0');
  m_document->Parse(padded.c_str(), nullptr, TIXML_ENCODING_UTF8);
  if (m_document->Error()) {
    // A partial tree is never walked: a truncated file must not half-load.
    m_parseError = true;
    const char* source = sourceName.empty() ? "configuration text" : sourceName.c_str();
    if (m_document->ErrorRow() > 0)
      VU_LOG_ERROR(kXMLErrorInLineColumn, source, m_document->ErrorRow(),
                   m_document->ErrorCol(), m_document->ErrorDesc());
    else
      VU_LOG_ERROR(kXMLErrorIn, source, m_document->ErrorDesc());
    m_document->Clear();
    return false;
  }
  TiXmlNode* current = m_document.get();
  const bool found = ForEachRootName(rootPath, [&current](const std::string& name) {
    current = current->FirstChildElement(name.c_str());
    return current != nullptr;
  });
  m_currentElement = m_document.get();
  if (!found) return false;
  m_rootElement = m_currentElement = current;
  m_rootPath = rootPath;
  return true;
}

void vucXMLParser::NewDocument(const std::string& rootPath) {
  Clear();
  m_document->LinkEndChild(new TiXmlDeclaration("1.0", "", "yes"));
  TiXmlNode* current = m_document.get();
  ForEachRootName(rootPath, [&current](const std::string& name) {
    current = current->LinkEndChild(new TiXmlElement(name.c_str()));
    return true;
  });
  m_rootElement = m_currentElement = current;
  m_rootPath = rootPath;
}

void vucXMLParser::ReturnToRoot() {
  m_currentElement = m_rootElement;
  m_currentChild = m_valueElement = nullptr;
}

bool vucXMLParser::FindChild(const char* name) {
  m_valueElement = nullptr;
  m_currentChild = m_currentElement && name ? m_currentElement->FirstChildElement(name) : nullptr;
  return m_currentChild != nullptr;
}

bool vucXMLParser::FindNextSibling(const char* name) {
  m_valueElement = nullptr;
  if (!name) {
    m_currentChild = nullptr;
  } else if (m_currentChild) {
    m_currentChild = m_currentChild->NextSiblingElement(name);
  } else {
    m_currentChild = m_currentElement ? m_currentElement->FirstChildElement(name) : nullptr;
  }
  return m_currentChild != nullptr;
}

bool vucXMLParser::FindDescendant(const char* name) {
  TiXmlNode* element = m_currentElement;
  TiXmlElement* child = m_currentChild;
  if (!element || !name) return false;
  if (FindChild(name)) return true;
  for (TiXmlElement* e = element->FirstChildElement(); e; e = e->NextSiblingElement()) {
    m_currentElement = e;
    if (FindDescendant(name)) return true;
  }
  m_currentElement = element;
  m_currentChild = child;
  return false;
}

void vucXMLParser::Enter() {
  if (!m_currentChild) return;
  m_currentElement = m_currentChild;
  m_currentChild = m_valueElement = nullptr;
}

void vucXMLParser::Leave() {
  m_valueElement = nullptr;
  if (!m_currentElement || !m_currentElement->Parent()) return;
  m_currentChild = m_currentElement->ToElement();
  m_currentElement = m_currentElement->Parent();
}

void vucXMLParser::AddChild(const char* name) {
  if (!m_currentElement || !name) return;
  m_currentChild = m_currentElement->LinkEndChild(new TiXmlElement(name))->ToElement();
  m_valueElement = nullptr;
}

void vucXMLParser::AddValue(const char* name, const char* text, int index) {
  if (!m_currentChild || !name) return;
  TiXmlElement* element = new TiXmlElement(name);
  if (index != -1) element->SetAttribute("index", index);
  element->LinkEndChild(new TiXmlText(text ? text : ""));
  m_currentChild->LinkEndChild(element);
}

const char* vucXMLParser::ElementText(const TiXmlElement* element) {
  if (!element) return nullptr;
  const TiXmlNode* first = element->FirstChild();
  return first && first->ToText() ? first->Value() : nullptr;
}

namespace {
bool s_valueIndexByPosition = false;
}  // namespace

void vucXMLParser::SetValueIndexByPosition(bool byPosition) { s_valueIndexByPosition = byPosition; }

bool vucXMLParser::IsValueIndexByPosition() { return s_valueIndexByPosition; }

bool vucXMLParser::Accept(TiXmlVisitor* visitor) const {
  return m_document && visitor && m_document->Accept(visitor);
}

const char* vucXMLParser::GetValue(const char* name, int index) {
  m_valueElement = nullptr;
  if (!m_currentChild || !name) return nullptr;
  TiXmlElement* element = m_currentChild->FirstChildElement(name);
  if (index != -1 && s_valueIndexByPosition) {
    if (index < 0) return nullptr;
    for (int skip = index; element && skip > 0; --skip) element = element->NextSiblingElement(name);
  } else if (index != -1) {
    for (; element; element = element->NextSiblingElement(name)) {
      int value = 0;
      if (StringToInt(element->Attribute("index"), value, true) && value == index) break;
    }
  }
  return ElementText(element);
}

const char* vucXMLParser::NextValue(const char* name) {
  if (!m_currentChild || !name) return nullptr;
  m_valueElement = m_valueElement ? m_valueElement->NextSiblingElement(name)
                                  : m_currentChild->FirstChildElement(name);
  return ElementText(m_valueElement);
}

const char* vucXMLParser::GetNextValue(const char* name) {
  return g_ApplicationConfigParser ? g_ApplicationConfigParser->NextValue(name) : nullptr;
}

bool vucXMLParser::Print(std::string& text) const {
  TiXmlPrinter printer;
  printer.SetIndent("    ");
  printer.SetLineBreak("\n");
  m_document->Accept(&printer);
  text = printer.Str();
  return true;
}

std::string vucXMLParser::GetCurrentChildName() const {
  return m_currentChild ? m_currentChild->Value() : std::string();
}

std::string vucXMLParser::GetCurrentElementName() const {
  const TiXmlElement* element = m_currentElement ? m_currentElement->ToElement() : nullptr;
  return element ? element->Value() : std::string();
}

vucXMLParser* GetApplicationConfigParser() { return g_ApplicationConfigParser; }

void SetApplicationConfigParser(vucXMLParser* parser) { g_ApplicationConfigParser = parser; }

bool StringToInt(const char* text, int& value, bool strict) {
  if (!text) return false;
  const char* p = text;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  const char* number = p;
  if (*p == '+' || *p == '-') ++p;
  if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(number, &end, 10);
  bool inRange = errno != ERANGE && v >= INT_MIN && v <= INT_MAX;
  if (!inRange) v = v < 0 ? INT_MIN : INT_MAX;
  value = static_cast<int>(v);
  if (!inRange) return false;
  return !strict || *end == '\0';
}

namespace {

// The element's text, or null after the "isn't defined" notice.
const char* DefinedText(vucXMLParser* parser, const char* name) {
  const char* text = parser && name ? parser->GetValue(name, -1) : nullptr;
  if (!text || !*text) {
    LogConsole(kValueIsnTDefined, name ? name : "");
    return nullptr;
  }
  return text;
}

}  // namespace

void ReadXmlDouble(vucXMLParser& parser, const char* name, double* value) {
  if (const char* text = DefinedText(&parser, name)) *value = CStrToDouble(text);
}

void ReadXmlLong(vucXMLParser& parser, const char* name, long* value) {
  if (const char* text = DefinedText(&parser, name)) *value = std::strtol(text, nullptr, 10);
}

void ReadXmlBool(vucXMLParser& parser, const char* name, bool* value) {
  const char* text = DefinedText(&parser, name);
  if (!text) return;
  std::string upper(text);
  ToUpperString(upper);
  if (upper == "TRUE")
    *value = true;
  else if (upper == "FALSE")
    *value = false;
  else
    throw vucException("\tValue \"" + upper + "\" isn't valid.");
}

void ReadXmlString(vucXMLParser& parser, const char* name, std::string* value) {
  if (const char* text = DefinedText(&parser, name)) *value = text;
}

void ReadXmlUnsigned(const char* name, unsigned long* value) {
  if (const char* text = DefinedText(g_ApplicationConfigParser, name))
    *value = std::strtoul(text, nullptr, 10);
}
