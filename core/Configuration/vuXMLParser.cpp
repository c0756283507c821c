#include "core/Configuration/vuXMLParser.h"

#include <tinyxml.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/Base/vuNumberText.h"
#include "core/Base/vuException.h"
#include "core/Base/vuString.h"
#include "core/Configuration/vuConfigWarning.h"
#include "core/Log/vuLogConsole.h"
#include "core/Base/vuTextFile.h"
#include "core/Error/vuFailureCause.h"
#include "core/Image/vuImageFile.h"
#include "core/System/vuFile.h"

namespace {

// Messages.
constexpr char kCannotWriteConfigurationFile[] = "Cannot write the configuration file %s";
constexpr char kXMLErrorInLineColumn[] = "XML error in %s line %d column %d : %s";
constexpr char kXMLErrorIn[] = "XML error in %s : %s";
constexpr char kXMLTooDeep[] = "XML error in %s : elements nested deeper than %d levels";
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
    // The cause is kept for the failure reporter; the caller says what it
    // does without the file.
    SetFailureCause(UnreadableFileCause(name));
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
    ConfigWarningF(kCannotWriteConfigurationFile, path.c_str());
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
  m_parseErrorText.clear();
}

bool vucXMLParser::ParseText(const std::string& text, const std::string& rootPath,
                             const std::string& sourceName) {
  Clear();
  m_sourceName = sourceName;
  const char* source = sourceName.empty() ? "configuration text" : sourceName.c_str();
  char line[1024];
  // The encoding is TinyXML's to detect (a Latin-1 file without declaration
  // reads byte by byte).
  if (!ParseXmlDocument(*m_document, text, kXmlMaxElementDepth, true)) {
    std::snprintf(line, sizeof line, kXMLTooDeep, source, kXmlMaxElementDepth);
  } else if (!m_document->Error()) {
    line[0] = '\0';
  } else if (m_document->ErrorRow() > 0) {
    std::snprintf(line, sizeof line, kXMLErrorInLineColumn, source, m_document->ErrorRow(),
                  m_document->ErrorCol(), m_document->ErrorDesc());
  } else {
    std::snprintf(line, sizeof line, kXMLErrorIn, source, m_document->ErrorDesc());
  }
  if (line[0]) {
    // A partial tree is never walked: a truncated file must not half-load.
    // The cause is kept for the failure reporter, no line of its own.
    m_parseError = true;
    m_parseErrorText = line;
    SetFailureCause(line);
    m_document->Clear();
    return false;
  }
  TiXmlNode* current = m_document.get();
  const bool found = ForEachRootName(rootPath, [&current](const std::string& name) {
    current = current->FirstChildElement(name.c_str());
    return current != nullptr;
  });
  m_currentElement = m_document.get();
  if (!found) {
    SetFailureCause(std::string(source) + ": it has no " + rootPath + " element");
    return false;
  }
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
  if (!element || !name) return false;
  if (FindChild(name)) return true;
  for (TiXmlElement* e = element->FirstChildElement(); e; e = e->NextSiblingElement()) {
    m_currentElement = e;
    if (FindDescendant(name)) return true;
  }
  m_currentElement = element;  // the current child stays cleared by the failed search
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

TiXmlElement* vucXMLParser::FindValueElement(const char* name, int index) const {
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
  return element;
}

const char* vucXMLParser::GetValue(const char* name, int index) {
  m_valueElement = nullptr;
  return ElementText(FindValueElement(name, index));
}

namespace {

// Position of the element among the elements of its name under its parent.
int XmlNamesakeOrdinal(const TiXmlElement* element) {
  int ordinal = 0;
  for (const TiXmlNode* n = element->PreviousSibling(element->Value()); n;
       n = n->PreviousSibling(element->Value()))
    if (n->ToElement()) ++ordinal;
  return ordinal;
}

}  // namespace

bool vucXMLParser::PlaceOf(const TiXmlElement* element, bool isSection,
                           vusConfigPlace& place) const {
  if (!element) return false;
  const TiXmlElement* section = isSection ? element : element->Parent()->ToElement();
  if (!section) return false;
  const std::string key = isSection ? std::string() : element->Value();
  if (m_origin && m_origin->FindPlace(section->Value(), XmlNamesakeOrdinal(section), key,
                                      isSection ? 0 : XmlNamesakeOrdinal(element), place))
    return true;
  place = vusConfigPlace();
  place.file = m_sourceName.empty() ? m_filePath : m_sourceName;
  if (!place.file.empty() && !GetFullPath(place.file))
    place.file = m_sourceName.empty() ? m_filePath : m_sourceName;
  place.line = element->Row();
  place.section = std::string("<") + section->Value() + ">";
  place.key = key;
  const char* text = isSection ? nullptr : ElementText(element);
  place.text = text ? text : "";
  return true;
}

bool vucXMLParser::PlaceOfValue(const char* name, int index, vusConfigPlace& place) const {
  return PlaceOf(FindValueElement(name, index), false, place);
}

bool vucXMLParser::PlaceOfCurrentChild(vusConfigPlace& place) const {
  return PlaceOf(m_currentChild, true, place);
}

bool vucXMLParser::PlaceOfNextNamesake(vusConfigPlace& place) const {
  if (!m_currentChild) return false;
  return PlaceOf(m_currentChild->NextSiblingElement(m_currentChild->Value()), true, place);
}

std::vector<std::string> vucXMLParser::GetValueNames() const {
  std::vector<std::string> names;
  if (!m_currentChild) return names;
  for (const TiXmlElement* e = m_currentChild->FirstChildElement(); e; e = e->NextSiblingElement())
    names.emplace_back(e->Value());
  return names;
}

bool vucXMLParser::PlaceOfValueAt(size_t position, vusConfigPlace& place) const {
  if (!m_currentChild) return false;
  const TiXmlElement* e = m_currentChild->FirstChildElement();
  for (; e && position > 0; --position) e = e->NextSiblingElement();
  return PlaceOf(e, false, place);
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

namespace {

// Walks a text as TinyXML parses it in UTF-8 (vucXMLParser's encoding),
// following the places where TinyXML's reading position could differ from a
// plain byte scan: multi-byte steps in texts and quoted values (TinyXML steps
// over a whole sequence from its lead byte, valid or not), quotes in tags and
// declarations, comments, CDATA and unknown tags. Past a point where TinyXML
// stops on an error the walk may count levels TinyXML never builds, never
// fewer than it builds.
class XmlDepthWalk {
 public:
  /// Utf8: TinyXML's UTF-8 reading throughout; Bytes: one byte per
  /// character throughout; Detect: TinyXML's detection (UTF-8 after a
  /// byte-order mark or after a top-level declaration naming UTF-8 or no
  /// encoding; one byte per character before it and otherwise).
  enum class Mode { Utf8, Bytes, Detect };
  XmlDepthWalk(const std::string& text, Mode mode)
      : m_text(text.c_str()), m_size(std::strlen(text.c_str())) {
    const bool bom = StartsWith("\xEF\xBB\xBF", false);
    m_utf8 = mode == Mode::Utf8 || (mode == Mode::Detect && bom);
    m_detect = mode == Mode::Detect && !bom;
  }

  int Deepest() {
    int depth = 0, deepest = 0;
    while (m_at < m_size) {
      if (m_text[m_at] != '<') {
        m_at += Step(m_at);
        continue;
      }
      const unsigned char next = Byte(m_at + 1);
      if (StartsWith("<!--", false)) {
        // The end is looked for after the start ("<!-->" does not end there).
        m_at += 4;
        SkipPast("-->");
      } else if (StartsWith("<![CDATA[", false)) {
        m_at += 9;
        SkipPast("]]>");
      } else if (StartsWith("<?xml", true)) {
        if (!Declaration()) break;
        if (m_detect && depth == 0) {
          // TinyXML settles the encoding after the first top-level declaration.
          m_detect = false;
          const std::string& e = m_declaredEncoding;
          m_utf8 = e.empty() || EqualsAnyCase(e, "UTF-8") || EqualsAnyCase(e, "UTF8");
        }
      } else if (next == '/') {
        // An end tag closes the element it is in; outside any, TinyXML keeps
        // it as an unknown node, so the depth never goes below zero.
        if (depth > 0) --depth;
        SkipPast(">");
      } else if (std::isalpha(next) || next == '_' || next >= 127) {
        // An element that closes itself is a level of TinyXML's recursion too.
        const bool closed = Tag();
        deepest = std::max(deepest, depth + 1);
        if (!closed) ++depth;
      } else {
        SkipPast(">");  // "<!", "<?" and '<' before anything but a name
      }
    }
    return deepest;
  }

 private:
  unsigned char Byte(size_t at) const {
    return at < m_size ? static_cast<unsigned char>(m_text[at]) : 0;
  }
  // Bytes TinyXML reads as one character in texts and quoted values.
  size_t Step(size_t at) const {
    if (!m_utf8) return 1;
    const unsigned char b = Byte(at);
    return b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xC2 && b <= 0xDF ? 2 : 1;
  }
  bool StartsWith(const char* prefix, bool anyCase) const {
    for (size_t k = 0; prefix[k]; ++k) {
      const unsigned char b = Byte(m_at + k);
      if (b != static_cast<unsigned char>(prefix[k]) &&
          !(anyCase && std::tolower(b) == static_cast<unsigned char>(prefix[k])))
        return false;
    }
    return true;
  }
  // Searches only up to the first match: the walk stays linear in the text.
  void SkipPast(std::string_view end) {
    const size_t found = std::string_view(m_text, m_size).find(end, m_at);
    m_at = found == std::string_view::npos ? m_size : found + end.size();
  }
  static bool Blank(unsigned char b) { return std::isspace(b) != 0; }
  static bool EqualsAnyCase(const std::string& a, const char* b) {
    return a.size() == std::strlen(b) &&
           std::equal(a.begin(), a.end(), b, [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) ==
                    std::tolower(static_cast<unsigned char>(y));
           });
  }
  void SkipBlanks() {
    while (m_at < m_size && Blank(Byte(m_at))) ++m_at;
  }
  // From just after an opening quote to just after the closing one.
  bool Quoted(char quote) {
    while (m_at < m_size && m_text[m_at] != quote) m_at += Step(m_at);
    if (m_at >= m_size) return false;
    ++m_at;
    return true;
  }
  // An element's start tag from its '<': true when it closes itself. Quotes
  // outside attribute values make TinyXML fail, so any quote is read as one.
  bool Tag() {
    bool slash = false;
    for (++m_at; m_at < m_size; ++m_at) {
      const char c = m_text[m_at];
      if (c == '>') {
        ++m_at;
        return slash;
      }
      if (c == '"' || c == '\'') {
        ++m_at;
        if (!Quoted(c)) return false;
        --m_at;
      }
      slash = c == '/';
    }
    return false;
  }
  // "<?xml ... >": only the version, encoding and standalone values are read
  // as attributes (their quotes hide a '>'); anything else is skipped up to a
  // blank or '>'. False where TinyXML stops on an error.
  bool Declaration() {
    m_at += 5;
    m_declaredEncoding.clear();
    while (m_at < m_size) {
      if (m_text[m_at] == '>') {
        ++m_at;
        return true;
      }
      SkipBlanks();
      if (StartsWith("version", true) || StartsWith("encoding", true) ||
          StartsWith("standalone", true)) {
        const bool encoding = StartsWith("encoding", true);
        while (m_at < m_size && (std::isalnum(Byte(m_at)) || Byte(m_at) >= 127 ||
                                 std::strchr("_-.:", m_text[m_at])))
          ++m_at;
        SkipBlanks();
        if (Byte(m_at) != '=') return false;
        ++m_at;
        SkipBlanks();
        const char c = static_cast<char>(Byte(m_at));
        const size_t start = m_at;
        size_t end;
        if (c == '"' || c == '\'') {
          ++m_at;
          if (!Quoted(c)) return false;
          end = m_at - 1;
        } else {
          for (; m_at < m_size && !Blank(Byte(m_at)) && m_text[m_at] != '/' && m_text[m_at] != '>';
               ++m_at)
            if (m_text[m_at] == '"' || m_text[m_at] == '\'') return false;
          end = m_at;
        }
        if (encoding) {
          const size_t from = c == '"' || c == '\'' ? start + 1 : start;
          m_declaredEncoding.assign(m_text + from, end - from);
        }
      } else {
        while (m_at < m_size && m_text[m_at] != '>' && !Blank(Byte(m_at))) ++m_at;
      }
    }
    return false;
  }

  const char* m_text;
  size_t m_size;
  size_t m_at = 0;
  bool m_utf8 = true;
  bool m_detect = false;
  std::string m_declaredEncoding;
};

}  // namespace

int XmlElementDepth(const std::string& text) {
  return XmlDepthWalk(text, XmlDepthWalk::Mode::Utf8).Deepest();
}

int XmlElementDepthDetected(const std::string& text) {
  // The detecting walk follows TinyXML's choice; both fixed readings bound it
  // again should the walk and the parser part ways on a malformed text.
  using Mode = XmlDepthWalk::Mode;
  return std::max({XmlDepthWalk(text, Mode::Detect).Deepest(),
                   XmlDepthWalk(text, Mode::Utf8).Deepest(),
                   XmlDepthWalk(text, Mode::Bytes).Deepest()});
}

bool ParseXmlDocument(TiXmlDocument& document, const std::string& text) {
  return ParseXmlDocument(document, text, kXmlMaxElementDepth, false);
}

bool ParseXmlDocument(TiXmlDocument& document, const std::string& text, int maxDepth,
                      bool detectEncoding) {
  const int depth = detectEncoding ? XmlElementDepthDetected(text) : XmlElementDepth(text);
  if (depth > maxDepth) return false;
  // TinyXML steps over a whole UTF-8 sequence from its lead byte, even past the
  // terminator when the text ends inside one: the trailing zeros keep it in the
  // buffer, where it stops at the first of them.
  std::string padded(text);
  padded.append(kUtf8Padding, '\0');
  document.Parse(padded.c_str(), nullptr,
                 detectEncoding ? TIXML_ENCODING_UNKNOWN : TIXML_ENCODING_UTF8);
  return true;
}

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

// The element's text, or null after the "isn't defined" notice on standard
// output (each time: the caller's default stands for that read).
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
