#pragma once
// A tracking configuration tree for the tests: the context-wide sections
// registered in a configuration manager in the context's order, over a use of
// the tracking binder registry, and its XML text form.

#include <string>
#include <vector>

#include "core/Configuration/vuConfigManager.h"
#include "core/Configuration/vuConfigSection.h"
#include "core/Configuration/vuXMLParser.h"
#include "tracker/RUD/Config/vuRUDBinderRegistry.h"
#include "tracker/RUD/Config/vuRUD_ContextSections.h"
#include "tracker/RUD/Config/vuRUD_KeyframeSections.h"
#include "tracker/RUD/Config/vuRUD_NetworkConfig.h"
#include "tracker/RUD/Config/vuRUD_PreProcessingConfig.h"
#include "tracker/RUD/Config/vuRUD_SubImageConfig.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"

namespace vuTest {

constexpr const char* kTrackingRoot = "VU/MiradorRUD";

struct TrackingTree {
  TrackingTree() {
    manager.AddSection(fileInfo = new vucFileInfoConfig());
    manager.AddSection(process = new vucRUD_ProcessConfig());
    manager.AddSection(subImage =
                           new vucSubImageConfig(vucRUDBinderRegistry::GetBinder(VU_RUD_BINDER_SUBIMAGE)));
    manager.AddSection(preProcessing = new vucPreProcessingConfig(
                           vucRUDBinderRegistry::GetBinder(VU_RUD_BINDER_PREPROCESSING)));
    manager.AddSection(rendering = new vucRenderingConfig());
    manager.AddSection(global = new vucGlobalConfig());
    manager.AddSection(multiTarget = new vucMultiTargetConfig());
    manager.AddSection(filtering = new vucFilteringConfig());
    manager.AddSection(network =
                           new vucRUD_NetworkConfig(vucRUDBinderRegistry::GetBinder(VU_RUD_BINDER_NETWORK)));
  }

  /// The whole tree as the XML text of a tracking file.
  std::string Save() {
    std::vector<vucConfigSection*> sections;
    for (int32_t i = 0; i < manager.GetSectionCount(); ++i) sections.push_back(manager.GetSection(i));
    vucConfigSaveScope scope(sections);
    vucXMLParser out;
    out.NewDocument(kTrackingRoot);
    for (int32_t i = 0; i < manager.GetSectionCount(); ++i) {
      vucConfigSection* section = manager.GetSection(i);
      out.ReturnToRoot();
      out.AddChild(section->GetName().c_str());
      section->Save(out);
    }
    std::string text;
    out.Print(text);
    return text;
  }

  bool Load(const std::string& text) { return manager.LoadText(text, kTrackingRoot, "tracker.xml"); }

  vucRUDBinderRegistryUse registry;  // before the sections, which take its binders
  vucConfigManager manager;
  vucFileInfoConfig* fileInfo;
  vucRUD_ProcessConfig* process;
  vucSubImageConfig* subImage;
  vucPreProcessingConfig* preProcessing;
  vucRenderingConfig* rendering;
  vucGlobalConfig* global;
  vucMultiTargetConfig* multiTarget;
  vucFilteringConfig* filtering;
  vucRUD_NetworkConfig* network;
};

/// The process-wide configuration manager with the XML parser registered,
/// for the life of a test's files.
struct RegisteredXmlParser {
  RegisteredXmlParser() {
    ConfigManagerCreate();
    RegisterParser("xml", &parser);
  }
  ~RegisteredXmlParser() {
    UnregisterParser("xml");
    ConfigManagerDestroy();
  }
  vucXMLParser parser;
};

/// A tracking file holding the given elements inside its root element.
inline std::string TrackingFile(const std::string& body) {
  return "<?xml version=\"1.0\" ?>\n<VU><MiradorRUD>" + body + "</MiradorRUD></VU>\n";
}

}  // namespace vuTest
