#pragma once
// XML configuration documents: one TinyXML document and a cursor over it, so
// that sections and binders find their element, read and write value elements,
// descend into child sections and come back. Also the strict integer reader
// and the typed value readers of the application configuration.
//
// Cursor: the current element is the node whose child elements the find and
// append operations work on; the current child is the element found or appended
// last (a section's values live under it); the value element is the position of
// NextValue. Texts returned point into the document and live until it changes.

#include <memory>
#include <string>
#include <vector>

#include "core/Configuration/vuParser.h"

class TiXmlDocument;
class TiXmlElement;
class TiXmlNode;
class TiXmlVisitor;

class vucXMLParser : public vucParser {
 public:
  vucXMLParser();
  ~vucXMLParser() override;
  vucXMLParser(const vucXMLParser&) = delete;
  vucXMLParser& operator=(const vucXMLParser&) = delete;

  /// Reads the whole file; false (with a warning) when it cannot be read.
  bool LoadFile(const std::string& path, std::string& text, const std::string& rootPath) override;
  /// Writes the text to the file (LF line ends); false when it cannot be written.
  bool SaveFile(const std::string& path, const std::string& text,
                const std::string& rootPath) override;

  /// Empties the document and the cursor.
  void Clear();
  /// Parses the text and walks the "/"-separated root path (first child element
  /// of each name). False when the text is not well-formed XML or nests deeper
  /// than kXmlMaxElementDepth, or an element of the root path is missing; the
  /// cause (sourceName, and line and column of a parse error) is kept as the
  /// failure cause. On success the root element is the innermost one (the
  /// document for an empty root path) and the current element.
  bool ParseText(const std::string& text, const std::string& rootPath,
                 const std::string& sourceName = std::string());
  /// True when the last ParseText met malformed XML.
  bool HasParseError() const { return m_parseError; }
  /// The cause the last ParseText kept for malformed XML; empty without.
  const std::string& GetParseErrorText() const { return m_parseErrorText; }
  /// Declaration (version 1.0, standalone) and one nested element per root-path name.
  void NewDocument(const std::string& rootPath);
  /// Back to the root element with no current child.
  void ReturnToRoot();

  bool FindChild(const char* name);
  /// The next element of that name after the current child (the first without one).
  bool FindNextSibling(const char* name);
  /// Depth-first in document order; when found the current element is its
  /// parent and the current child the element, else the current element is
  /// unchanged and there is no current child.
  bool FindDescendant(const char* name);
  /// The current child becomes the current element.
  void Enter();
  /// The current element becomes the current child and its parent the current element.
  void Leave();
  /// Appends an element under the current element; it becomes the current child.
  void AddChild(const char* name);
  /// Appends under the current child an element holding the text, with an
  /// "index" attribute unless index is -1.
  void AddValue(const char* name, const char* text, int index);
  /// Text of the current child's first element of that name (index -1) or of
  /// the first whose "index" attribute reads as index; null when there is none
  /// or it holds no text. With the value index by position, index n is the
  /// (n+1)-th element of that name whatever its attribute.
  const char* GetValue(const char* name, int index);
  /// Process-wide choice of the program's configuration documents: how
  /// GetValue counts an index (the "index" attribute, or the position).
  static void SetValueIndexByPosition(bool byPosition);
  static bool IsValueIndexByPosition();
  /// Runs a TinyXML visitor over the document; false without one.
  bool Accept(TiXmlVisitor* visitor) const;
  /// Text of the next element of that name under the current child, after the
  /// last one given; null at the end.
  const char* NextValue(const char* name);
  /// NextValue on the application-configuration parser (null without one).
  static const char* GetNextValue(const char* name);
  /// The document with four-blank indentation and "\n" line breaks.
  bool Print(std::string& text) const;

  /// The parser of the file the text came from (not owned; kept by Clear and
  /// ParseText), asked where elements were written; null: the text's own rows.
  void SetOrigin(const vucParser* origin) { m_origin = origin; }
  /// Where the current child's value element of that name (found as GetValue
  /// finds it, with or without a text) was written; false when there is none.
  bool PlaceOfValue(const char* name, int index, vusConfigPlace& place) const;
  /// Where the current child (a section's element) was written.
  bool PlaceOfCurrentChild(vusConfigPlace& place) const;
  /// Where the next element after the current child with its name was
  /// written; false when the current child is the last of its name.
  bool PlaceOfNextNamesake(vusConfigPlace& place) const;
  /// Names of the current child's elements, in document order.
  std::vector<std::string> GetValueNames() const;
  /// Where the current child's element at that position (of GetValueNames) was written.
  bool PlaceOfValueAt(size_t position, vusConfigPlace& place) const;

  const std::string& GetFilePath() const { return m_filePath; }
  const std::string& GetRootPath() const { return m_rootPath; }
  /// The name the last ParseText was given for its text (a file's path).
  const std::string& GetSourceName() const { return m_sourceName; }
  bool HasCurrentChild() const { return m_currentChild != nullptr; }
  /// Name of the current child; empty without one.
  std::string GetCurrentChildName() const;
  /// Name of the current element; empty for the document or none.
  std::string GetCurrentElementName() const;

 private:
  static const char* ElementText(const TiXmlElement* element);
  TiXmlElement* FindValueElement(const char* name, int index) const;
  /// A section element's place, or a value element's (with its section's name).
  bool PlaceOf(const TiXmlElement* element, bool isSection, vusConfigPlace& place) const;

  std::string m_filePath;
  std::string m_rootPath;
  std::string m_sourceName;  // of the last ParseText
  const vucParser* m_origin = nullptr;
  std::unique_ptr<TiXmlDocument> m_document;
  TiXmlNode* m_rootElement = nullptr;
  TiXmlNode* m_currentElement = nullptr;
  TiXmlElement* m_currentChild = nullptr;
  TiXmlElement* m_valueElement = nullptr;
  bool m_parseError = false;
  std::string m_parseErrorText;
};

/// Enters the parser's current child for its lifetime and leaves it on every
/// path out, so that a section that fails halfway hands the cursor back where
/// it found it. Enters nothing when there is no current child.
class vucXMLParserScope {
 public:
  explicit vucXMLParserScope(vucXMLParser& parser)
      : m_parser(parser), m_entered(parser.HasCurrentChild()) {
    if (m_entered) m_parser.Enter();
  }
  ~vucXMLParserScope() {
    if (m_entered) m_parser.Leave();
  }
  vucXMLParserScope(const vucXMLParserScope&) = delete;
  vucXMLParserScope& operator=(const vucXMLParserScope&) = delete;

 private:
  vucXMLParser& m_parser;
  bool m_entered;
};

/// The application configuration's process-wide parser (not owned), on which
/// GetNextValue and ReadXmlUnsigned work; null when none is set.
vucXMLParser* GetApplicationConfigParser();
void SetApplicationConfigParser(vucXMLParser* parser);

/// Deepest element nesting that any text handed to TinyXML may have: its parser
/// and its destructors recurse once per level, so deeper documents are refused
/// before parsing rather than overflowing the stack.
constexpr int kXmlMaxElementDepth = 512;
/// Upper bound of the element nesting TinyXML builds from the text in UTF-8
/// (texts, quotes, comments, CDATA, declarations, unknown and end tags read as
/// TinyXML reads them).
int XmlElementDepth(const std::string& text);
/// Parses the text into the document as UTF-8 (TinyXML's errors on the
/// document). False, without parsing, when its elements nest deeper than
/// kXmlMaxElementDepth. Every path that hands text to TinyXML comes here.
bool ParseXmlDocument(TiXmlDocument& document, const std::string& text);
/// Upper bound of the element nesting TinyXML builds with the encoding left to
/// its detection (UTF-8 after a byte-order mark or a declaration naming UTF-8
/// or no encoding; single bytes otherwise).
int XmlElementDepthDetected(const std::string& text);
/// The same with the nesting allowed up to maxDepth and, with detectEncoding,
/// the encoding left to TinyXML's detection.
bool ParseXmlDocument(TiXmlDocument& document, const std::string& text, int maxDepth,
                      bool detectEncoding);

/// Reads a decimal integer as a stream does (leading white space, sign, digits).
/// False when none can be read (value unchanged); when strict, also false when
/// anything follows the number (the value is written all the same). Out of
/// range: the nearest int32 is written and false returned.
bool StringToInt(const char* text, int& value, bool strict);

// Typed value readers of the application configuration: the text of the
// current child's first element of that name. A missing or empty element
// leaves the value as it is (the caller sets the default first) and writes
// "\tValue \"name\" isn't defined.\n" to standard output (the log's console
// channel) at each such read.
void ReadXmlDouble(vucXMLParser& parser, const char* name, double* value);
void ReadXmlLong(vucXMLParser& parser, const char* name, long* value);
/// TRUE or FALSE in any case; any other text throws vucException.
void ReadXmlBool(vucXMLParser& parser, const char* name, bool* value);
void ReadXmlString(vucXMLParser& parser, const char* name, std::string* value);
/// On the application-configuration parser.
void ReadXmlUnsigned(const char* name, unsigned long* value);
