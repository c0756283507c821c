/*
 * Implements the upkeep of a scene description: option lookups of a bind, reading of pending
 * imports, node search, and ordering of the scenario. processImports hands this same scene to the
 * XML reader for each record, so the import list can grow while it is being worked off. Node
 * lookups share one recursive search, and the scenario setters share one sort-and-collapse step
 * that keeps the list ordered by time.
 */
#include "scene/Scenette/vuScenette.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "core/System/vuFile.h"
#include "platform/vuPlatformFileSystem.h"
#include "scene/Scenette/vuScenetteXml.h"

namespace {

const char kInvalidNodeName[] = "Invalid node name";
const char kImportCycle[] = "Import cycle: the scene '%s' is already being imported";

// Atomic, so threads asking at the same moment still get different numbers.
std::atomic<uint32_t> s_uniqueNameCounter{0};

/// The path an import cycle is recognised by: symbolic links resolved when the
/// file exists, else the lexical absolute path.
std::string ImportIdentity(const std::string& path) {
  std::string full;
  if (PlatformResolvePath(path, full) == 0) return full;
  full = path;
  GetFullPath(full);
  return full;
}

// Tests a child before its descendants, but finishes that child's whole subtree before the next
// sibling. The starting node itself is not tested, so the root is not found by name.
const vuScenette::Node3D* FindBelow(const vuScenette::Node3D& node, const std::string& name) {
  for (const auto& child : node.getChildren()) {
    if (child.first == name) return &child.second;
    if (const vuScenette::Node3D* found = FindBelow(child.second, name)) return found;
  }
  return nullptr;
}

bool SameTime(const vuScenette::Action& a, const vuScenette::Action& b) { return a.time < b.time; }

void SortAndCollapse(std::list<vuScenette::Action>& actions) {
  actions.sort(SameTime);  // stable
  // unique drops neighbours only: equal actions at one time with a different one between them both
  // stay.
  actions.unique();
}

}  // namespace

namespace vuScenette {

// These entries are separate from the fields of the same names, so setting one does not change the
// other. The reset default exists only as an option.
Binding::Binding() {
  options["target"] = Any(std::string());
  options["attribute"] = Any(std::string());
  options["track"] = Any(std::string());
  options["mode"] = Any(Mode::Absolute);
  options["loop"] = Any(false);
  options["reset"] = Any(true);
}

bool Binding::getOption(const std::string& name, bool fallback) const {
  auto entry = options.find(name);
  return entry == options.end() ? fallback : entry->second.as<bool>(fallback);
}

std::string Binding::getOption(const std::string& name, const std::string& fallback) const {
  auto entry = options.find(name);
  return entry == options.end() ? fallback : entry->second.as<std::string>(fallback);
}

// Without this overload a string literal as default would pick the bool version, since pointer to
// bool is a standard conversion and beats the one to std::string.
std::string Binding::getOption(const std::string& name, const char* fallback) const {
  return getOption(name, std::string(fallback ? fallback : ""));
}

uint32_t Binding::getOption(const std::string& name, uint32_t fallback) const {
  auto entry = options.find(name);
  return entry == options.end() ? fallback : entry->second.as<uint32_t>(fallback);
}

bool Binding::operator==(const Binding& o) const {
  return target == o.target && attribute == o.attribute && track == o.track && mode == o.mode &&
         loop == o.loop && options == o.options;
}

}  // namespace vuScenette

void vucScenette::clear() {
  tracks.clear();
  animations.clear();
  imports.clear();
  root.clearNode();
  scenario.clear();
  sounds.clear();
  materials.clear();
}

int vucScenette::processImports() {
  while (!imports.empty()) {
    // A copy, because the reader may add imports to this scene and so move the vector's records.
    const Import record = imports.front();
    const std::string identity = ImportIdentity(record.scene);
    // Only the files on this record's own chain count: a record for a file already among its
    // importers throws, while two sibling imports of one file are both read.
    if (std::find(record.importers.begin(), record.importers.end(), identity) !=
        record.importers.end()) {
      char message[1024];
      std::snprintf(message, sizeof message, kImportCycle, record.scene.c_str());
      throw Exception(message);
    }
    std::vector<std::string> chain = record.importers;
    chain.push_back(identity);
    ReadScenetteXml(record.scene, *this, false, record.prefix, record.position, record.scale,
                    record.orientation, &chain);
    // Removed only after the read has succeeded, so an exception leaves the record in front.
    imports.erase(imports.begin());
  }
  return 0;
}

vucScenette::Node3D& vucScenette::findNode(const std::string& name) {
  return const_cast<Node3D&>(static_cast<const vucScenette&>(*this).findNode(name));
}

const vucScenette::Node3D& vucScenette::findNode(const std::string& name) const {
  if (const Node3D* found = FindBelow(root, name)) return *found;
  throw Exception(kInvalidNodeName);
}

bool vucScenette::hasNode(const std::string& name) const { return FindBelow(root, name) != nullptr; }

void vucScenette::setActions(const ActionList& actions) {
  if (&actions != &scenario) scenario = actions;
  SortAndCollapse(scenario);
}

void vucScenette::mergeActions(const ActionList& actions) {
  ActionList copy(actions);
  scenario.merge(copy, SameTime);
  SortAndCollapse(scenario);
}

void vucScenette::removeAction(const Action& action) {
  const Action copy(action);  // the action may be one of the scenario's
  scenario.remove(copy);
}

bool vucScenette::operator==(const vucScenette& o) const {
  // Imports compare without their importer chains, so the route by which a record was listed makes
  // no difference.
  return tracks == o.tracks && animations == o.animations && imports == o.imports &&
         root == o.root && scenario == o.scenario && sounds == o.sounds &&
         materials == o.materials && environment == o.environment && shadow == o.shadow;
}

std::string MakeUniqueName(const std::string& prefix, const std::string& suffix) {
  char digits[16];
  // With prefix "n", suffix "_x" and the counter at 10 the name is "n0000000a_x". The counter
  // wraps after 2^32 names.
  std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(s_uniqueNameCounter++));
  return prefix + digits + suffix;
}
