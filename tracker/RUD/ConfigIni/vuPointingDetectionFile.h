#pragma once
// The pointing-detection file (".od", default "Default.od"): pages from
// "[PAGE]" to "[ENDPAGE]", each naming its keyframe and holding zones
// ("[OBJECT]" .. "[ENDOBJECT]") and groups ("[GROUP]" .. "[ENDGROUP]").
// Words outside pages are ignored.

#include <memory>
#include <string>
#include <vector>

struct vusPointingPage;

using vusPointingPageList = std::vector<std::unique_ptr<vusPointingPage>>;

/// Parses the text (name is used in the warnings). False, with a warning
/// naming the file and line, for a file without "[PAGE]", one that ends inside
/// a page, zone or group, an over-long word or line, or a malformed number.
bool ParsePointingDetectionText(const std::string& text, const std::string& name,
                                vusPointingPageList& pages);
/// Reads and parses the file; false without a message when it cannot be read.
bool ReadPointingDetectionFile(const std::string& path, vusPointingPageList& pages);
