#pragma once
// Renders a configuration document as INI text: below the root path's
// elements, one "[SECTION]" line per section element, one "KEY value" or
// "KEY(index) value" line per value element (no quotes added), and an empty
// line after each section. Deeper elements are not rendered.

#include <tinyxml.h>

#include <string>

class vucXMLParser;

class vucXmlIniPrinter : public TiXmlVisitor {
 public:
  /// The root depth is the number of "/"-separated components.
  void SetRootPath(const std::string& rootPath);
  const std::string& GetText() const { return m_text; }

  bool VisitEnter(const TiXmlDocument& document) override;
  bool VisitExit(const TiXmlDocument& document) override;
  bool VisitEnter(const TiXmlElement& element, const TiXmlAttribute* firstAttribute) override;
  bool VisitExit(const TiXmlElement& element) override;
  bool Visit(const TiXmlDeclaration& declaration) override;
  bool Visit(const TiXmlText& text) override;
  bool Visit(const TiXmlComment& comment) override;
  bool Visit(const TiXmlUnknown& unknown) override;

 private:
  std::string m_text;
  int m_depth = 0;
  int m_rootDepth = 0;
  bool m_valueLineOpen = false;  ///< a value element's line awaits its end
};

/// The document rendered with vucXmlIniPrinter; false without a document.
bool RenderIniText(const vucXMLParser& document, const std::string& rootPath, std::string& text);
