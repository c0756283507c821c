#pragma once
// The auto-initialisation file (".ai", default "Default.ai"): blocks of
// planar-detector parameters, each a header word, keys with their values and
// the word "[END]". Each block becomes a parameter record with the defaults
// and IsAutoInitKeyframe set, then its keys in file order.

#include <memory>
#include <string>
#include <vector>

class vucPlanarDetectorParams;

using vusPlanarDetectorParamsList = std::vector<std::unique_ptr<vucPlanarDetectorParams>>;

/// Most blocks a file may hold.
constexpr size_t VU_AUTOINIT_MAX_BLOCKS = 100;

/// Parses the text of an auto-initialisation file (name is used in the
/// warnings). False, with a warning naming the file and line, for a file that
/// ends inside a block, a word or line longer than the reader takes, a value
/// that is not a number, or more than VU_AUTOINIT_MAX_BLOCKS blocks.
bool ParseAutoInitText(const std::string& text, const std::string& name,
                       vusPlanarDetectorParamsList& blocks);
/// Reads and parses the file; false, with "AutoInit parsing : could not load",
/// when it cannot be read.
bool ReadAutoInitFile(const std::string& path, vusPlanarDetectorParamsList& blocks);

namespace vuRUD {
/// The text after the last separator ('\' or '/').
std::string AfterLastSeparator(const std::string& text);
}  // namespace vuRUD
