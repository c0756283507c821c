/*
 * Walks a TinyXML document and turns its elements into INI lines, with nesting depth alone
 * deciding what an element becomes. SetRootPath must run before the walk, because entering the
 * document resets the text and depth but keeps the root depth. Elements at one level below the
 * root open a section, and those at two levels start a value line that the text node or the
 * element's exit ends.
 */
#include "apps/quillon/engine/vuIniPrinter.h"

#include "core/Configuration/vuXMLParser.h"

void vucXmlIniPrinter::SetRootPath(const std::string& rootPath) {
  // Empty components are not counted, so "/a//b/" gives 2: sections then lie at depth 3 and values
  // at depth 4.
  m_rootDepth = 0;
  size_t start = 0;
  while (start < rootPath.size()) {
    size_t end = rootPath.find('/', start);
    if (end == std::string::npos) end = rootPath.size();
    if (end > start) ++m_rootDepth;
    start = end + 1;
  }
}

bool vucXmlIniPrinter::VisitEnter(const TiXmlDocument&) {
  m_text.clear();
  m_depth = 0;
  m_valueLineOpen = false;
  return true;
}

bool vucXmlIniPrinter::VisitExit(const TiXmlDocument&) { return true; }

bool vucXmlIniPrinter::VisitEnter(const TiXmlElement& element, const TiXmlAttribute* attribute) {
  const int depth = ++m_depth;
  if (depth <= m_rootDepth) return true;
  if (depth == m_rootDepth + 1) {
    m_text += "[" + std::string(element.Value()) + "]\n";
    return true;
  }
  if (depth == m_rootDepth + 2) {
    m_text += element.Value();
    if (attribute) m_text += "(" + std::string(attribute->Value()) + ")";
    m_text += " ";
    m_valueLineOpen = true;
    return true;
  }
  // False keeps TinyXML out of the children, but it still calls VisitExit for this element, so the
  // depth count stays balanced.
  return false;
}

bool vucXmlIniPrinter::VisitExit(const TiXmlElement&) {
  if (m_depth == m_rootDepth + 1) m_text += "\n";
  // A value element without text still ends its line, so that the next key
  // keeps a line of its own.
  if (m_depth == m_rootDepth + 2 && m_valueLineOpen) {
    m_text += "\n";
    m_valueLineOpen = false;
  }
  --m_depth;
  return true;
}

bool vucXmlIniPrinter::Visit(const TiXmlDeclaration&) { return true; }

bool vucXmlIniPrinter::Visit(const TiXmlText& text) {
  if (m_depth != m_rootDepth + 2) return false;
  m_text += text.Value();
  m_text += "\n";
  m_valueLineOpen = false;
  return true;
}

bool vucXmlIniPrinter::Visit(const TiXmlComment&) { return true; }

bool vucXmlIniPrinter::Visit(const TiXmlUnknown&) { return true; }

bool RenderIniText(const vucXMLParser& document, const std::string& rootPath, std::string& text) {
  vucXmlIniPrinter printer;
  printer.SetRootPath(rootPath);
  if (!document.Accept(&printer)) return false;
  text = printer.GetText();
  return true;
}
