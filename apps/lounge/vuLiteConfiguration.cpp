/*
 * Loads the program's settings from a main XML document, an optional command document and an
 * optional user document. Load checks and parses the texts, then Fill reads them section by
 * section through small typed readers into the fields of a LiteConfiguration. Order decides
 * precedence: a value read later replaces an earlier one. Some mistakes end the load with a
 * vucException whose text grows through nested Guard calls, others are only warned of and passed
 * over. The parser keeps a current element, so a reader depends on the position its caller has
 * set.
 */
#include "apps/lounge/vuLiteConfiguration.h"

#include <OGRE/OgreCommon.h>
#include <OGRE/OgrePixelFormat.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>

#include "apps/lounge/vuApplicationUtilities.h"
#include "apps/lounge/vuBuiltinTables.h"
#include "apps/lounge/vuConfigIntegrity.h"
#include "apps/lounge/vuProgramProfile.h"
#include "core/Base/vuException.h"
#include "core/Base/vuNumberText.h"
#include "core/Base/vuString.h"
#include "core/Base/vuTextFile.h"
#include "core/Configuration/vuXMLParser.h"
#include "core/Error/vuFailureCause.h"
#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "core/System/vuFile.h"
#include "core/System/vuSystemInfo.h"
#include "platform/vuPlatformWindow.h"

namespace {

// Failure texts, innermost first.
const char kLoadFailure[] = "Config file load failure.";
// The %s is filled in by Format, which replaces the first one only.
const char kNoField[] = "No conf field called %s is defined.";
const char kBadValue[] = "Error to retrieve a value from a string.";
// The leading tab indents this text under the level prefix that Guard puts before it, which ends
// in a line break.
const char kUndefinedValue[] = "\tValue \"%s\" isn't defined.";
const char kGroupFailure[] = "Exception in \"%s\" conf field.";
const char kOrientationFailure[] = "Exception in \"orientation\" conf field.";
const char kAnimationName[] = "Error in reading the \"name\" field of \"animations\" section";
const char kAnimationAllocation[] = "Allocation error on animation creation.";
const char kUserFileNotWritten[] = "user.xml could not be written to %s";
const char kNoSenderLocation[] = "Error when accessing a location for a sender file.";
const char kUserFileNotSaved[] = "=================== ERROR : when saving user config file : ";

// The two texts of one nesting step of the load. The prefix ends in a line break, so that nested
// levels print one below the other, outermost first.
struct Level {
  const char* prefix;
  const char* unknown;
};
const Level kFill = {"Configuration Error:\n", "Exception in filling conf fields. Unknown error."};
const Level kRuntime = {"Error in runtime conf section:\n", "Unknown error in runtime conf section."};
const Level kTracking = {"Error in tracking conf section:\n",
                         "Unknown error in tracking conf section."};
const Level kRUD = {"Error in RUD conf section:\n", "Unknown error in RUD conf section."};
// The same fields are read from the main and from the command document. This level and the next
// tell the user which of the two failed; kVideoCapFields is nested inside either.
const Level kVideoCapMain = {"Error in configuration file:\n",
                             "Unknown error in video capture conf section."};
const Level kVideoCapCommand = {
    "Error in runtime configuration file:\n",
    "Unknown error in video capture conf section in runtime config file."};
const Level kVideoCapFields = {"Error in video capture conf section:\n",
                               "Unknown error in video capture conf section"};
const Level kUser = {"Error in user conf section:\n", "Unknown error in user conf section."};
const Level kVideoSend = {"Error in video sender conf section:\n",
                          "Unknown error in video sender conf section."};
const Level kWindow = {"Error in window conf section:\n", "Unknown error in window conf section."};
const Level kMedia = {"Error in media conf section:\n", "Unknown error in media conf section."};
const Level kRendering = {"Error in rendering conf section:\n",
                          "Unknown error in rendering conf section."};
const Level kFiltering = {"Error in texture filtering conf field:\n",
                          "Exception in texture filtering conf field. Unknown error."};
const Level kPixel = {"Error in pixel format conf field:\n",
                      "Exception in pixel format conf field. Unknown error."};
const Level kShadowTechnique = {"Error in shadow technique conf field:\n",
                                "Exception in shadow technique conf field. Unknown error."};
const Level kGraphics = {"Error in graphics conf section:\n",
                         "Unknown error in graphics conf section"};
const Level kLight = {"Error in the construction of a light object:\n",
                      "Unknown error the in construction of a light object."};
const Level kDecor = {"Error in the construction of a decors object:\n",
                      "Unknown error the in construction of a decors object."};
const Level kObject = {"Error in the construction of a scene object:\n",
                       "Unknown error the in construction of a scene object."};

// Built-in command documents.
const char kTreeGeneratorDocument[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><MRL><runtime><runtime_mode>TREE_GENERATOR"
    "</runtime_mode></runtime></MRL>";
// The run mode is spelled out because a runtime section without one ends the load in ReadRunMode.
// The switch itself only needs camera_auto_selection.
const char kCameraSelectionDocument[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><MRL><runtime><runtime_mode>NORMAL</runtime_mode>"
    "<camera_auto_selection>false</camera_auto_selection></runtime></MRL>";
const char kRootPath[] = "MRL";
// This name and the directory below stand when the main document has no <videosend>. With that
// section ReadVideoSendSection replaces both, even if the section names neither.
const char kDefaultVideoSenderFile[] = "MiradorLounge.mov";
const char kDefaultVideoSenderDirectory[] = "C:\\MiradorLounge";
const char kVideoSenderFolder[] = "MiradorLounge/";

constexpr double kDegreesToRadians = 0.017453292519943295;

// The value goes in as plain text and is not read as a pattern, so a '%' in a path or a user's
// word stays as it is. A pattern without %s comes back unchanged.
std::string Format(const char* pattern, const std::string& value) {
  std::string text(pattern);
  size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, value);
  return text;
}

// Runs `read`, putting the level's prefix before an inner vucException and
// its own text in place of any other failure.
void Guard(const Level& level, const std::function<void()>& read) {
  try {
    read();
  } catch (const vucException& e) {
    // Each level on the way out adds its line. A pixel word "RGB16" in <rendering> gives the
    // prefixes of kFill, kRendering and kPixel in that order, then the indented text that RGB16
    // isn't defined.
    throw vucException(level.prefix + std::string(e.what()));
  } catch (...) {
    throw vucException(level.unknown);
  }
}

struct WordCode {
  const char* word;
  int32_t code;
};
// The words of this and the following tables must be in capitals: the callers turn the document's
// text into capitals before the lookup, so an entry with a small letter would never match.
const WordCode kFullscreenWords[] = {{"FALSE", FULLSCREEN_FALSE},
                                     {"TRUE", FULLSCREEN_TRUE},
                                     {"PROHIBITED", FULLSCREEN_PROHIBITED}};
const WordCode kFilteringWords[] = {{"NONE", Ogre::TFO_NONE},
                                    {"BILINEAR", Ogre::TFO_BILINEAR},
                                    {"TRILINEAR", Ogre::TFO_TRILINEAR},
                                    {"ANISOTROPIC", Ogre::TFO_ANISOTROPIC}};
const WordCode kPixelWords[] = {{"RGB32", Ogre::PF_X8R8G8B8}, {"RGB24", Ogre::PF_R8G8B8}};
const WordCode kShadowWords[] = {{"NONE", Ogre::SHADOWTYPE_NONE},
                                 {"ADDITIVE", Ogre::SHADOWTYPE_TEXTURE_ADDITIVE},
                                 {"MODULATIVE", Ogre::SHADOWTYPE_TEXTURE_MODULATIVE}};
const WordCode kLightWords[] = {{"POINT", 0}, {"DIRECTIONAL", 1}, {"SPOT", 2}};

// N is taken from the array, so a table can grow without a count to maintain. The code is written
// on a match only, which lets ReadLight pass a field that keeps its default for an unknown word.
template <size_t N>
bool FindWord(const WordCode (&table)[N], const std::string& word, int32_t& code) {
  for (const WordCode& entry : table) {
    if (word == entry.word) {
      code = entry.code;
      return true;
    }
  }
  return false;
}

// Null for an empty element as well as for an absent one, so the callers treat both alike.
const char* Text(vucXMLParser& parser, const char* name) {
  const char* text = parser.GetValue(name, -1);
  return text && *text ? text : nullptr;
}

void ReadBool(vucXMLParser& parser, const char* name, bool& value) {
  ReadXmlBool(parser, name, &value);
}
void ReadDouble(vucXMLParser& parser, const char* name, double& value) {
  ReadXmlDouble(parser, name, &value);
}
void ReadString(vucXMLParser& parser, const char* name, std::string& value) {
  ReadXmlString(parser, name, &value);
}
void ReadInt(vucXMLParser& parser, const char* name, int32_t& value) {
  // Starts as the field's present value, so a read that stores nothing leaves the field as it was.
  // Where long has 64 bits, 3000000000 is cut to 2147483647 below instead of losing its upper bits
  // in the cast.
  long read = value;
  ReadXmlLong(parser, name, &read);
  if (read > std::numeric_limits<int32_t>::max()) read = std::numeric_limits<int32_t>::max();
  if (read < std::numeric_limits<int32_t>::min()) read = std::numeric_limits<int32_t>::min();
  value = static_cast<int32_t>(read);
}
void ReadUnsigned(vucXMLParser& parser, const char* name, uint32_t& value) {
  // The core reader works on the application-configuration parser.
  vucXMLParser* previous = GetApplicationConfigParser();
  SetApplicationConfigParser(&parser);
  unsigned long read = value;
  ReadXmlUnsigned(name, &read);
  // Put back at once, so that whoever uses the application-configuration parser next does not read
  // in this document.
  SetApplicationConfigParser(previous);
  // As a 32-bit strtoul reads it: a magnitude past 32 bits saturates, a
  // negative one within them wraps.
  if (read > std::numeric_limits<uint32_t>::max()) {
    // The number no longer shows its sign, so the text is asked. With a 64-bit long "-640" arrives
    // as 2^64 - 640; its magnitude 640 fits 32 bits and the cast gives 4294966656. Both
    // "5000000000" and "-5000000000" end as 4294967295.
    const char* text = Text(parser, name);
    const bool negative = text && text[std::strspn(text, " \t\n\v\f\r")] == '-';
    if (!negative || 0 - read > std::numeric_limits<uint32_t>::max())
      read = std::numeric_limits<uint32_t>::max();
  }
  value = static_cast<uint32_t>(read);
}
// First character of the element's text; unchanged when absent or empty.
void ReadCharacter(vucXMLParser& parser, const char* name, char& value) {
  if (const char* text = Text(parser, name)) value = text[0];
}

using Converter = bool (*)(const std::string&, int32_t&);

// An absent or empty field is noted and keeps its value, while a text the converter refuses ends
// the load. The converter works on a copy, so the field changes only after a success.
void ReadConfField(vucXMLParser& parser, const char* name, Converter convert, int32_t& value) {
  const char* text = Text(parser, name);
  if (!text) {
    WriteProgress(Format(kNoField, name));
    return;
  }
  int32_t code = value;
  if (!convert(text, code)) {
    WriteProgress(kBadValue);
    throw vucException(kBadValue);
  }
  value = code;
}

bool ProcessPriorityConverter(const std::string& name, int32_t& code) {
  int read = 0;
  if (!ProcessPriorityFromName(name, read)) {
    WriteProgress("Unknown priority class : " + name);
    return false;
  }
  code = read;
  return true;
}
bool ThreadPriorityConverter(const std::string& name, int32_t& code) {
  const vusProgramProfile& profile = ProgramProfile();
  // A program may bring its own thread priority names. The shared parser is then not asked at all,
  // not even for a name the program's own one refuses.
  if (profile.parseThreadPriority ? profile.parseThreadPriority(name, code)
                                  : ParseThreadPriorityName(name, code))
    return true;
  WriteProgress("Unknown thread priority : " + name);
  return false;
}
// Writes no line of its own on a refusal, unlike the two converters above; ReadConfField still
// reports the bad value.
bool PriorityOffsetConverter(const std::string& text, int32_t& code) {
  return ParsePriorityOffset(text, code);
}

// Upper-cased word of the table; absent or empty leaves the value.
template <size_t N>
void ReadWord(vucXMLParser& parser, const char* name, const WordCode (&table)[N], int32_t& value) {
  const char* text = Text(parser, name);
  if (!text) return;
  std::string word(text);
  ToUpperString(word);
  // The message shows the word in capitals, not as the document has it.
  if (!FindWord(table, word, value)) throw vucException(Format(kUndefinedValue, word));
}

// Unlike ReadWord this needs the element: without one the text stays empty, matches no table word
// and throws. A <rendering> section must therefore name its filtering. The message quotes the text
// as the user wrote it.
void ReadTextureFiltering(vucXMLParser& parser, int32_t& value) {
  std::string text;
  ReadString(parser, "filtering", text);
  std::string word(text);
  ToUpperString(word);
  if (!FindWord(kFilteringWords, word, value)) throw vucException(Format(kUndefinedValue, text));
}

// Group readers: inside the current element's child of that name.
void ReadVector3(vucXMLParser& parser, const char* name, LiteConfiguration::Vector& value) {
  // The scope leads back to the caller's element on every way out, the throw included, so that the
  // fields read next are looked for in the right place.
  vucXMLParserScope scope(parser);
  if (!parser.FindChild(name)) return;
  const char* x = Text(parser, "x");
  const char* y = Text(parser, "y");
  const char* z = Text(parser, "z");
  // All three components or none: a vector with only x and y ends the load, while an absent
  // element leaves the value whole. The value is assigned once at the end, so it is never half
  // new.
  if (!x || !y || !z) throw vucException(Format(kGroupFailure, name));
  double read[3] = {0, 0, 0};
  ReadDouble(parser, "x", read[0]);
  ReadDouble(parser, "y", read[1]);
  ReadDouble(parser, "z", read[2]);
  value = {static_cast<float>(read[0]), static_cast<float>(read[1]), static_cast<float>(read[2])};
}

void ReadColour(vucXMLParser& parser, const char* name, LiteConfiguration::Colour& value) {
  vucXMLParserScope scope(parser);
  if (!parser.FindChild(name)) return;
  if (!Text(parser, "r") || !Text(parser, "g") || !Text(parser, "b"))
    throw vucException(Format(kGroupFailure, name));
  // Alpha starts as the field's present value, so a colour given as r, g and b alone keeps the
  // opacity it had. The other three are required.
  double read[4] = {0, 0, 0, value.a};
  ReadDouble(parser, "r", read[0]);
  ReadDouble(parser, "g", read[1]);
  ReadDouble(parser, "b", read[2]);
  if (Text(parser, "a")) ReadDouble(parser, "a", read[3]);
  value = {static_cast<float>(read[0]), static_cast<float>(read[1]), static_cast<float>(read[2]),
           static_cast<float>(read[3])};
}

void ReadOrientation(vucXMLParser& parser, const char* name,
                     LiteConfiguration::Orientation& value) {
  vucXMLParserScope scope(parser);
  if (!parser.FindChild(name)) return;
  if (!Text(parser, "yaw") || !Text(parser, "pitch") || !Text(parser, "roll"))
    throw vucException(kOrientationFailure);
  double yaw = 0, pitch = 0, roll = 0;
  ReadDouble(parser, "yaw", yaw);
  ReadDouble(parser, "pitch", pitch);
  ReadDouble(parser, "roll", roll);
  float q[4];
  // The document gives degrees: a yaw of 90 goes in as about 1.5708 radians. As with the vectors,
  // a missing angle ends the load before the value is touched.
  EulerToQuaternion(yaw * kDegreesToRadians, pitch * kDegreesToRadians, roll * kDegreesToRadians,
                    q);
  value = {q[0], q[1], q[2], q[3]};
}

void ReadLight(vucXMLParser& parser, LiteConfiguration::Light& light) {
  if (const char* type = Text(parser, "type")) {
    std::string word(type);
    ToUpperString(word);
    FindWord(kLightWords, word, light.type);  // an unknown type stays a point light
  }
  ReadColour(parser, "diffuse", light.diffuse);
  ReadColour(parser, "specular", light.specular);
  ReadDouble(parser, "power", light.power);
  {
    // The scope has a block of its own so that it ends before position and look are read, which
    // belong to the light and not to its range. The three range values are optional one by one.
    vucXMLParserScope scope(parser);
    if (parser.FindChild("range")) {
      ReadDouble(parser, "falloff", light.falloff);
      ReadDouble(parser, "umbra", light.umbra);
      ReadDouble(parser, "penumbra", light.penumbra);
    }
  }
  ReadVector3(parser, "position", light.position);
  ReadVector3(parser, "look", light.look);
  ReadBool(parser, "shadow", light.shadow);
}

void ReadDecor(vucXMLParser& parser, LiteConfiguration::Decor& decor) {
  ReadVector3(parser, "position", decor.position);
  ReadOrientation(parser, "orientation", decor.orientation);
  ReadVector3(parser, "scale", decor.scale);
  ReadString(parser, "scene", decor.scene);
}

// The element names are parameters because the main part and the cut-off part lie side by side in
// the same <animation> element, the latter under names ending in _cutoff.
void ReadAnimationKey(vucXMLParser& parser, const char* persistent, const char* keyboardKey,
                      const char* rate, LiteConfiguration::AnimationKey& key) {
  bool flag = false;
  ReadBool(parser, persistent, flag);
  // The flag starts false, so an absent element sets 0 whatever the key held before; the keyboard
  // key and the rate keep their values instead.
  key.persistent = flag ? 1 : 0;
  ReadCharacter(parser, keyboardKey, key.keyboardKey);
  ReadDouble(parser, rate, key.rate);
}

void ReadAnimation(vucXMLParser& parser, LiteConfiguration::Animation& animation) {
  ReadBool(parser, "default", animation.isDefault);
  ReadInt(parser, "pointing_index", animation.pointingIndex);
  const char* name = Text(parser, "name");
  if (!name) throw vucException(kAnimationName);
  try {
    animation.key.name = name;
    ReadAnimationKey(parser, "persistent", "keyboardkey", "rate", animation.key);
    // This name alone decides whether there is a cut-off part. Without it the other _cutoff
    // elements are not looked at.
    if (const char* cutoff = Text(parser, "name_cutoff")) {
      animation.hasCutoff = true;
      animation.cutoff = LiteConfiguration::AnimationKey();
      animation.cutoff.name = cutoff;
      ReadAnimationKey(parser, "persistent_cutoff", "keyboardkey_cutoff", "rate_cutoff",
                       animation.cutoff);
    }
  } catch (const std::bad_alloc&) {
    // Turned into a vucException here, since Guard would otherwise replace it with the object
    // level's text for unknown errors.
    throw vucException(kAnimationAllocation);
  }
}

void WarnOfConfiguration(const std::string& text);
std::string RateText(double rate);

void ReadObject(vucXMLParser& parser, LiteConfiguration::Object& object) {
  ReadString(parser, "name", object.name);
  ReadInt(parser, "target", object.target);
  vucXMLParserScope inObject(parser);
  // Only name and target lie directly in <object>, the rest is in <character>. An object without
  // that child keeps its defaults there and is still added to the list.
  if (!parser.FindChild("character")) return;
  ReadVector3(parser, "position", object.position);
  ReadVector3(parser, "DefaultRUDPos", object.defaultTrackingPosition);
  ReadOrientation(parser, "DefaultRUDOri", object.defaultTrackingOrientation);
  ReadOrientation(parser, "orientation", object.orientation);
  ReadVector3(parser, "scale", object.scale);
  // Only a scale of zero on all three axes is warned of, and the load goes on with it.
  if (object.scale.x == 0 && object.scale.y == 0 && object.scale.z == 0)
    WarnOfConfiguration(parser.GetSourceName() + ": scale in <object> '" + object.name +
                        "' is 0 0 0; the object shrinks to a point and is never seen");
  ReadBool(parser, "shadow", object.shadow);
  ReadString(parser, "scene", object.scene);
  ReadVector3(parser, "axis", object.axis);
  vucXMLParserScope inCharacter(parser);
  if (!parser.FindChild("animations")) return;
  vucXMLParserScope inAnimations(parser);
  while (parser.FindNextSibling("animation")) {
    LiteConfiguration::Animation animation;
    ReadAnimation(parser, animation);
    object.animations.push_back(std::move(animation));
    // Set by an animation actually read, so an empty <animations> element does not raise it.
    object.hasAnimations = true;
  }
}

// Every record element of the list element, read with `read` under its level.
template <class Record>
void ReadList(vucXMLParser& parser, const char* list, const char* item, const Level& level,
              void (*read)(vucXMLParser&, Record&), std::vector<Record>& records) {
  vucXMLParserScope inGraphics(parser);
  if (!parser.FindChild(list)) return;
  vucXMLParserScope inList(parser);
  // The search goes on from the record the parser stands on. A reader must therefore leave the
  // parser where it found it, which is why child elements are entered under a scope.
  while (parser.FindNextSibling(item)) {
    // A new record for every element, so that a field one light leaves out takes its default and
    // not the value of the light before it.
    Record record;
    Guard(level, [&] { read(parser, record); });
    records.push_back(std::move(record));
  }
}

// The section element of that name under the root; false when absent.
bool FindSection(vucXMLParser& parser, const char* name) {
  // Going back to the root makes the search independent of what was read last. On success the
  // parser stays on the section, and the reads that follow count on that.
  parser.ReturnToRoot();
  return parser.FindChild(name);
}

// A document read and parsed with the root path MRL; null when the file
// cannot be read, is empty or does not parse.
std::unique_ptr<vucXMLParser> ParseDocument(const std::string& text, const std::string& source) {
  if (text.empty()) return nullptr;
  auto parser = std::make_unique<vucXMLParser>();
  if (!parser->ParseText(text, kRootPath, source)) return nullptr;
  return parser;
}

// A parse that fails here only leaves a document out: the cause the parser
// records for it must not stand for a later failure that records none.
std::unique_ptr<vucXMLParser> ParseOptionalDocument(const std::string& text,
                                                    const std::string& source,
                                                    std::string* fault) {
  // Kept aside because the parse below may overwrite it; it is restored once the parser's own
  // cause has been cleared.
  const std::string earlier = FailureCause();
  std::unique_ptr<vucXMLParser> document = ParseDocument(text, source);
  if (document) return document;
  // Must come before the clear below, which drops the text taken here.
  if (fault) *fault = FailureCause().empty() ? source + ": it does not parse" : FailureCause();
  ClearFailureCause();
  if (!earlier.empty()) SetFailureCause(earlier);
  return nullptr;
}

std::unique_ptr<vucXMLParser> ReadDocument(const std::string& path) {
  std::string text;
  if (path.empty() || !ReadTextFile(path, text, 2)) return nullptr;
  // No fault text is asked for: a user file that does not parse is left out with no warning from
  // here, just like one that is missing.
  return ParseOptionalDocument(text, path, nullptr);
}

// Whether the text's first character, after a byte-order mark and blanks,
// opens markup.
bool StartsAsXml(const std::string& text) {
  // Searching backwards from position 0 tests the very start only. For a byte-order mark followed
  // by a line break and '<', start is 3 and first is 4. A text of blanks alone finds nothing and
  // gives false.
  const size_t start = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  const size_t first = text.find_first_not_of(" \t\r\n", start);
  return first != std::string::npos && text[first] == '<';
}

// A mistake the load goes on past, which the user must still learn of: one
// line of standard error after the program's name.
void WarnOfConfiguration(const std::string& text) {
  // The text is an argument and not the pattern, so a '%' in a file name is printed as it stands.
  LogConsoleError("%s: %s\n", ProgramName(ProgramProfile()).c_str(), text.c_str());
}

// A window size the window cannot take (none, negative, beyond an int, or
// more than the screen) ends the start: the user learns here which value of
// which file to change. A size no window takes becomes the cause the failed
// window gives (`fault`, one line then); one larger than the screen is warned
// of now, the start then ending with the render window's own text. `axis` 0
// is the width.
void WarnOfWindowSize(vucXMLParser& parser, const char* field, uint32_t value, int axis,
                      std::string& fault) {
  // A size the document does not give is not judged, as there is no text the user could change.
  const char* text = Text(parser, field);
  if (!text) return;
  const std::string head =
      parser.GetSourceName() + ": " + field + " in <window> is '" + text + "'; ";
  const char* first = text + std::strspn(text, " \t\r\n");
  // Stays 0 when the platform cannot tell the screen size; the comparison with the screen is then
  // left out.
  int screen[2] = {0, 0};
  // The sign is looked for in the text because the value may hide it: "-4294966656" wraps to 640,
  // which would pass as a common width.
  if (value == 0 || *first == '-' || value > static_cast<uint32_t>(INT32_MAX)) {
    // The unsigned reader takes "-640" as a size near 2^32; the window takes
    // its size as an int.
    const std::string line =
        head + (value == 0     ? "a window needs at least one pixel"
                : *first == '-' ? "a window size cannot be negative"
                                : "more than a window can have (at most 2147483647 pixels)");
    // The first fault is kept. The width is checked before the height, so with both wrong the user
    // is told of the width.
    if (fault.empty()) fault = line;
  } else if (vucPlatformWindow::GetScreenSize(screen[0], screen[1]) && screen[axis] > 0 &&
             value > static_cast<uint32_t>(screen[axis])) {
    WarnOfConfiguration(head + "more than the screen's " + std::to_string(screen[axis]) +
                        " pixels");
  }
}

// The runtime document the command line names. One that is missing, empty,
// a signed scene configuration, not XML, does not parse or has no MRL
// element is left out, and the start goes on as without it; the warning
// names the file and what is wrong with it.
std::unique_ptr<vucXMLParser> ReadRuntimeDocument(const std::string& path) {
  std::string text, fault;
  if (!ReadTextFile(path, text, 2)) {
    fault = UnreadableFileCause(path);
  } else if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
    // A file of blanks alone counts as empty too, so it does not reach the parser and gets a
    // plainer text.
    fault = path + ": the file is empty";
  } else if (StripConfigIntegrityHeader(text).size() != text.size()) {
    // The header is recognised by its removal: a text that comes back with another length had one.
    // This is tested before the parse, so the user learns what kind of file was given.
    fault = path + ": it is a signed scene configuration (a signature line before its XML), "
                   "not a runtime document";
  } else if (std::unique_ptr<vucXMLParser> document = ParseOptionalDocument(text, path, &fault)) {
    return document;
  } else if (!StartsAsXml(text)) {
    // Asked only after the parse has failed. It replaces the parser's cause with a plainer one;
    // for a text that does open with '<' the parser's cause stands.
    fault = path + ": it is not XML (its text does not start with '<')";
  }
  // Every failing branch above ends here with its fault set, as the one good branch has already
  // returned.
  WarnOfConfiguration(fault + "; starting without a runtime document");
  return nullptr;
}

// Joined as a sentence would have it: three names give "A, B or C", two give "A or B", and a
// single one stands alone.
std::string RunModeList() {
  std::string list;
  for (int32_t i = 0; i < kRunModeCount; ++i)
    list += (i == 0 ? "" : i + 1 == kRunModeCount ? " or " : ", ") + std::string(kRunModeNames[i]);
  return list;
}

// The run mode, required: a missing or unknown one ends the load, the cause
// naming the document, the field, the text and the accepted words.
void ReadRunMode(vucXMLParser& parser, const std::string& source, int32_t& mode) {
  const char* text = Text(parser, "runtime_mode");
  if (!text) {
    // The cause names the file and the remedy, while the exception carries only the short text
    // that the levels then build on.
    SetFailureCause(source + ": runtime_mode in <runtime> is missing; give one of " +
                    RunModeList());
    const std::string message = Format(kNoField, "runtime_mode");
    WriteProgress(message);
    throw vucException(message);
  }
  // The comparison is exact, unlike that of the fullscreen or light words: "normal" is refused
  // although "NORMAL" is a mode. That is why the cause asks for capitals.
  if (!RunModeFromName(text, mode)) {
    SetFailureCause(source + ": runtime_mode in <runtime> is not a run mode ('" + text +
                    "'); the run modes are " + RunModeList() + ", in capitals");
    WriteProgress(kBadValue);
    throw vucException(kBadValue);
  }
}

// Whether the whole text reads as a finite number (blanks around it allowed).
bool ReadsWholeAsNumber(const char* text) {
  char* end = nullptr;
  const double read = CStrToDouble(text, &end);
  while (end && std::isspace(static_cast<unsigned char>(*end))) ++end;
  // An end still at the start means that no number was read. "12 " passes, as the blanks were
  // skipped; "12x" stops at the x and fails. The cast above is needed because isspace must not get
  // a negative char.
  return end && end != text && *end == '\0' && std::isfinite(read);
}

std::string RateText(double rate) {
  char text[32];
  // Prints up to six significant digits without trailing zeros: 30 gives "30" and 29.97 gives
  // "29.97".
  std::snprintf(text, sizeof text, "%g", rate);
  return text;
}

// The render rate, read as every real is ("12x" reads 12). The frame loop
// takes its whole part as frames a second, so a rate of 0 up to one frame a
// second (no cap at all once made whole), beyond an int or not finite keeps the
// rate it had, with a warning; a negative rate is taken as read (the loop then
// does not pace). A text read only in part is warned of too.
void ReadRenderRate(vucXMLParser& parser, const std::string& source, double& rate) {
  // Read into a copy, so that a refused rate does not reach the setting.
  double read = rate;
  ReadDouble(parser, "render_FPS", read);
  const char* text = Text(parser, "render_FPS");
  if (!text) return;
  const std::string head = source + ": render_FPS in <runtime> is ";
  const bool number = ReadsWholeAsNumber(text);
  // The limits lie one past those of an int because only the whole part is counted: 2147483647.5
  // still becomes 2147483647. A rate of 0.5 fails here and the old one stays; "12x" passes as 12
  // and is warned of below.
  if (std::isfinite(read) && (read >= 1 || read < 0) && read < 2147483648.0 &&
      read > -2147483649.0) {
    rate = read;
    if (!number)
      WarnOfConfiguration(head + "not a number ('" + text + "'); " + RateText(read) + " is used");
    return;
  }
  // The loop counts frames a second in an int.
  const char* wrong =
      !number     ? "not a number"
      : read >= 1 ? "more than the frame loop can count (an int: at most 2147483647)"
      : read < 0  ? "less than the frame loop can count (an int: at least -2147483648)"
                  : "not a rate of at least 1 frame a second";
  // A value that is not finite is reported as not a number, because ReadsWholeAsNumber refuses it
  // too. The old rate is named so that the user knows what the program runs with.
  WarnOfConfiguration(head + wrong + " ('" + text + "'); it stays " + RateText(rate));
}

// The tracking rate, read as every real is; a text that does not read whole
// as a number is warned of with the rate it gives.
void ReadTrackingRate(vucXMLParser& parser, const std::string& source, double& rate) {
  // The rate is taken as read, with no limits checked here, unlike the render rate.
  ReadDouble(parser, "tracking_fps", rate);
  const char* text = Text(parser, "tracking_fps");
  if (text && !ReadsWholeAsNumber(text))
    WarnOfConfiguration(source + ": tracking_fps in <tracking> is not a number ('" + text +
                        "'); " + RateText(rate) + " is used");
}

}  // namespace

// The code is the position in kRunModeNames, the same that RunModeName turns back into text. On an
// unknown name the code is left as it was.
bool RunModeFromName(const std::string& name, int32_t& code) {
  for (int32_t i = 0; i < kRunModeCount; ++i) {
    if (name == kRunModeNames[i]) {
      code = i;
      return true;
    }
  }
  return false;
}

// Has the shape of a Converter, so that ReadConfField can use it. Small letters are accepted.
bool FullscreenModeFromName(const std::string& name, int32_t& code) {
  std::string word(name);
  ToUpperString(word);
  return FindWord(kFullscreenWords, word, code);
}

void RunModeName(int32_t code, std::string& name) {
  // A code outside the table still gives a printable word, so the array is not read past its ends.
  name = code >= 0 && code < kRunModeCount ? kRunModeNames[code] : "UNKNOWN";
}

// Lives on Load's stack, so the parsers go when Load ends, by return or by throw. The command and
// user documents are null when left out; main is set by the time Fill runs.
struct LiteConfiguration::Documents {
  std::unique_ptr<vucXMLParser> main, command, user;
  std::string commandSource;  ///< the command document's file, or its switch
};

LiteConfiguration::LiteConfiguration()
    : video_sender_file(kDefaultVideoSenderFile),
      video_sender_directory(kDefaultVideoSenderDirectory),
      window_pixel(kDefaultWindowPixel),
      scheme(kDefaultMaterialScheme),
      pixel(Ogre::PF_X8R8G8B8),
      viewport_mode(kDefaultViewportMode) {}

// Built at the first call. The language lets only one thread construct it, but later reads and
// writes of the fields are not locked here.
LiteConfiguration& LiteConfiguration::Instance() {
  static LiteConfiguration settings;
  return settings;
}

void LiteConfiguration::Load(const std::string& mainPath, const std::string& command,
                             const std::string& userPath) {
  Documents documents;
  std::string text, xml;
  bool ok = ReadTextFile(mainPath, text, 2);
  // Recorded before the throw at the end, whose short text does not tell the file or the reason.
  if (!ok) SetFailureCause(UnreadableFileCause(mainPath));
  if (ok && text.empty()) {
    SetFailureCause(mainPath + ": the file is empty");
    throw vucException(kLoadFailure);
  }
  // The check fills xml, and that text is parsed instead of the raw one. From here on a failed
  // step clears ok, the later steps are skipped and one throw below serves them all.
  ok = ok && CheckConfigIntegrity(mainPath, text, xml);
  if (ok) {
    documents.main = ParseDocument(xml, mainPath);
    ok = documents.main != nullptr;
  }
  if (ok && !command.empty()) {
    // Only the comparison uses the capitals. If no switch matches, the command is taken as a file
    // path in its original spelling.
    std::string upper(command);
    ToUpperString(upper);
    if (upper == "-T" || upper == "--TREE-GENERATOR") {
      WriteProgress("INFO: TreeGeneraor runtime mode demanded");
      documents.command = ParseDocument(kTreeGeneratorDocument, "-T");
      // A built-in document that does not parse ends the load, whereas a runtime file that cannot
      // be used leaves this pointer null and the load goes on.
      ok = documents.command != nullptr;
    } else if (upper == "-C" || upper == "--CAMERA-SELECTION") {
      WriteProgress("INFO: Forced camera selection window demanded");
      documents.command = ParseDocument(kCameraSelectionDocument, "-C");
      ok = documents.command != nullptr;
    } else {
      documents.command = ReadRuntimeDocument(command);
    }
    documents.commandSource = command;
  }
  // The result is not tested: a null user document only means that its section is not read.
  if (ok) documents.user = ReadDocument(userPath);
  if (!ok) throw vucException(kLoadFailure);
  Fill(documents);  // throws its own nested texts
}

void LiteConfiguration::Fill(Documents& documents) {
  vucXMLParser& main = *documents.main;
  vucXMLParser* command = documents.command.get();
  vucXMLParser* user = documents.user.get();
  Guard(kFill, [&] {
    // The runtime and tracking sections are taken from the command document alone; the same
    // sections in the main document are not looked at.
    if (command) {
      ReadRuntimeSection(*command, documents.commandSource);
      ReadTrackingSection(*command, documents.commandSource);
    }
    ReadRUDSection(main);
    ReadVideoCapSections(main, command);
    // The capture priority is the default of the thread priority, so this must follow both
    // videocap sections and precede the read below. With a capture priority of 1 and no field of
    // its own, the thread priority is 1 too.
    thread_priority_videocapture = video_capture_priority;
    const vusProgramProfile& profile = ProgramProfile();
    // The section is looked up again because the parser has moved on since the runtime fields were
    // read. The program's profile decides whether the field holds a priority name or an offset.
    if (command && FindSection(*command, "runtime"))
      ReadConfField(*command, "thread_priority_videocapture",
                    profile.captureThreadPriorityNames ? ThreadPriorityConverter
                                                       : PriorityOffsetConverter,
                    thread_priority_videocapture);
    if (user) ReadUserSection(*user);
    ReadVideoSendSection(main);
    ReadWindowSection(main);
    // Read after the main document's window section, so the command document has the last word.
    // Fullscreen and mirror below follow the same order.
    if (profile.vsyncFromConfiguration && command && FindSection(*command, "window"))
      ReadBool(*command, "vsync", vsync);
    if (command && FindSection(*command, "window")) ReadFullscreenField(*command);
    ReadMediaSection(main);
    ReadRenderingSection(main);
    if (command && FindSection(*command, "rendering")) ReadBool(*command, "mirror", mirror);
    ReadGraphicsSection(main);
    // Comes last, so the program's own reader finds the common fields filled and can replace them.
    if (profile.readConfiguration) profile.readConfiguration(main, command, *this);
  });
}

void LiteConfiguration::ReadRuntimeSection(vucXMLParser& parser, const std::string& source) {
  if (!FindSection(parser, "runtime")) return;
  Guard(kRuntime, [&] {
    // The one field this section must have. The others keep their values when they are absent.
    ReadRunMode(parser, source, runtime_mode);
    ReadConfField(parser, "priority_class", ProcessPriorityConverter, priority_class);
    ReadConfField(parser, "thread_priority_main", ThreadPriorityConverter, thread_priority_main);
    ReadConfField(parser, "thread_priority_RUD", ThreadPriorityConverter, thread_priority_RUD);
    ReadRenderRate(parser, source, render_FPS);
    ReadBool(parser, "camera_auto_selection", camera_auto_selection);
  });
}

void LiteConfiguration::ReadOwnSectionFields(const char* section, vucXMLParser& parser) {
  // Lets a program read extra fields of its own while the parser still stands on the section. A
  // program without such a reader skips this.
  if (const auto& read = ProgramProfile().readSectionFields) read(section, parser);
}

void LiteConfiguration::ReadTrackingSection(vucXMLParser& parser, const std::string& source) {
  if (!FindSection(parser, "tracking")) return;
  Guard(kTracking, [&] {
    ReadTrackingRate(parser, source, tracking_fps);
    ReadOwnSectionFields("tracking", parser);
  });
}

void LiteConfiguration::ReadRUDSection(vucXMLParser& parser) {
  if (!FindSection(parser, "RUD")) return;
  Guard(kRUD, [&] {
    ReadBool(parser, "centimeters", centimeters);
    ReadString(parser, "scenario", scenario);
  });
}

void LiteConfiguration::ReadVideoCapSections(vucXMLParser& main, vucXMLParser* command) {
  // Both documents fill the same fields, the command document second. It therefore overrides field
  // by field, and what it leaves out stays as the main document gave it.
  if (FindSection(main, "videocap")) Guard(kVideoCapMain, [&] { ReadVideoCapFields(main); });
  if (command && FindSection(*command, "videocap"))
    Guard(kVideoCapCommand, [&] { ReadVideoCapFields(*command); });
}

void LiteConfiguration::ReadVideoCapFields(vucXMLParser& parser) {
  Guard(kVideoCapFields, [&] {
    ReadBool(parser, "video_capture_deprecated", video_capture_deprecated);
    // Both forms fill the same priority field, once as a plain number and once through the offset
    // converter, where a bad text ends the load and an absent one is noted.
    if (form.ownFieldLists) {
      ReadInt(parser, "video_capture_num_driver", video_capture_num_driver);
      ReadInt(parser, "video_capture_priority", video_capture_priority);
    } else {
      ReadConfField(parser, "video_capture_priority", PriorityOffsetConverter,
                    video_capture_priority);
    }
    ReadInt(parser, "video_capture_delay", video_capture_delay);
    ReadDouble(parser, "video_capture_resynchro_period", video_capture_resynchro_period);
    ReadInt(parser, "video_capture_width", video_capture_width);
    ReadInt(parser, "video_capture_height", video_capture_height);
    ReadBool(parser, "video_capture_rate_is_dynamic", video_capture_rate_is_dynamic);
    if (!form.ownFieldLists) ReadDouble(parser, "video_capture_rate", video_capture_rate);
    ReadInt(parser, "video_capture_interlaced", video_capture_interlaced);
    ReadOwnSectionFields("videocap", parser);
  });
}

void LiteConfiguration::ReadFullscreenField(vucXMLParser& parser) {
  if (!form.booleanFullscreen) {
    ReadConfField(parser, "fullscreen", FullscreenModeFromName, fullscreen);
    return;
  }
  // Begins with the present setting, so a TRUE from the main document survives a command document
  // that has no such element. This form knows only on and off: PROHIBITED counts as off and comes
  // out as FULLSCREEN_FALSE.
  bool on = fullscreen == FULLSCREEN_TRUE;
  ReadBool(parser, "fullscreen", on);
  fullscreen = on ? FULLSCREEN_TRUE : FULLSCREEN_FALSE;
}

void LiteConfiguration::ReadUserSection(vucXMLParser& parser) {
  if (!FindSection(parser, "user")) return;
  // The one value SaveUserFile writes, under the same names.
  Guard(kUser, [&] { ReadString(parser, "camera", camera); });
}

void LiteConfiguration::ReadVideoSendSection(vucXMLParser& parser) {
  if (!FindSection(parser, "videosend")) return;
  Guard(kVideoSend, [&] {
    // Records that the section exists, even when it is empty.
    videosend_given = true;
    ReadInt(parser, "video_sender_priority", video_sender_priority);
    ReadInt(parser, "video_sender_width", video_sender_width);
    ReadInt(parser, "video_sender_height", video_sender_height);
    ReadInt(parser, "video_sender_bit_rate", video_sender_bit_rate);
    ReadDouble(parser, "video_sender_rate", video_sender_rate);
    ReadCharacter(parser, "video_sender_trigger_key", video_sender_trigger_key);
    std::string module;
    // The default is set first and the document's own name, if there is one, replaces it. For a
    // module called Lounge the default is "Lounge.mov".
    video_sender_file = GetEngineModuleName(module) == 0 ? module + ".mov" : ".mov";
    ReadString(parser, "video_sender_file", video_sender_file);
    std::string documents;
    if (GetDocumentsDirectory(documents) == 0) {
      // The folder name is appended directly, so the separator has to be there. "D:/Docs" becomes
      // "D:/Docs/MiradorLounge/" once the separators are made alike below.
      EnsureTrailingSeparator(documents);
      video_sender_directory = documents + kVideoSenderFolder;
    } else {
      if (ProgramProfile().senderLocationLine)
        LogConsole("%s\n", kNoSenderLocation);
      else
        WriteProgress(kNoSenderLocation);
      video_sender_directory.clear();  // the current folder
    }
    ReadString(parser, "video_sender_directory", video_sender_directory);
    NormalisePathSeparators(video_sender_directory);
    // Testing for '/' alone is enough after the normalising. An empty directory must stay empty: a
    // lone '/' would mean the root instead of the current folder.
    if (!video_sender_directory.empty() && video_sender_directory.back() != '/')
      video_sender_directory += '/';
  });
}

void LiteConfiguration::ReadWindowSection(vucXMLParser& parser) {
  if (!FindSection(parser, "window")) return;
  Guard(kWindow, [&] {
    ReadString(parser, "title", title);
    ReadFullscreenField(parser);
    ReadUnsigned(parser, "color", color);
    if (ProgramProfile().vsyncFromConfiguration) ReadBool(parser, "vsync", vsync);
    ReadUnsigned(parser, "fsaa", fsaa);
    ReadBool(parser, "gamma", gamma);
    ReadString(parser, "pixel", window_pixel);
    ReadUnsigned(parser, "height", height);
    ReadUnsigned(parser, "width", width);
    if (!form.ownFieldLists) ReadBool(parser, "keepratio", keepratio);
  });
  // Cleared first because WarnOfWindowSize keeps a fault that is already there. The sizes are
  // checked only after both are read, with the parser still on the section.
  window_size_fault.clear();
  WarnOfWindowSize(parser, "width", width, 0, window_size_fault);
  WarnOfWindowSize(parser, "height", height, 1, window_size_fault);
}

void LiteConfiguration::ReadMediaSection(vucXMLParser& parser) {
  if (!FindSection(parser, "media")) return;
  Guard(kMedia, [&] {
    vucXMLParserScope inMedia(parser);
    if (!parser.FindChild("locations")) return;
    while (const char* location = parser.NextValue("location")) {
      // An empty location ends the list, and those after it are not read.
      if (!*location) break;
      locations.emplace_back(location);
    }
  });
}

void LiteConfiguration::ReadRenderingSection(vucXMLParser& parser) {
  if (!FindSection(parser, "rendering")) return;
  Guard(kRendering, [&] {
    ReadBool(parser, "mirror", mirror);
    // Has a level of its own, so that a wrong or missing word is reported as a filtering error
    // within the rendering section.
    Guard(kFiltering, [&] { ReadTextureFiltering(parser, filtering); });
    ReadUnsigned(parser, "anisotropy", anisotropy);
    ReadColour(parser, "ambient", ambient);
    ReadString(parser, "scheme", scheme);
    Guard(kPixel, [&] { ReadWord(parser, "pixel", kPixelWords, pixel); });
    ReadDouble(parser, "near", near_distance);
    ReadDouble(parser, "far", far_distance);
    // Compared after both reads, so a given near is also held against a default far. Equal
    // distances are warned of too, and the load goes on.
    if (near_distance >= far_distance)
      WarnOfConfiguration(parser.GetSourceName() + ": near in <rendering> is " +
                          RateText(near_distance) + ", not less than far (" +
                          RateText(far_distance) + ")");
    vucXMLParserScope inRendering(parser);
    if (parser.FindChild("viewport")) {
      // Tells a viewport that was given from one left at its defaults, even if the element is
      // empty. shadows_given does the same for the shadows.
      viewport_given = true;
      ReadString(parser, "mode", viewport_mode);
      ReadDouble(parser, "left", viewport_left);
      ReadDouble(parser, "top", viewport_top);
      ReadDouble(parser, "width", viewport_width);
      ReadDouble(parser, "height", viewport_height);
      if (!form.ownFieldLists) {
        ReadBool(parser, "keepratio", viewport_keepratio);
        ReadString(parser, "calibration", viewport_calibration);
      }
      ReadOwnSectionFields("viewport", parser);
    }
    if (parser.FindChild("shadow")) {
      shadows_given = true;
      // An absent technique keeps the present one, while an unknown word ends the load.
      Guard(kShadowTechnique,
            [&] { ReadWord(parser, "technique", kShadowWords, shadow_technique); });
      ReadUnsigned(parser, "size", shadow_size);
      ReadColour(parser, "color", shadow_color);
      ReadBool(parser, "debug", shadow_debug);
    }
  });
}

void LiteConfiguration::ReadGraphicsSection(vucXMLParser& parser) {
  if (!FindSection(parser, "graphics")) return;
  Guard(kGraphics, [&] {
    // All three lists are optional. The order of the elements in the document becomes the order in
    // the vectors.
    ReadList(parser, "lights", "light", kLight, ReadLight, lights);
    ReadList(parser, "decors", "decor", kDecor, ReadDecor, decors);
    ReadList(parser, "objects", "object", kObject, ReadObject, objects);
  });
}

void LiteConfiguration::SaveUserFile(const std::string& path) const {
  vucXMLParser document;
  // Builds the same root and section that ReadUserSection looks for, so the next load finds the
  // camera again.
  document.NewDocument(kRootPath);
  document.AddChild("user");
  document.AddValue("camera", camera.c_str(), -1);
  std::string text;
  // When the document cannot be printed the file is not touched. A failure of either step is
  // reported and not thrown, so the caller goes on without knowing of it.
  if (!document.Print(text) || !WriteTextFile(text, path, 2)) {
    WriteProgress(kUserFileNotSaved + path);
    // A program with no progress output of its own gets the failure as a line of standard error as
    // well.
    if (!ProgramProfile().progress)
      LogConsoleError("%s: %s\n", ProgramName(ProgramProfile()).c_str(),
                      Format(kUserFileNotWritten, path).c_str());
  }
}
