#pragma once
// The integrity header of the application configuration file: an MD5 digest
// over the XML text and the data files it lists, in front of the XML text:
//   <32 hex digits>|<the file's own name>|<listed file>|...||<XML text>
// Listed names are relative to the configuration file's folder.

#include <string>
#include <vector>

/// Checks the header of `text`, the content of the file at `mainPath`; on
/// success `xml` receives the text after "||". False, with the reason logged,
/// on any mismatch, missing, unreadable or empty listed file.
bool CheckConfigIntegrity(const std::string& mainPath, const std::string& text, std::string& xml);

/// The XML text of a file that may already carry a header: the text after
/// the header's "||" when it has the header's shape, else the whole text.
std::string StripConfigIntegrityHeader(const std::string& text);

/// Builds the header for the XML text of the file at `mainPath` that covers
/// the listed files (names relative to its folder). False, with `error` set,
/// when a name is empty or holds '|', or a file cannot be read or is empty.
bool MakeConfigIntegrityHeader(const std::string& mainPath, const std::string& xml,
                               const std::vector<std::string>& listed, std::string& header,
                               std::string& error);
