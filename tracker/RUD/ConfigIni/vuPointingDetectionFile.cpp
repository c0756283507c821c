/*
 * Turns the text of a pointing-detection file into pages by nested readers that share one word
 * reader. The outer loop looks for "[PAGE]", ReadPage takes over until "[ENDPAGE]" and hands on to
 * ReadZone or ReadGroup at their opening words. Each reader consumes its own closing word, so its
 * caller goes on right behind it. Unknown words are skipped at every level. A failure travels up
 * as false and leaves the page list empty.
 */
#include "tracker/RUD/ConfigIni/vuPointingDetectionFile.h"

#include <climits>
#include <cmath>
#include <cstdint>

#include "core/Base/vuByteOrderMark.h"
#include "core/Log/vuLog.h"
#include "core/System/vuFile.h"
#include "tracker/RUD/Config/vuPointingPage.h"
#include "tracker/RUD/ConfigIni/vuAutoInitFile.h"
#include "tracker/RUD/ConfigIni/vuWordReader.h"

namespace {

const char* const kNoPage = "PointingDetection parsing : No [PAGE] section found in the \"%s\" file";
const char* const kPageEndMissing = "the file ends inside a page";
constexpr size_t kWordLength = 503;
constexpr size_t kObjectStringLength = 499;
constexpr size_t kObjectsLength = 2047;
constexpr size_t kGroupStringLength = 499;

/// MaxMoveThreshold: a double truncated toward zero.
bool Truncated(vucWordReader& in, int32_t& field) {
  double v = 0.0;
  if (!in.NextDouble(v)) return false;
  // Success without a value read leaves the field as it was.
  if (!in.LastRead()) return true;
  // Checked before the cast, which is undefined for a double whose truncated value does not fit.
  // The bounds lie one beyond the int32 range because the fraction is dropped: 2147483647.9 passes
  // and gives 2147483647, 2147483648.0 is refused.
  if (v <= INT32_MIN - 1.0 || v >= INT32_MAX + 1.0) return in.OutOfRange();
  field = static_cast<int32_t>(v);
  return true;
}

/// The text between the first double quote and the next; an unclosed quote
/// takes the rest of the line; without quotes the whole rest of the line.
std::string ObjectString(const std::string& line) {
  const size_t open = line.find('"');
  if (open == std::string::npos) return line;
  const size_t close = line.find('"', open + 1);
  // With both quotes present, a line holding x "left eye" y gives left eye, and an empty pair
  // gives an empty string.
  if (close != std::string::npos) return line.substr(open + 1, close - open - 1);
  std::string rest = line.substr(open + 1);
  while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r')) rest.pop_back();
  return rest;
}

// Drops blanks, tabs and quotes inside the text too, so "left eye" becomes lefteye.
std::string WithoutBlanksAndQuotes(const std::string& line) {
  std::string out;
  for (char c : line)
    if (c != ' ' && c != '\t' && c != '"') out += c;
  return out;
}

std::string Trimmed(const std::string& line) {
  const size_t first = line.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::string();
  const size_t last = line.find_last_not_of(" \t\r\n");
  return line.substr(first, last - first + 1);
}

// Starts behind "[OBJECT]" and ends well only at "[ENDOBJECT]": an "[ENDPAGE]" met here is skipped
// like an unknown word, and the zone runs on. A repeated keyword overwrites the earlier value.
bool ReadZone(vucWordReader& in, vusPointingZone& z) {
  std::string word, line;
  for (;;) {
    // NextWord fails both at the end of the text and on an over-long word; only the first gets the
    // page-end message.
    if (!in.NextWord(word, kWordLength)) return in.TooLong() ? false : in.Fail(kPageEndMissing);
    if (word == "[ENDOBJECT]") return true;
    bool ok = true;
    if (word == "locU") ok = in.Next(z.locU);
    else if (word == "locV") ok = in.Next(z.locV);
    else if (word == "width") ok = in.Next(z.width);
    else if (word == "height") ok = in.Next(z.height);
    else if (word == "corrWinSizeLoc") ok = in.Next(z.corrWinSizeLoc);
    else if (word == "corrWinSizeDec") ok = in.Next(z.corrWinSizeDec);
    else if (word == "corrThreshLoc") ok = in.Next(z.corrThreshLoc);
    else if (word == "corrThreshDec") ok = in.Next(z.corrThreshDec);
    else if (word == "searchAreaSize") ok = in.Next(z.searchAreaSize);
    else if (word == "ipdist") ok = in.Next(z.ipdist);
    else if (word == "ipQuality") ok = in.Next(z.ipQuality);
    else if (word == "detectionThreshold") ok = in.Next(z.detectionThreshold);
    else if (word == "objectString") {
      ok = in.RestOfLine(line, kObjectStringLength);
      if (ok) z.objectString = ObjectString(line);
    }
    if (!ok) return false;
  }
}

bool ReadGroup(vucWordReader& in, vusPointingGroup& g) {
  std::string word, line;
  for (;;) {
    if (!in.NextWord(word, kWordLength)) return in.TooLong() ? false : in.Fail(kPageEndMissing);
    if (word == "[ENDGROUP]") return true;
    if (word == "objects") {
      if (!in.RestOfLine(line, kObjectsLength)) return false;
      g.objects = Trimmed(line);
    } else if (word == "groupString") {
      if (!in.RestOfLine(line, kGroupStringLength)) return false;
      g.groupString = WithoutBlanksAndQuotes(line);
    }
  }
}

bool ReadPage(vucWordReader& in, vusPointingPage& page) {
  std::string word;
  for (;;) {
    if (!in.NextWord(word, kWordLength)) return in.TooLong() ? false : in.Fail(kPageEndMissing);
    bool ok = true;
    if (word == "keyframe") {
      // A keyword with no value behind it counts as an end inside the page.
      ok = in.NextWord(word, kWordLength) || (!in.TooLong() && in.Fail(kPageEndMissing));
      if (ok) page.Keyframe = vuRUD::AfterLastSeparator(word);
    } else if (word == "MaxMoveThreshold") {
      ok = Truncated(in, page.MaxMoveThreshold);
    } else if (word == "MaxZThreshold") {
      ok = in.Next(page.MaxZThreshold);
    } else if (word == "YawThreshold") {
      ok = in.Next(page.YawThreshold);
    } else if (word == "PitchThreshold") {
      ok = in.Next(page.PitchThreshold);
    } else if (word == "[OBJECT]") {
      // Added before it is read, so a failure leaves a half-filled zone;
      // ParsePointingDetectionText then drops the whole page.
      page.zones.push_back(std::make_unique<vusPointingZone>());
      ok = ReadZone(in, *page.zones.back());
    } else if (word == "[GROUP]") {
      page.groups.push_back(std::make_unique<vusPointingGroup>());
      ok = ReadGroup(in, *page.groups.back());
    } else if (word == "[ENDPAGE]") {
      return true;
    }
    if (!ok) return false;
  }
}

}  // namespace

bool ParsePointingDetectionText(const std::string& text, const std::string& name,
                                vusPointingPageList& pages) {
  pages.clear();
  vucWordReader in(text, name);
  std::string word;
  bool sawPage = false;
  while (in.NextWord(word, kWordLength)) {
    if (word != "[PAGE]") continue;
    sawPage = true;
    auto page = std::make_unique<vusPointingPage>();
    if (!ReadPage(in, *page)) {
      pages.clear();
      return false;
    }
    pages.push_back(std::move(page));
  }
  // The loop also stops at an over-long word, which fails the file even outside a page and after
  // complete pages.
  if (in.TooLong()) {
    pages.clear();
    return false;
  }
  if (!sawPage) {
    VU_LOG_WARNING(kNoPage, name.c_str());
    return false;
  }
  return true;
}

bool ReadPointingDetectionFile(const std::string& path, vusPointingPageList& pages) {
  pages.clear();
  std::string text;
  if (!ReadWholeFile(path.c_str(), text, "r")) return false;
  // A mark left in front would stick to the first word, and a "[PAGE]" there would not be
  // recognised.
  SkipByteOrderMark(text);
  return ParsePointingDetectionText(text, path, pages);
}
