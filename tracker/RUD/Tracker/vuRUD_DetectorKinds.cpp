/*
 * Keeps one table of detector kinds by tag, which the functions here reach through the same
 * accessor and touch only while holding its mutex. Look-ups copy the kind out, so the caller's
 * copy survives a later replacement or removal.
 */
#include "tracker/RUD/Tracker/vuRUD_DetectorKinds.h"

#include <map>
#include <mutex>

namespace {

struct DetectorKindRegistry {
  std::mutex lock;
  std::map<std::string, vusRUD_DetectorKind> kinds;
};

DetectorKindRegistry& Kinds() {
  // Built on first use, so a registration made during another file's static initialisation finds
  // it ready.
  static DetectorKindRegistry registry;
  return registry;
}

}  // namespace

void RegisterDetectorKind(const std::string& tag, const vusRUD_DetectorKind& kind) {
  DetectorKindRegistry& registry = Kinds();
  std::lock_guard<std::mutex> guard(registry.lock);
  registry.kinds[tag] = kind;
}

void UnregisterDetectorKind(const std::string& tag) {
  DetectorKindRegistry& registry = Kinds();
  std::lock_guard<std::mutex> guard(registry.lock);
  registry.kinds.erase(tag);
}

bool FindDetectorKind(const std::string& tag, vusRUD_DetectorKind& kind) {
  DetectorKindRegistry& registry = Kinds();
  std::lock_guard<std::mutex> guard(registry.lock);
  auto found = registry.kinds.find(tag);
  if (found == registry.kinds.end()) return false;
  kind = found->second;
  return true;
}
