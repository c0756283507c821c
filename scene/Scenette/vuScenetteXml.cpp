/*
 * Turns scene XML text into a vucScenette and a vucScenette back into XML, by way of TinyXML
 * documents in memory. ReadDocument parses the text, checks the version, clears the scene if
 * asked, and lets Reader fill it section by section. A 0.1 document is first rebuilt by Converter
 * as a 0.2 document, so one Reader serves both versions. Writing goes the other way: BuildDocument
 * makes a 0.2 tree and PrintScenetteXml prints it. Failures are logged and thrown as Exception,
 * and nothing is rolled back, so a scene may be left partly filled when a later section fails.
 */
#include "scene/Scenette/vuScenetteXml.h"

#include <tinyxml.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "core/Base/vuTextFile.h"
#include "core/Configuration/vuXMLParser.h"
#include "core/Log/vuLogConsole.h"
#include "core/System/vuFile.h"
#include "platform/vuPlatformFileSystem.h"
#include "scene/Scenette/vuScenette.h"
#include "scene/Scenette/vuScenetteKeys.h"
#include "scene/Scenette/vuScenettePath.h"

namespace {

using namespace vuScenette;

// Texts carried by the exception itself. They do not name the file; the kCause formats below do,
// and go to the log.
const char kReadFailure[] = "Scene read failure";
const char kInvalidXml[] = "Invalid XML";
const char kUnknownVersion[] = "Unknow version";
const char kWriteFailure[] = "Scene write failure";
// Diagnostics: one line on standard error beside each failure; the failures
// the format leaves open carry the same text in their exception.
const char kCauseParseError[] = "Scene file '%s' is not well-formed XML: %s (line %d, column %d)";
// Takes a string and an int, so it cannot go through Fail, which supplies two strings;
// ReadDocument formats it itself.
const char kCauseTooDeep[] = "Scene file '%s' nests elements deeper than %d levels";
// Has a single %s although Fail passes two strings; snprintf ignores surplus arguments.
const char kCauseReadFailure[] = "Scene file '%s' cannot be read";
const char kCauseNoScene[] = "Scene file '%s' has no \"scene\" element";
const char kCauseUnknownVersion[] = "Scene file '%s' has the unknown version \"%s\"";
const char kCauseWriteFailure[] = "Scene file '%s' cannot be written";
const char kMissingAttribute[] = "Scene file '%s', line %d: element \"%s\" has no \"%s\" attribute";

// Handed to MakeUniqueName for the node that ReadScene puts above the nodes of a file.
const char kGeneratedNodePrefix[] = "VU/Scenette/Node3D/";
const char kVersion01[] = "0.1";
const char kVersion02[] = "0.2";

// The two sections of named texts: section, element, attribute of the text.
struct NamedTexts {
  const char* section;
  const char* element;
  const char* text;
};
// Reader and writer share these entries, so both agree on the format: with kSounds, a "sounds"
// section holds "sound" elements whose "file" attribute is the text stored under the name.
const NamedTexts kSounds = {"sounds", "sound", "file"};
const NamedTexts kMaterials = {"materials", "material", "template"};

/// Element and attribute texts of the failures the format leaves open.
std::string MissingAttributeMessage(const std::string& source, const TiXmlElement* element,
                                    const char* name) {
  char text[2048];
  // A message longer than 2047 characters is cut here but stays terminated.
  std::snprintf(text, sizeof text, kMissingAttribute, source.c_str(), element->Row(),
                element->Value(), name);
  return text;
}

/// Throws the message after its one-line cause on standard error.
[[noreturn]] void Fail(const char* message, const char* causeFormat, const std::string& source,
                       const std::string& detail = std::string()) {
  char line[2048];
  // The detail is passed even when the format has no place for it. Overlong text is cut, not
  // overrun.
  std::snprintf(line, sizeof line, causeFormat, source.c_str(), detail.c_str());
  LogConsoleProgramError("%s\n", line);
  throw Exception(message);
}

// Casting a double beyond the float range is undefined in C++, so such values become infinities
// first: 1e39 is above FLT_MAX (about 3.4e38) and gives INFINITY. A NaN fails both comparisons and
// goes through the cast.
float DoubleToFloat(double value) {
  if (value > FLT_MAX) return INFINITY;
  if (value < -FLT_MAX) return -INFINITY;
  return static_cast<float>(value);
}

/// A time attribute: absent or not a number gives 0.
float ReadTime(const TiXmlElement* element) {
  double time = 0;
  TextToDouble(element->Attribute("time"), time);
  return DoubleToFloat(time);
}

/// The C library's text-to-integer reading, clamped to 32 bits.
int32_t ReadInteger(const char* text) {
  if (!text) return 0;
  // strtol stops at the first character that does not fit, so "12abc" gives 12 and "abc" gives 0.
  // Where long has 64 bits, "3000000000" is read whole and the clamp below brings it to
  // 2147483647; a plain cast could change its sign.
  const long value = std::strtol(text, nullptr, 10);
  return static_cast<int32_t>(std::min<long>(std::max<long>(value, INT32_MIN), INT32_MAX));
}

template <class T>
T ParseAs(const char* text, T initial) {
  // The Any is seeded with the initial value, so it already holds a T when the text is parsed. A
  // null text hands the initial value back, which lets callers pass an absent attribute directly.
  Any value(initial);
  if (text) value.parse(text);
  return value.cast<T>();
}

// Parses each attribute into the entry the table returns for its name instead of assigning a new
// string value. Callers set skipName where "name" is the key under which the node or object is
// stored and not one of its properties.
void ParseAttributesInto(const TiXmlElement* element, PropertyTable& table, bool skipName) {
  for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next()) {
    if (skipName && a->NameTStr() == "name") continue;
    table[a->NameTStr()].parse(a->ValueStr());
  }
}

// Fills a scene from a 0.2 tree. The scene, the source name and the importer list are held by
// reference and must outlive the Reader; the prefix is copied. The prefix is put before the names
// of animations, tracks, nodes, objects, sounds and materials, and before scenario targets.
class Reader {
 public:
  Reader(vucScenette& scene, const std::string& source, const std::string& prefix,
         const std::vector<std::string>& importers)
      : m_scene(scene), m_source(source), m_prefix(prefix), m_importers(importers) {}

  // Version 0.2.
  void ReadScene(const TiXmlElement* scene, const Vector3<float>& position,
                 const Vector3<float>& scale, const Vector4<float>& orientation,
                 const std::string& importDirectory) {
    // The sections are independent and may be absent. FirstChildElement picks the first one of a
    // name, so a second "settings" element would be ignored. They are read in the order of this
    // code, whatever their order in the file.
    if (const TiXmlElement* settings = scene->FirstChildElement("settings")) {
      if (const TiXmlElement* e = settings->FirstChildElement("environment"))
        ParseAttributesInto(e, m_scene.environment, false);
      if (const TiXmlElement* e = settings->FirstChildElement("shadow"))
        ParseAttributesInto(e, m_scene.shadow, false);
    }
    if (const TiXmlElement* imports = scene->FirstChildElement("imports"))
      for (const TiXmlElement* e = imports->FirstChildElement("import"); e;
           e = e->NextSiblingElement("import"))
        ReadImport(e, importDirectory);
    if (const TiXmlElement* animations = scene->FirstChildElement("animations"))
      for (const TiXmlElement* e = animations->FirstChildElement("animation"); e;
           e = e->NextSiblingElement("animation"))
        ReadAnimation(e);
    if (const TiXmlElement* tracks = scene->FirstChildElement("tracks"))
      for (const TiXmlElement* e = tracks->FirstChildElement("track"); e;
           e = e->NextSiblingElement("track"))
        ReadTrack(e);
    if (const TiXmlElement* nodes = scene->FirstChildElement("nodes")) {
      // The nodes of the file hang below one generated node, so the position, scale and
      // orientation given by the caller place the file as a whole and leave the values of its own
      // nodes alone. Without a "nodes" section no such node is made.
      Node3D& top = m_scene.root.child(MakeUniqueName(kGeneratedNodePrefix, ""));
      top.setPosition(position);
      top.setScale(scale);
      top.setOrientation(orientation);
      for (const TiXmlElement* e = nodes->FirstChildElement("node"); e;
           e = e->NextSiblingElement("node"))
        ReadNode(e, top);
    }
    if (const TiXmlElement* scenario = scene->FirstChildElement("scenario")) {
      // Actions are collected here and handed over in one call, so one without "op" or "target"
      // throws before the scene's actions are touched. An empty "scenario" element still hands
      // over an empty list.
      vucScenette::ActionList actions;
      for (const TiXmlElement* e = scenario->FirstChildElement("action"); e;
           e = e->NextSiblingElement("action")) {
        Action action;
        action.time = ReadTime(e);
        action.op = Required(e, "op");
        // Node and object names got the same prefix, so the target has to carry it too in order to
        // match them.
        action.target = m_prefix + Required(e, "target");
        if (const char* data = e->Attribute("data")) action.data = data;
        actions.push_back(action);
      }
      m_scene.setActions(actions);
    }
    ReadNamedTexts(scene, kSounds, m_scene.sounds);
    ReadNamedTexts(scene, kMaterials, m_scene.materials);
  }

  /// The attribute's text; a clear failure naming the element when absent.
  const char* Required(const TiXmlElement* element, const char* name) const {
    // Only a missing attribute fails; one with empty text passes. The returned pointer belongs to
    // the document and is valid no longer than its element.
    const char* text = element->Attribute(name);
    if (!text) {
      const std::string message = MissingAttributeMessage(m_source, element, name);
      LogConsoleProgramError("%s\n", message.c_str());
      throw Exception(message);
    }
    return text;
  }

  const std::string& Source() const { return m_source; }

 private:
  /// Sounds and materials: a prefixed name and a text per element.
  void ReadNamedTexts(const TiXmlElement* scene, const NamedTexts& kind,
                      std::map<std::string, std::string>& texts) {
    if (const TiXmlElement* section = scene->FirstChildElement(kind.section))
      for (const TiXmlElement* e = section->FirstChildElement(kind.element); e;
           e = e->NextSiblingElement(kind.element)) {
        const std::string name = m_prefix + Required(e, "name");
        // A name that is already in the map, from this file or an earlier one, gets the new text.
        texts[name] = Required(e, kind.text);
      }
  }

  void ReadImport(const TiXmlElement* e, const std::string& importDirectory) {
    Import record;
    // The record's own defaults serve as initial values, so an absent attribute leaves them in
    // place.
    record.position = ParseAs(e->Attribute("position"), record.position);
    record.orientation = ParseAs(e->Attribute("orientation"), record.orientation);
    record.scale = ParseAs(e->Attribute("scale"), record.scale);
    std::string path = Required(e, "scene");
    NormalisePathSeparators(path);
    // A relative path is taken from the directory of the importing file. The two are joined
    // without adding a separator, so the directory has to end in one: "a/b/" and "c.xml" give
    // "a/b/c.xml". With an empty directory the path stays as written.
    record.scene = importDirectory.empty() || IsAbsolutePath(path) ? path : importDirectory + path;
    if (const char* prefix = e->Attribute("prefix")) record.prefix = prefix;
    // The import is recorded here, not loaded. The record keeps a copy of the chain of importing
    // files, because the list behind m_importers may be gone by the time the record is used.
    record.importers = m_importers;
    m_scene.imports.push_back(record);
  }

  void ReadAnimation(const TiXmlElement* e) {
    Animation& animation = m_scene.animation(m_prefix + Required(e, "name"));
    const char* loop = e->Attribute("loop");
    // An absent "loop" or "length" is written as false or -1 instead of being skipped, so a value
    // the animation already held does not survive.
    animation.loop = loop ? ParseAs(loop, animation.loop) : false;
    const char* length = e->Attribute("length");
    animation.length = length ? ParseAs(length, animation.length) : -1.0f;
    for (const TiXmlElement* b = e->FirstChildElement("bind"); b;
         b = b->NextSiblingElement("bind")) {
      // Starts from a default Binding, so an absent "mode" or "loop" keeps its default. WriteBind
      // relies on this when it leaves out options equal to those of a fresh Binding.
      Binding bind;
      if (const char* target = b->Attribute("target")) bind.target = target;
      bind.attribute = Required(b, "attribute");
      bind.track = Required(b, "track");
      if (const char* mode = b->Attribute("mode")) bind.mode = ParseAs(mode, bind.mode);
      if (const char* loopText = b->Attribute("loop")) bind.loop = ParseAs(loopText, false);
      // Attributes other than the five fixed ones become options made from their text: weight="2"
      // gives the option "weight" with the text 2. WriteBind has the same list of five names, and
      // the two must change together.
      for (const TiXmlAttribute* a = b->FirstAttribute(); a; a = a->Next()) {
        const std::string& name = a->NameTStr();
        if (name != "target" && name != "attribute" && name != "track" && name != "mode" &&
            name != "loop")
          bind.options[name] = Any(a->ValueStr());
      }
      animation.binds.push_back(bind);
    }
  }

  void ReadTrack(const TiXmlElement* e) {
    Track& track = m_scene.track(m_prefix + Required(e, "name"));
    for (const TiXmlElement* key = e->FirstChildElement("key"); key;
         key = key->NextSiblingElement("key")) {
      const float time = ReadTime(key);
      // The value gets a std::string of its own, because the attribute's characters belong to the
      // document and die with it. It stays text here; a 0.2 track does not state the type of its
      // keys.
      track.emplace(time, Any(std::string(Required(key, "value"))));
    }
  }

  void ReadNode(const TiXmlElement* e, Node3D& parent) {
    Node3D& node = parent.child(m_prefix + Required(e, "name"));
    // Properties are set before objects and children are read; "name" is left out because it is
    // the node's key in its parent.
    ParseAttributesInto(e, node, true);
    if (const TiXmlElement* objects = e->FirstChildElement("objects"))
      for (const TiXmlElement* o = objects->FirstChildElement(); o; o = o->NextSiblingElement())
        ReadObject(o, node);
    if (const TiXmlElement* nodes = e->FirstChildElement("nodes"))
      for (const TiXmlElement* child = nodes->FirstChildElement("node"); child;
           child = child->NextSiblingElement("node"))
        ReadNode(child, node);
  }

  void ReadObject(const TiXmlElement* e, Node3D& node) {
    const std::string& kind = e->ValueStr();
    // Holds a fresh object of the kind named by the element. An unknown kind returns before "name"
    // is asked for, so such an element is skipped without an error and adds nothing to the node.
    std::unique_ptr<Object> defaults;
    if (kind == "entity")
      defaults.reset(new Entity());
    else if (kind == "light")
      defaults.reset(new Light());
    else if (kind == "particle")
      defaults.reset(new Particle());
    else if (kind == "camera")
      defaults.reset(new Camera());
    else
      return;
    Object& object = node.object(m_prefix + Required(e, "name"));
    // Gives the object its kind and that kind's defaults. This must come before the attributes are
    // parsed, or it would overwrite them.
    object.assign(*defaults);
    ParseAttributesInto(e, object, true);
    // Customs belong to entities; for the other kinds "custom" children are not looked at.
    if (object.kind() != typeid(Entity)) return;
    for (const TiXmlElement* c = e->FirstChildElement("custom"); c;
         c = c->NextSiblingElement("custom")) {
      Entity::Custom custom;
      if (const char* sub = c->Attribute("sub")) custom.sub = sub;
      // An absent or non-numeric id gives 0, and an absent value below gives four zeros; neither
      // is an error.
      custom.id = ReadInteger(c->Attribute("id"));
      custom.value = ParseAs(c->Attribute("value"), Vector4<float>{0, 0, 0, 0});
      object.getCustoms().push_back(custom);
    }
  }

  vucScenette& m_scene;
  const std::string& m_source;
  const std::string m_prefix;
  const std::vector<std::string>& m_importers;
};

/// Appends a new element, owned by the parent.
TiXmlElement* AddElement(TiXmlNode& parent, const std::string& name) {
  return parent.LinkEndChild(new TiXmlElement(name))->ToElement();
}

/// Appends the element when it has children; drops it otherwise.
void AddIfFilled(TiXmlNode& parent, std::unique_ptr<TiXmlElement> element) {
  // release() passes ownership to the parent. An element without children stays with the
  // unique_ptr and is deleted on return.
  if (element->FirstChild()) parent.LinkEndChild(element.release());
}

// Version 0.1, converted into a new 0.2 document.
class Converter {
 public:
  explicit Converter(const Reader& reader) : m_reader(reader) {}

  void Convert(const TiXmlElement* old, TiXmlDocument& document) {
    TiXmlElement* scene = AddElement(document, "scene");
    scene->SetAttribute("version", kVersion02);
    if (const TiXmlElement* animations = old->FirstChildElement("animations"))
      ConvertAnimations(animations, *AddElement(*scene, "animations"));
    if (const TiXmlElement* tracks = old->FirstChildElement("tracks"))
      ConvertTracks(tracks, *AddElement(*scene, "tracks"));
    // ConvertNodes makes its own "objects" and "nodes" elements, so it gets the scene element
    // itself, unlike the two calls above.
    if (const TiXmlElement* nodes = old->FirstChildElement("nodes")) ConvertNodes(nodes, *scene);
  }

 private:
  const char* Required(const TiXmlElement* e, const char* name) const {
    // Going through the Reader gives the same error text, with the source name and the row of the
    // old element, which was parsed from the file; the new elements have no place in it.
    return m_reader.Required(e, name);
  }

  void ConvertAnimations(const TiXmlElement* old, TiXmlElement& animations) {
    for (const TiXmlElement* a = old->FirstChildElement("animation"); a;
         a = a->NextSiblingElement("animation")) {
      // Just the name and the binds are carried over. With no "loop" or "length" here,
      // ReadAnimation gives the animation false and -1.
      TiXmlElement* animation = AddElement(animations, "animation");
      animation->SetAttribute("name", Required(a, "name"));
      for (const TiXmlElement* b = a->FirstChildElement("bind"); b;
           b = b->NextSiblingElement("bind")) {
        TiXmlElement* bind = AddElement(*animation, "bind");
        // What 0.1 calls "animable" is "target" in 0.2, and it is required here although
        // ReadAnimation accepts a bind without it.
        bind->SetAttribute("target", Required(b, "animable"));
        std::string attribute = Required(b, "attribute");
        // Two attribute names changed: "translation" becomes the Position key and "rotation" the
        // Orientation key. Other names pass unchanged.
        if (attribute == "translation") attribute = vuScenetteKey::Position;
        if (attribute == "rotation") attribute = vuScenetteKey::Orientation;
        bind->SetAttribute("attribute", attribute);
        bind->SetAttribute("track", Required(b, "track"));
        if (const char* mode = b->Attribute("mode")) bind->SetAttribute("mode", mode);
      }
    }
  }

  // Maps a 0.1 track type to the key attributes that hold its value. Slots beyond those in use are
  // null, so code must go by count: "float2" has count 2 and uses f1 and f2.
  struct KeyType {
    const char* type;
    const char* attributes[4];
    int count;  // float components; 0: the single attribute's text as it stands
  };

  void ConvertTracks(const TiXmlElement* old, TiXmlElement& tracks) {
    static const KeyType kTypes[] = {
        {"float", {"f"}, 1},
        {"float2", {"f1", "f2"}, 2},
        {"float3", {"f1", "f2", "f3"}, 3},
        {"float4", {"f1", "f2", "f3", "f4"}, 4},
        {"bool", {"b"}, 0},
        {"int", {"i"}, 0},
        {"string", {"s"}, 0},
    };
    for (const TiXmlElement* t = old->FirstChildElement("track"); t;
         t = t->NextSiblingElement("track")) {
      TiXmlElement* track = AddElement(tracks, "track");
      track->SetAttribute("name", Required(t, "name"));
      const std::string typeName = Required(t, "type");
      // Stays null for a type not in the table. The keys are then written without "value", and
      // ReadTrack's Required throws on the first of them, so such a track loads only if it has no
      // keys.
      const KeyType* type = nullptr;
      for (const KeyType& candidate : kTypes)
        if (typeName == candidate.type) type = &candidate;
      for (const TiXmlElement* k = t->FirstChildElement("key"); k;
           k = k->NextSiblingElement("key")) {
        TiXmlElement* key = AddElement(*track, "key");
        // The time is required in 0.1, whereas ReadTime takes an absent one as 0.
        key->SetAttribute("time", FloatToText(ParseAs(Required(k, "time"), 0.0f)));
        // A key of another type has no value to give.
        if (type) key->SetAttribute("value", KeyValue(k, *type));
      }
    }
  }

  // Turns the separate component attributes into one text. For "float3" with f1="1", f2="2",
  // f3="3" the loop joins "1 2 3", which is parsed as a Vector3 and printed again, so converted
  // values have the same text form as those the writer makes.
  std::string KeyValue(const TiXmlElement* key, const KeyType& type) const {
    // "bool", "int" and "string" have one attribute, whose text is copied unchanged.
    if (type.count == 0) return Required(key, type.attributes[0]);
    std::string joined;
    for (int i = 0; i < type.count; ++i) {
      if (i) joined += ' ';
      joined += Required(key, type.attributes[i]);
    }
    // Count is 1 to 4 here, since 0 has returned above; the default case is therefore the
    // four-component one.
    switch (type.count) {
      case 1: return FloatToText(ParseAs(joined.c_str(), 0.0f));
      case 2: return Any(ParseAs(joined.c_str(), Vector2<float>{})).toString();
      case 3: return Any(ParseAs(joined.c_str(), Vector3<float>{})).toString();
      default: return Any(ParseAs(joined.c_str(), Vector4<float>{})).toString();
    }
  }

  /// A 0.1 "nodes" element: its objects, then its nodes, into the new parent.
  void ConvertNodes(const TiXmlElement* old, TiXmlElement& parent) {
    // Built apart from the parent, because it is known only after the loop whether there is
    // anything to put in it.
    std::unique_ptr<TiXmlElement> objects(new TiXmlElement("objects"));
    for (const TiXmlElement* o = old->FirstChildElement(); o; o = o->NextSiblingElement()) {
      const std::string& kind = o->ValueStr();
      // In 0.1 objects and "node" elements are siblings under one "nodes" element. This pass picks
      // the objects and the loop further down picks the nodes, so each lands in its own 0.2
      // container.
      if (kind != "entity" && kind != "light" && kind != "particle") continue;
      TiXmlElement* object = AddElement(*objects, kind);
      // A light carries over its name alone; an entity also needs "mesh" and a particle
      // "template", and lacking one is an error.
      object->SetAttribute("name", Required(o, "name"));
      if (kind == "entity") object->SetAttribute("mesh", Required(o, "mesh"));
      if (kind == "particle") object->SetAttribute("template", Required(o, "template"));
    }
    AddIfFilled(parent, std::move(objects));

    std::unique_ptr<TiXmlElement> nodes(new TiXmlElement("nodes"));
    for (const TiXmlElement* n = old->FirstChildElement("node"); n;
         n = n->NextSiblingElement("node")) {
      TiXmlElement* node = AddElement(*nodes, "node");
      node->SetAttribute("name", Required(n, "name"));
      node->SetAttribute("visible", Required(n, "visible"));
      // The pose's child elements become attributes of the node, which is where
      // ParseAttributesInto looks for them.
      if (const TiXmlElement* pose = n->FirstChildElement("pose")) {
        PoseAttribute(pose, "position", *node);
        PoseAttribute(pose, "scale", *node);
        PoseAttribute(pose, "orientation", *node);
      }
      // The inner "nodes" element holds this node's objects as well as its children, and both end
      // up below the new node.
      if (const TiXmlElement* inner = n->FirstChildElement("nodes")) ConvertNodes(inner, *node);
    }
    AddIfFilled(parent, std::move(nodes));
  }

  /// The components' texts joined by single blanks.
  void PoseAttribute(const TiXmlElement* pose, const char* name, TiXmlElement& node) const {
    const TiXmlElement* e = pose->FirstChildElement(name);
    // Without the attribute, reading leaves the node's own value for it alone.
    if (!e) return;
    std::string joined = std::string(Required(e, "x")) + ' ' + Required(e, "y") + ' ' +
                         Required(e, "z");
    // Orientation has a fourth component, placed last: x, y, z of 0 and w of 1 give "0 0 0 1", the
    // order of the {0, 0, 0, 1} used as the neutral orientation.
    if (std::strcmp(name, "orientation") == 0) joined += std::string(" ") + Required(e, "w");
    node.SetAttribute(name, joined);
  }

  const Reader& m_reader;
};

void ReadDocument(const std::string& text, const std::string& source, vucScenette& scene,
                  bool clear, const std::string& prefix, const Vector3<float>& position,
                  const Vector3<float>& scale, const Vector4<float>& orientation,
                  const std::vector<std::string>& importers) {
  TiXmlDocument document;
  // A false result stands for nesting that is too deep. Ordinary syntax errors are left in
  // document.Error() and handled below.
  if (!ParseXmlDocument(document, text, kSceneXmlMaxElementDepth, true)) {
    char line[2048];
    std::snprintf(line, sizeof line, kCauseTooDeep, source.c_str(), kSceneXmlMaxElementDepth);
    LogConsoleProgramError("%s\n", line);
    throw Exception(kInvalidXml);
  }
  const TiXmlElement* root = document.FirstChildElement("scene");
  // The parser stops at its first error; whatever "scene" element it built
  // is read, complete or not, and the error is named beside it.
  if (document.Error()) {
    char line[2048];
    std::snprintf(line, sizeof line, kCauseParseError, source.c_str(), document.ErrorDesc(),
                  document.ErrorRow(), document.ErrorCol());
    LogConsoleProgramError("%s\n", line);
    if (!root) throw Exception(kInvalidXml);
  }
  // Reached when the XML parsed without error but has no "scene" element at its top.
  if (!root) Fail(kInvalidXml, kCauseNoScene, source);

  Reader reader(scene, source, prefix, importers);
  // A missing version throws here, before any clearing, so the scene keeps its contents, as with
  // the failures above.
  const std::string version = reader.Required(root, "version");
  if (version != kVersion01 && version != kVersion02) {
    // With an unknown version the scene is cleared first if that was asked for, so it ends up
    // empty even though the call fails.
    if (clear) scene.clear();
    Fail(kUnknownVersion, kCauseUnknownVersion, source, version);
  }
  if (clear) scene.clear();
  if (version == kVersion01) {
    // The converted document owns the elements ReadScene walks through, so it must live until that
    // call returns.
    TiXmlDocument converted;
    Converter(reader).Convert(root, converted);
    // A 0.1 scene is read with the neutral placement; the caller's position, scale and orientation
    // apply to 0.2 scenes. The prefix still applies, as it sits in the Reader. No import directory
    // is needed, because Converter makes no "imports".
    reader.ReadScene(converted.FirstChildElement("scene"), {0, 0, 0}, {1, 1, 1}, {0, 0, 0, 1},
                     std::string());
  } else {
    reader.ReadScene(root, position, scale, orientation, GetDirectoryOf(source));
  }
}

// Writing.

void WriteProperties(const PropertyTable& table, TiXmlElement& element,
                     const char* skipped1 = nullptr, const char* skipped2 = nullptr) {
  for (const auto& property : table.properties()) {
    // The skipped keys are those the callers write as child elements: customs for an entity,
    // children and objects for a node.
    if ((skipped1 && property.first == skipped1) || (skipped2 && property.first == skipped2))
      continue;
    element.SetAttribute(property.first, property.second.toString());
  }
}

// The names must match those ReadObject tests for, or written objects would be skipped on reading.
const char* ObjectElementName(const Object& object) {
  if (object.kind() == typeid(Entity)) return "entity";
  if (object.kind() == typeid(Light)) return "light";
  if (object.kind() == typeid(Particle)) return "particle";
  if (object.kind() == typeid(Camera)) return "camera";
  return nullptr;  // the plain kind is not written
}

void WriteObject(const std::string& name, const Object& object, TiXmlElement& objects) {
  const char* kind = ObjectElementName(object);
  // Returns before an element is added, so an object of the plain kind leaves no trace in the
  // file.
  if (!kind) return;
  TiXmlElement* element = AddElement(objects, kind);
  element->SetAttribute("name", name);
  if (object.kind() != typeid(Entity)) {
    WriteProperties(object, *element);
    return;
  }
  // Customs are a list, so they become "custom" child elements below, in list order, as ReadObject
  // expects.
  WriteProperties(object, *element, vuScenetteKey::Customs);
  for (const Entity::Custom& c : object.getCustoms()) {
    TiXmlElement* custom = AddElement(*element, "custom");
    custom->SetAttribute("sub", c.sub);
    custom->SetAttribute("id", std::to_string(c.id));
    custom->SetAttribute("value", Any(c.value).toString());
  }
}

void WriteNode(const std::string& name, const Node3D& node, TiXmlElement& nodes) {
  TiXmlElement* element = AddElement(nodes, "node");
  element->SetAttribute("name", name);
  // Children and objects are left out of the attributes because the two blocks below write them as
  // nested elements, which ReadNode reads back.
  WriteProperties(node, *element, vuScenetteKey::Children, vuScenetteKey::Objects);
  if (!node.getObjects().empty()) {
    TiXmlElement* objects = AddElement(*element, "objects");
    for (const auto& entry : node.getObjects()) WriteObject(entry.first, entry.second, *objects);
  }
  if (!node.getChildren().empty()) {
    TiXmlElement* children = AddElement(*element, "nodes");
    for (const auto& child : node.getChildren()) WriteNode(child.first, child.second, *children);
  }
}

// Writes one bind. The fresh argument is a default Binding that shows which options need not be
// written, since ReadAnimation starts from the same defaults.
void WriteBind(const Binding& b, const Binding& fresh, TiXmlElement& animation) {
  TiXmlElement* bind = AddElement(animation, "bind");
  if (!b.target.empty()) bind->SetAttribute("target", b.target);
  bind->SetAttribute("attribute", b.attribute);
  bind->SetAttribute("track", b.track);
  bind->SetAttribute("mode", Any(b.mode).toString());
  bind->SetAttribute("loop", Any(b.loop).toString());
  for (const auto& option : b.options) {
    const std::string& name = option.first;
    // An option with one of the fixed names would replace the attribute set above, because
    // SetAttribute overwrites an existing name.
    if (name == "target" || name == "attribute" || name == "track" || name == "loop" ||
        name == "mode")
      continue;
    const std::string text = option.second.toString();
    // Compared as text, since an option read from a file was built from a string while a default
    // may hold another type.
    auto initial = fresh.options.find(name);
    if (initial != fresh.options.end() && initial->second.toString() == text) continue;
    bind->SetAttribute(name, text);
  }
}

void WriteNamedTexts(const std::map<std::string, std::string>& texts, const NamedTexts& kind,
                     TiXmlElement& root) {
  // No section element is written for an empty map; the reader treats a missing section as having
  // no entries.
  if (texts.empty()) return;
  TiXmlElement* section = AddElement(root, kind.section);
  for (const auto& entry : texts) {
    TiXmlElement* element = AddElement(*section, kind.element);
    element->SetAttribute("name", entry.first);
    element->SetAttribute(kind.text, entry.second);
  }
}

// Builds the whole 0.2 tree from the scene. Names are written as stored, including a prefix added
// on reading, so reading the result with a prefix would add that one in front of it.
void BuildDocument(const vucScenette& scene, TiXmlDocument& document) {
  TiXmlElement* root = AddElement(document, "scene");
  root->SetAttribute("version", kVersion02);

  // Settings are written even if both tables are empty, whereas the sections below appear only
  // when they have content.
  TiXmlElement* settings = AddElement(*root, "settings");
  WriteProperties(scene.environment, *AddElement(*settings, "environment"));
  WriteProperties(scene.shadow, *AddElement(*settings, "shadow"));

  if (!scene.imports.empty()) {
    TiXmlElement* imports = AddElement(*root, "imports");
    for (const Import& record : scene.imports) {
      TiXmlElement* import = AddElement(*imports, "import");
      import->SetAttribute("scene", record.scene);
      import->SetAttribute("prefix", record.prefix);
    }
  }
  WriteNamedTexts(scene.sounds, kSounds, *root);
  WriteNamedTexts(scene.materials, kMaterials, *root);
  if (!scene.animations.empty()) {
    // One default Binding is enough for the comparisons in every WriteBind call.
    const Binding fresh;
    TiXmlElement* animations = AddElement(*root, "animations");
    for (const auto& entry : scene.animations) {
      TiXmlElement* animation = AddElement(*animations, "animation");
      animation->SetAttribute("name", entry.first);
      animation->SetAttribute("loop", Any(entry.second.loop).toString());
      // A length of -1, which ReadAnimation sets for an absent attribute, is written out and read
      // back as -1.
      animation->SetAttribute("length", FloatToText(entry.second.length));
      for (const Binding& b : entry.second.binds) WriteBind(b, fresh, *animation);
    }
  }
  if (!scene.tracks.empty()) {
    TiXmlElement* tracks = AddElement(*root, "tracks");
    for (const auto& entry : scene.tracks) {
      TiXmlElement* track = AddElement(*tracks, "track");
      track->SetAttribute("name", entry.first);
      for (const auto& k : entry.second) {
        TiXmlElement* key = AddElement(*track, "key");
        key->SetAttribute("time", FloatToText(k.first));
        key->SetAttribute("value", k.second.toString());
      }
    }
  }
  if (!scene.root.getChildren().empty()) {
    // The root itself is not written; its children become the top "node" elements.
    TiXmlElement* nodes = AddElement(*root, "nodes");
    for (const auto& child : scene.root.getChildren()) WriteNode(child.first, child.second, *nodes);
  }
  if (!scene.scenario.empty()) {
    TiXmlElement* scenario = AddElement(*root, "scenario");
    for (const Action& a : scene.scenario) {
      TiXmlElement* action = AddElement(*scenario, "action");
      action->SetAttribute("op", a.op);
      action->SetAttribute("target", a.target);
      // Data is optional on reading, so an empty text is left out.
      if (!a.data.empty()) action->SetAttribute("data", a.data);
    }
  }
}

}  // namespace

void ReadScenetteXml(const std::string& path, vucScenette& scene, bool clear,
                     const std::string& prefix, const Vector3<float>& position,
                     const Vector3<float>& scale, const Vector4<float>& orientation,
                     const std::vector<std::string>* importers) {
  std::string text;
  // Fails before the scene is touched, so its contents stay even when clear is set.
  if (!ReadTextFile(path, text, 1)) Fail(kReadFailure, kCauseReadFailure, path);
  std::vector<std::string> chain;
  if (importers) {
    // A given chain is taken as it stands, without adding this path. With no chain, it starts with
    // the resolved path of this file, or stays empty if the path cannot be resolved.
    chain = *importers;
  } else {
    std::string full;
    if (PlatformResolvePath(path, full) == 0) chain.push_back(full);
  }
  ReadDocument(text, path, scene, clear, prefix, position, scale, orientation, chain);
}

void ReadScenetteXmlText(const std::string& text, const std::string& sourceName,
                         vucScenette& scene, bool clear, const std::string& prefix) {
  // The source name serves for error messages and, in 0.2, as the path whose directory relative
  // imports start from. The importer chain is empty, and the scene is placed neutrally.
  ReadDocument(text, sourceName, scene, clear, prefix, {0, 0, 0}, {1, 1, 1}, {0, 0, 0, 1}, {});
}

std::string PrintScenetteXml(const vucScenette& scene) {
  TiXmlDocument document;
  BuildDocument(scene, document);
  TiXmlPrinter printer;
  printer.SetIndent("  ");
  document.Accept(&printer);
  // Returns a copy of the text, since the printer's own buffer ends with this function.
  return printer.Str();
}

void WriteScenetteXml(const std::string& path, const vucScenette& scene,
                      const std::string& version) {
  // An empty version, "0.1" and "0.2" all produce 0.2 text. Another version writes an empty text
  // to the path, and that alone throws nothing; the exception below is for a failed write.
  const bool known = version.empty() || version == kVersion02 || version == kVersion01;
  if (!WriteTextFile(known ? PrintScenetteXml(scene) : std::string(), path, 1))
    Fail(kWriteFailure, kCauseWriteFailure, path);
}
