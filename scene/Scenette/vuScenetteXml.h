#pragma once
// Scene description files: XML with the root element "scene", version "0.2"
// read and written, version "0.1" read through a conversion to 0.2.
// Failures throw vucScenette::Exception; what was read before stays.

#include <string>
#include <vector>

#include "scene/Scenette/vuScenetteAny.h"

class vucScenette;

/// Deepest element nesting of a scene file the reader parses; a deeper file
/// fails with "Invalid XML" before parsing. TinyXML's parser and its
/// destructors recurse once per element level (the reader once per node
/// level, two elements): on the loading thread's 8 MB stack a document
/// overflows it from about 37,000 levels on (measured with the release build;
/// nested nodes, read by the reader too, from about 34,000). The limit
/// leaves room for builds whose frames are larger (debug, sanitizers).
constexpr int kSceneXmlMaxElementDepth = 8000;

/// Reads the file into the scene, emptied first when `clear` is set. Names read
/// get `prefix` in front; the file's node tree goes under a new root child
/// placed by position, scale and orientation (x, y, z, w). `importers` names
/// the files whose imports led here (the import cycle guard); null for a main file.
void ReadScenetteXml(const std::string& path, vucScenette& scene, bool clear,
                     const std::string& prefix = std::string(),
                     const vuScenette::Vector3<float>& position = {0, 0, 0},
                     const vuScenette::Vector3<float>& scale = {1, 1, 1},
                     const vuScenette::Vector4<float>& orientation = {0, 0, 0, 1},
                     const std::vector<std::string>* importers = nullptr);

/// The same for a document already in memory; `sourceName` stands for the
/// file in messages and gives the folder that imports are resolved against.
void ReadScenetteXmlText(const std::string& text, const std::string& sourceName,
                         vucScenette& scene, bool clear,
                         const std::string& prefix = std::string());

/// Writes the scene as a 0.2 document for the versions "", "0.2" and "0.1";
/// any other version writes an empty file. Throws "Scene write failure".
void WriteScenetteXml(const std::string& path, const vucScenette& scene,
                      const std::string& version = std::string());

/// The 0.2 document of the scene: two-blank indentation, no declaration.
std::string PrintScenetteXml(const vucScenette& scene);
