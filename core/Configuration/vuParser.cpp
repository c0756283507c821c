#include "core/Configuration/vuParser.h"

#include "core/Configuration/vuConfigSection.h"
#include "core/Error/vuErrorReporter.h"

bool vucParser::ReadSection(vucConfigSection& section, vucXMLParser& parser) {
  return section.Load(parser);
}

bool vucParser::WriteSection(vucConfigSection& section, vucXMLParser& parser) {
  return section.Save(parser);
}

bool vucParser::LoadFile(const std::string& path, std::string&, const std::string&) {
  VU_REPORT_ERROR("Registered parser do not support this extension for loading:\n%s", path.c_str());
  return false;
}

bool vucParser::SaveFile(const std::string& path, const std::string&, const std::string&) {
  VU_REPORT_ERROR("Registered parser do not support this extension for saving:\n%s", path.c_str());
  return false;
}

bool vucParser::FindPlace(const std::string&, int, const std::string&, int, vusConfigPlace&) const {
  return false;
}
