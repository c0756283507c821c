/*
 * Gives a parser that overrides nothing its behaviour: sections are passed straight to their own
 * Load or Save, while loading or saving a file ends in a critical report with the path. A parser
 * for a supported extension therefore has to override the file methods, but can keep the section
 * ones.
 */
#include "core/Configuration/vuParser.h"

#include "core/Configuration/vuConfigSection.h"
#include "core/Error/vuErrorReporter.h"

namespace {

// The place these reports name: a fixed source and line, not this file's.
const char kParserSource[] = "vuParser";
constexpr int kLoadReportLine = 45;
constexpr int kSaveReportLine = 51;

}  // namespace

bool vucParser::ReadSection(vucConfigSection& section, vucXMLParser& parser) {
  return section.Load(parser);
}

bool vucParser::WriteSection(vucConfigSection& section, vucXMLParser& parser) {
  return section.Save(parser);
}

bool vucParser::LoadFile(const std::string& path, std::string&, const std::string&) {
  // The caller's text is left as it was; the false below counts only if the report returns.
  ReportError(kLoadReportLine, kParserSource, true, VU_CRITICAL_ERROR_CAPTION,
              "Registered parser do not support this extension for loading:\n%s", path.c_str());
  return false;
}

bool vucParser::SaveFile(const std::string& path, const std::string&, const std::string&) {
  ReportError(kSaveReportLine, kParserSource, true, VU_CRITICAL_ERROR_CAPTION,
              "Registered parser do not support this extension for saving:\n%s", path.c_str());
  return false;
}

bool vucParser::FindPlace(const std::string&, int, const std::string&, int, vusConfigPlace&) const {
  return false;
}
